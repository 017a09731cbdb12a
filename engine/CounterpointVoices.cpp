// The counterpoint voices at play: which line of the Quirn voice a cell comes from, the harmonic
// rule that thins out Chords and Bass, each voice's note, length and slide, the chord voicing
// chosen by the note row, and playStep, which starts the notes of a step on each voice's own
// channel with its transpose. MIDI export asks the same questions, so the queries read only the
// pattern store and the engine settings.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>

using quirn::clampIndex;
using quirn::clampInt;
using quirn::firstFree;
using quirn::isRest;
using quirn::noteOf;
using quirn::velocityOf;

//==================================================================================================
void NewProjectAudioProcessor::initVoiceState (VoiceBlock& block) noexcept
{
    block.clear();
    block.channel = 1;
    block.channelRoot = -1;

    const auto index = &block - voiceBlocks;
    if (index >= 0 && index < CounterpointVoice::count)
    {
        voiceNoteSlots[index].clear();
        voiceBaseChords[index].clear();
    }
}

bool NewProjectAudioProcessor::isWeightedStep (int cell) const noexcept
{
    return quirn::weightRank (engineSettings.weightOrder, cell) < quirn::weightThreshold (getEffectiveWeight());
}

void NewProjectAudioProcessor::refreshWeightedStepFlags() noexcept
{
    const int threshold = quirn::weightThreshold (getEffectiveWeight());

    for (int cell = 0; cell < 16; ++cell)
        weightedStepFlags[cell] = quirn::weightRank (engineSettings.weightOrder, cell) < threshold ? 1 : 0;
}

bool NewProjectAudioProcessor::harmonicallyPlays (int voice, int rhythmRow, int cell) const noexcept
{
    const bool chords = voice == CounterpointVoice::Chords;
    const int row = clampIndex (rhythmRow);
    const int c = clampIndex (cell);

    // A choice the user made by hand outranks the rank: 1 plays, anything else mutes.
    const int manual = chords ? manualAccentChords[row][c] : manualAccentBass[row][c];
    if (manual != 0)
        return manual == 1;

    const auto& ranks = chords ? harmRankChords[row] : harmRankBass[row];
    const int rank = ranks[c];
    if (rank < 0)
        return false;

    int ranked = 0;
    for (const auto& k : ranks)
        if (k >= 0)
            ++ranked;

    if (ranked == 0)
        return false;

    const int h = getEffectiveHarmDensity();
    const int threshold = h == 16 ? ranked
                                  : clampInt ((int) std::round ((ranked - 1) * (h - 1) / 15.0 + 1), 1, ranked);
    return rank < threshold;
}

int64_t NewProjectAudioProcessor::getVoiceStepNote (int voice, int cell, int noteRow, int rhythmRow) const noexcept
{
    const auto& e = engineSettings;
    const auto& block = voiceBlocks[clampInt (voice, 0, CounterpointVoice::count - 1)];
    const int c = clampIndex (cell);
    const int rhythm = clampIndex (rhythmRow);

    const int velocityClass = block.velocity[rhythm][c];
    if (velocityClass < 1)
        return voiceRest;

    const int root = e.rootNote;
    int n = block.notes[clampIndex (noteRow)][c];
    if (n == 12)
    {
        const int ownRoot = block.channelRoot;
        n = (ownRoot >= 0 && ownRoot <= 11) ? ownRoot : root;
    }

    // The scale is built on the engine root, also for a voice with a root of its own.
    const int pitch = (e.scaleEnabled ? quirn::nearestScaleTone (n, root, e.scale) : n) + 36;
    const int octave = quirn::octaveInRange (block.octave[rhythm][c], e.octaveLow, e.octaveHigh);
    const int note = clampInt (pitch + 12 * octave + e.transpose, 0, 127);
    const int velocity = velocityClass == 1 ? softVelocity() : accentVelocity();

    return ((int64_t) velocity << 32) | (int64_t) (uint32_t) note;
}

