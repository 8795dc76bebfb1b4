#pragma once

#include "engine/Pattern.h"
#include "engine/UpdateWaiter.h"
#include "hosting/HeldNotes.h"
#include "hosting/InstrumentBlock.h"
#include "hosting/ParameterFlags.h"
#include "hosting/RelayParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

/** The plug-in: hosts one other VST3 plug-in, drives up to four of its parameters
    from four drawn pattern layers that follow the host's transport, and relays the
    others to the host through 128 fixed slots.

    Threads: the host's audio thread runs processBlock; the message thread runs
    construction, the timer, the asynchronous update, every edit and every load;
    the host may save or restore state from any thread.

    Locks, always taken in this order: keptLock, instanceLock, processLock.
    patternLock is never held together with another lock. The audio thread only
    ever tries processLock and patternLock.
*/
class VeltraProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::AsyncUpdater,
                        public juce::Timer,
                        public juce::VST3ClientExtensions
{
public:
    static constexpr int numLayers = 4;
    static constexpr int numSlots = 128;
    static constexpr int subBlockSize = 32;
    static constexpr int maxUndoSteps = 50;
    static constexpr int subBlockMidiCapacity = 131072;
    static constexpr const char* parameterTreeType = "PARAMETERS";

    VeltraProcessor();
    ~VeltraProcessor() override;

    /** The parameter ID of a layer parameter: the name for layer 0, else the name
        followed by the layer number ("length", "length2" .. "length4"). */
    static juce::String idOf (const char* name, int layer);

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    bool getPluginHasMainInput() const override;

    //==============================================================================
    /** Notifications for the editor, all delivered on the message thread. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void hostedPluginAboutToChange() {}
        virtual void hostedPluginChanged() {}
        virtual void patternChanged() {}
        virtual void layerChanged() {}
        virtual void startChanged() {}
        virtual void customLengthChanged() {}
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    void notifyPattern();
    void notifyHosted();

    /** A recently hosted bundle, as the plug-in menu lists it. */
    struct RecentPlugin
    {
        juce::File file;
        juce::String name;
    };

    /** One undo or redo step. */
    struct Snapshot
    {
        int layer = 0;
        bool hasCells = false;
        veltra::Pattern cells;
        juce::Range<int> selection;
        bool hasParams = false;
        std::vector<std::pair<juce::String, float>> params;
        int customBars = -1;
        double start = -1.0;
    };

    /** One of the four layers. */
    struct Layer
    {
        const std::atomic<float>* length = nullptr;
        const std::atomic<float>* min = nullptr;
        const std::atomic<float>* max = nullptr;
        const std::atomic<float>* oneShot = nullptr;
        std::atomic<int> rangePush { 0 };   ///< 0 none, 1 min moved, 2 max moved
        std::atomic<double> start { 0.0 };  ///< quarter notes, >= 0
        int targetIndex = -1;               ///< index into hostedParameters, -1 none
        juce::String targetID;              ///< kept across reloads; instanceLock
        veltra::Pattern pattern;            ///< edit copy, message thread
        veltra::Pattern audioPattern;       ///< audio copy, patternLock
        juce::Range<int> selection;
        float lastValue = 0.0f;             ///< audio thread's own
    };

    //==============================================================================
    // Editing (message thread)
    void publishPattern (int layer);
    void pushUndo();
    void pushStep (Snapshot snapshot);
    void step (std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void undo() { step (undoStack, redoStack); }
    void redo() { step (redoStack, undoStack); }
    void setSelection (juce::Range<int> range);
    void setGrid (int layer, int numCells);
    void editCells (juce::Range<int> range, const std::function<void (int, veltra::Cell&)>& fn);
    void changeStart (double quarterNotes);
    void setStart (int layer, double quarterNotes);
    void setCurrentLayer (int layer);
    void setLengthInBars (int layer, int bars);
    int getCurrentLayer() const noexcept { return currentLayer.load(); }

    // Targets and MAP learning (message thread, formatTargetValue any thread)
    void setTargetIndex (int index);
    juce::String formatTargetValue (int layer, float value) const;

    /** Whether entry index of hostedParameters is offered as a target, in the
        parameter menu and to MAP learning: the plug-in neither hides it nor only
        reports it. */
    bool isOfferedTarget (int index) const;

    // Hosting (message thread)
    void selectBundle (const juce::File& bundle);
    bool load (const juce::File& bundle, const juce::MemoryBlock* state, const juce::StringArray& targetIds, bool restoring);
    void releaseInstance (bool forget);

    /** How the host last prepared the processor. */
    struct Preparation
    {
        bool prepared = false;
        double rate = 44100.0;
        int blockSize = 512;
    };

    /** The second half of a load, for an instance already created: negotiates its
        buses, prepares it as the processor was prepared when it was created (then),
        applies the state, swaps it in, negotiates and prepares it again if the host
        prepared the processor or changed its buses meanwhile, and binds the targets
        and slots. Returns false, reporting why, when its buses are refused. */
    bool adoptInstance (const juce::File& bundle, std::unique_ptr<juce::AudioPluginInstance> created, const juce::MemoryBlock* state,
                        const juce::StringArray& targetIds, bool restoring, Preparation then);

    /** Adopts an instance created elsewhere, prepared as the processor is now. */
    bool adoptInstance (std::unique_ptr<juce::AudioPluginInstance> created, const juce::StringArray& targetIds = {});
    bool restoreKept();
    void unload();
    void fail (const juce::String& message);
    void dismissError();

    /** The folder of the settings file: inside a bundle the user's data folder,
        otherwise "Veltra Data" beside the executable. */
    static juce::File getDataDirectory();
    static void rememberRecent (const juce::File& bundle, const juce::String& name);

    //==============================================================================
    std::array<std::atomic<juce::AudioProcessorParameter*>, numLayers> targetParameters {};
    std::array<std::atomic<int>, numLayers> customBars {};
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float> accentHue { 0.0f };
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> numerator { 4 }, denominator { 4 };
    std::array<Layer, numLayers> layers;
    std::atomic<int> currentLayer { 0 };

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::SpinLock processLock;
    juce::CriticalSection instanceLock;
    std::atomic<bool> instanceReady { false };
    std::atomic<int> fadeRemaining { 0 };
    std::atomic<bool> hostedPreparePending { false }; ///< a host thread prepared us; the message thread prepares the plug-in

    /** Runs of the asynchronous update, so that a host thread (or an offline block)
        can wait for the message-thread work it handed over. */
    veltra::UpdateWaiter updates;

    /** How long a host thread, or a block rendered offline, waits for the message
        thread to finish work handed to it, in milliseconds. Long enough for a
        plug-in to load with its state; short enough that a message thread blocked
        in the host costs only a pause before the asynchronous path takes over. */
    int messageThreadWaitMs = 3000;
    int fadeLength = 480;
    double preparedRate = 44100.0;
    int preparedBlockSize = 512;
    bool prepared = false;
    std::unique_ptr<juce::XmlElement> keptHosted;
    juce::AudioBuffer<float> bypassDelay;
    int bypassDelayPosition = 0;
    torvane::hosting::InstrumentBlock instrumentBlock;
    torvane::hosting::HeldNotes heldNotes;
    juce::String bundlePath;
    juce::String statusText { "No plugin" };
    bool errorShown = false;
    std::atomic<double> tailSeconds { 0.0 };
    juce::Array<juce::AudioProcessorParameter*> hostedParameters;

    /** How the plug-in marks each entry of hostedParameters, written with it. A
        hidden one is given no slot by a fresh assignment (a remembered slot ID
        still finds it) and is not offered as a target; a read-only one is relayed
        but not offered as a target. */
    std::vector<torvane::hosting::ParameterFlags> hostedFlags;

    class ParameterWatcher;
    std::vector<std::unique_ptr<ParameterWatcher>> parameterWatchers;
    std::atomic<bool> mapMode { false };
    std::atomic<int> learnedIndex { -1 };
    torvane::hosting::CallGate hostedCalls;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> retired; ///< released, deleted once hostedCalls is idle
    std::vector<torvane::hosting::RelayParameter*> relays;
    std::atomic<bool> relaysSet { false }; ///< raised by a relay the host set; the audio thread takes it

    /** The host's setStateInformation calls running now, and how many have ended.
        JUCE's VST3 wrapper drops gesture begins and ends while its setState call
        runs, so the relay gesture begins and ends that fall inside one are held until
        a timer tick with none running and none ended since the tick before. */
    std::atomic<int> hostStateCalls { 0 };
    std::atomic<juce::uint32> hostStateCallsEnded { 0 };
    juce::StringArray slotIDs;

    /** The play head the hosted plug-in sees: the host's, shifted to the start of
        the current sub-block. */
    class OffsetPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;

        juce::Optional<PositionInfo> hostPosition;
        double sampleRate = 48000.0;
        double tempo = 120.0; ///< the layers' tempo: the host's when usable
        int offset = 0;
    };

    OffsetPlayHead offsetPlayHead;
    juce::MidiBuffer subBlockMidi; ///< subBlockMidiCapacity bytes reserved
    torvane::hosting::MissedMidi missedMidi; ///< audio thread's own: MIDI that never reached the instrument
    juce::uint32 missedGeneration = 0; ///< audio thread's own: the load that missedMidi was missed by
    std::atomic<juce::uint32> loadGeneration { 0 }; ///< counts swaps of the hosted instance
    veltra::UpdateWaiter::Ticket abandonedWait = 0; ///< audio thread's own: work an offline block gave up waiting for
    juce::SpinLock patternLock;
    std::array<std::atomic<float>, numLayers> displayPhase {};
    std::array<std::atomic<int>, numLayers> displayState {};
    std::atomic<double> lastHostPpq { 0.0 };
    std::atomic<bool> hostPpqKnown { false };
    std::vector<Snapshot> undoStack, redoStack;

    class GestureWatcher;
    std::vector<std::unique_ptr<GestureWatcher>> gestureWatchers;
    int internalChanges = 0;
    juce::Random random;
    /** A restored document, kept for the asynchronous update. It also holds the
        accent hue, custom bars and parameters that setStateInformation made live,
        so that a save of it writes one project whole. */
    std::unique_ptr<juce::XmlElement> keptState;
    const juce::XmlElement* applyingState = nullptr; ///< keptLock: the document being applied, saved until it is live
    std::unique_ptr<juce::XmlElement> appliedState; ///< keptLock: the newest document applied while a save ran
    juce::uint32 restoresBegun = 0; ///< keptLock: restores that have begun to change the live project
    int restoresWriting = 0; ///< keptLock: restores writing what they apply at once, their documents not yet kept
    int savesRunning = 0; ///< keptLock
    juce::CriticalSection keptLock;
    juce::ListenerList<Listener> listeners;

private:
    /** The IDs of each layer's min and max, made once: host automation reports
        their changes on the audio thread, where building them would allocate. */
    std::array<std::pair<juce::String, juce::String>, numLayers> rangeIDs;
    bool pushingRange = false; ///< message thread: applyRangePush is running
    juce::uint32 stateCallsEndedAtTick = 0; ///< message thread: hostStateCallsEnded at the last tick

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static BusesProperties makeBuses();

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** What a save writes, all of one project. */
    struct SavedProject
    {
        float hue = 0.0f;
        std::array<int, numLayers> bars {};
        std::unique_ptr<juce::XmlElement> parameters;
        int layer = 0;
        std::array<double, numLayers> starts {};
        std::array<std::unique_ptr<juce::XmlElement>, numLayers> patterns;
        std::unique_ptr<juce::XmlElement> hosted;
        juce::uint32 begun = 0; ///< restoresBegun when the copy began
    };

    /** Where a round of a save takes the project from. */
    enum class SaveSource
    {
        none, ///< a restore is writing the live values: try again
        document,
        live
    };

    SaveSource copyKeptDocument (SavedProject& saved, bool orApplied);
    void copyDocument (const juce::XmlElement& document, SavedProject& saved) const;
    void copyLiveProject (SavedProject& saved);
    bool noRestoreBegunSince (juce::uint32 begun);
    void applyAtOnce (juce::XmlElement& document);
    std::array<veltra::Pattern, numLayers> copyCells();
    static std::unique_ptr<juce::XmlElement> patternElement (int layer, const veltra::Pattern& cells);
    static int readLayer (const juce::XmlElement& document);
    static int readCustomBars (const juce::XmlElement& document, int layer);

    void restore (const Snapshot& snapshot);
    void applyRangePush();
    void applyKeptState();
    void learnTarget();
    void updateLatency (int samples);
    void prepareHosted();
    void awaitMessageThread();
    void awaitPendingWork();
    void handOverRelays() noexcept;
    void sendOwedGestures();
    static bool isOnMessageThread();
    /** Which hosted parameter each relay slot is to stand for (null: unbound) and
        the slot IDs that go with that. */
    struct SlotPlan
    {
        std::array<juce::AudioProcessorParameter*, numSlots> bound {};
        juce::StringArray ids;
    };

    SlotPlan planSlots (bool keep, const std::array<juce::AudioProcessorParameter*, numLayers>& targets) const;
    std::array<juce::AudioProcessorParameter*, numLayers> currentTargets() const;
    void bindSlots (bool keep);
    void announceRelays();
    Preparation currentPreparation();
    bool negotiateBuses (juce::AudioProcessor& plugin) const;
    static void prepareScratch (torvane::hosting::InstrumentBlock& block, const juce::AudioProcessor& plugin);
    void retire (std::unique_ptr<juce::AudioPluginInstance> detached);
    void deleteRetired();
    void setInternally (const juce::String& parameterID, float normalisedValue);
    std::unique_ptr<juce::XmlElement> createHostedXml (bool withState = true) const;
    static std::unique_ptr<juce::XmlElement> stateElement (juce::AudioPluginInstance& plugin);
    void applyFade (juce::AudioBuffer<float>& buffer);
    void keepMissedMidi (const juce::MidiBuffer& midi, int from = std::numeric_limits<int>::min(),
                         int to = std::numeric_limits<int>::max()) noexcept;
    void recordMissedMidi() noexcept;
    void processHostedSubBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int offset, int numSamples);
#if VELTRA_EFFECT
    void processEffectSubBlock (juce::AudioBuffer<float>& buffer, int offset, int numSamples);
    void feedBypassDelay (const juce::AudioBuffer<float>& buffer) noexcept;
#endif
    float parseTargetValue (int layer, const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltraProcessor)
};
