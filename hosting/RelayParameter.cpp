#include "hosting/RelayParameter.h"

#include <utility>

namespace torvane::hosting
{

namespace
{

// Moves `state` on as step (was, sendNow) decides, atomically; returns what the
// step that took effect said of sending now.
template <typename State, typename Step>
bool advance (std::atomic<State>& state, Step&& step)
{
    auto was = state.load();

    for (;;)
    {
        auto sendNow = false;
        const auto next = step (was, sendNow);

        if (state.compare_exchange_weak (was, next))
            return sendNow;
    }
}

} // namespace

juce::String hostedId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

RelayParameter::RelayParameter (int slotNumber, const CallGate* g, std::atomic<bool>* flag,
                                const std::atomic<int>* calls)
    : juce::AudioProcessorParameterWithID ({ "slot" + juce::String (slotNumber), 1 }, "Slot " + juce::String (slotNumber)),
      slotName ("Slot " + juce::String (slotNumber)),
      gate (g),
      anySet (flag),
      stateCalls (calls)
{
}

RelayParameter::~RelayParameter()
{
    // Nothing goes to the host from here: it is letting go of us.
    beginRebind();
    // No endRebind follows, so a gesture that beginRebind noted as open stays unsent.
    setBound (nullptr);
}

void RelayParameter::bind (juce::AudioProcessorParameter* parameter)
{
    // Binding the same parameter again skips both outer steps, which keeps the listener and an
    // open gesture, but setBound still rereads the value and drops a pending one.
    const auto changes = parameter != bound.load();

    if (changes)
        beginRebind();

    setBound (parameter);

    if (changes)
        endRebind();
}

void RelayParameter::beginRebind()
{
    if (auto* old = bound.load())
        old->removeListener (this);

    // Its end will never come through this relay now.
    gestureToEnd = gestureOpen.exchange (false) || gestureToEnd;
}

void RelayParameter::setBound (juce::AudioProcessorParameter* parameter) noexcept
{
    bound.store (parameter);
    pending.store (false);

    // Unbinding leaves the last value in place, and getValue goes on reporting it.
    if (parameter != nullptr)
        value.store (parameter->getValue());
}

void RelayParameter::endRebind()
{
    if (auto* parameter = bound.load())
        parameter->addListener (this);

    if (std::exchange (gestureToEnd, false))
        endGestureTowardsHost (true);
}

bool RelayParameter::inHostStateCall() const noexcept
{
    // JUCE's VST3 wrapper drops what reaches it during the host's setState call,
    // which would leave the host's lane touched or a begin without its end.
    return stateCalls != nullptr && stateCalls->load() > 0;
}

void RelayParameter::beginGestureTowardsHost()
{
    const auto send = advance (owed, [this] (Owed was, bool& sendNow) {
        if (was == Owed::end)
            return Owed::nothing; // the host still holds the gesture: this one continues it

        if (was == Owed::beginAndEnd)
            return Owed::begin; // the host hears the two as one

        if (was == Owed::nothing)
        {
            sendNow = ! inHostStateCall();
            return sendNow ? Owed::nothing : Owed::begin;
        }

        return was;
    });

    if (send)
        beginChangeGesture();
}

void RelayParameter::endGestureTowardsHost (bool rebinding)
{
    const auto send = advance (owed, [this, rebinding] (Owed was, bool& sendNow) {
        // The host heard nothing of a gesture that ends inside the call, and the
        // wrapper dropped the values it moved too: sending the pair later would mark
        // a touch around nothing. One that a rebind cut short is dropped as well. One
        // that ends after the call is held whole, so that its end cannot overtake the
        // begin.
        if (was == Owed::begin)
            return rebinding || inHostStateCall() ? Owed::nothing : Owed::beginAndEnd;

        if (was == Owed::nothing)
        {
            sendNow = ! inHostStateCall();
            return sendNow ? Owed::nothing : Owed::end;
        }

        return was;
    });

    if (send)
        endChangeGesture();
}

void RelayParameter::sendOwedGestures()
{
    const auto was = owed.exchange (Owed::nothing);

    if (was == Owed::begin || was == Owed::beginAndEnd)
        beginChangeGesture();

    if (was == Owed::end || was == Owed::beginAndEnd)
        endChangeGesture();
}

void RelayParameter::handOver() noexcept
{
    // The flag is cleared before the value is read. A setValue that lands in between raises it
    // again, so its value is picked up now or at the next call.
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
    // Unbound, 1.4 is stored as 1.0; bound, it is stored as given. The value goes in before the
    // flag is raised, so that handOver does not see the flag and then read the value from before
    // this call.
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

    // Clipped here too, so the limit holds whatever length the bound parameter returns; a negative
    // limit gives an empty name.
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
    // A report of the value already held stops here, so the host is not told again of what it set
    // itself.
    if (std::abs (newValue - value.load()) < 1.0e-6f)
        return;

    value.store (newValue);
    pending.store (false);
    sendValueChangedMessageToListeners (newValue);
}

void RelayParameter::parameterGestureChanged (int, bool gestureIsStarting)
{
    // The host sees each gesture begin once and end once; an end whose beginning
    // reached another binding (or was already ended by a rebind) is not passed on.
    if (gestureIsStarting)
    {
        if (! gestureOpen.exchange (true))
            beginGestureTowardsHost();
    }
    else if (gestureOpen.exchange (false))
    {
        endGestureTowardsHost (false);
    }
}

} // namespace torvane::hosting
