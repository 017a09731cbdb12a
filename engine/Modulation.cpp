// The modulation matrix: four sources, ten targets, one sum per target per block, and the root
// and offset that follow their sums with a little hysteresis.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <cmath>

namespace
{
/** How far a full-scale source at amount 100 moves each target. */
constexpr float targetScale[ModTarget::count] = { 8.0f, 8.0f, 8.0f, 8.0f, 55.0f, 105.0f, 6.0f, 18.0f, 8.0f, 8.0f };

using quirn::clampInt;

/** Moves a value towards a target only once the target is more than 0.6 away, so a sum that
    hovers around a half step does not make the value flicker. */
template <typename T>
T followWithHysteresis (T current, float target) noexcept
{
    const double d = (double) (target - (float) current);

    if (d > 0.6)
        return current + (T) std::floor (d + 0.4);
    if (d < -0.6)
        return current + (T) std::ceil (d - 0.4);
    return current;
}
} // namespace

void NewProjectAudioProcessor::readModulationSources (const juce::MidiBuffer& midi) noexcept
{
    // The last message of the block wins; the values persist until the next such message. The
    // bytes are read in place: a juce::MidiMessage made from a host's SysEx would allocate.
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3 || metadata.data == nullptr)
            continue;

        const int status = metadata.data[0] & 0xf0;

        if (status == 0x90 && metadata.data[2] != 0)
            velocitySource = metadata.data[2] / 127.0f;
        else if (status == 0xa0)
            aftertouchSource = metadata.data[2] / 127.0f;
    }
}

void NewProjectAudioProcessor::updateModulation() noexcept
{
    // Aftertouch and velocity are bipolar around the middle of their range, so a source that
    // never arrived (0.5) moves nothing.
    const float sources[ModSource::count] = { lfoValue[0], lfoValue[1],
                                              2.0f * aftertouchSource - 1.0f,
                                              2.0f * velocitySource - 1.0f };

    for (int t = 0; t < ModTarget::count; ++t)
    {
        float sum = 0.0f;

        // Every amount exists in the parameter set, so a missing pointer can only mean the
        // caches were never filled; it counts as no modulation rather than a lookup by name,
        // which the audio thread cannot afford.
        for (int s = 0; s < ModSource::count; ++s)
            if (auto* amount = modAmountCache[t][s])
                sum += (amount->load (std::memory_order_relaxed) / 100.0f) * sources[s];

        modSums[t] = std::isfinite (sum) ? sum * targetScale[t] : 0.0f;
    }

    const int baseRoot = (int) paramCache.rootNote->load (std::memory_order_relaxed);
    if (! isModulationActive (ModTarget::Root))
        modulatedRoot = clampInt (baseRoot, 0, 11);
    else
        modulatedRoot = clampInt (followWithHysteresis<int> (modulatedRoot, (float) baseRoot + modSums[ModTarget::Root]), 0, 11);

    const int baseOffset = (int) paramCache.offset->load (std::memory_order_relaxed);
    if (! isModulationActive (ModTarget::Offset))
        offsetAccumulator = (float) baseOffset;
    else
        offsetAccumulator = followWithHysteresis<float> (offsetAccumulator, (float) baseOffset + modSums[ModTarget::Offset]);

    modulatedOffset = (int) std::roundf (offsetAccumulator) & 15;
}
