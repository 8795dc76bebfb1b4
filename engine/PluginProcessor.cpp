#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/GestureWatcher.h"
#include "engine/ParameterWatcher.h"
#include "kit/Palette.h"

namespace
{

juce::String layerSuffix (int layer)
{
    return layer == 0 ? juce::String() : juce::String (layer + 1);
}

// Index 13 with a count of 16 gives "Custom (16 bars)", and with a count of 1 "Custom (1 bar)". An
// index outside the choices gives an empty text.
juce::String lengthText (int index, int customCount)
{
    if (index >= 0 && index < veltra::numFixedLengths)
        return veltra::lengths[index].label;

    if (index == veltra::numFixedLengths)
        return "Custom (" + (customCount == 1 ? juce::String ("1 bar") : juce::String (customCount) + " bars") + ")";

    return {};
}

int lengthIndexForText (const juce::String& text, const juce::StringArray& choices)
{
    // Tested first because the displayed text carries the bar count, as in "Custom (16 bars)", and
    // so would not equal the plain choice "Custom".
    if (text.containsIgnoreCase ("custom"))
        return veltra::numFixedLengths;

    const auto trimmed = text.trim();

    for (int i = 0; i < choices.size(); ++i)
        if (trimmed.equalsIgnoreCase (choices[i]))
            return i;

    // Unrecognised text falls back to "1 bar", which is also the parameter's default.
    return 5;
}

} // namespace

//==============================================================================
VeltraProcessor::VeltraProcessor()
    : juce::AudioProcessor (makeBuses()),
      parameters (*this, nullptr, parameterTreeType, createParameterLayout())
{
    for (auto& bars : customBars)
        bars = 16;

    accentHue = torvane::randomHue();
    subBlockMidi.ensureSize (subBlockMidiCapacity);
    random.setSeedRandomly();

    for (int i = 0; i < numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        layer.length = parameters.getRawParameterValue (idOf ("length", i));
        layer.min = parameters.getRawParameterValue (idOf ("min", i));
        layer.max = parameters.getRawParameterValue (idOf ("max", i));
        layer.oneShot = parameters.getRawParameterValue (idOf ("oneShot", i));

        rangeIDs[(size_t) i] = { idOf ("min", i), idOf ("max", i) };
        parameters.addParameterListener (rangeIDs[(size_t) i].first, this);
        parameters.addParameterListener (rangeIDs[(size_t) i].second, this);

        for (auto* name : { "length", "min", "max", "oneShot" })
        {
            const auto id = idOf (name, i);
            gestureWatchers.push_back (std::make_unique<GestureWatcher> (*this, parameters.getParameter (id), i, id));
        }

        for (int c = 0; c < 4; ++c)
            layer.pattern.cells.push_back (veltra::randomCell (random));

        publishPattern (i);
    }

    for (int slot = 1; slot <= numSlots; ++slot)
    {
        auto* relay = new torvane::hosting::RelayParameter (slot, &hostedCalls, &relaysSet, &hostStateCalls);
        relays.push_back (relay);
        addParameter (relay);
        slotIDs.add ({});
    }

    startTimer (500);
}

VeltraProcessor::~VeltraProcessor()
{
    // The watchers refer to this processor and to its parameters, so they go while both are still
    // whole.
    while (! gestureWatchers.empty())
        gestureWatchers.pop_back();

    for (int i = 0; i < numLayers; ++i)
    {
        parameters.removeParameterListener (idOf ("min", i), this);
        parameters.removeParameterListener (idOf ("max", i), this);
    }

    // From here on neither the timer nor a pending update can call into a processor that is being
    // taken apart.
    stopTimer();
    cancelPendingUpdate();

    // These hold pointers to parameters of the hosted plug-in and must be gone before it is
    // deleted below.
    while (! parameterWatchers.empty())
        parameterWatchers.pop_back();

    // Declared outside the locked scope so that the instance outlives both locks.
    std::unique_ptr<juce::AudioPluginInstance> detached;
    bool wasPrepared = false;

    {
        const juce::ScopedLock sl (instanceLock);
        const juce::SpinLock::ScopedLockType pl (processLock);

        // Without ending open gestures: the host is letting go of us.
        for (auto* relay : relays)
        {
            relay->beginRebind();
            relay->setBound (nullptr);
        }

        // The targets point into the hosted plug-in; they are cleared under the same locks that
        // detach it, so none is left pointing at a deleted parameter.
        for (auto& target : targetParameters)
            target = nullptr;

        instanceReady = false;
        // Copied while the lock is held, because the decision to release resources is made after
        // it is dropped.
        wasPrepared = prepared;
        detached = std::move (instance);
    }

    // The hosted plug-in is released and deleted outside the locks: its
    // destructor may take as long as it likes.
    if (detached != nullptr)
    {
        if (wasPrepared)
            detached->releaseResources();

        detached.reset();
    }

    retired.clear();
    listeners.clear();
}

