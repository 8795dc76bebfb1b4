/*
 * Joins the major, minor and patch numbers with dots, so a library upgrade changes the credits by
 * a rebuild, without any text to edit here.
 */
#include "kit/BuildInfo.h"

#include <pluginterfaces/vst/vsttypes.h>

namespace torvane
{

juce::StringArray builtWithLibraries()
{
    const auto juceVersion = juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION) + "."
                             + juce::String (JUCE_BUILDNUMBER);
    const auto sdkVersion =
        juce::String (kVstVersionMajor) + "." + juce::String (kVstVersionMinor) + "." + juce::String (kVstVersionSub);

    return { "JUCE " + juceVersion, "Steinberg VST3 SDK " + sdkVersion };
}

} // namespace torvane
