#pragma once

#include "core/Relaxed.h"
#include "engine/EngineSettings.h"
#include "engine/Lfo.h"
#include "engine/PatternBank.h"
#include "engine/PatternStore.h"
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
                                 public juce::AudioProcessorValueTreeState::Listener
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
    void handleAsyncUpdate() override {}
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static BusesProperties createBusesProperties();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // ---------------------------------------------------------------- services
    /** The per-user settings file, created on first use; never null. Message thread only. */
    juce::PropertiesFile* getSettingsFile();

    /** Copies the per-user surface settings over the surface parameters (after a state load),
        and the MIDI port and connection really in use. Message thread only. */
    void syncGlobalSettings();

    /** The names of the system's MIDI output ports, in the system's order. Message thread only. */
    juce::StringArray getMidiOutputNames() const;

    /** The surface connection manager: applies what changed among the surface parameters. */
    void updateSurfaceConnections();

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
    juce::MidiMessageCollector midiCollector;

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

    // Step cells of the pattern the edit view selects. Raw accessors take a cell (no offset);
    // step and row arguments are clamped to 0..15.
    int getStepNote (int step, int noteRow) const noexcept;
    int setStepNote (int step, int noteRow, int value) noexcept;
    void setStepVelocity (int step, int rhythmRow, int value) noexcept;
    void setStepGate (int step, int noteRow, int rhythmRow, int value) noexcept;
    void setStepOctave (int step, int noteRow, int rhythmRow, int value) noexcept;

    // Offset accessors: step s addresses cell (s + offset) mod 16.
    int getStepVelocityClass (int step, int rhythmRow) const noexcept;
    int getStepGateClass (int step, int rhythmRow) const noexcept;
    int getStepOctave (int step, int rhythmRow) const noexcept;

    // Display accessors: the offset the user sees (the modulated one while Offset is modulated).
    int getDisplayOffset() const noexcept;
    int getDisplayPitchClass (int step, int noteRow, int rhythmRow) const noexcept;
    int getDisplayVelocityClass (int step, int rhythmRow) const noexcept;
    int getDisplayGateClass (int step, int rhythmRow) const noexcept;
    int getDisplayOctave (int step, int rhythmRow) const noexcept;
    bool isHarmonicallyMuted (int cell, int rhythmRow) const noexcept;

    // Cell-level forms of the accessors above, for callers that compute the cell themselves.
    int getDisplayPitchClassAtCell (int cell, int noteRow) const noexcept;
    int getDisplayVelocityClassAtCell (int cell, int rhythmRow) const noexcept;
    int getVelocityClassAtCell (int cell, int rhythmRow) const noexcept;
    int getGateClassAtCell (int cell, int rhythmRow) const noexcept;
    int getOctaveAtCell (int cell, int rhythmRow) const noexcept;
    void setGateClassAtCell (int cell, int rhythmRow, int gateClass) noexcept;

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

    std::atomic<int32_t> slotChangeCounter { 0 };
    Relaxed<int32_t> lastSlotBank { -1 }, lastSlot { -1 };

    std::atomic<int32_t> generationCounter { 0 }, generateRequestCount { 0 };
    int32_t generateHandledCount = 0;

    std::atomic<bool> selectorGuard { false }, stepSelectorDirty { false },
                      modSelectorDirty { false }, lfoStepSelectorDirty { false };

    float editorScale = 1.0f;
    bool editorExpanded = false, modPanelOpen = false, slotsPanelOpen = false;

    Relaxed<double> currentSampleRate { 44100.0 }, beatPosition { 0.0 };
    Relaxed<double> lastSampleBeat { -1.0 }, patternBeatOffset { 0.0 }, expectedNextPpq { -1.0 };

    Relaxed<int32_t> currentPlayStep { -1 };
    Relaxed<int64_t> stepCounter { 0 }, lastStepKey { -1 };
    Relaxed<bool> transportRunning { false }, wasPlaying { false };

    std::atomic<float> lastGenerateValue { 0.0f };
    bool generating = false;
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

    /** Which pattern the step accessors address: a counterpoint voice or the lead pattern. */
    struct EditView
    {
        Relaxed<bool> quirnVoice { false };
        Relaxed<int32_t> voice { -1 };
    } editView;

    std::atomic<bool> fullRegenerationRequest { false };

    std::unique_ptr<juce::MidiOutput> midiOutDevice;
    std::atomic<juce::MidiOutput*> activeMidiOut { nullptr };
    juce::String midiOutName;
    QuirnMidiOut::Sender midiOutSender;
    double midiOutLeadMs = 5.0;
    std::atomic<double> midiOutPredictedMs { 0.0 };
    double blockStartMs = 0.0;

    /** The monome controller's alternate page, kept here so it survives the controller's pages. */
    Relaxed<bool> monomeAltPage { false };

    std::mt19937 rng;

private:
    // Stages of block processing, in the order processBlock runs them.
    void readModulationSources (const juce::MidiBuffer& midi) noexcept;
    void takeBlockEffectiveValues() noexcept;
    void readHostTransport() noexcept;
    void updateLfo (int lfo, double dt) noexcept;
    void updateModulation() noexcept;
    void retriggerLfos() noexcept;
    bool updateTransportState() noexcept;
    void advancePatternClock (int numSamples) noexcept;

    PatternBank& viewBlockAt (int cell) noexcept;
    const PatternBank& viewBlockAt (int cell) const noexcept;
    int engineRootForDisplay() const noexcept;

    void timerCallback() override;
    void installMonomeHooks();
    void installLaunchpadHooks();
    void applyMonomePreferences();
    void closeMidiOutput();

    std::unique_ptr<juce::PropertiesFile> settingsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
