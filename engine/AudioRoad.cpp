#include "engine/PluginProcessor.h"

#if VELTRA_EFFECT
#include "hosting/EffectBuses.h"
#endif

#include <cmath>
#include <limits>
#include <optional>

namespace
{

struct Transport
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    double ppqStart = 0.0;
    bool ppqKnown = false;
    bool playing = false;
};

// Hosts offer numerators up to about a hundred; a bar of more than a thousand beats
// is a broken value, and the panel walks the numerator's divisors on every tick.
constexpr int maxNumerator = 1000;

// Non-finite or nonsensical values from a host count as missing.
Transport readTransport (juce::AudioPlayHead* playHead)
{
    Transport t;

    if (playHead == nullptr)
        return t;

    t.position = playHead->getPosition();

    if (! t.position.hasValue())
        return t;

    if (auto bpm = t.position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
        t.bpm = *bpm;

    if (auto sig = t.position->getTimeSignature();
        sig.hasValue() && sig->numerator >= 1 && sig->numerator <= maxNumerator && sig->denominator >= 1)
    {
        t.numerator = sig->numerator;
        t.denominator = sig->denominator;
    }

    if (auto ppq = t.position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        t.ppqStart = *ppq;
        t.ppqKnown = true;
    }

    t.playing = t.position->getIsPlaying();
    return t;
}

struct LayerRun
{
    juce::AudioProcessorParameter* target = nullptr;
    float lo = 0.0f, hi = 1.0f;
    double length = 4.0;
    double start = 0.0;
    bool oneShot = false;
    double phase = 0.0;
    int state = 0;
    float value = 0.0f;
};

#if VELTRA_EFFECT
// The bypass delay line keeps one ring per channel; every channel walks its own
// ring from the same position, advancing one slot per sample.
template <typename Visit>
void walkDelayLine (juce::AudioBuffer<float>& delay, int numChannels, int numSamples, int position,
                    Visit&& visit) noexcept
{
    const auto length = delay.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        auto* ring = delay.getWritePointer (c);
        auto q = position;

        for (int s = 0; s < numSamples; ++s)
        {
            visit (c, s, ring[q]);

            if (++q == length)
                q = 0;
        }
    }
}
#endif

} // namespace

//==============================================================================
void VeltraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    if (isNonRealtime())
        awaitPendingWork();

#if VELTRA_EFFECT
    // An effect carries no MIDI: the host's is dropped, and none goes back.
    midi.clear();
#endif

    const auto numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

    const auto transport = readTransport (getPlayHead());
    bpm = transport.bpm;
    numerator = transport.numerator;
    denominator = transport.denominator;

    if (transport.ppqKnown)
    {
        lastHostPpq = transport.ppqStart;
        hostPpqKnown = true;
    }

    auto rate = getSampleRate();

    if (! (rate > 0.0))
        rate = 48000.0;

    const auto qps = transport.playing ? transport.bpm / 60.0 / rate : 0.0;

    const auto haveProcessLock = processLock.tryEnter();
    const auto open = haveProcessLock && instance != nullptr && instanceReady.load() && ! hostedPreparePending.load();

#if VELTRA_EFFECT
    // The dry input goes into the delay line on every block that holds the lock, so
    // that a bypass continues it without a gap.
    if (haveProcessLock)
        feedBypassDelay (buffer);

    if (open)
    {
        if (instance->isNonRealtime() != isNonRealtime())
            instance->setNonRealtime (isNonRealtime());

        handOverRelays();
    }
#else
    if (open)
    {
        if (instance->isNonRealtime() != isNonRealtime())
            instance->setNonRealtime (isNonRealtime());

        handOverRelays();

        recordMissedMidi();
    }
    else if (! haveProcessLock || hostedPreparePending.load())
    {
        keepMissedMidi (midi);
    }
