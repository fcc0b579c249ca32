#include "ui/display/OutlineFiller.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kScale = 256; // sub-pixel steps per pixel
} // namespace

void OutlineFiller::prepare (int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    thereRows.assign ((size_t) height, {});
    backRows.assign ((size_t) height, {});
}

void OutlineFiller::fill (const juce::Path& path, const juce::Image::BitmapData& target, juce::Colour colour)
{
    jassert (target.width == width && target.height == height && target.pixelFormat == juce::Image::RGB);
    if (width <= 0 || height <= 0 || ! path.getBounds().getSmallestIntegerContainer().intersects ({ width, height }))
        return;

    addEdges (path);
    const auto source = colour.getPixelARGB();
    for (int y = 0; y < height; ++y)
    {
        auto& there = thereRows[(size_t) y];
        auto& back = backRows[(size_t) y];
        if (there.empty() && back.empty())
            continue;
        sortRow (there, back, row);
        levelsFromWindings (row);
        blendRow (reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y)), row, source);
    }
}

// The edges as JUCE's edge table samples them, in the same arithmetic: each edge gives a point per
// step down a row, at the edge's x halfway down the step, with the step's height as its winding.
void OutlineFiller::addEdges (const juce::Path& path)
{
    const auto rightLimit = kScale * width, heightLimit = kScale * height;
    const auto rightmost = path.getBounds().getRight();
    auto* rowsNow = &thereRows;
    juce::PathFlatteningIterator edge (path, {});
    while (edge.next())
    {
        if (edge.x1 >= rightmost)
            rowsNow = &backRows;
        auto y1 = juce::roundToInt (edge.y1 * 256.0f);
        auto y2 = juce::roundToInt (edge.y2 * 256.0f);
        if (y1 == y2)
            continue;

        const auto startY = y1;
        auto direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        y1 = juce::jmax (y1, 0);
        y2 = juce::jmin (y2, heightLimit);
        if (y1 >= y2)
            continue;

        const double startX = 256.0f * edge.x1;
        const double multiplier = (edge.x2 - edge.x1) / (edge.y2 - edge.y1);
        const auto stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));
        do
        {
            const auto step = juce::jmin (stepSize, y2 - y1, 256 - (y1 & 255));
            const auto x = juce::jlimit (0, rightLimit - 1, juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY)));
            (*rowsNow)[(size_t) (y1 / kScale)].push_back ({ x, direction * step });
            y1 += step;
        } while (y1 < y2);
    }
}

// By x: each list put right by insertion (the back list turned round first), then the two merged.
void OutlineFiller::sortRow (std::vector<Point>& there, std::vector<Point>& back, std::vector<Point>& sorted)
{
    std::reverse (back.begin(), back.end());
    sortNearlySorted (there);
    sortNearlySorted (back);
    sorted.clear();
    std::merge (there.begin(), there.end(), back.begin(), back.end(), std::back_inserter (sorted));
    there.clear();
    back.clear();
}

// Insertion sort, as long as the points are nearly in order; a list that turns out to be far from
// it is sorted outright.
void OutlineFiller::sortNearlySorted (std::vector<Point>& points)
{
    const auto budget = 8 * points.size() + 64;
    size_t moves = 0;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto p = points[i];
        auto j = i;
        for (; j > 0 && p.x < points[j - 1].x; --j)
            points[j] = points[j - 1];
        points[j] = p;
        moves += i - j;
        if (moves > budget)
        {
            std::sort (points.begin(), points.end());
            return;
        }
    }
}

// Sums the windings left to right into each point's coverage from its x on (non-zero winding:
// any winding covers the pixel whole), merging points at the same x.
void OutlineFiller::levelsFromWindings (std::vector<Point>& row)
{
    auto level = 0;
    size_t out = 0;
    for (size_t in = 0; in < row.size();)
    {
        const auto x = row[in].x;
        for (; in < row.size() && row[in].x == x; ++in)
            level += row[in].level;
        const auto covered = std::abs (level);
        row[out++] = { x, covered >= kScale ? 255 : covered };
    }
    row.resize (out);
    row.back().level = 0;
}

// JUCE's edge table iteration for one row, blending a solid colour over RGB pixels.
void OutlineFiller::blendRow (juce::PixelRGB* pixels, const std::vector<Point>& row, juce::PixelARGB colour)
{
    if (row.size() < 2)
        return;

    const auto plot = [&] (int px, int level)
    {
        if (level >= 255)
            pixels[px].blend (colour);
        else if (level > 0)
            pixels[px].blend (colour, (juce::uint32) level);
    };

    auto x = row[0].x;
    auto accumulated = 0;
    for (size_t i = 0; i + 1 < row.size(); ++i)
    {
        const auto level = row[i].level;
        const auto endX = row[i + 1].x;
        const auto endOfRun = endX / kScale;
        if (endOfRun == x / kScale)
        {
            accumulated += (endX - x) * level; // within one pixel: kept for the next
        }
        else
        {
            accumulated += (0x100 - (x & 0xff)) * level;
            plot (x / kScale, accumulated / kScale);
            if (level > 0)
            {
                auto run = colour;
                run.multiplyAlpha (level);
                for (auto px = x / kScale + 1; px < endOfRun; ++px)
                {
                    if (run.getAlpha() >= 0xff)
                        pixels[px].set (run); // as JUCE does: a blend would round an opaque colour
                    else
                        pixels[px].blend (run);
                }
            }
            accumulated = (endX & 0xff) * level;
        }
        x = endX;
    }
    plot (x / kScale, accumulated / kScale);
}
