// The host transport as the engine sees it: the play head read once per block, transport start
// and stop, and the pattern clock that turns the host position into the block's beat position.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <cmath>

namespace
{
/** A tempo the engine can run at. A host's NaN, infinity, zero or negative tempo, or one far
    beyond any music, would turn beat positions into values no step index can hold. */
bool usableTempo (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm >= 1.0 && bpm <= 1000.0;
}

/** A song position the engine can count steps from: finite and within reach of a 64-bit step
    index at the finest division. */
bool usablePosition (double ppq) noexcept
{
    return std::isfinite (ppq) && std::abs (ppq) < 1.0e12;
}

/** How long after a start a host may still jump back to the start position and have it taken
    as the start it really meant: some hosts play a block or more, then start again. */
constexpr double restartWindowSeconds = 0.1;
} // namespace

void NewProjectAudioProcessor::readHostTransport() noexcept
{
    BlockTransport t;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            t.hasPosition = true;
            t.isPlaying = position->getIsPlaying();

            // A tempo the engine cannot run at counts as none: 120 bpm, as without a tempo.
            if (const auto bpm = position->getBpm(); bpm && usableTempo (*bpm))
            {
                t.hasBpm = true;
                t.bpm = *bpm;
            }

            if (const auto ppq = position->getPpqPosition(); ppq && usablePosition (*ppq))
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

            if (const auto barStart = position->getPpqPositionOfLastBarStart(); barStart && usablePosition (*barStart))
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

    runStartedThisBlock = false;

    // Without a position nothing is known, so nothing changes, not even the running flag.
    if (! t.hasPosition)
        return false;

    transportRunning = t.isPlaying;

    if (t.isPlaying && (! wasPlaying || jumpedBackToTheStart()))
        startRun();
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

void NewProjectAudioProcessor::startRun() noexcept
{
    const auto& t = blockTransport;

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
    runStartPpq = t.position();
    runSamplesPlayed = 0;

    // Whatever still sounds from before is silenced before the first step plays.
    releaseNotesRequest.exchange (true);
    runStartedThisBlock = true;
}

bool NewProjectAudioProcessor::jumpedBackToTheStart() const noexcept
{
    const auto& t = blockTransport;
    const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;

    // Only a jump right after the start, before anything but the first moments has played.
    if (! t.hasPpq || runSamplesPlayed <= 0 || (double) runSamplesPlayed > restartWindowSeconds * sampleRate)
        return false;

    const double beatsPerSample = t.tempo() / (60.0 * sampleRate);
    const double tolerance = quirn::hostRoundingTolerance (beatsPerSample, sampleRate, t.ppq);

    // Back from where the last block led, to where the run began.
    return t.ppq < expectedNextPpq - tolerance && std::abs (t.ppq - runStartPpq) <= tolerance;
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
        // offset and the pattern keeps counting on. Jumps forwards are followed. A position only
        // a little short of the expected one is the host's rounding, not a jump: the clock
        // follows the host there too. (Counted as jumps, the host's roundings down would add
        // up and run the pattern ahead of the song, while its roundings up were followed.)
        const double expected = expectedNextPpq;
        if (expected >= 0.0 && position < expected - quirn::hostRoundingTolerance (beatsPerSample, sampleRate, position))
            patternBeatOffset = patternBeatOffset + (expected - position);
    }
    else
    {
        // Song, LFO 1 and Gate run on the host's song position.
        patternBeatOffset = 0.0;
    }

    beatPosition = patternBeatOffset + position;
    expectedNextPpq = position + numSamples * beatsPerSample;
    runSamplesPlayed = runSamplesPlayed + numSamples;
}