double NewProjectAudioProcessor::computeGateLength (int voice, int cell, int noteRow, int rhythmRow) const noexcept
{
    const auto& e = engineSettings;
    const int v = clampInt (voice, 0, CounterpointVoice::count - 1);
    const int c = clampIndex (cell);
    const int gateClass = voiceBlocks[v].gate[clampIndex (rhythmRow)][c];
    const int gate = e.gate;
    const double d = gate / 100.0;

    double length = d * quirn::gateFactorOfClass (gateClass);

    if (gateClass == 3 && gate >= 100)
    {
        // A long note runs into the next one (legato), but ends just before a repeat of its own
        // pitch so the repeat is heard.
        double factor = 1.1;

        if (! e.tieMode)
        {
            const int next = (c + 1) & 15;
            const int nextVoice = v == CounterpointVoice::Bass
                                      ? CounterpointVoice::Bass
                                      : (isWeightedStep (next) ? CounterpointVoice::QuirnB : CounterpointVoice::QuirnA);
            const int64_t a = getVoiceStepNote (v, c, noteRow, rhythmRow);
            const int64_t b = getVoiceStepNote (nextVoice, next, noteRow, rhythmRow);

            if (! isRest (a) && ! isRest (b)
                && clampInt (noteOf (a) + cpTransposes[v], 0, 127) == clampInt (noteOf (b) + cpTransposes[nextVoice], 0, 127))
                factor = 0.99;
        }

        length *= factor;
    }

    return length < 0.05 ? 0.05 : std::min (length, 2.0);
}

bool NewProjectAudioProcessor::isTiedStep (int cell, int noteRow, int rhythmRow) const noexcept
{
    const int c = clampIndex (cell);
    const int rhythm = clampIndex (rhythmRow);
    const int v = isWeightedStep (c) ? CounterpointVoice::QuirnB : CounterpointVoice::QuirnA;
    if (voiceBlocks[v].gate[rhythm][c] != 3)
        return false;

    const int next = (c + 1) & 15;
    const int w = isWeightedStep (next) ? CounterpointVoice::QuirnB : CounterpointVoice::QuirnA;
    if (voiceBlocks[w].velocity[rhythm][next] <= 0)
        return false;

    if (engineSettings.tieMode)
        return true;

    const int64_t a = getVoiceStepNote (v, c, noteRow, rhythmRow);
    const int64_t b = getVoiceStepNote (w, next, noteRow, rhythmRow);
    if (isRest (a) || isRest (b))
        return true;

    return clampInt (noteOf (a) + cpTransposes[v], 0, 127) != clampInt (noteOf (b) + cpTransposes[w], 0, 127);
}

//==================================================================================================
void NewProjectAudioProcessor::applyChordVoicing (const NoteList& chord, int variant, VoicedChord& out) noexcept
{
    out.clear();
    const int n = chord.size();
    if (n == 0)
        return;

    out.assignFrom (chord);

    // First, second and last mean positions in the chord as passed in.
    const int first = chord[0], last = chord[n - 1];

    switch (((variant % 8) + 8) % 8)
    {
        case 1:
            if (n >= 2)
                out.set (0, first + 12);
            break;

        case 2:
            if (n >= 3)
            {
                out.set (0, first + 12);
                out.set (1, chord[1] + 12);
            }
            break;

        case 3:
            out.add (last + 12);
            break;

        case 4:
            out.insertFront (first - 12);
            break;

        case 5:
            if (n >= 3)
                out.set (1, chord[1] + 12);
            out.add (first + 12);
            break;

        case 6:
            for (int i = 0; i < n; ++i)
                out.set (i, chord[i] + 12);
            out.insertFront (first);
            break;

        case 7:
            out.add (last + 7);
            break;

        default:
            break;
    }

    // The upper variants thin the chord out.
    if (variant > 7 && out.size() > 2)
        out.removeAt (1);

    out.sortAndRemoveDuplicates();
}

std::vector<int> NewProjectAudioProcessor::applyChordVoicing (const std::vector<int>& chord, int variant)
{
    const NoteList in (chord);
    VoicedChord out;
    applyChordVoicing (in, variant, out);
    return out.toVector();
}

