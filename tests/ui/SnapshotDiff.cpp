// Compares two folders of snapshots pixel by pixel, to show what a change to the drawing code did
// to the picture:
//   zd9_snapshot_diff BEFORE-FOLDER AFTER-FOLDER [TOLERANCE]
// Prints one line per picture (identical, or how many pixels differ and by how much at most) and
// exits 1 when a picture is missing, changed size, or has a channel further off than TOLERANCE
// (0 to 255, default 0).
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
struct Difference
{
    int pixels = 0, largest = 0;
    juce::Rectangle<int> area; // where the pixels beyond the tolerance are
    juce::String examples;     // the first few of them, before and after
};

Difference compare (const juce::Image& a, const juce::Image& b, int tolerance)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto channel = [] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v); };
            const auto off = juce::jmax (channel (p.getRed(), q.getRed()), channel (p.getGreen(), q.getGreen()),
                                         channel (p.getBlue(), q.getBlue()), channel (p.getAlpha(), q.getAlpha()));
            if (off > tolerance)
            {
                d.area = d.pixels == 0 ? juce::Rectangle<int> (x, y, 1, 1) : d.area.getUnion ({ x, y, 1, 1 });
                if (d.pixels < 3)
                    d.examples << "\n    " << x << "," << y << ": " << p.toDisplayString (true) << " -> " << q.toDisplayString (true);
                ++d.pixels;
            }
            d.largest = juce::jmax (d.largest, off);
        }
    return d;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: zd9_snapshot_diff BEFORE-FOLDER AFTER-FOLDER [TOLERANCE]" << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File before (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File after (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto tolerance = argc > 3 ? juce::jlimit (0, 255, juce::String (argv[3]).getIntValue()) : 0;

    auto failed = false;
    for (const auto& entry : juce::RangedDirectoryIterator (before, false, "*.png"))
    {
        const auto name = entry.getFile().getFileName();
        const auto a = juce::ImageFileFormat::loadFrom (entry.getFile());
        const auto b = juce::ImageFileFormat::loadFrom (after.getChildFile (name));
        if (! b.isValid() || a.getBounds() != b.getBounds())
        {
            std::cout << name << ": " << (b.isValid() ? "size changed" : "missing") << std::endl;
            failed = true;
            continue;
        }
        const auto d = compare (a, b, tolerance);
        if (d.largest == 0)
            std::cout << name << ": identical" << std::endl;
        else
            std::cout << name << ": " << d.pixels << " of " << a.getWidth() * a.getHeight() << " pixels beyond "
                      << tolerance << " (within " << d.area.toString() << "), largest channel difference " << d.largest << d.examples << std::endl;
        failed = failed || d.pixels > 0;
    }
    return failed ? 1 : 0;
}
