#include "engine/ParameterWatcher.h"
#include "engine/SavedState.h"
#include "hosting/EffectBuses.h"

namespace
{

// The CFBundleIdentifier of a bundle's Contents/Info.plist, or empty.
juce::String bundleIdentifier (const juce::File& bundle)
{
    const auto plist = bundle.getChildFile ("Contents").getChildFile ("Info.plist");

    if (! plist.existsAsFile())
        return {};

    auto xml = juce::XmlDocument::parse (plist);

    if (xml == nullptr)
        return {};

    auto* dict = veltra::firstChild (*xml, "dict");

    if (dict == nullptr)
        return {};

    // A property list stores keys and values as siblings, so the value is the element right after
    // its key.
    for (auto* child : dict->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("key") || child->getAllSubText().trim() != "CFBundleIdentifier")
            continue;

        auto* value = child->getNextElement();

        if (value == nullptr)
            return {};

        // A value of another type is passed over and the search goes on.
        if (value->getTagName().equalsIgnoreCase ("string"))
            return value->getAllSubText().trim();
    }

    return {};
}

bool isOwnIdentifier (const juce::String& identifier)
{
    // load checks this before it scans the bundle, so our own plug-in is turned away after reading
    // its property list alone. A bundle without an identifier matches none of these.
    for (auto* suffix : { ".veltraaudio", ".veltrainstrument", ".veltra" })
        if (identifier.equalsIgnoreCase (juce::String (VELTRA_BUNDLE_PREFIX) + suffix))
            return true;

    return false;
}

bool isAcceptedKind (const juce::PluginDescription& description)
{
#if VELTRA_EFFECT
    // An instrument that also lists itself as an effect is accepted: the category "Instrument|Fx"
    // passes, "Instrument|Synth" does not. The comparison is case-sensitive.
    return ! description.isInstrument || juce::StringArray::fromTokens (description.category, "|", {}).contains ("Fx");
#else
    return description.isInstrument;
#endif
}

#if VELTRA_EFFECT
const char* const kindRefusal = "Instruments are not supported";
#else
const char* const kindRefusal = "Effects are not supported";
#endif

} // namespace

bool VeltraProcessor::negotiateBuses (juce::AudioProcessor& plugin) const
{
#if VELTRA_EFFECT
    return torvane::hosting::configureBuses (*this, plugin);
#else
    return torvane::hosting::configureInstrumentBuses (*this, plugin);
#endif
}

void VeltraProcessor::prepareScratch (torvane::hosting::InstrumentBlock& block, const juce::AudioProcessor& plugin)
{
    // A hosted effect processes in place, in the host's buffer.
#if VELTRA_EFFECT
    juce::ignoreUnused (block, plugin);
#else
    // Sized from the plug-in's channel counts, so this has to follow negotiateBuses.
    block.prepare (plugin, subBlockSize);
#endif
}

//==============================================================================
void VeltraProcessor::selectBundle (const juce::File& bundle)
{
    juce::String chosen;

    {
        const juce::ScopedLock sl (instanceLock);
        chosen = bundlePath;
    }

    // Choosing the bundle already recorded does not start it afresh if it is running or if a kept
    // state waits for it.
    if (chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen) && juce::File (chosen) == bundle)
    {
        if (instance != nullptr)
        {
            // The running plug-in keeps its state; only an error message gives way to its name.
            dismissError();
            return;
        }

        bool waiting;

        {
            const juce::ScopedLock sl (instanceLock);
            waiting = keptHosted != nullptr;
        }

        if (waiting)
        {
            // Restoring brings back the saved state and assignments, which a plain load of the
            // same bundle would drop.
            if (restoreKept())
                rememberRecent (bundle, instance->getName());

            return;
        }
    }

    // Only the folder form of a VST3 is taken; a single file with that extension is refused.
    if (bundle.hasFileExtension (".vst3") && bundle.isDirectory())
    {
        // No state and no target ids: the plug-in starts with its defaults and no layer drives it.
        if (load (bundle, nullptr, {}, false))
            rememberRecent (bundle, instance->getName());

        return;
    }

    fail ("Not a .vst3 plugin: " + bundle.getFileName());
}