#endif

    std::array<LayerRun, numLayers> runs;

    for (size_t i = 0; i < runs.size(); ++i)
    {
        auto& layer = layers[i];
        auto& run = runs[i];
        const auto a = layer.min->load(), b = layer.max->load();
        run.lo = juce::jmin (a, b);
        run.hi = juce::jmax (a, b);
        run.target = open ? targetParameters[i].load() : nullptr;

        const auto choice = juce::roundToInt (layer.length->load());
        const auto bars = choice < veltra::numFixedLengths ? veltra::lengths[juce::jmax (0, choice)].bars
                                                           : (double) customBars[i].load();
        run.length = transport.numerator * 4.0 / transport.denominator * bars;
        run.start = layer.start.load();
        run.oneShot = layer.oneShot->load() >= 0.5f;
        run.value = layer.lastValue;
    }

    const auto havePatternLock = patternLock.tryEnter();

    if (open)
    {
        offsetPlayHead.hostPosition = transport.position;
        offsetPlayHead.sampleRate = rate;
        offsetPlayHead.tempo = transport.bpm;
    }

    for (int off = 0; off < numSamples; off += subBlockSize)
    {
        const auto n = juce::jmin (subBlockSize, numSamples - off);
        const auto pos = transport.ppqStart + off * qps;

        for (size_t i = 0; i < runs.size(); ++i)
        {
            auto& run = runs[i];
            const auto length = run.length > 0.0 ? run.length : 4.0;
            const auto rel = pos - run.start;

            if (rel < 0.0)
            {
                run.state = 0;
                run.phase = 0.0;
            }
            else if (run.oneShot && rel >= length)
            {
                run.state = 2;
                run.phase = 1.0;
            }
            else
            {
                run.state = 1;
                const auto cycles = rel / length;
                run.phase = juce::jmax (0.0, cycles - std::floor (cycles));
            }

            if (havePatternLock)
                run.value = layers[i].audioPattern.valueAt (run.phase);

            if (run.target != nullptr)
            {
                const auto v = juce::jlimit (0.0f, 1.0f, run.lo + (run.hi - run.lo) * run.value);

                if (std::abs (run.target->getValue() - v) > 1.0e-7f)
                    run.target->setValue (v);
            }
        }

#if VELTRA_EFFECT
        if (open)
            processEffectSubBlock (buffer, off, n);
    }

    // A closed road leaves the host's input as it came.
    if (open)
    {
        instance->setPlayHead (nullptr);
        applyFade (buffer);
    }
#else
        if (open)
            processHostedSubBlock (buffer, midi, off, n);
    }

    if (open)
    {
        // No sub-block took these (every event of a block without samples): the
        // instrument hears of them at the next block that reaches it.
        keepMissedMidi (midi, numSamples > 0 ? numSamples : std::numeric_limits<int>::min());
        instance->setPlayHead (nullptr);
        applyFade (buffer);
        midi.clear();
    }
    else
    {
        midi.clear();
        buffer.clear();
    }
#endif

    for (size_t i = 0; i < runs.size(); ++i)
    {
        layers[i].lastValue = runs[i].value;
        displayPhase[i] = (float) runs[i].phase;
        displayState[i] = runs[i].state;
    }

    if (havePatternLock)
        patternLock.exit();

    if (haveProcessLock)
        processLock.exit();
}

void VeltraProcessor::handOverRelays() noexcept
{
    // Most blocks carry no host automation of a relay: those skip the walk. A set
    // that lands during the walk raises the flag again for the next block.
    if (relaysSet.exchange (false))
        for (auto* relay : relays)
            relay->handOver();
}

// Offline there is no deadline: rather than render silence, a block waits for a
// restore or a prepare that the message thread still has to do. Work that outlasted
// one wait is not waited for again, and the message thread does its own at once.
void VeltraProcessor::awaitPendingWork()
{
    if (! updates.isPending())
        return;

    if (isOnMessageThread())
    {
        handleUpdateNowIfNeeded();
        return;
    }

    const auto ticket = updates.latest();

    if (ticket != abandonedWait && ! updates.waitFor (ticket, messageThreadWaitMs))
        abandonedWait = ticket;
}

// MIDI that never reached the instrument (the lock was busy, its preparation was
// still due, or no sub-block took it) brings it up to date the way a bypass is
// caught up, so that no note is left hanging. What was missed before a load
// belongs to the old plug-in.
void VeltraProcessor::keepMissedMidi (const juce::MidiBuffer& midi, int from, int to) noexcept
{
    if (const auto generation = loadGeneration.load(); generation != missedGeneration)
    {
        missedMidi.clear();
        missedGeneration = generation;
    }

    missedMidi.record (midi, from, to);
}

