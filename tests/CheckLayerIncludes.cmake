# Fails when a file includes what its layer may not depend on. From the bottom up:
#   common/    juce_core only, and nothing of ours outside common/
#   dsp/       juce_core, juce_audio_basics and juce_dsp; never the plug-in, the UI, the feedback
#              protocol or a tool
#   feedback/  no GUI: juce_core, juce_events, juce_cryptography (and juce_audio_processors for
#              the host's name); never the UI, the plug-in, the engine or a tool
#   tools/     never the UI
# Run with -DROOT=<source root>.
set(common_modules "core")
set(common_forbidden "dsp|plugin|ui|feedback|tools")
set(dsp_modules "core|audio_basics|dsp")
set(dsp_forbidden "plugin|ui|feedback|tools")
set(feedback_modules "core|events|cryptography|audio_processors") # the last for the host's name only
set(feedback_forbidden "dsp|plugin|ui|tools")
set(tools_modules "[a-z_]+")
set(tools_forbidden "ui")

set(bad "")
foreach(layer common dsp feedback tools)
    file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.c")
    if(NOT files)
        list(APPEND bad "${layer}/: no sources found under ${ROOT}")
    endif()
    foreach(f IN LISTS files)
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "<juce_" AND NOT line MATCHES "<juce_(${${layer}_modules})/")
                list(APPEND bad "${f}: ${line}")
            elseif(line MATCHES "\"(${${layer}_forbidden})/")
                list(APPEND bad "${f}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(bad)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "an include crosses its layer's bounds:\n${bad}")
endif()
message(STATUS "layer includes: ok")
