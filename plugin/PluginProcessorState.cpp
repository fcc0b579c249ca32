// The host's state: the parameter tree and both noise profiles in one XML document, wrapped in
// JUCE's binary form. Reading it treats the blob as outside input.
#include "plugin/StateDocument.h"
#include "plugin/PluginProcessor.h"

namespace
{
const juce::String kProfileTagLeft { StateDocument::kProfileTags[0] };
const juce::String kProfileTagRight { StateDocument::kProfileTags[1] };

void logState (const juce::String& message) { juce::Logger::writeToLog ("[ZD-9] setStateInformation: " + message); }
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto xml = apvts.copyState().createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute ("stateVersion", kStateVersion);

    // A restored document brought its own profile elements into the tree (possibly several, in any
    // letter case): drop them all so only the fresh ones are written.
    StateDocument::removeChildren (*xml, kProfileTagLeft);
    StateDocument::removeChildren (*xml, kProfileTagRight);

    if (auto left = engineL.createProfileXml (kProfileTagLeft))
        xml->addChildElement (left.release());
    if (auto right = engineR.createProfileXml (kProfileTagRight))
        xml->addChildElement (right.release());

    copyXmlToBinary (*xml, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
    {
        logState ("invalid input (null or zero size)");
        return;
    }

    std::unique_ptr<juce::XmlElement> xml;
    try
    {
        if (const auto text = StateDocument::extractXmlText (data, sizeInBytes))
            xml = juce::parseXML (*text);
    }
    catch (const std::exception& e)
    {
        logState ("XML parse exception: " + juce::String (e.what()));
        return;
    }

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
    {
        logState ("invalid XML root tag");
        return;
    }

    const auto version = StateDocument::parseVersion (xml->getStringAttribute ("stateVersion"));
    if (version == 0)
    {
        logState ("state has no stateVersion (pre-v1.0.0); attempting read anyway");
    }
    else if (version > kStateVersion)
    {
        logState ("state version " + juce::String (version) + " newer than plugin (" + juce::String (kStateVersion)
                  + "); aborting restore");
        return;
    }

    restoreDocument (*xml);
}

void PluginProcessor::restoreDocument (juce::XmlElement& root)
{
    try
    {
        auto* left = StateDocument::findChild (root, kProfileTagLeft);
        auto* right = StateDocument::findChild (root, kProfileTagRight);
        if (left != nullptr)
            engineL.restoreProfileXml (*left);
        if (right != nullptr)
            engineR.restoreProfileXml (*right);
        if (left != nullptr || right != nullptr)
            profileOrigin = ProfileOrigin::project;

        // No block runs before the next prepareToPlay: take the restored profiles over at once.
        if (! prepared.load())
        {
            engineL.beginBlock();
            engineR.beginBlock();
        }

        // The document is the caller's to give up: it is put right in place.
        StateDocument::rewriteParameterValues (root, apvts);
        juce::StringArray addedLater;
        for (auto index : zd9::kParametersAddedLater)
            addedLater.add (zd9::paramId (index));
        StateDocument::addMissingParameters (root, apvts, addedLater);
        apvts.replaceState (juce::ValueTree::fromXml (root));

        learnRequested = false;
        if (auto* learn = apvts.getParameter (zd9::paramId (zd9::pIsLearning)))
            learn->setValueNotifyingHost (0.0f);
    }
    catch (const std::exception& e)
    {
        logState ("replaceState exception: " + juce::String (e.what()));
    }
}
