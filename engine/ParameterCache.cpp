// The engine's copy of the parameters: pointer caches filled once, and the per-block copy.

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

namespace
{
// Reads one parameter and drops its fraction towards zero, so 2.9 gives 2 and -0.5 gives 0. The
// pointer is used unchecked, so cacheParameterPointers() has to run before the first
// syncParameters(). The relaxed load orders nothing between parameters: two of them read in a row
// may come from different moments.
int32_t truncated (const std::atomic<float>* value) noexcept
{
    return (int32_t) value->load (std::memory_order_relaxed);
}

// A switch counts as on strictly above one half, so exactly 0.5 reads as off.
bool flag (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

using quirn::clampInt;
} // namespace

// Resolves each id by string once and keeps the pointer to its atomic value, so syncParameters()
// needs no lookups. getRawParameterValue() returns null for an id that was never registered, and
// truncated() and flag() would dereference it, so each id here must exist in the parameter layout.
void NewProjectAudioProcessor::cacheParameterPointers()
{
    namespace ids = quirn::ids;
    auto& c = paramCache;
    auto lookup = [this] (const juce::String& id) { return parameters.getRawParameterValue (id); };

    c.type = lookup (ids::type);
    c.density = lookup (ids::density);
    c.weight = lookup (ids::weight);
    c.cpView = lookup (ids::cpView);
    c.harmDensity = lookup (ids::harmDensity);
    c.tieMode = lookup (ids::tieMode);
    c.slideCc = lookup (ids::slideCc);
    c.slideCcNum = lookup (ids::slideCcNum);
    c.midiOutChannel = lookup (ids::midiOutChannel);
    c.beatDivision = lookup (ids::beatDivision);
    c.octaveLow = lookup (ids::octaveLow);
    c.octaveHigh = lookup (ids::octaveHigh);
    c.rootNote = lookup (ids::rootNote);
    c.accent = lookup (ids::accent);
    c.gate = lookup (ids::gate);
    c.stepCount = lookup (ids::stepCount);
    c.polymeterReset = lookup (ids::polymeterReset);
    c.offset = lookup (ids::offset);
    c.transpose = lookup (ids::transpose);
    c.swing = lookup (ids::swing);
    c.direction = lookup (ids::direction);
    c.midiInputEnabled = lookup (ids::midiInputEnabled);
    c.mode = lookup (ids::mode);
    c.scale = lookup (ids::scale);
    c.scaleEnabled = lookup (ids::scaleEnabled);
    c.clockMode = lookup (ids::clockMode);
    c.lfoStepMode = lookup (ids::lfoStepMode);
    c.randomizeNotes = lookup (ids::randomizeNotes);
    c.randomizeVel = lookup (ids::randomizeVel);
    c.randomizeGate = lookup (ids::randomizeGate);
    c.randomizeOctave = lookup (ids::randomizeOctave);
    c.randomizeCpQuirn = lookup (ids::randomizeCpQuirn);
    c.randomizeCpChords = lookup (ids::randomizeCpChords);
    c.randomizeCpBass = lookup (ids::randomizeCpBass);
    c.generate = lookup (ids::generate);
    c.surfaceType = lookup (ids::surfaceType);
    c.gridRotation = lookup (ids::gridRotation);
    c.gridVariBright = lookup (ids::gridVariBright);
    c.gridBgLevel = lookup (ids::gridBgLevel);
    c.midiOutIndex = lookup (ids::midiOutIndex);
    c.surfaceDevIndex = lookup (ids::surfaceDevIndex);
    c.surfaceConnect = lookup (ids::surfaceConnect);

    // Slot i holds output i + 1: the channel and transpose ids count from 1.
    for (int i = 0; i < ids::numOutputs; ++i)
    {
        c.cpChan[i] = lookup (ids::cpChan (i + 1));
        c.cpTrans[i] = lookup (ids::cpTrans (i + 1));
        // The mute ids count from 0, so slot 0 joins cpChan (1) and cpTrans (1) with cpMute (0).
        c.cpMute[i] = lookup (ids::cpMute (i));
    }

    for (int i = 0; i < ids::numLfos; ++i)
    {
        c.lfoWave[i] = lookup (ids::lfo (i + 1, ids::lfoWave));
        c.lfoSync[i] = lookup (ids::lfo (i + 1, ids::lfoSync));
        c.lfoDepth[i] = lookup (ids::lfo (i + 1, ids::lfoDepth));
        c.lfoDiv[i] = lookup (ids::lfo (i + 1, ids::lfoDiv));
        c.lfoRateHz[i] = lookup (ids::lfo (i + 1, ids::lfoRateHz));
        c.lfoRetrig[i] = lookup (ids::lfo (i + 1, ids::lfoRetrig));
        c.lfoShape[i] = lookup (ids::lfo (i + 1, ids::lfoShape));
    }

    c.stepJitter = lookup (ids::stepJitter);
    c.autoGen = lookup (ids::autoGen);
    c.autoGenDiv = lookup (ids::autoGenDiv);
}

// The indices are target first, source second, in the order updateModulation() reads them. A null
// entry is tolerated there and adds nothing to the sum, unlike the entries of paramCache.
void NewProjectAudioProcessor::cacheModMatrixPointers()
{
    for (int t = 0; t < ModTarget::count; ++t)
        for (int s = 0; s < ModSource::count; ++s)
            modAmountCache[t][s] = parameters.getRawParameterValue (quirn::ids::modAmount (t, s));
}

// Copies the parameters into engineSettings and turns certain changes into work for later: pending
// step counts, a note release, mute bits and a surface request. Those changes are found by
// comparing a new value with the stored one, so each comparison has to stay ahead of the store
// that overwrites its old value.
void NewProjectAudioProcessor::syncParameters() noexcept
{
    const auto& c = paramCache;
    auto& e = engineSettings;

    const int32_t weight = truncated (c.weight);
    e.type = truncated (c.type);
    e.density = truncated (c.density);
    e.weight = weight;

    e.cpView = clampInt (truncated (c.cpView), 0, 2);
    e.harmDensity = clampInt (truncated (c.harmDensity), 1, 16);

    // Which cells of the Quirn voice come from line B.
    refreshWeightedStepFlags();

    e.tieMode = flag (c.tieMode);
    e.slideCc = flag (c.slideCc);
    // Limited to the ranges MIDI can carry: controllers 0..127 and channels 1..16.
    e.slideCcNum = clampInt (truncated (c.slideCcNum), 0, 127);
    e.midiOutChannel = clampInt (truncated (c.midiOutChannel), 1, 16);

    e.beatDivision = truncated (c.beatDivision);
    // The octave bounds are copied as they stand, even inverted: every reader places octaves
    // between the smaller and the larger bound, so a low bound above the high one still spans
    // the range the user marked out.
    e.octaveLow = truncated (c.octaveLow);
    e.octaveHigh = truncated (c.octaveHigh);

    // While a block runs, these hold its modulated values; a sync from another thread must not
    // replace them. In Bass mode the root is the detected one, not the parameter.
    const bool blockValuesInUse = modulatedValuesInUse;
    if (! blockValuesInUse)
    {
        // e.mode is still the mode of the previous sync here, because the new one is stored
        // further down.
        if (e.mode != EngineMode::Bass)
            e.rootNote = truncated (c.rootNote);
        // Stored without limits. The readers cope with that: nearestScaleTone() clamps the scale
        // index, and getDisplayOffset() masks the offset to 0..15.
        e.accent = truncated (c.accent);
        e.gate = truncated (c.gate);
        e.offset = truncated (c.offset);
        e.scale = truncated (c.scale);
    }

    // Each is loaded once into a local, so the stored copy and the comparisons below see the same
    // number even if the parameter moves meanwhile.
    const int32_t stepCount = truncated (c.stepCount);
    const int32_t polymeterReset = truncated (c.polymeterReset);
    e.stepCount = stepCount;
    e.polymeterReset = polymeterReset;

    // While the transport runs, a new step count or reset length waits for the next step.
    if (transportRunning)
    {
        const bool stepsModulated = isModulationActive (ModTarget::Steps);
        // The parameter may only queue a step count when nothing else decides it, so modulation of
        // the steps or a live override of 0 or more holds it back. With 16 steps active and the
        // parameter at 12, pendingStepCount becomes 12 and activeStepCount stays 16.
        if (! stepsModulated && liveOverrides.get (LiveOverrides::stepCount) < 0 && stepCount != activeStepCount)
            pendingStepCount = stepCount;

        if (polymeterReset != activePolymeterReset)
            pendingPolymeterReset = polymeterReset;
    }
    else
    {
        // While stopped there is no step to wait for, so both values apply at once. The -1 means
        // nothing is pending and discards a change queued during playback.
        activeStepCount = stepCount;
        activePolymeterReset = polymeterReset;
        pendingStepCount = -1;
        pendingPolymeterReset = -1;
    }

    e.transpose = truncated (c.transpose);
    e.swing = truncated (c.swing);
    e.direction = truncated (c.direction);
    e.midiInputEnabled = flag (c.midiInputEnabled);

    const int32_t mode = truncated (c.mode);
    // Compared before e.mode is overwritten, so one mode change raises the request once and later
    // syncs with the same mode leave it alone.
    if (mode != e.mode)
        releaseNotesRequest.exchange (true);
    e.mode = mode;

    e.scaleEnabled = flag (c.scaleEnabled);
    e.clockMode = truncated (c.clockMode);
    e.lfoStepMode = truncated (c.lfoStepMode);

    e.randomizeNotes = flag (c.randomizeNotes);
    e.randomizeVel = flag (c.randomizeVel);
    e.randomizeGate = flag (c.randomizeGate);
    e.randomizeOctave = flag (c.randomizeOctave);
    e.randomizeCpQuirn = flag (c.randomizeCpQuirn);
    e.randomizeCpChords = flag (c.randomizeCpChords);
    e.randomizeCpBass = flag (c.randomizeCpBass);

    // The pointers read here were filled for ids::numOutputs slots, so CounterpointVoice::count
    // must not exceed that.
    for (int i = 0; i < CounterpointVoice::count; ++i)
    {
        const int32_t channel = truncated (c.cpChan[i]);
        if (channel != cpChannels[i].load (std::memory_order_relaxed))
        {
            const int32_t limited = clampInt (channel, 1, 16);
            // The channel is kept in two places, which must receive the same limited value.
            cpChannels[i].store (limited);
            voiceBlocks[i].channel = limited;
        }

        cpTransposes[i] = clampInt (truncated (c.cpTrans[i]), -36, 36);

        const bool muted = flag (c.cpMute[i]);
        // Only the step from unmuted to muted sets the voice's bit; voice 2 sets 1 << 2, which is
        // 4. fetch_or keeps bits of other voices that have not been collected yet.
        if (muted && ! cpMutes[i])
            muteReleaseMask.fetch_or (1 << i);
        cpMutes[i] = muted;
    }

    // A request already raised makes the comparison pointless. The applied settings are not
    // updated here, so a difference that persists raises the request again on the next sync after
    // it was lowered.
    if (! surfaceManagerRequest.load())
    {
        const auto& applied = appliedSurfaceSettings;
        const bool changed = truncated (c.surfaceType) != applied.surfaceType
                          || truncated (c.gridRotation) != applied.gridRotation
                          || flag (c.gridVariBright) != applied.gridVariBright
                          || truncated (c.gridBgLevel) != applied.gridBgLevel
                          || truncated (c.midiOutIndex) != applied.midiOutIndex
                          || truncated (c.surfaceDevIndex) != applied.surfaceDevIndex
                          || flag (c.surfaceConnect) != applied.surfaceConnect;

        if (changed)
            surfaceManagerRequest.exchange (true);
    }
}
