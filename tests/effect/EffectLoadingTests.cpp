/*
 * Runs the real VeltraProcessor on bundles from disk: loading an effect, refusing unsuitable
 * bundles, renegotiating buses, bypass and the settings file. The fixture class plays the host:
 * layOut and prepare set up the buses, loadEffect selects the fixture effect, settle runs blocks
 * until the fade is over, and run pushes one block of constants through the buffer that the tests
 * then inspect. The order matters, since processed samples are exact only after settle. Inputs and
 * gains are chosen so that the results are exact in float and can be compared for equality.
 */
#include "engine/PluginProcessor.h"
#include "tests/TestSupport.h"
#include "tests/support/BundleProbe.h"
#include "tests/support/HostCalls.h"
#include "tests/fixtures/Fixtures.h"

#include <gtest/gtest.h>

namespace fixture = veltra::fixture;

namespace
{

using Set = juce::AudioChannelSet;

juce::File bundleFile (const fixture::Bundle& b) { return juce::File (b.path); }

// The bundle around our own built binary; the refusal test offers it to the processor so that it
// meets itself.
juce::File builtAudioBundle()
{
    return veltra::test::bundleOfBinary (VELTRA_AUDIO_BINARY);
}

/** Veltra Audio prepared as a host would, with a four-channel host buffer: main
    left and right, then side-chain left and right. A successful load writes the
    settings file, which every process of this program shares: the tests take turns. */
struct EffectHosting : public ::testing::Test
{
    // Waits up to a minute for another test process. A failed assertion here makes GoogleTest skip
    // the test body, so no test touches the settings without the lock.
    void SetUp() override { ASSERT_TRUE (folderLock.enter (60000)); }
    void TearDown() override { folderLock.exit(); }

    // The name carries a hash of the data directory: processes that use the same folder wait for
    // one another.
    juce::InterProcessLock folderLock {
        "VeltraAudioSettings-" + juce::String::toHexString (VeltraProcessor::getDataDirectory().hashCode64())
    };
    VeltraProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    void layOut (const Set& main, const Set& sideChain)
    {
        ASSERT_TRUE (veltra::test::layOutEffect (processor, main, sideChain));
    }

    void prepare (double rate = 44100.0, int block = 64)
    {
        veltra::test::prepareAsHost (processor, rate, block);
    }

    /** One block with constant channels: main values, then side-chain values. */
    void run (std::array<float, 4> values = { 1.0f, -2.0f, 4.0f, 8.0f }, int numSamples = 64, bool bypassed = false)
    {
        // The channel count follows the current layout: 4 for stereo with a stereo side chain, 2
        // once the side chain is disabled, 3 for a mono main with a stereo side chain. In the mono
        // case values[1] already belongs to the side chain. A layout must not exceed the four
        // entries of values.
        buffer.setSize (processor.getTotalNumInputChannels(), numSamples, false, true, true);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), values[(size_t) c], numSamples);

        // Puts a note in, so that the emptiness check after the block proves something.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        EXPECT_TRUE (midi.isEmpty()) << "no MIDI comes back";
    }

    void settle()
    {
        // Ends only because processed blocks count the fade down.
        while (processor.fadeRemaining.load() > 0)
            run();

        run(); // parameter changes reach the effect with the block after they were set
    }

    // A refusal shows as a missing instance with the reason in statusText, which is why that text
    // is printed on failure.
    void loadEffect()
    {
        processor.selectBundle (bundleFile (fixture::effectBundle));
        ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    }

    // The value is normalised, 0 to 1, and reaches the audio only with a later block, so callers
    // run settle before they compare samples. An unknown ID fails the test without ending it.
    void setHosted (const char* hostedId, float normalised)
    {
        for (auto* p : processor.hostedParameters)
            if (torvane::hosting::hostedId (*p) == hostedId)
            {
                p->setValue (normalised);
                return;
            }

        ADD_FAILURE() << "no hosted parameter " << hostedId;
    }

    // Compares without a tolerance, so expected values must be exact in float, as 0.75 or 1.5 are.
    bool allSamplesAre (int channel, float value) const
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (channel, i) != value)
                return false;

        return true;
    }
};

} // namespace

