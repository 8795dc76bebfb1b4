#include "hosting/MidiAppend.h"

#include <limits>

namespace torvane::hosting
{

bool appendMidiEvent (juce::MidiBuffer& buffer, int capacity, const juce::uint8* bytes, int numBytes,
                      int samplePosition) noexcept
{
    // Walks the buffer, but only where assertions are on.
    jassert (buffer.isEmpty() || buffer.getLastEventTime() <= samplePosition);

    constexpr auto headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    if (numBytes <= 0 || numBytes > (int) std::numeric_limits<juce::uint16>::max())
        return false;

    if ((juce::int64) buffer.data.size() + headerSize + numBytes > capacity)
        return false;

    juce::uint8 header[headerSize];
    juce::writeUnaligned<juce::int32> (header, (juce::int32) samplePosition);
    juce::writeUnaligned<juce::uint16> (header + sizeof (juce::int32), (juce::uint16) numBytes);
    buffer.data.addArray (static_cast<const juce::uint8*> (header), headerSize);
    buffer.data.addArray (bytes, numBytes);
    return true;
}

} // namespace torvane::hosting
