#include "plugin/lv2/LearntProfileFile.h"

#include "plugin/StateDocument.h"
#include "plugin/PluginProcessor.h"

#include <iostream>

namespace zd9::lv2controls::learntProfile
{
namespace
{
const char* const kRootTag = "ZD9LearntProfile";

void complain (const juce::File& file, const juce::String& what)
{
    std::cerr << "[ZD-9] learnt noise profile " << file.getFullPathName() << ": " << what << std::endl;
}
} // namespace

juce::File location()
{
    // Only an absolute XDG_STATE_HOME counts (a relative one is invalid and ignored).
    const auto stateHome = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    const auto base = juce::File::isAbsolutePath (stateHome) ? juce::File (stateHome)
                                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                                   .getChildFile (".local/state");
    return base.getChildFile ("zd9").getChildFile ("learnt-profile.xml");
}

bool save (PluginProcessor& processor, const juce::File& file)
{
    juce::XmlElement root (kRootTag);
    root.setAttribute ("version", 1);
    root.addChildElement (processor.getLeftEngine().createProfileXml (StateDocument::kProfileTags[0]).release());
    root.addChildElement (processor.getRightEngine().createProfileXml (StateDocument::kProfileTags[1]).release());

    // The text goes to a temporary file beside it, which then replaces the file whole.
    if (! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithText (root.toString()))
    {
        complain (file, "cannot be written; the profile just learnt is not kept");
        return false;
    }
    return true;
}

bool load (PluginProcessor& processor, const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    if (file.getSize() > StateDocument::kMaxDocumentBytes)
    {
        complain (file, "larger than a profile can be; ignored");
        return false;
    }

    juce::MemoryBlock text;
    if (! file.loadFileAsData (text))
    {
        complain (file, "cannot be read; ignored");
        return false;
    }

    std::unique_ptr<juce::XmlElement> root;
    if (StateDocument::isSafeToParse (static_cast<const char*> (text.getData()), text.getSize()))
        root = juce::parseXML (text.toString());

    std::optional<NoiseProfileRecord::Contents> channels[2];
    if (root != nullptr && root->hasTagName (kRootTag))
        for (int ch = 0; ch < 2; ++ch)
            if (const auto* element = root->getChildByName (StateDocument::kProfileTags[ch]))
                channels[ch] = NoiseProfileRecord::read (*element);

    if (! channels[0] || ! channels[1] || ! channels[0]->ready || ! channels[1]->ready)
    {
        complain (file, "not a learnt profile; ignored (learn again to replace it)");
        return false;
    }

    processor.getLeftEngine().restoreProfile (*channels[0]);
    processor.getRightEngine().restoreProfile (*channels[1]);
    return true;
}
} // namespace zd9::lv2controls::learntProfile
