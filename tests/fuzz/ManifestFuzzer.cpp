// libFuzzer target: arbitrary bytes as a manifest's CSV text and as a line of a run report, the
// two texts from outside that a collection run reads.
#include "tools/render/plan/Manifest.h"
#include "tools/render/report/RunReport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return 0;
    const auto string = juce::String::fromUTF8 (text, (int) size);

    std::vector<std::pair<int, juce::StringArray>> records;
    juce::String error;
    if (Manifest::parseCsv (string, records, error))
    {
        int lastLine = 0;
        for (const auto& [line, fields] : records)
        {
            // Records start on ascending lines, and hold at least one field.
            if (line <= lastLine || fields.isEmpty())
                __builtin_trap();
            lastLine = line;
        }
    }
    else if (! error.startsWith ("line "))
    {
        __builtin_trap(); // every problem names its line
    }

    RunReport::fromJsonLine (string);
    return 0;
}
