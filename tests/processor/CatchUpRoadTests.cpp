#include "ModelInstrument.h"

#include "engine/PluginProcessor.h"
#include "hosting/MidiAppend.h"
#include "tests/support/HostCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace veltra::test
{
namespace
{

using Voices = InstrumentModel::Voices;

struct Configuration
{
    Voices voices;
    bool resets; ///< the host sends resets of all controllers (121) too
};

std::string describe (const Configuration& c)
{
    return std::string (c.voices == Voices::stack ? "stacked voices" : "one voice per note")
           + (c.resets ? ", with resets" : ", no resets");
}

void PrintTo (const Configuration& c, std::ostream* os)
{
    *os << describe (c);
}

// What a catch-up never sends (bank select, data entry, (N)RPN, channel modes),
// and what the model keeps as something else than a value.
bool isComparedController (int number)
{
    return ! (number == 0 || number == 6 || number == 32 || number == 38 || number == 64
             || (number >= 96 && number <= 101) || number >= 120);
}

bool startsSound (const juce::uint8* data, int numBytes)
{
    const auto type = data[0] & 0xf0;
    return numBytes == 3
           && ((type == 0x90 && (data[2] & 0x7f) > 0) || (type == 0xb0 && data[1] == 64 && (data[2] & 0x7f) >= 64));
}

std::vector<std::string> differences (const InstrumentModel& hosted, const InstrumentModel& direct)
{
    std::vector<std::string> found;

    auto compare = [&found] (int channel, const std::string& field, int h, int d)
    {
        if (h != d)
            found.push_back ("channel " + std::to_string (channel + 1) + ", " + field + ": " + std::to_string (h)
                             + " in the hosted instrument, " + std::to_string (d) + " in the direct one");
    };

    for (int c = 0; c < 16; ++c)
    {
        const auto& h = hosted.channels[(size_t) c];
        const auto& d = direct.channels[(size_t) c];

        for (size_t n = 0; n < 128; ++n)
        {
            const auto note = "note " + std::to_string (n);
            compare (c, note + " held", h.held[n], d.held[n]);
            compare (c, note + " sustained", h.sustained[n], d.sustained[n]);

            if (h.held[n] > 0 && d.held[n] > 0)
                compare (c, note + " pressure", h.pressure[n], d.pressure[n]);
        }

        compare (c, "pedal", h.pedal, d.pedal);

        for (int k = 0; k < 128; ++k)
            if (isComparedController (k))
                compare (c, "controller " + std::to_string (k), h.controllers[(size_t) k], d.controllers[(size_t) k]);

        compare (c, "channel pressure", h.channelPressure, d.channelPressure);
        compare (c, "pitch bend", h.pitchBend, d.pitchBend);
    }

    return found;
}

/** One host event as the road generates it. */
struct Event
{
    int position = 0;
    int numBytes = 3;
    std::array<juce::uint8, 6> bytes {};
};

/** A random stretch of a host's life with the processor and the model instrument
    behind it: playing, bypassing, missing the lock, preparing again (on the
    message thread, or on a host thread that leaves the preparation to it), loading
    and unloading, more events in a sub-block than a hosted plug-in takes, storms of
    values during a bypass and more releases due at once than one delivery holds.
    Beside it runs the model that hears the host directly. At quiet points, once the
    catch-up had time to complete, both must hold the same on every channel. */
class Road
{
public:
    Road (const Configuration& c, int roadSeed) : configuration (c), seed (roadSeed), random (roadSeed)
    {
        prepareAsHost (processor, rate, hostBlockSize);

        // The host thread's prepare leaves blocks closed until the message thread takes it.
        processor.messageThreadWaitMs = 0;

        midi.ensureSize (midiCapacity);
        audio.setSize (2, hostBlockSize);

        for (auto& channel : favourites)
            channel = random.nextInt (16);
    }

    void drive()
    {
        load();

        while (blocksPlayed < roadLength && ! failed)
        {
            const auto roll = random.nextInt (100);

            if (roll < 28)
                playFor (1 + random.nextInt (8));
            else if (roll < 44)
                bypassWindow();
            else if (roll < 51)
                busyBlocks();
            else if (roll < 57)
                burst();
            else if (roll < 62)
                releaseStorm();
            else if (roll < 66)
                prepareAgain();
            else if (roll < 71)
                prepareOnAHostThread();
            else if (roll < 78)
                reload();
            else if (roll < 82)
                unloadForAWhile();
            else if (roll < 87)
                zeroSampleBlocks();
            else
                quietThenCompare ("a quiet point");
        }

        if (! failed)
            quietThenCompare ("the end of the road");
    }

private:
    static constexpr double rate = 48000.0;
    static constexpr int hostBlockSize = 512;
    static constexpr int subBlock = VeltraProcessor::subBlockSize;
    static constexpr int roadLength = 300;
    static constexpr int midiCapacity = 1 << 18;
    static constexpr int hostedLimit = ModelInstrument::maxEvents;

    bool chance (int percent) { return random.nextInt (100) < percent; }

    int anyBlockSize() { return chance (40) ? hostBlockSize : 1 + random.nextInt (hostBlockSize); }

    //==============================================================================
    int channel()
    {
        return chance (70) ? favourites[(size_t) random.nextInt ((int) favourites.size())] : random.nextInt (16);
    }

    int note() { return chance (70) ? 54 + random.nextInt (12) : random.nextInt (128); }

    int heldNoteOr (int c, int fallback)
    {
        int held[128];
        auto count = 0;

        for (int n = 0; n < 128; ++n)
            if (hostHolds[(size_t) c][(size_t) n] > 0)
                held[count++] = n;

        return count > 0 ? held[random.nextInt (count)] : fallback;
    }

    int valueController()
    {
        static constexpr int often[] = { 1, 2, 7, 10, 11, 65, 66, 67, 71, 74, 91, 93 };

        if (chance (70))
            return often[random.nextInt ((int) std::size (often))];

        for (;;)
            if (const auto k = random.nextInt (120); isComparedController (k))
                return k;
    }

    static Event message (int position, int status, int data1, int data2)
    {
        Event e;
        e.position = position;
        e.bytes = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        return e;
    }

    static Event message (int position, int status, int data1)
    {
        auto e = message (position, status, data1, 0);
        e.numBytes = 2;
        return e;
    }

    Event noteOn (int position, int c, int n) { return message (position, 0x90 + c, n, 1 + random.nextInt (127)); }

    Event noteOff (int position, int c, int n)
    {
        return chance (30) ? message (position, 0x90 + c, n, 0) : message (position, 0x80 + c, n, random.nextInt (128));
    }

    // One draw per statement: the order in which a call's arguments are evaluated
    // is the compiler's, and a seed must give the same road with any of them.
    Event value (int position, int c)
    {
        const auto roll = random.nextInt (100);
        auto first = random.nextInt (128);

        if (roll < 40)
            first = valueController();
        else if (roll < 70 && chance (50))
            first = heldNoteOr (c, note());

        const auto second = random.nextInt (128);

        if (roll < 40)
            return message (position, 0xb0 + c, first, second);

        if (roll < 70)
            return message (position, 0xa0 + c, first, second);

        if (roll < 82)
            return message (position, 0xd0 + c, second);

        return message (position, 0xe0 + c, first, second);
    }

    /** Something that lets go of a sound: a note-off, all notes off, all sound off, the pedal up. */
    Event release (int position, int c)
    {
        const auto roll = random.nextInt (100);

        if (roll < 80)
            return noteOff (position, c, heldNoteOr (c, note()));

        if (roll < 88)
            return message (position, 0xb0 + c, 123, 0);

        if (roll < 94)
            return message (position, 0xb0 + c, 120, 0);

        return message (position, 0xb0 + c, 64, random.nextInt (64));
    }

    /** What a host plays at any time. */
    Event anyMessage (int position)
    {
        const auto c = channel();
        const auto roll = random.nextInt (100);

        if (roll < 27)
        {
            const auto n = note();
            return hostHolds[(size_t) c][(size_t) n] < InstrumentModel::maxStacked ? noteOn (position, c, n)
                                                                                   : noteOff (position, c, n);
        }

        if (roll < 50)
            return noteOff (position, c, chance (80) ? heldNoteOr (c, note()) : note());

        if (roll < 78)
            return value (position, c);

        if (roll < 86)
            return message (position, 0xb0 + c, 64,
                            hostPedals[(size_t) c] ? random.nextInt (64) : 64 + random.nextInt (64));

        if (roll < 89)
            return message (position, 0xb0 + c, 123, 0);

        if (roll < 91)
            return message (position, 0xb0 + c, 120, 0);

        if (roll < 93 && configuration.resets)
            return message (position, 0xb0 + c, 121, 0);

        if (roll < 95)
        {
            Event e;
            e.position = position;
            e.numBytes = 6;
            e.bytes = { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };
            return e;
        }

        return value (position, c);
    }

    /** The host's own idea of what it holds, to release mostly what it played. */
    void hostSent (const Event& e)
    {
        if (e.numBytes != 3)
            return;

        const auto c = (size_t) (e.bytes[0] & 0x0f);
        const auto type = e.bytes[0] & 0xf0;
        auto& holds = hostHolds[c];

        if (type == 0x90 && e.bytes[2] > 0)
            holds[e.bytes[1]] = juce::jmin (holds[e.bytes[1]] + 1, InstrumentModel::maxStacked);
        else if (type == 0x80 || type == 0x90)
            holds[e.bytes[1]] = juce::jmax (holds[e.bytes[1]] - 1, 0);
        else if (type == 0xb0 && e.bytes[1] == 64)
            hostPedals[c] = e.bytes[2] >= 64;
        else if (type == 0xb0 && (e.bytes[1] == 120 || e.bytes[1] == 123))
            holds.fill (0);
    }

    //==============================================================================
    enum class Kind
    {
        any,
        burstValue,   ///< in a burst: values and some releases
        burstRelease, ///< in a burst: mostly releases
        storm         ///< thousands of values
    };

    Event make (Kind kind, int position, bool late)
    {
        switch (kind)
        {
            case Kind::burstValue:
                if (late && configuration.resets && chance (1))
                    return message (position, 0xb0 + channel(), 121, 0);

                return chance (12) ? release (position, channel()) : value (position, channel());

            case Kind::burstRelease:
                return chance (60) ? release (position, random.nextInt (16)) : value (position, channel());
            case Kind::storm: return value (position, stormChannels[(size_t) random.nextInt (stormChannelCount)]);
            case Kind::any: break;
        }

        return anyMessage (position);
    }

    /** `count` events of the kind at random positions from `from` to `to` - 1. */
    void add (Kind kind, int count, int from, int to)
    {
        if (to <= from)
            return;

        std::vector<int> positions ((size_t) count);

        for (auto& p : positions)
            p = from + random.nextInt (to - from);

        std::sort (positions.begin(), positions.end());

        // A reset in a burst comes late, behind values that may not fit.
        for (size_t i = 0; i < positions.size(); ++i)
            push (make (kind, positions[i], i * 4 > positions.size() * 3));
    }

    /** A few events anywhere in a block, now and then some before its start. */
    void addAnyEvents (int numSamples)
    {
        const auto count = random.nextInt (13);

        if (chance (10))
            add (Kind::any, 1 + random.nextInt (2), -3, 0);

        add (Kind::any, count, 0, juce::jmax (1, numSamples));
    }

    void push (const Event& e)
    {
        hostSent (e);
        events.push_back (e);
    }

    //==============================================================================
    enum class Way
    {
        open,
        bypassed
    };

    /** Hands events to the processor as one block, and to the direct model as the
        instrument would have heard them had nothing come between: what starts a sound
        in a block that never reaches the instrument is not replayed, by design. */
    void send (Way way, bool busy, int numSamples)
    {
        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b) { return a.position < b.position; });
        midi.clear();

        for (const auto& e : events)
        {
            [[maybe_unused]] const auto added =
                torvane::hosting::appendMidiEvent (midi, midiCapacity, e.bytes.data(), e.numBytes, e.position);
            jassert (added);
        }

        events.clear();

        const auto reaches =
            way == Way::open && ! busy && numSamples > 0 && hosted != nullptr && ! processor.hostedPreparePending.load();

        if (direct.has_value())
            for (const auto event : midi)
                if (reaches || ! startsSound (event.data, event.numBytes))
                    direct->hear (event.data, event.numBytes);

        audio.setSize (2, numSamples, false, false, true);
        audio.clear();

        {
            std::optional<juce::SpinLock::ScopedLockType> lock;

            if (busy)
                lock.emplace (processor.processLock);

            if (way == Way::bypassed)
                processor.processBlockBypassed (audio, midi);
            else
                processor.processBlock (audio, midi);
        }

        ++blocksPlayed;
    }

    /** One block of random events, of a random size. */
    void playOne (Way way, bool busy)
    {
        const auto numSamples = chance (5) ? 0 : anyBlockSize();
        addAnyEvents (numSamples);
        send (way, busy, numSamples);
    }

    /** One block bypassed or not, the lock busy or not. */
    void playAnyhow()
    {
        const auto way = chance (25) ? Way::bypassed : Way::open;
        playOne (way, chance (20));
    }

    void playFor (int blocks)
    {
        log ("play " + std::to_string (blocks));

        for (int b = 0; b < blocks; ++b)
            playOne (Way::open, false);
    }

    void bypassWindow()
    {
        const auto blocks = 1 + random.nextInt (8);
        const auto stormAt = chance (35) ? random.nextInt (blocks) : -1;
        log ("bypass " + std::to_string (blocks) + (stormAt >= 0 ? " with a storm of values" : ""));

        for (int b = 0; b < blocks; ++b)
        {
            const auto numSamples = chance (5) ? 0 : anyBlockSize();
            addAnyEvents (numSamples);

            if (b == stormAt)
            {
                stormChannelCount = 4 + random.nextInt (13);

                for (int i = 0; i < stormChannelCount; ++i)
                    stormChannels[(size_t) i] = i < 3 ? favourites[(size_t) i] : random.nextInt (16);

                add (Kind::storm, 2000 + random.nextInt (3000), 0, juce::jmax (1, numSamples));
            }

            send (Way::bypassed, chance (15), numSamples);
        }

        // The catch-up has begun when another plug-in comes in, or the host plays
        // while values still wait.
        if (chance (20))
        {
            playOne (Way::open, false);
            reload();
        }
        else if (stormAt >= 0 && chance (50))
        {
            playOne (Way::open, false);
            quietThenCompare ("after a storm of values");
        }
    }

    void busyBlocks()
    {
        const auto blocks = 1 + random.nextInt (3);
        log ("busy " + std::to_string (blocks));

        for (int b = 0; b < blocks; ++b)
            playOne (chance (20) ? Way::bypassed : Way::open, true);
    }

    void zeroSampleBlocks()
    {
        const auto blocks = 1 + random.nextInt (3);
        log ("no samples " + std::to_string (blocks));

        for (int b = 0; b < blocks; ++b)
        {
            addAnyEvents (0);
            send (Way::open, false, 0);
        }
    }

    /** More events in one sub-block than a hosted plug-in takes: values with some
        releases, or mostly releases. Nothing in it starts a sound, which a delivery
        that overflows could not hand on. */
    void burst()
    {
        const auto numSamples = juce::jmax (subBlock, anyBlockSize());
        const auto window = random.nextInt ((numSamples + subBlock - 1) / subBlock) * subBlock;
        const auto end = juce::jmin (window + subBlock, numSamples);
        const auto releasing = chance (30);
        log (std::string ("burst of ") + (releasing ? "releases" : "values") + " in the sub-block at "
             + std::to_string (window));

        add (Kind::any, random.nextInt (8), 0, window);
        add (releasing ? Kind::burstRelease : Kind::burstValue, hostedLimit + 1 + random.nextInt (1200), window, end);
        add (Kind::any, random.nextInt (8), end, numSamples);
        send (Way::open, false, numSamples);
    }

    /** Notes held on many channels and let go during a bypass, more releases than
        one delivery takes, and the host playing on many of those channels at once,
        busy besides, as the bypass ends. */
    void releaseStorm()
    {
        log ("a storm of releases");
        std::array<bool, 16> chosen {};
        const auto numChannels = 10 + random.nextInt (7);

        for (int i = 0; i < numChannels; ++i)
            chosen[(size_t) (i < 3 ? favourites[(size_t) i] : random.nextInt (16))] = true;

        const auto stacked = configuration.voices == Voices::stack ? 1 + random.nextInt (2) : 1;

        for (int round = 0; round < stacked; ++round)
        {
            for (int c = 0; c < 16; ++c)
            {
                if (! chosen[(size_t) c])
                    continue;

                if (chance (30))
                    push (message (0, 0xb0 + c, 64, 127));

                for (int n = 0; n < 128; ++n)
                    if (chance (95))
                        push (noteOn (random.nextInt (hostBlockSize), c, n));
            }

            send (Way::open, false, hostBlockSize);
        }

        const auto bypassed = 1 + random.nextInt (2);

        for (int b = 0; b < bypassed; ++b)
        {
            addAnyEvents (hostBlockSize);

            for (int c = 0; c < 16; ++c)
            {
                if (! chosen[(size_t) c])
                    continue;

                const auto position = random.nextInt (hostBlockSize);
                const auto roll = random.nextInt (100);

                if (roll < 30)
                {
                    push (message (position, 0xb0 + c, 123, 0));
                }
                else if (roll < 55)
                {
                    push (message (position, 0xb0 + c, 120, 0));
                }
                else if (roll < 80)
                {
                    for (int n = 0; n < 128; ++n)
                        for (auto k = hostHolds[(size_t) c][(size_t) n]; k > 0; --k)
                            push (noteOff (position, c, n));
                }
                else if (roll < 90)
                {
                    push (message (position, 0xb0 + c, 64, 0));
                }
            }

            send (Way::bypassed, false, hostBlockSize);
        }

        // The first delivery after the bypass: notes and pedals on many channels, and values.
        const auto played = 4 + random.nextInt (13);

        for (int i = 0; i < played; ++i)
        {
            const auto c = i < 3 ? favourites[(size_t) i] : random.nextInt (16);
            const auto position = random.nextInt (subBlock);
            push (chance (80) ? noteOn (position, c, note()) : message (position, 0xb0 + c, 64, 127));
        }

        add (Kind::burstValue, 600 + random.nextInt (1400), 0, subBlock);
        add (Kind::any, random.nextInt (8), subBlock, hostBlockSize);
        send (Way::open, false, hostBlockSize);

        if (chance (70))
            quietThenCompare ("after a storm of releases");
    }

    void prepareAgain()
    {
        const auto released = chance (30);
        log (released ? "released and prepared again" : "prepared again");

        if (released)
            processor.releaseResources();

        processor.prepareToPlay (rate, hostBlockSize);
    }

    void prepareOnAHostThread()
    {
        const auto blocks = 1 + random.nextInt (4);
        log ("prepared on a host thread, " + std::to_string (blocks) + " blocks before the message thread");

        std::thread host ([this] { processor.prepareToPlay (rate, hostBlockSize); });
        host.join();

        for (int b = 0; b < blocks; ++b)
        {
            if (chance (10))
                reload();

            playAnyhow();
        }

        processor.handleUpdateNowIfNeeded();
    }

    /** Another plug-in comes in; a host may flush with a block of no samples first,
        and the lock may be busy in the blocks just after. */
    void reload()
    {
        const auto flushed = chance (35);
        const auto busyAfter = chance (40) ? 1 + random.nextInt (2) : 0;
        log (std::string ("reload") + (flushed ? " after a block of no samples" : "")
             + (busyAfter > 0 ? ", busy " + std::to_string (busyAfter) + " after" : ""));

        if (flushed)
        {
            addAnyEvents (0);
            send (Way::open, false, 0);
        }

        load();

        for (int b = 0; b < busyAfter; ++b)
            playOne (Way::open, true);
    }

    void unloadForAWhile()
    {
        const auto blocks = 1 + random.nextInt (4);
        log ("unloaded for " + std::to_string (blocks) + " blocks");
        processor.unload();
        hosted = nullptr;
        direct.reset();

        for (int b = 0; b < blocks; ++b)
            playAnyhow();

        load();
    }

    void load()
    {
        auto created = std::make_unique<ModelInstrument> (configuration.voices, watch);
        auto* model = created.get();

        if (! processor.adoptInstance (std::move (created)))
        {
            fail ("the model instrument was not adopted", {});
            return;
        }

        hosted = model;
        direct.emplace (configuration.voices);
    }

    //==============================================================================
    /** Quiet blocks, more than the longest catch-up takes, then every channel compared. */
    void quietThenCompare (const std::string& where)
    {
        log ("quiet");
        processor.handleUpdateNowIfNeeded();

        if (hosted == nullptr)
            load();

        for (int b = 0; b < 3; ++b)
            send (Way::open, false, hostBlockSize);

        if (watch.callsOverTheLimit > 0)
            fail (where,
                  { std::to_string (watch.callsOverTheLimit) + " calls gave the instrument more than "
                    + std::to_string (hostedLimit) + " events, up to " + std::to_string (watch.mostEventsInACall) });
        else if (const auto found = differences (hosted->model, *direct); ! found.empty())
            fail (where, found);
    }

    void fail (const std::string& where, const std::vector<std::string>& found)
    {
        failed = true;
        std::ostringstream s;
        s << "seed " << seed << ", " << describe (configuration) << ", " << where << " after block " << blocksPlayed
          << ":";

        for (size_t i = 0; i < juce::jmin (found.size(), (size_t) 8); ++i)
            s << "\n  " << found[i];

        if (found.size() > 8)
            s << "\n  and " << found.size() - 8 << " more";

        s << "\n  lately:";

        for (const auto& step : history)
            s << " " << step << ";";

        ADD_FAILURE() << s.str();
    }

    void log (const std::string& step)
    {
        history.push_back (std::to_string (blocksPlayed) + ": " + step);

        if (history.size() > 10)
            history.erase (history.begin());
    }

    //==============================================================================
    const Configuration configuration;
    const int seed;
    juce::Random random;

    VeltraProcessor processor;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<Event> events;

    ModelInstrument::Watch watch;
    ModelInstrument* hosted = nullptr; ///< owned by the processor
    std::optional<InstrumentModel> direct;

    std::array<int, 3> favourites {};
    std::array<int, 16> stormChannels {};
    int stormChannelCount = 0;
    std::array<std::array<int, 128>, 16> hostHolds {};
    std::array<bool, 16> hostPedals {};

    int blocksPlayed = 0;
    bool failed = false;
    std::vector<std::string> history;
};

class CatchUpRoad : public testing::TestWithParam<Configuration>
{
};

TEST_P (CatchUpRoad, LeavesTheInstrumentAsTheHostsMidiWouldHaveLeftIt)
{
    for (int seed = 1; seed <= 32; ++seed)
    {
        Road road (GetParam(), seed);
        road.drive();
    }
}

INSTANTIATE_TEST_SUITE_P (Configurations, CatchUpRoad,
                          testing::Values (Configuration { Voices::stack, false }, Configuration { Voices::stack, true },
                                           Configuration { Voices::onePerNote, false },
                                           Configuration { Voices::onePerNote, true }),
                          [] (const testing::TestParamInfo<Configuration>& tested)
                          {
                              return std::string (tested.param.voices == Voices::stack ? "StackedVoices"
                                                                                       : "OneVoicePerNote")
                                     + (tested.param.resets ? "WithResets" : "NoResets");
                          });

} // namespace
} // namespace veltra::test
