#include "engine/PluginProcessor.h"
#include "tests/TestSupport.h"
#include "tests/fixtures/Fixtures.h"
#include "tests/processor/FakeInstrument.h"
#include "tests/support/HostCalls.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <functional>
#include <optional>
#include <thread>

namespace fixture = veltra::fixture;

namespace
{

juce::File bundleFile (const fixture::Bundle& b)
{
    return juce::File (b.path);
}

/** A processor prepared like a host would, with helpers to run blocks. */
struct Host
{
    VeltraProcessor processor;
    // Holds the output of the latest block, which is why a frame has to be read before the next
    // run() wipes it.
    juce::AudioBuffer<float> buffer { 2, 64 };
    // Events added here go into the next block and are dropped after it, so a note is delivered
    // once however many blocks follow.
    juce::MidiBuffer midi;

    // The defaults match the 64-sample buffer above. The rate also decides the fade length checked
    // in the tests: one hundredth of it, so 441 samples at 44.1 kHz.
    void prepare (double rate = 44100.0, int block = 64)
    {
        veltra::test::prepareAsHost (processor, rate, block);
    }

    void run (int numSamples = 64)
    {
        // The last argument lets a shorter block reuse the memory already there. The old content
        // is not kept, and clear() then zeroes the block, so whatever a test reads afterwards was
        // written by this call of processBlock and not left over from an earlier one.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    // Runs past the fade-in that follows a load, so that frames read unscaled.
    void settle()
    {
        // The loop has no limit of its own: it ends when processBlock has brought the counter down
        // to zero, so blocks have to be rendering for it to finish.
        while (processor.fadeRemaining.load() > 0)
            run();
    }

    // The fixture synth writes a report frame at the start of every block it renders.
    float frame (int sample, int channel = 0) const { return buffer.getSample (channel, sample); }

    // The frame of the block's last sub-block: what the instrument holds at the block's end.
    float endFrame (int slot) const
    {
        constexpr auto sub = VeltraProcessor::subBlockSize;
        return frame ((buffer.getNumSamples() - 1) / sub * sub + slot);
    }

    // Returns a position in hostedParameters, which is neither the slot of the relay nor the index
    // the host knows. The result is -1 for an ID that is not offered, and setTargetIndex() takes
    // the same -1 as "no target", so a test that needs a real target should check the index first.
    int parameterIndex (const char* hostedId) const
    {
        for (int i = 0; i < processor.hostedParameters.size(); ++i)
            if (torvane::hosting::hostedId (*processor.hostedParameters[i]) == hostedId)
                return i;

        return -1;
    }

    // Leaves the synth loaded with its fade finished. A failing ASSERT returns from this helper
    // alone: the calling test goes on, without the settling and possibly without an instance.
    void loadSynth()
    {
        processor.selectBundle (bundleFile (fixture::synthBundle));
        ASSERT_NE (processor.instance, nullptr) << processor.statusText;
        settle();
    }
};

// GoogleTest builds a new object for each test, so every test starts with an unprepared processor
// and an empty MIDI queue. Deriving from Host lets the bodies use its members directly, while a
// test that needs a second processor creates another Host beside it.
struct Hosting : public ::testing::Test, public Host
{
};

/** Makes the call on a second thread standing in for the host, while this thread
    runs the message loop as the plug-in's own message thread does; returns once the
    call has. */
void callFromHostThread (const std::function<void()>& call)
{
    std::atomic<bool> returned { false };
    std::thread host ([&] {
        // The flag is raised after the call, so seeing it true means the call is over. Results the
        // call wrote to plain captured variables can be read once the thread has been joined.
        call();
        returned = true;
    });

    // An EXPECT, not an ASSERT: after a timeout the join below must still be reached, because
    // destroying a thread that can still be joined terminates the program.
    EXPECT_TRUE (veltra::test::pumpUntil ([&] { return returned.load(); }, 10000));
    host.join();
}

/** A saved project hosting the fixture synth: its last note 72 in the plug-in's own
    state, layer 3 driving "mix". */
struct SynthProject
{
    juce::MemoryBlock saved;
    // The slot IDs at the moment of saving, kept so that a restored processor can be compared with
    // them entry by entry.
    juce::StringArray slots;
};

// The order matters. The note has to be rendered before the save, or the plug-in's state would not
// hold 72, and the layer has to be made current before the target is set, because setTargetIndex()
// works on the current layer. Layers count from zero here, so index 2 is layer 3.
SynthProject synthProject()
{
    Host first;
    first.prepare();
    first.loadSynth();
    first.midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    first.run();
    first.processor.setCurrentLayer (2);
    first.processor.setTargetIndex (first.parameterIndex (fixture::synth::mix.hostedId));

    SynthProject project;
    first.processor.getStateInformation (project.saved);
    project.slots = first.processor.slotIDs;
    return project;
}

/** What a host learns about the processor's parameters, in order, as the VST3
    wrapper hears it. */
struct HostListener : juce::AudioProcessorListener
{
    struct Event
    {
        std::string kind; // "value", "begin", "end" or "info"
        // Stays at -1 for "info" events, which concern the processor as a whole and not a single
        // parameter.
        int index = -1;
        float value = 0.0f;
    };

    // Kept in order of arrival, so comparing two positions in this list tells which event the host
    // heard first.
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        events.push_back ({ "value", index, v });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other kinds of change, such as latency, are left out, so an "info" entry means that the
        // host was told to read names and texts again.
        if (details.parameterInfoChanged)
            events.push_back ({ "info" });
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ "begin", index });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ "end", index });
    }

    // Searches from the back and returns the position, or -1 if nothing matches. With the events
    // "value 3", "info", "value 3", asking for ("value", 3) gives 2 and asking for "info" gives 1,
    // as the default index matches its -1.
    int lastIndexOf (const std::string& kind, int index = -1) const
    {
        // The size is converted to a signed number because the loop ends by going below zero. With
        // an empty list it starts at -1 and the body is skipped.
        for (auto i = (int) events.size() - 1; i >= 0; --i)
            if (events[(size_t) i].kind == kind && events[(size_t) i].index == index)
                return i;

        return -1;
    }

    /** The events that concern the given parameter indices, as "kind index". */
    std::vector<std::string> about (const std::vector<int>& indices) const
    {
        std::vector<std::string> found;

        for (const auto& e : events)
            if (std::find (indices.begin(), indices.end(), e.index) != indices.end())
                found.push_back (e.kind + " " + std::to_string (e.index));

        return found;
    }
};

} // namespace

TEST_F (Hosting, LoadsAnInstrumentAndPlaysThroughIt)
{
    prepare();
    loadSynth();

    EXPECT_EQ (processor.statusText, fixture::synthBundle.name);
    EXPECT_FALSE (processor.errorShown);
    EXPECT_TRUE (processor.instanceReady.load());
    EXPECT_EQ (processor.bundlePath, bundleFile (fixture::synthBundle).getFullPathName());
    // 10 ms at the default rate: 44100 / 100 = 441 samples.
    EXPECT_EQ (processor.fadeLength, 441);

    // Only the fixture's automatable parameters are offered, without its bypass.
    EXPECT_EQ (processor.hostedParameters.size(), 4);
    // An index below zero is how parameterIndex() reports a parameter that was left out. Together
    // with the count of four above, this pins down both what is offered and what is not.
    EXPECT_LT (parameterIndex (fixture::synth::tune.hostedId), 0);
    EXPECT_LT (parameterIndex (fixture::hostedBypassId), 0);

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    run (64);
    // The members of Frame are sample positions within the block. The note arrives at sample 3 of
    // the same block, and the report already counts it, so one block is enough here.
    EXPECT_EQ (frame (fixture::Frame::lastNote), 60.0f);
    EXPECT_EQ (frame (fixture::Frame::heldNotes), 1.0f);
}

TEST_F (Hosting, EveryFailureKeepsThePreviousPluginPlaying)
{
    prepare();
    loadSynth();

    // createTempFile() picks an unused name without creating anything; the next line makes it a
    // folder. It exists but has no .vst3 ending, which sets it apart from the bundles that fail
    // for their content.
    const auto plainFolder = juce::File::createTempFile ("folder");
    plainFolder.createDirectory();

    const std::pair<juce::File, juce::String> cases[] = {
        { bundleFile (fixture::emptyBundle), "No VST3 plugin in Empty.vst3" },
        { bundleFile (fixture::effectBundle), "Effects are not supported" },
        { bundleFile (fixture::impostorBundle), "Veltra cannot host itself" },
        { bundleFile (fixture::notABundle), "Not a .vst3 plugin: " + bundleFile (fixture::notABundle).getFileName() },
        { plainFolder, "Not a .vst3 plugin: " + plainFolder.getFileName() },
    };

    // Kept for its address: a failed choice must leave the very same object in place, not a
    // freshly loaded copy of the same plug-in.
    auto* before = processor.instance.get();

    for (auto& [file, message] : cases)
    {
        processor.selectBundle (file);
        EXPECT_EQ (processor.statusText, message);
        EXPECT_TRUE (processor.errorShown);
        EXPECT_EQ (processor.instance.get(), before);
        EXPECT_TRUE (processor.instanceReady.load());

        // The note is 64 in every round, so from the second round on the check rests on the block
        // having been rendered at all: run() clears the buffer first, and a silent block would
        // read 0.
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0);
        run();
        run();
        EXPECT_EQ (frame (fixture::Frame::lastNote), 64.0f) << message;
    }

    // Choosing the loaded bundle again only clears the error.
    processor.selectBundle (bundleFile (fixture::synthBundle));
    // The address is unchanged, so choosing the bundle that is already loaded does not load it a
    // second time.
    EXPECT_EQ (processor.instance.get(), before);
    EXPECT_FALSE (processor.errorShown);
    EXPECT_EQ (processor.statusText, fixture::synthBundle.name);

    plainFolder.deleteRecursively();
}

