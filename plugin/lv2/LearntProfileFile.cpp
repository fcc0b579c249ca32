/*
 * Keeps the noise profile learnt last in one per-user file. save writes the processor's profile
 * with a note, then deletes any file in the old form. load reads the new file when it exists;
 * otherwise it turns an old-form file into a profile through readOldForm, writes that profile in
 * the new form and hands it to the processor. Every problem is reported on standard error through
 * complain, and the functions return false instead of throwing.
 */
#include "plugin/lv2/LearntProfileFile.h"

#include "common/RegularFile.h"
#include "plugin/NoiseProfileFile.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateDocument.h"

#include <iostream>

namespace zd9::lv2controls::learntProfile
{
namespace
{
void complain (const juce::String& what) { std::cerr << "[ZD-9] kept noise profile " << what << std::endl; }

// The old form: <ZD9LearntProfile version="1"> with both channels' state records, both ready.
std::optional<NoiseProfileFile::Profile> readOldForm (const juce::File& file, juce::String& problem)
{
    juce::MemoryBlock bytes;
    // Loading is capped at the state document bound, so an oversized old file is refused here
    // before any parsing.
    if (! RegularFile::load (NoiseProfileFile::pathOf (file), StateDocument::kMaxDocumentBytes, bytes, problem))
        return std::nullopt;

    std::unique_ptr<juce::XmlElement> root;
    // Unsafe text leaves root null, which falls through to the same "is not a learnt profile"
    // refusal as a wrong tag.
    if (StateDocument::isSafeToParse (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        root = juce::parseXML (bytes.toString());

    NoiseProfileFile::Profile profile;
    // Only records that examine and that are ready are kept, so a missing or unfinished channel
    // leaves fewer than two.
    if (root != nullptr && root->getTagName() == "ZD9LearntProfile")
        for (int ch = 0; ch < 2; ++ch)
            if (const auto* element = StateDocument::findChild (*root, StateDocument::kProfileTags[ch]))
                if (auto examined = NoiseProfileRecord::examine (*element); examined.contents && examined.contents->ready)
                    profile.channels.push_back (std::move (*examined.contents));

    if (profile.channels.size() != 2)
    {
        problem = "is not a learnt profile";
        return std::nullopt;
    }
    // It said the rate of each record; a record without a usable one stands for the other's.
    profile.sampleRate = juce::jmax (profile.channels[0].sampleRate, profile.channels[1].sampleRate);
    // For example, rates 44100 and 0 give 44100 for both channels; two unusable rates, 0 and 0,
    // fall back to 48000.
    if (profile.sampleRate <= 0.0)
        profile.sampleRate = 48000.0;
    for (auto& channel : profile.channels)
        channel.sampleRate = profile.sampleRate;
    profile.note = "Learnt by ZD-9 Controls; kept in the form of builds before noise profile files";
    return profile;
}
} // namespace

juce::File location()
{
    // Only an absolute XDG_STATE_HOME counts (a relative one is invalid and ignored).
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // A relative value such as "state" is ignored just like an unset one, and the home directory's
    // .local/state is used.
    const auto base = juce::File::isAbsolutePath (stateHome) ? juce::File (stateHome)
                                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                                   .getChildFile (".local/state");
    return base.getChildFile ("zd9").getChildFile (juce::String ("learnt-profile") + NoiseProfileFile::kExtension);
}

juce::File oldLocation (const juce::File& file) { return file.getSiblingFile ("learnt-profile.xml"); }

bool save (PluginProcessor& processor, const juce::String& note, const juce::File& file)
{
    auto profile = processor.getNoiseProfile();
    profile.note = note;
    juce::String error;
    if (! file.getParentDirectory().createDirectory().wasOk() || ! NoiseProfileFile::save (file, profile, error))
    {
        // error is empty when only the directory step failed, so the message names the path
        // instead.
        complain ((error.isNotEmpty() ? error : "'" + file.getFullPathName() + "' cannot be written") + "; the profile just learnt is not kept");
        return false;
    }
    // The old form is never read again once the new one is there.
    oldLocation (file).deleteFile();
    return true;
}

bool load (PluginProcessor& processor, const juce::File& file)
{
    const auto old = oldLocation (file);
    // Migration happens only while the new file is absent; once it exists, the old one is never
    // consulted.
    if (! file.exists() && old.existsAsFile())
    {
        juce::String problem;
        const auto profile = readOldForm (old, problem);
        if (! profile)
        {
            complain ("'" + old.getFullPathName() + "' " + problem + "; ignored (learn again to replace it)");
            return false;
        }
        juce::String error;
        // The old file is removed only after the new one is written. If writing fails, the profile
        // is still used now and the old file is read again next time.
        if (NoiseProfileFile::save (file, *profile, error))
            old.deleteFile();
        else
            complain (error + "; the profile kept in the old form stays there");
        processor.useNoiseProfile (*profile);
        return true;
    }

    if (! file.exists())
        return false;

    juce::String error;
    const auto profile = NoiseProfileFile::load (NoiseProfileFile::pathOf (file), file.getFullPathName(), error);
    if (! profile)
    {
        complain (error + "; ignored (learn again to replace it)");
        return false;
    }
    processor.useNoiseProfile (*profile);
    return true;
}
} // namespace zd9::lv2controls::learntProfile
