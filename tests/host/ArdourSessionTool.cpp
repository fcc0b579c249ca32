// The file work around Ardour for the DAW render check; Ardour's own tools do the rest.
//
//   zd9_ardour_session make-input <in.wav>
//       a stereo 48 kHz recording: a noise-only lead-in, then tone bursts over the same noise
//   zd9_ardour_session add-audio <session folder> <name> <in.wav>
//       puts the recording on the session's only track (Ardour 7's Lua cannot import headless)
//   zd9_ardour_session extract-state <session folder> <name> <out.state>
//       writes ZD-9's component state as the host saved it, for zd9-render --state
//   zd9_ardour_session compare <in.wav> <ardour.wav> <render.wav>
//       the host's render against the input and against zd9-render's
#include "tools/render/formats/AudioFileIO.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>

namespace
{
// Prepares and checks the files for a DAW render comparison, one command per run, chosen in main.
// make-input writes a synthetic stereo recording. add-audio splits a recording into mono files and
// edits the session XML to reference them. extract-state decodes the plug-in's saved chunk and
// pulls the component state out of the VST3 preset stream. compare reads the input, the host's
// render and the renderer's output and checks length, alignment, likeness and noise reduction. The
// commands share only the 48 kHz rate and the lead-in length, so compare's windows assume the
// input came from make-input.
constexpr double kSampleRate = 48000.0;
// Used by make-input as the point where the bursts start and by compare as the end of the
// noise-only window, so the two stay in step.
constexpr double kLeadInSeconds = 10.0; // the learn pass needs 8 s of audible input
constexpr double kTotalSeconds = 16.0;
// At 48 kHz this is exactly 5880 superclocks per sample (282240000 / 48000), so the conversion in
// superclocks loses nothing.
constexpr juce::int64 kSuperclocksPerSecond = 282240000; // Ardour 7's time unit

// Prints to stdout rather than stderr and returns 1, so a command can end with return fail(...) as
// its exit status.
int fail (const juce::String& message)
{
    std::cout << "FAIL: " << message << std::endl;
    return 1;
}

// The floor keeps a zero ratio finite: 0 becomes 20 * log10(1e-12) = -240 dB instead of minus
// infinity.
double toDb (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-12)); }

// Pools every channel over [start, end) into one RMS; the divisor is clamped to 1 so an empty
// range gives 0 instead of dividing by zero.
double rms (const juce::AudioBuffer<float>& audio, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += juce::square ((double) audio.getSample (ch, i));
    return std::sqrt (sum / juce::jmax (1, audio.getNumChannels() * (end - start)));
}

// On failure the reason is already printed, so callers only need to return 1.
std::optional<AudioFileIO::Audio> readAudio (const juce::String& path)
{
    juce::String error;
    auto audio = AudioFileIO::read (juce::File (path), error);
    if (! audio)
        std::cout << "FAIL: " << error << std::endl;
    return audio;
}

