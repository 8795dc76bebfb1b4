#include "engine/ParameterWatcher.h"

void VeltraProcessor::setTargetIndex (int index)
{
    // An index out of range becomes -1, which clears the current layer's target.
    const auto i = juce::isPositiveAndBelow (index, hostedParameters.size()) ? index : -1;
    const auto current = currentLayer.load();

    if (i >= 0)
        for (int l = 0; l < numLayers; ++l)
            if (layers[(size_t) l].targetIndex == i)
            {
                if (l != current)
                    return; // a parameter is driven by one layer at most

                break;
            }

    // The slots are worked out, and the relays that change stop and start listening,
    // outside the audio road's lock: with thousands of hosted parameters that work
    // would silence the blocks that find the lock taken. Only the swap is inside.
    auto* parameter = i >= 0 ? hostedParameters[i] : nullptr;
    std::array<bool, numSlots> changes {};

    {
        const juce::ScopedLock sl (instanceLock);
        const auto id = parameter != nullptr ? torvane::hosting::hostedId (*parameter) : juce::String();
        auto targets = currentTargets();
        targets[(size_t) current] = parameter;
        auto plan = planSlots (true, targets);

        for (size_t slot = 0; slot < changes.size(); ++slot)
        {
            // The flags are settled once, before any binding changes, so that beginRebind,
            // setBound and endRebind reach the same relays.
            changes[slot] = relays[slot]->getBound() != plan.bound[slot];

            if (changes[slot])
                relays[slot]->beginRebind();
        }

        const juce::SpinLock::ScopedLockType pl (processLock);
        auto& layer = layers[(size_t) current];
        layer.targetIndex = i;
        targetParameters[(size_t) current] = parameter;
        layer.targetID = id;
        // Swapping avoids copying strings under processLock; the old IDs go with plan, after that
        // lock is released.
        slotIDs.swapWith (plan.ids);

        for (size_t slot = 0; slot < changes.size(); ++slot)
            if (changes[slot])
                relays[slot]->setBound (plan.bound[slot]);
    }

    for (size_t slot = 0; slot < changes.size(); ++slot)
        if (changes[slot])
            relays[slot]->endRebind();

    announceRelays();

    // The counter stays raised while the new target's range is reset to the full 0 to 1.
    ++internalChanges;
    setInternally (idOf ("min", current), 0.0f);
    setInternally (idOf ("max", current), 1.0f);
    --internalChanges;

    mapMode = false;
    notifyHosted();
}

bool VeltraProcessor::isOfferedTarget (int index) const
{
    if (! juce::isPositiveAndBelow (index, hostedParameters.size()))
        return false;

    const auto& flags = hostedFlags[(size_t) index];
    return ! flags.hidden && ! flags.readOnly;
}

juce::String VeltraProcessor::formatTargetValue (int layer, float value) const
{
    value = juce::jlimit (0.0f, 1.0f, value);

    // The gate is entered before the pointer is read, so the plug-in cannot be deleted between the
    // read and the calls.
    const torvane::hosting::CallGate::Scope inFlight (&hostedCalls);

    if (auto* target = targetParameters[(size_t) layer].load())
    {
        const auto text = target->getText (value, 32).trim();
        const auto label = target->getLabel().trim();

        // "50" with label "Hz" becomes "50 Hz", while a text that already ends in the label is
        // left alone.
        if (label.isNotEmpty() && ! text.endsWithIgnoreCase (label))
            return text + " " + label;

        return text;
    }

    // Without a target the value reads as a percentage: 0.376 gives "38 %".
    return juce::String ((int) std::nearbyint (value * 100.0f)) + " %";
}

float VeltraProcessor::parseTargetValue (int layer, const juce::String& text) const
{
    const torvane::hosting::CallGate::Scope inFlight (&hostedCalls);

    if (auto* target = targetParameters[(size_t) layer].load())
        return target->getValueForText (text);

    return text.getFloatValue() / 100.0f;
}

void VeltraProcessor::learnTarget()
{
    // The exchange takes the index and leaves -1, meaning none, so one touch is handled once.
    const auto learned = learnedIndex.exchange (-1);

    if (learned < 0 || ! mapMode)
        return;

    for (int l = 0; l < numLayers; ++l)
    {
        if (layers[(size_t) l].targetIndex == learned)
        {
            if (l != currentLayer.load())
            {
                // Layers count from 0 inside and from 1 in the message.
                fail ("Already driven by layer " + juce::String (l + 1));
                return;
            }

            break;
        }
    }

    mapMode = false;
    setTargetIndex (learned);
}

//==============================================================================
VeltraProcessor::ParameterWatcher::ParameterWatcher (VeltraProcessor& p, juce::AudioProcessorParameter* param, int i)
    : processor (p), parameter (param), index (i)
{
    parameter->addListener (this);
}

VeltraProcessor::ParameterWatcher::~ParameterWatcher()
{
    parameter->removeListener (this);
}

void VeltraProcessor::ParameterWatcher::parameterValueChanged (int, float)
{
    if (! processor.mapMode)
        return;

    // The engine itself moves the targets every 32 samples; that says nothing about the user.
    for (auto& target : processor.targetParameters)
        if (target.load() == parameter)
            return;

    // The index is stored before the trigger, so the update it brings finds it.
    processor.learnedIndex = index;
    processor.triggerAsyncUpdate();
}

// A gesture counts even on a parameter that is already a target, unlike a mere value change, so
// learnTarget can report one that another layer drives.
void VeltraProcessor::ParameterWatcher::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (! gestureIsStarting || ! processor.mapMode)
        return;

    processor.learnedIndex = index;
    processor.triggerAsyncUpdate();
}
