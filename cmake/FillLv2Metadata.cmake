# Fills in the LV2 bundle's dsp.ttl what JUCE cannot be told: the maintainer's foaf:homepage and
# foaf:mbox, which it writes empty ("<>", which hosts resolve to the file's own path), and the name
# and description hosts list the plug-in by, which it takes from the product (the VST3's too).
#   cmake -DTTL=<dsp.ttl> -DHOMEPAGE=<url> -DEMAIL=<address> -DNAME=<name> -DDESCRIPTION=<text> -P FillLv2Metadata.cmake
file(READ "${TTL}" ttl)

# Run again on a file it filled before, it finds its own values and leaves them.
foreach(field name description)
    string(TOUPPER "${field}" variable)
    string(REGEX MATCH "\tdoap:${field} \"[^\"]*\" ;" found "${ttl}")
    if(NOT found)
        message(FATAL_ERROR "${TTL} has no doap:${field}: has JUCE changed how it writes the plug-in?")
    endif()
    string(REPLACE "${found}" "\tdoap:${field} \"${${variable}}\" ;" ttl "${ttl}")
endforeach()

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