//==============================================================================
int makeInput (const juce::File& out)
{
    // 16 s and 10 s at 48 kHz give 768000 samples in all, with bursts starting at sample 480000.
    const auto length = (int) (kTotalSeconds * kSampleRate);
    const auto leadIn = (int) (kLeadInSeconds * kSampleRate);

    AudioFileIO::Audio audio;
    audio.samples.setSize (2, length);
    audio.sampleRate = kSampleRate;
    audio.bitsPerSample = 32;
    audio.floatingPoint = true;

    // Quiet hiss (about -70 dBFS), different in each channel, under everything.
    juce::Random random (20261213);
    // One generator with a fixed seed fills channel 0 and then channel 1, so the channels differ
    // but every run writes the same file.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio.samples.setSample (ch, i, 5.5e-4f * (2.0f * random.nextFloat() - 1.0f));

    // Harmonic bursts a quarter of a second long after the lead-in, like voiced syllables.
    for (int i = leadIn; i < length; ++i)
    {
        // Seconds since the end of the lead-in; the bursts repeat every 0.5 s from here.
        const auto t = (double) (i - leadIn) / kSampleRate;
        // In the first quarter second of each half-second period the gate is a half sine rising
        // from 0 to 1 and back to 0; in the second quarter it is 0.
        const auto gate = std::fmod (t, 0.5) < 0.25 ? std::sin (juce::MathConstants<double>::pi * std::fmod (t, 0.5) / 0.25) : 0.0;
        // The fundamental steps up 40 Hz every period: at t = 1.2 s, floor(2.4) = 2 gives 260 Hz,
        // and the last of the 12 bursts sits at 620 Hz.
        const auto f0 = 180.0 + 40.0 * std::floor (t / 0.5);
        double voice = 0.0;
        // Eight harmonics at amplitude 1/h sum to at most about 2.72, so with the 0.08 scale a
        // burst peaks near 0.22 before the hiss is added.
        for (int h = 1; h <= 8; ++h)
            voice += std::sin (juce::MathConstants<double>::twoPi * f0 * h * t) / h;
        for (int ch = 0; ch < 2; ++ch)
            audio.samples.addSample (ch, i, (float) (0.08 * gate * voice));
    }

    juce::String error;
    if (! AudioFileIO::write (audio, out, error))
        return fail (error);
    std::cout << "input: " << kTotalSeconds << " s, " << kLeadInSeconds << " s of noise first" << std::endl;
    return 0;
}

//==============================================================================
// Ardour's session file, edited as Ardour itself would write a recorded take.
juce::String superclocks (juce::int64 samples)
{
    // Samples become Ardour's "a"-prefixed superclock count: 48000 samples give "a282240000".
    return "a" + juce::String (samples * (kSuperclocksPerSecond / (juce::int64) kSampleRate));
}

// wholeFile separates the region in the session's Regions list (whole-file, automatic) from the
// copy placed on the playlist; both start at a0 and span the given length.
void addRegion (juce::XmlElement& parent, const juce::String& name, int id, juce::int64 length,
                const juce::StringArray& sourceIds, bool wholeFile)
{
    auto* region = parent.createNewChildElement ("Region");
    region->setAttribute ("name", name);
    for (const auto* flag : { "muted", "locked", "video-locked", "import", "external", "sync-marked", "left-of-split",
                              "right-of-split", "hidden", "position-locked", "valid-transients" })
        region->setAttribute (flag, "0");
    region->setAttribute ("opaque", "1");
    region->setAttribute ("automatic", wholeFile ? "1" : "0");
    region->setAttribute ("whole-file", wholeFile ? "1" : "0");
    region->setAttribute ("start", "a0");
    region->setAttribute ("length", superclocks (length) + "@a0");
    region->setAttribute ("position", "a0");
    region->setAttribute ("sync-position", "a0");
    region->setAttribute ("stretch", "1");
    region->setAttribute ("shift", "1");
    region->setAttribute ("layering-index", "0");
    region->setAttribute ("envelope-active", "0");
    region->setAttribute ("fade-in-active", "0");
    region->setAttribute ("fade-out-active", "0");
    region->setAttribute ("scale-amplitude", "1");
    region->setAttribute ("id", id);
    region->setAttribute ("type", "audio");
    region->setAttribute ("first-edit", "nothing");
    // Each channel's source id goes into both source-N and master-source-N, and the channel count
    // follows from how many ids are passed.
    for (int ch = 0; ch < sourceIds.size(); ++ch)
    {
        region->setAttribute ("source-" + juce::String (ch), sourceIds[ch]);
        region->setAttribute ("master-source-" + juce::String (ch), sourceIds[ch]);
    }
    region->setAttribute ("channels", sourceIds.size());
}

juce::File sessionFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + ".ardour");
}