//==================================================================================================
void NewProjectAudioProcessor::playStep (int step, int sampleOffset, double startBeat, double stepBeats) noexcept
{
    const auto& e = engineSettings;
    const int cell = (step + e.offset) & 15;
    const int noteRow = clampIndex (getEffectiveType() - 1);
    const int rhythmRow = clampIndex (getEffectiveDensity() - 1);

    // Swing delays every second step since the start (or the polymeter reset).
    const double delay = (e.swing > 0 && ((int64_t) stepCounter - 1) % 2 == 1) ? e.swing / 100.0 * stepBeats * 0.5 : 0.0;
    const double noteBeat = startBeat + delay;

    // Starts one note of a voice now or, swung, when its beat comes; a voice whose slots are all
    // busy drops the note rather than leave one hanging.
    auto sound = [&] (int voice, int note, int velocity, double length)
    {
        auto& slots = voiceNoteSlots[voice];

        if (delay > 0.0)
        {
            if (auto* slot = firstFree (slots.delayed))
                *slot = { note, velocity, noteBeat, noteBeat + length, true };
            return;
        }

        startNote (slots.noteOffs, voiceBlocks[voice].channel, note, velocity, noteBeat + length, sampleOffset);
    };

    // The Quirn voice from line A or B, then the Bass.
    const int quirn = isWeightedStep (cell) ? CounterpointVoice::QuirnB : CounterpointVoice::QuirnA;

    for (int voice : { quirn, (int) CounterpointVoice::Bass })
    {
        const bool isBass = voice == CounterpointVoice::Bass;
        if (isBass && ! harmonicallyPlays (voice, rhythmRow, cell))
            continue;

        const int64_t result = getVoiceStepNote (voice, cell, noteRow, rhythmRow);
        if (isRest (result))
            continue;

        const double length = computeGateLength (voice, cell, noteRow, rhythmRow) * stepBeats;
        bool slide = false;

        if (cpMutes[voice])
        {
            if (isBass)
                continue;
        }
        else
        {
            sound (voice, clampInt (noteOf (result) + cpTransposes[voice], 0, 127), velocityOf (result), length);
            if (isBass)
                continue;

            slide = e.gate >= 100 && isTiedStep (cell, noteRow, rhythmRow);
        }

        // The slide controller of the Quirn voice goes out on the channel it was switched on,
        // so it is also switched off there.
        const int channel = voiceBlocks[voice].channel;
        if (slide && ! voiceSlideOn)
            voiceSlideChannel = channel;

        const int slideChannel = slide ? channel : (voiceSlideChannel < 0 ? channel : voiceSlideChannel);

        if (e.slideCc && slide != voiceSlideOn)
        {
            voiceSlideOn = slide;
            const double due = noteBeat + std::max (std::min (length * 2.0 / 3.0, stepBeats / 3.0), 0.0001);
            if (auto* cc = firstFree (slideCcSlots))
                *cc = { true, due, slideChannel, (uint8_t) (slide ? 1 : 0) };
        }
    }

    // The Chords: the base chord voiced by the note row, on every cell the harmonic rule keeps.
    const auto& baseChord = voiceBaseChords[CounterpointVoice::Chords];
    if (baseChord.empty() || cpMutes[CounterpointVoice::Chords]
        || ! harmonicallyPlays (CounterpointVoice::Chords, rhythmRow, cell))
        return;

    const auto& chords = voiceBlocks[CounterpointVoice::Chords];
    const int velocityClass = chords.chordVel[rhythmRow][cell];
    if (velocityClass <= 0)
        return;

    const int velocity = velocityClass == 1 ? softVelocity() : accentVelocity();
    const int octave = chords.octave[rhythmRow][cell];
    const double length = juce::jlimit (0.05, 0.99, e.gate / 100.0) * stepBeats;
    const int shift = 12 * octave + e.transpose + cpTransposes[CounterpointVoice::Chords] + chordTranspose[cell];

    applyChordVoicing (baseChord, noteRow, voicedChord);
    for (int n : voicedChord)
        sound (CounterpointVoice::Chords, clampInt (n + shift, 0, 127), velocity, length);
}
