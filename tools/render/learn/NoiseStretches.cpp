#include "tools/render/learn/NoiseStretches.h"

#include "dsp/SpectralEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace NoiseStretches
{
namespace
{
// A band's floor: noise is at or under its level nearly all the time, so a low percentile finds
// it even when pauses are only a small part of the file.
constexpr double kFloorPercentile = 0.05;
// Each level is the median of those within this long around it: noise alone then varies by
// about a dB in a band of four bins, and a click (in two frames at most, as frames overlap by
// half) is passed over as part of the noise, as on a worn record, where it would otherwise cut
// every pause up.
constexpr double kSmoothSeconds = 0.2;
// Noise alone sits one or two dB above the floor on average over the bands; anything played lifts
// the bands it covers well above that. One band far above its floor is a sound too (a tone).
constexpr float kMeanMarginDb = 3.0f, kBandMarginDb = 10.0f;
// A click stands out in two frames at most (frames overlap by half); a sound, in more.
constexpr int kSoundFrames = 3;
// The depth under the noise's loudest band that counts: noise and sound further down than this
// are all one.
constexpr float kNoiseRangeDb = 60.0f;
// Trimmed from each end of a stretch: the fading edges of a sound and its tail in the room fall
// under the test first (the median moves no edge of a sound outwards).
constexpr double kGuardSeconds = 0.15;
constexpr double kMinStretchSeconds = 0.25;
// Together the stretches must hold this much before they are trusted as the noise.
constexpr double kMinTotalSeconds = 1.0;
// A learn pass listens to this much; more would not be heard.
constexpr double kMaxTotalSeconds = SpectralEngine::kLearnSeconds;
// Without a pause: the quietest pieces of this length, a tenth of the file, at least one piece.
constexpr double kFallbackPieceSeconds = 0.5, kFallbackFraction = 0.1;
// A change of note spreads a tone's lines over the tone windows it falls in (each cuts a note
// short), so one or two windows between windows with a tone may show none: one every 85 ms, or
// 128 ms at the lowest rates (FrameLevels). Never long enough for a stretch once trimmed.
constexpr double kToneGapSeconds = 0.4;

struct FrameScores
{
    std::vector<float> meanExcess, maxExcess; // dB over the bands' floors, from the medians
    std::vector<char> sounding;               // in a run of kSoundFrames frames well over the floors
};

// Which frames may hold the noise: those that are audible and hold no steady tone (noise never
// has one). Gaps of up to kToneGapSeconds between tones, or between a tone and either end of the
// recording, are part of the sound.
std::vector<char> mayHoldNoise (const FrameLevels& levels)
{
    const auto frames = levels.numFrames();
    std::vector<char> tone ((size_t) frames);
    for (int f = 0; f < frames; ++f)
        tone[(size_t) f] = levels.holdsTone (f) ? 1 : 0;
    const auto longestGap = (int) std::lround (kToneGapSeconds * levels.sampleRate() / levels.hop());
    for (int f = 0; f < frames;) // f is the first frame, or follows a tone
    {
        auto end = f;
        while (end < frames && tone[(size_t) end] == 0)
            ++end;
        const auto wholeRecording = f == 0 && end == frames;
        if (! wholeRecording && end - f <= longestGap)
            std::fill (tone.begin() + f, tone.begin() + end, 1);
        f = juce::jmax (end, f + 1);
    }

    std::vector<char> noise ((size_t) frames);
    for (int f = 0; f < frames; ++f)
        noise[(size_t) f] = ! levels.isSilent (f) && tone[(size_t) f] == 0 ? 1 : 0;
    return noise;
}

// A band's levels, each the median of those within kSmoothSeconds around it, in dB.
void smoothBand (const FrameLevels& levels, int band, int halfWidth, std::vector<float>& window, std::vector<float>& smoothed)
{
    const auto frames = levels.numFrames();
    for (int f = 0; f < frames; ++f)
    {
        window.clear();
        for (int i = juce::jmax (0, f - halfWidth); i <= juce::jmin (frames - 1, f + halfWidth); ++i)
            window.push_back (levels.levelDb (i, band));
        const auto middle = window.begin() + (std::ptrdiff_t) (window.size() / 2);
        std::nth_element (window.begin(), middle, window.end());
        smoothed[(size_t) f] = *middle;
    }
}

FrameScores scoreFrames (const FrameLevels& levels, const std::vector<char>& mayBeNoise)
{
    const auto frames = levels.numFrames(), bands = levels.numBands();
    const auto halfWidth = juce::jmax (1, (int) std::lround (0.5 * kSmoothSeconds * levels.sampleRate() / levels.hop()));
    std::vector<float> window, smoothed ((size_t) frames), audible;

    // Every band's floor first, from the frames that may hold the noise: a steady tone would hold
    // its floor up in its own band, and pull it down to nothing in those it leaves empty.
    std::vector<float> floors ((size_t) bands, -1.0e9f);
    for (int b = 0; b < bands; ++b)
    {
        smoothBand (levels, b, halfWidth, window, smoothed);
        audible.clear();
        for (int f = 0; f < frames; ++f)
            if (mayBeNoise[(size_t) f] != 0)
                audible.push_back (smoothed[(size_t) f]);
        if (audible.empty())
            continue;
        const auto nth = audible.begin() + (std::ptrdiff_t) (kFloorPercentile * (double) (audible.size() - 1));
        std::nth_element (audible.begin(), nth, audible.end());
        floors[(size_t) b] = *nth;
    }

    // Levels far under the noise's loudest band are held at that depth: a band the noise leaves
    // empty (above a band-limited noise, in a file upsampled from a lower rate) holds rounding
    // residue whose level in dB swings widely, and would make the noise look unsteady.
    const auto depth = *std::max_element (floors.begin(), floors.end()) - kNoiseRangeDb;

    FrameScores scores { std::vector<float> ((size_t) frames, 0.0f), std::vector<float> ((size_t) frames, -1.0e9f),
                         std::vector<char> ((size_t) frames, 0) };
    std::vector<float> rawMeanExcess ((size_t) frames, 0.0f);
    for (int b = 0; b < bands; ++b)
    {
        smoothBand (levels, b, halfWidth, window, smoothed);
        const auto floorDb = juce::jmax (floors[(size_t) b], depth);
        for (int f = 0; f < frames; ++f)
        {
            const auto excess = juce::jmax (smoothed[(size_t) f], depth) - floorDb;
            scores.meanExcess[(size_t) f] += excess / (float) bands;
            scores.maxExcess[(size_t) f] = juce::jmax (scores.maxExcess[(size_t) f], excess);
            rawMeanExcess[(size_t) f] += (juce::jmax (levels.levelDb (f, b), depth) - floorDb) / (float) bands;
        }
    }

    // The median passes over a click, and so over a short sound too; a sound lasts longer than a
    // click, so frames that stand out one after another are a sound.
    for (int f = 0; f + kSoundFrames <= frames; ++f)
        if (std::all_of (rawMeanExcess.begin() + f, rawMeanExcess.begin() + f + kSoundFrames, [] (float e) { return e > kMeanMarginDb; }))
            std::fill (scores.sounding.begin() + f, scores.sounding.begin() + f + kSoundFrames, 1);
    return scores;
}

// The samples frames `first`..`last` stand for: the middle hop of each (frames overlap by half).
juce::Range<int> samplesOf (const FrameLevels& levels, int first, int last, int length)
{
    const auto hop = levels.hop();
    return juce::Range<int> (first * hop + hop / 2, last * hop + hop + hop / 2).getIntersectionWith ({ 0, length });
}

double totalSeconds (const std::vector<juce::Range<int>>& ranges, double rate)
{
    return std::accumulate (ranges.begin(), ranges.end(), 0.0, [] (double sum, juce::Range<int> r) { return sum + r.getLength(); }) / rate;
}

// Longest first, each whole while it fits under the cap; in time order.
std::vector<juce::Range<int>> longestUpTo (std::vector<juce::Range<int>> ranges, int cap, int minLength)
{
    std::stable_sort (ranges.begin(), ranges.end(), [] (auto a, auto b) { return a.getLength() > b.getLength(); });
    std::vector<juce::Range<int>> taken;
    int total = 0;
    for (const auto& r : ranges)
    {
        const auto length = juce::jmin (r.getLength(), cap - total);
        if (length < minLength)
            break;
        taken.push_back (r.withLength (length));
        total += length;
    }
    std::sort (taken.begin(), taken.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
    return taken;
}

std::vector<juce::Range<int>> noiseOnlyStretches (const FrameLevels& levels, const std::vector<char>& mayBeNoise, const FrameScores& scores, int length)
{
    const auto rate = levels.sampleRate();
    const auto guard = (int) std::lround (kGuardSeconds * rate), minLength = (int) std::lround (kMinStretchSeconds * rate);
    std::vector<juce::Range<int>> stretches;
    const auto frames = levels.numFrames();
    for (int f = 0; f < frames;)
    {
        const auto quiet = [&] (int i)
        {
            return mayBeNoise[(size_t) i] != 0 && ! scores.sounding[(size_t) i] && scores.meanExcess[(size_t) i] <= kMeanMarginDb
                && scores.maxExcess[(size_t) i] <= kBandMarginDb;
        };
        if (! quiet (f))
        {
            ++f;
            continue;
        }
        auto last = f;
        while (last + 1 < frames && quiet (last + 1))
            ++last;
        const auto range = samplesOf (levels, f, last, length);
        const auto trimmed = juce::Range<int> (range.getStart() + guard, range.getEnd() - guard);
        if (trimmed.getLength() >= minLength)
            stretches.push_back (trimmed);
        f = last + 1;
    }
    return stretches;
}

// Ranges in time order, those that touch or overlap made one.
std::vector<juce::Range<int>> joined (const std::vector<juce::Range<int>>& ranges)
{
    std::vector<juce::Range<int>> out;
    for (const auto& r : ranges)
    {
        if (! out.empty() && out.back().getEnd() >= r.getStart())
            out.back().setEnd (juce::jmax (out.back().getEnd(), r.getEnd()));
        else
            out.push_back (r);
    }
    return out;
}

// The power of a frame over all bands, in the units of the levels.
double framePower (const FrameLevels& levels, int frame)
{
    double sum = 0.0;
    for (int b = 0; b < levels.numBands(); ++b)
        sum += std::pow (10.0, 0.1 * levels.levelDb (frame, b));
    return sum;
}

// The quietest pieces of kFallbackPieceSeconds by their power (not by their levels in dB, which
// a band left empty would pull down in a loud piece), among those whose every frame may be noise.
std::vector<juce::Range<int>> quietestPieces (const FrameLevels& levels, const std::vector<char>& mayBeNoise, int length)
{
    const auto frames = levels.numFrames();
    const auto rate = levels.sampleRate();
    const auto width = juce::jlimit (1, juce::jmax (1, frames), (int) std::lround (kFallbackPieceSeconds * rate / levels.hop()));

    std::vector<double> power ((size_t) frames);
    for (int f = 0; f < frames; ++f)
        power[(size_t) f] = framePower (levels, f);

    std::vector<std::pair<double, int>> windows; // summed power, first frame
    for (int first = 0; first + width <= frames; ++first)
    {
        double sum = 0.0;
        bool usable = true;
        for (int f = first; f < first + width && usable; ++f)
        {
            usable = mayBeNoise[(size_t) f] != 0;
            sum += power[(size_t) f];
        }
        if (usable)
            windows.emplace_back (sum, first);
    }
    std::stable_sort (windows.begin(), windows.end(), [] (auto a, auto b) { return a.first < b.first; });

    // Silence or a tone everywhere between: the frames that may be noise are all there is.
    if (windows.empty())
    {
        std::vector<juce::Range<int>> usable;
        for (int f = 0; f < frames; ++f)
            if (mayBeNoise[(size_t) f] != 0)
                usable.push_back (samplesOf (levels, f, f, length));
        return longestUpTo (joined (usable), (int) std::lround (kMaxTotalSeconds * rate), 1);
    }

    const auto wanted = juce::jlimit (kFallbackPieceSeconds, kMaxTotalSeconds, kFallbackFraction * length / rate) * rate;
    std::vector<char> used ((size_t) frames, 0);
    std::vector<juce::Range<int>> pieces;
    double total = 0.0;
    const auto pieceLength = samplesOf (levels, 0, width - 1, length).getLength();
    for (const auto& [score, first] : windows)
    {
        if (total + pieceLength > wanted + 1 && ! pieces.empty())
            break;
        if (std::any_of (used.begin() + first, used.begin() + first + width, [] (char u) { return u != 0; }))
            continue;
        std::fill (used.begin() + first, used.begin() + first + width, 1);
        pieces.push_back (samplesOf (levels, first, first + width - 1, length));
        total += pieces.back().getLength();
    }
    std::sort (pieces.begin(), pieces.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });

    return joined (pieces);
}
} // namespace

Choice choose (const FrameLevels& levels, int length)
{
    const auto rate = levels.sampleRate();
    if (levels.numFrames() == 0) // shorter than one frame: all there is
        return { { juce::Range<int> (0, length) }, true };

    // Nothing may be noise: all silent, or a steady tone wherever it is not (a test tone, a drone,
    // music that never rests). Learning there would take the tone for the noise: nothing is chosen.
    const auto mayBeNoise = mayHoldNoise (levels);
    if (std::none_of (mayBeNoise.begin(), mayBeNoise.end(), [] (char c) { return c != 0; }))
    {
        bool audible = false;
        for (int f = 0; f < levels.numFrames() && ! audible; ++f)
            audible = ! levels.isSilent (f);
        return { {}, false, audible };
    }

    const auto scores = scoreFrames (levels, mayBeNoise);
    const auto cap = (int) std::lround (kMaxTotalSeconds * rate), minLength = (int) std::lround (kMinStretchSeconds * rate);
    const auto stretches = noiseOnlyStretches (levels, mayBeNoise, scores, length);
    if (totalSeconds (stretches, rate) >= kMinTotalSeconds)
        return { longestUpTo (stretches, cap, minLength), false };
    return { quietestPieces (levels, mayBeNoise, length), true };
}
} // namespace NoiseStretches