TEST_F (EffectHosting, LoadsTheEffectAndFeedsItTheSideChain)
{
    prepare();
    loadEffect();

    EXPECT_EQ (processor.statusText, fixture::effectBundle.name);
    EXPECT_FALSE (processor.errorShown);
    EXPECT_TRUE (processor.instanceReady.load());
    EXPECT_EQ (processor.getLatencySamples(), fixture::effectLatency);
    // The bypass delay has to be as long as the latency told to the host, or the dry signal would
    // be shifted against the processed one by the difference.
    EXPECT_EQ (processor.bypassDelay.getNumSamples(), fixture::effectLatency);
    EXPECT_EQ (processor.instance->getChannelLayoutOfBus (true, 1), Set::stereo());

    // Only the effect's automatable parameters are offered, without its bypass.
    EXPECT_EQ (processor.hostedParameters.size(), 3);

    setHosted (fixture::effect::gain.hostedId, 0.5f);
    setHosted (fixture::effect::sidechainGain.hostedId, 0.25f);
    // With the sign flipped, a dry pass-through cannot be mistaken for processed audio.
    setHosted (fixture::effect::invert.hostedId, 1.0f);
    settle();

    // out = -(main * 0.5 + sidechain * 0.25)
    run();
    // Left: 1 * 0.5 + 4 * 0.25 = 1.5, inverted to -1.5. Right: -2 * 0.5 + 8 * 0.25 = 1, inverted
    // to -1.
    EXPECT_TRUE (allSamplesAre (0, -(0.5f + 1.0f)));
    EXPECT_TRUE (allSamplesAre (1, -(-1.0f + 2.0f)));

    // The host disables the side chain: the effect's is disabled too, and it hears silence.
    layOut (Set::stereo(), Set::disabled());
    // The changed layout reaches the loaded effect when we are prepared again. The gains set
    // earlier still apply, so the left output becomes -(1 * 0.5).
    prepare();
    EXPECT_TRUE (processor.instanceReady.load());
    EXPECT_TRUE (processor.instance->getChannelLayoutOfBus (true, 1).isDisabled());
    run();
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_TRUE (allSamplesAre (0, -0.5f));
    EXPECT_TRUE (allSamplesAre (1, 1.0f));
}

TEST_F (EffectHosting, BypassHandsOnTheDrySignalTheEffectsLatencyLater)
{
    prepare();
    loadEffect();
    settle();

    // A processed block of a ramp, then a bypassed one: the bypass starts with the
    // last 64 dry samples, which the host's delay compensation lines up.
    buffer.setSize (4, 64);

    // With the right channel negated, swapped channels show up as a wrong sign.
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 4; ++c)
            buffer.setSample (c, i, (float) (i + 1) * (c == 1 ? -1.0f : 1.0f));

    // processBlock works in place, so the ramp has to be copied before it is overwritten.
    const auto dry = buffer;
    processor.processBlock (buffer, midi);

    run ({ 0.5f, 0.5f, 0.5f, 0.5f }, 64, true);

    // Block length and latency are both 64 here, so bypassed sample 0 is dry sample 0, value 1,
    // and sample 63 is dry sample 63, value 64. None of the 0.5 input reaches the main channels
    // yet.
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), dry.getSample (0, i)) << i;
        ASSERT_EQ (buffer.getSample (1, i), dry.getSample (1, i)) << i;
        ASSERT_EQ (buffer.getSample (2, i), 0.5f) << "the side chain is not delayed";
    }
}

TEST_F (EffectHosting, RefusalsKeepTheLoadedEffectRunning)
{
    prepare();
    loadEffect();
    settle();
    // A bare address to compare with after each refusal; the processor still owns the instance.
    auto* before = processor.instance.get();

    const std::pair<juce::File, juce::String> cases[] = {
        { bundleFile (fixture::synthBundle), "Instruments are not supported" },
        { bundleFile (fixture::monoSynthBundle), "Instruments are not supported" },
        { builtAudioBundle(), "Veltra cannot host itself" },
        { bundleFile (fixture::impostorBundle), "Veltra cannot host itself" },
        { bundleFile (fixture::emptyBundle), "No VST3 plugin in Empty.vst3" },
    };

    // A refusal changes the status but not the instance, so a candidate has to be turned down
    // before it replaces anything. The block at the end shows that the old effect still runs: 1 +
    // 4 * 0.5 = 3 on the left.
    for (const auto& [file, message] : cases)
    {
        processor.selectBundle (file);
        EXPECT_EQ (processor.statusText, message);
        EXPECT_TRUE (processor.errorShown);
        EXPECT_EQ (processor.instance.get(), before) << message;
        EXPECT_TRUE (processor.instanceReady.load());

        run();
        EXPECT_TRUE (allSamplesAre (0, 1.0f + 4.0f * 0.5f)) << message; // the fixture's default gains
    }
}

