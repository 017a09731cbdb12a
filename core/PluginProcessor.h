#pragma once

#include "clap/ParameterWindows.h"
#include "clap/StateBlockLoader.h"
#include "clap/StateChangeSource.h"
#include "core/Relaxed.h"
#include "engine/EngineSettings.h"
#include "engine/LiveLayer.h"
#include "engine/Lfo.h"
#include "engine/NoteList.h"
#include "engine/NoteSlots.h"
#include "engine/PatternBank.h"
#include "engine/PatternStore.h"
#include "engine/SurfaceNoteQueue.h"
#include "midi/MidiFileExport.h"
#include "midi/MidiFileImport.h"
#include "midi/QuirnMidiOut.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <random>

class MonomeController;
class LaunchpadController;

/** The surface settings last applied by the connection manager; compared with the surface
    parameters to find what the user changed. */
struct AppliedSurfaceSettings
{
    Relaxed<int32_t> surfaceType { -1 };
    Relaxed<int32_t> gridRotation { -1 };
    Relaxed<bool> gridVariBright { false };
    Relaxed<int32_t> gridBgLevel { -1 };
    Relaxed<int32_t> midiOutIndex { -1 };
    Relaxed<int32_t> surfaceDevIndex { -1 };
    Relaxed<bool> surfaceConnect { false };
    Relaxed<int32_t> activeSurfaceType { 0 };
};

/** The object the host creates: one per plug-in instance. It owns everything that outlives the
    editor window: the parameter tree, the engine state and patterns, the slot banks, the direct
    MIDI sender, the two control-surface controllers and the per-user settings file. */
