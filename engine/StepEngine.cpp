// The step engine: walks a playing block sample by sample, sends what falls due, starts the
// steps on the chosen clock and regenerates on the auto-generate division. Every event goes out
// at the first sample whose beat position reaches the event's beat, whatever the block size.
// Audio thread only; nothing here allocates.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
using quirn::clampInt;
using quirn::directionIndex;

/** A beat counts as reached a thousandth of a sample early. Host positions arrive rounded
    (CLAP carries them in steps of 2^-31 beat) and a block's start position plus i samples does
    not add up exactly, so without this margin a step falling exactly on a sample could start
    one sample late at some block sizes and on time at others. */
double reachTolerance (double beatsPerSample) noexcept
{
    return std::max (beatsPerSample * 1.0e-3, 5.0e-10);
}

/** b modulo m, into [0, m). */
double wrapBeat (double b, double m) noexcept
{
    const double r = std::fmod (b, m);
    return r < 0.0 ? r + m : r;
}

/** The step of the cycle a position falls in: the position within the polymeter window (when
    one is set), within the cycle, in whole steps. */
int stepInCycle (double reach, double stepBeats, double cycle, double window, int polymeterBars, int stepCount) noexcept
{
    const double inWindow = polymeterBars >= 1 ? wrapBeat (reach, window) : reach;
    const int step = (int) std::floor (wrapBeat (inWindow, cycle) / stepBeats);
    return step % std::max (1, stepCount);
}

/** One 32-bit output of the generator as a float in [0, 1); the rare value that rounds up to
    1.0 in single precision is kept just below it. */
float unitDraw (std::mt19937& rng) noexcept
{
    const float v = (float) rng() * 0x1p-32f;
    return v >= 1.0f ? 0.99999994f : v;
}
} // namespace

//==================================================================================================
void NewProjectAudioProcessor::storeBlockValues (const SampleLoopState& state) noexcept
{
    // A generation syncs the parameters; the block goes on with its own modulated values.
    takeBlockEffectiveValues();

    if (state.stepsFollowModulation)
        engineSettings.stepCount = (int32_t) activeStepCount;
}

void NewProjectAudioProcessor::runAutoGeneration (SampleLoopState& state, int sampleOffset) noexcept
{
    // The same generation by mode as a generate request makes.
    runRequestedGeneration();

    autoGenCount.fetch_add (1);
    storeBlockValues (state);

    // The new pattern takes over at this very sample: what still sounds of the old one ends
    // here, before the step at this sample plays. Left to the next block, the release would
    // cut the new pattern's first notes at a block boundary, that is at a point that depends
    // on the host's block size.
    if (releaseNotesRequest.exchange (false))
        releaseAllNotes (sampleOffset);
}