bool VeltraProcessor::load (const juce::File& bundle, const juce::MemoryBlock* state, const juce::StringArray& targetIds, bool restoring)
{
    if (isOwnIdentifier (bundleIdentifier (bundle)))
    {
        fail ("Veltra cannot host itself");
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        fail ("No VST3 plugin in " + bundle.getFileName());
        return false;
    }

    const juce::PluginDescription* description = nullptr;

    // A bundle can hold several plug-ins; the first of the accepted kind is used.
    for (auto* d : descriptions)
        if (isAcceptedKind (*d))
        {
            description = d;
            break;
        }

    if (description == nullptr)
    {
        fail (kindRefusal);
        return false;
    }

    // Taken before the creation, which can last long enough for the host to prepare us
    // differently. adoptInstance compares it with the settings in force at the swap.
    const auto then = currentPreparation();
    juce::String error;
    auto created = format.createInstanceFromDescription (*description, then.rate, then.blockSize, error);

    if (created == nullptr)
    {
        fail ("Load failed: " + error);
        return false;
    }

    return adoptInstance (bundle, std::move (created), state, targetIds, restoring, then);
}

bool VeltraProcessor::adoptInstance (const juce::File& bundle, std::unique_ptr<juce::AudioPluginInstance> created, const juce::MemoryBlock* state,
                                     const juce::StringArray& targetIds, bool restoring, Preparation then)
{
    // The host may change our buses while the plug-in is prepared below: the swap
    // then negotiates again against what the host left.
    const auto negotiatedFor = getBusesLayout();

    if (! negotiateBuses (*created))
    {
        const auto name = created->getName();
        created.reset();
        fail ("Bus layout refused by " + name);
        return false;
    }

    created->setNonRealtime (isNonRealtime());

    if (then.prepared)
        created->prepareToPlay (then.rate, then.blockSize);

    if (state != nullptr && state->getSize() > 0)
        created->setStateInformation (state->getData(), (int) state->getSize());

    torvane::hosting::InstrumentBlock block;
    prepareScratch (block, *created);
    const auto flags = torvane::hosting::readParameterFlags (*created, bundle);

    if (instance != nullptr)
        releaseInstance (! restoring);

    {
        const juce::ScopedLock sl (instanceLock);
        const juce::SpinLock::ScopedLockType pl (processLock);

        auto ready = true;

        if (then.prepared && ! prepared)
        {
            created->releaseResources();
        }
        else if (prepared
                 && ! (then.prepared && then.rate == preparedRate && then.blockSize == preparedBlockSize
                       && negotiatedFor == getBusesLayout()))
        {
            // The host prepared us again, or laid out our buses anew, while the plug-in
            // was being created.
            if (then.prepared)
                created->releaseResources();

            ready = negotiateBuses (*created);
            created->setNonRealtime (isNonRealtime());
            created->prepareToPlay (preparedRate, preparedBlockSize);
            prepareScratch (block, *created);
        }

        instance = std::move (created);
        std::swap (instrumentBlock, block);
        heldNotes.reset();
        ++loadGeneration;
        instanceReady = ready;
        fadeLength = juce::jmax (1, juce::roundToInt (preparedRate * 10.0 / 1000.0));
        fadeRemaining = fadeLength;
        bundlePath = bundle == juce::File() ? juce::String() : bundle.getFullPathName();
        keptHosted.reset();

        hostedParameters.clear();
        hostedFlags.clear();
        auto* bypass = instance->getBypassParameter();
        const auto& all = instance->getParameters();

        for (int i = 0; i < all.size(); ++i)
            if (all[i] != bypass && all[i]->isAutomatable())
            {
                hostedParameters.add (all[i]);
                hostedFlags.push_back (flags[(size_t) i]);
            }

        for (auto& layer : layers)
            layer.targetIndex = -1;

        for (int j = 0; j < numLayers; ++j)
        {
            auto& layer = layers[(size_t) j];
            const auto wanted = targetIds[j];

            if (wanted.isNotEmpty())
                for (int k = 0; k < hostedParameters.size(); ++k)
                {
                    auto taken = false;

                    for (auto& other : layers)
                        taken = taken || other.targetIndex == k;

                    if (! taken && torvane::hosting::hostedId (*hostedParameters[k]) == wanted)
                        layer.targetIndex = k;
                }

            targetParameters[(size_t) j] = layer.targetIndex >= 0 ? hostedParameters[layer.targetIndex] : nullptr;
            layer.targetID = layer.targetIndex >= 0 ? wanted : juce::String();
        }

        bindSlots (restoring);
    }

    // block now holds the previous scratch buffer, freed here outside the locks.
    block = {};

    for (int k = 0; k < hostedParameters.size(); ++k)
        if (isOfferedTarget (k))
            parameterWatchers.push_back (std::make_unique<ParameterWatcher> (*this, hostedParameters[k], k));

    announceRelays();
    updateLatency (instance->getLatencySamples());
    tailSeconds = instance->getTailLengthSeconds();

    statusText = instance->getName();
    errorShown = false;
    notifyHosted();
    return true;
}

