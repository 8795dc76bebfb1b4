#pragma once

#include "engine/PluginProcessor.h"

/** Reports a hosted parameter that the user touched while MAP mode is on. */
class VeltraProcessor::ParameterWatcher : public juce::AudioProcessorParameter::Listener
{
public:
    ParameterWatcher (VeltraProcessor& processor, juce::AudioProcessorParameter* parameter, int index);
    ~ParameterWatcher() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    VeltraProcessor& processor;
    juce::AudioProcessorParameter* parameter;
    int index;
};
