// processBlock: the audio thread's work for one host block, stage by stage. Nothing here
// allocates, locks or waits.

#include "core/PluginProcessor.h"

void NewProjectAudioProcessor::takeBlockEffectiveValues() noexcept
{
    auto& e = engineSettings;
    e.accent = getEffectiveAccent();
    e.gate = getEffectiveGate();
    e.offset = getEffectiveOffset();
    e.scale = getEffectiveScale();

    if (e.mode == EngineMode::Algo)
        e.rootNote = getEffectiveRoot();
}

void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    blockStartMs = juce::Time::getMillisecondCounterHiRes();

    // Audio passes through; only output channels without an input are cleared.
    for (int channel = getTotalNumInputChannels(); channel < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Everything the block sends is collected here and replaces the incoming MIDI at the end.
    blockOutput.clear();

    syncParameters();
    followSlideControllerSettings();
    takeInputHandover();        // input notes and chords other threads handed over
    handleGenerateTriggers();

    readModulationSources (midi);
    updateTransportAndLfos (numSamples);

    // From here to the end of the block, engineSettings holds the block's modulated accent,
    // gate, offset, scale and root.
    modulatedValuesInUse = true;
    takeBlockEffectiveValues();

    mergeSurfaceNotes (midi, numSamples);
    readInputNotes (midi, numSamples);

    // A generation started by the input may have synced the parameters over the block's values.
    takeBlockEffectiveValues();

    serveReleaseRequests();

    // Incoming MIDI is never passed through: the block's output is the engine's own.
    midi.clear();

    const bool wasRunning = wasPlaying;
    const bool play = updateTransportState();
    bool stopped = false;

    if (blockTransport.hasPosition)
    {
        if (runStartedThisBlock)
        {
            handleTransportStart();
        }
        else if (! transportRunning && wasRunning)
        {
            handleTransportStop();
            stopped = true;
        }
    }

    // A transport stop that found the gesture recorder's lock held by a surface is served by
    // the first block that gets it.
    if (recorderStopPending)
        stopGestureRecorder();

    if (play)
    {
        advancePatternClock (numSamples);
        runSampleLoop (numSamples);
    }

    // A block that plays without a position in quarter notes still delivers what it owes: the
    // releases taken from the request flags above are gone from the flags, so dropping them
    // here would leave their notes sounding.
    midi.swapWith (blockOutput);
    sendBlockMidiToPort (midi, numSamples, play, stopped);

    modulatedValuesInUse = false;
}

//==================================================================================================
void NewProjectAudioProcessor::preparePlayback (int maximumExpectedSamplesPerBlock)
{
    // Room for far more than a block can hold, so the audio thread never grows it. (The buffer
    // the surfaces' notes arrive in is sized by prepareLiveLayer.)
    const int bytes = juce::jmax (16384, maximumExpectedSamplesPerBlock * 4);
    blockOutput.ensureSize ((size_t) bytes);

    for (auto& slot : leadNoteOffs)
        slot = NoteOffSlot {};
    for (auto& note : leadDelayedNotes)
        note = DelayedNoteSlot {};

    rootNoteParameter = parameters.getParameter ("rootNote");
}

void NewProjectAudioProcessor::mergeSurfaceNotes (juce::MidiBuffer& midi, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Notes played on the control surfaces join the host's input at their positions. They come
    // through a lock-free ring, so a surface posting a note never makes this wait.
    collectorMessages.clear();
    midiCollector.removeNextBlockOfMessages (collectorMessages, numSamples);

    // Keyboard notes the gesture recorder replayed in the last block join them.
    takeReplayedNotes (collectorMessages);

    if (! collectorMessages.isEmpty())
        midi.addEvents (collectorMessages, 0, numSamples, 0);
}

void NewProjectAudioProcessor::readInputNotes (const juce::MidiBuffer& midi, int numSamples) noexcept
{
    const auto& e = engineSettings;
    int held = inputNoteCount;

    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3 || metadata.data == nullptr)
            continue;

        const int status = metadata.data[0] & 0xf0;
        const int note = metadata.data[1] & 0x7f;
        const bool noteOn = status == 0x90 && metadata.data[2] > 0;
        const bool noteOff = status == 0x80 || (status == 0x90 && metadata.data[2] == 0);

        if (noteOn)
        {
            ++held;

            // In Algo mode the last key played sets the root, unless the root is modulated.
            if (e.mode == EngineMode::Algo && e.midiInputEnabled && ! isModulationActive (ModTarget::Root))
                takeRootFromInput (note % 12);

            // Arp, Bass and Counterpoint keep the held and latched notes.
            collectInputNote (note, true, metadata.samplePosition);
        }
        else if (noteOff)
        {
            held = juce::jmax (0, held - 1);
            collectInputNote (note, false, metadata.samplePosition);
        }
    }

    inputNoteCount = held;
    inputNoteHeld = held > 0;

    // The input wait: Arp, Bass and Counterpoint rebuild from the held notes once they have
    // stayed unchanged for 50 ms of audio (or earlier, at the next step start).
    sampleClock = sampleClock + numSamples;
    checkInputSettled();

    if (inputPublishPending)
        publishInputNotes (false);
}

