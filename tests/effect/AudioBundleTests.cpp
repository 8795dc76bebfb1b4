/*
 * Checks the built effect bundle by two routes. LoadedBundle lets JUCE host the plug-in, for its
 * description, buses and parameters, while Factory opens the binary's VST3 factory directly, for
 * class records and the edit controller. Where a test needs a raw interface, it gets a counted
 * reference through queryInterface or createInstance and gives it back with release. The bus
 * layout and the parameter count are what set this effect apart from an instrument: a main input,
 * no event buses and no parameters for MIDI controllers.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/BundleProbe.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

namespace
{

using namespace Steinberg;
using veltra::test::componentOf;
using veltra::test::toString;

juce::File builtBundle()
{
    return veltra::test::bundleOfBinary (VELTRA_AUDIO_BINARY);
}

// The unnamed namespace keeps this type and builtBundle local to this source file, so same-named
// helpers in another test source can be linked into the same program without clashing.
struct LoadedBundle : veltra::test::LoadedBundle
{
    LoadedBundle() : veltra::test::LoadedBundle (builtBundle()) {}
};

struct Factory : veltra::test::LoadedFactory
{
    Factory() : veltra::test::LoadedFactory (VELTRA_AUDIO_BINARY) {}
};

} // namespace

TEST (AudioBundle, CarriesItsIdentifierInInfoPlist)
{
    auto plist = juce::XmlDocument::parse (builtBundle().getChildFile ("Contents/Info.plist"));
    ASSERT_NE (plist, nullptr);
    EXPECT_TRUE (plist->getAllSubText().contains ("com.torvanebrenmor.veltraaudio"));
}

TEST (AudioBundle, DescribesOneEffectWithItsIdentity)
{
    LoadedBundle loaded;
    ASSERT_EQ (loaded.descriptions.size(), 1);

    const auto& d = *loaded.descriptions[0];
    EXPECT_EQ (d.name, "Veltra Audio");
    EXPECT_EQ (d.manufacturerName, "Torvane Brenmor");
    EXPECT_EQ (d.version, "0.1.4");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (AudioBundle, ClassesCarryTheEffectsFlagsCategoryAndCode)
{
    Factory f;
    ASSERT_NE (f.factory, nullptr);
    // A VST3 plug-in registers its audio component and its edit controller as separate classes;
    // the loop demands the same identity of both.
    ASSERT_EQ (f.factory->countClasses(), 2);

    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo2 info {};
        ASSERT_EQ (f.factory->getClassInfo2 (i, &info), kResultOk);
        // Adds the class category to any failure message in this pass, which tells the two
        // otherwise equal records apart.
        SCOPED_TRACE (info.category);

        EXPECT_STREQ (info.name, "Veltra Audio");
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_STREQ (info.vendor, "Torvane Brenmor");
        EXPECT_STREQ (info.version, "0.1.4");
        // The class ID is 16 raw bytes without a terminator, hence the explicit ranges. JUCE
        // places the manufacturer code in bytes 8 to 11 and the plug-in code in bytes 12 to 15.
        // Hosts find a saved plug-in by this ID, so changing either code makes it a different
        // plug-in to them.
        EXPECT_EQ (std::string (info.cid + 12, info.cid + 16), "Vlt1");
        EXPECT_EQ (std::string (info.cid + 8, info.cid + 12), "Tvbm");
    }
}

TEST (AudioBundle, FactoryNamesTheMakerWithoutAddresses)
{
    Factory f;
    ASSERT_NE (f.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (f.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Torvane Brenmor");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, (int32) PFactoryInfo::kUnicode);
}

TEST (AudioBundle, AnnouncesInputAsMainAndSidechainAsAuxiliaryWithoutEvents)
{
    LoadedBundle loaded;
    ASSERT_NE (loaded.instance, nullptr);

    using namespace Steinberg::Vst;
    auto* component = componentOf (*loaded.instance);
    ASSERT_NE (component, nullptr);
    EXPECT_EQ (component->getBusCount (kAudio, kInput), 2);
    EXPECT_EQ (component->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kInput), 0);
    EXPECT_EQ (component->getBusCount (kEvent, kOutput), 0);

    struct Expected
    {
        BusDirection direction;
        int index;
        const char* name;
        BusType type;
    };

    // Indices count separately for each direction: the sidechain is input 1, and the output starts
    // again at 0.
    for (const auto& e : { Expected { kInput, 0, "Input", kMain }, Expected { kInput, 1, "Sidechain", kAux },
                           Expected { kOutput, 0, "Output", kMain } })
    {
        BusInfo info {};
        ASSERT_EQ (component->getBusInfo (kAudio, e.direction, e.index, info), kResultOk) << e.name;
        EXPECT_EQ (toString (info.name), e.name);
        EXPECT_EQ (info.busType, e.type) << e.name;
        EXPECT_EQ (info.channelCount, 2) << e.name;
        // Applies to the sidechain too, which must be active by default despite its auxiliary
        // type.
        EXPECT_NE (info.flags & BusInfo::kDefaultActive, 0u) << e.name;
    }
}

TEST (AudioBundle, ShowsLayersRelaysAndBypassButNoMidiControllers)
{
    LoadedBundle loaded;
    ASSERT_NE (loaded.instance, nullptr);
    const auto& params = loaded.instance->getParameters();
    // An exact count: 16 + 128 + 1 = 145 leaves no room for extra parameters standing in for MIDI
    // controllers. Bypass therefore has to be the last one, at index 144.
    ASSERT_EQ (params.size(), 16 + 128 + 1);

    EXPECT_EQ (params[0]->getName (100), "Length");
    EXPECT_EQ (params[15]->getName (100), "One Shot 4");

    for (int slot = 1; slot <= 128; ++slot)
        EXPECT_EQ (params[15 + slot]->getName (100), "Slot " + juce::String (slot));

    auto* bypass = loaded.instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, params.getLast());
    EXPECT_EQ (bypass->getName (100), "Bypass");
}

TEST (AudioBundle, AssignsNoParameterToAnyMidiController)
{
    Factory f;
    ASSERT_NE (f.factory, nullptr);

    // Searches by category, so the test does not depend on the order in which the factory lists
    // its classes. The first controller found ends the test, and the FAIL below is reached when
    // there is none.
    for (int32 i = 0; i < f.factory->countClasses(); ++i)
    {
        PClassInfo2 info {};
        f.factory->getClassInfo2 (i, &info);

        // The conversion to std::string makes this compare characters; two plain char pointers
        // would compare addresses.
        if (std::string (info.category) != kVstComponentControllerClass)
            continue;

        Vst::IEditController* controller = nullptr;
        ASSERT_EQ (f.factory->createInstance (info.cid, Vst::IEditController::iid, (void**) &controller), kResultOk);
        ASSERT_NE (controller, nullptr);

        Vst::IMidiMapping* mapping = nullptr;
        // The mapping interface itself must exist; it is expected to answer kResultFalse for each
        // controller number tried, meaning that no parameter is assigned.
        ASSERT_EQ (controller->queryInterface (Vst::IMidiMapping::iid, (void**) &mapping), kResultOk);

        for (const Vst::CtrlNumber number : { Vst::kCtrlModWheel, Vst::kCtrlVolume, Vst::kPitchBend })
        {
            Vst::ParamID id = 12345;
            EXPECT_EQ (mapping->getMidiControllerAssignment (0, 0, number, id), kResultFalse) << number;
        }

        mapping->release();
        controller->release();
        return;
    }

    FAIL() << "no controller class";
}

TEST (AudioBundle, AcceptsOnlyMatchingMainArrangementsFromTheHost)
{
    LoadedBundle loaded;
    ASSERT_NE (loaded.instance, nullptr);
    auto* component = componentOf (*loaded.instance);
    ASSERT_NE (component, nullptr);

    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor), kResultOk);

    using namespace Vst::SpeakerArr;

    struct Row
    {
        Vst::SpeakerArrangement main, sideChain, output;
        bool accepted;
    };

    // The main input and output must match and be mono or stereo, while the sidechain may be
    // either, independently of them. Hence mono in with stereo out fails, a three-channel
    // sidechain fails, and 5.1 fails even though both main sides agree.
    const Row rows[] = {
        { kStereo, kStereo, kStereo, true }, { kMono, kStereo, kMono, true },   { kMono, kMono, kMono, true },
        { kStereo, kMono, kStereo, true },   { kMono, kStereo, kStereo, false }, { kStereo, kStereo, kMono, false },
        { kStereo, k30Cine, kStereo, false }, { k51, kStereo, k51, false },
    };

    // All rows go to the same processor, so each answer must hold whatever arrangement the rows
    // before it left in place.
    for (const auto& row : rows)
    {
        // The array position is the bus index, so the main input comes first and the sidechain
        // second, as in the bus test above.
        Vst::SpeakerArrangement inputs[] = { row.main, row.sideChain };
        Vst::SpeakerArrangement outputs[] = { row.output };
        EXPECT_EQ (processor->setBusArrangements (inputs, 2, outputs, 1), row.accepted ? kResultTrue : kResultFalse)
            << row.main << " " << row.sideChain << " " << row.output;
    }

    // Must happen while loaded is still alive, since its destruction at the end of the test takes
    // the plug-in away.
    processor->release();
}
