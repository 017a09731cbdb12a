// Step-cell accessors of the pattern store and the lead voice's note arithmetic.
//
// Every index computed here comes from a clamped argument or from a field that only ever holds a
// valid index, so no accessor can leave its arrays whatever another thread is writing.

#include "core/PluginProcessor.h"
#include "core/ScaleTable.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>

using quirn::clampIndex;
using quirn::clampInt;
using quirn::wrapCell;

namespace quirn
{
int nearestScaleTone (int pitchClass, int root, int scaleIndex) noexcept
{
    const auto& intervals = scaleIntervalTable[(size_t) clampInt (scaleIndex, 0, numScales - 1)];
    if (intervals.empty())
        return 0;

    int best = 0;
    int bestDistance = 1000;

    for (int interval : intervals)
    {
        const int candidate = pitchClassOf (root + interval);
        int distance = std::abs (candidate - pitchClass);
        distance = std::min (distance, 12 - distance);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }

    return best;
}

int octaveInRange (int storedOctave, int boundA, int boundB) noexcept
{
    const int lo = std::min (boundA, boundB);
    const int hi = std::max (boundA, boundB);

    if (lo == hi)
        return lo;

    const double spread = std::round ((storedOctave + 1.0) / 3.0 * (hi - lo));
    return clampInt (lo + (int) spread, lo, hi);
}
} // namespace quirn

//==================================================================================================
// The block the edit view addresses for a cell: in the Quirn view each cell lives in Quirn A or
// Quirn B by the weight rule.

PatternBank& NewProjectAudioProcessor::viewBlockAt (int cell) noexcept
{
    return const_cast<PatternBank&> (std::as_const (*this).viewBlockAt (cell));
}

const PatternBank& NewProjectAudioProcessor::viewBlockAt (int cell) const noexcept
{
    if (editView.quirnVoice)
        return voiceBlocks[weightedStepFlags[clampIndex (cell)] != 0 ? CounterpointVoice::QuirnB
                                                                     : CounterpointVoice::QuirnA];

    const int voice = editView.voice;
    if (voice < 0)
        return leadPattern;

    return voiceBlocks[clampInt (voice, 0, CounterpointVoice::count - 1)];
}

//==================================================================================================
int NewProjectAudioProcessor::softVelocity() const noexcept
{
    return 100 - (60 * engineSettings.accent) / 100;
}

int NewProjectAudioProcessor::accentVelocity() const noexcept
{
    return 100 + (27 * engineSettings.accent) / 100;
}

//==================================================================================================
int NewProjectAudioProcessor::getStepNote (int step, int noteRow) const noexcept
{
    const int cell = clampIndex (step);
    return viewBlockAt (cell).notes[clampIndex (noteRow)][cell];
}

int NewProjectAudioProcessor::setStepNote (int step, int noteRow, int value) noexcept
{
    const int cell = clampIndex (step);
    const int stored = clampInt (value, 0, 12);
    viewBlockAt (cell).notes[clampIndex (noteRow)][cell] = stored;
    return stored;
}

void NewProjectAudioProcessor::setStepVelocity (int step, int rhythmRow, int value) noexcept
{
    const int cell = clampIndex (step);
    const int row = clampIndex (rhythmRow);
    const int stored = clampInt (value, 0, 2);

    // An edit in the Chords or Bass view is a manual choice that outranks the harmonic rank:
    // a sounding class forces the cell to play, a rest mutes it.
    if (! editView.quirnVoice)
    {
        const int voice = editView.voice;
        if (voice == CounterpointVoice::Chords)
        {
            manualAccentChords[row][cell] = value > 0 ? 1 : 2;
            voiceBlocks[CounterpointVoice::Chords].chordVel[row][cell] = stored;
            return;
        }

        if (voice == CounterpointVoice::Bass)
            manualAccentBass[row][cell] = value > 0 ? 1 : 2;
    }

    viewBlockAt (cell).velocity[row][cell] = stored;
}

void NewProjectAudioProcessor::setStepGate (int step, int, int rhythmRow, int value) noexcept
{
    const int gateClass = value <= 30 ? 1 : (value > 70 ? 3 : 2);
    setGateClassAtCell (clampIndex (step), rhythmRow, gateClass);
}

void NewProjectAudioProcessor::setStepOctave (int step, int, int rhythmRow, int value) noexcept
{
    const int cell = clampIndex (step);
    const int stored = value > 2 ? 2 : (value < 0 ? -1 : value);
    viewBlockAt (cell).octave[clampIndex (rhythmRow)][cell] = stored;
}

void NewProjectAudioProcessor::setGateClassAtCell (int cell, int rhythmRow, int gateClass) noexcept
{
    const int c = clampIndex (cell);
    viewBlockAt (c).gate[clampIndex (rhythmRow)][c] = clampInt (gateClass, 1, 3);
}

//==================================================================================================
int NewProjectAudioProcessor::getVelocityClassAtCell (int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    const int row = clampIndex (rhythmRow);

    if (! editView.quirnVoice && editView.voice == CounterpointVoice::Chords)
        return voiceBlocks[CounterpointVoice::Chords].chordVel[row][c];

    return viewBlockAt (c).velocity[row][c];
}

int NewProjectAudioProcessor::getGateClassAtCell (int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    return viewBlockAt (c).gate[clampIndex (rhythmRow)][c];
}

int NewProjectAudioProcessor::getOctaveAtCell (int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    return viewBlockAt (c).octave[clampIndex (rhythmRow)][c];
}

