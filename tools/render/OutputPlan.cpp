#include "tools/render/OutputPlan.h"

#include <filesystem>
#include <map>

namespace OutputPlan
{
namespace
{
// The same file reached through "..", "." or symbolic links gives the same key; a file that does
// not exist yet is keyed by its canonical folder and its name.
std::string identityOf (const juce::File& file)
{
    std::error_code ignored;
    const std::filesystem::path path (file.getFullPathName().toStdString());
    const auto canonical = std::filesystem::weakly_canonical (path, ignored);
    return (canonical.empty() ? path : canonical).lexically_normal().string();
}
} // namespace

std::vector<juce::File> outputsFor (const RenderOptions& options)
{
    std::vector<juce::File> outputs;
    for (const auto& input : options.inputs)
        outputs.push_back (options.inputs.size() == 1 ? options.output : options.output.getChildFile (input.getFileName()));
    return outputs;
}

juce::StringArray findClashes (const RenderOptions& options, const std::vector<juce::File>& outputs)
{
    std::map<std::string, juce::String> read; // identity -> how the user named it
    for (const auto& input : options.inputs)
        read.emplace (identityOf (input), "the input '" + input.getFullPathName() + "'");
    if (options.noiseFile)
        read.emplace (identityOf (*options.noiseFile), "the noise file '" + options.noiseFile->getFullPathName() + "'");
    if (options.stateFile)
        read.emplace (identityOf (*options.stateFile), "the state file '" + options.stateFile->getFullPathName() + "'");

    juce::StringArray clashes;
    std::map<std::string, size_t> written; // identity -> the input written there first
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto identity = identityOf (outputs[i]);
        if (const auto found = read.find (identity); found != read.end())
            clashes.add ("the output '" + outputs[i].getFullPathName() + "' would replace " + found->second);

        const auto [first, isNew] = written.emplace (identity, i);
        if (! isNew)
            clashes.add ("the inputs '" + options.inputs[first->second].getFullPathName() + "' and '" + options.inputs[i].getFullPathName()
                         + "' would both be written to '" + outputs[i].getFullPathName() + "'");
    }
    return clashes;
}
} // namespace OutputPlan
