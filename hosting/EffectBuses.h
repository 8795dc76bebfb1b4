#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane::hosting
{

/** Gives a hosted effect exactly our main layout and, when we have a side chain,
    tries it with our side-chain layout, then with the other of mono and stereo,
    and finally with the side chain disabled. Returns true when the effect accepted
    one of those layouts; false when it lacks an input or an output bus, or refuses
    our main layout. Changes only the effect's bus layout; callers make sure it is
    not processing meanwhile. */
bool configureBuses (const juce::AudioProcessor& ours, juce::AudioProcessor& hosted);

} // namespace torvane::hosting