void NewProjectAudioProcessor::takeRootFromInput (int pitchClass) noexcept
{
    engineSettings.rootNote = pitchClass;

    // The parameter follows, so the host and the editor show the root that plays. The adapter
    // queues the change and delivers it with the next process call; nothing here allocates.
    if (auto* parameter = rootNoteParameter)
    {
        const float normalised = parameter->convertTo0to1 ((float) pitchClass);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }

    // The block plays the new root at once (the effective root is taken again after the input).
    if (liveOverrides.get (LiveOverrides::root) < 0)
        modulatedRoot = pitchClass;
}

void NewProjectAudioProcessor::serveReleaseRequests() noexcept
{
    // Each request is taken by one exchange, so it is served exactly once.
    if (releaseNotesRequest.exchange (false))
        releaseAllNotes (0);

    if (const int32_t mask = muteReleaseMask.exchange (0))
        for (int voice = 0; voice < CounterpointVoice::count; ++voice)
            if ((mask & (1 << voice)) != 0)
                releaseVoiceNotes (voice, 0);

    // Gate mode sounds only while a key is held on the input.
    if (engineSettings.clockMode == ClockMode::Gate && ! inputNoteHeld)
        releaseAllNotes (0);
}

void NewProjectAudioProcessor::handleTransportStart() noexcept
{
    // Whatever still sounds from before the start ends at the start, before the first step
    // plays. (Served a block later, the release would cut the notes the first block started.)
    if (releaseNotesRequest.exchange (false))
        releaseAllNotes (0);

    polymeterWrapPending = false;
    slotChainTransportStarted();
    resetGestureBarTracking();
}

void NewProjectAudioProcessor::handleTransportStop() noexcept
{
    // Slides end with the transport: every channel a slide left at 127, or whose change was
    // still to come, hears 0.
    releaseSlideControllers (0);

    inputNoteCount = 0;
    inputNoteHeld = false;

    releaseAllNotes (0);

    // The gesture recorder closes a recording in progress and ends playback with its overrides
    // latched.
    resetGestureBarTracking();
    stopGestureRecorder();
}

//==================================================================================================
void NewProjectAudioProcessor::handleGenerateTriggers() noexcept
{
    // While a state load runs nothing at all happens; the load clears a full regeneration
    // request.
    if (isLoadingState.load())
        return;

    if (fullRegenerationRequest.load() && fullRegenerationRequest.exchange (false))
        regenerateAll();

    // The rising edge of "generate" is one request, like the editor's and the surfaces'.
    const float value = paramCache.generate->load (std::memory_order_relaxed);
    const bool risingEdge = lastGenerateValue.load() < 0.5f && value >= 0.5f;
    if (risingEdge)
        generateRequestCount.fetch_add (1);
    lastGenerateValue.store (value);

    // Any number of requests since the last block make one generation.
    const int32_t requests = generateRequestCount.load();
    if (requests == generateHandledCount)
        return;

    // A request from the editor or a surface is the user's edit of the pattern; the edge of
    // "generate" is the host's own parameter (a control it showed, or automation it plays), so
    // the host knows of it already.
    const bool askedByUser = (uint32_t) requests - (uint32_t) generateHandledCount > (risingEdge ? 1u : 0u);

    generateHandledCount = requests;
    runRequestedGeneration();
    generationCounter.fetch_add (1);

    if (askedByUser)
        markStateChanged();
}

void NewProjectAudioProcessor::regenerateAll() noexcept
{
    // The first block's regeneration gives every mode material to work from: the input notes
    // (the default chord unless some were restored), the counterpoint voices and the Arp
    // pattern, which leaves the lead rows built from the input notes.
    if (arpNotes.empty())
        initDefaultInputNotes();

    generateCounterpoint();
    generateArp();
    generationCounter.fetch_add (1);
}

void NewProjectAudioProcessor::runRequestedGeneration() noexcept
{
    // Arp and Bass without input notes fall back to the Algo generation.
    switch ((int) engineSettings.mode)
    {
        case EngineMode::Counterpoint:
            generateCounterpoint();
            break;

        case EngineMode::Arp:
            if (! arpNotes.empty())
                generateArp();
            else
                generateAlgo();
            break;

        case EngineMode::Bass:
            if (! bassNotes.empty())
                generateBass();
            else
                generateAlgo();
            break;

        default:
            generateAlgo();
            break;
    }
}