int addAudio (const juce::File& folder, const juce::String& name, const juce::String& inputPath)
{
    const auto input = readAudio (inputPath);
    if (! input)
        return 1;
    // The superclock conversion assumes kSampleRate, so a recording at any other rate is refused.
    if (input->sampleRate != kSampleRate)
        return fail ("the session runs at 48 kHz");

    const auto file = sessionFile (folder, name);
    auto session = juce::parseXML (file);
    // parseXML yields null for a missing or unreadable file, which is treated the same as a root
    // that is not a Session.
    if (session == nullptr || ! session->hasTagName ("Session"))
        return fail ("not an Ardour session: " + file.getFullPathName());

    auto* playlists = session->getChildByName ("Playlists");
    // Only the first Playlist is used, as the track that receives the region.
    auto* playlist = playlists != nullptr ? playlists->getChildByName ("Playlist") : nullptr;
    auto* sources = session->getChildByName ("Sources");
    auto* regions = session->getChildByName ("Regions");
    auto* locations = session->getChildByName ("Locations");
    if (playlist == nullptr || sources == nullptr || regions == nullptr || locations == nullptr)
        return fail ("the session has no track playlist, Sources, Regions or Locations");

    // Ardour keeps a session's audio in interchange/<session folder name>/audiofiles, one mono
    // file per channel.
    const auto audioFolder = folder.getChildFile ("interchange").getChildFile (folder.getFileName()).getChildFile ("audiofiles");
    audioFolder.createDirectory();

    // New ids continue above the session's counter: with id-counter 100, sources take 101 and 102,
    // the regions 103 and 104, the location 105, and 106 is written back.
    auto nextId = session->getIntAttribute ("id-counter") + 1;
    const auto length = (juce::int64) input->samples.getNumSamples();
    juce::StringArray sourceIds;

    for (int ch = 0; ch < input->samples.getNumChannels(); ++ch)
    {
        // Channel 0 is written as the L file and any other channel as the R file.
        const auto fileName = juce::String ("dialogue%") + (ch == 0 ? "L" : "R") + ".wav";
        AudioFileIO::Audio mono;
        mono.samples.setSize (1, input->samples.getNumSamples());
        mono.samples.copyFrom (0, 0, input->samples, ch, 0, input->samples.getNumSamples());
        mono.sampleRate = kSampleRate;
        mono.bitsPerSample = 32;
        mono.floatingPoint = true;
        juce::String error;
        if (! AudioFileIO::write (mono, audioFolder.getChildFile (fileName), error))
            return fail (error);

        auto* source = sources->createNewChildElement ("Source");
        source->setAttribute ("name", fileName);
        source->setAttribute ("type", "audio");
        source->setAttribute ("flags", "");
        source->setAttribute ("id", nextId);
        source->setAttribute ("natural-position", "a0");
        source->setAttribute ("channel", "0");
        source->setAttribute ("origin", "");
        source->setAttribute ("gain", "1");
        sourceIds.add (juce::String (nextId++));
    }

    // The whole-file region registers the audio with the session; the playlist region is what the
    // track plays.
    addRegion (*regions, "dialogue", nextId++, length, sourceIds, true);
    addRegion (*playlist, "dialogue.1", nextId++, length, sourceIds, false);

    // A session range covering the recording from its start to its end, which sets the span the
    // session covers.
    auto* range = locations->createNewChildElement ("Location");
    range->setAttribute ("id", nextId++);
    range->setAttribute ("name", "session");
    range->setAttribute ("start", "a0");
    range->setAttribute ("end", superclocks (length));
    range->setAttribute ("flags", "IsSessionRange");
    range->setAttribute ("locked", "0");
    range->setAttribute ("cue", "0");

    session->setAttribute ("id-counter", nextId);
    // Overwrites the session file in place with the edited document.
    if (! session->writeTo (file))
        return fail ("could not write " + file.getFullPathName());
    std::cout << "session: " << length << " samples on the track" << std::endl;
    return 0;
}

