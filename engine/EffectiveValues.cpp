// The values the engine plays with: a live override when one is set, otherwise the parameter
// (truncated to an integer) plus the block's modulation sum, rounded half away from zero and
// limited to the parameter's range.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <cmath>

namespace
{
using quirn::clampInt;

// The cast drops the fraction, so 7.9 reads as 7. The pointer is used unchecked, so the paramCache
// entry must be filled before a getter runs.
int truncatedRaw (const std::atomic<float>* value) noexcept
{
    return (int) value->load (std::memory_order_relaxed);
}

int modulatedValue (const std::atomic<float>* value, float sum) noexcept
{
    return (int) std::roundf ((float) truncatedRaw (value) + sum);
}

float clampFloat (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace

// Looks at the amounts set for the target, not at modSums, so it stays true while the sum passes
// through 0.
bool NewProjectAudioProcessor::isModulationActive (int target) const noexcept
{
    if (target < 0 || target >= ModTarget::count)
        return false;

    // Either sign counts: -0.5 is active, 0.4 is not. Null entries are skipped.
    for (auto* amount : modAmountCache[target])
        if (amount != nullptr && std::abs (amount->load (std::memory_order_relaxed)) >= 0.5f)
            return true;

    return false;
}

// A set override skips the modulation but not the limits: 20 gives 16, and 0, which counts as set,
// gives 1.
int NewProjectAudioProcessor::getEffectiveType() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::type);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.type, modSums[ModTarget::Type]), 1, 16);
}

int NewProjectAudioProcessor::getEffectiveDensity() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::density);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.density, modSums[ModTarget::Density]), 1, 16);
}

int NewProjectAudioProcessor::getEffectiveStepCount() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::stepCount);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.stepCount, modSums[ModTarget::Steps]), 1, 16);
}

// LiveOverrides has no slot for the offset. The mask wraps negative results too: 2 with a sum of
// -3 gives -1, and -1 & 15 is 15.
int NewProjectAudioProcessor::getEffectiveOffset() const noexcept
{
    // Wraps rather than clamps: an offset pushed past 15 comes round to 0.
    return modulatedValue (paramCache.offset, modSums[ModTarget::Offset]) & 15;
}

// An accent of 0 is a valid override, which is why an unset slot holds -1.
int NewProjectAudioProcessor::getEffectiveAccent() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::accent);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.accent, modSums[ModTarget::Accent]), 0, 100);
}

int NewProjectAudioProcessor::getEffectiveGate() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::gate);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.gate, modSums[ModTarget::Gate]), 1, 200);
}

int NewProjectAudioProcessor::getEffectiveRoot() const noexcept
{
    // A set override wins in every mode and needs only the upper limit, being 0 or more already.
    const int o = liveOverrides.get (LiveOverrides::root);
    if (o >= 0)
        return juce::jmin (o, 11);

    switch ((int) engineSettings.mode)
    {
        case EngineMode::Bass:
            // The root detected from the bass input.
            return clampInt (engineSettings.rootNote, 0, 11);

        // These modes take the plain parameter, so modulation of the root has no effect on them.
        case EngineMode::Arp:
        case EngineMode::Counterpoint:
            return truncatedRaw (paramCache.rootNote);

        default:
            return modulatedRoot;
    }
}

int NewProjectAudioProcessor::getEffectiveScale() const noexcept
{
    return clampInt (modulatedValue (paramCache.scale, modSums[ModTarget::Scale]), 0, 34);
}

// The limits match the 1..16 that weightThreshold expects.
int NewProjectAudioProcessor::getEffectiveWeight() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::weight);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.weight, modSums[ModTarget::Weight]), 1, 16);
}

int NewProjectAudioProcessor::getEffectiveHarmDensity() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::harmDensity);
    return clampInt (o >= 0 ? o : modulatedValue (paramCache.harmDensity, modSums[ModTarget::HarmDens]), 1, 16);
}

float NewProjectAudioProcessor::getEffectiveTypeFloat() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::type);
    const float v = o >= 0 ? (float) o : paramCache.type->load (std::memory_order_relaxed) + modSums[ModTarget::Type];
    return clampFloat (v, 1.0f, 16.0f);
}

// Fractional only without an override, since the slots hold integers.
float NewProjectAudioProcessor::getEffectiveDensityFloat() const noexcept
{
    const int o = liveOverrides.get (LiveOverrides::density);
    const float v = o >= 0 ? (float) o : paramCache.density->load (std::memory_order_relaxed) + modSums[ModTarget::Density];
    return clampFloat (v, 1.0f, 16.0f);
}