//==================================================================================================
void NewProjectAudioProcessor::runSampleLoop (int numSamples) noexcept
{
    auto& e = engineSettings;
    const auto& t = blockTransport;
    const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;
    const double beatsPerSample = t.tempo() / (60.0 * sampleRate);
    const double blockBeat = beatPosition;

    // The gesture recorder moves on at the bar lines and replays what is due, before this
    // block's rows and step count are read, so its overrides play from this block on.
    followGestureBars();

    SampleLoopState state;
    state.tolerance = reachTolerance (beatsPerSample);
    state.noteRow = getEffectiveType() - 1;
    state.rhythmRow = getEffectiveDensity() - 1;

    // A modulated or overridden step count applies from this block on, not at the next step.
    state.stepsFollowModulation = isModulationActive (ModTarget::Steps)
                               || liveOverrides.get (LiveOverrides::stepCount) >= 0;
    if (state.stepsFollowModulation)
    {
        const int count = getEffectiveStepCount();
        activeStepCount = count;
        e.stepCount = count;
    }

    auto& grid = state.grid;
    grid.set (quirn::divisionBeats ((float) e.beatDivision), activeStepCount, activePolymeterReset);

    // The song position jumped back (a host loop in the Song, LFO 1 and Gate clocks): what is
    // scheduled moves back with it, so sounding notes keep their length instead of waiting a
    // whole loop for a beat that has just been left behind. A position only a little short of
    // where the last block led is the host's rounding: nothing moves, and the clock waits at the
    // last beat it reached until the host's position passes it, so no step starts twice and
    // notes end on the host's beats. (Moved back by every rounding down, notes ended early.)
    double heldBeat = -std::numeric_limits<double>::infinity();
    {
        const double last = lastSampleBeat;
        if (last >= 0.0)
        {
            const double expected = last + beatsPerSample;
            if (blockBeat < expected - quirn::hostRoundingTolerance (beatsPerSample, sampleRate, t.position()))
                shiftScheduledBeats (blockBeat - expected);
            else
                heldBeat = last;
        }
    }

    const bool lfoClock = e.clockMode == ClockMode::Lfo1;
    const bool autoGenerate = paramCache.autoGen->load (std::memory_order_relaxed) > 0.5f;
    const double autoGenBeats = quirn::divisionBeats (paramCache.autoGenDiv->load (std::memory_order_relaxed));

    // The slots are looked at only once the earliest thing they hold falls due; most samples
    // then cost a comparison and the step test.
    double nextDue = earliestScheduledBeat();

    for (int i = 0; i < numSamples; ++i)
    {
        const double beat = std::max (blockBeat + i * beatsPerSample, heldBeat);
        const double reach = beat + state.tolerance;

        // Before the pattern start only the sounding notes move on.
        if (reach < 0.0)
        {
            if (reach >= nextDue)
            {
                sendDueNoteOffs (leadNoteOffs, reach, i);
                nextDue = earliestScheduledBeat();
            }
            lastStepKey = -1;
            continue;
        }

        if (reach >= nextDue)
        {
            sendDueNoteOffs (leadNoteOffs, reach, i);
            flushDueSlideCcs (reach, i);

            if (e.mode == EngineMode::Counterpoint)
            {
                for (int voice = 0; voice < CounterpointVoice::count; ++voice)
                {
                    auto& slots = voiceNoteSlots[voice];
                    sendDueNoteOffs (slots.noteOffs, reach, i);
                    startDueDelayedNotes (slots.noteOffs, slots.delayed, voiceBlocks[voice].channel, reach, i);
                }
            }

            startDueDelayedNotes (leadNoteOffs, leadDelayedNotes, e.midiOutChannel, reach, i);
            nextDue = earliestScheduledBeat();
        }

        // Auto-generate before the step at this sample starts, so that the step entering a new
        // division is the new pattern's first step rather than the old pattern's last.
        if (autoGenerate)
        {
            const double last = autoGenLastBeat;
            if (last < 0.0 || std::floor (reach / autoGenBeats) != std::floor ((last + state.tolerance) / autoGenBeats))
            {
                runAutoGeneration (state, i);
                nextDue = earliestScheduledBeat();
            }
            autoGenLastBeat = beat;
        }
        else
        {
            autoGenLastBeat = -1.0;
        }

        // The polymeter window wrapped since the last sample. The wrap need not fall on a step
        // boundary; the count restarts at the next step.
        if (activePolymeterReset >= 1)
        {
            const double lastBeat = lastSampleBeat;
            if (lastBeat >= 0.0
                && wrapBeat (reach, grid.poly) < wrapBeat (lastBeat + state.tolerance, grid.poly) - grid.stepBeats * 0.5)
                polymeterWrapPending = true;
        }

        int step = 0;
        int64_t key = 0;

        if (lfoClock)
        {
            const auto position = advanceFreeClock (beatsPerSample);
            step = position.step;
            key = position.key;
        }
        else
        {
            key = (int64_t) std::floor (reach / grid.stepBeats);
        }

        if (key != lastStepKey)
        {
            if (! lfoClock)
                step = stepInCycle (reach, grid.stepBeats, grid.cycle, grid.poly, activePolymeterReset, activeStepCount);

            const bool restart = polymeterWrapPending;
            polymeterWrapPending = false;
            startStep (state, step, key, restart, beat, reach, i);
            nextDue = earliestScheduledBeat();
        }

        lastSampleBeat = beat;
    }
}

