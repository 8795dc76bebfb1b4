#pragma once

#include <juce_core/juce_core.h>

namespace veltra
{

/** A name for layer 0..3: the base name for layer 0, else the base name followed
    by the layer number ("Pattern", "Pattern2", "start3", "target4"). */
juce::String layerName (const char* name, int layer);

/** Decodes a hosted plug-in's state from JUCE's Base64 text form ("size.chars"),
    with white space around the size skipped as JUCE's own reader does.
    The text comes from a host project, so a size prefix that the characters
    cannot fill, or anything else malformed, gives an empty block instead of a
    huge allocation. */
juce::MemoryBlock decodeState (const juce::String& text);

/** The first child whose tag equals the given one ignoring case, or nullptr.
    Saved documents and bundle files may spell tags in any case. */
const juce::XmlElement* firstChild (const juce::XmlElement& parent, const juce::String& tag);

/** A number attribute read from a saved document; missing, unreadable and
    non-finite values give the fallback. */
double readNumber (const juce::XmlElement& element, const juce::String& attribute, double fallback);

} // namespace veltra
