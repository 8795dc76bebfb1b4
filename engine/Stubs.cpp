/*
 * Supplies short bodies for processor members: several do nothing, and the text conversions work
 * on plain numbers. GestureWatcher listens to its parameter from construction to destruction, so
 * the parameter must outlive it.
 */
#include "engine/GestureWatcher.h"
#include "engine/ParameterWatcher.h"

VeltraProcessor::GestureWatcher::GestureWatcher (VeltraProcessor& p, juce::AudioProcessorParameter* param, int l, juce::String id)
    : processor (p), parameter (param), layer (l), parameterID (std::move (id)) { parameter->addListener (this); }
VeltraProcessor::GestureWatcher::~GestureWatcher() { parameter->removeListener (this); }
void VeltraProcessor::GestureWatcher::parameterGestureChanged (int, bool) {}
// The copy is made before the lock and the old pattern is freed after it, since copy is declared
// first; the spin lock covers only the swap.
void VeltraProcessor::publishPattern (int layer) { auto copy = layers[(size_t) layer].pattern; const juce::SpinLock::ScopedLockType l (patternLock); std::swap (copy, layers[(size_t) layer].audioPattern); }
void VeltraProcessor::getStateInformation (juce::MemoryBlock&) {}
void VeltraProcessor::setStateInformation (const void*, int) {}
void VeltraProcessor::handleAsyncUpdate() {}
void VeltraProcessor::parameterChanged (const juce::String&, float) {}
juce::String VeltraProcessor::formatTargetValue (int, float v) const { return juce::String (v); }
float VeltraProcessor::parseTargetValue (int, const juce::String& t) const { return t.getFloatValue() / 100.0f; }
std::unique_ptr<juce::XmlElement> VeltraProcessor::createHostedXml() const { return {}; }
void VeltraProcessor::releaseInstance (bool) {}
void VeltraProcessor::fail (const juce::String&) {}