double NewProjectAudioProcessor::earliestScheduledBeat() const noexcept
{
    double earliest = std::numeric_limits<double>::infinity();

    auto consider = [&earliest] (const NoteOffSlot* slots, const DelayedNoteSlot* delayed)
    {
        for (int s = 0; s < VoiceNoteSlots::size; ++s)
        {
            if (slots[s].active)
                earliest = std::min (earliest, slots[s].offBeat);
            if (delayed[s].active)
                earliest = std::min (earliest, delayed[s].startBeat);
        }
    };

    consider (leadNoteOffs, leadDelayedNotes);
    for (const auto& voice : voiceNoteSlots)
        consider (voice.noteOffs, voice.delayed);

    for (const auto& slot : slideCcSlots)
        if (slot.active)
            earliest = std::min (earliest, slot.dueBeat);

    return earliest;
}

void NewProjectAudioProcessor::shiftScheduledBeats (double shift) noexcept
{
    auto shiftSlots = [shift] (NoteOffSlot* slots, DelayedNoteSlot* delayed)
    {
        for (int s = 0; s < VoiceNoteSlots::size; ++s)
        {
            slots[s].offBeat += shift;
            delayed[s].startBeat += shift;
            delayed[s].endBeat += shift;
        }
    };

    shiftSlots (leadNoteOffs, leadDelayedNotes);
    for (auto& voice : voiceNoteSlots)
        shiftSlots (voice.noteOffs, voice.delayed);

    for (auto& slot : slideCcSlots)
        slot.dueBeat += shift;
}

void NewProjectAudioProcessor::startStep (SampleLoopState& state, int step, int64_t key, bool wrapped,
                                          double beat, double reach, int sampleOffset) noexcept
{
    auto& e = engineSettings;
    auto& grid = state.grid;

    // Arp, Bass and Counterpoint rebuild from changed input notes here, without the input wait.
    if (inputChangePending && inputSourcesAvailable())
    {
        runInputGeneration();
        storeBlockValues (state);
    }

    const bool firstStep = lastStepKey == -1;

    if (firstStep)
    {
        lastStepKey = key;
        if (wrapped)
            stepCounter = 0;
    }
    else
    {
        // Changes that waited for a step boundary apply now.
        const int pendingCount = pendingStepCount;
        if (pendingCount >= 0)
        {
            activeStepCount = clampInt (pendingCount, 1, 16);
            pendingStepCount = -1;
            grid.set (grid.stepBeats, activeStepCount, activePolymeterReset);

            step = stepInCycle (reach, grid.stepBeats, grid.cycle, grid.poly, activePolymeterReset, activeStepCount);
        }

        const int pendingReset = pendingPolymeterReset;
        if (pendingReset >= 0)
        {
            activePolymeterReset = pendingReset;
            pendingPolymeterReset = -1;
            grid.set (grid.stepBeats, activeStepCount, activePolymeterReset);
        }

        lastStepKey = key;
        if (wrapped)
            stepCounter = 0;

        if (step == 0 && ! state.stepsFollowModulation)
        {
            const int count = getEffectiveStepCount();
            if (count != activeStepCount)
            {
                activeStepCount = count;
                grid.set (grid.stepBeats, activeStepCount, activePolymeterReset);
            }
        }

        slotChainStepStarted();
    }

    stepCounter = stepCounter + 1;

    // The direction picks the step from the cycle position, or, for Pendulum, from the number of
    // steps played since the start.
    const int direction = e.direction;
    const int count = clampInt (e.stepCount, 1, 16);
    const int64_t position = direction == StepDirection::Pendulum ? (int64_t) stepCounter - 1 : (int64_t) step;
    int index = directionIndex (direction, position, count);
    currentPlayStep = index;

    // Jitter moves a step one place back or forth now and then, never on the first step.
    const float jitter = paramCache.stepJitter->load (std::memory_order_relaxed) / 100.0f;
    if (jitter > 0.0f && ! firstStep && unitDraw (rng) < jitter)
    {
        const int move = std::uniform_int_distribution<int> (-1, 1) (rng);
        index = directionIndex (direction, std::max<int64_t> (0, position + move), count);
        currentPlayStep = index;
    }

    const int cell = (e.offset + index) & 15;
    const int velocityClass = getVelocityClassAtCell (EditView::lead(), cell, state.rhythmRow);

    if (e.mode == EngineMode::Counterpoint)
    {
        // The counterpoint voices play on their own channels; the lead is silent.
        if (notesMayStart())
            playStep (index, sampleOffset, beat, grid.stepBeats);
        return;
    }

    if (velocityClass > 0)
        playLeadStep (state, index, velocityClass, firstStep, beat, sampleOffset);
}
