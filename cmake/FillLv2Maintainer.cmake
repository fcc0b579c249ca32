# Fills the maintainer's foaf:homepage and foaf:mbox in the LV2 bundle's dsp.ttl, which JUCE writes
# empty ("<>", which hosts resolve to the file's own path).
#   cmake -DTTL=<dsp.ttl> -DHOMEPAGE=<url> -DEMAIL=<address> -P FillLv2Maintainer.cmake
file(READ "${TTL}" ttl)

foreach(field homepage mbox)
    if(field STREQUAL "homepage")
        set(value "${HOMEPAGE}")
    else()
        set(value "mailto:${EMAIL}")
    endif()

    string(FIND "${ttl}" "foaf:${field} <> ;" blank)
    string(FIND "${ttl}" "foaf:${field} <${value}> ;" filled)
    if(blank GREATER_EQUAL 0)
        string(REPLACE "foaf:${field} <> ;" "foaf:${field} <${value}> ;" ttl "${ttl}")
    elseif(filled LESS 0)
        message(FATAL_ERROR "${TTL} has no foaf:${field} to fill: has JUCE changed how it writes the maintainer?")
    endif()
endforeach()

file(WRITE "${TTL}" "${ttl}")
