/*
 * Builds the thumbnail while the audio streams: add mixes the channels into a ring of kFrameSize
 * samples, and each time the position reaches the end of the next planned frame, analyseFrame
 * windows the ring, takes FFT magnitudes and adds each row's mean bin power into its column's sum.
 * Frame ends are fixed in advance from the total length alone, so which samples a frame holds does
 * not depend on how the caller splits its buffers. draw and levelDb divide each column's sums by
 * its frame count for a mean power and turn it into dB.
 */
#include "tools/render/report/SpectrogramThumbnail.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr float kLowestHz = 40.0f;
// Added before log10 so a silent column gives about -200 dB rather than minus infinity.
constexpr float kTiny = 1.0e-20f;

// Dark to bright: black, deep blue, violet, orange, pale yellow.
juce::Colour colourAt (float t)
{
    static const juce::Colour stops[] { juce::Colour (0xff000000), juce::Colour (0xff1b0c5a), juce::Colour (0xff7a1c8c),
                                        juce::Colour (0xffe8612c), juce::Colour (0xfffcf0a0) };
    constexpr int last = (int) std::size (stops) - 1;
    // Spreads t over the four gaps between the five stops: t = 0.6 gives x = 2.4, so i = 2, 40 %
    // of the way from violet to orange; t = 1 gives x = 4, and i is held at 3 so stops[i + 1]
    // stays inside the array.
    const auto x = juce::jlimit (0.0f, 1.0f, t) * (float) last;
    const auto i = juce::jmin ((int) x, last - 1);
    return stops[i].interpolatedWith (stops[i + 1], x - (float) i);
}
} // namespace

// The clamps keep a zero rate, length or size from dividing by zero or making an empty picture.
// power holds one sum per pixel, a column's rows side by side.
SpectrogramThumbnail::SpectrogramThumbnail (double sampleRate, juce::int64 totalSamples, int w, int h)
    : rate (juce::jmax (1.0, sampleRate)), total (std::max<juce::int64> (0, totalSamples)), width (juce::jmax (1, w)),
      height (juce::jmax (1, h)), window ((size_t) kFrameSize), history ((size_t) kFrameSize, 0.0f),
      frame ((size_t) (2 * kFrameSize), 0.0f), power ((size_t) (width * height), 0.0f), framesInColumn ((size_t) width, 0)
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) kFrameSize,
                                                              juce::dsp::WindowingFunction<float>::hann, false);

    // Each row takes the bins between its edges; a row narrower than a bin takes the bin nearest
    // its centre.
    const auto binHz = rate / kFrameSize;
    const auto top = (float) (rate / 2.0);
    for (int r = 0; r < height; ++r)
    {
        // Edges grow geometrically from 40 Hz at edge(0) to the Nyquist frequency at edge(height).
        // At 48 kHz, binHz = 46.875; with 64 rows each edge is about 1.105 times the one below, so
        // row 0 spans 40 to about 44.2 Hz, lo = ceil(0.85) = 1 and hi = floor(0.94) = 0, and it
        // falls back to the bin nearest 42 Hz, bin 1.
        const auto edge = [&] (int i) { return kLowestHz * std::pow (top / kLowestHz, (float) i / (float) height); };
        auto lo = (int) std::ceil (edge (r) / binHz), hi = (int) std::floor (edge (r + 1) / binHz);
        if (hi < lo)
            lo = hi = (int) std::lround (rowCentreHz (r) / binHz);
        // Bins 0 to kFrameSize / 2 run from 0 Hz to the Nyquist frequency, the only ones the rows
        // read.
        rows.emplace_back (juce::jlimit (0, kFrameSize / 2, lo), juce::jlimit (0, kFrameSize / 2, hi));
    }
    // With no length no frame is planned; -1 never equals a position, so add never analyses.
    nextFrameEnd = total > 0 ? frameEnd (0) : -1;
}

float SpectrogramThumbnail::rowCentreHz (int row) const noexcept
{
    return kLowestHz * std::pow ((float) (rate / 2.0) / kLowestHz, ((float) row + 0.5f) / (float) height);
}