//==============================================================================
// Ardour stores a VST3's state as a VST3 preset stream in base 64: a 48-byte header ("VST3",
// version, class ID, offset of the chunk list), the chunks, then a list naming each chunk's
// offset and size. The component's chunk is "Comp".
std::optional<juce::MemoryBlock> componentState (const juce::MemoryBlock& preset)
{
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto size = (juce::int64) preset.getSize();
    if (size < 48 || std::memcmp (bytes, "VST3", 4) != 0)
        return std::nullopt;

    // The chunk list's offset is the little-endian 64-bit value in the last 8 bytes of the 48-byte
    // header.
    const auto listOffset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 40);
    // The list must start after the header and leave room for its "List" tag and 32-bit entry
    // count.
    if (listOffset < 48 || listOffset + 8 > size || std::memcmp (bytes + listOffset, "List", 4) != 0)
        return std::nullopt;

    // A count of zero or less skips the loop and ends in nullopt.
    const auto count = (int) juce::ByteOrder::littleEndianInt (bytes + listOffset + 4);
    for (int i = 0; i < count; ++i)
    {
        // Each list entry is 20 bytes (a 4-byte id, then a 64-bit offset and a 64-bit size), so
        // entry 1 starts at listOffset + 28; an entry running past the end refuses the whole
        // stream.
        const auto entry = listOffset + 8 + 20 * (juce::int64) i;
        if (entry + 20 > size)
            return std::nullopt;
        const auto offset = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 4);
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + entry + 12);
        // The first "Comp" entry whose bytes lie inside the stream is copied out; other chunk ids
        // are skipped.
        if (std::memcmp (bytes + entry, "Comp", 4) == 0 && offset >= 0 && length > 0 && offset + length <= size)
            return juce::MemoryBlock (bytes + offset, (size_t) length);
    }
    return std::nullopt;
}

int extractState (const juce::File& folder, const juce::String& name, const juce::File& out)
{
    auto session = juce::parseXML (sessionFile (folder, name));
    if (session == nullptr)
        return fail ("cannot read the session");

    const auto* routes = session->getChildByName ("Routes");
    if (routes == nullptr)
        return fail ("the session has no routes");

    // The first Processor matching the VST3 type and the plug-in's name decides the result,
    // including the failures below; later matches are never looked at.
    for (auto* route : routes->getChildIterator())
        for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
            if (processor->getStringAttribute ("type") == "vst3" && processor->getStringAttribute ("name") == "ZD-9")
            {
                const auto* vst3 = processor->getChildByName ("vst3");
                const auto* chunk = vst3 != nullptr ? vst3->getChildByName ("chunk") : nullptr;
                if (chunk == nullptr)
                    return fail ("ZD-9's entry in the session holds no state");

                juce::MemoryOutputStream decoded;
                // Whitespace around the encoded text is trimmed before decoding.
                if (! juce::Base64::convertFromBase64 (decoded, chunk->getAllSubText().trim()))
                    return fail ("ZD-9's state in the session is not base 64");

                const auto state = componentState (decoded.getMemoryBlock());
                if (! state)
                    return fail ("ZD-9's state in the session is not a VST3 preset stream with a component chunk");
                if (! out.replaceWithData (state->getData(), state->getSize()))
                    return fail ("cannot write " + out.getFullPathName());
                std::cout << "state: " << state->getSize() << " bytes of ZD-9's component state" << std::endl;
                return 0;
            }

    return fail ("the session has no ZD-9 VST3");
}

