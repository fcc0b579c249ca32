/*
 * Reads and writes noise-profile files. For writing, toText builds the root element and one record
 * per channel through NoiseProfileRecord::write, and save puts that text in a hidden file beside
 * the target and renames it over the target. For reading, load takes a bounded regular file and
 * parse refuses oversized or unsafe bytes before JUCE's XML parser sees any text. fromRoot then
 * checks each attribute and the exact sequence of channel records, and reports the first problem
 * as a phrase that follows the file's name. forChannels fits a profile to an instance's channel
 * count.
 */
#include "plugin/NoiseProfileFile.h"

#include "common/DecimalText.h"
#include "common/RegularFile.h"
#include "common/StrictUtf8.h"
#include "plugin/StateDocument.h"

#include <cstring>

namespace NoiseProfileFile
{
namespace
{
// With a count of 1 the name is "the profile"; otherwise channel 0 is left and any other channel
// is right.
juce::String channelName (size_t channel, size_t count)
{
    if (count == 1)
        return "the profile";
    return channel == 0 ? "the left channel" : "the right channel";
}

// Line breaks and tabs stay; other control characters do not belong in a note.
juce::String cleanNote (const juce::String& note)
{
    juce::String clean;
    // bytes counts the UTF-8 bytes kept so far, so the cut falls between whole characters. For
    // example, with 4095 bytes kept, a two-byte character would make 4097, so the note ends there
    // and nothing after it is kept.
    size_t bytes = 0;
    for (auto p = note.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Every other C0 control, carriage return included, is dropped.
        if (c < 0x20 && c != '\n' && c != '\t')
            continue;
        const auto size = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > (size_t) kMaxNoteBytes)
            break;
        bytes += size;
        clean += juce::String::charToString (c);
    }
    return clean;
}

// A whole number written plainly ("1", "2048"); nothing for anything else.
std::optional<int> plainInteger (const juce::String& text)
{
    // At most 9 digits, so getIntValue cannot overflow an int. Signs, spaces and decimals are
    // refused, so "+1" and "1.0" give nothing.
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

// Returns the first failing check's phrase, or nothing when all of them pass. Passing does not
// make the text XML; parse leaves that to the parser.
std::optional<juce::String> whyNotSafeXml (const char* text, size_t length)
{
    // An empty file has nothing to check (and its text may be a null pointer, which the searches
    // below must not be given, even for no bytes); the XML reader refuses it.
    if (length == 0)
        return std::nullopt;
    if (std::memchr (text, 0, length) != nullptr)
        return juce::String ("is not text (it holds a zero byte)");
    if (! StrictUtf8::isValid (text, length))
        return juce::String ("is not UTF-8 text");
    if (! StateDocument::hasOnlyKnownEscapes (text, length))
        return juce::String ("is not a noise profile (it holds an '&' that is no XML escape a profile is written with)");
    if (StateDocument::hasInstructionAfterHeader (text, length))
        return juce::String ("is not a noise profile (it holds a processing instruction after its header)");
    // Nesting deeper than kMaxNestingDepth is refused here, before the parser builds any tree.
    if (StateDocument::elementDepth (text, length, StateDocument::kMaxNestingDepth) > StateDocument::kMaxNestingDepth)
        return juce::String ("is not a noise profile (its elements are nested too deep)");
    return std::nullopt;
}

std::optional<Profile> fromRoot (const juce::XmlElement& root, juce::String& problem)
{
    // fail records the phrase and returns an empty optional, so each check below is a single
    // return.
    const auto fail = [&problem] (const juce::String& why)
    {
        problem = why;
        return std::optional<Profile>();
    };

    if (root.getTagName() != kRootTag)
        return fail ("is not a noise profile (its root is <" + root.getTagName() + ">, not <" + kRootTag + ">)");

    const auto versionText = root.getStringAttribute ("formatVersion");
    const auto version = plainInteger (versionText);
    // A missing or non-numeric version, or "0", fails here; a version above kFormatVersion, such
    // as "2", is reported as coming from a newer build.
    if (! version || *version < 1)
        return fail ("has no valid format version ('" + versionText + "')");
    if (*version > kFormatVersion)
        return fail ("was written by a newer ZD-9 (format version " + juce::String (*version) + "; this one reads "
                     + juce::String (kFormatVersion) + ")");

    const auto frameText = root.getStringAttribute ("frameSize");
    if (frameText.isEmpty())
        return fail ("gives no frame size");
    // An empty optional compares unequal to kFrameSize, so "2048.0" or "abc" fail the same way as
    // "1024"; only the exact text "2048" passes.
    if (plainInteger (frameText) != kFrameSize)
        return fail ("was learnt in frames of '" + frameText + "' samples; ZD-9 learns in frames of " + juce::String (kFrameSize));

    const auto rateText = root.getStringAttribute ("sampleRate");
    const auto rate = parseDecimal (rateText);
    // The 8000 to 384000 Hz in the message is what NoiseProfileRecord's limits are reported as.
    if (! rate || *rate < NoiseProfileRecord::kMinSampleRate || *rate > NoiseProfileRecord::kMaxSampleRate)
        return fail ("gives no usable sample rate ('" + rateText + "'; 8000 to 384000 Hz)");

    const auto channelsText = root.getStringAttribute ("channels");
    const auto channels = plainInteger (channelsText);
    // An empty optional equals neither 1 nor 2, so a missing or non-integer count fails here too.
    if (channels != 1 && channels != 2)
        return fail ("has '" + channelsText + "' channels; a noise profile has 1 or 2");

    const auto note = root.getStringAttribute ("note");
    // An overlong note refuses the whole file, whereas toText cuts a note instead.
    if (note.getNumBytesAsUTF8() > (size_t) kMaxNoteBytes)
        return fail ("has a note longer than " + juce::String (kMaxNoteBytes) + " bytes");

    Profile profile;
    profile.sampleRate = *rate;
    profile.note = note;

    // Exactly the channels' records, in order, and nothing else.
    const auto count = (size_t) *channels;
    size_t index = 0;
    for (auto* child : root.getChildIterator())
    {
        if (child->isTextElement())
            return fail ("is not a noise profile (it holds text between its elements)");
        // Each child in turn must carry the tag kProfileTags[index]. An element beyond the
        // promised count is reported as standing where "nothing" belongs; a record that is missing
        // is caught after the loop.
        if (index >= count || child->getTagName() != StateDocument::kProfileTags[index])
            return fail ("holds <" + child->getTagName() + "> where " + (index < count ? "<" + juce::String (StateDocument::kProfileTags[index]) + ">" : juce::String ("nothing"))
                         + " belongs");

        const auto name = channelName (index, count);
        // examine reports two kinds of damage: no contents means the record itself could not be
        // read, while a non-empty measuredProblem means the measured profile is damaged even
        // though the lifted one read.
        auto examined = NoiseProfileRecord::examine (*child);
        if (! examined.contents)
            return fail ("holds a damaged profile for " + name + ": " + examined.problem);
        if (examined.measuredProblem.isNotEmpty())
            return fail ("holds a damaged measured profile for " + name + ": " + examined.measuredProblem);
        if (! examined.contents->ready)
            return fail ("holds no learnt profile for " + name);
        // The sample rates are compared exactly, so a channel record at 44100 in a file at 48000
        // refuses the file.
        if (examined.contents->sampleRate != profile.sampleRate)
            return fail ("gives " + name + " another sample rate ('" + child->getStringAttribute ("sampleRate") + "') than the file ('"
                         + rateText + "')");

        profile.channels.push_back (std::move (*examined.contents));
        ++index;
    }
    // For example, channels="2" with only <NoiseProfileL> leaves index at 1 and gives "promises 2
    // channels and holds 1".
    if (index != count)
        return fail ("promises " + juce::String ((int) count) + " channels and holds " + juce::String ((int) index));

    return profile;
}
} // namespace

juce::String toText (const Profile& profile)
{
    juce::XmlElement root (kRootTag);
    root.setAttribute ("formatVersion", kFormatVersion);
    root.setAttribute ("sampleRate", profile.sampleRate);
    root.setAttribute ("frameSize", kFrameSize);
    root.setAttribute ("channels", (int) profile.channels.size());
    root.setAttribute ("note", cleanNote (profile.note));
    for (size_t ch = 0; ch < profile.channels.size() && ch < 2; ++ch)
    {
        const auto& c = profile.channels[ch];
        root.addChildElement (NoiseProfileRecord::write (StateDocument::kProfileTags[ch], c.values, c.ready, profile.sampleRate, c.measured).release());
    }
    // One element to a line, however long: the file is for programs first, and a person reading
    // it sees each channel's record on a line of its own.
    auto format = juce::XmlElement::TextFormat();
    // A wrap length of 1 << 30 keeps each element on one line, however long its attributes.
    format.lineWrapLength = 1 << 30;
    return root.toString (format);
}

std::optional<Profile> parse (const void* bytes, size_t length, juce::String& problem)
{
    // The size is checked before any byte is scanned.
    if (length > (size_t) kMaxFileBytes)
    {
        problem = "is larger than " + juce::String (kMaxFileBytes) + " bytes";
        return std::nullopt;
    }

    const auto* text = static_cast<const char*> (bytes);
    if (const auto why = whyNotSafeXml (text, length))
    {
        problem = *why;
        return std::nullopt;
    }

    std::unique_ptr<juce::XmlElement> root;
    try
    {
        // By this point the bytes are known to be strict UTF-8 with no zero byte.
        root = juce::parseXML (juce::String::fromUTF8 (text, (int) length));
    }
    catch (const std::exception& e)
    {
        // An exception raised while reading becomes the problem phrase instead of leaving parse.
        problem = "is not a noise profile (" + juce::String (e.what()) + ")";
        return std::nullopt;
    }
    // No root element means the text could not be read as XML.
    if (root == nullptr)
    {
        problem = "is not a noise profile (it is not XML)";
        return std::nullopt;
    }
    return fromRoot (*root, problem);
}

std::optional<Profile> load (const std::filesystem::path& file, const juce::String& shownName, juce::String& error)
{
    juce::MemoryBlock bytes;
    juce::String problem;
    // RegularFile::load enforces the same size limit, and its problem phrase also follows the
    // file's name.
    if (! RegularFile::load (file, kMaxFileBytes, bytes, problem))
    {
        error = "'" + shownName + "' " + problem;
        return std::nullopt;
    }
    auto profile = parse (bytes.getData(), bytes.getSize(), problem);
    // Both kinds of failure put the shown name in quotes first, for example "'x.zd9noise' is
    // larger than 262144 bytes".
    if (! profile)
        error = "'" + shownName + "' " + problem;
    return profile;
}

bool save (const juce::File& file, const Profile& profile, juce::String& error)
{
    const auto fail = [&] (const juce::String& why)
    {
        error = "'" + file.getFullPathName() + "' cannot be written (" + why + ")";
        return false;
    };
    // These checks give a plain reason before any hidden file is made.
    if (! file.getParentDirectory().isDirectory())
        return fail ("its folder does not exist");
    if (file.isDirectory())
        return fail ("it is a folder");

    const auto text = toText (profile);
    // The hidden file sits in the target's folder, and JUCE deletes it when temporary is
    // destroyed, so an early fail below leaves no stray file behind.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The stream is destroyed at the end of this block, closing the file before the rename.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return fail (out.getStatus().getErrorMessage());
        // Both the write's result and the status after the flush are checked, so an error that
        // shows up only on flushing still fails the save.
        const auto written = out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.flush();
        if (! written || out.getStatus().failed())
            return fail (out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("writing failed"));
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("the finished file could not be renamed over it");
    return true;
}

// An empty profile gives an empty list.
std::vector<NoiseProfileRecord::Contents> forChannels (const Profile& profile, int channels)
{
    if (profile.channels.empty())
        return {};
    // The channel index is clamped to the last record. A mono file for 2 channels gives [0, 0], a
    // stereo file for 2 gives [L, R], and a count of 0 or less gives one record.
    if (profile.channels.size() == 1 || channels >= 2)
    {
        std::vector<NoiseProfileRecord::Contents> taken;
        for (int ch = 0; ch < juce::jmax (1, channels); ++ch)
            taken.push_back (profile.channels[juce::jmin ((size_t) ch, profile.channels.size() - 1)]);
        return taken;
    }

    // A stereo profile into one channel: the mean of the two, bin by bin.
    const auto& left = profile.channels[0];
    const auto& right = profile.channels[1];
    const auto mean = [] (const NoiseProfileRecord::Values& a, const NoiseProfileRecord::Values& b)
    {
        NoiseProfileRecord::Values m;
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = 0.5f * (a[k] + b[k]);
        return m;
    };
    NoiseProfileRecord::Contents merged;
    merged.values = mean (left.values, right.values);
    // The merged channel is ready only if both are ready. It keeps a measured profile only when
    // both channels have one; otherwise it has none.
    merged.ready = left.ready && right.ready;
    // For parsed files, fromRoot has already made both channels' rates equal to the file's rate.
    merged.sampleRate = left.sampleRate;
    if (left.measured && right.measured)
        merged.measured = mean (*left.measured, *right.measured);
    return { merged };
}

// On Windows the path is built from wide characters so that names with non-ASCII characters
// survive; elsewhere it is built from the name's UTF-8 bytes.
std::filesystem::path pathOf (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}
} // namespace NoiseProfileFile
