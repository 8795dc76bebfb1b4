#include "engine/PluginProcessor.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/support/QuietProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace
{

constexpr double sampleRate = 48000.0;

/** The cheapest hosted instrument there is: stereo in and out, four parameters,
    a constant output. What remains is the cost of the road around it. */
class TrivialInstrument : public veltra::test::QuietProcessor<juce::AudioPluginInstance>
{
public:
    TrivialInstrument()
        : QuietProcessor (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 4; ++i)
            juce::AudioProcessor::addParameter (new juce::AudioParameterFloat (juce::ParameterID { "p" + juce::String (i), 1 }, "P" + juce::String (i), 0.0f, 1.0f, 0.5f));
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = getName();
        d.pluginFormatName = "VST3";
        d.isInstrument = true;
    }

    const juce::String getName() const override { return "Trivial"; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.125f, buffer.getNumSamples());
    }

};

struct PlayHead : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

/** Prepares the processor and loads the fixture synth from its bundle, so that it
    is hosted through JUCE's VST3 hosting; false (the run skipped) when it fails. */
bool loadFixtureSynth (benchmark::State& state, VeltraProcessor& processor, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.selectBundle (juce::File (veltra::fixture::synthBundle.path));

    if (processor.instance != nullptr)
        return true;

    state.SkipWithError (processor.statusText.toRawUTF8());
    return false;
}

/** Four layers of drawn cells over short lengths, which keep their phases moving. */
void drawLayers (VeltraProcessor& processor)
{
    juce::Random random (42);

    for (int layer = 0; layer < VeltraProcessor::numLayers; ++layer)
    {
        processor.setGrid (layer, 64);

        for (int k = 0; k < 64; k += 4)
            veltra::randomizeDraw (processor.layers[(size_t) layer].pattern.cells[(size_t) k], random);

        processor.publishPattern (layer);
        auto* length = processor.parameters.getParameter (VeltraProcessor::idOf ("length", layer));
        length->setValueNotifyingHost (length->convertTo0to1 ((float) (layer + 1)));
    }
}

/** Times processBlock over a playing transport, with the MIDI that fill (midi, block)
    puts in each block. */
template <typename Fill>
void runBlocks (benchmark::State& state, VeltraProcessor& processor, int blockSize, Fill&& fill)
{
    PlayHead playHead;
    playHead.info.setIsPlaying (true);
    playHead.info.setBpm (128.0);
    playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    playHead.info.setPpqPosition (0.0);
    processor.setPlayHead (&playHead);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto quarterNotesPerBlock = blockSize / sampleRate * 128.0 / 60.0;
    double ppq = 0.0;
    int64_t block = 0;

    const auto started = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        midi.clear();
        fill (midi, block++);
        playHead.info.setPpqPosition (ppq);
        ppq += quarterNotesPerBlock;
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    const auto samples = (double) state.iterations() * blockSize;
    const auto audioSeconds = samples / sampleRate;

    state.SetItemsProcessed ((int64_t) samples);
    // Seconds of audio processed per second of wall time, and its inverse in microseconds.
    state.counters["rtFactor"] = audioSeconds / wall.count();
    state.counters["usPerAudioSecond"] = wall.count() * 1.0e6 / audioSeconds;
    processor.setPlayHead (nullptr);
}

/** processBlock with four evaluating layers, for one block size, with or without
    a hosted instrument whose four parameters the layers drive. */
void processBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto hosted = state.range (1) != 0;

    VeltraProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    drawLayers (processor);

    if (hosted)
    {
        if (! processor.adoptInstance (std::make_unique<TrivialInstrument>(), { "0", "1", "2", "3" }))
        {
            state.SkipWithError ("the instrument was refused");
            return;
        }

        processor.fadeRemaining = 0;
    }

    runBlocks (state, processor, blockSize, [] (juce::MidiBuffer&, int64_t) {});
}

/** processBlock with the fixture synth loaded from its bundle, so through JUCE's VST3
    hosting, with four layers driving four of its parameters and the sparse MIDI of
    someone playing: three notes begun and three ended in each block, none bypassed.
    Every block with a hosted instrument takes this path. */