TEST_F (Hosting, RefusesBundlesThatAreOnlyCaseTwinsOfTheLoadedOne)
{
    // On a file system that ignores case the upper-case path names the same bundle, so there would
    // be nothing to refuse.
    if (juce::File::areFileNamesCaseSensitive() == false)
        GTEST_SKIP() << "file system ignores case";

    prepare();
    loadSynth();
    // The whole path is changed, folders and ending included, so on a case-sensitive system it
    // points to something other than the loaded bundle.
    const auto twin = bundleFile (fixture::synthBundle).getFullPathName().toUpperCase();
    processor.selectBundle (juce::File (twin));
    EXPECT_TRUE (processor.errorShown);
    EXPECT_TRUE (processor.statusText.startsWith ("Not a .vst3 plugin: "));
}

TEST_F (Hosting, FadeFollowsThePreparedRate)
{
    loadSynth();
    EXPECT_EQ (processor.fadeLength, 441); // never prepared: 44.1 kHz

    prepare (48000.0, 64);
    // Needed because choosing the loaded bundle again keeps the existing instance. After the
    // unload, loadSynth() makes a real load at the new rate, giving 48000 / 100 = 480 samples of
    // fade.
    processor.unload();
    loadSynth();
    EXPECT_EQ (processor.fadeLength, 480);
    EXPECT_EQ (processor.instance->getSampleRate(), 48000.0);
}

TEST_F (Hosting, AnInstanceCreatedAtAnOldRateIsPreparedAgainBeforeUse)
{
    // The instance is made directly through the format, outside the processor, so that the rate
    // and block size it is created with can differ from those the host prepares later.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fixture::synthBundle.path);
    ASSERT_FALSE (types.isEmpty());
    juce::String error;
    auto created = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (created, nullptr) << error;

    // The host prepares at 96 kHz after the plug-in was created at 44.1 kHz.
    prepare (96000.0, 128);
    // The closing braces repeat the rate and block size the instance was created with. They differ
    // from the 96000 and 128 just prepared, so adopting the instance has to prepare it again. The
    // unique_ptr is given away here, and the instance is reached through the processor afterwards.
    ASSERT_TRUE (processor.adoptInstance (bundleFile (fixture::synthBundle), std::move (created), nullptr, {}, false,
                                          { false, 44100.0, 512 }));
    EXPECT_EQ (processor.instance->getSampleRate(), 96000.0);
    EXPECT_EQ (processor.instance->getBlockSize(), 128);
    EXPECT_TRUE (processor.instanceReady.load());
    // The fade follows the host's rate and not the one at creation: 96000 / 100 = 960, where 44.1
    // kHz would give 441.
    EXPECT_EQ (processor.fadeLength, 960);
}

TEST_F (Hosting, PatternDrivesItsTargetEvery32Samples)
{
    prepare (48000.0, 64);
    loadSynth();

    const auto gain = parameterIndex (fixture::synth::gain.hostedId);
    ASSERT_GE (gain, 0);
    processor.setTargetIndex (gain);
    // A target is held both as an index and as an ID. The index depends on the loaded plug-in,
    // while the ID is what these tests look for again after a project has been restored.
    EXPECT_EQ (processor.layers[0].targetID, fixture::synth::gain.hostedId);

    // Layer 1 holds 0.25, layer driven at position 0 with the host stopped.
    processor.layers[0].pattern.cells.assign (1, veltra::Cell {});
    processor.layers[0].pattern.cells[0].a = processor.layers[0].pattern.cells[0].b = 0.25f;
    // Published after the cell has been filled in, so that what is handed over already contains
    // 0.25.
    processor.publishPattern (0);

    // Two blocks: the synth reports at the start of a block, and the second one begins after the
    // first has been processed in full, with the pattern's value applied.
    run();
    run();
    // Checked from both sides: the value the parameter shows to its host, and the gain the synth
    // itself reports from its rendering.
    EXPECT_NEAR (processor.hostedParameters[gain]->getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (frame (fixture::Frame::gainValue), 0.25f, 1.0e-6f);

    // The target is not relayed: its slot keeps the ID but is unbound.
    const auto slot = processor.slotIDs.indexOf (fixture::synth::gain.hostedId);
    ASSERT_GE (slot, 0);
    EXPECT_EQ (processor.relays[(size_t) slot]->getBound(), nullptr);
    // Slots count from zero and their names from one, so an unbound slot 0 is called "Slot 1".
    EXPECT_EQ (processor.relays[(size_t) slot]->getName (100), "Slot " + juce::String (slot + 1));

    // Clearing the target relays the parameter through the same slot again.
    processor.setTargetIndex (-1);
    EXPECT_EQ (processor.relays[(size_t) slot]->getBound(), processor.hostedParameters[gain]);
    EXPECT_EQ (processor.relays[(size_t) slot]->getName (100), "Gain");
}

TEST_F (Hosting, RelaysCarryValuesBothWays)
{
    prepare();
    loadSynth();

    auto* relay = processor.relays[0];
    auto* hosted = relay->getBound();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (relay->getName (100), hosted->getName (100));

    // Host automation reaches the hosted parameter at the next block.
    relay->setValue (0.75f);
    // The value waits in the relay until a block is processed. The hosted parameter must still
    // differ here, or the check after run() would prove nothing about the block.
    EXPECT_NE (hosted->getValue(), 0.75f);
    run();
    EXPECT_NEAR (hosted->getValue(), 0.75f, 1.0e-6f);

    // Moves made inside the hosted plug-in reach the host, unless they are below 1e-6.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;

    relay->addListener (&counter);
    // The notification is passed on within this call, so the count can be checked at once without
    // pumping messages.
    hosted->setValueNotifyingHost (0.5f);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_NEAR (relay->getValue(), 0.5f, 1.0e-6f);
    // Floats near 0.5 are about 6e-8 apart, so adding 5e-7 gives a value that really differs from
    // 0.5. The count staying at 1 therefore comes from the threshold and not from rounding.
    hosted->setValueNotifyingHost (0.5f + 5.0e-7f);
    EXPECT_EQ (counter.changes, 1);
    // The counter dies at the end of this test body while the processor belongs to the fixture and
    // lives on, so it must not stay registered.
    relay->removeListener (&counter);
}

TEST_F (Hosting, TheHostReadsTheHostedNameAndTextsOfARelayWhenItIsAnnounced)
{
    // What a VST3 wrapper reads again when told that parameter info changed: each
    // relay's title, short title and units, and the texts of its values.
    struct HostView : juce::AudioProcessorListener
    {
        // The base class is named because VeltraProcessor has an addListener() of its own, for its
        // own kind of listener, which hides the one inherited from AudioProcessor.
        explicit HostView (VeltraProcessor& p) : processor (p) { processor.juce::AudioProcessor::addListener (this); }
        ~HostView() override { processor.juce::AudioProcessor::removeListener (this); }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.parameterInfoChanged)
                return;

            // Rebuilt from nothing at each announcement, so the list shows what a host would have
            // read at the latest one. A name that changed without being announced would still
            // appear here in its old form.
            seen.clear();

            // Entries are added in slot order, so a slot number can be used directly as an index
            // into the list.
            for (auto* relay : processor.relays)
                seen.add (relay->getName (128) + "|" + relay->getName (8) + "|" + relay->getLabel() + "|"
                          + relay->getText (0.0f, 128) + "|" + relay->getText (1.0f, 128));
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        VeltraProcessor& processor;
        juce::StringArray seen;
    } host (processor);

    loadSynth();

    const auto hold = parameterIndex (fixture::synth::hold.hostedId);
    ASSERT_GE (hold, 0);
    const auto slot = processor.slotIDs.indexOf (fixture::synth::hold.hostedId);
    ASSERT_GE (slot, 0);
    ASSERT_EQ (host.seen.size(), 128);

    // The parts are the full name, the name in at most 8 characters, an empty unit, and the texts
    // for the values 0 and 1.
    EXPECT_EQ (host.seen[slot], "Hold|Hold||Off|On");

    // A parameter that becomes a layer's target leaves the host with the slot's own name again.
    processor.setTargetIndex (hold);
    const auto slotName = "Slot " + juce::String (slot + 1);
    // An unbound slot shows its value with two decimals. Cutting at 8 characters takes nothing
    // away, since with 128 slots the longest name, "Slot 128", has exactly 8.
    EXPECT_EQ (host.seen[slot], slotName + "|" + slotName.substring (0, 8) + "||0.00|1.00");
}

TEST_F (Hosting, MapLearnsATouchedParameterAndRefusesAnotherLayersTarget)
{
    prepare();
    loadSynth();

    const auto cutoff = parameterIndex (fixture::synth::cutoff.hostedId);
    const auto mix = parameterIndex (fixture::synth::mix.hostedId);
    // Layer index 1 takes the cutoff first, and index 0 is current again before MAP mode starts,
    // so the touch below asks for a parameter that another layer holds.
    processor.setCurrentLayer (1);
    processor.setTargetIndex (cutoff);
    processor.setCurrentLayer (0);

    processor.mapMode = true;
    // A gesture without any change of value already counts as a touch. The messages are pumped
    // before the result is read, so that work left to the message thread can happen.
    processor.hostedParameters[cutoff]->beginChangeGesture();
    processor.hostedParameters[cutoff]->endChangeGesture();
    veltra::test::pumpMessages (30);
    EXPECT_EQ (processor.statusText, "Already driven by layer 2");
    EXPECT_TRUE (processor.errorShown);
    // A refusal leaves MAP mode on, which lets the next touch below still teach the layer. Index 1
    // appears in the message as layer 2.
    EXPECT_TRUE (processor.mapMode.load());

    // A value change alone teaches the current layer its target and ends MAP mode.
    processor.hostedParameters[mix]->setValueNotifyingHost (0.3f);
    veltra::test::pumpMessages (30);
    EXPECT_EQ (processor.layers[0].targetIndex, mix);
    EXPECT_FALSE (processor.mapMode.load());
}

