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
// Finds the scale tone closest to a pitch class 0..11, measuring around the octave circle. The
// intervals are relative to the root, so each is shifted by it first. An out-of-range scale index
// is clamped, and a scale without intervals gives 0.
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
        // The shorter way round counts: from 11 to 0 the plain difference is 11, but 12 - 11 makes
        // it 1.
        distance = std::min (distance, 12 - distance);

        // Strictly less, so a tie keeps the interval listed first. With root 0 and intervals 0, 2,
        // 4, pitch class 1 is one away from both 0 and 2 and becomes 0.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }

    return best;
}

// Spreads the four stored octave classes -1..2 evenly over the range between the bounds, which may
// come in either order. With bounds 0 and 2 the classes give 0, 1, 1 and 2; with 0 and 3 each
// class gets an octave of its own.
int octaveInRange (int storedOctave, int boundA, int boundB) noexcept
{
    const int lo = std::min (boundA, boundB);
    const int hi = std::max (boundA, boundB);

    if (lo == hi)
        return lo;

    // The floating-point constants keep the division from truncating. A class outside -1..2 would
    // overshoot the range, which the clamp below catches.
    const double spread = std::round ((storedOctave + 1.0) / 3.0 * (hi - lo));
    return clampInt (lo + (int) spread, lo, hi);
}
} // namespace quirn

//==================================================================================================
// The block a view addresses for a cell: in the Quirn view each cell lives in Quirn A or Quirn B
// by the weight rule.

PatternBank& NewProjectAudioProcessor::viewBlockAt (EditView view, int cell) noexcept
{
    // Borrows the const overload so the choice of block is written once. Without std::as_const
    // this would call itself forever. Casting const away is legal because this object is not const
    // here.
    return const_cast<PatternBank&> (std::as_const (*this).viewBlockAt (view, cell));
}

// The Quirn flag is tested first and overrides view.voice. Otherwise a negative voice means the
// lead pattern and one past the end is clamped to the last voice. The cell matters only in the
// Quirn view, where neighbouring cells can live in different blocks, so callers must ask again for
// each cell.
const PatternBank& NewProjectAudioProcessor::viewBlockAt (EditView view, int cell) const noexcept
{
    if (view.quirnVoice)
        return voiceBlocks[weightedStepFlags[clampIndex (cell)] != 0 ? CounterpointVoice::QuirnB
                                                                     : CounterpointVoice::QuirnA];

    if (view.voice < 0)
        return leadPattern;

    return voiceBlocks[clampInt (view.voice, 0, CounterpointVoice::count - 1)];
}

namespace
{
// A Quirn view never matches, whatever number its voice field holds.
bool isVoiceView (EditView view, int voice) noexcept
{
    return ! view.quirnVoice && view.voice == voice;
}
} // namespace

//==================================================================================================
int NewProjectAudioProcessor::softVelocity() const noexcept
{
    // A stronger accent lowers the soft notes: 0 gives 100, 50 gives 70 and 100 gives 40.
    return 100 - (60 * engineSettings.accent) / 100;
}

int NewProjectAudioProcessor::accentVelocity() const noexcept
{
    // The counterpart of softVelocity(): both start at 100 for accent 0 and move apart. Accent 50
    // gives 113, since 13.5 loses its fraction, and 100 gives 127, the MIDI maximum.
    return 100 + (27 * engineSettings.accent) / 100;
}

//==================================================================================================
int NewProjectAudioProcessor::getStepNote (EditView view, int step, int noteRow) const noexcept
{
    // The step is used as the storage cell itself, without the offset, and a root cell comes back
    // as 12, not as a pitch.
    const int cell = clampIndex (step);
    return viewBlockAt (view, cell).notes[clampIndex (noteRow)][cell];
}

