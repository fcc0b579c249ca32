#pragma once

#include "tools/render/report/RunReport.h"

#include <filesystem>
#include <optional>
#include <vector>

// The quality-control page of a collection: one HTML file that opens offline in any browser (no
// network, no outside scripts or fonts), with the run's totals and one row per file, flagged
// files first, every column sortable and the rows filterable; each row's thumbnails load as they
// scroll into view. Built from report records, during a run or afterwards.
namespace QualityPage
{
// Why a file may need a look, most serious first:
//   "failed"          it was not rendered
//   "clipped"         the output peaks at or above 0 dBFS, or writing clipped it
//   "fallback"        --learn auto found no pause and learnt from the quietest parts
//   "little removed"  the noise was brought down by less than kLittleReductionDb
//   "deep"            or by kDeepReductionDb or more, far past what noise reduction usually takes
//   "content taken"   what was removed rises and falls with the output (their levels correlate by
//                     kContentTakenFollows or more): the profile holds some of the content
juce::StringArray flagsOf (const RunReport::Record& record);

inline constexpr double kLittleReductionDb = 1.0;
inline constexpr double kDeepReductionDb = 30.0;
inline constexpr double kContentTakenFollows = 0.5;

// Writes the page whole (a new file renamed over the old). `wallSeconds`: the run's own time,
// when the page is made by the run. On a problem returns what it is.
std::optional<juce::String> write (const std::filesystem::path& page, const std::vector<RunReport::Record>& records,
                                   std::optional<double> wallSeconds);

// A link from the page's folder to `file`: relative when it can be, every byte outside the
// unreserved set percent-encoded, so any name (even one that is not text) stays a safe link.
juce::String linkFrom (const std::filesystem::path& pageFolder, const std::filesystem::path& file);
} // namespace QualityPage