TEST_F (Hosting, ProjectRestoresPluginStateTargetsAndSlots)
{
    const auto [saved, slots] = synthProject();

    // The same project as a hand-edited or pretty-printed one has it: the plug-in's
    // state text between lines of its own.
    const auto prettyPrinted = [&saved] {
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        auto* state = xml->getChildByName ("Hosted")->getChildByName ("State");
        // The text is taken out before the element is emptied, then put back between line breaks
        // and spaces, so the two projects differ in white space alone.
        const auto text = state->getAllSubText();
        state->deleteAllTextElements();
        state->addTextElement ("\n        " + text + "\n    ");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }();

    // The list holds pointers, so nothing is copied and the trace can tell the two projects apart
    // by address.
    for (const auto* project : std::initializer_list<const juce::MemoryBlock*> { &saved, &prettyPrinted })
    {
        SCOPED_TRACE (project == &saved ? "as saved" : "pretty-printed");
        Host second;
        second.prepare();
        second.processor.setStateInformation (project->getData(), (int) project->getSize());

        ASSERT_NE (second.processor.instance, nullptr) << second.processor.statusText;
        second.settle();
        EXPECT_EQ (second.processor.statusText, fixture::synthBundle.name);
        EXPECT_EQ (second.processor.layers[2].targetID, fixture::synth::mix.hostedId);
        // Compared with the second processor's own parameter: the saved ID has to be resolved anew
        // in the new instance, as a pointer cannot come out of a project.
        EXPECT_EQ (second.processor.targetParameters[2].load(),
                   second.processor.hostedParameters[second.parameterIndex (fixture::synth::mix.hostedId)]);
        EXPECT_EQ (second.processor.slotIDs, slots);

        // No note is sent to this processor, so the 72 reported below can have come from nowhere
        // but the saved state.
        second.run();
        second.run();
        EXPECT_EQ (second.frame (fixture::Frame::lastNote), 72.0f); // the plug-in's own state came back
    }
}

TEST_F (Hosting, EverySaveWhileARestoreIsAppliedIsTheRestoredProject)
{
    // Two projects that host the same plug-in but differ in every part a save writes.
    const auto makeProject = [this] (Host& h, int note, int layer, const char* target, float min, double start) {
        h.prepare();
        h.loadSynth();
        h.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        h.run();
        h.processor.setCurrentLayer (layer);
        h.processor.setTargetIndex (h.parameterIndex (target));
        // The chosen layer is current just long enough to take its target. Both projects are then
        // saved with layer 0 current, whatever layer they gave the target to.
        h.processor.setCurrentLayer (0);
        auto* p = h.processor.parameters.getParameter (VeltraProcessor::idOf ("min", 1));
        // setValueNotifyingHost() expects a value from 0 to 1, so the plain value is converted
        // through the parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (min));
        h.processor.setStart (0, start);
        // Derives a different grid for each project from its note: 72 % 7 + 2 = 4 for the restored
        // one and 60 % 7 + 2 = 6 for the old one.
        h.processor.setGrid (2, note % 7 + 2);
        juce::MemoryBlock block;
        h.processor.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    };

    // The project to be restored comes from a separate Host. The old one is built on the fixture
    // itself, so its plug-in, targets and values are live in the processor when the restore
    // begins.
    Host other;
    const auto restored = makeProject (other, 72, 2, fixture::synth::mix.hostedId, 0.4f, 2.5);
    const auto old = makeProject (*this, 60, 0, fixture::synth::gain.hostedId, 0.1f, 0.0);
    // Makes sure the two projects can be told apart. If their targets were equal, a save that
    // still wrote the old target would pass the comparison below.
    ASSERT_NE (old->getChildByName ("Hosted")->getStringAttribute ("target"),
               restored->getChildByName ("Hosted")->getStringAttribute ("target"));

    // Each notification of the application is a moment a host could save in: before the
    // old plug-in goes, while the new one loads and once it is in.
    struct SaveOnEveryNotification : VeltraProcessor::Listener
    {
        VeltraProcessor& processor;
        std::vector<std::pair<std::string, std::unique_ptr<juce::XmlElement>>> saves;

        explicit SaveOnEveryNotification (VeltraProcessor& p) : processor (p) {}

        // Saves from inside the callback, so the processor is asked for its state in the middle of
        // setStateInformation(), on the same thread. The moment's name goes along so that a
        // failure says when it happened.
        void save (const char* moment)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            saves.emplace_back (moment,
                                juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()));
        }

        void hostedPluginAboutToChange() override { save ("about to change"); }
        void hostedPluginChanged() override { save ("changed"); }
        void patternChanged() override { save ("pattern"); }
        void startChanged() override { save ("start"); }
    } saver (processor);

    processor.addListener (&saver);
    const auto block = [&restored] {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*restored, b);
        return b;
    }();
    processor.setStateInformation (block.getData(), (int) block.getSize());
    processor.removeListener (&saver);
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    // Taken by hand once the listener has been removed: the final state has to match as well, not
    // just those seen on the way.
    saver.save ("once all of it is live");

    // Four callbacks firing once each, plus the last save by hand, make five.
    ASSERT_GE (saver.saves.size(), 5u);

    for (const auto& [moment, saved] : saver.saves)
    {
        SCOPED_TRACE (moment);
        ASSERT_NE (saved, nullptr);
        // Compared as XML trees. The false makes the order of attributes count too, so a save has
        // to write them in the same order as the restored project.
        EXPECT_TRUE (
            saved->getChildByName ("PARAMETERS")->isEquivalentTo (restored->getChildByName ("PARAMETERS"), false));
        EXPECT_EQ (saved->getDoubleAttribute ("start"), 2.5);
        // The grid was set at index 2, and elements are numbered from one, so the difference
        // between the projects is found in Pattern3.
        EXPECT_TRUE (saved->getChildByName ("Pattern3")->isEquivalentTo (restored->getChildByName ("Pattern3"), false));

        // Bundle, targets, slots and the plug-in's own state, all of the restored project.
        EXPECT_TRUE (saved->getChildByName ("Hosted")->isEquivalentTo (restored->getChildByName ("Hosted"), false))
            << saved->getChildByName ("Hosted")->toString();
    }
}

TEST_F (Hosting, AMovedBundleWaitsAndCanBeRestoredLater)
{
    // A name not yet taken, so leftovers of an earlier run cannot get in the way. The test works
    // on a copy of the bundle because other tests need the original where it is.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("VeltraMoved", {}, false);
    const auto moved = folder.getChildFile ("Fixture Synth.vst3");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (bundleFile (fixture::synthBundle).copyDirectoryTo (moved));

    juce::MemoryBlock saved;

    {
        // The inner scope ends this processor, and with it the hosted plug-in, before the bundle
        // it was loaded from is renamed.
        Host first;
        first.prepare();
        first.processor.selectBundle (moved);
        ASSERT_NE (first.processor.instance, nullptr) << first.processor.statusText;
        first.processor.setTargetIndex (first.parameterIndex (fixture::synth::gain.hostedId));
        first.processor.getStateInformation (saved);
    }

    // A new name in the same folder: the files still exist, but the path stored in the project no
    // longer leads to them.
    const auto away = moved.getSiblingFile ("away.vst3");
    ASSERT_TRUE (moved.moveFileTo (away));

    prepare();
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (processor.instance, nullptr);
    // The name shown is that of the saved path without folder and ending, as there is no bundle to
    // ask.
    EXPECT_EQ (processor.statusText, "Plugin not found: Fixture Synth");
    EXPECT_TRUE (processor.errorShown);

    // Saving now keeps the waiting plug-in in the project.
    juce::MemoryBlock again;
    // There is no instance to ask for its state at this point, so the state and the path written
    // here have to come from what the restore kept aside.
    processor.getStateInformation (again);
    auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (xml, nullptr);
    auto* hosted = xml->getChildByName ("Hosted");
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getStringAttribute ("bundle"), moved.getFullPathName());
    EXPECT_NE (hosted->getChildByName ("State"), nullptr);

    // Once the bundle is back, choosing it restores the saved plug-in with its target.
    ASSERT_TRUE (away.moveFileTo (moved));
    // The path equals the one that is waiting, so this choice completes the earlier restore.
    // Nothing in this test sets a target on this processor, so the target found below was carried
    // by the project.
    processor.selectBundle (moved);
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    EXPECT_EQ (processor.layers[0].targetID, fixture::synth::gain.hostedId);
    EXPECT_NE (processor.targetParameters[0].load(), nullptr);

    moved.getParentDirectory().deleteRecursively();
}

TEST_F (Hosting, SavedPathsMustBeAbsolute)
{
    // A project with nothing but the hosted bundle in it. The restore has to cope with the absence
    // of every other element and attribute.
    juce::XmlElement root ("Veltra");
    auto* hosted = root.createNewChildElement ("Hosted");
    hosted->setAttribute ("bundle", "relative/Fixture Synth.vst3");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);

    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.instance, nullptr);
    // The relative path is not looked up from the current folder, but its file name still serves
    // for the message.
    EXPECT_EQ (processor.statusText, "Plugin not found: Fixture Synth");
}

