// Renders the editor window and each of its controls in every state worth reviewing into PNG
// files, with the animation clock frozen so the pictures are the same on every run.
//   zd9_snapshots OUTPUT-FOLDER
#include "support/ProcessorHarness.h"
#include "ui/AnimationClock.h"
#include "UiTestSupport.h"

#include <iostream>

namespace
{
constexpr float kZoom = 3.0f; // controls are small: draw them three times as large

void save (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        std::cerr << "zd9_snapshots: cannot write " << file.getFullPathName() << std::endl;
    else
        std::cout << file.getFullPathName() << std::endl;
}

// The component drawn over the window's ground colour, `zoom` times as large.
juce::Image picture (juce::Component& c, float zoom)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * zoom), juce::roundToInt ((float) c.getHeight() * zoom), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff141a24));
    g.addTransform (juce::AffineTransform::scale (zoom));
    c.paintEntireComponent (g, true);
    return image;
}

void snapshot (juce::Component& c, const juce::File& folder, const juce::String& name, float zoom = kZoom)
{
    save (picture (c, zoom), folder.getChildFile (name + ".png"));
}

// Pictures side by side with their captions, for reviewing a control's states at a glance.
class Sheet
{
public:
    void add (const juce::Image& image, const juce::String& caption) { cells.push_back ({ image, caption }); }

    void save (const juce::File& file, int columns) const
    {
        const auto cellW = cells.front().image.getWidth() + 20, cellH = cells.front().image.getHeight() + 40;
        const auto rows = ((int) cells.size() + columns - 1) / columns;
        juce::Image sheet (juce::Image::RGB, cellW * columns, cellH * rows, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff0c1018));
        g.setFont (16.0f);
        for (size_t i = 0; i < cells.size(); ++i)
        {
            const auto x = (int) (i % (size_t) columns) * cellW + 10, y = (int) (i / (size_t) columns) * cellH + 10;
            g.drawImageAt (cells[i].image, x, y);
            g.setColour (juce::Colours::lightgrey);
            g.drawText (cells[i].caption, x, y + cells[i].image.getHeight() + 4, cellW - 20, 22, juce::Justification::centred);
        }
        ::save (sheet, file);
    }

private:
    struct Cell
    {
        juce::Image image;
        juce::String caption;
    };
    std::vector<Cell> cells;
};
} // namespace

// A noisy recording: hum and hiss throughout, with bursts of a harmonic "voice" after two seconds.
std::vector<float> noisyRecording (int length, double rate)
{
    juce::Random random (17);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / rate;
        auto v = 0.02 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t) + 0.01 * (random.nextFloat() * 2.0f - 1.0f);
        if (t > 2.0 && std::fmod (t, 1.2) < 0.8)
            for (int h = 1; h <= 12; ++h)
                v += 0.08 / h * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * h * t);
        x[(size_t) i] = (float) v;
    }
    return x;
}

// Plays `signal` (from `start`, `seconds` long) through the processor, ticking the editor every 33 ms.
void play (ProcessorHarness& harness, PluginEditor& editor, const std::vector<float>& signal, double rate,
           double startSeconds, double seconds)
{
    const auto tick = (int) (rate * 0.033);
    const auto first = (size_t) (startSeconds * rate);
    for (int done = 0; done < (int) (seconds * rate); done += tick)
    {
        editor.refresh();
        const auto from = signal.begin() + (long) (first + (size_t) done);
        harness.runSame (std::vector<float> (from, from + tick), 512);
    }
    editor.refresh();
}