// Returns the value actually stored, which differs from the argument when that was outside 0..12.
// The state is marked only when the cell changed.
int NewProjectAudioProcessor::setStepNote (EditView view, int step, int noteRow, int value) noexcept
{
    const int before = getStepNote (view, step, noteRow);
    const int stored = writeStepNote (view, step, noteRow, value);
    if (stored != before)
        markStateChanged();
    return stored;
}

// Stores without marking the state, which leaves that to the caller.
int NewProjectAudioProcessor::writeStepNote (EditView view, int step, int noteRow, int value) noexcept
{
    const int cell = clampIndex (step);
    const int stored = clampInt (value, 0, 12);
    viewBlockAt (view, cell).notes[clampIndex (noteRow)][cell] = stored;
    return stored;
}

void NewProjectAudioProcessor::setStepVelocity (EditView view, int step, int rhythmRow, int value) noexcept
{
    if (writeStepVelocity (view, step, rhythmRow, value))
        markStateChanged();
}

// True when the class or the manual marker changed. Writing class 1 over an existing 1 can
// therefore still count as an edit, because it may turn a marker into a manual choice.
bool NewProjectAudioProcessor::writeStepVelocity (EditView view, int step, int rhythmRow, int value) noexcept
{
    const int cell = clampIndex (step);
    const int row = clampIndex (rhythmRow);
    const int stored = clampInt (value, 0, 2);

    auto exchange = [] (auto& slot, int next) { const int previous = slot; slot = next; return previous != next; };

    // An edit in the Chords or Bass view is a manual choice that outranks the harmonic rank:
    // a sounding class forces the cell to play, a rest mutes it.
    if (isVoiceView (view, CounterpointVoice::Chords))
    {
        const bool manual = exchange (manualAccentChords[row][cell], value > 0 ? 1 : 2);
        // The Chords voice keeps its accents in chordVel, not in the velocity lane. The store must
        // stand left of ||: with manual first, a changed marker would skip it.
        return exchange (voiceBlocks[CounterpointVoice::Chords].chordVel[row][cell], stored) || manual;
    }

    bool manual = false;
    if (isVoiceView (view, CounterpointVoice::Bass))
        manual = exchange (manualAccentBass[row][cell], value > 0 ? 1 : 2);

    // Same order as above, so the class is written even when the marker alone would make the
    // result true.
    return exchange (viewBlockAt (view, cell).velocity[row][cell], stored) || manual;
}

// Turns a gate length into a class: up to 30 gives 1, 31 to 70 gives 2, and above 70 gives 3. The
// unnamed argument is ignored because a gate depends only on the rhythm row.
void NewProjectAudioProcessor::setStepGate (EditView view, int step, int, int rhythmRow, int value) noexcept
{
    const int gateClass = value <= 30 ? 1 : (value > 70 ? 3 : 2);
    setGateClassAtCell (view, clampIndex (step), rhythmRow, gateClass);
}

void NewProjectAudioProcessor::setStepOctave (EditView view, int step, int noteRow, int rhythmRow, int value) noexcept
{
    if (writeStepOctave (view, step, noteRow, rhythmRow, value))
        markStateChanged();
}

bool NewProjectAudioProcessor::writeStepOctave (EditView view, int step, int, int rhythmRow, int value) noexcept
{
    const int cell = clampIndex (step);
    // Any negative value becomes -1 and anything above 2 becomes 2.
    const int stored = value > 2 ? 2 : (value < 0 ? -1 : value);
    auto& slot = viewBlockAt (view, cell).octave[clampIndex (rhythmRow)][cell];
    const int before = slot;
    slot = stored;
    return stored != before;
}

void NewProjectAudioProcessor::setGateClassAtCell (EditView view, int cell, int rhythmRow, int gateClass) noexcept
{
    if (writeGateClassAtCell (view, cell, rhythmRow, gateClass))
        markStateChanged();
}