juce::AudioProcessor::BusesProperties VeltraProcessor::makeBuses()
{
#if VELTRA_EFFECT
    // The side chain is input bus 1 here; the audio road and the bus negotiation read it there.
    auto properties = BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    properties.addBus (false, "Output", juce::AudioChannelSet::stereo(), true);
    return properties;
#else
    // With no main input, the side chain is input bus 0 in this build, so a bus index means
    // different things in the two builds.
    return BusesProperties()
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
#endif
}

juce::String VeltraProcessor::idOf (const char* name, int layer)
{
    return juce::String (name) + layerSuffix (layer);
}

// Runs from the constructor's initialiser list, before the constructor body. The callbacks capture
// this and read members only when called, so the length text follows later changes of customBars.
juce::AudioProcessorValueTreeState::ParameterLayout VeltraProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray choices;

    for (auto& length : veltra::lengths)
        choices.add (length.label);

    // Must stay last: its index has to equal numFixedLengths, 13, which lengthText and
    // lengthIndexForText take as the custom choice.
    choices.add ("Custom");

    for (int i = 0; i < numLayers; ++i)
    {
        const auto nameSuffix = i == 0 ? juce::String() : " " + juce::String (i + 1);

        // The text callback captures choices by value, since the local array is gone once the
        // layout is returned.
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { idOf ("length", i), 1 },
            "Length" + nameSuffix,
            choices,
            5,
            juce::AudioParameterChoiceAttributes()
                .withStringFromValueFunction ([this, i] (int index, int) { return lengthText (index, customBars[(size_t) i].load()); })
                .withValueFromStringFunction ([choices] (const juce::String& text) { return lengthIndexForText (text, choices); })));

        // The defaults 0 and 1 give a new layer the full range. The stored value stays in 0..1;
        // only its text goes through the layer's target formatting and parsing.
        for (auto [id, name, defaultValue] : { std::tuple { "min", "Min", 0.0f }, std::tuple { "max", "Max", 1.0f } })
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                juce::ParameterID { idOf (id, i), 1 },
                name + nameSuffix,
                juce::NormalisableRange<float> (0.0f, 1.0f),
                defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction ([this, i] (float value, int) { return formatTargetValue (i, value); })
                    .withValueFromStringFunction ([this, i] (const juce::String& text) { return parseTargetValue (i, text); })));
        }
    }

    // A separate loop places these after every length, min and max. The order of adding is the
    // order of the parameter list: 12 come first, then these 4, then the relay slots, so merging
    // the loops would shift indices.
    for (int i = 0; i < numLayers; ++i)
    {
        const auto nameSuffix = i == 0 ? juce::String() : " " + juce::String (i + 1);

        layout.add (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { idOf ("oneShot", i), 1 },
            "One Shot" + nameSuffix,
            false,
            juce::AudioParameterBoolAttributes()
                .withStringFromValueFunction ([] (bool value, int) { return value ? juce::String ("One Shot") : juce::String ("Loop"); })
                .withValueFromStringFunction ([] (const juce::String& text) {
                    // "One Shot" and "1" read as true, "Loop" and "0" as false.
                    return text.containsIgnoreCase ("one") || std::atoi (text.toRawUTF8()) != 0;
                })));
    }

    return layout;
}

//==============================================================================
const juce::String VeltraProcessor::getName() const
{
    return JucePlugin_Name;
}

double VeltraProcessor::getTailLengthSeconds() const { return tailSeconds.load(); }
// VELTRA_EFFECT is used as a value here, so it must be defined as a number, not merely defined.
bool VeltraProcessor::acceptsMidi() const { return ! VELTRA_EFFECT; }
bool VeltraProcessor::producesMidi() const { return false; }
bool VeltraProcessor::isMidiEffect() const { return false; }
bool VeltraProcessor::hasEditor() const { return true; }
int VeltraProcessor::getNumPrograms() { return 1; }
int VeltraProcessor::getCurrentProgram() { return 0; }
void VeltraProcessor::setCurrentProgram (int) {}
void VeltraProcessor::changeProgramName (int, const juce::String&) {}

const juce::String VeltraProcessor::getProgramName (int)
{
    // Hosts and the VST3 validator reject a program list whose only entry has no name.
    return "Default";
}

bool VeltraProcessor::getPluginHasMainInput() const
{
    return VELTRA_EFFECT != 0;
}

juce::AudioProcessorEditor* VeltraProcessor::createEditor()
{
    return new VeltraEditor (*this);
}

bool VeltraProcessor::isOnMessageThread()
{
    // Asking without creating matters: a manager created here would adopt the calling thread as
    // the message thread and make the answer wrong. With no manager the answer is false.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

//==============================================================================
void VeltraProcessor::notifyPattern()
{
    // The listener list has no lock of its own, so this belongs on the message thread, as does
    // notifyHosted.
    listeners.call ([] (Listener& l) { l.patternChanged(); });
}

void VeltraProcessor::notifyHosted()
{
    listeners.call ([] (Listener& l) { l.hostedPluginChanged(); });
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in wrapper calls this for each new instance and takes ownership of the result.
    return new VeltraProcessor();
}
