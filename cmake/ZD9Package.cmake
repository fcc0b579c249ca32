# The Debian package (scripts/package.sh): the install rules of cmake/ZD9Install.cmake under /usr,
# with what a Debian system expects beside them (a desktop entry and icon for the app, the
# renderer's manual page, the copyright file and changelog), through CPack's DEB generator.
# Dependencies are computed from the binaries by dpkg-shlibdeps.

set(ZD9_PACKAGE_MAINTAINER "Orvel Audio <${ZD9_CONTACT_EMAIL}>" CACHE STRING "The Debian package's Maintainer field")

set(linux "${PROJECT_SOURCE_DIR}/resources/linux")
set(docdir "${CMAKE_INSTALL_DATADIR}/doc/zd9")

install(FILES "${linux}/zd9.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT plugins)
install(FILES "${linux}/zd9.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT plugins)
install(FILES "${linux}/copyright" DESTINATION "${docdir}" COMPONENT plugins)

# Debian wants manual pages and changelogs compressed, reproducibly (no name, no time stamp).
find_program(ZD9_GZIP gzip REQUIRED)
string(TIMESTAMP ZD9_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ZD9_CHANGELOG_SIGNATURE " -- ${ZD9_PACKAGE_MAINTAINER}  ${ZD9_BUILD_DATE}")
configure_file("${linux}/changelog.in" "${CMAKE_BINARY_DIR}/package/changelog" @ONLY)
foreach(name zd9-render.1 ZD-9.1 changelog)
    if(name STREQUAL "changelog")
        set(source "${CMAKE_BINARY_DIR}/package/changelog")
    else()
        set(source "${linux}/${name}")
    endif()
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/package/${name}.gz"
                       COMMAND ${ZD9_GZIP} -9n -c "${source}" > "${CMAKE_BINARY_DIR}/package/${name}.gz"
                       DEPENDS "${source}" VERBATIM)
endforeach()
add_custom_target(zd9_package_docs ALL DEPENDS "${CMAKE_BINARY_DIR}/package/zd9-render.1.gz" "${CMAKE_BINARY_DIR}/package/ZD-9.1.gz"
                                                "${CMAKE_BINARY_DIR}/package/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/package/zd9-render.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
install(FILES "${CMAKE_BINARY_DIR}/package/ZD-9.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT plugins)
install(FILES "${CMAKE_BINARY_DIR}/package/changelog.gz" DESTINATION "${docdir}" COMPONENT plugins)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zd9)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Orvel Audio")
set(CPACK_PACKAGE_CONTACT "${ZD9_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio restoration plug-in: noise reducer, resonance suppressor and EQ")
# The synopsis comes from the summary; this is the extended description, lines under 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZD-9 Vellumor learns a noise profile from a stretch of noise alone and
removes that noise from dialogue, podcasts and field recordings, with a
resonance suppressor, a four-band EQ and an output stage. This package holds
the VST3 and LV2 plug-ins, a standalone app, and zd9-render, which cleans
audio files and whole collections from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZD9_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON) # see cmake/ZD9Install.cmake for the bundles and the app
set(CPACK_COMPONENTS_ALL plugins tools)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
