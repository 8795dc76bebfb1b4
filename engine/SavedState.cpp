#include "engine/SavedState.h"

#include "engine/PluginProcessor.h"

#include <cmath>
#include <utility>

namespace veltra
{

juce::String layerName (const char* name, int layer)
{
    return layer == 0 ? juce::String (name) : juce::String (name) + juce::String (layer + 1);
}

juce::MemoryBlock decodeState (const juce::String& text)
{
    // The framework's own reader skips white space around the size, as a
    // pretty-printed or hand-edited project has it.
    const auto dot = text.indexOfChar ('.');
    const auto size = text.substring (0, juce::jmax (dot, 0)).trim();

    if (size.isEmpty() || size.length() > 12 || ! size.containsOnly ("0123456789"))
        return {};

    const auto declared = (size_t) size.getLargeIntValue();
    const auto available = (size_t) (text.length() - dot - 1) * 6 / 8 + 1;

    if (declared > available)
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text))
        return {};

    return block;
}

const juce::XmlElement* firstChild (const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

double readNumber (const juce::XmlElement& element, const juce::String& attribute, double fallback)
{
    if (! element.hasAttribute (attribute))
        return fallback;

    const auto value = element.getStringAttribute (attribute).getDoubleValue();
    return std::isfinite (value) ? value : fallback;
}

} // namespace veltra

namespace
{

// A project's parameter tree, read so that a non-finite value counts as missing:
// the parameter keeps its current value. The element stays, holding that value,
// because a replaced tree that lacks a parameter would save it without a value.
juce::ValueTree readParameterTree (const juce::XmlElement& element, juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = juce::ValueTree::fromXml (element);

    for (auto child : tree)
    {
        const auto value = child.getProperty ("value");

        if (value.isVoid() || std::isfinite ((float) value))
            continue;

        if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
        {
            auto current = p->convertFrom0to1 (p->getValue());

            if (! std::isfinite (current))
                current = p->convertFrom0to1 (p->getDefaultValue());

            child.setProperty ("value", current, nullptr);
        }
    }

    return tree;
}

// Marks a host's state call as running for as long as it lasts.
struct HostStateCall
{
    HostStateCall (std::atomic<int>& runningCalls, std::atomic<juce::uint32>& endedCalls)
        : running (runningCalls), ended (endedCalls)
    {
        ++running;
    }

    ~HostStateCall()
    {
        ++ended;
        --running;
    }

    std::atomic<int>& running;
    std::atomic<juce::uint32>& ended;
};

} // namespace

//==============================================================================
void VeltraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("Veltra");
    root.setAttribute ("stateVersion", 2);
    root.setAttribute ("accentHue", (double) accentHue.load());

    const auto tree = parameters.copyState();

    if (tree.isValid())
        if (auto xml = tree.createXml())
            root.addChildElement (xml.release());

    // A restore that starts while the live values are copied would pair the old
    // layers with the new plug-in, so such a copy is made again.
    SavedLayers saved;

    for (;;)
    {
        const auto waiting = copyWaitingDocument (saved);
        const auto cells = copyCells();

        for (int i = 0; i < numLayers; ++i)
            if (saved.patterns[(size_t) i] == nullptr)
                saved.patterns[(size_t) i] = patternElement (i, cells[(size_t) i]);

        if (waiting || copyLiveProject (saved))
            break;
    }

    root.setAttribute ("layer", saved.layer);

    for (int i = 0; i < numLayers; ++i)
        root.setAttribute (veltra::layerName ("start", i), saved.starts[(size_t) i]);

    for (int i = 0; i < numLayers; ++i)
        root.setAttribute (veltra::layerName ("customBars", i), customBars[(size_t) i].load());

    for (auto& p : saved.patterns)
        root.addChildElement (p.release());

    root.addChildElement (saved.hosted.release());
    copyXmlToBinary (root, destData);
}