// The window with live spectra: before learning, after learning the noise, with DELTA on, and
// the EQ curve with each band selected.
void liveWindows (const juce::File& folder)
{
    constexpr double rate = 48000.0;
    ProcessorHarness harness;
    harness.prepare (rate, 512);
    PluginEditor editor (*harness);
    const auto recording = noisyRecording ((int) (rate * 16), rate);

    play (harness, editor, recording, rate, 2.0, 1.6);
    snapshot (editor, folder, "window-live-before-learning", 1.0f);

    // Learn from the first two seconds (noise alone), looped as the renderer does.
    harness.set ("nrEnabled", 1.0f);
    harness.set ("purifyAmount", 1.0f);
    harness.set ("isLearning", 1.0f);
    for (int loop = 0; loop < 6 && harness.get ("isLearning") > 0.5f; ++loop)
        play (harness, editor, recording, rate, 0.0, 1.9);
    play (harness, editor, recording, rate, 4.0, 1.6);
    snapshot (editor, folder, "window-live-after-learning", 1.0f);

    auto* monitor = ui_test::child<NoiseMonitorButton> (editor);
    monitor->setState (true);
    harness->getLeftEngine().noiseMonitor = true;
    harness->getRightEngine().noiseMonitor = true;
    play (harness, editor, recording, rate, 6.0, 1.0);
    snapshot (editor, folder, "window-live-delta", 1.0f);
    monitor->setState (false);
    harness->getLeftEngine().noiseMonitor = false;
    harness->getRightEngine().noiseMonitor = false;

    // Full band from the same learnt profile: the rumble and hum below 50 Hz come down too.
    harness.set ("fullBand", 1.0f);
    play (harness, editor, recording, rate, 6.0, 1.6);
    snapshot (editor, folder, "window-live-full-band", 1.0f);
    harness.set ("fullBand", 0.0f);

    // Tracking on: the noise shown is the noise in use, followed from the learnt profile.
    harness.set ("trackNoise", 1.0f);
    play (harness, editor, recording, rate, 6.0, 1.6);
    snapshot (editor, folder, "window-live-tracking", 1.0f);
    harness.set ("trackNoise", 0.0f);

    // Four bands on: a high-pass, two bells, a low-pass.
    for (const auto& [id, value] : { std::pair<const char*, float> { "eq1En", 1 }, { "eq1Freq", 80 }, { "eq1Type", 0 },
                                     { "eq2En", 1 }, { "eq2Freq", 400 }, { "eq2Gain", -6 }, { "eq2Q", 1.2f },
                                     { "eq3En", 1 }, { "eq3Freq", 3000 }, { "eq3Gain", 4.5f }, { "eq3Q", 0.8f },
                                     { "eq4En", 1 }, { "eq4Freq", 12000 }, { "eq4Type", 0 } })
        harness.set (id, value);
    auto* curve = ui_test::child<EqCurve> (editor);
    const char* names[] = { "window-band-1-high-pass", "window-band-2-peak", "window-band-3-peak", "window-band-4-low-pass" };
    for (int band = 0; band < 4; ++band)
    {
        curve->setSelectedBand (band);
        play (harness, editor, recording, rate, 8.0 + band, 0.5);
        snapshot (editor, folder, names[band], 1.0f);
    }
    harness.set ("eq1Type", 1.0f);
    curve->setSelectedBand (0);
    editor.refresh();
    snapshot (editor, folder, "window-band-1-as-peak", 1.0f);
    curve->setSelectedBand (-1);
}

// The feedback dialog over the window: empty, typed, sending, sent and failed.
void feedbackDialog (PluginProcessor& processor, const juce::File& folder)
{
    PluginEditor editor (processor);
    editor.refresh();
    ui_test::child<EditorHeader> (editor)->onFeedbackClick();
    auto* dialog = dynamic_cast<FeedbackDialog*> (editor.getOverlay());
    if (dialog == nullptr)
        return;
    dialog->onSend = [] (juce::String, juce::String) {}; // pictures only: nothing is sent

    Sheet sheet;
    const auto shoot = [&] (const juce::String& name)
    {
        snapshot (editor, folder, "window-feedback-" + name, 1.0f);
        sheet.add (picture (editor, 1.0f), name);
    };
    shoot ("empty");

    dialog->categoryBox.setSelectedId (2, juce::dontSendNotification);
    dialog->messageEditor.setText ("After learning the noise on a tape transfer, switching DELTA on and off quickly "
                                   "gives a short click in Ardour 8 at 96 kHz.\nSteps: learn 8 s of hiss, play, toggle DELTA.");
    dialog->updateSendEnabled();
    shoot ("typed");

    dialog->sendButton.onClick();
    shoot ("sending");

    editor.showFeedbackResult ({ false, "bad_signature" });
    shoot ("failed");

    editor.showFeedbackResult ({ true, "stored" });
    shoot ("sent");

    sheet.save (folder.getChildFile ("sheet-feedback-dialog.png"), 2);
}

