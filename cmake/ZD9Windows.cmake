# The Windows x64 build, cross-compiled with MinGW-w64 (cmake/MinGW-w64-x86_64.cmake; see
# scripts/build-windows.sh): the VST3 module, zd9-render.exe and the VST3 host check, which
# tests/host/windows-check.sh runs under Wine.
#
# Debian's JUCE carries none of the image and compression libraries it normally bundles, so JUCE's
# graphics code links the cross-built static libpng and libjpeg-turbo and MinGW's zlib. FFTW and
# libFLAC are found by cmake/ZD9Plugin.cmake as on Linux, in ZD9_WINDOWS_DEPS.
if(NOT ZD9_WINDOWS_DEPS)
    message(FATAL_ERROR "A Windows build needs -DZD9_WINDOWS_DEPS=<prefix of the cross-built libraries>: use scripts/build-windows.sh")
endif()

find_library(ZD9_WINDOWS_PNG NAMES libpng16.a libpng.a REQUIRED)
find_library(ZD9_WINDOWS_JPEG NAMES libjpeg.a REQUIRED)
find_library(ZD9_WINDOWS_ZLIB NAMES libz.a REQUIRED)

add_library(zd9_windows_image_libraries INTERFACE)
# The jpeglib.h shim comes first: it includes the real header and mends it for MinGW.
target_include_directories(zd9_windows_image_libraries INTERFACE
    ${PROJECT_SOURCE_DIR}/cmake/mingw-include ${ZD9_WINDOWS_DEPS}/include)
target_link_libraries(zd9_windows_image_libraries INTERFACE ${ZD9_WINDOWS_PNG} ${ZD9_WINDOWS_JPEG} ${ZD9_WINDOWS_ZLIB})

target_link_libraries(ZD9 PUBLIC zd9_windows_image_libraries)
target_compile_definitions(ZD9 PUBLIC FLAC__NO_DLL) # libFLAC is linked statically: no dllimport

# The module users install carries no symbol table (the exports stay).
target_link_options(ZD9_VST3 PRIVATE -s)

# JUCE 7.0.5's CMake support gives only apps a version resource; the module gets the same one
# (company, product name, version), which Explorer, installers and some hosts read.
_juce_add_resources_rc(ZD9 ZD9_VST3)

# The VST3 host check, built for Windows from the same sources as the Linux one (a JUCE build of its
# own: hosting needs JUCE_PLUGINHOST_VST3, which the plug-in must not be built with).
set(host_definitions ${ZD9_JUCE_DEFINITIONS})
list(FILTER host_definitions EXCLUDE REGEX "^JUCE_USE_(CURL|FLAC)=")
juce_add_console_app(zd9_vst3_host_check PRODUCT_NAME "zd9_vst3_host_check")
target_sources(zd9_vst3_host_check PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/host/Vst3HostCheck.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/HostTortureChecks.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/HostFileChecks.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/WindowsModuleCheck.cpp)
target_include_directories(zd9_vst3_host_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(zd9_vst3_host_check PRIVATE
    ${host_definitions} JUCE_PLUGINHOST_VST3=1 JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_USE_CURL=0 JUCE_USE_FLAC=0)
target_link_libraries(zd9_vst3_host_check PRIVATE
    juce::juce_audio_processors
    juce::juce_audio_formats
    zd9_windows_image_libraries
    version
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
add_dependencies(zd9_vst3_host_check ZD9_VST3)

# The benchmarks, to run under Wine (scripts/build-windows.sh --bench cross-builds Google Benchmark).
# The soak run stays Linux-only: its allocation counter wraps glibc's allocator.
option(ZD9_WINDOWS_BENCHMARKS "Build zd9_bench.exe (needs Google Benchmark in ZD9_WINDOWS_DEPS)" OFF)
if(ZD9_WINDOWS_BENCHMARKS)
    find_package(benchmark CONFIG REQUIRED)
    add_executable(zd9_bench
        ${PROJECT_SOURCE_DIR}/bench/EditorBenchmarks.cpp
        ${PROJECT_SOURCE_DIR}/bench/EngineBenchmarks.cpp
        ${PROJECT_SOURCE_DIR}/bench/ProcessorBenchmarks.cpp)
    zd9_use_shared_code(zd9_bench)
    target_link_libraries(zd9_bench PRIVATE benchmark::benchmark_main)
endif()

# What Windows users install: the installer (makensis, from Debian's nsis) and a zip of the bundle
# for those who copy it by hand, both named with the project version, in <build>/package.
find_program(ZD9_MAKENSIS makensis)
set(ZD9_WINDOWS_PACKAGE_DIR "${CMAKE_BINARY_DIR}/package")
set(ZD9_INSTALLER "${ZD9_WINDOWS_PACKAGE_DIR}/ZD-9-${PROJECT_VERSION}-windows-x64-setup.exe")
set(ZD9_BUNDLE_ZIP "${ZD9_WINDOWS_PACKAGE_DIR}/ZD-9-${PROJECT_VERSION}-windows-x64-vst3.zip")
if(ZD9_MAKENSIS)
    add_custom_command(OUTPUT "${ZD9_INSTALLER}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ZD9_WINDOWS_PACKAGE_DIR}"
        COMMAND ${ZD9_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} "-DBUNDLE=$<TARGET_FILE_DIR:ZD9_VST3>/../.."
                "-DRENDER=$<TARGET_FILE:zd9-render>" "-DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE" "-DOUTFILE=${ZD9_INSTALLER}"
                "${PROJECT_SOURCE_DIR}/resources/windows/zd9-installer.nsi"
        DEPENDS ZD9_VST3 zd9-render "${PROJECT_SOURCE_DIR}/resources/windows/zd9-installer.nsi" VERBATIM)
    add_custom_command(OUTPUT "${ZD9_BUNDLE_ZIP}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${ZD9_WINDOWS_PACKAGE_DIR}"
        COMMAND ${CMAKE_COMMAND} -E tar cf "${ZD9_BUNDLE_ZIP}" --format=zip ZD-9.vst3
        WORKING_DIRECTORY "$<TARGET_FILE_DIR:ZD9_VST3>/../../.."
        DEPENDS ZD9_VST3 VERBATIM)
    add_custom_target(zd9_windows_packages ALL DEPENDS "${ZD9_INSTALLER}" "${ZD9_BUNDLE_ZIP}")
else()
    message(WARNING "makensis is missing: no installer (scripts/build-windows.sh installs Debian's nsis)")
endif()
