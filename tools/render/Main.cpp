// zd9-render: cleans audio files with the ZD-9 processor, as the plug-in would in a host.
#include "plugin/VellumorAudioProcessor.h"
#include "tools/render/OfflineRenderer.h"
#include "tools/render/OutputPlan.h"
#include "tools/render/ProgressDisplay.h"
#include "tools/render/RenderReport.h"
#include "tools/render/StateFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>

namespace
{
// Collects the processor's "[ZD-9] ..." lines while a state file is checked.
struct CollectingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};

// A state file the user names must restore completely; the plug-in itself would only log.
juce::String checkStateFile (const juce::File& file)
{
    juce::MemoryBlock state;
    juce::String error;
    if (! StateFile::read (file, state, error))
        return error;

    CollectingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    {
        VellumorAudioProcessor scratch;
        scratch.setStateInformation (state.getData(), (int) state.getSize());
    }
    juce::Logger::setCurrentLogger (nullptr);

    for (const auto& line : logger.lines)
        if (! line.contains ("attempting read anyway"))
            return "the state file '" + file.getFileName() + "' is not usable: " + line.fromFirstOccurrenceOf ("[ZD-9] ", false, false);
    return {};
}

int fail (const juce::String& message, int code)
{
    std::cerr << "zd9-render: " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto [parsed, problem] = RenderOptions::parse (args);
    if (! parsed)
        return fail (problem, 2);
    const auto& options = *parsed;

    if (options.showHelp)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }
    if (options.listParameters)
    {
        std::cout << RenderOptions::parameterList();
        return 0;
    }

    // Nothing is rendered while any output would replace a file that is read, or another result.
    const auto outputs = OutputPlan::outputsFor (options);
    if (const auto clashes = OutputPlan::findClashes (options, outputs); ! clashes.isEmpty())
    {
        for (const auto& clash : clashes)
            std::cerr << "zd9-render: " << clash << std::endl;
        return fail ("nothing was rendered", 2);
    }

    if (options.stateFile)
        if (const auto stateProblem = checkStateFile (*options.stateFile); stateProblem.isNotEmpty())
            return fail (stateProblem, 1);

    if (options.inputs.size() > 1 && ! options.output.isDirectory() && ! options.output.createDirectory())
        return fail ("cannot create the output folder '" + options.output.getFullPathName() + "'", 1);

    // Files at once, and a second thread per stereo file while that leaves a core for each.
    const auto filesAtOnce = juce::jmin (options.jobs, (int) options.inputs.size());
    OfflineRenderer renderer (options);
    renderer.useChannelThreads (2 * filesAtOnce <= juce::SystemStats::getNumCpus());

    ProgressDisplay progress (! options.quiet && ! options.json, (int) options.inputs.size());
    std::vector<OfflineRenderer::Result> results (options.inputs.size());

    {
        juce::ThreadPool pool (filesAtOnce);
        juce::WaitableEvent allDone;
        std::atomic<size_t> remaining { options.inputs.size() };
        for (size_t i = 0; i < options.inputs.size(); ++i)
        {
            pool.addJob ([&, i]
            {
                const auto& input = options.inputs[i];
                const auto name = input.getFileName();
                results[i] = renderer.render (input, outputs[i],
                                              [&progress, i, name] (double f) { progress.update ((int) i, name, f); });
                progress.finish ((int) i, name, results[i].ok);
                if (--remaining == 0)
                    allDone.signal();
            });
        }
        allDone.wait();
    }

    if (options.json)
        std::cout << RenderReport::json (results);
    else
        std::cout << RenderReport::text (results);

    bool allOk = true, usageError = false;
    for (const auto& r : results)
    {
        allOk = allOk && r.ok;
        usageError = usageError || r.usageError;
        if (! r.ok && ! options.json)
            std::cerr << "zd9-render: " << r.error << std::endl;
    }
    return allOk ? 0 : (usageError ? 2 : 1);
}