bool NewProjectAudioProcessor::writeGateClassAtCell (EditView view, int cell, int rhythmRow, int gateClass) noexcept
{
    const int c = clampIndex (cell);
    auto& slot = viewBlockAt (view, c).gate[clampIndex (rhythmRow)][c];
    const int before = slot;
    slot = clampInt (gateClass, 1, 3);
    return slot != before;
}

//==================================================================================================
int NewProjectAudioProcessor::getVelocityClassAtCell (EditView view, int cell, int rhythmRow) const noexcept
{
    // Must choose the same lane as writeStepVelocity(), or edits to the Chords voice would not be
    // read back.
    const int c = clampIndex (cell);
    const int row = clampIndex (rhythmRow);

    if (isVoiceView (view, CounterpointVoice::Chords))
        return voiceBlocks[CounterpointVoice::Chords].chordVel[row][c];

    return viewBlockAt (view, c).velocity[row][c];
}

int NewProjectAudioProcessor::getGateClassAtCell (EditView view, int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    return viewBlockAt (view, c).gate[clampIndex (rhythmRow)][c];
}

int NewProjectAudioProcessor::getOctaveAtCell (EditView view, int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    return viewBlockAt (view, c).octave[clampIndex (rhythmRow)][c];
}

// Here the step is a playing position that the offset turns into a cell, whereas setStepVelocity()
// takes the cell directly. With an offset set, the same number can name different cells in the
// two.
int NewProjectAudioProcessor::getStepVelocityClass (EditView view, int step, int rhythmRow) const noexcept
{
    return getVelocityClassAtCell (view, wrapCell (step, engineSettings.offset), rhythmRow);
}

int NewProjectAudioProcessor::getStepGateClass (EditView view, int step, int rhythmRow) const noexcept
{
    return getGateClassAtCell (view, wrapCell (step, engineSettings.offset), rhythmRow);
}

int NewProjectAudioProcessor::getStepOctave (EditView view, int step, int rhythmRow) const noexcept
{
    return getOctaveAtCell (view, wrapCell (step, engineSettings.offset), rhythmRow);
}

//==================================================================================================
int NewProjectAudioProcessor::getDisplayOffset() const noexcept
{
    // The mask also wraps negative offsets: -1 becomes 15.
    if (isModulationActive (ModTarget::Offset))
        return modulatedOffset & 15;

    return engineSettings.offset & 15;
}

int NewProjectAudioProcessor::engineRootForDisplay() const noexcept
{
    return engineSettings.mode == EngineMode::Algo ? getEffectiveRoot() : (int) engineSettings.rootNote;
}

// Resolves a root cell to a pitch class first and then snaps it to the scale if that is on. The
// snapping is relative to the engine root even when the voice supplied a root of its own.
int NewProjectAudioProcessor::getDisplayPitchClassAtCell (EditView view, int cell, int noteRow) const noexcept
{
    const int c = clampIndex (cell);
    const auto& block = viewBlockAt (view, c);
    int note = block.notes[clampIndex (noteRow)][c];

    if (note == 12)
    {
        // The lead pattern is the one block that is not a VoiceBlock, so comparing addresses has
        // to come before the cast.
        const bool isVoice = &block != &leadPattern;
        const int ownRoot = isVoice ? (int) static_cast<const VoiceBlock&> (block).channelRoot : -1;
        // A channelRoot outside 0..11 means the voice has no root of its own, and the engine root
        // takes its place.
        note = (ownRoot >= 0 && ownRoot <= 11) ? ownRoot : engineRootForDisplay();
    }

    return getDisplayPitchClassOf (note);
}

int NewProjectAudioProcessor::getDisplayPitchClassOf (int pitchClass) const noexcept
{
    if (! engineSettings.scaleEnabled)
        return quirn::pitchClassOf (pitchClass);

    return quirn::nearestScaleTone (pitchClass, engineRootForDisplay(), engineSettings.scale);
}

int NewProjectAudioProcessor::getDisplayPitchClass (EditView view, int step, int noteRow, int) const noexcept
{
    return getDisplayPitchClassAtCell (view, wrapCell (step, getDisplayOffset()), noteRow);
}

