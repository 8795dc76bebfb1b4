#pragma once

#include "engine/PluginProcessor.h"

/** Records an undo step when a user gesture on a layer parameter starts. */
class VeltraProcessor::GestureWatcher : public juce::AudioProcessorParameter::Listener
{
public:
    GestureWatcher (VeltraProcessor& processor, juce::AudioProcessorParameter* parameter, int layer, juce::String parameterID);
    ~GestureWatcher() override;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

private:
    VeltraProcessor& processor;
    juce::AudioProcessorParameter* parameter;
    int layer;
    juce::String parameterID;
};