void VeltraProcessor::recordMissedMidi() noexcept
{
    if (missedGeneration == loadGeneration.load())
        missedMidi.passTo (heldNotes);

    missedMidi.clear();

    // What is missed from here on, inside the lock, is missed by this plug-in.
    missedGeneration = loadGeneration.load();
}

void VeltraProcessor::processHostedSubBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int off, int n)
{
    offsetPlayHead.offset = off;
    instance->setPlayHead (offsetPlayHead.hostPosition.hasValue() ? &offsetPlayHead : nullptr);

    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), off, n);

    const auto hostedChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    if (n > instrumentBlock.blockSize || hostedChannels == 0 || hostedChannels > instrumentBlock.channels)
    {
        view.clear();

        // The first sub-block also owns what the host placed before the block's start.
        keepMissedMidi (midi, off == 0 ? std::numeric_limits<int>::min() : off, off + n);
        return;
    }

    // What an earlier sub-block could not take is caught up first, so that this
    // one's own events, which are newer, have the last word. Most sub-blocks have
    // nothing to hand back, and the load it would be checked against cannot change
    // while this block holds processLock.
    if (! missedMidi.isEmpty())
        recordMissedMidi();

    heldNotes.deliver (midi, off, n, subBlockMidi, subBlockMidiCapacity, missedMidi);

    auto& scratch = instrumentBlock.scratch;
    scratch.setSize (hostedChannels, n, false, false, true);
    scratch.clear();

    const auto sideChannels = getChannelCountOfBus (true, 0);
    const auto hostedIn = instance->getChannelCountOfBus (true, 0);

    if (sideChannels > 0 && hostedIn > 0)
        torvane::hosting::InstrumentBlock::convert (view, juce::jmin (sideChannels, view.getNumChannels(), 2),
                                                    scratch, juce::jmin (hostedIn, 2), n);

    instance->processBlock (scratch, subBlockMidi);
    view.clear();

    const auto hostedOut = instance->getChannelCountOfBus (false, 0);
    const auto ourOut = getChannelCountOfBus (false, 0);

    if (hostedOut > 0 && ourOut > 0)
        torvane::hosting::InstrumentBlock::convert (scratch, juce::jmin (hostedOut, 2),
                                                    view, juce::jmin (ourOut, view.getNumChannels(), 2), n);

    subBlockMidi.clear();
}

#if VELTRA_EFFECT
void VeltraProcessor::feedBypassDelay (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto length = bypassDelay.getNumSamples();

    if (length == 0)
        return;

    const auto k = juce::jmin (getChannelCountOfBus (false, 0), 2, buffer.getNumChannels());
    const auto* const* channels = buffer.getArrayOfReadPointers();
    walkDelayLine (bypassDelay, k, buffer.getNumSamples(), bypassDelayPosition,
                   [channels] (int c, int s, float& slot) { slot = channels[c][s]; });
    bypassDelayPosition = (int) ((bypassDelayPosition + (juce::int64) buffer.getNumSamples()) % length);
}

