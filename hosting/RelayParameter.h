#pragma once

#include "hosting/CallGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace torvane::hosting
{

/** The ID by which targets and relay slots remember a hosted parameter: its VST3
    parameter ID when the framework knows it, else its index as decimal text. */
juce::String hostedId (const juce::AudioProcessorParameter& parameter);

/** A host-visible parameter that stands in for one parameter of the hosted
    plug-in.

    The host only automates parameters declared when the plug-in was created, so
    a fixed set of relays ("slot1" .. "slot128") is declared once and bound to
    hosted parameters as plug-ins come and go. A bound relay reports the hosted
    parameter's name, text, steps and default; values travel both ways through
    an atomic value and a pending flag that the audio thread hands over.

    Host threads call setValue and the getters at any time; the hosted plug-in's
    threads call the listener callbacks; the audio thread takes the pending value;
    binding happens on the message thread only.
*/
class RelayParameter : public juce::AudioProcessorParameterWithID,
                       private juce::AudioProcessorParameter::Listener
{
public:
    /** Creates the relay for slot number 1..128, unbound. Getters that forward to
        the bound parameter pass through the gate, when one is given; a host's
        setValue also raises the shared flag, when one is given, so that the audio
        thread can skip the relays in blocks where the host set none. While the
        count of host state calls, when one is given, is above zero, every gesture
        begin and end the relay would send (the bound parameter's own, or a rebind's
        end) is owed instead, as the host would not hear it then: sendOwedGestures
        sends it later. The host hears each gesture whole or not at all: a gesture
        whose begin is still owed when it ends inside a call, or when a rebind ends
        it, is dropped; one that ends after the call waits for its begin. */
    explicit RelayParameter (int slotNumber, const CallGate* gate = nullptr, std::atomic<bool>* anySet = nullptr,
                             const std::atomic<int>* hostStateCalls = nullptr);
    ~RelayParameter() override;

    /** Binds the relay to a hosted parameter (or unbinds it with nullptr): stops
        listening to the old one, takes over the new one's value and listens to it.
        Any pending host value is dropped. A gesture that the relay forwarded from
        the old parameter is ended towards the host; binding the parameter it is
        already bound to keeps it open. Message thread only. */
    void bind (juce::AudioProcessorParameter* parameter);

    /** bind in three steps, for callers that hold the audio road's lock only for
        the swap itself: beginRebind stops listening to the bound parameter (message
        thread); setBound binds the new one as bind does (under the processing
        lock); endRebind listens to it and ends a gesture forwarded from the old one
        (message thread, with no lock held, as it calls the host). */
    void beginRebind();
    void setBound (juce::AudioProcessorParameter* parameter) noexcept;
    void endRebind();

    /** Sends the host what was held back, once: the end of a gesture it saw begin,
        the begin of one still held, or the begin and then the end of one that ended
        since. A gesture that the bound parameter began while an end was owed
        continues the held one instead: the host was never told it ended. Message
        thread, once no host state call runs. */
    void sendOwedGestures();

    /** True while a held gesture begin or end has not been sent. */
    bool owesGestures() const noexcept { return owed.load() != Owed::nothing; }

    /** The hosted parameter this relay stands for, or nullptr. */
    juce::AudioProcessorParameter* getBound() const noexcept { return bound.load(); }

    /** Audio thread: hands a value that the host set to the bound parameter, when it
        differs from the bound parameter's value by more than 1e-6. */
    void handOver() noexcept;

    /** Tells the host about the relay's value again, after a rebind. */
    void announce();

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    /** The slot's own name, "Slot " followed by its number. */
    const juce::String slotName;

private:
    /** What the host has yet to hear of the relay's gesture. */
    enum class Owed
    {
        nothing,
        end,        ///< the host saw the begin
        begin,      ///< the gesture is open; the host has heard nothing of it
        beginAndEnd ///< the gesture ended after the call; the host has heard nothing of it
    };

    bool inHostStateCall() const noexcept;
    void beginGestureTowardsHost();
    void endGestureTowardsHost (bool rebinding);
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    const CallGate* gate;
    std::atomic<bool>* const anySet;
    const std::atomic<int>* const stateCalls;
    std::atomic<juce::AudioProcessorParameter*> bound { nullptr };
    std::atomic<float> value { 0.0f };
    std::atomic<bool> pending { false };
    std::atomic<bool> gestureOpen { false }; ///< a gesture forwarded to the host has not ended
    bool gestureToEnd = false;               ///< message thread: one was open when the binding changed
    std::atomic<Owed> owed { Owed::nothing };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayParameter)
};

} // namespace torvane::hosting