int NewProjectAudioProcessor::getDisplayVelocityClassAtCell (EditView view, int cell, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);

    if (view.quirnVoice)
        return viewBlockAt (view, c).velocity[clampIndex (rhythmRow)][c];

    // A muted cell is shown as a rest, while its stored class stays untouched and reappears once
    // the cell plays again.
    if (isHarmonicallyMuted (view, c, rhythmRow))
        return 0;

    return getVelocityClassAtCell (view, c, rhythmRow);
}

int NewProjectAudioProcessor::getDisplayVelocityClass (EditView view, int step, int rhythmRow) const noexcept
{
    return getDisplayVelocityClassAtCell (view, wrapCell (step, getDisplayOffset()), rhythmRow);
}

int NewProjectAudioProcessor::getDisplayGateClass (EditView view, int step, int rhythmRow) const noexcept
{
    return getGateClassAtCell (view, wrapCell (step, getDisplayOffset()), rhythmRow);
}

int NewProjectAudioProcessor::getDisplayOctave (EditView view, int step, int rhythmRow) const noexcept
{
    return quirn::octaveInRange (getStepOctave (view, step, rhythmRow), engineSettings.octaveLow, engineSettings.octaveHigh);
}

// Only the Chords and Bass voices can be muted this way. The row argument selects the stored
// class; the harmonic check uses density - 1, because densities count from 1 and rows from 0.
bool NewProjectAudioProcessor::isHarmonicallyMuted (EditView view, int cell, int rhythmRow) const noexcept
{
    if (view.quirnVoice)
        return false;

    const int voice = view.voice;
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
    // Builds the MIDI note the lead plays: the note row supplies the pitch class, the rhythm row
    // the octave.
    const auto& e = engineSettings;
    const int cell = wrapCell (step, e.offset);
    const int root = e.rootNote;

    int note = leadPattern.notes[clampIndex (noteRow)][cell];
    // The root marker has to be replaced before the scale lookup, which expects a real pitch
    // class.
    if (note == 12)
        note = root;

    if (e.scaleEnabled)
        note = quirn::nearestScaleTone (note, root, e.scale);

    const int octave = quirn::octaveInRange (leadPattern.octave[clampIndex (rhythmRow)][cell], e.octaveLow, e.octaveHigh);
    // Transposition comes after the snapping, so it can move a note out of the scale. Pitch class
    // 4 in octave 1 with transpose -2 gives 4 + 36 + 12 - 2 = 50.
    return clampInt (note + 36 + 12 * octave + e.transpose, 0, 127);
}

// Tells whether a step runs into the following one without a new attack. It does not look at the
// tieMode setting.
bool NewProjectAudioProcessor::isTiedToNext (int step, int noteRow, int rhythmRow) const noexcept
{
    const int count = activeStepCount;
    int next = 0;

    // With 16 steps, step 3 looks at step 4 and step 15 wraps to step 0, except in Backward
    // direction, where the last step never ties. The test on count keeps the modulo from dividing
    // by zero.
    if (step < count - 1)
        next = count > 0 ? (step + 1) % count : 0;
    else if (engineSettings.direction == StepDirection::Backward)
        return false;

    // The lead pattern's own cells, whatever view anyone edits in.
    constexpr auto lead = EditView::lead();
    // Both steps need the longest gate class and a sounding accent, and must end on the same MIDI
    // note. The final notes are compared, not the cells, so two different cells that snap to one
    // pitch still tie.
    return getStepGateClass (lead, step, rhythmRow) == 3 && getStepGateClass (lead, next, rhythmRow) == 3
        && getStepVelocityClass (lead, step, rhythmRow) != 0 && getStepVelocityClass (lead, next, rhythmRow) != 0
        && getQuantizedStepNote (step, noteRow, rhythmRow) == getQuantizedStepNote (next, noteRow, rhythmRow);
}