//==============================================================================
// Where `moved` lines up best with `reference` within +-maxLag samples over [start, end).
int bestLag (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& moved, int start, int end, int maxLag)
{
    // Brute-force cross-correlation on channel 0 only; with the strict comparison a tie keeps the
    // most negative lag. The caller must keep start - maxLag and end + maxLag inside moved.
    auto best = 0;
    auto bestScore = -1.0e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        for (int i = start; i < end; ++i)
            score += (double) reference.getSample (0, i) * moved.getSample (0, i + lag);
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

int compare (const juce::String& inputPath, const juce::String& hostPath, const juce::String& renderPath)
{
    const auto input = readAudio (inputPath);
    const auto host = readAudio (hostPath);
    const auto render = readAudio (renderPath);
    if (! input || ! host || ! render)
        return 1;

    // Lengths are measured against the input; the host's render is checked below, and the
    // renderer's output is assumed to have at least as many samples and two channels.
    const auto n = input->samples.getNumSamples();
    int failures = 0;
    const auto expect = [&failures] (bool ok, const juce::String& what)
    {
        std::cout << (ok ? "  ok    " : "  FAIL  ") << what << std::endl;
        failures += ok ? 0 : 1;
    };

    expect (host->samples.getNumChannels() == 2 && host->samples.getNumSamples() == n,
            "Ardour's render has the input's length and channels (" + juce::String (host->samples.getNumSamples()) + " samples)");
    // Stops here because the steps below index the host's render by the input's length and channel
    // count.
    if (failures > 0)
        return 1;

    // Alignment: the bursts must sit where they were, in Ardour's output and in zd9-render's.
    const auto leadIn = (int) (kLeadInSeconds * kSampleRate);
    // The window skips 0.1 s after the lead-in and the last 0.2 s: with 768000 samples it runs
    // from 484800 to 758400, and +-4096 lags stay inside the buffer.
    const auto lagToInput = bestLag (input->samples, host->samples, leadIn + 4800, n - 9600, 4096);
    const auto lagToRender = bestLag (render->samples, host->samples, leadIn + 4800, n - 9600, 4096);
    expect (lagToInput == 0, "Ardour's render is aligned with its input (offset " + juce::String (lagToInput) + " samples)");
    expect (lagToRender == 0, "Ardour's render is aligned with zd9-render's (offset " + juce::String (lagToRender) + " samples)");

    // The same state must sound the same in the host as in the renderer. Not to the last bit: Ardour
    // plays about two seconds of silence through the plug-in before the range it exports, and the
    // engine's slow SNR average (a time constant of about two seconds) remembers it; fed the same
    // silence first, zd9-render matches Ardour's render to about -95 dB.
    juce::AudioBuffer<float> difference (host->samples);
    for (int ch = 0; ch < 2; ++ch)
        difference.addFrom (ch, 0, render->samples, ch, 0, n, -1.0f);
    // The difference's RMS is taken relative to the render's: -50 dB means the difference is under
    // about 0.32 % of the signal.
    const auto differenceDb = toDb (rms (difference, 0, n) / rms (render->samples, 0, n));
    const auto peakDifference = difference.getMagnitude (0, n);
    expect (differenceDb < -50.0, "Ardour's render matches zd9-render's: difference " + juce::String (differenceDb, 1)
                                      + " dB below the signal, peak " + juce::String (peakDifference, 8));

    // The learnt profile is in use: the noise-only lead-in comes out well below the input.
    const auto reductionDb = toDb (rms (input->samples, 48000, leadIn) / rms (host->samples, 48000, leadIn));
    // The window skips the first second and ends at the lead-in; more than 10 dB means the host's
    // output RMS there is below about 0.32 of the input's.
    expect (reductionDb > 10.0, "the host-learnt profile removes the noise: lead-in " + juce::String (reductionDb, 1) + " dB quieter");

    if (failures > 0)
        return 1;
    std::cout << "ARDOUR-CHECK OK" << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The program name is dropped; with no arguments args[0] is an empty string, which matches no
    // command and falls through to the usage text with exit code 2.
    const juce::StringArray args (argv + 1, argc - 1);
    const auto command = args[0];

    if (command == "make-input" && args.size() == 2)
        return makeInput (juce::File (args[1]));
    if (command == "add-audio" && args.size() == 4)
        return addAudio (juce::File (args[1]), args[2], args[3]);
    if (command == "extract-state" && args.size() == 4)
        return extractState (juce::File (args[1]), args[2], juce::File (args[3]));
    if (command == "compare" && args.size() == 4)
        return compare (args[1], args[2], args[3]);

    std::cerr << "usage: zd9_ardour_session make-input <in.wav> | add-audio <session folder> <name> <in.wav>\n"
                 "       | extract-state <session folder> <name> <out.state> | compare <in.wav> <ardour.wav> <render.wav>\n";
    return 2;
}
