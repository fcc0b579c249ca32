/*
 * Turns kParameterTable into JUCE parameters, one per row and in table order. Float rows become
 * AudioParameterFloat with the row's range, step and skew; switch rows become AudioParameterBool.
 * Every ParameterID carries kParameterVersionHint.
 */
#include "plugin/ParameterLayout.h"

#include "plugin/ParameterIds.h"

namespace zd9
{
namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeFloatParameter (const juce::String& id,
                                                                const juce::String& name,
                                                                juce::NormalisableRange<float> range,
                                                                float defaultValue)
{
    // The range is start, end, interval and skew. A skew below 1, such as 0.3 on the 20 to 20000
    // Hz frequencies, gives more of the control's travel to the low end.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kParameterVersionHint },
                                                        name, range, defaultValue);
}

std::unique_ptr<juce::RangedAudioParameter> makeSwitchParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, kParameterVersionHint },
                                                       name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : kParameterTable)
    {
        // Only the two kinds exist, so every row that is not a float becomes a switch.
        if (spec.kind == ParamKind::floatValue)
            layout.add (makeFloatParameter (spec.id, spec.name,
                                            { spec.start, spec.end, spec.step, spec.skew },
                                            spec.defaultValue));
        else
            layout.add (makeSwitchParameter (spec.id, spec.name, spec.defaultValue > 0.5f));
    }

    return layout;
}
} // namespace zd9
