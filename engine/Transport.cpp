// The host transport as the engine sees it: the play head read once per block, transport start
// and stop, and the pattern clock that turns the host position into the block's beat position.

#include "core/PluginProcessor.h"

void NewProjectAudioProcessor::readHostTransport() noexcept
{
    BlockTransport t;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            t.hasPosition = true;
            t.isPlaying = position->getIsPlaying();

            if (const auto bpm = position->getBpm())
            {
                t.hasBpm = true;
                t.bpm = *bpm;
            }

            if (const auto ppq = position->getPpqPosition())
            {
                t.hasPpq = true;
                t.ppq = *ppq;
            }

            if (const auto signature = position->getTimeSignature())
            {
                t.hasTimeSignature = true;
                t.numerator = signature->numerator;
                t.denominator = signature->denominator;
            }

            if (const auto barStart = position->getPpqPositionOfLastBarStart())
            {
                t.hasLastBarStart = true;
                t.lastBarStart = *barStart;
            }
        }
    }

    blockTransport = t;
}

bool NewProjectAudioProcessor::updateTransportState() noexcept
{
    const auto& t = blockTransport;

    // Without a position nothing is known, so nothing changes, not even the running flag.
    if (! t.hasPosition)
        return false;

    transportRunning = t.isPlaying;

    if (t.isPlaying && ! wasPlaying)
    {
        retriggerLfos();

        currentPlayStep = -1;
        stepCounter = 0;
        lastStepKey = -1;
        lastSampleBeat = -1.0;
        expectedNextPpq = -1.0;

        // Every run begins with an auto-generation, however far the last run got into its
        // division.
        autoGenLastBeat = -1.0;

        // In the Pattern clock the pattern starts at beat 0 wherever the host starts.
        patternBeatOffset = -t.position();

        // Whatever still sounds from before is silenced by the next block.
        releaseNotesRequest.exchange (true);
    }
    else if (! t.isPlaying && wasPlaying)
    {
        stepCounter = 0;
        lastStepKey = -1;
        currentPlayStep = -1;
        lastSampleBeat = -1.0;
        patternBeatOffset = 0.0;
        expectedNextPpq = -1.0;
    }

    wasPlaying = (bool) transportRunning;
    return t.isPlaying && t.hasPpq;
}

void NewProjectAudioProcessor::advancePatternClock (int numSamples) noexcept
{
    const auto& t = blockTransport;
    const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;
    const double beatsPerSample = t.tempo() / (60.0 * sampleRate);
    const double position = t.ppq;

    if (engineSettings.clockMode == ClockMode::Pattern)
    {
        // A host loop or a jump backwards does not rewind the pattern: the jump is added to the
        // offset and the pattern keeps counting on. Jumps forwards are followed.
        const double expected = expectedNextPpq;
        if (expected >= 0.0 && position < expected - 1.0e-6)
            patternBeatOffset = patternBeatOffset + (expected - position);
    }
    else
    {
        // Song, LFO 1 and Gate run on the host's song position.
        patternBeatOffset = 0.0;
    }

    beatPosition = patternBeatOffset + position;
    expectedNextPpq = position + numSamples * beatsPerSample;
}
