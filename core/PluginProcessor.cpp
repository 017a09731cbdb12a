#include "core/PluginProcessor.h"

#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

#include <stdlib.h>

namespace
{
constexpr int timerIntervalMs = 50;
constexpr int waitingPortCheckTicks = 20;

// The parameters whose changes the processor listens to, in registration order.
const char* const listenedParameterIds[] = {
    "seqStepSelect", "seqNote", "seqVel", "seqGate", "seqOctave",
    "modTargetSelect", "modSourceSelect", "modAmountSel",
    "lfo1StepSelect", "lfo1StepValue", "lfo2StepSelect", "lfo2StepValue",
    "slotRecall", "slotStore",
    // Kept with the project but not automatable, so a host hears nothing of them: their
    // changes are counted as the project's own (see parameterChanged).
    "midiOutChannel", "slideCcNum"
};
} // namespace

juce::AudioProcessor::BusesProperties NewProjectAudioProcessor::createBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::AudioProcessorValueTreeState::ParameterLayout NewProjectAudioProcessor::createParameterLayout()
{
    return quirn::buildParameterLayout();
}

NewProjectAudioProcessor::NewProjectAudioProcessor()
    : juce::AudioProcessor (createBusesProperties()),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    // Members are initialised to their defaults by their declarations (patterns zeroed,
    // counters, flags, editor settings, output channels 1..4, no MIDI port).

    // Each voice block starts empty on its output's channel, so every output plays on its own
    // channel from the first block on.
    for (int voice = 0; voice < CounterpointVoice::count; ++voice)
    {
        initVoiceState (voiceBlocks[voice]);
        voiceBlocks[voice].channel = cpChannels[voice].load();
    }

    // The random generator is seeded once from the system's random device.
    {
        std::random_device device;
        rng.seed (device());
    }

    // LFO step tables: a ramp from -100 at step 0 to +100 at step 15.
    for (auto& table : lfoStepTable)
        for (int i = 0; i < 16; ++i)
            table[i].exchange ((float) i / 15.0f * 200.0f - 100.0f);

    // The engine reads parameters through cached pointers only; its copy is valid from here on.
    cacheParameterPointers();
    cacheModMatrixPointers();
    syncParameters();

    for (int target = 0; target < ModTarget::count; ++target)
        for (int source = 0; source < ModSource::count; ++source)
            modAmountParameters[target][source] = parameters.getParameter (quirn::ids::modAmount (target, source));

    monomeController = std::make_unique<MonomeController> (parameters);
    installMonomeHooks();
    applyMonomePreferences();
    applyStoredSurfaceSettings();

    launchpadController = std::make_unique<LaunchpadController>();
    installLaunchpadHooks();

    activeStepCount = (int32_t) engineSettings.stepCount;
    activePolymeterReset = (int32_t) engineSettings.polymeterReset;

    // A first pattern, so the instance plays something before anyone asks for one.
    generateAlgo();

    for (auto* id : listenedParameterIds)
        parameters.addParameterListener (id, this);

    // The first timer tick writes the selected cells back into the selector parameters.
    stepSelectorDirty.exchange (true);
    modSelectorDirty.exchange (true);
    lfoStepSelectorDirty.exchange (true);

    // The default input chord, until notes are played. The first generate trigger of block
    // processing performs a full regeneration, unless a state load clears this first.
    initDefaultInputNotes();
    fullRegenerationRequest.store (true, std::memory_order_relaxed);

    startTimer (timerIntervalMs);
}

NewProjectAudioProcessor::~NewProjectAudioProcessor()
{
    stopTimer();
    cancelPendingUpdate();
    closeMidiOutput();

    // No tick follows: settings still waiting for the lock wait longer now, and are saved even
    // without it rather than lost.
    saveSettingWrites (500, true);

    // The Launchpad's MIDI input thread can call into the hooks, which reach slot texts, note
    // lists and the collector: close both surfaces before any of those members goes away.
    launchpadController.reset();
    monomeController.reset();

    for (auto* id : listenedParameterIds)
        parameters.removeParameterListener (id, this);

    // Only the drag-out's own folder goes; links inside it are removed, not followed.
    if (dragFolder != juce::File())
        dragFolder.deleteRecursively (false);
}