TEST_F (Hosting, MalformedSavedPluginStateIsIgnored)
{
    juce::XmlElement root ("Veltra");
    auto* hosted = root.createNewChildElement ("Hosted");
    hosted->setAttribute ("bundle", bundleFile (fixture::synthBundle).getFullPathName());
    // The number before the dot is larger than a 32-bit integer can hold and just three characters
    // follow it. The plug-in is still expected to load, without this state.
    hosted->createNewChildElement ("State")->addTextElement ("99999999999.abc");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);

    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NE (processor.instance, nullptr) << processor.statusText;
}

TEST_F (Hosting, UnloadForgetsEverything)
{
    prepare();
    loadSynth();
    processor.setTargetIndex (0);
    processor.unload();

    EXPECT_EQ (processor.instance, nullptr);
    EXPECT_EQ (processor.statusText, "No plugin");
    EXPECT_TRUE (processor.bundlePath.isEmpty());
    EXPECT_TRUE (processor.layers[0].targetID.isEmpty());
    // Joining the IDs gives an empty text when every slot is empty, whatever the number of slots.
    EXPECT_EQ (processor.slotIDs.joinIntoString (""), "");

    for (auto* relay : processor.relays)
        EXPECT_EQ (relay->getBound(), nullptr);

    // Processing must also work with nothing hosted, and the block then comes out silent.
    run();
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
}

TEST_F (Hosting, HostThreadsReadingRelayTextsSurviveAnUnload)
{
    prepare();
    loadSynth();

    // The framework's hosted parameters take the message manager's lock in their
    // text getters, so the message loop must keep running while they are called.
    std::atomic<bool> stop { false }, finished { false };
    // Reads names and texts without pause while this thread rebinds and unloads. A parameter may
    // therefore be let go in the middle of a getter, which is the situation under test.
    std::thread reader ([&] {
        while (! stop)
            for (auto* relay : processor.relays)
                juce::ignoreUnused (relay->getText (0.5f, 32), relay->getName (32), processor.formatTargetValue (0, 0.5f));

        finished = true;
    });

    // Each round rebinds by setting a target, unloads, and loads again. The short pumping in
    // between lets getters that wait for the message manager's lock finish at different points of
    // the round.
    for (int i = 0; i < 5; ++i)
    {
        processor.setTargetIndex (0);
        veltra::test::pumpMessages (5);
        processor.unload();
        veltra::test::pumpMessages (5);
        loadSynth();
    }

    stop = true;
    // The reader may still be inside a getter that waits for the message manager's lock, so
    // messages are pumped until it has left its loop. Joining straight away could leave both
    // threads waiting for each other.
    EXPECT_TRUE (veltra::test::pumpUntil ([&] { return finished.load(); }));
    reader.join();

    // Plug-ins released while a getter was in flight go at the next timer tick.
    EXPECT_TRUE (veltra::test::pumpUntil ([&] { return processor.retired.empty(); }));
}

TEST_F (Hosting, NotesReleasedDuringBypassAreReleasedAfterIt)
{
    prepare();
    loadSynth();

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    run();
    run();
    ASSERT_EQ (frame (fixture::Frame::heldNotes), 1.0f);

    // A buffer of its own, as this block does not go through run(). The note-off is seen by the
    // bypassed block alone.
    juce::MidiBuffer bypassed;
    bypassed.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    processor.processBlockBypassed (buffer, bypassed);
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);

    // No event is queued for this block. The note can end here only because the processor
    // remembered its release during bypass.
    run();
    EXPECT_EQ (frame (fixture::Frame::heldNotes), 0.0f);
}

TEST (HostingPedal, APedalLiftedDuringABypassEndsItsNoteThoughTheHostPressesItAgainAtOnce)
{
    using Message = juce::MidiMessage;
    using Events = std::vector<std::pair<Message, int>>;

    // JUCE's VST3 hosting hands the fixture its pedal as one value per call, so the
    // caught-up release and a press in the same sub-block would reach it as the press.
    struct Heard
    {
        float sounding;
        std::optional<float> pedalDown; ///< unchecked when the press may still wait
        float lowestSounding;
    };

    struct Case
    {
        const char* name;
        int blockSize;
        Events first, second; ///< the host's two blocks after the bypass
        Heard afterFirst, afterSecond;
    };

    const auto press = Message::controllerEvent (1, 64, 127);
    const auto absent = fixture::absent;

    const Case cases[] = {
        { "the press in the first sub-block",
          512,
          { { press, 5 } },
          {},
          { 0.0f, 1.0f, absent },
          { 0.0f, 1.0f, absent } },
        { "the press in the second sub-block",
          512,
          { { press, 40 } },
          {},
          { 0.0f, 1.0f, absent },
          { 0.0f, 1.0f, absent } },
        { "the press, then a note that the host releases in its next block and its pedal keeps",
          512,
          { { press, 5 }, { Message::noteOn (1, 64, (juce::uint8) 100), 10 } },
          { { Message::noteOff (1, 64), 0 } },
          { 1.0f, 1.0f, 64.0f },
          { 1.0f, 1.0f, 64.0f } },
        { "the press in blocks of one sub-block",
          32,
          { { press, 5 } },
          {},
          { 0.0f, std::nullopt, absent },
          { 0.0f, 1.0f, absent } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.prepare (48000.0, 512);
        host.loadSynth();

        host.midi.addEvent (press, 0);
        host.midi.addEvent (Message::noteOn (1, 60, (juce::uint8) 100), 1);
        host.run (c.blockSize);
        ASSERT_EQ (host.endFrame (fixture::Frame::soundingNotes), 1.0f);
        ASSERT_EQ (host.endFrame (fixture::Frame::pedalDown), 1.0f);

        juce::MidiBuffer bypassed;
        bypassed.addEvent (Message::noteOff (1, 60), 2);
        bypassed.addEvent (Message::controllerEvent (1, 64, 0), 3);
        host.processor.processBlockBypassed (host.buffer, bypassed);

        const auto play = [&] (const char* when, const Events& events, const Heard& heard) {
            SCOPED_TRACE (when);

            for (const auto& [message, sample] : events)
                host.midi.addEvent (message, sample);

            host.run (c.blockSize);
            EXPECT_EQ (host.endFrame (fixture::Frame::soundingNotes), heard.sounding);
            EXPECT_EQ (host.endFrame (fixture::Frame::lowestSounding), heard.lowestSounding);

            if (heard.pedalDown)
            {
                EXPECT_EQ (host.endFrame (fixture::Frame::pedalDown), *heard.pedalDown);
            }
        };

        play ("the first block after the bypass", c.first, c.afterFirst);
        play ("the second block", c.second, c.afterSecond);
    }
}

TEST (HostingLimit, ANoteOffBehindMoreEventsThanTheHostingPassesOnStillReleasesTheNote)
{
    struct Case
    {
        const char* name;
        int channel;
        std::function<void (Host&)> release;
    };

    const Case cases[] = {
        { "caught up after a bypass that changed every controller and pressure", 16,
          [] (Host& host) {
              juce::MidiBuffer bypassed;

              for (int channel = 1; channel <= 16; ++channel)
              {
                  for (int controller = 1; controller <= 31; ++controller)
                      bypassed.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 20), 1);

                  for (int note = 0; note < 128; ++note)
                      bypassed.addEvent (juce::MidiMessage::aftertouchChange (channel, note, 30), 2);
              }

              bypassed.addEvent (juce::MidiMessage::noteOff (16, 60), 3);
              host.processor.processBlockBypassed (host.buffer, bypassed);
              host.run();
          } },
        { "at the end of one sub-block of 2100 events", 1,
          [] (Host& host) {
              for (int i = 0; i < 2099; ++i)
                  host.midi.addEvent (juce::MidiMessage::aftertouchChange (1, i % 128, i / 128), i * 31 / 2099);

              host.midi.addEvent (juce::MidiMessage::noteOff (1, 60), 31);
              host.run (32);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.prepare();
        host.loadSynth();

        host.midi.addEvent (juce::MidiMessage::noteOn (c.channel, 60, (juce::uint8) 100), 0);
        host.run();
        ASSERT_EQ (host.frame (fixture::Frame::heldNotes), 1.0f);

        c.release (host);
        EXPECT_EQ (host.frame (fixture::Frame::heldNotes), 0.0f) << "released by the first block";

        for (int block = 0; block < 6; ++block)
            host.run();

        EXPECT_EQ (host.frame (fixture::Frame::heldNotes), 0.0f);
    }
}

/** What a bypass brings on every channel: 30 controllers (and data entry, which a
    catch-up leaves out) and the pressure of every note, 2544 values. */
juce::MidiBuffer valuesOnEveryChannel (int count = 16 * (31 + 128))
{
    juce::MidiBuffer values;

    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int controller = 1; controller <= 31; ++controller)
            if (values.getNumEvents() < count)
                values.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 20), 1);

        for (int note = 0; note < 128; ++note)
            if (values.getNumEvents() < count)
                values.addEvent (juce::MidiMessage::aftertouchChange (channel, note, 30), 2);
    }

    return values;
}

