#pragma once

#include "tests/support/QuietProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::hosting::test
{

/** A bus of a FakeProcessor: its default layout and whether it starts enabled. */
struct FakeBus
{
    juce::AudioChannelSet layout = juce::AudioChannelSet::stereo();
    bool enabled = true;
};

/** A processor with chosen buses that accepts the layouts its rule accepts and
    remembers every layout it was asked about. Stands in for a hosted plug-in, and
    for our own processor where only its bus layout matters. */
class FakeProcessor : public veltra::test::QuietProcessor<juce::AudioProcessor>
{
public:
    using Rule = std::function<bool (const BusesLayout&)>;

    FakeProcessor (const std::vector<FakeBus>& inputs, const std::vector<FakeBus>& outputs, Rule rule = {})
        : QuietProcessor (makeBuses (inputs, outputs)), accepts (std::move (rule))
    {
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        asked.push_back (layout);
        return accepts == nullptr || accepts (layout);
    }

    Rule accepts;
    mutable std::vector<BusesLayout> asked;

    const juce::String getName() const override { return "Fake"; }

private:
    static BusesProperties makeBuses (const std::vector<FakeBus>& inputs, const std::vector<FakeBus>& outputs)
    {
        BusesProperties properties;

        for (size_t i = 0; i < inputs.size(); ++i)
            properties = properties.withInput ("In " + juce::String (i + 1), inputs[i].layout, inputs[i].enabled);

        for (size_t i = 0; i < outputs.size(); ++i)
            properties = properties.withOutput ("Out " + juce::String (i + 1), outputs[i].layout, outputs[i].enabled);

        return properties;
    }
};

/** Layouts in short: "S M | S" is a stereo and a mono input, then a stereo output;
    "-" is a disabled bus. Test failures then read as the layouts they are. */
inline std::string describe (const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "-";

    if (set == juce::AudioChannelSet::mono())
        return "M";

    if (set == juce::AudioChannelSet::stereo())
        return "S";

    return std::to_string (set.size()) + "ch";
}

inline std::string describe (const juce::AudioProcessor::BusesLayout& layout)
{
    std::string text;

    for (const auto& set : layout.inputBuses)
        text += describe (set) + " ";

    text += "|";

    for (const auto& set : layout.outputBuses)
        text += " " + describe (set);

    return text;
}

inline std::vector<std::string> describe (const std::vector<juce::AudioProcessor::BusesLayout>& layouts)
{
    std::vector<std::string> texts;

    for (const auto& layout : layouts)
        texts.push_back (describe (layout));

    return texts;
}

} // namespace torvane::hosting::test
