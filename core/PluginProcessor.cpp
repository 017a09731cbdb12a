#include "core/PluginProcessor.h"

#include "core/ParameterClasses.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

namespace
{
constexpr int timerIntervalMs = 50;

// The parameters whose changes the processor listens to, in registration order.
const char* const listenedParameterIds[] = {
    "seqStepSelect", "seqNote", "seqVel", "seqGate", "seqOctave",
    "modTargetSelect", "modSourceSelect", "modAmountSel",
    "lfo1StepSelect", "lfo1StepValue", "lfo2StepSelect", "lfo2StepValue",
    "slotRecall", "slotStore"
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

    // Each voice block starts on its output's channel, so every output plays on its own
    // channel from the first block on.
    for (int voice = 0; voice < CounterpointVoice::count; ++voice)
    {
        voiceBlocks[voice].clear();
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

    monomeController = std::make_unique<MonomeController> (parameters);
    installMonomeHooks();
    applyMonomePreferences();

    launchpadController = std::make_unique<LaunchpadController>();
    installLaunchpadHooks();

    activeStepCount = (int32_t) engineSettings.stepCount;
    activePolymeterReset = (int32_t) engineSettings.polymeterReset;

    for (auto* id : listenedParameterIds)
        parameters.addParameterListener (id, this);

    // The first timer tick writes the selected cells back into the selector parameters.
    stepSelectorDirty.exchange (true);
    modSelectorDirty.exchange (true);
    lfoStepSelectorDirty.exchange (true);

    // The first generate trigger of block processing performs a full regeneration, unless a
    // state load clears this first.
    fullRegenerationRequest.store (true, std::memory_order_relaxed);

    startTimer (timerIntervalMs);
}

NewProjectAudioProcessor::~NewProjectAudioProcessor()
{
    stopTimer();
    cancelPendingUpdate();
    closeMidiOutput();

    // The Launchpad's MIDI input thread can call into the hooks, which reach slot texts, note
    // lists and the collector: close both surfaces before any of those members goes away.
    launchpadController.reset();
    monomeController.reset();

    for (auto* id : listenedParameterIds)
        parameters.removeParameterListener (id, this);
}

void NewProjectAudioProcessor::applyMonomePreferences()
{
    auto* settings = getSettingsFile();
    monomeController->setRotation (settings->getIntValue ("monomeRotation", 2));
    monomeController->setVariBright (settings->getBoolValue ("monomeBrightness", true));
    monomeController->setBgLevel (juce::jlimit (1, 14, settings->getIntValue ("monomeBgLevel", 7)));
}

juce::PropertiesFile* NewProjectAudioProcessor::getSettingsFile()
{
    if (settingsFile == nullptr)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Quirn";
        options.filenameSuffix = "settings";
        options.folderName = "Pelmo/Quirn";
        options.osxLibrarySubFolder = "Application Support";
        settingsFile = std::make_unique<juce::PropertiesFile> (options);
    }

    return settingsFile.get();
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
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
void NewProjectAudioProcessor::timerCallback()
{
    if (settingsSyncRequest.exchange (false))
        syncGlobalSettings();

    if (surfaceManagerRequest.exchange (false))
        updateSurfaceConnections();
}

void NewProjectAudioProcessor::parameterChanged (const juce::String&, float)
{
}

void NewProjectAudioProcessor::setParameterValue (const juce::String& parameterID, float value)
{
    if (auto* parameter = parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::StringArray NewProjectAudioProcessor::getMidiOutputNames() const
{
    juce::StringArray names;
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        names.add (device.name);
    return names;
}

void NewProjectAudioProcessor::syncGlobalSettings()
{
    auto* settings = getSettingsFile();
    const int type = settings->getIntValue ("surfaceType", 1) <= 0 ? 0 : 1;
    const int rotation = juce::jlimit (0, 3, settings->getIntValue ("monomeRotation", 0));
    const bool bright = settings->getBoolValue ("monomeBrightness", false);
    const int level = juce::jlimit (1, 14, settings->getIntValue ("monomeBgLevel", 7));

    const int outputIndex = midiOutName.isEmpty() ? 0 : getMidiOutputNames().indexOf (midiOutName) + 1;

    const bool connected = type == 1 ? (launchpadController != nullptr && launchpadController->isConnected())
                                     : (monomeController != nullptr && monomeController->isConnected());

    setParameterValue ("surfaceType", (float) type);
    setParameterValue ("gridRotation", (float) rotation);
    setParameterValue ("gridVariBright", bright ? 1.0f : 0.0f);
    setParameterValue ("gridBgLevel", (float) level);
    setParameterValue ("midiOutIndex", (float) outputIndex);
    setParameterValue ("surfaceDevIndex", 0.0f);
    setParameterValue ("surfaceConnect", connected ? 1.0f : 0.0f);

    auto& applied = appliedSurfaceSettings;
    applied.surfaceType = type;
    applied.gridRotation = rotation;
    applied.gridVariBright = bright;
    applied.gridBgLevel = level;
    applied.midiOutIndex = outputIndex;
    applied.surfaceDevIndex = 0;
    applied.surfaceConnect = connected;
    applied.activeSurfaceType = type;

    // These writes are not the user's: the connection manager must not act on them.
    surfaceManagerRequest.exchange (false);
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

    const int rotation = (int) raw ("gridRotation");
    if (rotation != applied.gridRotation)
    {
        applied.gridRotation = rotation;
        monomeController->setRotation (rotation);
    }

    const bool variBright = raw ("gridVariBright") > 0.5f;
    if (variBright != applied.gridVariBright)
    {
        applied.gridVariBright = variBright;
        monomeController->setVariBright (variBright);
    }

    const int bgLevel = (int) raw ("gridBgLevel");
    if (bgLevel != applied.gridBgLevel)
    {
        applied.gridBgLevel = bgLevel;
        monomeController->setBgLevel (bgLevel);
    }
}

void NewProjectAudioProcessor::closeMidiOutput()
{
    activeMidiOut.exchange (nullptr);
    midiOutDevice.reset();
}

//==============================================================================
void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("QuirnState");

    if (auto tree = parameters.copyState().createXml())
        root.addChildElement (tree.release());

    auto* lfoSteps = root.createNewChildElement ("lfoSteps");
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        juce::StringArray values;
        for (auto& step : lfoStepTable[lfo])
            values.add (juce::String (step.load()));

        auto* element = lfoSteps->createNewChildElement ("lfo");
        element->setAttribute ("index", lfo);
        element->setAttribute ("values", values.joinIntoString (","));
    }

    auto* editorUI = root.createNewChildElement ("editorUI");
    editorUI->setAttribute ("scale", (double) editorScale);
    editorUI->setAttribute ("expanded", editorExpanded ? 1 : 0);
    editorUI->setAttribute ("mod", modPanelOpen ? 1 : 0);
    editorUI->setAttribute ("slots", slotsPanelOpen ? 1 : 0);

    auto* counterpoint = root.createNewChildElement ("counterpoint");
    for (int i = 0; i < 4; ++i)
    {
        counterpoint->setAttribute ("ch" + juce::String (i), cpChannels[i].load());
        counterpoint->setAttribute ("tr" + juce::String (i), (int) cpTransposes[i]);
    }
    counterpoint->setAttribute ("midiOut", midiOutName);

    copyXmlToBinary (root, destData);
}

void NewProjectAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    isLoadingState = true;
    releaseNotesRequest.exchange (true);
    fullRegenerationRequest.store (false, std::memory_order_relaxed);

    auto restoreParameters = [this] (const juce::XmlElement& tree)
    {
        parameters.replaceState (juce::ValueTree::fromXml (tree));
        lastGenerateValue = parameters.getRawParameterValue ("generate")->load();
    };

    const auto treeType = parameters.state.getType().toString();

    if (xml->hasTagName ("QuirnState"))
    {
        if (auto* tree = xml->getChildByName (treeType))
            restoreParameters (*tree);

        if (auto* lfoSteps = xml->getChildByName ("lfoSteps"))
        {
            for (auto* element : lfoSteps->getChildIterator())
            {
                const int index = element->getIntAttribute ("index", -1);
                if (index < 0 || index > 1)
                    continue;

                juce::StringArray tokens;
                tokens.addTokens (element->getStringAttribute ("values"), ",", "");
                for (int i = 0; i < juce::jmin (tokens.size(), 16); ++i)
                    lfoStepTable[index][i].exchange (juce::jlimit (-100.0f, 100.0f, tokens[i].getFloatValue()));
            }
        }
    }
    else if (xml->hasTagName (treeType))
    {
        restoreParameters (*xml);
    }

    if (auto* editorUI = xml->getChildByName ("editorUI"))
    {
        editorScale = (float) editorUI->getDoubleAttribute ("scale", 1.0);
        editorExpanded = editorUI->getBoolAttribute ("expanded", false);
        modPanelOpen = editorUI->getBoolAttribute ("mod", false);
        slotsPanelOpen = editorUI->getBoolAttribute ("slots", false);
    }

    if (auto* counterpoint = xml->getChildByName ("counterpoint"))
    {
        for (int i = 0; i < 4; ++i)
        {
            cpChannels[i] = juce::jlimit (1, 16, counterpoint->getIntAttribute ("ch" + juce::String (i), i + 1));
            cpTransposes[i] = juce::jlimit (-36, 36, counterpoint->getIntAttribute ("tr" + juce::String (i), 0));
        }
    }

    isLoadingState = false;
    updateHostDisplay();
    settingsSyncRequest.exchange (true);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new NewProjectAudioProcessor();
}
