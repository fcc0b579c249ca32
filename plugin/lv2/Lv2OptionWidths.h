#pragma once

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <vector>

namespace zd9
{
// A copy of a host's LV2 options in which every atom:Int is 4 bytes wide. Some hosts pass integer
// options (the block lengths) as atom:Int with a size of 8; those are narrowed here, and dropped if
// their value does not fit 32 bits. Every other option is copied unchanged. The copy points into
// the host's array for the values it did not narrow, so it lives no longer than that array.
class Lv2OptionWidths
{
public:
    Lv2OptionWidths (LV2_URID atomInt, const LV2_Options_Option* hostOptions);

    // Terminated by a zeroed option, as LV2 requires.
    const LV2_Options_Option* options() const noexcept { return list.data(); }

private:
    std::vector<LV2_Options_Option> list;
    std::vector<int32_t> narrowed;
};
} // namespace zd9