class NewProjectAudioProcessor : public juce::AudioProcessor,
                                 public juce::AsyncUpdater,
                                 private juce::Timer,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 public quirnclap::StateBlockLoader,
                                 public quirnclap::StateChangeSource,
                                 public quirnclap::ParameterWindows
{
public:
    NewProjectAudioProcessor();
    ~NewProjectAudioProcessor() override;

    // ---------------------------------------------------------------- host operations
    const juce::String getName() const override { return "Quirn"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void handleAsyncUpdate() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** The value parameters of the selectors, which show a cell they are not kept equal to. */
    bool isWindowParameter (int parameterIndex) const override;
    void applyWindowValueAgain (int parameterIndex) override;

    static BusesProperties createBusesProperties();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // ---------------------------------------------------------------- services
    /** The per-user settings file, created on first use; never null. Message thread only. */
    juce::PropertiesFile* getSettingsFile();

    /** A new object of the per-user settings file, read from disk. The file is checked before
        the framework's reader sees it: one that is not a regular file within 1 MiB of UTF-8 XML
        text safe to parse is renamed beside itself (".unreadable") and the object starts empty. */
    static std::unique_ptr<juce::PropertiesFile> createSettingsFile();

    /** Replaces the object's keys with what is on disk now, the file checked as at creation.
        Other instances write the same file, and each object otherwise keeps the keys it read
        when it was created. */
    static void reloadSettingsFile (juce::PropertiesFile& file);

    /** This instance's settings object read again from disk (reloadSettingsFile), with the
        writes still waiting for the lock shown over it: what it wrote stays what it reads until
        the writes are saved. Message thread. */
    juce::PropertiesFile& reloadSettings();

    /** Copies the per-user surface settings over the surface parameters (after a state load),
        and the MIDI port and connection really in use. Message thread only. */
    void syncGlobalSettings();

    /** A whole-number setting read with the same saturating reader as state texts (the file is
        the user's to edit, so it may hold anything); `fallback` when the key is missing. */
    static int readSettingInt (const juce::PropertiesFile& settings, const juce::String& key, int fallback);
    /** A switch of the file, stored as a whole number (0 off, anything else on) and read with
        readSettingInt; `fallback` when the key is missing. */
    static bool readSettingBool (const juce::PropertiesFile& settings, const juce::String& key, bool fallback);

    /** Writes the surface values the per-user file holds into the surface parameters, each
        within its range, as syncGlobalSettings does after a load; parameters whose key the file
        lacks keep their values. The constructor calls it, so that a new instance's first
        connection-manager run applies the user's settings rather than parameter defaults.
        Message thread only. */
    void applyStoredSurfaceSettings();

    /** The names of the system's MIDI output ports, in the system's order. Message thread only. */
    juce::StringArray getMidiOutputNames() const;

    /** The surface connection manager: applies what changed among the surface parameters. */
    void updateSurfaceConnections();

    /** Opens the index-th paired Launchpad (1-based); any other index connects the first free
        one. Message thread. */
    void connectLaunchpad (int index);

    /** Writes a parameter the way the processor does: normalised, without a change gesture. */
    void setParameterValue (const juce::String& parameterID, float value);

    MonomeController* getMonomeController() const noexcept { return monomeController.get(); }
    LaunchpadController* getLaunchpadController() const noexcept { return launchpadController.get(); }

    double getMidiOutLeadMs() const noexcept { return midiOutLeadMs; }
    const QuirnMidiOut::Sender& getMidiOutSender() const noexcept { return midiOutSender; }

    /** Re-seeds the engine's random generator; only tests use this, because the order of the
        draws is part of every generator's behaviour. */
    void seedRandomForTesting (uint32_t seed) { rng.seed (seed); }

    // ---------------------------------------------------------------- members
    juce::AudioProcessorValueTreeState parameters;

    std::unique_ptr<MonomeController> monomeController;
    std::unique_ptr<LaunchpadController> launchpadController;
    SurfaceNoteQueue midiCollector;   // surface notes into the next block, without a lock

    PatternBank leadPattern;

    // ---------------------------------------------------------------- engine: parameter copy
    /** Looks up the raw value pointer of every parameter the engine reads. Message thread. */
    void cacheParameterPointers();
    /** Looks up the raw value pointers of the forty modulation amounts. Message thread. */
    void cacheModMatrixPointers();
    /** Copies the parameters into engineSettings and raises the requests that follow from a
        change. Runs at the start of every block, and wherever parameters were replaced. */
    void syncParameters() noexcept;

    EngineSettings engineSettings;
    ParameterCache paramCache;
    std::atomic<float>* modAmountCache[ModTarget::count][ModSource::count] {};
    /** The modulation-amount parameters themselves, looked up once by the constructor, so that
        the amount selector can write one from the audio thread without building its name. */
    juce::RangedAudioParameter* modAmountParameters[ModTarget::count][ModSource::count] {};
    LiveOverrides liveOverrides;

    /** Set while a block's effective accent, gate, offset, scale and root stand in
        engineSettings, so that a sync from another thread leaves them alone. */
    Relaxed<bool> modulatedValuesInUse { false };

    // ---------------------------------------------------------------- engine: pattern store
    VoiceBlock voiceBlocks[CounterpointVoice::count];
    Relaxed<int32_t> harmRankChords[16][16], harmRankBass[16][16];
    Relaxed<int32_t> manualAccentChords[16][16], manualAccentBass[16][16];

    // Effective values: the live override when one is set, else the parameter plus its
    // modulation sum, rounded and limited to the parameter's range. Any thread.
    int getEffectiveType() const noexcept;
    int getEffectiveDensity() const noexcept;
    int getEffectiveStepCount() const noexcept;
    int getEffectiveOffset() const noexcept;
    int getEffectiveAccent() const noexcept;
    int getEffectiveGate() const noexcept;
    int getEffectiveRoot() const noexcept;
    int getEffectiveScale() const noexcept;
    int getEffectiveWeight() const noexcept;
    int getEffectiveHarmDensity() const noexcept;
    float getEffectiveTypeFloat() const noexcept;
    float getEffectiveDensityFloat() const noexcept;

    /** True when any source's amount for the target has a magnitude of 0.5 or more. */
    bool isModulationActive (int target) const noexcept;

    /** Velocities of the soft (1) and accented (2) classes at the engine's current accent. */
    int softVelocity() const noexcept;
    int accentVelocity() const noexcept;

    // Step cells of the pattern a view selects (the caller's own: the lead's playback passes
    // EditView::lead(), the surfaces and the step selectors the shared editView). Raw
    // accessors take a cell (no offset); step and row arguments are clamped to 0..15.
    // The setters are the edit path: each one that changes a cell marks the state changed. The
    // writers change the cell alone, for writes that are not the user's edit of the project: the
    // recorder's replay, and the host's own selector parameters (the host knows of those).
    // A writer says whether the cell changed.
    int getStepNote (EditView view, int step, int noteRow) const noexcept;
    int setStepNote (EditView view, int step, int noteRow, int value) noexcept;
    int writeStepNote (EditView view, int step, int noteRow, int value) noexcept;
    void setStepVelocity (EditView view, int step, int rhythmRow, int value) noexcept;
    bool writeStepVelocity (EditView view, int step, int rhythmRow, int value) noexcept;
    void setStepGate (EditView view, int step, int noteRow, int rhythmRow, int value) noexcept;
    void setStepOctave (EditView view, int step, int noteRow, int rhythmRow, int value) noexcept;
    bool writeStepOctave (EditView view, int step, int noteRow, int rhythmRow, int value) noexcept;

    // Offset accessors: step s addresses cell (s + offset) mod 16.
    int getStepVelocityClass (EditView view, int step, int rhythmRow) const noexcept;
    int getStepGateClass (EditView view, int step, int rhythmRow) const noexcept;
    int getStepOctave (EditView view, int step, int rhythmRow) const noexcept;

    // Display accessors: the offset the user sees (the modulated one while Offset is modulated).
    int getDisplayOffset() const noexcept;
    int getDisplayPitchClass (EditView view, int step, int noteRow, int rhythmRow) const noexcept;
    int getDisplayVelocityClass (EditView view, int step, int rhythmRow) const noexcept;
    int getDisplayGateClass (EditView view, int step, int rhythmRow) const noexcept;
    int getDisplayOctave (EditView view, int step, int rhythmRow) const noexcept;
    bool isHarmonicallyMuted (EditView view, int cell, int rhythmRow) const noexcept;
    /** The pitch class a note cell holding `pitchClass` (0..11) shows and plays as: itself, or
        with the scale on the nearest tone of the scale. */
    int getDisplayPitchClassOf (int pitchClass) const noexcept;

    // Cell-level forms of the accessors above, for callers that compute the cell themselves.
    int getDisplayPitchClassAtCell (EditView view, int cell, int noteRow) const noexcept;
    int getDisplayVelocityClassAtCell (EditView view, int cell, int rhythmRow) const noexcept;
    int getVelocityClassAtCell (EditView view, int cell, int rhythmRow) const noexcept;
    int getGateClassAtCell (EditView view, int cell, int rhythmRow) const noexcept;
    int getOctaveAtCell (EditView view, int cell, int rhythmRow) const noexcept;
    void setGateClassAtCell (EditView view, int cell, int rhythmRow, int gateClass) noexcept;
    bool writeGateClassAtCell (EditView view, int cell, int rhythmRow, int gateClass) noexcept;

    /** The lead pattern's MIDI note for a step: scale, octave range and transpose applied. */
    int getQuantizedStepNote (int step, int noteRow, int rhythmRow) const noexcept;
    /** True when this step and the next both sound, both are long and play the same note. */
    bool isTiedToNext (int step, int noteRow, int rhythmRow) const noexcept;

    // ---------------------------------------------------------------- engine: LFOs, modulation
    /** Reads the play head and advances the LFOs and the modulation sums by one block. */
    void updateTransportAndLfos (int numSamples) noexcept;
    /** The value -1..1 of an LFO's wave at a phase; the Sequencer wave reads the LFO's table. */
    float lfoWaveValue (int lfo, int wave, double phase, float shape) const noexcept;

    struct FreeClockPosition { int step; int64_t key; };
    /** The step and change key of the LFO 1 clock in a given cycle at a given phase. */
    FreeClockPosition freeClockStepAt (int64_t cycle, int wave, bool poly, int stepCount,
                                       double phase, float shape) const noexcept;
    /** Advances the LFO 1 clock by one sample and gives its step and key. Audio thread. */
    FreeClockPosition advanceFreeClock (double beatsPerSample) noexcept;
    /** The LFO 1 clock's steps over one full repetition, for MIDI export; false when the clock
        does not repeat on the beat grid. Message thread. */
    bool buildFreeClockSteps (std::vector<FreeClockStep>& steps, double& lengthBeats) const;

    BlockTransport blockTransport;

    double lfoPhase[2] {};
    Relaxed<float> lfoRandom[2], lfoDrunk[2];
    Relaxed<float> lfoValue[2];
    Relaxed<int32_t> lfoStepIndex[2];
    double lfo1Rate = 1.0;

    Relaxed<double> freeClockPhase { 0.0 };
    Relaxed<int64_t> freeClockCycle { 0 }, freeClockCycleSeen { -1 };
    Relaxed<int32_t> freeClockStepCount { 0 };

    Relaxed<float> modSums[ModTarget::count];
    Relaxed<int32_t> modulatedRoot { 0 }, modulatedOffset { 0 };
    float offsetAccumulator = 0.0f;

    Relaxed<int32_t> activeStepCount { 16 }, activePolymeterReset { 0 };
    Relaxed<int32_t> pendingStepCount { -1 }, pendingPolymeterReset { -1 };

    Relaxed<int64_t> sampleClock { 0 }, lastInputChange { 0 };
    Relaxed<bool> inputChangePending { false };

    int32_t exportCounter = 1;
    Relaxed<float> aftertouchSource { 0.5f }, velocitySource { 0.5f };

    Relaxed<double> autoGenLastBeat { -1.0 };
    std::atomic<int32_t> autoGenCount { 0 };

    std::atomic<float> lfoStepTable[2][16];
    /** Edits one step of an LFO's table (limited to -100..100) and marks the state changed;
        out-of-range LFOs and steps do nothing. Any thread. */
    void setLfoStep (int lfo, int step, float value) noexcept;     // marks the state changed when it changes
    bool writeLfoStep (int lfo, int step, float value) noexcept;   // the step alone; says whether it changed

    std::atomic<int32_t> slotChangeCounter { 0 };
    /** The slot stored or recalled last (lastSlotPosition), bank and slot packed in one word. */
    Relaxed<uint32_t> lastSlotWord { 0xffffffffu };

    std::atomic<int32_t> generationCounter { 0 }, generateRequestCount { 0 };
    int32_t generateHandledCount = 0;

    std::atomic<bool> selectorGuard { false }, stepSelectorDirty { false },
                      modSelectorDirty { false }, lfoStepSelectorDirty { false };

    // The editor draws a design canvas this many units wide; editorScale is its window's width
    // over this.
    static constexpr int editorDesignWidth = 732;
    float editorScale = 1.0f;
    bool editorExpanded = false, modPanelOpen = false, slotsPanelOpen = false;

    // ---------------------------------------------------------------- unsaved changes
    // The host learns of parameter changes from their events; of the rest of the state only
    // through this count, which the adapter turns into the host's "project modified".

    /** Something the state holds outside the parameters changed by the user's hand: cells,
        LFO steps, slots, an import, a generation asked for. Changes the engine makes while it
        plays (auto-generation, regeneration from played notes, the recorder's replay, the slot
        chain) are not counted: playing a project does not modify it. Any thread; lock-free. */
    void markStateChanged() noexcept { stateChangeCount.fetch_add (1, std::memory_order_relaxed); }
    /** The count above, after counting the editor settings the editor wrote since the last
        call (it writes them straight into the members). Main thread. */
    uint32_t pollStateChangeCount() override;

    std::atomic<uint32_t> stateChangeCount { 0 };
    static_assert (std::atomic<uint32_t>::is_always_lock_free, "the audio thread counts changes too");

    /** The editor settings as the last poll (or state load) saw them. Main thread. */
    struct EditorSettings
    {
        float scale = 1.0f;
        bool expanded = false, modPanel = false, slotsPanel = false;
    };
    EditorSettings editorSettingsSeen;
    EditorSettings currentEditorSettings() const noexcept
    {
        return { editorScale, editorExpanded, modPanelOpen, slotsPanelOpen };
    }

    Relaxed<double> currentSampleRate { 44100.0 }, beatPosition { 0.0 };
    Relaxed<double> lastSampleBeat { -1.0 }, patternBeatOffset { 0.0 }, expectedNextPpq { -1.0 };
    // Where the run in play began and how far it got (audio thread only): a host that jumps
    // back to the start right after starting has started again.
    double runStartPpq = 0.0;
    int64_t runSamplesPlayed = 0;
    bool runStartedThisBlock = false;

    Relaxed<int32_t> currentPlayStep { -1 };
    Relaxed<int64_t> stepCounter { 0 }, lastStepKey { -1 };
    Relaxed<bool> transportRunning { false }, wasPlaying { false };

    std::atomic<float> lastGenerateValue { 0.0f };
    std::atomic<bool> isLoadingState { false };
    std::atomic<bool> releaseNotesRequest { false };
    std::atomic<int32_t> muteReleaseMask { 0 };

    std::atomic<int32_t> cpChannels[4] { { 1 }, { 2 }, { 3 }, { 4 } };
    Relaxed<bool> cpMutes[4];
    Relaxed<int32_t> cpTransposes[4];
    Relaxed<int32_t> chordTranspose[16];
    Relaxed<int32_t> weightedStepFlags[16];

    std::atomic<bool> surfaceManagerRequest { true }, settingsSyncRequest { false };
    AppliedSurfaceSettings appliedSurfaceSettings;
    std::function<void (int)> onSurfaceTypeApplied;

    /** The view the surfaces and the host's step selectors edit in; the surfaces' voice choice
        sets it. The lead's playback and export never read it. */
    SharedEditView editView;

    std::atomic<bool> fullRegenerationRequest { false };

    // ================================================================ direct MIDI output
    // (core/DirectMidiOut.cpp, midi/QuirnMidiOut.cpp, midi/MidiDevices.cpp)

    /** Switches the direct output to the port of that name; an empty name closes it. A name no
        port has closes the output but is kept (the output waits for that port). If the port
        will not open, the previous one stays. Message thread. */
    void openMidiOutput (const juce::String& name);

    /** A port is named (saved with the project) but not open: the system lacks it, and the
        notes go to the host meanwhile. Message thread. */
    bool isMidiOutputWaiting() const;

    /** Opens the port the output waits for once the system lists it, and sets "midiOutIndex" to
        its position; not an edit of the project. True when it opened. Message thread. */
    bool openWaitingMidiOutput();

    /** Hands a block's MIDI to the sender as timed events: due at once (immediate, offline, or
        no sample rate; a flush marker first when flushFirst), else at their sample positions
        after the lead. False, with nothing taken, when no port is attached. Audio thread; never
        blocks or allocates. */
    bool queueMidiOut (juce::MidiBuffer& buffer, int numSamples, bool immediate, bool flushFirst) noexcept;

    /** The last stage of a block: while a port is open, the block's output in `midi` goes to
        the sender (timed while the sample loop played, else at once, behind a flush marker in
        the block that stopped the transport) and `midi` is left empty for the host. */
    void sendBlockMidiToPort (juce::MidiBuffer& midi, int numSamples, bool timed, bool flushFirst) noexcept;

    std::unique_ptr<QuirnMidiOut::MidiOutputPort> midiOutDevice;
    std::atomic<QuirnMidiOut::MidiOutputPort*> activeMidiOut { nullptr };
    juce::String midiOutName;
    QuirnMidiOut::Sender midiOutSender;
    double midiOutLeadMs = 5.0;
    std::atomic<double> midiOutPredictedMs { 0.0 };
    double blockStartMs = 0.0;
    /** Raised by the audio thread while it pushes into the sender's ring. */
    std::atomic<bool> midiOutProducerActive { false };
    // ================================================================ end of direct MIDI output

    /** The monome controller's alternate page, kept here so it survives the controller's pages. */
    Relaxed<bool> monomeAltPage { false };

    std::mt19937 rng;

    // ================================================================ playback
    // Block processing, the step engine, the lead voice and Algo generation
    // (engine/BlockProcessing.cpp, StepEngine.cpp, LeadVoice.cpp, AlgoGenerator.cpp).

    /** Turns generate requests into generations; runs at the start of every block. */
    void handleGenerateTriggers() noexcept;

    // Algo generation. Each routine rewrites whole rows of the lead pattern with draws from rng,
    // in a fixed order, so the same seed gives the same pattern. Nothing here allocates.
    void generateAlgo() noexcept;
    /** One renewal of the lead rows under the randomise switches: the note rows from the held
        pitch classes (random ones when there are none or the pointer is null), the rhythm rows,
        and with ties the tied gates. */
    void renewLeadRows (const NoteList* heldPitchClasses) noexcept;
    /** The velocity, gate and octave rows, each renewed only when its randomise switch is on. */
    void randomizeRhythmRows() noexcept;
    void generateNotes() noexcept;
    /** With "tieMode" on, regroups each of the sixteen note rows from `rows` on into runs of
        equal values; with it off does nothing and draws nothing. */
    void groupRepeatedNotes (PatternBank::Row* rows) noexcept;
    void randomizeVelocityRows() noexcept;
    void randomizeGateRows() noexcept;
    void randomizeOctaveRows() noexcept;
    /** Rebuilds the gate rows from the note and velocity rows so that repeated notes tie. */
    void generateTieGates() noexcept;

    /** The length of a lead step's note as a fraction of one step. */
    double computeLeadGateLength (int step, int noteRow, int rhythmRow) const noexcept;
    /** True when a lead step slides into the next one. */
    bool isSlideStep (int step, int noteRow, int rhythmRow) const noexcept;
    /** Sends the slide controller changes due by `beat`, at sampleOffset of the block's output. */
    void flushDueSlideCcs (double beat, int sampleOffset) noexcept;

    // The lead voice's playback slots and slide state, and the Quirn voice's slide state.
    // Audio thread only.
    NoteOffSlot leadNoteOffs[16];
    DelayedNoteSlot leadDelayedNotes[16];
    SlideCcSlot slideCcSlots[8];
    bool leadSlideOn = false;
    int32_t leadSlideChannel = 1;   // where the lead's slide was turned on, so it ends there
    bool voiceSlideOn = false;
    int32_t voiceSlideChannel = -1;

    /** Playback slots of the counterpoint voices, by voice block index. Audio thread only. */
    VoiceNoteSlots voiceNoteSlots[CounterpointVoice::count];

    /** The polymeter window wrapped since the last step start (the wrap need not fall on a
        step boundary; the count restarts at the next step). Audio thread only. */
    bool polymeterWrapPending = false;

    /** Notes held on the MIDI input (all modes). */
    Relaxed<int32_t> inputNoteCount { 0 };
    Relaxed<bool> inputNoteHeld { false };
    // ============================================================ end of playback

    // ================================================================ input notes, Arp, Bass, counterpoint
    // (engine/InputNotes.cpp, ChordDetection.cpp, ArpBassGenerator.cpp, Counterpoint.cpp,
    // CounterpointVoices.cpp)
    //
    // Threads. The working lists (held, latched, arpNotes, bassNotes), the voices' chords and
    // rng belong to the audio thread once prepareToPlay has run. Other threads read the
    // published copies (under inputNoteLock, which the audio thread only ever tries) and
    // getVoiceBaseChord, and change the lists through the handover below, which the audio
    // thread picks up at the start of its next block. Before the first prepareToPlay there is
    // no audio thread, and a handover is applied at once by the thread that makes it.

    /** The default chord {49, 60, 65, 70} becomes the bass and latched notes, its pitch classes
        the Arp and latched pitch classes; the held lists stay as they are. */
    void initDefaultInputNotes() noexcept;

    /** Renews the sixteen lead note rows from pitch classes (the first one is the anchor). */
    void generateNotesFromHeld (const NoteList& pitchClasses) noexcept;
    /** Renews the sixteen lead note rows from the root (note value 12) and the other notes of
        a chord. */
    void generateNotesFromRoot (const NoteList& others) noexcept;
    /** One Arp generation: the lead rows from arpNotes. */
    void generateArp() noexcept;
    /** One Bass generation: the lead rows from the root and the other notes of bassNotes. */
    void generateBass() noexcept;

    /** The same detector on fixed lists, without allocating (the engine's form). */
    static int detectChord (const NoteList& notes, NoteList& others) noexcept;

    /** Replaces arpNotes and/or bassNotes (a null list is left as it is) from a thread other than
        the audio thread: snapshot restore. The published copies change at once. */
    void restoreInputNotes (const std::vector<int>* arp, const std::vector<int>* bass);
    /** Replaces a voice's chord from a thread other than the audio thread. */
    void restoreVoiceBaseChord (int voice, const std::vector<int>& chord);
    /** A voice's chord, read consistently from any thread. */
    std::vector<int> getVoiceBaseChord (int voice) const;
    /** For MIDI import in Counterpoint mode: new input notes and a counterpoint generation, both
        carried out by the audio thread at the start of its next block (at once on this thread
        while no audio thread has started). The caller must not draw from rng itself. */
    void handOverInputNotesAndGenerate (const std::vector<int>& arp, const std::vector<int>& bass);

    /** The input-note lists as last published, for readers off the audio thread. */
    struct PublishedInputNotes { NoteList heldPitchClasses, arpNotes, heldInputNotes, bassNotes; };
    void readPublishedInputNotes (PublishedInputNotes& out) const;
    /** The distinct pitch classes the surfaces light in Arp, Bass and Counterpoint mode. */
    std::vector<int> getActivePitchClasses() const;

    // Counterpoint. A cell is a pattern cell, (step + offset) mod 16; the rows are the effective
    // type - 1 and density - 1.
    void generateCounterpoint() noexcept;
    void buildChordsVoice() noexcept;
    /** Empties a voice block: rows, chord velocities, chord, playback slots, channel 1, no root. */
    void initVoiceState (VoiceBlock& block) noexcept;
    /** True when the cell plays from Quirn B, false from Quirn A (the weight rule). */
    bool isWeightedStep (int cell) const noexcept;
    /** Writes the weight rule's answer for every cell into weightedStepFlags, for the readers
        that must not compute it (the edit view, the surfaces). */
    void refreshWeightedStepFlags() noexcept;
    /** MIDI note in the low 32 bits and velocity in the high 32 bits; a rest is 0x00000000ffffffff. */
    int64_t getVoiceStepNote (int voice, int cell, int noteRow, int rhythmRow) const noexcept;
    static constexpr int64_t voiceRest = 0xffffffffLL;
    /** Sounding length of a voice's note in steps, 0.05..2.0. */
    double computeGateLength (int voice, int cell, int noteRow, int rhythmRow) const noexcept;
    /** The Quirn voice's long note at this cell runs on into the next cell's note. */
    bool isTiedStep (int cell, int noteRow, int rhythmRow) const noexcept;
    /** True when the harmonic rule lets a Chords (2) or Bass (3) cell play. */
    bool harmonicallyPlays (int voice, int rhythmRow, int cell) const noexcept;
    /** The chord voiced by the note row; the vector form allocates (MIDI export). */
    static std::vector<int> applyChordVoicing (const std::vector<int>& chord, int variant);
    static void applyChordVoicing (const NoteList& chord, int variant, VoicedChord& out) noexcept;
    /** Plays the counterpoint voices' notes of a step that starts. Audio thread. */
    void playStep (int step, int sampleOffset, double startBeat, double stepBeats) noexcept;

    /** Odd while a counterpoint generation (or a chord change) is writing the voice rows. */
    std::atomic<int32_t> counterpointSeq { 0 };

    // The audio thread's input-note lists (Arp and Counterpoint keep pitch classes, Bass and
    // Counterpoint note numbers) and the published copies of the held ones.
    NoteList heldPitchClasses, latchedPitchClasses, heldInputNotes, latchedInputNotes;
    NoteList heldPitchClassesShared, heldInputNotesShared;

    /** Lists handed over by other threads, guarded by inputHandoverLock. */
    struct InputHandover
    {
        bool arpSet = false, bassSet = false, generate = false;
        uint32_t chordMask = 0;
        NoteList arp, bass, chords[CounterpointVoice::count];
    };

    /** Block start: takes what other threads handed over and retries a publication that found
        inputNoteLock busy. Audio thread. */
    void takeInputHandover() noexcept;
    /** The message's effect on the held and latched lists. Audio thread. */
    void collectInputNote (int note, bool noteOn, int samplePosition) noexcept;
    /** The settle rule: regenerates once the input has been still for 50 ms. Audio thread. */
    void checkInputSettled() noexcept;
    /** The held or latched lists the current mode builds from are not both empty. */
    bool inputSourcesAvailable() const noexcept;
    /** Takes the held (or latched) lists as the input and regenerates by mode. Audio thread. */
    void runInputGeneration() noexcept;
    /** Copies the lists into the published copies; with mayWait false (the audio thread) it
        only tries the lock and leaves the copy to the next block when it is busy. */
    void publishInputNotes (bool mayWait) noexcept;
    /** prepareToPlay: from here on other threads hand their lists over. */
    void prepareInputNotes() noexcept;
    /** Moves the handed-over lists into the working ones; the caller holds inputHandoverLock. */
    void applyInputHandover (bool mayWait) noexcept;

    InputHandover inputHandover;
    juce::SpinLock inputHandoverLock;
    std::atomic<bool> inputHandoverPending { false };
    bool audioThreadStarted = false;        // guarded by inputHandoverLock
    bool inputPublishPending = false;       // audio thread
    VoicedChord voicedChord;                // playStep's chord; audio thread
    // ============================================================ end of input notes, Arp, Bass, counterpoint


    // ================================================================ state, snapshots, slots
    // The plug-in state, the snapshots, the slot banks, the selector parameters and the per-user
    // settings file (core/PluginState.cpp, Snapshot.cpp, SlotBanks.cpp, SelectorParameters.cpp,
    // SettingsFile.cpp).

    /** Reads a block written by getStateInformation (or a bare parameter tree in the same
        framing). False, with nothing changed, when the block cannot be read at all. Main thread. */
    bool loadStateBlock (const void* data, int sizeInBytes) override;

    /** Writes one key of the per-user settings file: reloads the file first, so keys that other
        instances saved meanwhile survive, then sets the key and saves, all under a lock that
        every writer in every process takes. When another writer keeps the lock past a short
        wait, the write is kept and tried again at each timer tick until it is saved (the newest
        value of a key written meanwhile wins); this instance reads the new value at once.
        Message thread. */
    void writeSetting (const juce::String& key, const juce::var& value);

    /** The 50 ms housekeeping tick, on the message thread (the host's main thread): read-backs,
        slot work asked for off that thread, waiting settings writes, the settings sync, the
        connection manager. Never waits on another process. */
    void timerCallback() override;

    /** Whether written keys are still waiting for the settings file's lock. Message thread. */
    bool hasUnsavedSettings() const noexcept { return ! pendingSettingWrites.empty(); }

    /** The file beside the settings file whose lock the writers take. */
    static juce::File getSettingsLockFile (const juce::File& settingsFile);

    /** How long a new write waits for the lock on the message thread before it is left to the
        timer; the timer's tries take the lock only if it is free, without waiting. */
    static constexpr int settingsLockWaitMs = 40;

    // Selector read-backs: write the selected cell's value into the value parameters. Timer only.
    void syncStepSelector();
    void syncModAmountSelector();
    void syncLfoStepSelector();

    /** The 75 parameter IDs a snapshot carries, in their written order. */
    static juce::StringArray getSnapshotParameterIds();
    /** The musical state as QuirnSnapshot text. */
    juce::String writeSnapshot();
    /** Applies QuirnSnapshot text; text that is not XML changes nothing. */
    void readSnapshot (const juce::String& text);
    /** Takes the current "generate" and "slotStore" values as the last ones seen, so values a
        load wrote are not taken for rising edges. */
    void rememberTriggerValues();

    /** The root pitch class 0..11 of a set of MIDI notes (0 when empty); `others` receives the
        chord's other pitch classes. */
    static int detectChord (const std::vector<int>& notes, std::vector<int>& others);

    // Slot banks: bank 0..7, slot 0..15; out-of-range calls do nothing.
    static constexpr int numSlotBanks = 8, numSlotsPerBank = 16;
    struct SlotRef { int32_t bank; int32_t slot; };

    void storeSlot (int bank, int slot);
    void recallSlot (int bank, int slot);
    void copySlot (int bank, int slot);
    void pasteSlot (int bank, int slot);
    void clearSlot (int bank, int slot);
    bool isSlotOccupied (int bank, int slot) const;
    bool hasClipboard() const;
    juce::String getSlotText (int bank, int slot) const;

    /** The slot stored or recalled last, -1 and -1 before the first. Bank and slot are written
        as one word, so a reader on another thread (a surface) never sees the bank of one store
        with the slot of another. */
    SlotRef lastSlotPosition() const noexcept
    {
        const uint32_t word = lastSlotWord.load();
        return { (int16_t) (uint16_t) (word >> 16), (int16_t) (uint16_t) (word & 0xffffu) };
    }
    int lastSlotBank() const noexcept { return lastSlotPosition().bank; }
    int lastSlot() const noexcept { return lastSlotPosition().slot; }
    void rememberLastSlot (int bank, int slot) noexcept
    {
        lastSlotWord = ((uint32_t) (uint16_t) bank << 16) | (uint32_t) (uint16_t) slot;
    }

    // The slot chain: slots recalled in turn while the pattern plays.
    void queueSlot (int bank, int slot);
    void clearQueuedSlots();
    void recallQueuedSlot();
    void clearQueuePending() noexcept { slotQueuePending = false; }
    bool isQueuePending() const noexcept { return slotQueuePending; }
    void setQueueMode (bool everyActiveStepCount) noexcept { slotQueueMode = everyActiveStepCount; }
    bool getQueueMode() const noexcept { return slotQueueMode; }
    int getQueuedSlotCount() const noexcept { return (int) (slotQueuePosition.load() >> 32); }
    int getQueuedSlotIndex() const noexcept { return (int) (uint32_t) slotQueuePosition.load(); }

    /** Block processing calls these on the audio thread: when the transport starts, and each
        time a new step starts. They only move atomics; the recall itself happens on the message
        thread (the processor's timer picks up slotQueueAdvance). */
    void slotChainTransportStarted() noexcept;
    void slotChainStepStarted() noexcept;
    void rewindQueuedSlots() noexcept;
    static constexpr uint64_t packQueuePosition (uint32_t size, uint32_t index) noexcept
    {
        return ((uint64_t) size << 32) | index;
    }

    juce::String slotTexts[numSlotBanks][numSlotsPerBank];
    juce::CriticalSection slotLock;          // slotTexts and slotClipboard; never on the audio thread
    juce::String slotClipboard;

    juce::CriticalSection slotQueueLock;     // slotQueue; never on the audio thread
    std::vector<SlotRef> slotQueue;
    // The chain's length (high half) and current entry (low half) in one word: the audio thread
    // advances the entry with a compare-and-swap against the length it read, so a list cleared or
    // grown meanwhile can never leave the entry past the end. Entry < length, or both are 0.
    std::atomic<uint64_t> slotQueuePosition { 0 };
    std::atomic<int32_t> slotQueueStepCounter { 0 };
    std::atomic<bool> slotQueuePending { false }, slotQueueMode { false };
    std::atomic<bool> slotQueueRecalling { false }, slotQueueAdvance { false };

    std::atomic<int32_t> pendingSlotRecall { -1 };
    std::atomic<bool> slotStoreRequest { false }, slotRecallGuard { false };
    // Set while handleAsyncUpdate stores or recalls what "slotStore" or "slotRecall" asked for:
    // the host's own parameters, so no edit of the project to tell it of. Message thread.
    bool slotWorkForHostParameter = false;
    std::atomic<float> lastSlotStoreValue { 0.0f };

    // Input notes and chord data that snapshots carry. arpNotes and bassNotes are the working
    // lists of the generators; their published copies are read off the audio thread, only
    // under inputNoteLock.
    // (Fixed-capacity lists: the audio thread copies them without allocating. Other threads
    // change the working lists only through restoreInputNotes; see the input-note block.)
    NoteList arpNotes, bassNotes, arpNotesShared, bassNotesShared;
    juce::SpinLock inputNoteLock;
    Relaxed<int32_t> detectedRoot { 0 };
    /** The chord each counterpoint voice was built on (by voice block index). */
    /** Written under the counterpointSeq sequence count; read it off the audio thread with
        getVoiceBaseChord and change it there with restoreVoiceBaseChord. */
    NoteList voiceBaseChords[CounterpointVoice::count];
    // ============================================================ end of state, snapshots, slots

    // ================================================================ live layer
    // Live overrides and the gesture recorder (engine/LiveLayer.cpp). The recorder's fields and
    // the four note sets are guarded by recorderLock. Surface threads take it; the audio thread
    // only tries it and, when it is held, leaves its work to the next block.

    /** All eight override slots back to -1. No lock. */
    void clearLiveOverrides() noexcept;
    /** Copies the override slots into their latched copies, then raises isLatched. No lock. */
    void latchLiveOverrides() noexcept;
    /** Note-offs for every note a replayed keyboard gesture started; the caller holds the lock. */
    void releaseLiveNotes() noexcept;
    /** Appends a gesture to the recording while one is being recorded; else does nothing. */
    void recordGestureEvent (int type, int arg, int value) noexcept;
    /** The replay effect of one gesture; the caller holds the lock. */
    void applyGestureEvent (const GestureEvent& event) noexcept;

    // The recorder buttons, and the clear action that drops the recording and the overrides.
    void recorderToggle() noexcept;
    void recorderRecord() noexcept;
    void recorderPlay() noexcept;
    void stopLivePerformance() noexcept;

    /** Puts the restore events in front and sizes the loop in whole bars; false when nothing
        was recorded. The caller holds the lock. */
    bool closeRecording (double endBeat) noexcept;
    /** The transport stopped: closes a recording, ends playback with the overrides latched.
        Audio thread; deferred to a later block while a surface holds the lock. */
    void stopGestureRecorder() noexcept;
    /** Bar-line transitions and replay, once per playing block. Audio thread. */
    void advanceGestureRecorder (double beat, double barStart, double barLength) noexcept;

    /** A key of a surface keyboard: posts the note to the MIDI input and, outside Algo mode,
        keeps the held and latched sets and records keyboard gestures. Surface threads. */
    void playSurfaceNote (int note, bool down) noexcept;
    /** Writes the latched overrides at 0 or more into their parameters. Message thread. */
    void commitLatchedOverrides();

    int getRecorderState() const noexcept { return recorderState; }

    GestureList gestureEvents;
    Relaxed<int32_t> recorderState { RecorderState::Idle };  // read by the surfaces without the lock
    double recordStartBeat = 0.0, loopLengthBeats = 0.0, loopStartBeat = 0.0;
    size_t replayIndex = 0;
    double barLengthBeats = 4.0, recorderBeat = 0.0;
    double cueBarStart = -1.0, lastBarStart = -1.0;
    int32_t startValues[LiveOverrides::numSlots] { 1, 1, 1, 1, 0, 16, 50, 100 };
    uint32_t recordedTypes = 0;
    juce::SpinLock recorderLock;

    // The live note sets: notes a replayed keyboard gesture started, keys held on a surface now,
    // the last chord played on a surface, notes sounding when the recording began.
    LiveNoteSet gestureNotes, surfaceHeldNotes, surfaceLatchedNotes, recordStartNotes;

    // Audio thread only: the recorder's view of the bars, a transport stop still to be served,
    // and the keyboard notes replayed for the next block's input.
    bool gestureBarsFollowed = false;
    double gestureBarOrigin = 0.0, gestureJumpBeats = 0.0, gestureLastPpq = 0.0;
    bool recorderStopPending = false;
    ReplayedNoteQueue replayedNotes;

    /** Set while the audio thread holds recorderLock, so the notes the recorder sends go to
        replayedNotes rather than to the collector. Guarded by the lock. */
    bool recorderOnAudioThread = false;

    /** Reads the bar position of the block and calls advanceGestureRecorder. Audio thread. */
    void followGestureBars() noexcept;
    /** Transport start and stop: the next playing block finds its bars afresh. */
    void resetGestureBarTracking() noexcept { gestureBarsFollowed = false; }
    /** Appends the notes replayed in the last block to `buffer` at position 0. Audio thread. */
    void takeReplayedNotes (juce::MidiBuffer& buffer) noexcept;
    /** Storage the live layer's audio-thread path relies on. prepareToPlay. */
    void prepareLiveLayer();
    // ============================================================ end of live layer

    // ================================================================ MIDI files
    // Standard MIDI File export and import (midi/MidiFileExport.cpp, midi/MidiFileImport.cpp).
    // Message thread only. exportCounter (above) numbers the exported files.

    /** "Quirn_" + exportCounter + ".mid"; then advances the counter. */
    juce::String makeMidiFileName();
    /** The lead pattern as a file: on the LFO 1 clock's steps when that clock gives a step list,
        else on the step grid. Its track is named after the current export number. */
    juce::MemoryBlock createMidiFileData();
    /** The lead file on the LFO 1 clock's steps; false, and `dest` untouched, when that clock
        gives no step list. */
    bool writeMidiFile (juce::MemoryBlock& dest);
    /** One file per counterpoint voice (Quirn A, Quirn B, Chords, Bass), named with one new
        export number; on the LFO 1 clock's steps when it gives a step list. */
    std::vector<VoiceMidiFile> exportVoiceMidiFiles();
    /** The voice files on the LFO 1 clock's steps; false, and `out` untouched, when that clock
        gives no step list. */
    bool exportVoiceMidiFilesFreeClock (std::vector<VoiceMidiFile>& out);

    /** What a drag out of the editor carries, written into `folder` (the editor passes the
        system's temporary folder): the four voice files in Counterpoint mode, else the lead
        file. Existing files of the same names are replaced. Returns the files written. */
    juce::Array<juce::File> writeMidiExportFiles (const juce::File& folder);
    /** The file an export to a chosen name writes: the name itself when it ends in ".mid" in
        any case, else the name with its extension replaced by (or extended with) ".mid". */
    static juce::File withMidiFileExtension (const juce::File& chosen);

    /** The private folder the editor's drag-out writes into: made on first use with mkdtemp in
        the temporary folder (a fresh unpredictable name, mode 0700, so no other user can plant or
        read files there and two instances never share one), removed with its contents when the
        processor goes. The empty file when it cannot be made. Message thread. */
    juce::File getDragFolder();
    /** The folder once made; the editor ignores drops of its own drag-out files from it. */
    juce::File dragFolder;

    /** Loads a dropped file and imports it; false for a name that is not an absolute path, for
        anything but a regular file (a pipe, a device, a link to one), a missing, unreadable or
        too large file, and whatever importMidiFile refuses. */
    bool loadMidiFile (const juce::File& file);
    /** Makes a Standard MIDI File's representative bar the pattern: in Counterpoint mode through
        the voices' input notes, else as the lead rows in Algo mode. False, with nothing changed,
        when the data is not a readable file in ticks per quarter note or holds no note. */
    bool importMidiFile (const juce::MemoryBlock& data);

    /** Successful imports; the editor polls it. */
    std::atomic<int32_t> importCounter { 0 };

    /** Re-seeds the import's own random generator (the rows around the imported bar); only
        tests use this. */
    void seedImportRandomForTesting (uint32_t seed) { importRng.seed (seed); }

    void applyImportedLeadPattern (const quirn::midifile::ImportedBar& bar);
    void applyImportedCounterpoint (const quirn::midifile::ImportedBar& bar);

    /** The import's random generator: the engine's own belongs to the audio thread. */
    std::mt19937 importRng { std::random_device {}() };
    // ============================================================ end of MIDI files

private:
    // Stages of block processing, in the order processBlock runs them.
    void readModulationSources (const juce::MidiBuffer& midi) noexcept;
    void takeBlockEffectiveValues() noexcept;
    void readHostTransport() noexcept;
    void updateLfo (int lfo, double dt) noexcept;
    void updateModulation() noexcept;
    void retriggerLfos() noexcept;
    bool updateTransportState() noexcept;
    void startRun() noexcept;
    bool jumpedBackToTheStart() const noexcept;
    void advancePatternClock (int numSamples) noexcept;

    // Playback stages and helpers (engine/BlockProcessing.cpp, StepEngine.cpp, LeadVoice.cpp).
    /** The pattern grid of a playing block: step length, cycle and polymeter window in beats. */
    struct StepGrid
    {
        double stepBeats = 0.25, cycle = 4.0, poly = 4.0;

        void set (double step, int stepCount, int polymeterBars) noexcept
        {
            stepBeats = step;
            cycle = stepCount * step;
            poly = polymeterBars > 0 ? polymeterBars * 4.0 : cycle;
        }
    };

    /** What the sample loop works with for one block. */
    struct SampleLoopState
    {
        StepGrid grid;
        int noteRow = 0, rhythmRow = 0;
        bool stepsFollowModulation = false;
        double tolerance = 0.0;
    };

    void preparePlayback (int maximumExpectedSamplesPerBlock);
    void mergeSurfaceNotes (juce::MidiBuffer& midi, int numSamples) noexcept;
    void readInputNotes (const juce::MidiBuffer& midi, int numSamples) noexcept;
    void takeRootFromInput (int pitchClass) noexcept;
    void serveReleaseRequests() noexcept;
    void handleTransportStart() noexcept;
    void handleTransportStop() noexcept;
    void regenerateAll() noexcept;
    void runRequestedGeneration() noexcept;
    void runAutoGeneration (SampleLoopState& state, int sampleOffset) noexcept;
    void storeBlockValues (const SampleLoopState& state) noexcept;
    void runSampleLoop (int numSamples) noexcept;
    void startStep (SampleLoopState& state, int step, int64_t key, bool wrapped,
                    double beat, double reach, int sampleOffset) noexcept;
    void playLeadStep (const SampleLoopState& state, int index, int velocityClass, bool firstStep,
                       double beat, int sampleOffset) noexcept;
    bool notesMayStart() const noexcept;
    void shiftScheduledBeats (double shift) noexcept;
    double earliestScheduledBeat() const noexcept;
    void sendDueNoteOffs (NoteOffSlot* slots, double reach, int sampleOffset) noexcept;
    void startDueDelayedNotes (NoteOffSlot* slots, DelayedNoteSlot* delayed, int channel,
                               double reach, int sampleOffset) noexcept;
    /** Puts a note into the first free slot and sends its note-on; false (and nothing sent)
        when every slot is busy. The same key still sounding on the channel ends first. */
    bool startNote (NoteOffSlot* slots, int channel, int note, int velocity, double offBeat,
                    int sampleOffset) noexcept;
    void releaseLeadNotes (int sampleOffset) noexcept;
    void releaseVoiceNotes (int voice, int sampleOffset) noexcept;
    void releaseAllNotes (int sampleOffset) noexcept;
    /** Sends the slide controller back to 0 on every channel left at 127 or with a change
        still pending, and forgets the pending changes and the voices' slide states. */
    void releaseSlideControllers (int sampleOffset) noexcept;
    /** Block start: "slideCc" switched off or a new controller number releases the slides on
        the controller they went out on. */
    void followSlideControllerSettings() noexcept;
    void addNoteOn (int channel, int note, int velocity, int sampleOffset) noexcept;
    void addNoteOff (int channel, int note, int sampleOffset) noexcept;
    void addController (int channel, int controller, int value, int sampleOffset) noexcept;

    juce::MidiBuffer blockOutput;        // the block's own output; replaces the incoming MIDI

    // The slide controller as receivers last heard it (audio thread only): the controller
    // number the slide values go out on, whether "slideCc" was on, and one bit per channel
    // (bit 0 channel 1) whose last slide value sent was 127.
    int32_t slideCcController = -1;
    bool slideCcWasOn = false;
    uint16_t slideCcHighChannels = 0;
    juce::MidiBuffer collectorMessages;  // notes the surfaces posted, taken once per block
    juce::RangedAudioParameter* rootNoteParameter = nullptr;

    PatternBank& viewBlockAt (EditView view, int cell) noexcept;
    const PatternBank& viewBlockAt (EditView view, int cell) const noexcept;
    int engineRootForDisplay() const noexcept;

    void installMonomeHooks();
    void installLaunchpadHooks();

    // The connection manager's device choice and connect switch, for the surface type in force.
    void applySurfaceDeviceIndex (int index, bool connectSwitch);
    void applySurfaceConnectSwitch (bool on, int index);
    void applyMonomePreferences();
    /** Puts the grid's rotation, brightness form and background level in force. */
    void showGridSettings (int rotation, bool variBright, int bgLevel);
    // Direct MIDI output (core/DirectMidiOut.cpp).
    void closeMidiOutput();
    /** Starts the sender on midiOutDevice and hands the port to the audio thread. */
    void startSendingToPort();
    /** Timer ticks until the next look for the port the output waits for. */
    int waitingPortCheckCountdown = 0;
    void detachMidiOutFromAudioThread();

    std::unique_ptr<juce::PropertiesFile> settingsFile;

    /** Settings written but not yet saved, in the order they were first written (message thread). */
    struct PendingSetting
    {
        juce::String key;
        juce::var value;
    };
    std::vector<PendingSetting> pendingSettingWrites;

    /** Saves the pending writes under the writers' lock, waiting up to `waitMs` for it; false,
        with the writes kept, when another writer held it throughout (unless `evenWithoutLock`). */
    bool saveSettingWrites (int waitMs, bool evenWithoutLock);
    /** Puts the pending values into the file object, without saving it. */
    void showPendingSettings (juce::PropertiesFile& settings) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
