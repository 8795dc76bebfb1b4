#include "hosting/EffectBuses.h"

namespace torvane::hosting
{

bool configureBuses (const juce::AudioProcessor& ours, juce::AudioProcessor& hosted)
{
    const auto inputs = hosted.getBusCount (true);
    const auto outputs = hosted.getBusCount (false);

    if (inputs < 1 || outputs < 1)
        return false;

    auto base = hosted.getBusesLayout();

    // Only the side chain may vary: an effect that cannot take our main layout as
    // it is would hand the host a different channel count than it gave us.
    base.getChannelSet (true, 0) = ours.getChannelLayoutOfBus (true, 0);
    base.getChannelSet (false, 0) = ours.getChannelLayoutOfBus (false, 0);

    for (int i = 1; i < inputs; ++i)
        base.getChannelSet (true, i) = juce::AudioChannelSet::disabled();

    for (int i = 1; i < outputs; ++i)
        base.getChannelSet (false, i) = juce::AudioChannelSet::disabled();

    const auto sideChain = ours.getChannelLayoutOfBus (true, 1);

    if (sideChain.size() >= 1 && inputs > 1)
    {
        const auto other = sideChain.size() == 1 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

        for (const auto& candidate : { sideChain, other })
        {
            auto layout = base;
            layout.getChannelSet (true, 1) = candidate;

            if (hosted.setBusesLayout (layout))
                return true;
        }
    }

    return hosted.setBusesLayout (base);
}

} // namespace torvane::hosting