bool VeltraProcessor::copyWaitingDocument (SavedLayers& saved)
{
    const juce::ScopedLock kl (keptLock);

    // A document being applied still stands for the project until all of it is
    // live: until then the layers and the plug-in show old and new mixed.
    const auto* waiting = keptState != nullptr ? keptState.get() : applyingState;

    for (auto& element : saved.patterns)
        element.reset();

    if (waiting == nullptr)
    {
        saved.applies = stateApplies;
        return false;
    }

    saved.layer = readLayer (*waiting);

    for (int i = 0; i < numLayers; ++i)
    {
        auto& element = saved.patterns[(size_t) i];
        saved.starts[(size_t) i] = juce::jmax (0.0, veltra::readNumber (*waiting, veltra::layerName ("start", i), 0.0));

        // An element without cells leaves the live cells in place when applied, so
        // those are what the project keeps.
        if (auto* p = veltra::firstChild (*waiting, veltra::layerName ("Pattern", i)))
            if (! veltra::fromXml (*p).cells.empty())
                element = std::make_unique<juce::XmlElement> (*p);
    }

    // A waiting document without a plug-in will unload the live one when applied,
    // so it saves no plug-in either.
    if (auto* h = veltra::firstChild (*waiting, "Hosted"))
        saved.hosted = std::make_unique<juce::XmlElement> (*h);
    else
        saved.hosted = std::make_unique<juce::XmlElement> ("Hosted");

    return true;
}

std::array<veltra::Pattern, VeltraProcessor::numLayers> VeltraProcessor::copyCells()
{
    std::array<veltra::Pattern, numLayers> cells;

    if (isOnMessageThread())
    {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = layers[i].pattern;
    }
    else
    {
        const juce::SpinLock::ScopedLockType pl (patternLock);

        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = layers[i].audioPattern;
    }

    return cells;
}

bool VeltraProcessor::copyLiveProject (SavedLayers& saved)
{
    saved.layer = currentLayer.load();

    for (int i = 0; i < numLayers; ++i)
        saved.starts[(size_t) i] = layers[(size_t) i].start.load();

    {
        // The hosted plug-in's own state is asked for outside instanceLock: it takes the
        // message manager's lock, and the message thread may be waiting for ours. The
        // gate keeps the plug-in alive meanwhile.
        const torvane::hosting::CallGate::Scope inFlight (&hostedCalls);
        juce::AudioPluginInstance* live = nullptr;

        {
            const juce::ScopedLock sl (instanceLock);

            if (instance == nullptr && keptHosted != nullptr)
            {
                saved.hosted = std::make_unique<juce::XmlElement> (*keptHosted);
            }
            else
            {
                saved.hosted = createHostedXml (false);
                live = instance.get();
            }
        }

        if (live != nullptr)
            saved.hosted->insertChildElement (stateElement (*live).release(), 0);
    }

    // Any application that began meanwhile, finished or not, counts.
    const juce::ScopedLock kl (keptLock);
    return stateApplies == saved.applies;
}

std::unique_ptr<juce::XmlElement> VeltraProcessor::patternElement (int layer, const veltra::Pattern& cells)
{
    auto element = veltra::toXml (cells);
    element->setTagName (veltra::layerName ("Pattern", layer));
    return element;
}

int VeltraProcessor::readLayer (const juce::XmlElement& document)
{
    return juce::jlimit (0, numLayers - 1, std::atoi (document.getStringAttribute ("layer").toRawUTF8()));
}

std::unique_ptr<juce::XmlElement> VeltraProcessor::stateElement (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto element = std::make_unique<juce::XmlElement> ("State");
    element->addTextElement (state.toBase64Encoding());
    return element;
}

std::unique_ptr<juce::XmlElement> VeltraProcessor::createHostedXml (bool withState) const
{
    auto hosted = std::make_unique<juce::XmlElement> ("Hosted");
    hosted->setAttribute ("bundle", bundlePath);
    hosted->setAttribute ("target", layers[0].targetID);

    for (int i = 1; i < numLayers; ++i)
        if (layers[(size_t) i].targetID.isNotEmpty())
            hosted->setAttribute (veltra::layerName ("target", i), layers[(size_t) i].targetID);

    if (withState && instance != nullptr)
        hosted->addChildElement (stateElement (*instance).release());

    auto* slots = hosted->createNewChildElement ("Slots");

    for (int i = 0; i < slotIDs.size(); ++i)
    {
        if (slotIDs[i].isNotEmpty())
        {
            auto* slot = slots->createNewChildElement ("Slot");
            slot->setAttribute ("index", i);
            slot->setAttribute ("id", slotIDs[i]);
        }
    }

    return hosted;
}

void VeltraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const HostStateCall call (hostStateCalls, hostStateCallsEnded);
    auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("Veltra"))
        return;

    if (xml->hasAttribute ("accentHue"))
    {
        const auto hue = veltra::readNumber (*xml, "accentHue", accentHue.load());
        accentHue = (float) juce::jlimit (0.0, 1.0, hue);
    }

    for (int i = 0; i < numLayers; ++i)
    {
        const auto name = veltra::layerName ("customBars", i);
        const auto bars = xml->hasAttribute (name) ? std::atoi (xml->getStringAttribute (name).toRawUTF8()) : 16;
        customBars[(size_t) i] = juce::jlimit (1, 256, bars);
    }

    if (auto* tree = veltra::firstChild (*xml, parameters.state.getType().toString()))
        parameters.replaceState (readParameterTree (*tree, parameters));

    {
        const juce::ScopedLock kl (keptLock);
        keptState = std::move (xml);
    }

    if (isOnMessageThread())
    {
        triggerAsyncUpdate();
        handleUpdateNowIfNeeded();
    }
    else
    {
        awaitMessageThread();
    }
}

void VeltraProcessor::handleAsyncUpdate()
{
    updates.updateStarted();

    if (hostedPreparePending)
        prepareHosted();

    applyRangePush();
    applyKeptState();
    learnTarget();
    updates.updateFinished();
}

void VeltraProcessor::applyKeptState()
{
    std::unique_ptr<juce::XmlElement> doc;
    const juce::XmlElement* outer = nullptr; // a document whose application this one interrupted

    {
        const juce::ScopedLock kl (keptLock);
        doc = std::move (keptState);

        if (doc == nullptr)
            return;

        outer = std::exchange (applyingState, doc.get());
        ++stateApplies;

        const juce::ScopedLock sl (instanceLock);
        auto* hosted = veltra::firstChild (*doc, "Hosted");

        if (hosted != nullptr && hosted->getStringAttribute ("bundle").isNotEmpty())
            keptHosted = std::make_unique<juce::XmlElement> (*hosted);
        else
            keptHosted.reset();
    }

    for (int i = 0; i < numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];

        if (auto* p = veltra::firstChild (*doc, veltra::layerName ("Pattern", i)))
        {
            auto pattern = veltra::fromXml (*p);

            if (! pattern.cells.empty())
                layer.pattern = std::move (pattern);
        }

        layer.selection = {};
        layer.start = juce::jmax (0.0, veltra::readNumber (*doc, veltra::layerName ("start", i), 0.0));
        publishPattern (i);
    }

    listeners.call ([] (Listener& l) { l.startChanged(); });
    listeners.call ([] (Listener& l) { l.customLengthChanged(); });

    undoStack.clear();
    redoStack.clear();

    const auto layer = readLayer (*doc);

    if (layer != currentLayer.load())
    {
        currentLayer = layer;
        listeners.call ([] (Listener& l) { l.layerChanged(); });
    }

    notifyPattern();

    if (instance != nullptr)
        releaseInstance (true);

    bool haveKept;

    {
        const juce::ScopedLock sl (instanceLock);
        haveKept = keptHosted != nullptr;

        if (! haveKept)
        {
            bundlePath.clear();

            for (auto& l : layers)
                l.targetID.clear();

            // Slot IDs of a plug-in that waited to be restored go with it.
            for (auto& id : slotIDs)
                id.clear();
        }
    }

    if (haveKept)
    {
        restoreKept();
    }
    else
    {
        statusText = "No plugin";
        errorShown = false;
        notifyHosted();
    }

    const juce::ScopedLock kl (keptLock);
    applyingState = outer;
}
