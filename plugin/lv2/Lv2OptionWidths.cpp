/*
 * Does all its work in the constructor: it counts the host's entries, reserves both vectors,
 * copies each entry, repoints an 8-byte atom:Int at a 4-byte copy kept in narrowed, and appends a
 * zeroed terminator.
 */
#include "plugin/lv2/Lv2OptionWidths.h"

#include <cstring>
#include <limits>

namespace zd9
{
namespace
{
bool isEnd (const LV2_Options_Option& option) { return option.key == 0 || option.value == nullptr; }
} // namespace

Lv2OptionWidths::Lv2OptionWidths (LV2_URID atomInt, const LV2_Options_Option* hostOptions)
{
    size_t count = 0;
    // Counting stops at the first zero key or null value, so entries after it are never copied; a
    // null array yields only the terminator.
    while (hostOptions != nullptr && ! isEnd (hostOptions[count]))
        ++count;

    list.reserve (count + 1);
    narrowed.reserve (count); // never reallocates below, so the pointers into it stay valid

    for (size_t i = 0; i < count; ++i)
    {
        auto option = hostOptions[i];

        if (option.type == atomInt && option.size == sizeof (int64_t))
        {
            int64_t wide = 0;
            std::memcpy (&wide, option.value, sizeof wide);
            if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max())
                continue;

            narrowed.push_back ((int32_t) wide);
            option.size = sizeof (int32_t);
            option.value = &narrowed.back();
        }

        list.push_back (option);
    }

    list.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
}
} // namespace zd9