TEST (HostingLimit, WhatThePlayerStartsAsALongBypassEndsIsHeard)
{
    using Message = juce::MidiMessage;

    struct Case
    {
        const char* name;
        int values;              ///< arriving during the bypass
        std::vector<Message> played;
        float held;              ///< at the end of the first sub-block after the bypass
        float lastNote;
    };

    std::vector<Message> chord;

    for (int note = 30; note < 94; ++note)
        chord.push_back (Message::noteOn (1, note, (juce::uint8) 100));

    const Case cases[] = {
        { "a note", 16 * (31 + 128), { Message::noteOn (1, 60, (juce::uint8) 100) }, 1.0f, 60.0f },
        { "a 64-note chord after 2000 values", 2000, chord, 64.0f, 93.0f },
        { "the note released last during the bypass, started again", 16 * (31 + 128),
          { Message::noteOn (16, 72, (juce::uint8) 100) }, 1.0f, 72.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host host;
        host.prepare();
        host.loadSynth();

        host.midi.addEvent (Message::noteOn (16, 72, (juce::uint8) 100), 0);
        host.run();
        ASSERT_EQ (host.frame (fixture::Frame::heldNotes), 1.0f);

        auto bypassed = valuesOnEveryChannel (c.values);
        bypassed.addEvent (Message::noteOff (16, 72), 3);
        host.processor.processBlockBypassed (host.buffer, bypassed);

        for (const auto& m : c.played)
            host.midi.addEvent (m, 0);

        host.run();
        EXPECT_EQ (host.frame (fixture::Frame::heldNotes), c.held) << "heard at once";
        EXPECT_EQ (host.frame (fixture::Frame::lastNote), c.lastNote);

        for (int block = 0; block < 6; ++block)
            host.run();

        EXPECT_EQ (host.frame (fixture::Frame::heldNotes), c.held) << "and not ended by the catch-up";
    }
}

TEST (HostingLimit, ACatchUpReachesTheInstrumentAFewHundredValuesAtATimeBehindEveryRelease)
{
    Host host;
    host.prepare (48000.0, 512);
    host.loadSynth();

    // 600 notes held, released during a bypass that changes every value too.
    juce::MidiBuffer bypassed = valuesOnEveryChannel();

    for (int channel = 1; channel <= 5; ++channel)
    {
        for (int note = 0; note < 120; ++note)
        {
            host.midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), 0);
            bypassed.addEvent (juce::MidiMessage::noteOff (channel, note), 4);
        }
    }

    host.run (512);
    ASSERT_EQ (host.frame (fixture::Frame::heldNotes), 600.0f);
    host.processor.processBlockBypassed (host.buffer, bypassed);

    // Data entry (controller 6) is not caught up.
    constexpr int values = 16 * (30 + 128), pace = torvane::hosting::HeldNotes::maxCaughtUpValues;
    std::vector<float> expected { 600 + pace };

    for (int left = values - pace; left > 0; left -= pace)
        expected.push_back ((float) juce::jmin (pace, left));

    expected.resize (32, 0.0f);

    std::vector<float> given;

    for (int block = 0; block < 2; ++block)
    {
        host.run (512);

        if (block == 0)
            EXPECT_EQ (host.frame (fixture::Frame::heldNotes), 0.0f) << "every release at once";

        for (int off = 0; off < 512; off += 32)
            given.push_back (host.frame (off + fixture::Frame::midiEvents));
    }

    EXPECT_EQ (given, expected);
}

TEST_F (Hosting, NotesReleasedWhileTheRoadWasBusyAreReleasedAfterwards)
{
    prepare();
    loadSynth();

    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    run();
    ASSERT_EQ (frame (fixture::Frame::heldNotes), 1.0f);

    {
        // A load or prepare on another thread holds the lock for this block.
        const juce::SpinLock::ScopedLockType busy (processor.processLock);
        // The lock is held by this very thread and a SpinLock cannot be taken twice, so a
        // processBlock() that waited for it would hang here. It has to give up at once, put out
        // silence and keep the note-off for later.
        midi.addEvent (juce::MidiMessage::noteOff (1, 62), 7);
        run();
        EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    }

    // The lock was released at the end of the scope above, and the queue is empty again, so the
    // release of the note comes from what the silent block kept.
    run();
    EXPECT_EQ (frame (fixture::Frame::heldNotes), 0.0f);
}

TEST_F (Hosting, AHostThreadSavingWhileTheMessageThreadRebindsDoesNotDeadlock)
{
    prepare();
    loadSynth();

    // The hosted plug-in's state call takes the message manager's lock; the message
    // thread meanwhile keeps taking instanceLock for target changes.
    std::atomic<bool> finished { false };
    // Twenty saves in a row, to give the two threads many chances to meet with their locks taken
    // in opposite order.
    std::thread host ([&] {
        for (int i = 0; i < 20; ++i)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
        }

        finished = true;
    });

    const auto done = veltra::test::pumpUntil ([&] {
        // Runs at each check of the condition, on the message thread. Switching between targets 0
        // and 1 makes every call a real change: from 0 it goes to 1, from anything else to 0.
        processor.setTargetIndex (processor.layers[0].targetIndex == 0 ? 1 : 0);
        return finished.load();
    }, 10000);

    host.join();
    EXPECT_TRUE (done);

    // One more save once the other thread is gone: the saves must not have succeeded by leaving
    // out the plug-in's state.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    auto* hosted = xml->getChildByName ("Hosted");
    ASSERT_NE (hosted, nullptr);
    ASSERT_NE (hosted->getFirstChildElement(), nullptr);
    EXPECT_EQ (hosted->getFirstChildElement()->getTagName(), "State");
}

TEST_F (Hosting, ARestoreFromAHostThreadReturnsWithThePluginLoadedAndPlaying)
{
    const auto saved = synthProject().saved;
    prepare();

    // Plain variables will do, as the host thread writes them and this thread reads them after
    // callFromHostThread() has joined it.
    bool loaded = false, open = false, targetBound = false;
    float level = 0.0f;

    callFromHostThread ([&] {
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

        // What the host finds as the call returns.
        loaded = processor.instance != nullptr;
        // Read inside the call, because the message loop keeps running on this thread and could
        // complete an unfinished load before a later check.
        open = processor.instanceReady.load() && ! processor.hostedPreparePending.load();
        targetBound = processor.targetParameters[2].load() != nullptr;
        run();
        // The fade may still be running here, so the exact values in the frame cannot be relied
        // on. Any level above zero shows that the block was rendered.
        level = buffer.getMagnitude (0, buffer.getNumSamples());
    });

    EXPECT_TRUE (loaded) << processor.statusText;
    EXPECT_TRUE (open);
    EXPECT_TRUE (targetBound);
    EXPECT_GT (level, 0.0f) << "the first block after the call plays";

    // The level was checked while the output could still be scaled. The exact note number has to
    // wait until the fade is over.
    settle();
    run();
    EXPECT_EQ (frame (fixture::Frame::lastNote), 72.0f) << "with the plug-in's own state";
}

