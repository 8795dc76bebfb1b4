/*
 * Checks the built instrument bundle from the outside: its plist, factory, buses, parameters and
 * saved state. builtBundle derives the bundle from the binary path that the build passes as a
 * macro, and LoadedBundle opens it through the shared probe. Tests that need a loaded plug-in
 * create their own, so no parameter change carries over from one test to the next. Bus checks go
 * past the JUCE instance to the VST3 component behind it.
 */
#include "tests/support/BundleProbe.h"

#include <gtest/gtest.h>

namespace
{

using veltra::test::componentOf;
using veltra::test::toString;

juce::File builtBundle()
{
    return veltra::test::bundleOfBinary (VELTRA_INSTRUMENT_BINARY);
}

struct LoadedBundle : veltra::test::LoadedBundle
{
    LoadedBundle() : veltra::test::LoadedBundle (builtBundle()) {}
};

// With no component, the zero-initialised info comes back, and its empty name and zero channel
// count fail the caller's expectations instead of crashing the run.
Steinberg::Vst::BusInfo busInfo (juce::AudioPluginInstance& instance, Steinberg::Vst::MediaType type,
                                 Steinberg::Vst::BusDirection direction, int index)
{
    auto* component = componentOf (instance);
    Steinberg::Vst::BusInfo info {};

    if (component != nullptr)
        component->getBusInfo (type, direction, index, info);

    return info;
}

} // namespace

TEST (Bundle, CarriesItsIdentifierInInfoPlist)
{
    auto plist = juce::XmlDocument::parse (builtBundle().getChildFile ("Contents/Info.plist"));
    ASSERT_NE (plist, nullptr);
    // getAllSubText joins the text of all nested elements, so this proves that the identifier
    // occurs in the plist, not which key holds it.
    EXPECT_TRUE (plist->getAllSubText().contains ("com.torvanebrenmor.veltrainstrument"));
}

TEST (Bundle, DescribesOneInstrumentWithItsIdentity)
{
    LoadedBundle loaded;
    ASSERT_EQ (loaded.descriptions.size(), 1);

    const auto& d = *loaded.descriptions[0];
    EXPECT_EQ (d.name, "Veltra Instrument");
    EXPECT_EQ (d.manufacturerName, "Torvane Brenmor");
    EXPECT_EQ (d.version, "0.1.4");
    EXPECT_EQ (d.category, "Instrument");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (Bundle, FactoryNamesTheMakerWithoutAddresses)
{
    veltra::test::LoadedFactory f (VELTRA_INSTRUMENT_BINARY);
    ASSERT_NE (f.factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (f.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Torvane Brenmor");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Equality rather than a bit test, so any additional factory flag fails as well.
    EXPECT_EQ (info.flags, (Steinberg::int32) Steinberg::PFactoryInfo::kUnicode);
}

TEST (Bundle, AnnouncesTheSidechainAsAuxiliaryAndAMidiInput)
{
    LoadedBundle loaded;
    ASSERT_NE (loaded.instance, nullptr);
    auto& instance = *loaded.instance;

    using namespace Steinberg::Vst;
    auto* component = componentOf (instance);
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getBusCount (kAudio, kInput), 1);
    EXPECT_EQ (component->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kInput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kOutput), 0);

    // The sidechain is the sole audio input, so it sits at index 0 although its type is auxiliary.
    const auto side = busInfo (instance, kAudio, kInput, 0);
    EXPECT_EQ (toString (side.name), "Sidechain");
    EXPECT_EQ (side.busType, kAux);
    EXPECT_EQ (side.channelCount, 2);

    const auto out = busInfo (instance, kAudio, kOutput, 0);
    EXPECT_EQ (toString (out.name), "Output");
    EXPECT_EQ (out.busType, kMain);
    EXPECT_EQ (out.channelCount, 2);

    const auto midi = busInfo (instance, kEvent, kInput, 0);
    EXPECT_EQ (toString (midi.name), "MIDI Input");
    EXPECT_EQ (midi.channelCount, 16);
}

TEST (Bundle, ShowsLayerParametersThenRelaysThenBypass)
{
    LoadedBundle loaded;
    ASSERT_NE (loaded.instance, nullptr);
    const auto& params = loaded.instance->getParameters();
    // The 16 layer parameters, 128 slots and bypass make 145. This is a lower bound, so bypass is
    // fetched through its accessor below rather than by position.
    ASSERT_GE (params.size(), 16 + 128 + 1);

    // The order matters: Length, Min and Max run layer by layer in indices 0 to 11, and the four
    // One Shots follow in 12 to 15.
    const char* names[] = { "Length",   "Min",   "Max",   "Length 2", "Min 2",      "Max 2",      "Length 3",   "Min 3",
                            "Max 3",    "Length 4", "Min 4", "Max 4", "One Shot", "One Shot 2", "One Shot 3", "One Shot 4" };

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (params[i]->getName (100), names[i]) << i;

    // Slots count from 1, so Slot 1 is at index 16 and Slot 128 at index 143.
    for (int slot = 1; slot <= 128; ++slot)
        EXPECT_EQ (params[15 + slot]->getName (100), "Slot " + juce::String (slot));

    auto* bypass = loaded.instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (Bundle, StateRoundTripsThroughTheHost)
{
    // Declared outside the block so that it outlives the first plug-in, which is destroyed before
    // the second one loads; the value can then travel through the saved bytes.
    juce::MemoryBlock saved;

    {
        LoadedBundle loaded;
        ASSERT_NE (loaded.instance, nullptr);
        // Index 4 is "Min 2" in the order checked by the parameter test.
        auto* min2 = loaded.instance->getParameters()[4];
        min2->setValueNotifyingHost (0.25f);
        loaded.instance->getStateInformation (saved);
    }

    ASSERT_GT (saved.getSize(), 0u);

    LoadedBundle other;
    ASSERT_NE (other.instance, nullptr);
    other.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (other.instance->getParameters()[4]->getValue(), 0.25f, 1.0e-6f);
}
