#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace torvane::hosting
{

/** How a hosted VST3 plug-in marks one of its parameters for a host's lists;
    JUCE's VST3 hosting reads only the automatable and bypass marks. */
struct ParameterFlags
{
    bool hidden = false;   ///< no user should see it (MIDI controller stand-ins, program changes)
    bool readOnly = false; ///< the plug-in reports it (a meter); nothing should drive it
};

/** The flags of each of the instance's parameters, indexed like its getParameters(),
    as the plug-in's own edit controller gives them, matched to JUCE's parameters by
    VST3 parameter ID. The controller is the component itself when it answers as
    one, else a separate one made for this call, and dropped again, from the factory
    of the binary that JUCE's hosting loaded from `bundle`, the .vst3 folder the
    instance was created from. Parameters that the controller does not list, and
    every parameter of an instance that is not a VST3 plug-in (or whose controller
    cannot be reached, as when `bundle` is not given), get no flags: they are shown
    as before.

    The instance is never asked for its description: JUCE's hosting hands the
    plug-in's factory a host context each time, and some factories keep every one.

    Message thread, once per load: it calls into the plug-in's controller and may
    create one. */
std::vector<ParameterFlags> readParameterFlags (juce::AudioPluginInstance& instance, const juce::File& bundle);

} // namespace torvane::hosting