void hostedSynth (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);

    VeltraProcessor processor;

    if (! loadFixtureSynth (state, processor, blockSize))
        return;

    namespace synth = veltra::fixture::synth;
    const veltra::fixture::Parameter driven[] = { synth::gain, synth::cutoff, synth::mix, synth::hold };

    for (int layer = 0; layer < VeltraProcessor::numLayers; ++layer)
    {
        processor.setCurrentLayer (layer);

        for (int i = 0; i < processor.hostedParameters.size(); ++i)
            if (torvane::hosting::hostedId (*processor.hostedParameters[i]) == driven[layer].hostedId)
                processor.setTargetIndex (i);
    }

    drawLayers (processor);
    processor.fadeRemaining = 0;

    runBlocks (state, processor, blockSize, [blockSize] (juce::MidiBuffer& midi, int64_t block) {
        // Each note ends in the block after the one it began in.
        const auto first = (int) (block * 3 % 24);

        for (int k = 0; k < 3; ++k)
        {
            const auto at = k * blockSize / 3 + 7;
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (first + k + 21) % 24), at);
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (first + k) % 24, (juce::uint8) 100), at);
        }
    });
}

/** The costliest delivery of MIDI to a hosted instrument: the first sub-block after
    a bypass in which every note of every channel, stacked as deep as it is counted,
    was released along with the pedal, and every value a catch-up restores changed. */
void worstCatchUp (benchmark::State& state)
{
    constexpr int stacked = torvane::hosting::HeldNotes::NoteCounts::maxCount;

    juce::MidiBuffer bypassed, host, out;
    out.ensureSize (VeltraProcessor::subBlockMidiCapacity);

    for (int c = 0; c < 16; ++c)
    {
        const auto channel = (juce::uint8) c;
        const juce::uint8 pedalUp[] = { (juce::uint8) (0xb0 | channel), 64, 0 };
        bypassed.addEvent (pedalUp, 3, 0);

        for (int n = 0; n < 128; ++n)
        {
            const juce::uint8 off[] = { (juce::uint8) (0x80 | channel), (juce::uint8) n, 0 };
            const juce::uint8 pressure[] = { (juce::uint8) (0xa0 | channel), (juce::uint8) n, 1 };
            const juce::uint8 controller[] = { (juce::uint8) (0xb0 | channel), (juce::uint8) n, 2 };

            for (int k = 0; k < stacked; ++k)
                bypassed.addEvent (off, 3, 1);

            bypassed.addEvent (pressure, 3, 2);

            if (n != 64 && n != 120 && n != 121 && n != 123)
                bypassed.addEvent (controller, 3, 3);
        }

        const juce::uint8 touch[] = { (juce::uint8) (0xd0 | channel), 9 };
        const juce::uint8 bend[] = { (juce::uint8) (0xe0 | channel), 1, 2 };
        bypassed.addEvent (touch, 2, 4);
        bypassed.addEvent (bend, 3, 4);
    }

    for (int s = 0; s < VeltraProcessor::subBlockSize; ++s)
    {
        const juce::uint8 note[] = { 0x90, (juce::uint8) (36 + s), 100 };
        host.addEvent (note, 3, s);
    }

    torvane::hosting::HeldNotes notes;
    torvane::hosting::MissedMidi overflow;

    for (auto& record : notes.channelRecords)
    {
        for (int n = 0; n < 128; ++n)
            for (int k = 0; k < stacked; ++k)
                record.held.add (n);

        record.sustainDown = true;
    }

    notes.recordBypassed (bypassed);
    const auto recorded = notes.channelRecords;

    // Each run starts from the same record; copying it back costs a few kilobytes.
    for (auto _ : state)
    {
        notes.channelRecords = recorded;
        notes.catchUpPending = true;
        overflow.clear();

        notes.deliver (host, 0, VeltraProcessor::subBlockSize, out, VeltraProcessor::subBlockMidiCapacity, overflow);
        benchmark::DoNotOptimize (out.data.getRawDataPointer());
        benchmark::ClobberMemory();
    }
}

