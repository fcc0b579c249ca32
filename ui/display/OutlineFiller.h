#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Fills a path onto an RGB image pixel for pixel as JUCE's software renderer fills it: the same
// edge list (each edge sampled per 256th of a row), non-zero winding, the same coverage levels and
// blends. What differs is the bookkeeping. JUCE rebuilds its edge table for every fill, grows it by
// copying whenever a row outgrows it, and sorts every row; the stroked spectrum lines cross some
// rows hundreds of times. Here each row's lists keep their storage from frame to frame, and a row is
// put in order cheaply: a stroke's outline runs right along one side of the line and back along the
// other, so the points it leaves in a row before its rightmost point are nearly in order, and those
// after it nearly in reverse order. Each list is put right by insertion and the two are merged.
class OutlineFiller
{
public:
    void prepare (int width, int height);

    // Blends `colour` over `target` (an RGB image of the prepared size) where the path covers it.
    void fill (const juce::Path& path, const juce::Image::BitmapData& target, juce::Colour colour);

private:
    struct Point
    {
        int x, level; // x in 256ths of a pixel; level: the winding it adds, then the coverage from x on
        bool operator< (const Point& other) const noexcept { return x < other.x; }
    };

    void addEdges (const juce::Path& path);
    void sortRow (std::vector<Point>& there, std::vector<Point>& back, std::vector<Point>& row);
    static void sortNearlySorted (std::vector<Point>& points);
    static void levelsFromWindings (std::vector<Point>& row);
    static void blendRow (juce::PixelRGB* pixels, const std::vector<Point>& row, juce::PixelARGB colour);

    int width = 0, height = 0;
    std::vector<std::vector<Point>> thereRows, backRows; // per row, the points left before and after the rightmost point
    std::vector<Point> row;                              // one row's points in order
};
