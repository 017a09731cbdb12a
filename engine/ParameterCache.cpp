// The engine's copy of the parameters: pointer caches filled once, and the per-block copy.

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
using Value = ParameterCache::Value;

// The tree's raw value pointers never change after construction, but the caches are filled
// again after a state load while the audio thread reads them. Storing only a different pointer
// keeps that refill from writing memory the audio thread is reading.
void assign (Value& slot, Value value) noexcept
{
    if (slot != value)
        slot = value;
}

int32_t truncated (const std::atomic<float>* value) noexcept
{
    return (int32_t) value->load (std::memory_order_relaxed);
}

bool flag (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

int32_t clampInt (int32_t v, int32_t lo, int32_t hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

/** How many of the sixteen cells an effective weight 1..16 puts on line B: 0 at weight 1, 16
    at weight 16, never 8. */
int weightThreshold (int effectiveWeight) noexcept
{
    const double t = std::round ((effectiveWeight - 1) / 15.0 * 16.0);
    return clampInt ((int32_t) t, 0, 16);
}
} // namespace

void NewProjectAudioProcessor::cacheParameterPointers()
{
    namespace ids = quirn::ids;
    auto& c = paramCache;
    auto lookup = [this] (const juce::String& id) { return parameters.getRawParameterValue (id); };

    assign (c.type, lookup (ids::type));
    assign (c.density, lookup (ids::density));
    assign (c.weight, lookup (ids::weight));
    assign (c.cpView, lookup (ids::cpView));
    assign (c.harmDensity, lookup (ids::harmDensity));
    assign (c.tieMode, lookup (ids::tieMode));
    assign (c.slideCc, lookup (ids::slideCc));
    assign (c.slideCcNum, lookup (ids::slideCcNum));
    assign (c.midiOutChannel, lookup (ids::midiOutChannel));
    assign (c.beatDivision, lookup (ids::beatDivision));
    assign (c.octaveLow, lookup (ids::octaveLow));
    assign (c.octaveHigh, lookup (ids::octaveHigh));
    assign (c.rootNote, lookup (ids::rootNote));
    assign (c.accent, lookup (ids::accent));
    assign (c.gate, lookup (ids::gate));
    assign (c.stepCount, lookup (ids::stepCount));
    assign (c.polymeterReset, lookup (ids::polymeterReset));
    assign (c.offset, lookup (ids::offset));
    assign (c.transpose, lookup (ids::transpose));
    assign (c.swing, lookup (ids::swing));
    assign (c.direction, lookup (ids::direction));
    assign (c.midiInputEnabled, lookup (ids::midiInputEnabled));
    assign (c.mode, lookup (ids::mode));
    assign (c.scale, lookup (ids::scale));
    assign (c.scaleEnabled, lookup (ids::scaleEnabled));
    assign (c.clockMode, lookup (ids::clockMode));
    assign (c.lfoStepMode, lookup (ids::lfoStepMode));
    assign (c.randomizeNotes, lookup (ids::randomizeNotes));
    assign (c.randomizeVel, lookup (ids::randomizeVel));
    assign (c.randomizeGate, lookup (ids::randomizeGate));
    assign (c.randomizeOctave, lookup (ids::randomizeOctave));
    assign (c.randomizeCpQuirn, lookup (ids::randomizeCpQuirn));
    assign (c.randomizeCpChords, lookup (ids::randomizeCpChords));
    assign (c.randomizeCpBass, lookup (ids::randomizeCpBass));
    assign (c.generate, lookup (ids::generate));
    assign (c.surfaceType, lookup (ids::surfaceType));
    assign (c.gridRotation, lookup (ids::gridRotation));
    assign (c.gridVariBright, lookup (ids::gridVariBright));
    assign (c.gridBgLevel, lookup (ids::gridBgLevel));
    assign (c.midiOutIndex, lookup (ids::midiOutIndex));
    assign (c.surfaceDevIndex, lookup (ids::surfaceDevIndex));
    assign (c.surfaceConnect, lookup (ids::surfaceConnect));

    for (int i = 0; i < ids::numOutputs; ++i)
    {
        assign (c.cpChan[i], lookup (ids::cpChan (i + 1)));
        assign (c.cpTrans[i], lookup (ids::cpTrans (i + 1)));
        assign (c.cpMute[i], lookup (ids::cpMute (i)));
    }

    for (int i = 0; i < ids::numLfos; ++i)
    {
        assign (c.lfoWave[i], lookup (ids::lfo (i + 1, ids::lfoWave)));
        assign (c.lfoSync[i], lookup (ids::lfo (i + 1, ids::lfoSync)));
        assign (c.lfoDepth[i], lookup (ids::lfo (i + 1, ids::lfoDepth)));
        assign (c.lfoDiv[i], lookup (ids::lfo (i + 1, ids::lfoDiv)));
        assign (c.lfoRateHz[i], lookup (ids::lfo (i + 1, ids::lfoRateHz)));
        assign (c.lfoRetrig[i], lookup (ids::lfo (i + 1, ids::lfoRetrig)));
        assign (c.lfoShape[i], lookup (ids::lfo (i + 1, ids::lfoShape)));
    }

    assign (c.stepJitter, lookup (ids::stepJitter));
    assign (c.autoGen, lookup (ids::autoGen));
    assign (c.autoGenDiv, lookup (ids::autoGenDiv));
}

void NewProjectAudioProcessor::cacheModMatrixPointers()
{
    for (int t = 0; t < ModTarget::count; ++t)
        for (int s = 0; s < ModSource::count; ++s)
            assign (modAmountCache[t][s], parameters.getRawParameterValue (quirn::ids::modAmount (t, s)));
}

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

    // Which cells of the Quirn voice come from line B. A weight override of 0 means none.
    {
        const int32_t weightOverride = liveOverrides.get (LiveOverrides::weight);
        int threshold = 0;

        if (weightOverride < 0)
        {
            const float modulated = std::roundf ((float) weight + modSums[ModTarget::Weight]);
            threshold = weightThreshold (clampInt ((int32_t) modulated, 1, 16));
        }
        else if (weightOverride > 0)
        {
            threshold = weightThreshold (juce::jmin (weightOverride, (int32_t) 16));
        }

        for (int cell = 0; cell < 16; ++cell)
        {
            int rank = 0;
            for (int k = 0; k < 16; ++k)
            {
                if (e.weightOrder[k] == cell)
                {
                    rank = k;
                    break;
                }
            }

            weightedStepFlags[cell] = rank < threshold ? 1 : 0;
        }
    }

    e.tieMode = flag (c.tieMode);
    e.slideCc = flag (c.slideCc);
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
        if (e.mode != EngineMode::Bass)
            e.rootNote = truncated (c.rootNote);
        e.accent = truncated (c.accent);
        e.gate = truncated (c.gate);
    }

    const int32_t stepCount = truncated (c.stepCount);
    const int32_t polymeterReset = truncated (c.polymeterReset);
    e.stepCount = stepCount;
    e.polymeterReset = polymeterReset;

    // While the transport runs, a new step count or reset length waits for the next step.
    if (transportRunning)
    {
        bool stepsModulated = false;
        for (auto* amount : modAmountCache[ModTarget::Steps])
            if (amount != nullptr && std::abs (amount->load (std::memory_order_relaxed)) >= 0.5f)
                stepsModulated = true;

        if (! stepsModulated && liveOverrides.get (LiveOverrides::stepCount) < 0 && stepCount != activeStepCount)
            pendingStepCount = stepCount;

        if (polymeterReset != activePolymeterReset)
            pendingPolymeterReset = polymeterReset;
    }
    else
    {
        activeStepCount = stepCount;
        activePolymeterReset = polymeterReset;
        pendingStepCount = -1;
        pendingPolymeterReset = -1;
    }

    if (! blockValuesInUse)
        e.offset = truncated (c.offset);

    e.transpose = truncated (c.transpose);
    e.swing = truncated (c.swing);
    e.direction = truncated (c.direction);
    e.midiInputEnabled = flag (c.midiInputEnabled);

    const int32_t mode = truncated (c.mode);
    if (mode != e.mode)
        releaseNotesRequest.exchange (true);
    e.mode = mode;

    if (! blockValuesInUse)
        e.scale = truncated (c.scale);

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

    for (int i = 0; i < CounterpointVoice::count; ++i)
    {
        const int32_t channel = truncated (c.cpChan[i]);
        if (channel != cpChannels[i].load (std::memory_order_relaxed))
        {
            const int32_t limited = clampInt (channel, 1, 16);
            cpChannels[i].store (limited);
            voiceBlocks[i].channel = limited;
        }

        cpTransposes[i] = clampInt (truncated (c.cpTrans[i]), -36, 36);

        const bool muted = flag (c.cpMute[i]);
        if (muted && ! cpMutes[i])
            muteReleaseMask.fetch_or (1 << i);
        cpMutes[i] = muted;
    }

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
