#pragma once

#include "core/Relaxed.h"
#include "engine/PatternBank.h"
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
    int32_t surfaceType = -1;
    int32_t gridRotation = -1;
    bool gridVariBright = false;
    int32_t gridBgLevel = -1;
    int32_t midiOutIndex = -1;
    int32_t surfaceDevIndex = -1;
    bool surfaceConnect = false;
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
    void timerCallback() override;
    void installMonomeHooks();
    void installLaunchpadHooks();
    void applyMonomePreferences();
    void closeMidiOutput();

    std::unique_ptr<juce::PropertiesFile> settingsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessor)
};
