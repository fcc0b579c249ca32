# The plug-in: one JUCE shared-code target ("ZD9", a static library holding the JUCE modules, the
# processor, the DSP and the UI) and the VST3, LV2 and Standalone wrappers that link it. The tests,
# the tools and the benchmarks link the same target, so they exercise exactly the code that ships.

juce_add_plugin(ZD9
    PRODUCT_NAME "ZD-9"
    DESCRIPTION "ZD-9 Vellumor"
    COMPANY_NAME "Orvel Audio"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE ${ZD9_MANUFACTURER_CODE}
    PLUGIN_CODE ${ZD9_PLUGIN_CODE}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES "Fx" "Restoration"
    LV2URI "${ZD9_LV2_URI}"
    FORMATS ${ZD9_PLUGIN_FORMATS}
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE defines JucePlugin_LV2URI as the product name before the generated LV2 defines are
# read, so the LV2URI argument above alone is ignored.
target_compile_definitions(ZD9 PUBLIC JucePlugin_LV2URI="${ZD9_LV2_URI}")

# The LV2 bundle's entry point is ours (plugin/lv2/Lv2Entry.cpp): it puts a host's integer options
# into the width JUCE accepts, reports the latency as soon as its port is connected, and calls
# JUCE's entry point, renamed here, behind it. It also serves the bundle's second plug-in,
# "ZD-9 Controls" (plugin/lv2/Lv2ControlsPlugin.cpp).
if(TARGET ZD9_LV2)
    target_sources(ZD9_LV2 PRIVATE
        ${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2Entry.cpp
        ${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2OptionWidths.cpp
        ${PROJECT_SOURCE_DIR}/plugin/lv2/Lv2ControlsPlugin.cpp)
    target_compile_definitions(ZD9_LV2 PRIVATE
        ZD9_LV2_CONTROLS_URI="${ZD9_LV2_CONTROLS_URI}"
        ZD9_HOMEPAGE="${ZD9_HOMEPAGE}"
        ZD9_CONTACT_EMAIL="${ZD9_CONTACT_EMAIL}")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
        TARGET_DIRECTORY ZD9_LV2 PROPERTIES COMPILE_DEFINITIONS lv2_descriptor=juce_lv2_descriptor)

    # JUCE writes the maintainer's home page and address from the company website and e-mail,
    # which stay empty because the VST3 factory carries them too; the bundle gets them here. So
    # does the name hosts list it by: beside "ZD-9 Controls" in the same bundle, "ZD-9" alone
    # reads as the main entry, where it is the one for hosts that show its window.
    add_custom_command(TARGET ZD9_LV2 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:ZD9_LV2>/dsp.ttl
                "-DHOMEPAGE=${ZD9_HOMEPAGE}" "-DEMAIL=${ZD9_CONTACT_EMAIL}"
                "-DNAME=${ZD9_LV2_WINDOW_NAME}" "-DDESCRIPTION=${ZD9_LV2_WINDOW_DESCRIPTION}"
                -P ${PROJECT_SOURCE_DIR}/cmake/FillLv2Metadata.cmake
        VERBATIM)
endif()

target_compile_definitions(ZD9 PUBLIC ${ZD9_JUCE_DEFINITIONS} ZD9_VERSION_STRING="${PROJECT_VERSION}")

target_include_directories(ZD9 PUBLIC ${PROJECT_SOURCE_DIR})

add_subdirectory(${PROJECT_SOURCE_DIR}/common)
add_subdirectory(${PROJECT_SOURCE_DIR}/feedback)
add_subdirectory(${PROJECT_SOURCE_DIR}/plugin)
add_subdirectory(${PROJECT_SOURCE_DIR}/dsp)
add_subdirectory(${PROJECT_SOURCE_DIR}/ui)

target_link_libraries(ZD9
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_cryptography
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        $<$<BOOL:${ZD9_LTO}>:juce::juce_recommended_lto_flags>)

set_target_properties(ZD9 PROPERTIES POSITION_INDEPENDENT_CODE ON)

# FLAC reading and writing (for the renderer) through JUCE's audio formats and the system libFLAC.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZD9_FLAC REQUIRED IMPORTED_TARGET flac)
target_link_libraries(ZD9 PUBLIC PkgConfig::ZD9_FLAC)

# FFT engine: FFTW (about 7x faster than JUCE's own FFT here), linked statically because a shared
# FFTW is only found by an unversioned name that users' machines lack. Its symbols stay hidden
# inside our binaries so they cannot clash with a host's own FFTW. FFTW is GPL, as is this project.
option(ZD9_STATIC_FFTW "Use a statically linked FFTW for the spectral engine (else JUCE's own FFT)" ON)
if(ZD9_STATIC_FFTW)
    find_path(ZD9_FFTW_INCLUDE_DIR fftw3.h REQUIRED)
    find_library(ZD9_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
    target_compile_definitions(ZD9 PRIVATE ZD9_USE_FFTW=1)
    target_include_directories(ZD9 PRIVATE ${ZD9_FFTW_INCLUDE_DIR})
    target_link_libraries(ZD9 PUBLIC ${ZD9_FFTW3F_STATIC})
    target_link_options(ZD9 INTERFACE "LINKER:--exclude-libs,libfftw3f.a")
endif()

# Lets a console program, test or benchmark use the shared-code target (and its one JUCE build).
function(zd9_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:ZD9,INCLUDE_DIRECTORIES>)
    target_link_libraries(${target} PRIVATE ZD9)
endfunction()

# clang links a sanitizer's runtime into executables only: an instrumented plug-in module takes
# those symbols from the instrumented host that loads it, so JUCE's --no-undefined cannot hold.
if(ZD9_SANITIZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    foreach(module ZD9_VST3 ZD9_LV2)
        target_link_options(${module} PRIVATE "LINKER:-z,undefs")
    endforeach()
endif()
