#pragma once

#include "engine/PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace torvane::hosting
{

/** The settings shared by every instance of this deliverable on the machine: the
    root "VeltraSettings" with the chooser's "browseFolder" and the "Recent" list.
    Never null: a missing, unreadable or foreign file reads as an empty element.
    Message thread. */
std::unique_ptr<juce::XmlElement> readSettings();

/** Replaces the settings file with the element, creating the data folder when
    needed. The file is swapped in whole, so a failed write keeps the old one; a
    failure is silent. Message thread. */
void writeSettings (const juce::XmlElement& settings);

/** The recent plug-ins to offer in the plug-in menu, newest first: at most 8, only
    those whose bundle still exists. Message thread. */
std::vector<VeltraProcessor::RecentPlugin> readRecentPlugins();

} // namespace torvane::hosting
