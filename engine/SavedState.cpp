#include "engine/SavedState.h"

#include "engine/PluginProcessor.h"

#include <cmath>
#include <thread>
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
    // Without a dot the index is -1, jmax turns it into 0, and the empty size is refused below.
    const auto size = text.substring (0, juce::jmax (dot, 0)).trim();

    // Twelve digits at most keep the number well inside 64 bits, so the conversion cannot
    // overflow; a sign or a letter is refused too.
    if (size.isEmpty() || size.length() > 12 || ! size.containsOnly ("0123456789"))
        return {};

    const auto declared = (size_t) size.getLargeIntValue();
    // Each character carries 6 bits, and the extra 1 covers rounding. "3." followed by 4
    // characters gives 4 * 6 / 8 + 1 = 4, so 3 bytes pass, while a size of 5 would be refused
    // before anything is allocated.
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
    // Text such as "inf" parses to a non-finite number, which would pass through later arithmetic
    // and clamping unpredictably.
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

        // A missing value is left missing; only one that is present but non-finite gets replaced.
        if (value.isVoid() || std::isfinite ((float) value))
            continue;

        if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
        {
            // The tree holds values in the parameter's own range, while getValue gives 0 to 1,
            // hence the conversion.
            auto current = p->convertFrom0to1 (p->getValue());

            // The live value may be non-finite as well, and then the default takes its place.
            if (! std::isfinite (current))
                current = p->convertFrom0to1 (p->getDefaultValue());

            child.setProperty ("value", current, nullptr);
        }
    }

    return tree;
}

// Rounds in which a save copies the live project before it writes the newest
// restored document instead.
constexpr int liveRounds = 3;

// The processor whose restore this thread is writing, so that a save it makes from
// inside that (a listener's) does not wait for itself.
thread_local const VeltraProcessor* writingHere = nullptr;

// Puts the element in place of the parent's first child with its tag (ignoring
// case), or first when there is none.
void replaceFirstChild (juce::XmlElement& parent, std::unique_ptr<juce::XmlElement> element)
{
    for (auto* child : parent.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase (element->getTagName()))
        {
            parent.replaceChildElement (child, element.release());
            return;
        }
    }

    parent.insertChildElement (element.release(), 0);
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
    {
        const juce::ScopedLock kl (keptLock);
        ++savesRunning;
    }

    // A restore that starts while the live project is copied would pair parts of two
    // projects, so such a copy is made again. Restores that come back to back could
    // overtake every copy, so after a few the newest restored document is written.
    SavedProject saved;

    for (int round = 0;;)
    {
        saved = {};
        const auto source = copyKeptDocument (saved, round >= liveRounds);

        if (source == SaveSource::none)
        {
            std::this_thread::yield();
            continue;
        }

        const auto cells = copyCells();

        for (int i = 0; i < numLayers; ++i)
            if (saved.patterns[(size_t) i] == nullptr)
                saved.patterns[(size_t) i] = patternElement (i, cells[(size_t) i]);

        if (source == SaveSource::live)
            copyLiveProject (saved);

        if (noRestoreBegunSince (saved.begun) || (source == SaveSource::document && round >= liveRounds))
            break;

        ++round;
    }

    std::unique_ptr<juce::XmlElement> unused;

    {
        const juce::ScopedLock kl (keptLock);

        if (--savesRunning == 0)
            unused = std::move (appliedState);
    }

    juce::XmlElement root ("Veltra");
    root.setAttribute ("stateVersion", 2);
    root.setAttribute ("accentHue", (double) saved.hue);
    root.setAttribute ("layer", saved.layer);

    for (int i = 0; i < numLayers; ++i)
        root.setAttribute (veltra::layerName ("start", i), saved.starts[(size_t) i]);

    for (int i = 0; i < numLayers; ++i)
        root.setAttribute (veltra::layerName ("customBars", i), saved.bars[(size_t) i]);

    if (saved.parameters != nullptr)
        root.addChildElement (saved.parameters.release());

    for (auto& p : saved.patterns)
        root.addChildElement (p.release());

    root.addChildElement (saved.hosted.release());
    copyXmlToBinary (root, destData);
}

VeltraProcessor::SaveSource VeltraProcessor::copyKeptDocument (SavedProject& saved, bool orApplied)
{
    const juce::ScopedLock kl (keptLock);
    saved.begun = restoresBegun;

    // A document being applied still stands for the project until all of it is
    // live: until then the layers and the plug-in show old and new mixed.
    const auto* document = keptState != nullptr ? keptState.get() : applyingState;

    // Until a restore's document is kept, its accent hue, bars and parameters are
    // half written; that takes no other thread's work, so it is waited out.
    if (document == nullptr && restoresWriting > 0 && writingHere != this)
        return SaveSource::none;

    if (document == nullptr && orApplied)
        document = appliedState.get();

    if (document == nullptr)
        return SaveSource::live;

    copyDocument (*document, saved);
    return SaveSource::document;
}