TEST_F (EffectHosting, AnEffectThatRefusesOurMainLayoutIsNotLoaded)
{
    // The mono main must be in place before the load, because the effect is asked to take our
    // layout while it loads.
    layOut (Set::mono(), Set::stereo());
    prepare();
    processor.selectBundle (bundleFile (fixture::effectBundle));

    EXPECT_EQ (processor.instance, nullptr);
    EXPECT_EQ (processor.statusText, juce::String ("Bus layout refused by ") + fixture::effectBundle.name);
    EXPECT_TRUE (processor.errorShown);
}

TEST_F (EffectHosting, ALaterRefusedLayoutPassesTheAudioAndReleasesTheEffect)
{
    prepare();
    loadEffect();
    settle();

    layOut (Set::mono(), Set::stereo());
    prepare();
    // The flag drops within prepare, so the next block already skips the effect. The instance
    // itself may go later, which is why its release is polled for below.
    EXPECT_FALSE (processor.instanceReady.load());

    // Three channels now: 0.75 is the mono main, and the next two values are the side chain.
    run ({ 0.75f, -0.5f, 0.25f, 0.0f });
    EXPECT_TRUE (allSamplesAre (0, 0.75f)) << "passed through unprocessed";

    EXPECT_TRUE (veltra::test::pumpUntil ([this] { return processor.instance == nullptr; }));
    EXPECT_EQ (processor.statusText, juce::String ("Bus layout refused by ") + fixture::effectBundle.name);
    EXPECT_TRUE (processor.errorShown);
}

TEST_F (EffectHosting, RemembersRecentPluginsInItsOwnSettingsFile)
{
    const auto folder = VeltraProcessor::getDataDirectory();
    // With the folder gone, a settings.xml found below must come from this load. The lock taken in
    // SetUp keeps other test processes from losing their file here.
    ASSERT_TRUE (folder.deleteRecursively());
    // No prepare comes before this: a bundle can be selected before the host has prepared us.
    loadEffect();

    const auto settings = juce::XmlDocument::parse (folder.getChildFile ("settings.xml"));
    // parse gives null for a missing or malformed file, so this stops the test before the pointer
    // is used.
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->getTagName().equalsIgnoreCase ("VeltraSettings"));

    auto* first = settings->getFirstChildElement();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("path"), bundleFile (fixture::effectBundle).getFullPathName());
    EXPECT_FALSE (folder.getChildFile ("settings-instrument.xml").exists());
}

TEST_F (EffectHosting, AHostBufferShortOfTheDeclaredChannelsPassesDryInsteadOfReachingPastIt)
{
    prepare();
    loadEffect();
    settle();

    // Our buses declare four input channels; these buffers hold fewer, so the effect
    // would be handed channels the view does not have.
    for (const auto channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        buffer.setSize (channels, 64);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f + (float) c, 64);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < channels; ++c)
            EXPECT_TRUE (allSamplesAre (c, 0.5f + (float) c)) << c;
    }

    // A full buffer is processed again.
    run();
    // The short blocks must not leave the effect shut out: 1 + 4 * 0.5 = 3 again.
    EXPECT_TRUE (allSamplesAre (0, 1.0f + 4.0f * 0.5f));
}

// The token is matched with its case: Fx|Instrument loads although its description says
// instrument, while Instrument|fx is refused. The isInstrument flag alone therefore cannot decide.
TEST_F (EffectHosting, HostsAnInstrumentOnlyWhenFxIsOneOfItsCategoryTokens)
{
    const juce::File tagged (VELTRA_Ffxi_BUNDLE), lowerCase (VELTRA_Ffxl_BUNDLE);

    // What the rule sees: both describe themselves as instruments.
    juce::VST3PluginFormat format;

    for (const auto& [bundle, category] :
         { std::pair { tagged, "Fx|Instrument" }, std::pair { lowerCase, "Instrument|fx" } })
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());
        // Checks the premise first; otherwise a refusal below could come from a bundle that does
        // not scan.
        ASSERT_EQ (descriptions.size(), 1) << bundle.getFullPathName();
        EXPECT_EQ (descriptions[0]->category, category);
        EXPECT_TRUE (descriptions[0]->isInstrument);
    }

    prepare();
    processor.selectBundle (tagged);
    ASSERT_NE (processor.instance, nullptr) << processor.statusText;
    EXPECT_EQ (processor.statusText, "Fixture Fx Instrument");
    EXPECT_TRUE (processor.instanceReady.load());

    settle();
    run();
    EXPECT_TRUE (allSamplesAre (0, 1.0f + 4.0f * 0.5f)) << "it runs as the effect it is";

    processor.selectBundle (lowerCase);
    EXPECT_EQ (processor.statusText, "Instruments are not supported");
    // The name is that of the first bundle, so the refused one has not replaced it.
    EXPECT_EQ (processor.instance->getName(), "Fixture Fx Instrument");
}