bool VeltraProcessor::adoptInstance (std::unique_ptr<juce::AudioPluginInstance> created, const juce::StringArray& targetIds)
{
    // With no bundle, bundlePath ends up empty.
    return adoptInstance ({}, std::move (created), nullptr, targetIds, false, currentPreparation());
}

VeltraProcessor::Preparation VeltraProcessor::currentPreparation()
{
    // The lock makes the three values belong to the same preparation.
    const juce::SpinLock::ScopedLockType pl (processLock);
    return { prepared, preparedRate, preparedBlockSize };
}

void VeltraProcessor::releaseInstance (bool forget)
{
    deleteRetired();
    listeners.call ([] (Listener& l) { l.hostedPluginAboutToChange(); });

    while (! parameterWatchers.empty())
        parameterWatchers.pop_back();

    for (auto* relay : relays)
        relay->beginRebind();

    std::unique_ptr<juce::AudioPluginInstance> detached;
    bool wasPrepared;

    {
        const juce::ScopedLock sl (instanceLock);
        const juce::SpinLock::ScopedLockType pl (processLock);
        wasPrepared = prepared;

        for (auto* relay : relays)
            relay->setBound (nullptr);

        for (int i = 0; i < numLayers; ++i)
        {
            targetParameters[(size_t) i] = nullptr;
            layers[(size_t) i].targetIndex = -1;

            if (forget)
                layers[(size_t) i].targetID.clear();
        }

        if (forget)
            for (auto& id : slotIDs)
                id.clear();

        hostedParameters.clear();
        hostedFlags.clear();
        detached = std::move (instance);
        instanceReady = false;
    }

    // Gestures forwarded from the plug-in that goes would otherwise never end.
    for (auto* relay : relays)
        relay->endRebind();

    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));

    if (detached != nullptr)
    {
        if (wasPrepared)
            detached->releaseResources();

        retire (std::move (detached));
    }

    updateLatency (0);
    tailSeconds = 0.0;
    mapMode = false;
}

void VeltraProcessor::retire (std::unique_ptr<juce::AudioPluginInstance> detached)
{
    // A host thread may still be inside a name or text getter of a parameter that
    // was just unbound; such a plug-in goes once that call has left.
    if (hostedCalls.isIdle())
        detached.reset();
    else
        retired.push_back (std::move (detached));
}

void VeltraProcessor::deleteRetired()
{
    // While a call is still inside a plug-in, the whole list waits for a later attempt.
    if (! retired.empty() && hostedCalls.isIdle())
        retired.clear();
}

bool VeltraProcessor::restoreKept()
{
    std::unique_ptr<juce::XmlElement> kept;

    {
        const juce::ScopedLock sl (instanceLock);

        if (keptHosted == nullptr)
            return false;

        // Copied because a successful load resets keptHosted while the values read here are still
        // needed.
        kept = std::make_unique<juce::XmlElement> (*keptHosted);
    }

    const auto path = kept->getStringAttribute ("bundle");
    juce::StringArray targetIds;

    // Missing attributes give empty strings, so the list stays aligned with the layers.
    for (int i = 0; i < numLayers; ++i)
        targetIds.add (kept->getStringAttribute (veltra::layerName ("target", i)));

    // A relative path would resolve against a working directory that changes
    // while plug-ins are created, so only absolute paths are loaded.
    const auto absolute = path.isNotEmpty() && juce::File::isAbsolutePath (path);
    const auto bundle = absolute ? juce::File (path) : juce::File();

    {
        const juce::ScopedLock sl (instanceLock);
        // Path and ids are stored before the load is tried, so they remain if the plug-in cannot
        // be found.
        bundlePath = absolute ? bundle.getFullPathName() : path;

        for (int i = 0; i < numLayers; ++i)
            layers[(size_t) i].targetID = targetIds[i];

        // Slots that the saved list does not mention must not keep ids from before.
        for (auto& id : slotIDs)
            id.clear();

        if (auto* slots = veltra::firstChild (*kept, "Slots"))
            for (auto* slot : slots->getChildIterator())
                if (slot->getTagName().equalsIgnoreCase ("Slot") && slot->hasAttribute ("index"))
                {
                    // Wide enough that a huge number stays out of range instead of wrapping.
                    const auto index = slot->getStringAttribute ("index").getLargeIntValue();

                    // Cut to 32 bits, 4294967297 would become 1 and land in slot 1; as a 64-bit
                    // number it is out of range and skipped.
                    if (juce::isPositiveAndBelow (index, (juce::int64) numSlots))
                        slotIDs.set ((int) index, slot->getStringAttribute ("id"));
                }
    }

    if (absolute && bundle.isDirectory())
    {
        juce::MemoryBlock state;

        // Without this element the block stays empty and adoptInstance applies no state.
        if (auto* s = veltra::firstChild (*kept, "State"))
            state = veltra::decodeState (s->getAllSubText());

        return load (bundle, &state, targetIds, true);
    }

    // A relative path such as "Plugins/Echo.vst3" is cut down to "Echo" as text, without making a
    // File of it. The kept state stays, so the restore can be tried again.
    const auto name = absolute ? bundle.getFileNameWithoutExtension()
                               : path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
    fail ("Plugin not found: " + name);
    return false;
}