// The LEARN button's menu over the window, with nothing learnt (saving greyed, with the reason) and
// with a profile; and the notice a refused file gives.
void noiseProfileMenu (const juce::File& folder)
{
    // A menu places itself on a display, even inside the window: without one (no X server), there
    // are no pictures of it. scripts/snapshots.sh gives the tool a private Xvfb.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "zd9_snapshots: no display, so no pictures of the LEARN button's menu" << std::endl;
        return;
    }

    ProcessorHarness harness;
    harness.prepare (48000.0, 512);
    PluginEditor editor (*harness);
    editor.setSize (PluginEditor::kWidth, PluginEditor::kHeight);
    Sheet sheet;
    const auto shoot = [&] (const juce::String& name)
    {
        editor.refresh();
        snapshot (editor, folder, "window-" + name, 1.0f);
        // The sheet shows the bottom of the window twice as large, where the menu opens.
        if (editor.getOverlay() == nullptr)
            sheet.add (picture (editor, 2.0f).getClippedImage ({ 560, 560, 760, 324 }), name);
    };

    editor.showNoiseProfileMenu();
    shoot ("profile-menu-nothing-learnt");
    juce::PopupMenu::dismissAllActiveMenus();

    harness.set ("isLearning", 1.0f);
    harness.runSame (noisyRecording ((int) (48000 * 8.5), 48000.0), 512);
    editor.refresh();
    editor.showNoiseProfileMenu();
    shoot ("profile-menu-learnt");
    juce::PopupMenu::dismissAllActiveMenus();

    const auto damaged = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Room tone, studio B.zd9noise");
    damaged.replaceWithText ("<ZD9NoiseProfile formatVersion=\"2\"/>");
    editor.getNoiseProfileMenu().loadFrom (damaged);
    damaged.deleteFile();
    shoot ("profile-load-refused");

    sheet.save (folder.getChildFile ("sheet-noise-profile-menu.png"), 2);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc < 2)
    {
        std::cerr << "usage: zd9_snapshots OUTPUT-FOLDER" << std::endl;
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();
    AnimationClock::freezeAt (1000000);

    PluginProcessor processor;
    auto& tree = processor.apvts;
    const auto set = [&tree] (const char* id, float normalised) { tree.getParameter (id)->setValueNotifyingHost (normalised); };

    {
        PluginEditor editor (processor);
        editor.refresh();
        snapshot (editor, folder, "window", 1.0f);
        editor.setControlsDimmed (true);
        snapshot (editor, folder, "window-dimmed", 1.0f);
        editor.setControlsDimmed (false);

        set ("nrEnabled", 1.0f);
        set ("purifyAmount", 0.7f);
        set ("resoEnabled", 1.0f);
        set ("resoAmount", 0.35f);
        processor.getLeftEngine().profileReady = true;
        editor.refresh();
        snapshot (editor, folder, "window-sections-on-profile-learnt", 1.0f);
        processor.getLeftEngine().profileReady = false;
    }

    Sheet knobs;
    for (int index = 0; index < 2; ++index)
    {
        const char* amount = index == 0 ? "purifyAmount" : "resoAmount";
        const char* section = index == 0 ? "nrEnabled" : "resoEnabled";
        ReductionKnob knob (tree, amount, section, index == 0 ? "NOISE" : "RESONANCE", index);
        knob.setSize (84, 105);
        for (const auto on : { true, false })
            for (const auto value : { 0.0f, 0.5f, 1.0f })
            {
                set (amount, value);
                set (section, on ? 1.0f : 0.0f);
                const auto name = juce::String ("knob-") + (index == 0 ? "noise-" : "resonance-")
                                + juce::String (juce::roundToInt (value * 100)) + (on ? "-on" : "-off");
                snapshot (knob, folder, name);
                knobs.add (picture (knob, kZoom), name.fromFirstOccurrenceOf ("knob-", false, false));
            }
    }
    knobs.save (folder.getChildFile ("sheet-knobs.png"), 6);

    {
        Sheet buttons;
        EditorDisplayData data;
        LearnButton learn (&data);
        learn.onMenu = [] {}; // as in the window: the corner arrow shows
        learn.setSize (84, 36);
        const auto shoot = [&] (juce::Component& c, const juce::String& name)
        {
            snapshot (c, folder, name);
            buttons.add (picture (c, kZoom), name);
        };
        shoot (learn, "learn-idle");
        data.learningActive = true;
        data.learnProgress = 0.5f;
        shoot (learn, "learn-learning-50");
        data.learningActive = false;
        data.profileValid = true;
        AnimationClock::freezeAt (1000040);
        shoot (learn, "learn-just-finished");
        AnimationClock::freezeAt (1000700);
        shoot (learn, "learn-settled");

        NoiseMonitorButton delta;
        delta.setSize (63, 20);
        snapshot (delta, folder, "delta-off");
        delta.setState (true);
        snapshot (delta, folder, "delta-on");

        for (const auto& [index, label, name, width] : { std::tuple { zd9::pFullBand, "FULL BAND", "full-band", 63 },
                                                         std::tuple { zd9::pTrackNoise, "TRACK", "track", 41 } })
        {
            auto* parameter = processor.apvts.getParameter (zd9::paramId (index));
            ParameterSwitchButton button (processor.apvts, index, label, {});
            button.setSize (width, 20);
            snapshot (button, folder, juce::String (name) + "-off");
            parameter->setValueNotifyingHost (1.0f);
            snapshot (button, folder, juce::String (name) + "-on");
            parameter->setValueNotifyingHost (0.0f);
        }
        buttons.save (folder.getChildFile ("sheet-learn-button.png"), 4);
    }

    liveWindows (folder);
    feedbackDialog (processor, folder);
    noiseProfileMenu (folder);

    {
        EditorHeader header;
        header.setSize (945, 55);
        snapshot (header, folder, "header", 1.0f);
        BottomPanel panel;
        panel.setSize (317, 122);
        snapshot (panel, folder, "bottom-panel", 2.0f);
    }
    return 0;
}
