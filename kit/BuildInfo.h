#pragma once

#include <juce_core/juce_core.h>

namespace torvane
{

/** The libraries this build is compiled against, one credit line each, made from
    their own version macros: "JUCE " and the framework's version, then
    "Steinberg VST3 SDK " and the SDK's version. For AboutPanel::Info::dependencies. */
juce::StringArray builtWithLibraries();

} // namespace torvane