void VeltraProcessor::unload()
{
    releaseInstance (true);

    {
        const juce::ScopedLock sl (instanceLock);
        bundlePath.clear();

        for (auto& layer : layers)
            layer.targetID.clear();

        // Dropped together with the path, so that choosing the same bundle later starts it afresh.
        keptHosted.reset();
    }

    statusText = "No plugin";
    errorShown = false;
    notifyHosted();
}

void VeltraProcessor::fail (const juce::String& message)
{
    // Changes only what is shown; a plug-in that is running carries on.
    statusText = message;
    errorShown = true;
    notifyHosted();
}

void VeltraProcessor::dismissError()
{
    // Without a plug-in the message stays, as there is no name to put in its place.
    if (instance == nullptr || ! errorShown)
        return;

    statusText = instance->getName();
    errorShown = false;
    notifyHosted();
}

//==============================================================================
VeltraProcessor::SlotPlan VeltraProcessor::planSlots (bool keep,
                                                      const std::array<juce::AudioProcessorParameter*, numLayers>& targets) const
{
    SlotPlan plan;
    plan.ids = slotIDs;

    if (! keep)
        for (auto& id : plan.ids)
            id.clear();

    juce::StringArray ids;

    for (auto* p : hostedParameters)
        ids.add (torvane::hosting::hostedId (*p));

    std::array<juce::AudioProcessorParameter*, numSlots> assigned {};
    std::vector<bool> claimed ((size_t) hostedParameters.size(), false);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (plan.ids[slot].isEmpty())
            continue;

        const auto k = ids.indexOf (plan.ids[slot]);

        if (k >= 0 && ! claimed[(size_t) k])
        {
            assigned[(size_t) slot] = hostedParameters[k];
            claimed[(size_t) k] = true;
        }
        else
        {
            plan.ids.set (slot, {});
        }
    }

    int freeSlot = 0;

    for (int k = 0; k < hostedParameters.size(); ++k)
    {
        // A hidden parameter keeps only a slot that remembered it.
        if (claimed[(size_t) k] || hostedFlags[(size_t) k].hidden)
            continue;

        while (freeSlot < numSlots && assigned[(size_t) freeSlot] != nullptr)
            ++freeSlot;

        if (freeSlot == numSlots)
            break;

        assigned[(size_t) freeSlot] = hostedParameters[k];
        plan.ids.set (freeSlot, ids[k]);
        claimed[(size_t) k] = true;
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* p = assigned[(size_t) slot];

        for (auto* target : targets)
            if (p != nullptr && target == p)
                p = nullptr; // a layer's target is driven by its pattern, never relayed

        plan.bound[(size_t) slot] = p;
    }

    return plan;
}

std::array<juce::AudioProcessorParameter*, VeltraProcessor::numLayers> VeltraProcessor::currentTargets() const
{
    std::array<juce::AudioProcessorParameter*, numLayers> targets {};

    for (size_t i = 0; i < targets.size(); ++i)
        targets[i] = targetParameters[i].load();

    return targets;
}

void VeltraProcessor::bindSlots (bool keep)
{
    // A load binds under both locks, but only relays that its release left unbound:
    // no gesture is open that would have to be ended towards the host from here.
    auto plan = planSlots (keep, currentTargets());
    // The new ids are in place before a relay is bound; the old ones go away with the plan.
    slotIDs.swapWith (plan.ids);

    for (int slot = 0; slot < numSlots; ++slot)
        relays[(size_t) slot]->bind (plan.bound[(size_t) slot]);
}

void VeltraProcessor::sendOwedGestures()
{
    // A call that ended since the last tick may still be inside the wrapper's
    // setState, which drops what reaches the host until it returns. A call counts
    // as ended before it stops running, so read in the other order.
    const auto running = hostStateCalls.load();
    const auto ended = hostStateCallsEnded.load();
    const auto quiet = running == 0 && ended == stateCallsEndedAtTick;
    stateCallsEndedAtTick = ended;

    if (quiet)
        for (auto* relay : relays)
            relay->sendOwedGestures();
}

void VeltraProcessor::announceRelays()
{
    // Each relay announces itself before the host is told to read the parameter information again.
    for (auto* relay : relays)
        relay->announce();

    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}