juce::int64 SpectrogramThumbnail::frameEnd (int index) const noexcept
{
    // Frames spread evenly over the whole length; each ends kFrameSize after its start, or at the end.
    const auto frames = (juce::int64) width * kFramesPerColumn;
    // Frame starts are spread evenly over the length: width 200 gives 800 frames, and for 480000
    // samples frame 1 starts at sample 600 and ends at 1624. Near the end, start + kFrameSize
    // passes total and the frame ends at total instead.
    const auto start = (juce::int64) index * total / frames;
    return juce::jmin (total, start + kFrameSize);
}

void SpectrogramThumbnail::add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    const auto channels = buffer.getNumChannels();
    if (channels == 0)
        return;
    const auto gain = 1.0f / (float) channels;
    for (int i = 0; i < numSamples && position < total; ++i)
    {
        auto mixed = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            mixed += buffer.getSample (ch, start + i);
        // The mean of the channels keeps full scale at full scale; a non-finite mix becomes 0 so
        // the power sums stay finite.
        history[(size_t) (position % kFrameSize)] = std::isfinite (mixed) ? mixed * gain : 0.0f;
        ++position;
        // A loop because several frames can end on one sample: every frame cut short at total ends
        // there, and each is analysed from the same ring.
        while (nextFrameEnd == position)
        {
            analyseFrame (nextFrame);
            ++nextFrame;
            // Past the last frame nextFrameEnd becomes -1, and the rest of the input is only
            // counted.
            nextFrameEnd = nextFrame < width * kFramesPerColumn ? frameEnd (nextFrame) : -1;
        }
    }
}

void SpectrogramThumbnail::analyseFrame (int index)
{
    // The kFrameSize samples that end here, oldest first, windowed.
    for (int i = 0; i < kFrameSize; ++i)
        frame[(size_t) i] = history[(size_t) ((position + i) % kFrameSize)] * window[(size_t) i];
    // The transform works in place on 2 * kFrameSize floats; the upper half still holds the last
    // frame's output and must be zero.
    std::fill (frame.begin() + kFrameSize, frame.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (frame.data(), true);

    // A full-scale sine's peak bin reads 1 (0 dB): a Hann window's mean is 1/2.
    constexpr auto scale = 4.0f / (float) kFrameSize;
    // Frames are numbered column by column, kFramesPerColumn to a column.
    const auto column = index / kFramesPerColumn;
    for (int r = 0; r < height; ++r)
    {
        auto sum = 0.0f;
        for (int k = rows[(size_t) r].first; k <= rows[(size_t) r].second; ++k)
            sum += (frame[(size_t) k] * scale) * (frame[(size_t) k] * scale);
        // The mean power of the row's bins, so wide high rows and narrow low rows read on one
        // scale.
        power[(size_t) (column * height + r)] += sum / (float) (rows[(size_t) r].second - rows[(size_t) r].first + 1);
    }
    ++framesInColumn[(size_t) column];
}

float SpectrogramThumbnail::levelDb (int column, float lowHz, float highHz) const
{
    auto sum = 0.0f;
    int count = 0;
    for (int r = 0; r < height; ++r)
        if (const auto hz = rowCentreHz (r); hz >= lowHz && hz <= highHz)
        {
            sum += power[(size_t) (column * height + r)] / (float) juce::jmax (1, framesInColumn[(size_t) column]);
            ++count;
        }
    // The mean of the row means whose centres fall between the two frequencies; with no such row,
    // count is taken as 1 and the sum is 0, giving about -200 dB.
    return 10.0f * std::log10 (sum / (float) juce::jmax (1, count) + kTiny);
}

juce::Image SpectrogramThumbnail::draw() const
{
    juce::Image image (juce::Image::RGB, width, height, true);
    for (int c = 0; c < width; ++c)
    {
        if (framesInColumn[(size_t) c] == 0)
            continue;
        for (int r = 0; r < height; ++r)
        {
            const auto mean = power[(size_t) (c * height + r)] / (float) framesInColumn[(size_t) c];
            const auto db = 10.0f * std::log10 (mean + kTiny);
            // Maps kFloorDb to 0 (black) and 0 dB to 1 (pale yellow) linearly: -55 dB gives 0.5,
            // exactly violet. Row 0, the lowest frequencies, goes to the bottom pixel.
            image.setPixelAt (c, height - 1 - r, colourAt ((db - kFloorDb) / -kFloorDb));
        }
    }
    return image;
}