void VeltraProcessor::processEffectSubBlock (juce::AudioBuffer<float>& buffer, int off, int n)
{
    offsetPlayHead.offset = off;
    instance->setPlayHead (offsetPlayHead.hostPosition.hasValue() ? &offsetPlayHead : nullptr);

    const auto numChannels = buffer.getNumChannels();
    const auto m = juce::jmin (getChannelCountOfBus (false, 0), numChannels, 2);
    const auto s = juce::jmin (getChannelCountOfBus (true, 1), numChannels - m);
    const auto sc = juce::jmin (s, 2);

    auto e = 0;
    auto mixDown = false;
    const auto* hostedSide = instance->getBusCount (true) >= 2 ? instance->getBus (true, 1) : nullptr;

    if (s >= 1 && hostedSide != nullptr)
    {
        const auto hostedChannels = hostedSide->getNumberOfChannels();
        e = juce::jmin (hostedChannels, 2);
        mixDown = s >= 2 && hostedChannels == 1;

        if (mixDown)
            e = 1;
    }

    // A hosted VST3 plug-in takes a channel of the view for every channel of its
    // active buses. When the host's buffer is short of the channels our buses
    // declare, the view would be short too and the plug-in would be handed
    // pointers past its end: this sub-block then stays dry.
    if (m + e < instance->getTotalNumInputChannels() || m < instance->getTotalNumOutputChannels())
        return;

    // A mono side chain hears both sides of ours.
    if (mixDown && ! buffer.hasBeenCleared())
    {
        auto* left = buffer.getWritePointer (m, off);
        juce::FloatVectorOperations::add (left, buffer.getReadPointer (m + 1, off), n);
        juce::FloatVectorOperations::multiply (left, 0.5f, n);
    }

    // Getting the write pointers also resets the buffer's clear flag, as the
    // effect is about to write into those channels.
    auto* const* channels = buffer.getArrayOfWritePointers();
    std::array<float*, 4> list {};

    for (int c = 0; c < m; ++c)
        list[(size_t) c] = channels[c];

    if (e >= 1)
        list[(size_t) m] = channels[m];

    if (e == 2)
        list[(size_t) m + 1] = channels[m + sc - 1];

    juce::AudioBuffer<float> view (list.data(), m + e, off, n);
    instance->processBlock (view, subBlockMidi);
    subBlockMidi.clear();
}
#endif

void VeltraProcessor::applyFade (juce::AudioBuffer<float>& buffer)
{
    const auto r = juce::jmin (fadeLength, fadeRemaining.load());

    if (r <= 0)
        return;

    const auto m = juce::jmin (buffer.getNumSamples(), r);

    if (m <= 0)
        return;

    if (buffer.getNumChannels() > 0 && ! buffer.hasBeenCleared())
    {
        const auto length = (float) fadeLength;
        const auto g0 = 1.0f - (float) r / length;
        const auto g1 = 1.0f - (float) (r - m) / length;
        const auto step = (g1 - g0) / (float) m;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int s = 0; s < m; ++s)
                data[s] *= g0 + step * (float) s;
        }
    }

    fadeRemaining = r - m;
}

void VeltraProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
#if VELTRA_EFFECT
    midi.clear();

    const auto numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, numSamples);

    // A busy lock hands the host its own input, undelayed.
    if (! processLock.tryEnter())
        return;

    if (const auto length = bypassDelay.getNumSamples(); length > 0)
    {
        // Each output sample is the input of `length` samples earlier, which is the
        // latency the host compensates for the processed signal as well.
        const auto k = juce::jmin (getChannelCountOfBus (false, 0), 2, buffer.getNumChannels());
        auto* const* channels = buffer.getArrayOfWritePointers();
        walkDelayLine (bypassDelay, k, numSamples, bypassDelayPosition,
                       [channels] (int c, int s, float& slot) { std::swap (channels[c][s], slot); });
        bypassDelayPosition = (int) ((bypassDelayPosition + (juce::int64) numSamples) % length);
    }

    processLock.exit();
#else
    const auto locked = processLock.tryEnter();

    if (locked)
    {
        recordMissedMidi();
        heldNotes.recordBypassed (midi);
    }
    else
    {
        keepMissedMidi (midi);
    }

    if (! buffer.hasBeenCleared())
        buffer.clear();

    midi.clear();

    if (locked)
        processLock.exit();
#endif
}

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> VeltraProcessor::OffsetPlayHead::getPosition() const
{
    if (! hostPosition.hasValue())
        return {};

    auto info = *hostPosition;

    if (offset != 0)
    {
        if (auto samples = info.getTimeInSamples())
            info.setTimeInSamples (*samples + offset);

        if (auto seconds = info.getTimeInSeconds())
            info.setTimeInSeconds (*seconds + offset / sampleRate);

        // The host's own tempo may be unusable; the layers' one never is, and the
        // hosted plug-in moves with them.
        auto ppq = info.getPpqPosition();

        if (ppq.hasValue() && info.getBpm().hasValue() && info.getIsPlaying())
            info.setPpqPosition (*ppq + offset / sampleRate * tempo / 60.0);
    }

    return info;
}

