# cmake --install puts the bundles where Linux hosts look for them:
#   <prefix>/lib/vst3/ZD-9.vst3, <prefix>/lib/lv2/ZD-9.lv2, <prefix>/bin/ZD-9 (the standalone app).
# A single user installs with --prefix ~/.local (then point the host at ~/.local/lib/vst3), or
# puts the bundles into ~/.vst3 and ~/.lv2 with -DZD9_USER_PLUGIN_DIRS=ON.
include(GNUInstallDirs)

option(ZD9_USER_PLUGIN_DIRS "Install the bundles into ~/.vst3 and ~/.lv2 instead of under the prefix" OFF)

if(ZD9_USER_PLUGIN_DIRS)
    set(ZD9_VST3_INSTALL_DIR "$ENV{HOME}/.vst3")
    set(ZD9_LV2_INSTALL_DIR "$ENV{HOME}/.lv2")
else()
    set(ZD9_VST3_INSTALL_DIR "lib/vst3")
    set(ZD9_LV2_INSTALL_DIR "lib/lv2")
endif()

install(DIRECTORY "$<TARGET_FILE_DIR:ZD9_VST3>/../../"
        DESTINATION "${ZD9_VST3_INSTALL_DIR}/ZD-9.vst3"
        USE_SOURCE_PERMISSIONS COMPONENT plugins)
install(DIRECTORY "$<TARGET_FILE_DIR:ZD9_LV2>/"
        DESTINATION "${ZD9_LV2_INSTALL_DIR}/ZD-9.lv2"
        USE_SOURCE_PERMISSIONS COMPONENT plugins)
install(PROGRAMS "$<TARGET_FILE:ZD9_Standalone>"
        DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT plugins)

# The bundles and the app are installed as files, not targets, so `cmake --install --strip` (and
# the package) strips them here; their entry points are dynamic symbols and stay.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary \"${ZD9_VST3_INSTALL_DIR}/ZD-9.vst3/Contents/x86_64-linux/ZD-9.so\"
                       \"${ZD9_LV2_INSTALL_DIR}/ZD-9.lv2/libZD-9.so\" \"${CMAKE_INSTALL_BINDIR}/ZD-9\")
            if(NOT IS_ABSOLUTE \"\${binary}\")
                set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\")
            endif()
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()" COMPONENT plugins)

# The Inter fonts the editor embeds are under the SIL Open Font License, which travels with them.
install(FILES "${CMAKE_BINARY_DIR}/fonts/OFL.txt" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/zd9" RENAME "Inter-OFL.txt"
        COMPONENT plugins)

# The cluster scripts travel with the renderer: submit.sh finds the array script beside it.
install(PROGRAMS "${PROJECT_SOURCE_DIR}/scripts/slurm/submit.sh" "${PROJECT_SOURCE_DIR}/scripts/slurm/zd9-array.sbatch"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zd9/slurm" COMPONENT tools)