juce::File NewProjectAudioProcessor::getDragFolder()
{
    if (dragFolder == juce::File() || ! dragFolder.isDirectory())
    {
        dragFolder = juce::File();
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("quirn-drag-XXXXXX").getFullPathName().toStdString();
        if (const char* made = ::mkdtemp (pattern.data()))
            dragFolder = juce::File (juce::String (made));
    }
    return dragFolder;
}

void NewProjectAudioProcessor::showGridSettings (int rotation, bool variBright, int bgLevel)
{
    // Each setter does nothing to a value in force, so only a real change blanks and redraws.
    if (monomeController == nullptr)
        return;

    monomeController->setRotation (rotation);
    monomeController->setVariBright (variBright);
    monomeController->setBgLevel (bgLevel);
}

void NewProjectAudioProcessor::applyMonomePreferences()
{
    auto* settings = getSettingsFile();
    monomeController->setRotation (readSettingInt (*settings, "monomeRotation", 2));
    monomeController->setVariBright (readSettingBool (*settings, "monomeBrightness", true));
    monomeController->setBgLevel (juce::jlimit (1, 14, readSettingInt (*settings, "monomeBgLevel", 7)));
}

//==============================================================================
void NewProjectAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    midiCollector.reset (sampleRate);

    currentPlayStep = -1;
    stepCounter = 0;
    lastStepKey = -1;
    lastSampleBeat = -1.0;
    sampleClock = 0;
    lastInputChange = 0;
    inputChangePending = false;
    activeStepCount = (int32_t) engineSettings.stepCount;
    activePolymeterReset = (int32_t) engineSettings.polymeterReset;
    pendingStepCount = -1;
    pendingPolymeterReset = -1;
    preparePlayback (maximumExpectedSamplesPerBlock);
    prepareLiveLayer();
    prepareInputNotes();

    // Direct MIDI output: events are scheduled two blocks ahead of the clock, and the sender
    // sleeps at most that long minus a margin between passes.
    double twoBlocksMs = maximumExpectedSamplesPerBlock * 2000.0;
    if (sampleRate > 1.0)
        twoBlocksMs /= sampleRate;

    if (twoBlocksMs > 5.0)
    {
        midiOutLeadMs = twoBlocksMs;
        // Halves round to even, as the platform's default rounding does.
        midiOutSender.setWaitIntervalMs (juce::jlimit (1, 10, (int) std::nearbyint (twoBlocksMs - 4.0)));
    }
    else
    {
        midiOutLeadMs = 5.0;
        midiOutSender.setWaitIntervalMs (1);
    }

    midiOutPredictedMs.store (0.0);
}

bool NewProjectAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::disabled()
        || output == juce::AudioChannelSet::stereo()
        || output == juce::AudioChannelSet::mono();
}

// processBlock lives with the engine, in engine/BlockProcessing.cpp.

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    return new NewProjectAudioProcessorEditor (*this);
}