int NewProjectAudioProcessor::getStepVelocityClass (int step, int rhythmRow) const noexcept
{
    return getVelocityClassAtCell (wrapCell (step, engineSettings.offset), rhythmRow);
}

int NewProjectAudioProcessor::getStepGateClass (int step, int rhythmRow) const noexcept
{
    return getGateClassAtCell (wrapCell (step, engineSettings.offset), rhythmRow);
}

int NewProjectAudioProcessor::getStepOctave (int step, int rhythmRow) const noexcept
{
    return getOctaveAtCell (wrapCell (step, engineSettings.offset), rhythmRow);
}

//==================================================================================================
int NewProjectAudioProcessor::getDisplayOffset() const noexcept
{
    if (isModulationActive (ModTarget::Offset))
        return modulatedOffset & 15;

    return engineSettings.offset & 15;
}

int NewProjectAudioProcessor::engineRootForDisplay() const noexcept
{
    return engineSettings.mode == EngineMode::Algo ? getEffectiveRoot() : (int) engineSettings.rootNote;
}

int NewProjectAudioProcessor::getDisplayPitchClassAtCell (int cell, int noteRow) const noexcept
{
    const int c = clampIndex (cell);
    const auto& block = viewBlockAt (c);
    int note = block.notes[clampIndex (noteRow)][c];

    if (note == 12)
    {
        const bool isVoice = &block != &leadPattern;
        const int ownRoot = isVoice ? (int) static_cast<const VoiceBlock&> (block).channelRoot : -1;
        note = (ownRoot >= 0 && ownRoot <= 11) ? ownRoot : engineRootForDisplay();
    }

    if (! engineSettings.scaleEnabled)
        return quirn::pitchClassOf (note);

    return quirn::nearestScaleTone (note, engineRootForDisplay(), engineSettings.scale);
}

int NewProjectAudioProcessor::getDisplayPitchClass (int step, int noteRow, int) const noexcept
{
    return getDisplayPitchClassAtCell (wrapCell (step, getDisplayOffset()), noteRow);
}

int NewProjectAudioProcessor::getDisplayVelocityClassAtCell (int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);

    if (editView.quirnVoice)
        return viewBlockAt (c).velocity[clampIndex (rhythmRow)][c];

    if (isHarmonicallyMuted (c, rhythmRow))
        return 0;

    return getVelocityClassAtCell (c, rhythmRow);
}

int NewProjectAudioProcessor::getDisplayVelocityClass (int step, int rhythmRow) const noexcept
{
    return getDisplayVelocityClassAtCell (wrapCell (step, getDisplayOffset()), rhythmRow);
}

int NewProjectAudioProcessor::getDisplayGateClass (int step, int rhythmRow) const noexcept
{
    return getGateClassAtCell (wrapCell (step, getDisplayOffset()), rhythmRow);
}

int NewProjectAudioProcessor::getDisplayOctave (int step, int rhythmRow) const noexcept
{
    return quirn::octaveInRange (getStepOctave (step, rhythmRow), engineSettings.octaveLow, engineSettings.octaveHigh);
}

bool NewProjectAudioProcessor::isHarmonicallyMuted (int cell, int rhythmRow) const noexcept
{
    if (editView.quirnVoice)
        return false;

    const int voice = editView.voice;
    if (voice != CounterpointVoice::Chords && voice != CounterpointVoice::Bass)
        return false;

    const bool chords = voice == CounterpointVoice::Chords;
    const int c = clampIndex (cell);
    const int storedClass = chords ? voiceBlocks[CounterpointVoice::Chords].chordVel[clampIndex (rhythmRow)][c]
                                   : voiceBlocks[CounterpointVoice::Bass].velocity[clampIndex (rhythmRow)][c];
    if (storedClass <= 0)
        return false; // a rest is never reported as muted

    // The rank tables are read at the density in play, not at the row asked about.
    return ! harmonicallyPlays (voice, getEffectiveDensity() - 1, c);
}

//==================================================================================================
int NewProjectAudioProcessor::getQuantizedStepNote (int step, int noteRow, int rhythmRow) const noexcept
{
    const auto& e = engineSettings;
    const int cell = wrapCell (step, e.offset);
    const int root = e.rootNote;

    int note = leadPattern.notes[clampIndex (noteRow)][cell];
    if (note == 12)
        note = root;

    if (e.scaleEnabled)
        note = quirn::nearestScaleTone (note, root, e.scale);

    const int octave = quirn::octaveInRange (leadPattern.octave[clampIndex (rhythmRow)][cell], e.octaveLow, e.octaveHigh);
    return clampInt (note + 36 + 12 * octave + e.transpose, 0, 127);
}

bool NewProjectAudioProcessor::isTiedToNext (int step, int noteRow, int rhythmRow) const noexcept
{
    const int count = activeStepCount;
    int next = 0;

    if (step < count - 1)
        next = count > 0 ? (step + 1) % count : 0;
    else if (engineSettings.direction == StepDirection::Backward)
        return false;

    return getStepGateClass (step, rhythmRow) == 3 && getStepGateClass (next, rhythmRow) == 3
        && getStepVelocityClass (step, rhythmRow) != 0 && getStepVelocityClass (next, rhythmRow) != 0
        && getQuantizedStepNote (step, noteRow, rhythmRow) == getQuantizedStepNote (next, noteRow, rhythmRow);
}