/** The blocks of 512 that follow the longest bypass of values, with the fixture synth
    loaded from its bundle as the hosting tests load it: it is built with JUCE, whose
    VST3 wrapper pays for every event it is given with a walk through those before.
    `releases` notes (128 to a channel) are held and released during the bypass, and
    every value that a catch-up restores changes on every channel. Reports the time
    of those blocks as a share of the audio's duration: `share` over them all, and
    `slowestShare` for the slowest block of each run, on average. */
void blocksAfterALongBypass (benchmark::State& state)
{
    constexpr int blockSize = 512, blocksAfter = 4;
    const auto releases = (int) state.range (0);

    VeltraProcessor processor;

    if (! loadFixtureSynth (state, processor, blockSize))
        return;

    processor.fadeRemaining = 0;

    juce::MidiBuffer held, bypassed;

    for (int i = 0; i < releases; ++i)
    {
        held.addEvent (juce::MidiMessage::noteOn (i / 128 + 1, i % 128, (juce::uint8) 100), 0);
        bypassed.addEvent (juce::MidiMessage::noteOff (i / 128 + 1, i % 128), 1);
    }

    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int n = 0; n < 128; ++n)
        {
            if (n != 64 && n != 120 && n != 121 && n != 123)
                bypassed.addEvent (juce::MidiMessage::controllerEvent (channel, n, 2), 2);

            bypassed.addEvent (juce::MidiMessage::aftertouchChange (channel, n, 1), 3);
        }

        bypassed.addEvent (juce::MidiMessage::channelPressureChange (channel, 9), 4);
        bypassed.addEvent (juce::MidiMessage::pitchWheel (channel, 300), 4);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double busy = 0.0, slowestShares = 0.0;
    const auto blockSeconds = blockSize / sampleRate;

    for (auto _ : state)
    {
        buffer.clear();
        midi = held;
        processor.processBlock (buffer, midi);

        midi = bypassed;
        processor.processBlockBypassed (buffer, midi);

        double taken = 0.0, slowest = 0.0;

        for (int block = 0; block < blocksAfter; ++block)
        {
            buffer.clear();
            midi.clear();
            const auto started = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            taken += wall.count();
            slowest = juce::jmax (slowest, wall.count());
        }

        if (processor.heldNotes.catchUpPending)
        {
            state.SkipWithError ("the catch-up outlasted the blocks timed");
            return;
        }

        state.SetIterationTime (taken);
        busy += taken;
        slowestShares += slowest / blockSeconds;
    }

    const auto runs = (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["share"] = busy / (runs * blocksAfter * blockSeconds);
    state.counters["slowestShare"] = slowestShares / runs;
}

/** The console report, followed by what a hosted instrument costs on top of the road:
    the CPU time of each hosted:1 run over that of its hosted:0 twin. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            if (! run.error_occurred && run.run_type == Run::RT_Iteration)
                cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();

        ConsoleReporter::ReportRuns (runs);
    }

    void printRatios() const
    {
        const std::string hosted = "hosted:1", bare = "hosted:0";

        for (auto& [name, cpu] : cpuTimes)
        {
            const auto at = name.find (hosted);

            if (at == std::string::npos)
                continue;

            const auto twin = cpuTimes.find (std::string (name).replace (at, hosted.size(), bare));

            if (twin != cpuTimes.end() && twin->second > 0.0)
                std::printf ("%s: %.2fx the CPU time of %s\n", name.c_str(), cpu / twin->second, bare.c_str());
        }
    }

private:
    std::map<std::string, double> cpuTimes;
};

} // namespace

BENCHMARK (processBlock)->ArgsProduct ({ { 32, 512, 4096 }, { 0, 1 } })->ArgNames ({ "block", "hosted" })->UseRealTime();
BENCHMARK (hostedSynth)->Arg (512)->ArgName ("block")->UseRealTime();
BENCHMARK (worstCatchUp)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (blocksAfterALongBypass)
    ->ArgName ("releases")
    ->Arg (512)
    ->Arg (2048)
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime();

int main (int argc, char** argv)
{
    // The processor needs JUCE's GUI layer, as inside a host: its timer and updates.
    juce::ScopedJuceInitialiser_GUI gui;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