//==============================================================================
void VeltraProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto onMessageThread = isOnMessageThread();
    auto deferred = false;

    {
        const juce::SpinLock::ScopedLockType pl (processLock);
        preparedRate = sampleRate;
        preparedBlockSize = samplesPerBlock;
        prepared = true;

        if (! bypassDelay.hasBeenCleared())
            bypassDelay.clear();

        bypassDelayPosition = 0;

        // A hosted VST3 plug-in takes the message manager's lock while it prepares,
        // and the message thread may be waiting for processLock: prepare it there
        // instead, silent until then. A plug-in that a load swaps in meanwhile is
        // prepared by the load itself.
        deferred = ! onMessageThread && instance != nullptr;

        if (deferred)
            hostedPreparePending = true;
    }

    // Without a plug-in the latency is already 0: releasing one reports that, and a
    // host thread must not race a load that is reporting the new plug-in's latency.
    if (onMessageThread)
        prepareHosted();
    else if (deferred)
        awaitMessageThread();
}

// A host thread hands the message thread its work and waits for it, holding none
// of our locks, so that the call ends as it would have on the message thread. A
// message thread that is held up past the bound finishes it later instead.
void VeltraProcessor::awaitMessageThread()
{
    const auto ticket = updates.expect();
    triggerAsyncUpdate();
    updates.waitFor (ticket, messageThreadWaitMs);
}

void VeltraProcessor::prepareHosted()
{
    // 0 without a plug-in; unchanged for a plug-in left unprepared.
    std::optional<int> latency;

    {
        const juce::SpinLock::ScopedLockType pl (processLock);

        if (instance == nullptr)
        {
            latency = 0;
        }
        else if (prepared)
        {
            instance->releaseResources();
            instanceReady = negotiateBuses (*instance);
            instance->setNonRealtime (isNonRealtime());
            instance->prepareToPlay (preparedRate, preparedBlockSize);
            latency = instance->getLatencySamples();
            tailSeconds = instance->getTailLengthSeconds();
            prepareScratch (instrumentBlock, *instance);
        }

        hostedPreparePending = false;
    }

    if (latency.has_value() && *latency != getLatencySamples())
        updateLatency (*latency);
}

void VeltraProcessor::releaseResources()
{
    const juce::SpinLock::ScopedLockType pl (processLock);
    prepared = false;

    if (instance != nullptr)
        instance->releaseResources();
}

void VeltraProcessor::updateLatency (int samples)
{
    const auto n = juce::jmax (samples, 0);
    juce::AudioBuffer<float> delay (2, n);
    delay.clear();

    {
        const juce::SpinLock::ScopedLockType pl (processLock);
        std::swap (delay, bypassDelay);
        bypassDelayPosition = 0;
    }

    delay.setSize (0, 0);
    setLatencySamples (n);
}

bool VeltraProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
#if VELTRA_EFFECT
    // A missing bus reads as the disabled set. The main buses must match: the
    // effect's output replaces its input in place.
    const auto output = layout.getChannelSet (false, 0);

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    if (layout.getChannelSet (true, 0) != output)
        return false;

    const auto sideChain = layout.getChannelSet (true, 1);
    return sideChain.isDisabled() || sideChain == juce::AudioChannelSet::mono()
           || sideChain == juce::AudioChannelSet::stereo();
#else
    const auto output = layout.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layout.getMainInputChannelSet();
    return input.isDisabled() || input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
#endif
}

void VeltraProcessor::timerCallback()
{
    deleteRetired();
    sendOwedGestures();

    if (instance == nullptr)
        return;

    if (hostedPreparePending)
        return;

    if (instanceReady)
    {
        if (instance->getLatencySamples() != getLatencySamples())
            updateLatency (instance->getLatencySamples());

        tailSeconds = instance->getTailLengthSeconds();
        return;
    }

    const auto name = instance->getName();

    {
        const juce::ScopedLock sl (instanceLock);
        keptHosted = createHostedXml();
    }

    releaseInstance (false);
    fail ("Bus layout refused by " + name);
}
