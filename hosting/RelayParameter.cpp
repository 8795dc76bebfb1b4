#include "hosting/RelayParameter.h"

namespace torvane::hosting
{

juce::String hostedId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

RelayParameter::RelayParameter (int slotNumber, const CallGate* g, std::atomic<bool>* flag)
    : juce::AudioProcessorParameterWithID ({ "slot" + juce::String (slotNumber), 1 }, "Slot " + juce::String (slotNumber)),
      slotName ("Slot " + juce::String (slotNumber)),
      gate (g),
      anySet (flag)
{
}

RelayParameter::~RelayParameter()
{
    bind (nullptr);
}

void RelayParameter::bind (juce::AudioProcessorParameter* parameter)
{
    if (auto* old = bound.load())
        old->removeListener (this);

    bound.store (parameter);
    pending.store (false);

    if (parameter != nullptr)
    {
        value.store (parameter->getValue());
        parameter->addListener (this);
    }
}

void RelayParameter::handOver() noexcept
{
    if (! pending.exchange (false))
        return;

    if (auto* target = bound.load())
    {
        auto v = value.load();

        if (std::abs (target->getValue() - v) > 1.0e-6f)
            target->setValue (v);
    }
}

void RelayParameter::announce()
{
    if (bound.load() != nullptr)
        sendValueChangedMessageToListeners (value.load());
}

float RelayParameter::getValue() const
{
    return value.load();
}

void RelayParameter::setValue (float newValue)
{
    value.store (bound.load() != nullptr ? newValue : juce::jlimit (0.0f, 1.0f, newValue));
    pending.store (true);

    if (anySet != nullptr)
        anySet->store (true);
}

float RelayParameter::getDefaultValue() const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getDefaultValue();

    return 0.0f;
}

juce::String RelayParameter::getName (int maximumStringLength) const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getName (maximumStringLength).substring (0, juce::jmax (0, maximumStringLength));

    return slotName.substring (0, juce::jmax (0, maximumStringLength));
}

juce::String RelayParameter::getLabel() const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getLabel();

    return {};
}

int RelayParameter::getNumSteps() const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getNumSteps();

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool RelayParameter::isDiscrete() const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->isDiscrete();

    return false;
}

bool RelayParameter::isBoolean() const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->isBoolean();

    return false;
}

juce::String RelayParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getText (normalisedValue, maximumStringLength);

    return juce::String (normalisedValue, 2);
}

float RelayParameter::getValueForText (const juce::String& text) const
{
    const CallGate::Scope inFlight (gate);

    if (auto* p = bound.load())
        return p->getValueForText (text);

    return juce::jlimit (0.0f, 1.0f, text.getFloatValue());
}

void RelayParameter::parameterValueChanged (int, float newValue)
{
    if (std::abs (newValue - value.load()) < 1.0e-6f)
        return;

    value.store (newValue);
    pending.store (false);
    sendValueChangedMessageToListeners (newValue);
}

void RelayParameter::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting)
        beginChangeGesture();
    else
        endChangeGesture();
}

} // namespace torvane::hosting