TEST_F (Hosting, ARelayGestureOpenAtARestoreEndsOnceAfterTheHostsStateCall)
{
    const auto saved = synthProject().saved;

    // JUCE's VST3 wrapper drops the gesture begins and ends that reach it while its
    // setState runs.
    struct Wrapper : juce::AudioProcessorListener
    {
        int relay = -1;
        std::atomic<bool> inSetState { false };
        std::vector<std::string> heard;
        std::function<void()> changed;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
            if (changed != nullptr)
                changed();
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (index == relay)
                heard.push_back (inSetState ? "begin dropped" : "begin");
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == relay)
                heard.push_back (inSetState ? "end dropped" : "end");
        }
    };

    enum class Restore
    {
        onMessageThread,
        fromHostThread,
    };

    enum class Begin
    {
        beforeTheCall,     // on the plug-in that the restore replaces
        whileTheCallWaits, // the same, while a host thread's call waits for the message thread
        inTheNewPlugin,    // on the restored plug-in, as soon as the relay stands for it
    };

    enum class End
    {
        never, // the plug-in went with the restore
        whileTheCallWaits,
        inTheNewPlugin, // right after it began, still inside the call
        afterTheCall,
        afterTheNextTick, // once the tick after the call has sent what it owes
    };

    using Heard = std::vector<std::string>;

    struct Case
    {
        Restore how;
        Begin begin;
        End end;
        const char* name;
        Heard heard;
    };

    const Case cases[] = {
        { Restore::onMessageThread,
          Begin::beforeTheCall,
          End::never,
          "open when restored on the message thread",
          { "begin", "end" } },
        { Restore::fromHostThread,
          Begin::beforeTheCall,
          End::never,
          "open when restored from a host thread",
          { "begin", "end" } },
        { Restore::fromHostThread,
          Begin::beforeTheCall,
          End::whileTheCallWaits,
          "ended in the hosted plug-in during a host thread's restore",
          { "begin", "end" } },
        { Restore::fromHostThread,
          Begin::whileTheCallWaits,
          End::afterTheCall,
          "begun while a host thread's restore waits, in the plug-in that it replaces",
          {} },
        { Restore::fromHostThread,
          Begin::inTheNewPlugin,
          End::afterTheCall,
          "begun in the restored plug-in during a host thread's restore, ended after it",
          { "begin", "end" } },
        { Restore::fromHostThread,
          Begin::inTheNewPlugin,
          End::afterTheNextTick,
          "begun in the restored plug-in during a host thread's restore, held past the next tick",
          { "begin", "end" } },
        { Restore::onMessageThread,
          Begin::inTheNewPlugin,
          End::inTheNewPlugin,
          "begun and ended in the restored plug-in inside a restore on the message thread",
          {} },
        { Restore::onMessageThread,
          Begin::inTheNewPlugin,
          End::afterTheCall,
          "begun in the restored plug-in inside a restore on the message thread, ended after it",
          { "begin", "end" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Host h;
        h.prepare();
        h.loadSynth();

        const auto slot = h.processor.slotIDs.indexOf (fixture::synth::cutoff.hostedId);
        ASSERT_GE (slot, 0);
        auto& relay = *h.processor.relays[(size_t) slot];
        Wrapper wrapper;
        wrapper.relay = relay.getParameterIndex();
        static_cast<juce::AudioProcessor&> (h.processor).addListener (&wrapper);

        auto* control = h.processor.hostedParameters[h.parameterIndex (fixture::synth::cutoff.hostedId)];
        juce::AudioProcessorParameter* grabbed = nullptr;

        // A host thread in a relay's getter keeps the replaced plug-in alive, so that
        // its control can still be let go of after the call.
        std::optional<torvane::hosting::CallGate::Scope> inFlight;

        if (c.begin == Begin::whileTheCallWaits)
            inFlight.emplace (&h.processor.hostedCalls);

        // The host hears of the relay's new binding once the replaced plug-in's is gone.
        auto unbound = false;
        wrapper.changed = [&] {
            if (c.begin != Begin::inTheNewPlugin || grabbed != nullptr
                || ! juce::MessageManager::existsAndIsCurrentThread())
                return;

            if (relay.getBound() == nullptr)
                unbound = true;

            if (! unbound || relay.getBound() == nullptr)
                return;

            grabbed = h.processor.hostedParameters[h.parameterIndex (fixture::synth::cutoff.hostedId)];
            grabbed->beginChangeGesture();

            if (c.end == End::inTheNewPlugin)
                grabbed->endChangeGesture();
        };

        if (c.begin == Begin::beforeTheCall)
        {
            grabbed = control;
            grabbed->beginChangeGesture();
        }

        wrapper.inSetState = true;

        if (c.how == Restore::onMessageThread)
        {
            h.processor.setStateInformation (saved.getData(), (int) saved.getSize());
        }
        else
        {
            // The host thread's call waits for the message thread, which this thread is.
            std::atomic<bool> returned { false };
            std::thread host ([&] {
                h.processor.setStateInformation (saved.getData(), (int) saved.getSize());
                returned = true;
            });

            while (h.processor.hostStateCalls.load() == 0 && ! returned)
                std::this_thread::yield();

            if (c.begin == Begin::whileTheCallWaits)
            {
                grabbed = control;
                grabbed->beginChangeGesture();
            }

            if (c.end == End::whileTheCallWaits)
                grabbed->endChangeGesture();

            EXPECT_TRUE (veltra::test::pumpUntil ([&] { return returned.load(); }, 10000));
            host.join();
        }

        wrapper.inSetState = false;
        wrapper.changed = nullptr;
        ASSERT_NE (h.processor.instance, nullptr) << h.processor.statusText;
        ASSERT_NE (grabbed, nullptr);

        if (c.end == End::afterTheNextTick)
            EXPECT_TRUE (veltra::test::pumpUntil ([&] { return ! wrapper.heard.empty(); }, 3000));

        if (c.end == End::afterTheCall || c.end == End::afterTheNextTick)
            grabbed->endChangeGesture();

        EXPECT_TRUE (veltra::test::pumpUntil (
            [&] { return wrapper.heard.size() >= c.heard.size() && ! relay.owesGestures(); }, 3000));

        // The ticks that follow send nothing more.
        veltra::test::pumpMessages (1100);
        EXPECT_EQ (wrapper.heard, c.heard);
        static_cast<juce::AudioProcessor&> (h.processor).removeListener (&wrapper);
    }
}

TEST_F (Hosting, AnOfflineRePrepareFromAHostThreadPlaysTheFirstNoteOfItsFirstBlock)
{
    prepare (44100.0, 64);
    loadSynth();

    // Starts with the values that would fail, so the checks below cannot pass unless the host
    // thread has really filled them in.
    auto pendingAtReturn = true;
    double rateAtReturn = 0.0;
    float lastNote = 0.0f, held = 0.0f;

    callFromHostThread ([&] {
        // An export: the host switches to offline processing, prepares, and renders at once.
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (96000.0, 64);
        processor.prepareToPlay (96000.0, 64);
        // Noted as soon as prepareToPlay() returns. Checked later, a prepare completed by the
        // pumped messages in the meantime would look the same.
        pendingAtReturn = processor.hostedPreparePending.load();
        rateAtReturn = processor.instance->getSampleRate();

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        // There is no settle() after the prepare, yet the note is expected to read exactly 60, so
        // preparing again must not fade the output in.
        run();
        lastNote = frame (fixture::Frame::lastNote);
        held = frame (fixture::Frame::heldNotes);
    });

    EXPECT_FALSE (pendingAtReturn);
    EXPECT_EQ (rateAtReturn, 96000.0);
    EXPECT_EQ (lastNote, 60.0f);
    EXPECT_EQ (held, 1.0f);
    EXPECT_TRUE (processor.instance->isNonRealtime());
}

TEST_F (Hosting, AnOfflineBlockWaitsForAPrepareThatOutlastedTheHostsWait)
{
    prepare (44100.0, 64);
    loadSynth();
    // Bounds how long a host thread waits for the message thread, so that the wait in this test
    // runs out in a known time.
    processor.messageThreadWaitMs = 1000;

    std::atomic<bool> prepareReturned { false }, rendered { false };
    float lastNote = 0.0f;

    std::thread host ([&] {
        processor.setNonRealtime (true);
        processor.prepareToPlay (48000.0, 64);
        prepareReturned = true;

        // Until the join, the queue and the buffer are used by this thread alone; the test's own
        // thread looks at nothing but the two flags and the processor.
        midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0);
        run();
        lastNote = frame (fixture::Frame::lastNote);
        rendered = true;
    });

    // The message thread is held up until the host has given up waiting for it.
    while (! prepareReturned)
        std::this_thread::yield();

    // Nothing has pumped messages since the prepare was asked for, so it is still open. Pumping on
    // the next line completes it, and that lets the waiting block go on.
    EXPECT_TRUE (processor.hostedPreparePending.load());
    EXPECT_TRUE (veltra::test::pumpUntil ([&] { return rendered.load(); }, 10000));
    host.join();
    EXPECT_EQ (lastNote, 61.0f) << "the offline block waited instead of rendering silence";
}

TEST_F (Hosting, AHostThreadPrepareThatOutlastsItsWaitFinishesOnTheMessageThreadWithNoNoteHanging)
{
    prepare (44100.0, 64);
    loadSynth();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    run();
    ASSERT_EQ (frame (fixture::Frame::heldNotes), 1.0f);

    // Nothing runs the message loop while the host thread waits: its wait runs out
    // and the call returns, the plug-in still to be prepared.
    processor.messageThreadWaitMs = 200;
    const auto started = juce::Time::getMillisecondCounter();
    std::thread host ([&] {
        processor.setRateAndBufferSizeDetails (96000.0, 64);
        processor.prepareToPlay (96000.0, 64);
    });
    host.join();
    // The limit is 200 ms, and 10 ms of tolerance allow for a coarse clock. The unsigned
    // difference stays right even if the counter wraps around in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 190u);

    // Silent until the message thread has prepared the plug-in again; the note-off
    // of a block that passed meanwhile still reaches it.
    EXPECT_TRUE (processor.hostedPreparePending.load());
    // This block cannot be rendered, as the plug-in is not ready for the new rate. Its note-off
    // must be kept, or note 60 would go on sounding once playing resumes.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    run();
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);

    EXPECT_TRUE (veltra::test::pumpUntil ([&] { return ! processor.hostedPreparePending.load(); }));
    EXPECT_EQ (processor.instance->getSampleRate(), 96000.0);
    EXPECT_TRUE (processor.instanceReady.load());
    run();
    // The report frame is enough to lift the level above zero, so this holds even though the
    // block's only event is the release of the note.
    EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    EXPECT_EQ (frame (fixture::Frame::heldNotes), 0.0f);

    // Prepared and released again on a host thread before the message thread got to
    // it: the plug-in is neither prepared at a stale rate nor dropped as refused.
    std::thread again ([&] {
        processor.prepareToPlay (48000.0, 64);
        processor.releaseResources();
    });
    again.join();
    // Gives whatever the host thread left behind time to run. Since the release came after the
    // prepare, nothing may be prepared at 48 kHz any more, and the instance stays at 96 kHz.
    veltra::test::pumpMessages (700);
    EXPECT_NE (processor.instance, nullptr);
    EXPECT_FALSE (processor.errorShown);
    EXPECT_EQ (processor.instance->getSampleRate(), 96000.0);
}

