// The two LFOs, the LFO 1 clock that can drive the steps instead of the beat grid, and the step
// list of that clock for MIDI export.

#include "core/CoreSupport.h"
#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <cmath>
#include <numeric>

namespace
{
using quirn::clampInt;

template <typename T>
T clampValue (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int truncatedRaw (const std::atomic<float>* value) noexcept
{
    return (int) value->load (std::memory_order_relaxed);
}

float rawValue (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

bool flag (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

constexpr double twoPi = 6.283185307179586476925286766559;
} // namespace

//==================================================================================================
namespace quirn
{
double divisionBeats (float rawIndex) noexcept
{
    // Compare before converting, so that no float outside int's range is ever converted.
    const int index = rawIndex >= 23.0f ? 23 : (rawIndex > 0.0f ? (int) rawIndex : 0);
    return beatDivisionTable[index];
}

int sequencerStepCount (float shape) noexcept
{
    const double steps = std::round ((shape + 100.0) / 200.0 * 15.0) + 1.0;
    return steps < 1.0 ? 1 : (steps > 16.0 ? 16 : (int) steps);
}

int sequencerStepAt (double phase, int steps) noexcept
{
    const double position = std::floor (steps * phase);
    return position < 0.0 ? 0 : (position > steps - 1 ? steps - 1 : (int) position);
}

float shapedWaveValue (int wave, double phase, float shape) noexcept
{
    double p = phase;

    if (std::abs (shape) > 0.5f)
    {
        const double bent = std::pow (clampValue (p, 0.0, 1.0), std::pow (8.0, shape / 100.0));
        if (std::isfinite (bent))
            p = bent;
    }

    switch (wave)
    {
        case LfoWave::Sine:     return (float) std::sin (twoPi * p);
        case LfoWave::RampUp:   return (float) (2.0 * p - 1.0);
        case LfoWave::RampDown: return (float) (1.0 - 2.0 * p);
        case LfoWave::Triangle: return (float) (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
        case LfoWave::Square:   return p < 0.5 ? 1.0f : -1.0f;
        default:                return 0.0f;
    }
}

namespace
{
    // One 32-bit output of the generator as a float in [0, 1); the rare draw that rounds up to
    // 1.0 in single precision is kept just below it.
    float unitDraw (std::mt19937& rng) noexcept
    {
        const float v = (float) rng() * 0x1p-32f;
        return v >= 1.0f ? 0.99999994f : v;
    }
} // namespace

float drawBipolar (std::mt19937& rng) noexcept
{
    return unitDraw (rng) * 2.0f - 1.0f;
}

float drawHalfBipolar (std::mt19937& rng) noexcept
{
    return (unitDraw (rng) * 2.0f - 1.0f) * 0.5f;
}

bool wrapPhase (double& phase) noexcept
{
    if (! std::isfinite (phase))
    {
        phase = 0.0;
        return true;
    }

    // Taking whole cycles off at once gives exactly what subtracting 1 cycle by cycle gives
    // (each subtraction is exact), in constant time however far the phase ran.
    bool wrapped = false;
    if (phase >= 1.0)
    {
        phase -= std::floor (phase);
        wrapped = true;
    }

    if (phase < 0.0)
        phase -= std::floor (phase);

    return wrapped;
}
} // namespace quirn

//==================================================================================================
void NewProjectAudioProcessor::setLfoStep (int lfo, int step, float value) noexcept
{
    if (writeLfoStep (lfo, step, value))
        markStateChanged();
}

bool NewProjectAudioProcessor::writeLfoStep (int lfo, int step, float value) noexcept
{
    if (lfo < 0 || lfo > 1 || step < 0 || step > 15)
        return false;

    // The audio thread plays these tables: one atomic step at a time, never a value out of range.
    const float stored = quirn::lfoStepValue (value);
    return lfoStepTable[lfo][step].exchange (stored) != stored;
}

float NewProjectAudioProcessor::lfoWaveValue (int lfo, int wave, double phase, float shape) const noexcept
{
    const int index = lfo <= 0 ? 0 : 1;

    switch (wave)
    {
        case LfoWave::Sequencer:
        {
            const int step = clampInt (lfoStepIndex[index], 0, 15);
            return clampValue (lfoStepTable[index][step].load() / 100.0f, -1.0f, 1.0f);
        }

        case LfoWave::Random: return lfoRandom[index];
        case LfoWave::Drunk:  return lfoDrunk[index];
        default:              return quirn::shapedWaveValue (wave, phase, shape);
    }
}

void NewProjectAudioProcessor::updateLfo (int lfo, double dt) noexcept
{
    const auto& c = paramCache;
    const int wave = truncatedRaw (c.lfoWave[lfo]);
    const bool synced = flag (c.lfoSync[lfo]);
    const float depth = rawValue (c.lfoDepth[lfo]);
    const float shape = rawValue (c.lfoShape[lfo]);
    const auto& transport = blockTransport;

    double beats = 0.0;
    double rate = 0.0;

    if (synced)
    {
        beats = quirn::divisionBeats (rawValue (c.lfoDiv[lfo]));
        const double period = 60.0 / transport.tempo() * beats;
        rate = period > 0.0 ? 1.0 / period : 1.0;
    }
    else
    {
        rate = rawValue (c.lfoRateHz[lfo]);
    }

    if (lfo == 0)
        lfo1Rate = rate;

    double phase = lfoPhase[lfo];
    bool wrapped = false;

    if (synced && transport.isPlaying && beats > 0.0)
    {
        // Synced to a playing host the LFO follows the song position, so it jumps with loops.
        double followed = std::fmod (transport.position() / beats, 1.0);
        if (followed < 0.0)
            followed += 1.0;
        if (! std::isfinite (followed))
            followed = 0.0;

        // A host that rounds its song position can land a hair before the previous block's: that
        // is no wrap, and must not draw new Random and Drunk values.
        const double secondsPerBeat = 60.0 / transport.tempo();
        const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;
        const double tolerance = quirn::hostRoundingTolerance (1.0 / (secondsPerBeat * sampleRate), sampleRate,
                                                               transport.position()) / beats;
        wrapped = followed < phase - tolerance;
        phase = followed;
    }
    else
    {
        phase += rate * dt;
        wrapped = quirn::wrapPhase (phase);
    }

    lfoPhase[lfo] = phase;

    if (wrapped)
    {
        lfoRandom[lfo] = quirn::drawBipolar (rng);
        const float step = quirn::drawHalfBipolar (rng);
        lfoDrunk[lfo] = clampValue (lfoDrunk[lfo] + step * depth / 100.0f, -1.0f, 1.0f);
    }

    if (wave == LfoWave::Sequencer)
        lfoStepIndex[lfo] = quirn::sequencerStepAt (phase, quirn::sequencerStepCount (shape));

    lfoValue[lfo] = lfoWaveValue (lfo, wave, phase, shape) * depth / 100.0f;
}

void NewProjectAudioProcessor::retriggerLfos() noexcept
{
    if (flag (paramCache.lfoRetrig[0]))
    {
        lfoPhase[0] = 0.0;
        lfoStepIndex[0] = 0;
        freeClockPhase = 0.0;
        freeClockCycle = 0;
        freeClockCycleSeen = -1;
    }

    if (flag (paramCache.lfoRetrig[1]))
    {
        lfoPhase[1] = 0.0;
        lfoStepIndex[1] = 0;
    }
}

void NewProjectAudioProcessor::updateTransportAndLfos (int numSamples) noexcept
{
    readHostTransport();

    const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;
    const double dt = numSamples / sampleRate;

    updateLfo (0, dt);
    updateLfo (1, dt);

    // When LFO 1 drives the steps, what it shows and sends is the clock's phase, which the step
    // engine advances sample by sample.
    if (engineSettings.clockMode == ClockMode::Lfo1)
    {
        const auto& c = paramCache;
        const int wave = truncatedRaw (c.lfoWave[0]);
        const float shape = rawValue (c.lfoShape[0]);
        const double phase = freeClockPhase;

        if (wave == LfoWave::Sequencer)
        {
            const int n = quirn::sequencerStepCount (shape);
            lfoStepIndex[0] = engineSettings.lfoStepMode > 0
                                ? quirn::sequencerStepAt (phase, n)
                                : clampInt ((int) std::floor (16.0 * phase) % n, 0, n - 1);
        }

        lfoValue[0] = lfoWaveValue (0, wave, phase, shape) * rawValue (c.lfoDepth[0]) / 100.0f;
    }

    updateModulation();
}

//==================================================================================================
NewProjectAudioProcessor::FreeClockPosition
NewProjectAudioProcessor::freeClockStepAt (int64_t cycle, int wave, bool poly, int stepCount,
                                           double phase, float shape) const noexcept
{
    const int count = clampInt (stepCount, 1, 16);
    double u = 0.0;

    if (wave == LfoWave::Sequencer)
    {
        const int n = quirn::sequencerStepCount (shape);
        const int index = poly ? quirn::sequencerStepAt (phase, n)
                               : clampInt ((int) std::floor (16.0 * clampValue (phase, 0.0, 1.0)) % n, 0, n - 1);
        const double v = lfoStepTable[0][index].load() / 100.0;
        u = (v + 1.0) / 2.0;
    }
    else
    {
        u = (lfoWaveValue (0, wave, phase, shape) + 1.0) / 2.0;
    }

    u = clampValue (u, 0.0, 1.0);

    if (! poly)
    {
        // One cycle is cut into sixteen positions, folded onto the steps.
        const int k = clampInt ((int) std::floor (16.0 * u), 0, 15);
        return { k % count, cycle * 16 + k };
    }

    // One cycle is cut into exactly as many positions as there are steps.
    const int step = clampInt ((int) std::floor (count * u), 0, count - 1);
    return { step, cycle * 16 + step };
}

NewProjectAudioProcessor::FreeClockPosition NewProjectAudioProcessor::advanceFreeClock (double beatsPerSample) noexcept
{
    const auto& c = paramCache;
    const bool synced = flag (c.lfoSync[0]);
    const double division = synced ? quirn::divisionBeats (rawValue (c.lfoDiv[0])) : 0.0;
    const double sampleRate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;

    double phase = freeClockPhase;
    int64_t cycle = freeClockCycle;

    phase += division > 0.0 ? beatsPerSample / division : lfo1Rate / sampleRate;

    if (! std::isfinite (phase))
        phase = 0.0;

    if (phase >= 1.0)
    {
        const double whole = std::floor (phase);
        phase -= whole;
        cycle += whole < 1.0e15 ? (int64_t) whole : (int64_t) 1;
    }

    if (phase < 0.0)
        phase -= std::floor (phase);

    freeClockPhase = phase;
    freeClockCycle = cycle;

    // The step count is latched per cycle, so a change takes effect at the next cycle.
    if (cycle != freeClockCycleSeen)
    {
        freeClockCycleSeen = cycle;
        freeClockStepCount = activeStepCount;
    }

    const int latched = freeClockStepCount;
    const int count = latched < 1 ? (int) activeStepCount : latched;

    return freeClockStepAt (cycle, truncatedRaw (c.lfoWave[0]), engineSettings.lfoStepMode > 0,
                            clampInt (count, 1, 16), phase, rawValue (c.lfoShape[0]));
}

bool NewProjectAudioProcessor::buildFreeClockSteps (std::vector<FreeClockStep>& steps, double& lengthBeats) const
{
    steps.clear();
    lengthBeats = 0.0;

    const auto& c = paramCache;
    const int wave = truncatedRaw (c.lfoWave[0]);
    const double division = quirn::divisionBeats (rawValue (c.lfoDiv[0]));

    // Random and Drunk do not repeat, and a free-running LFO does not sit on the beat grid.
    if (engineSettings.clockMode != ClockMode::Lfo1 || ! flag (c.lfoSync[0]) || ! (division > 0.0)
        || wave == LfoWave::Random || wave == LfoWave::Drunk)
        return false;

    const int latched = freeClockStepCount;
    const int count = clampInt (latched > 0 ? latched : (int) engineSettings.stepCount, 1, 16);
    const bool poly = engineSettings.lfoStepMode > 0;
    const float shape = rawValue (c.lfoShape[0]);

    // The sixteen positions of one cycle come back to the same steps after count / gcd cycles.
    const double length = poly ? division : (count / std::gcd (16, count)) * division;

    constexpr double samplesPerBeat = 1920.0;
    constexpr size_t maxEntries = 4096;
    const long long sampleCount = std::max (1LL, std::llround (length * samplesPerBeat));

    int64_t previousKey = 0;
    for (long long i = 0; i < sampleCount; ++i)
    {
        const double t = (double) i / samplesPerBeat;
        const double cyclePosition = std::floor (t / division);
        const auto position = freeClockStepAt ((int64_t) cyclePosition, wave, poly, count,
                                               t / division - cyclePosition, shape);

        if (i > 0 && position.key == previousKey)
            continue;

        if (! steps.empty())
            steps.back().lengthBeats = t - steps.back().startBeat;

        steps.push_back ({ t, 0.0, position.step });
        previousKey = position.key;

        if (steps.size() >= maxEntries)
            break;
    }

    steps.back().lengthBeats = std::max (0.0, length - steps.back().startBeat);

    // The steps as the direction plays them: Pendulum by the number of steps played, the others
    // by the step the clock reached.
    const int m = juce::jmax (1, (int) engineSettings.stepCount);
    const int direction = engineSettings.direction;

    for (size_t j = 0; j < steps.size(); ++j)
    {
        auto& entry = steps[j];
        const int64_t position = direction == StepDirection::Pendulum ? (int64_t) j : (int64_t) entry.step;
        entry.step = quirn::directionIndex (direction, position, m);
    }

    lengthBeats = length;
    return true;
}