//==============================================================================
void NewProjectAudioProcessor::timerCallback()
{
    if (stepSelectorDirty.exchange (false))
        syncStepSelector();

    if (modSelectorDirty.exchange (false))
        syncModAmountSelector();

    if (lfoStepSelectorDirty.exchange (false))
        syncLfoStepSelector();

    // Slot work asked for off the message thread (the chain moving on in block processing, slot
    // parameters automated by the host) runs here, so those threads never post a message.
    if (slotQueueAdvance.load() || slotStoreRequest.load() || pendingSlotRecall.load() >= 0)
        handleAsyncUpdate();

    // Settings writes that found another writer holding the file's lock.
    if (hasUnsavedSettings())
        saveSettingWrites (0, false);   // the host's main thread does not wait for another writer

    if (settingsSyncRequest.exchange (false))
        syncGlobalSettings();

    if (surfaceManagerRequest.exchange (false))
        updateSurfaceConnections();

    // A port the project names that the system lacked: looked for once a second (listing the
    // ports costs a little), whether or not an editor is open to look for it.
    if (isMidiOutputWaiting())
    {
        if (--waitingPortCheckCountdown <= 0)
        {
            waitingPortCheckCountdown = waitingPortCheckTicks;
            openWaitingMidiOutput();
        }
    }
    else
    {
        waitingPortCheckCountdown = waitingPortCheckTicks;
    }

    // Playback of a live recording ended: its last values become the parameters' values.
    if (liveOverrides.isLatched.exchange (false))
        commitLatchedOverrides();
}

void NewProjectAudioProcessor::setParameterValue (const juce::String& parameterID, float value)
{
    // A value the parameter already has is no change: nobody (the host least of all) hears of it.
    if (auto* parameter = parameters.getParameter (parameterID))
        if (const auto normalised = parameter->convertTo0to1 (value); normalised != parameter->getValue())
            parameter->setValueNotifyingHost (normalised);
}

void NewProjectAudioProcessor::updateSurfaceConnections()
{
    auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };
    auto& applied = appliedSurfaceSettings;

    const int type = (int) raw ("surfaceType");
    if (type != applied.surfaceType)
    {
        applied.surfaceType = type;
        applied.activeSurfaceType = juce::jlimit (0, 1, type);

        if (onSurfaceTypeApplied)
            onSurfaceTypeApplied (applied.activeSurfaceType);
    }

    // Every run leaves the grid showing what these three say, whether or not they changed since
    // the last: until the first run the grid shows the settings file's values with their own
    // defaults, which need not be the parameters' (brightness on where the parameter is off).
    applied.gridRotation = (int) raw ("gridRotation");
    applied.gridVariBright = raw ("gridVariBright") > 0.5f;
    applied.gridBgLevel = (int) raw ("gridBgLevel");
    showGridSettings (applied.gridRotation, applied.gridVariBright, applied.gridBgLevel);

    const int deviceIndex = (int) raw ("surfaceDevIndex");
    const bool connectSwitch = raw ("surfaceConnect") > 0.5f;

    if (deviceIndex != applied.surfaceDevIndex)
    {
        applied.surfaceDevIndex = deviceIndex;
        applySurfaceDeviceIndex (deviceIndex, connectSwitch);
    }

    if (connectSwitch != applied.surfaceConnect)
    {
        applied.surfaceConnect = connectSwitch;
        applySurfaceConnectSwitch (connectSwitch, deviceIndex);
    }

    // The direct MIDI output: m opens output port m - 1 of the system's list; 0, or a number
    // past the end of the list, closes it, and the notes go to the host. Only a change of m
    // acts: a port the output waits for has no position (m is 0 meanwhile) and stays named.
    const int outputIndex = (int) raw ("midiOutIndex");
    if (outputIndex != applied.midiOutIndex)
    {
        applied.midiOutIndex = outputIndex;

        // The system's ports are enumerated only when a port is asked for.
        const auto names = outputIndex >= 1 ? getMidiOutputNames() : juce::StringArray();
        const auto name = outputIndex <= names.size() && outputIndex >= 1 ? names[outputIndex - 1] : juce::String();

        // Closing an output that is not open would only make the next block end every note
        // that sounds: the first run after construction would cut the notes playing then. Nor
        // is a port the output waits for given up here: choosing it wrote 0.
        if (name.isNotEmpty() || midiOutDevice != nullptr)
            openMidiOutput (name);
    }

    // A port the output waits for may have appeared since the list was last read.
    openWaitingMidiOutput();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NewProjectAudioProcessor();
}