TEST_F (Hosting, RestoringWithoutAPluginForgetsTheOneThatWaited)
{
    juce::XmlElement waiting ("Veltra");
    auto* hosted = waiting.createNewChildElement ("Hosted");
    // An absolute path to a bundle that is not there, so the restore keeps it waiting along with
    // the slots listed below.
    hosted->setAttribute ("bundle", "/nowhere/Gone.vst3");
    auto* slot = hosted->createNewChildElement ("Slots")->createNewChildElement ("Slot");
    slot->setAttribute ("index", 4);
    slot->setAttribute ("id", "b");

    // An index too large for an int must not wrap around onto a real slot.
    auto* huge = hosted->getChildByName ("Slots")->createNewChildElement ("Slot");
    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0 and put this ID
    // into the first slot, so it is given as text and has to be rejected as out of range.
    huge->setAttribute ("index", "4294967296");
    huge->setAttribute ("id", "wrapped");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (waiting, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_EQ (processor.statusText, "Plugin not found: Gone");
    EXPECT_EQ (processor.slotIDs[4], "b");
    EXPECT_EQ (processor.slotIDs.indexOf ("wrapped"), -1);

    // A project without any Hosted element. It has to replace the waiting one, not leave it in
    // place as if nothing had been said about a plug-in.
    juce::XmlElement empty ("Veltra");
    juce::AudioProcessor::copyXmlToBinary (empty, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.statusText, "No plugin");
    EXPECT_EQ (processor.slotIDs.joinIntoString (""), "");

    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The element is still written when nothing is hosted, with an empty path. Empty slots are not
    // written, which is why the list has no children.
    EXPECT_EQ (xml->getChildByName ("Hosted")->getStringAttribute ("bundle"), "");
    EXPECT_EQ (xml->getChildByName ("Hosted")->getChildByName ("Slots")->getNumChildElements(), 0);
}

TEST_F (Hosting, ABundleWithoutInfoPlistLoadsPlaysAndComesBackWithTheProject)
{
    const auto bundle = bundleFile (fixture::plainBundle);
    ASSERT_TRUE (bundle.isDirectory());
    // Checks the fixture itself: if the build had added the file, the test would pass without
    // covering the case it is meant for.
    ASSERT_FALSE (bundle.getChildFile ("Contents").getChildFile ("Info.plist").exists());

    prepare();
    processor.selectBundle (bundle);
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    EXPECT_FALSE (processor.errorShown);
    EXPECT_EQ (processor.statusText, fixture::plainBundle.name);
    EXPECT_EQ (processor.bundlePath, bundle.getFullPathName());
    EXPECT_EQ (processor.hostedParameters.size(), 4);
    settle();

    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
    run();
    EXPECT_EQ (frame (fixture::Frame::lastNote), 67.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    Host second;
    second.prepare();
    second.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_NE (second.processor.instance, nullptr) << second.processor.statusText;
    EXPECT_EQ (second.processor.bundlePath, bundle.getFullPathName());
    second.settle();
    second.run();
    // The second processor was sent no note, so 67 shows that a state saved from this kind of
    // bundle comes back as well.
    EXPECT_EQ (second.frame (fixture::Frame::lastNote), 67.0f);
}

// A host's automation lanes follow the slot IDs: after the hosted plug-in was
// updated, remembered IDs come back in any order, some gone, one claimed twice.
TEST_F (Hosting, RestoredSlotsKeepTheirParametersWhateverTheOrder)
{
    prepare();
    loadSynth();
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto doc = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (doc, nullptr);
    auto* slots = doc->getChildByName ("Hosted")->getChildByName ("Slots");
    ASSERT_NE (slots, nullptr);
    // The slots just saved are removed, so the restore sees exactly the entries written below and
    // no others.
    slots->deleteAllChildElements();

    const auto gain = fixture::synth::gain.hostedId, cutoff = fixture::synth::cutoff.hostedId;
    const auto mix = fixture::synth::mix.hostedId, hold = fixture::synth::hold.hostedId;
    // Traced through the restore: slots 0, 2 and 6 get mix, gain and hold back. Slot 3 names a
    // parameter that does not exist and becomes free. Slot 4 asks for mix, which slot 0 already
    // has, and becomes free too. Cutoff is claimed by no entry and takes the lowest free slot,
    // which is 1.
    const std::pair<int, const char*> remembered[] = {
        { 0, mix }, { 2, gain }, { 3, "12345" /* gone */ }, { 4, mix /* twice */ }, { 6, hold },
    };

    for (const auto& [index, id] : remembered)
    {
        auto* slot = slots->createNewChildElement ("Slot");
        slot->setAttribute ("index", index);
        slot->setAttribute ("id", id);
    }

    juce::AudioProcessor::copyXmlToBinary (*doc, saved);
    Host second;
    second.prepare();
    second.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& p = second.processor;
    ASSERT_NE (p.instance, nullptr) << p.statusText;

    // The free slots go, lowest first, to the parameters no slot claimed.
    const char* ids[] = { mix, cutoff, gain, "", "", "", hold, "" };
    const char* names[] = { "Mix", "Cutoff", "Gain", "Slot 4", "Slot 5", "Slot 6", "Hold", "Slot 8" };

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (p.slotIDs[i], ids[i]);
        EXPECT_EQ (p.relays[(size_t) i]->getName (100), names[i]);
        // An empty slot has an empty ID, for which a negative index and thus no bound parameter is
        // expected.
        const auto k = second.parameterIndex (ids[i]);
        EXPECT_EQ (p.relays[(size_t) i]->getBound(), k < 0 ? nullptr : p.hostedParameters[k]);
    }

    // Joins from entry 8 onwards: four parameters are offered and all of them were placed above,
    // so the remaining slots must be empty.
    EXPECT_EQ (p.slotIDs.joinIntoString ("", 8), "");
}

TEST_F (Hosting, ARefusedBusLayoutKeepsThePlayingPluginPlaying)
{
    struct Refusing : veltra::test::FakeInstrument
    {
        Refusing() : FakeInstrument (0, 0, 2) {}
        // Says no to every layout, so adopting it has to fail whichever one the processor asks
        // for.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return false; }
    };

    prepare();
    loadSynth();
    auto* before = processor.instance.get();
    // The binding is noted as well as the instance, because a refusal that came after the relays
    // had been rebound would leave the instance in place but the host's parameters changed.
    auto* relayed = processor.relays[0]->getBound();
    ASSERT_NE (relayed, nullptr);

    EXPECT_FALSE (processor.adoptInstance (std::make_unique<Refusing>()));
    EXPECT_EQ (processor.statusText, "Bus layout refused by Fake Instrument");
    EXPECT_TRUE (processor.errorShown);
    EXPECT_EQ (processor.instance.get(), before);
    EXPECT_TRUE (processor.instanceReady.load());
    EXPECT_EQ (processor.bundlePath, bundleFile (fixture::synthBundle).getFullPathName());
    EXPECT_EQ (processor.relays[0]->getBound(), relayed);

    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    run();
    // Read without settling again, so a refused plug-in must not have restarted the fade of the
    // one that is playing.
    EXPECT_EQ (frame (fixture::Frame::lastNote), 62.0f);
    EXPECT_EQ (frame (fixture::Frame::heldNotes), 1.0f);
}

TEST_F (Hosting, AHostListenerSeesRelayGesturesAndEveryRebindAnnounced)
{
    prepare();
    HostListener host;
    // Registered before the load, so that the announcements made by the load itself are recorded.
    static_cast<juce::AudioProcessor&> (processor).addListener (&host);
    loadSynth();

    // After a load, each bound relay tells its value, and then the parameter info changes.
    const auto info = host.lastIndexOf ("info");
    ASSERT_GE (info, 0);
    std::vector<int> relayIndices;

    for (auto* relay : processor.relays)
    {
        // The index the host uses is asked from the relay, because the processor also has
        // parameters of its own and a slot number need not be the same.
        relayIndices.push_back (relay->getParameterIndex());

        if (relay->getBound() == nullptr)
            continue;

        const auto told = host.lastIndexOf ("value", relay->getParameterIndex());
        ASSERT_GE (told, 0) << relay->getName (100);
        // A host told that the info changed reads everything again, so the values have to be in
        // place by then.
        EXPECT_LT (told, info);
        EXPECT_EQ (host.events[(size_t) told].value, relay->getValue());
    }

    // A move in the hosted plug-in's editor reaches the host as one gesture of the relay.
    const auto cutoff = parameterIndex (fixture::synth::cutoff.hostedId);
    auto* hosted = processor.hostedParameters[cutoff];
    const auto slot = processor.slotIDs.indexOf (fixture::synth::cutoff.hostedId);
    ASSERT_GE (slot, 0);
    const auto index = processor.relays[(size_t) slot]->getParameterIndex();
    host.events.clear();
    hosted->beginChangeGesture();
    hosted->setValueNotifyingHost (0.8f);
    hosted->endChangeGesture();
    const auto i = std::to_string (index);
    // The whole list is compared, so the move must be reported once, inside its gesture, and no
    // other relay may speak up at the same time.
    EXPECT_EQ (host.about (relayIndices), (std::vector<std::string>{ "begin " + i, "value " + i, "end " + i }));

    // A new target unbinds its relay; the others are told again before the info changes.
    const auto gain = parameterIndex (fixture::synth::gain.hostedId);
    const auto gainSlot = processor.slotIDs.indexOf (fixture::synth::gain.hostedId);
    // Emptied so that values told during the load or the gesture cannot stand in for those the
    // rebinding has to send.
    host.events.clear();
    processor.setTargetIndex (gain);
    EXPECT_EQ (processor.relays[(size_t) gainSlot]->getName (100), "Slot " + juce::String (gainSlot + 1));
    const auto changed = host.lastIndexOf ("info");
    ASSERT_GE (changed, 0);

    for (auto* relay : processor.relays)
        if (relay->getBound() != nullptr)
            EXPECT_GE (host.lastIndexOf ("value", relay->getParameterIndex()), 0) << relay->getName (100);

    // The cutoff stands for the relays that stayed bound: its latest value has to come before the
    // last announcement.
    EXPECT_LT (host.lastIndexOf ("value", processor.relays[(size_t) slot]->getParameterIndex()), changed);
    // The listener is a local object and goes before the processor does, so it has to be taken off
    // here.
    static_cast<juce::AudioProcessor&> (processor).removeListener (&host);
}

//==============================================================================
// Many plug-ins put hidden MIDI controller stand-ins and a hidden program change
// before their own parameters, and mark meters read-only; JUCE's hosting shows
// them all as automatable.
namespace
{

namespace hiding = fixture::hiding;

const fixture::Bundle* const hidingBundles[] = { &fixture::hidingSynthBundle, &fixture::selfHidingSynthBundle };

juce::String standInId (int k)
{
    return juce::String (hiding::standInFirstId + (unsigned int) k);
}

/** The saved project with its "Slots" element replaced by the given slot IDs. */
juce::MemoryBlock withSlots (const juce::MemoryBlock& saved, const std::vector<std::pair<int, juce::String>>& slotIds)
{
    auto doc = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    auto* slots = doc->getChildByName ("Hosted")->getChildByName ("Slots");
    slots->deleteAllChildElements();

    for (const auto& [index, id] : slotIds)
    {
        auto* slot = slots->createNewChildElement ("Slot");
        slot->setAttribute ("index", index);
        slot->setAttribute ("id", id);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*doc, block);
    return block;
}

} // namespace

TEST_F (Hosting, HiddenParametersAreNeitherRelayedNorOfferedAsTargets)
{
    for (const auto* bundle : hidingBundles)
    {
        SCOPED_TRACE (bundle->name);
        Host h;
        h.prepare();
        h.processor.selectBundle (bundleFile (*bundle));
        auto& p = h.processor;
        ASSERT_NE (p.instance, nullptr) << p.statusText;
        h.settle();
        ASSERT_EQ (p.hostedParameters.size(), 1 + hiding::numStandIns + (int) hiding::own.size());

        // The slots take its own parameters in its order, the read-only meter too.
        juce::StringArray ids, names;

        for (int slot = 0; slot < 5; ++slot)
        {
            ids.add (p.slotIDs[slot]);
            names.add (p.relays[(size_t) slot]->getName (64));
        }

        EXPECT_EQ (ids.joinIntoString (","), juce::StringArray ({ hiding::level.hostedId, hiding::tone.hostedId,
                                                                    hiding::meter.hostedId, "", "" })
                                                  .joinIntoString (","));
        EXPECT_EQ (names.joinIntoString (","), "Level,Tone,Meter,Slot 4,Slot 5");
        EXPECT_EQ (p.slotIDs.joinIntoString ("", 3), "");

        juce::StringArray offered;

        for (int k = 0; k < p.hostedParameters.size(); ++k)
            if (p.isOfferedTarget (k))
                offered.add (p.hostedParameters[k]->getName (64));

        EXPECT_EQ (offered.joinIntoString (","), "Level,Tone");

        // A relay drives the parameter it is named after, into the plug-in.
        h.run();
        EXPECT_EQ (h.frame (0), 0.5f);
        p.relays[0]->setValue (0.75f);
        h.run();
        h.run();
        EXPECT_NEAR (p.hostedParameters[h.parameterIndex (hiding::level.hostedId)]->getValue(), 0.75f, 1.0e-6f);
        EXPECT_EQ (h.frame (0), 0.75f);

        // MAP learning passes over what the plug-in hides or only reports.
        p.mapMode = true;

        for (const auto& id : { juce::String (hiding::currentProgramHostedId), standInId (0), juce::String (hiding::meter.hostedId) })
        {
            auto* parameter = p.hostedParameters[h.parameterIndex (id.toRawUTF8())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (0.6f);
            parameter->endChangeGesture();
        }

        veltra::test::pumpMessages (30);
        EXPECT_TRUE (p.mapMode.load());
        EXPECT_EQ (p.layers[0].targetIndex, -1);

        const auto tone = h.parameterIndex (hiding::tone.hostedId);
        p.hostedParameters[tone]->setValueNotifyingHost (0.4f);
        veltra::test::pumpMessages (30);
        EXPECT_EQ (p.layers[0].targetIndex, tone);
    }
}

// Projects saved while every slot went to the hidden stand-ins keep their slots
// and a layer's hidden target; only slots that no ID claims skip hidden ones.
TEST_F (Hosting, HiddenParametersThatAProjectBoundComeBackWithIt)
{
    prepare();
    processor.selectBundle (bundleFile (fixture::hidingSynthBundle));
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;

    const auto driven = standInId (4);
    processor.setCurrentLayer (1);
    processor.setTargetIndex (parameterIndex (driven.toRawUTF8()));
    processor.setCurrentLayer (0);
    ASSERT_EQ (processor.layers[1].targetID, driven);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // What a build that relayed the first 128 parameters of the list saved.
    std::vector<std::pair<int, juce::String>> older;
    juce::StringArray olderIds;

    for (int slot = 0; slot < VeltraProcessor::numSlots; ++slot)
    {
        older.emplace_back (slot, torvane::hosting::hostedId (*processor.hostedParameters[slot]));
        olderIds.add (older.back().second);
    }

    juce::StringArray oneRemembered { hiding::level.hostedId, hiding::tone.hostedId, hiding::meter.hostedId };

    while (oneRemembered.size() < VeltraProcessor::numSlots)
        oneRemembered.add ({});

    oneRemembered.set (5, standInId (3));

    const struct
    {
        const char* name;
        std::vector<std::pair<int, juce::String>> slots;
        juce::StringArray restored;
    } cases[] = {
        { "every slot on a hidden parameter", older, olderIds },
        { "one slot on a hidden parameter", { { 5, standInId (3) } }, oneRemembered },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto project = withSlots (saved, c.slots);
        Host second;
        second.prepare();
        second.processor.setStateInformation (project.getData(), (int) project.getSize());
        auto& p = second.processor;
        ASSERT_NE (p.instance, nullptr) << p.statusText;

        EXPECT_EQ (p.slotIDs.joinIntoString (","), c.restored.joinIntoString (","));

        for (int slot = 0; slot < VeltraProcessor::numSlots; ++slot)
        {
            const auto k = second.parameterIndex (c.restored[slot].toRawUTF8());
            auto* expected = k < 0 || c.restored[slot] == driven ? nullptr : p.hostedParameters[k];
            ASSERT_EQ (p.relays[(size_t) slot]->getBound(), expected) << "slot " << slot + 1;
        }

        EXPECT_EQ (p.layers[1].targetID, driven);
        EXPECT_EQ (p.targetParameters[1].load(), p.hostedParameters[second.parameterIndex (driven.toRawUTF8())]);
    }
}

TEST_F (Hosting, APluginThatHidesNothingKeepsItsSlotsAndTargets)
{
    prepare();
    loadSynth();

    namespace synth = fixture::synth;
    const juce::StringArray relayed { synth::gain.hostedId, synth::cutoff.hostedId, synth::mix.hostedId, synth::hold.hostedId };
    juce::StringArray first;

    for (int slot = 0; slot < relayed.size(); ++slot)
    {
        first.add (processor.slotIDs[slot]);
        EXPECT_EQ (processor.relays[(size_t) slot]->getBound(), processor.hostedParameters[slot]);
    }

    EXPECT_EQ (first.joinIntoString (","), relayed.joinIntoString (","));
    EXPECT_EQ (processor.slotIDs.joinIntoString ("", relayed.size()), "");

    for (int k = 0; k < processor.hostedParameters.size(); ++k)
        EXPECT_TRUE (processor.isOfferedTarget (k)) << k;
}

// Some plug-in frameworks keep every host context that their factory is given and
// never free one, and JUCE's hosting hands the factory one on every call of an
// instance's getPluginDescription(). JUCE's own scan and load hand it none.
TEST_F (Hosting, LoadsAndUnloadsHandAFactoryThatKeepsHostContextsNone)
{
    prepare();
    const auto keeping = bundleFile (fixture::keepingSynthBundle);
    processor.selectBundle (keeping);
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;

    // The binary that the hosting loaded and keeps loaded, not a copy of it.
    auto* module = dlopen (fixture::keepingSynthBinary, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << dlerror();
    const auto kept = reinterpret_cast<int (*)()> (dlsym (module, "FixtureKeptHostContexts"));
    ASSERT_NE (kept, nullptr);

    const auto expectLoadedAndNothingKept = [&] (const std::string& step)
    {
        SCOPED_TRACE (step);
        ASSERT_NE (processor.instance, nullptr) << processor.statusText;

        // The flags still come from the controller that its factory makes apart.
        juce::StringArray offered;

        for (int k = 0; k < processor.hostedParameters.size(); ++k)
            if (processor.isOfferedTarget (k))
                offered.add (processor.hostedParameters[k]->getName (64));

        EXPECT_EQ (offered.joinIntoString (","), "Level,Tone");
        EXPECT_EQ (kept(), 0);
    };

    expectLoadedAndNothingKept ("first load");

    for (int round = 1; round <= 5; ++round)
    {
        processor.unload();
        EXPECT_EQ (kept(), 0) << "unload " << round;
        processor.selectBundle (keeping);
        expectLoadedAndNothingKept ("load " + std::to_string (round + 1));
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    expectLoadedAndNothingKept ("the project restored over it");

    // The count is live: a context handed to the factory directly is kept.
    struct Context final : Steinberg::FUnknown
    {
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
        Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

        int references = 1;
    } context;

    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    Steinberg::IPluginFactory3* factory = nullptr;
    ASSERT_EQ (getFactory()->queryInterface (Steinberg::IPluginFactory3_iid, reinterpret_cast<void**> (&factory)),
               Steinberg::kResultOk);
    const auto before = kept();
    factory->setHostContext (&context);
    EXPECT_EQ (kept(), before + 1);
    EXPECT_EQ (context.references, 2);
    factory->release();
    dlclose (module);
}