void VeltraProcessor::copyDocument (const juce::XmlElement& document, SavedProject& saved) const
{
    // setStateInformation wrote into the document what it made live at once.
    saved.hue = (float) juce::jlimit (0.0, 1.0, veltra::readNumber (document, "accentHue", accentHue.load()));

    for (int i = 0; i < numLayers; ++i)
        saved.bars[(size_t) i] = readCustomBars (document, i);

    if (auto* tree = veltra::firstChild (document, parameterTreeType))
        saved.parameters = std::make_unique<juce::XmlElement> (*tree);

    saved.layer = readLayer (document);

    for (int i = 0; i < numLayers; ++i)
    {
        auto& element = saved.patterns[(size_t) i];
        saved.starts[(size_t) i] = juce::jmax (0.0, veltra::readNumber (document, veltra::layerName ("start", i), 0.0));

        // An element without cells leaves the live cells in place when applied, so
        // those are what the project keeps.
        if (auto* p = veltra::firstChild (document, veltra::layerName ("Pattern", i)))
            if (! veltra::fromXml (*p).cells.empty())
                element = std::make_unique<juce::XmlElement> (*p);
    }

    // A document without a plug-in unloads the live one when applied, so it saves
    // no plug-in either.
    if (auto* h = veltra::firstChild (document, "Hosted"))
        saved.hosted = std::make_unique<juce::XmlElement> (*h);
    else
        saved.hosted = std::make_unique<juce::XmlElement> ("Hosted");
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

void VeltraProcessor::copyLiveProject (SavedProject& saved)
{
    saved.hue = accentHue.load();

    for (int i = 0; i < numLayers; ++i)
        saved.bars[(size_t) i] = customBars[(size_t) i].load();

    const auto tree = parameters.copyState();

    if (tree.isValid())
        saved.parameters = tree.createXml();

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
}

bool VeltraProcessor::noRestoreBegunSince (juce::uint32 begun)
{
    // Any restore that began meanwhile, applied or not, counts.
    const juce::ScopedLock kl (keptLock);
    return restoresBegun == begun;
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

int VeltraProcessor::readCustomBars (const juce::XmlElement& document, int layer)
{
    const auto name = veltra::layerName ("customBars", layer);
    const auto bars = document.hasAttribute (name) ? std::atoi (document.getStringAttribute (name).toRawUTF8()) : 16;
    return juce::jlimit (1, 256, bars);
}

std::unique_ptr<juce::XmlElement> VeltraProcessor::stateElement (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    auto element = std::make_unique<juce::XmlElement> ("State");
    element->addTextElement (state.toBase64Encoding());
    return element;
}

// Describes the hosted plug-in by bundle path, targets and slot IDs. It reads members that
// instanceLock guards, so the caller holds that lock; with withState it also calls into the
// plug-in while the lock is held.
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

    // Empty slots are skipped and the index is written out, so positions survive: IDs "a", "", "b"
    // are saved with indices 0 and 2.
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

    {
        const juce::ScopedLock kl (keptLock);
        ++restoresBegun;
        ++restoresWriting;
    }

    {
        const juce::ScopedValueSetter<const VeltraProcessor*> writing (writingHere, this);
        applyAtOnce (*xml);
    }

    {
        const juce::ScopedLock kl (keptLock);
        keptState = std::move (xml);
        --restoresWriting;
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

void VeltraProcessor::applyAtOnce (juce::XmlElement& document)
{
    auto hue = accentHue.load();

    if (document.hasAttribute ("accentHue"))
    {
        hue = (float) juce::jlimit (0.0, 1.0, veltra::readNumber (document, "accentHue", hue));
        accentHue = hue;
    }

    document.setAttribute ("accentHue", (double) hue);

    for (int i = 0; i < numLayers; ++i)
    {
        const auto bars = readCustomBars (document, i);
        customBars[(size_t) i] = bars;
        document.setAttribute (veltra::layerName ("customBars", i), bars);
    }

    if (auto* tree = veltra::firstChild (document, parameterTreeType))
        parameters.replaceState (readParameterTree (*tree, parameters));

    // The tree as it now is, missing and unreadable values filled in, so that a save
    // of the document writes the parameters the project has.
    const auto applied = parameters.copyState();

    if (applied.isValid())
        if (auto xml = applied.createXml())
            replaceFirstChild (document, std::move (xml));
}

// Runs the queued work on the message thread. The started and finished marks must enclose all of
// it: a thread waiting on a ticket takes the finished count as proof that its work is done.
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

    // What a save that restores keep overtaking falls back on; the one this replaces
    // is freed once the lock is released.
    if (savesRunning > 0)
        std::swap (appliedState, doc);
}
