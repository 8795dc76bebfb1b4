/*
 * Gives the processor tests a processor that runs without a real host. The fixture prepares it and
 * hands it a play head before each test; a test can then host a fake instrument, set cells or
 * parameters, move the play head and send blocks through, reading the result from the one shared
 * buffer. Small makers build cells and transport positions, patterns are compared as text, and a
 * listener log keeps the order of notifications.
 */
#pragma once

#include "FakeInstrument.h"
#include "engine/PluginProcessor.h"
#include "tests/TestSupport.h"
#include "tests/support/HostCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace veltra::test
{

using PositionInfo = juce::AudioPlayHead::PositionInfo;

/** The host's play head, as a test sets it. */
struct TestPlayHead : juce::AudioPlayHead
{
    // Empty until a test assigns it, which stands for a host that has a play head but reports no
    // position.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

inline PositionInfo transportAt (double ppq, bool playing = false, double bpm = 120.0, int numerator = 4, int denominator = 4)
{
    PositionInfo info;
    info.setPpqPosition (ppq);
    info.setIsPlaying (playing);
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    return info;
}

inline Cell holdCell (float value)
{
    Cell c;
    c.shape = hold;
    // Both ends carry the value, since describe prints both and a leftover default in one of them
    // would show up in comparisons.
    c.a = c.b = value;
    return c;
}

inline Cell sawCell (float a, float b)
{
    Cell c;
    c.shape = saw;
    c.a = a;
    c.b = b;
    return c;
}

/** Every field of a pattern, exactly, for comparisons with a readable failure. */
inline std::string describe (const Pattern& pattern)
{
    std::ostringstream s;
    s << std::setprecision (9); // enough digits to tell any two floats apart

    for (const auto& c : pattern.cells)
    {
        s << "[" << c.shape << " " << c.a << " " << c.b << " " << c.from << ".." << c.to;

        for (const auto& p : c.points)
            s << " (" << p.t << "," << p.v << ")";

        s << "]";
    }

    return s.str();
}

/** Records the listener notifications in order. */
struct NotificationLog : VeltraProcessor::Listener
{
    std::vector<std::string> events;
    std::function<void (const std::string&)> onEvent;

    void add (const std::string& name)
    {
        // Stored before the callback runs, so a handler that looks at the list already finds the
        // event it is called for.
        events.push_back (name);

        if (onEvent)
            onEvent (name);
    }

    void hostedPluginAboutToChange() override { add ("aboutToChange"); }
    void hostedPluginChanged() override { add ("hosted"); }
    void patternChanged() override { add ("pattern"); }
    void layerChanged() override { add ("layer"); }
    void startChanged() override { add ("start"); }
    void customLengthChanged() override { add ("customLength"); }

    bool contains (const std::string& name) const { return std::find (events.begin(), events.end(), name) != events.end(); }

    // Gives the first occurrence only, or -1 when the event was not recorded.
    int indexOf (const std::string& name) const
    {
        const auto it = std::find (events.begin(), events.end(), name);
        return it == events.end() ? -1 : (int) (it - events.begin());
    }
};

/** A processor prepared as a host prepares it, with a play head and helpers to
    run blocks and to host a fake instrument. */
class ProcessorTest : public ::testing::Test
{
public:
    void SetUp() override { prepare (48000.0, 512); }

    void prepare (double rate, int blockSize)
    {
        veltra::test::prepareAsHost (processor, rate, blockSize);
        processor.setPlayHead (&playHead);
    }

    /** Hosts a fake instrument; its fade-in is skipped unless asked for. */
    FakeInstrument& host (std::unique_ptr<FakeInstrument> fake, const juce::StringArray& targets = {}, bool keepFade = false)
    {
        // Taken before the move, because the processor owns the instrument from then on. The
        // reference holds only as long as the processor keeps that instance.
        auto& ref = *fake;
        EXPECT_TRUE (processor.adoptInstance (std::move (fake), targets));

        if (! keepFade)
            processor.fadeRemaining = 0;

        return ref;
    }

    // Two inputs, two outputs and four parameters with the IDs "0" to "3". Entry i of the targets
    // belongs to layer i, so { "0", "1" } maps the first two layers.
    FakeInstrument& host (const juce::StringArray& targets = {}) { return host (std::make_unique<FakeInstrument>(), targets); }

    void setCells (int layer, std::vector<Cell> cells)
    {
        processor.layers[(size_t) layer].pattern.cells = std::move (cells);
        // The cells above are the editable ones; publishing passes them on to audioPattern.
        // Without this call the two would differ.
        processor.publishPattern (layer);
    }

    // Layers count from 0 but IDs from 1, and the first carries no number: "min" at layer 0 is
    // "min", at layer 1 it is "min2".
    juce::RangedAudioParameter& param (const char* name, int layer)
    {
        auto* p = processor.parameters.getParameter (VeltraProcessor::idOf (name, layer));
        jassert (p != nullptr);
        return *p;
    }

    float raw (const char* name, int layer) { return processor.parameters.getRawParameterValue (VeltraProcessor::idOf (name, layer))->load(); }

    /** Sets a layer parameter to a plain (not normalised) value, as host automation would. */
    void setRaw (const char* name, int layer, float value)
    {
        auto& p = param (name, layer);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    /** Runs one block with the sidechain filled with the given values. */
    void run (int numSamples, juce::MidiBuffer& midi, float left = 0.0f, float right = 0.0f)
    {
        // Keeps the memory when a block is smaller than an earlier one; the old samples are then
        // cleared.
        buffer.setSize (2, numSamples, false, true, true);
        buffer.clear();

        if (numSamples > 0)
        {
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
        }

        processor.processBlock (buffer, midi);
    }

    void run (int numSamples)
    {
        // A throwaway buffer, for tests that neither send MIDI nor look at what comes back.
        juce::MidiBuffer midi;
        run (numSamples, midi);
    }

    // Compares with exact zero, so one tiny sample counts as sound. A buffer without samples
    // counts as silent.
    bool bufferIsSilent() const
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                if (buffer.getSample (ch, s) != 0.0f)
                    return false;

        return true;
    }

    VeltraProcessor processor;
    TestPlayHead playHead;
    juce::AudioBuffer<float> buffer;
};

} // namespace veltra::test
