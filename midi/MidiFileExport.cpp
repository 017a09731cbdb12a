// Standard MIDI File export: the lead pattern as one file, the counterpoint voices as one file
// each, on the fixed step grid or on the LFO 1 clock's step list. The export reads the engine
// settings and the rows as they stand, through the same queries playback uses, so a file holds
// what the pattern plays. Message thread only; nothing here changes the pattern.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
using quirn::midifile::TrackBuilder;
using quirn::midifile::exportTicksPerQuarter;

constexpr double ticksPerBeat = exportTicksPerQuarter;

using quirn::clampInt;

/** The whole-tick part of a non-negative beat position. */
int64_t truncatedTicks (double beats) noexcept
{
    return (int64_t) (beats * ticksPerBeat);
}

/** The swing delay of the step with this running index, in beats. */
double swingDelay (int swing, double stepBeats, int64_t index) noexcept
{
    return (swing > 0 && (index & 1) != 0) ? swing / 100.0 * stepBeats * 0.5 : 0.0;
}

const char* const voiceFileBases[CounterpointVoice::count] = { "Quirn_A", "Quirn_B", "Quirn_Chords", "Quirn_Bass" };
} // namespace

//==================================================================================================
namespace quirn::midifile
{
TrackBuilder::TrackBuilder (const juce::String& trackName) : name (trackName) {}

void TrackBuilder::addNote (int channel, int note, int velocity, double onTick, double offTick)
{
    // Whole ticks from here on, rounded as the file writer rounds, so that "at the same tick"
    // below means what the file will say; a note always lasts at least one tick, or a reader
    // would see its note-off first.
    const int on = juce::roundToInt (onTick);
    const int off = std::max (on + 1, juce::roundToInt (offTick));

    notes.push_back ({ (double) on, (double) off, clampInt (channel, 1, 16), clampInt (note, 0, 127),
                       clampInt (velocity, 1, 127), nextOrder++, false });
}

void TrackBuilder::addController (int channel, int controller, int value, double tick)
{
    controllers.push_back ({ (double) juce::roundToInt (tick), clampInt (channel, 1, 16),
                             clampInt (controller, 0, 127), clampInt (value, 0, 127), nextOrder++ });
}

juce::MemoryBlock TrackBuilder::build (double endTick) const
{
    // A note still sounding when its key starts again ends there.
    auto trimmed = notes;
    {
        std::vector<Note*> byKey;
        byKey.reserve (trimmed.size());
        for (auto& n : trimmed)
            byKey.push_back (&n);

        std::stable_sort (byKey.begin(), byKey.end(), [] (const Note* a, const Note* b)
        {
            if (a->channel != b->channel) return a->channel < b->channel;
            if (a->key != b->key)         return a->key < b->key;
            return a->on < b->on;
        });

        Note* previous = nullptr;
        for (auto* n : byKey)
        {
            if (previous != nullptr && previous->channel == n->channel && previous->key == n->key)
            {
                if (n->on <= previous->on)
                {
                    n->dropped = true;
                    continue;
                }

                previous->off = std::min (previous->off, n->on);
            }

            previous = n;
        }
    }

    // The events in time order. At one tick the note-offs go first (every note-off at a tick
    // belongs to a note that began earlier), then everything else in the order it was added.
    struct Event { double tick; int rank; int order; juce::MidiMessage message; };
    std::vector<Event> events;
    events.reserve (trimmed.size() * 2 + controllers.size());

    for (const auto& n : trimmed)
    {
        if (n.dropped)
            continue;

        events.push_back ({ n.on, 1, 2 * n.order, juce::MidiMessage::noteOn (n.channel, n.key, (juce::uint8) n.velocity) });
        events.push_back ({ n.off, 0, 2 * n.order + 1, juce::MidiMessage::noteOff (n.channel, n.key) });
    }

    for (const auto& c : controllers)
        events.push_back ({ c.tick, 1, 2 * c.order, juce::MidiMessage::controllerEvent (c.channel, c.number, c.value) });

    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
    {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.order < b.order;
    });

    juce::MidiMessageSequence sequence;
    auto trackName = juce::MidiMessage::textMetaEvent (3, name);
    trackName.setTimeStamp (0.0);
    sequence.addEvent (trackName);

    double lastTick = 0.0;
    for (auto& e : events)
    {
        e.message.setTimeStamp (e.tick);
        sequence.addEvent (e.message);
        lastTick = std::max (lastTick, e.tick);
    }

    sequence.updateMatchedPairs();

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp (std::max ((double) juce::roundToInt (endTick), lastTick));
    sequence.addEvent (end);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (exportTicksPerQuarter);
    file.addTrack (sequence);

    juce::MemoryBlock data;
    juce::MemoryOutputStream out (data, false);
    file.writeTo (out, 1);
    out.flush();
    return data;
}
} // namespace quirn::midifile

//==================================================================================================
// The lead file.

namespace
{
/** The lead file's steps, whichever clock places them. */
class LeadTrackWriter
{
public:
    LeadTrackWriter (NewProjectAudioProcessor& p, bool onFreeClock)
        : processor (p), e (p.engineSettings), freeClock (onFreeClock),
          track ("Quirn_" + juce::String (p.exportCounter))
    {
        noteRow = clampInt (e.type - 1, 0, 15);
        rhythmRow = clampInt (e.density - 1, 0, 15);
        stepCount = clampInt (e.stepCount, 1, 16);
        stepBeats = quirn::divisionBeats ((float) e.beatDivision);
        swing = e.swing;
    }

    /** One step t starting at `beat` (before swing); index is its running number since the
        start of the file. */
    void writeStep (int t, double beat, int64_t index)
    {
        auto& p = processor;
        const int velocityClass = p.getStepVelocityClass (EditView::lead(), t, rhythmRow);
        if (velocityClass <= 0)
            return;

        // A step tied from the one before it is carried by that step's note. The file's first
        // step has no note before it, so it sounds, as the first step after a start does.
        const bool ties = e.tieMode;
        const int cycle = std::max (1, (int) p.activeStepCount);
        if (ties && index > 0 && p.isTiedToNext ((t + cycle - 1) % cycle, noteRow, rhythmRow))
            return;

        const int note = p.getQuantizedStepNote (t, noteRow, rhythmRow);
        const int velocity = velocityClass == 1 ? p.softVelocity() : p.accentVelocity();
        const double gate = p.computeLeadGateLength (t, noteRow, rhythmRow);

        int chain = 1;
        if (ties)
        {
            for (int i = t; chain <= stepCount && p.isTiedToNext (i, noteRow, rhythmRow);)
            {
                ++chain;
                i = (i + 1) % stepCount;
                if (i == t)
                    break;
            }
        }

        const double start = beat + swingDelay (swing, stepBeats, index);
        const int64_t on = truncatedTicks (start);
        int64_t off = truncatedTicks (gate * chain * stepBeats + start);

        if (freeClock && off - on <= 1)
            off = on + 2;

        track.addNote (1, note, velocity, (double) on, (double) off);

        if (! e.slideCc)
            return;

        const bool slide = p.isSlideStep (t, noteRow, rhythmRow);
        if (slide == slideOn)
            return;

        slideOn = slide;
        const int64_t third = std::max<int64_t> (3, truncatedTicks (stepBeats)) / 3;
        const int64_t delay = freeClock ? std::min (2 * (off - on) / 3, third)
                                        : std::max<int64_t> (1, std::min (2 * std::max<int64_t> (1, off - on) / 3, third));
        const int controller = clampInt (e.slideCcNum, 0, 127);
        track.addController (1, controller, slide ? 0 : 127, (double) (on + delay));
        track.addController (1, controller, slide ? 127 : 0, (double) (on + delay));
    }

    juce::MemoryBlock finish (double lengthBeats) const
    {
        return track.build ((double) (truncatedTicks (lengthBeats) + 1));
    }

    NewProjectAudioProcessor& processor;
    const EngineSettings& e;
    const bool freeClock;
    TrackBuilder track;
    int noteRow = 0, rhythmRow = 0, stepCount = 16, swing = 0;
    double stepBeats = 0.25;
    bool slideOn = false;
};
} // namespace

juce::String NewProjectAudioProcessor::makeMidiFileName()
{
    return "Quirn_" + juce::String (exportCounter++) + ".mid";
}

bool NewProjectAudioProcessor::writeMidiFile (juce::MemoryBlock& dest)
{
    std::vector<FreeClockStep> steps;
    double lengthBeats = 0.0;
    if (! buildFreeClockSteps (steps, lengthBeats))
        return false;

    LeadTrackWriter writer (*this, true);
    for (size_t i = 0; i < steps.size(); ++i)
        writer.writeStep (steps[i].step, steps[i].startBeat, (int64_t) i);

    dest = writer.finish (lengthBeats);
    return true;
}

juce::MemoryBlock NewProjectAudioProcessor::createMidiFileData()
{
    juce::MemoryBlock freeClockFile;
    if (writeMidiFile (freeClockFile))
        return freeClockFile;

    LeadTrackWriter writer (*this, false);
    const auto& e = engineSettings;
    const int w = writer.stepCount;
    const double stepBeats = writer.stepBeats;

    // One pass of the step order as block processing plays it.
    int passLength = w;

    if (e.direction == StepDirection::Pendulum)
        passLength = w > 1 ? 2 * w - 2 : 1;

    // A polymeter reset (in bars of four beats) repeats the pass until the reset comes round.
    const int reset = e.polymeterReset;
    const double resetBeats = reset * 4.0;
    const int passes = reset > 0 ? std::max (1, (int) std::ceil (reset / (w * stepBeats / 4.0))) : 1;

    double position = 0.0;
    int64_t index = 0;
    bool done = false;

    for (int pass = 0; pass < passes && ! done; ++pass)
    {
        for (int j = 0; j < passLength; ++j)
        {
            writer.writeStep (quirn::directionIndex (e.direction, j, w), position, index);
            position += stepBeats;
            ++index;

            if (reset > 0 && position >= resetBeats)
            {
                done = true;
                break;
            }
        }
    }

    return writer.finish (position);
}

//==================================================================================================
// The voice files.

namespace
{
struct VoiceStep
{
    int cell;
    double beat;        // before swing
    int64_t index;      // swing parity
};

std::vector<VoiceMidiFile> buildVoiceFilesOnce (NewProjectAudioProcessor& p, const std::vector<VoiceStep>& steps,
                                                double lengthBeats, bool freeClock, const juce::String& suffix)
{
    const auto& e = p.engineSettings;
    const int noteRow = clampInt (e.type - 1, 0, 15);
    const int rhythmRow = clampInt (e.density - 1, 0, 15);
    const int tableRow = clampInt (p.getEffectiveDensity() - 1, 0, 15);
    const double stepBeats = quirn::divisionBeats ((float) e.beatDivision);
    const int swing = e.swing;
    const int gate = e.gate;
    const int controller = clampInt (e.slideCcNum, 0, 127);
    const int64_t third = std::max<int64_t> (3, truncatedTicks (stepBeats)) / 3;

    // The slide state changes of the Quirn voice: 1 on, 0 off, -1 no change.
    std::vector<int> slideStates (steps.size(), -1);
    {
        bool running = false;
        for (size_t j = 0; j < steps.size(); ++j)
        {
            const int cell = steps[j].cell;
            const int line = p.isWeightedStep (cell) ? CounterpointVoice::QuirnB : CounterpointVoice::QuirnA;
            if (p.voiceBlocks[line].velocity[rhythmRow][cell] <= 0)
                continue;

            if (gate > 99)
            {
                const bool tied = p.isTiedStep (cell, noteRow, rhythmRow);
                if (tied != running)
                {
                    slideStates[j] = tied ? 1 : 0;
                    running = tied;
                }
            }
            else if (running)
            {
                slideStates[j] = 0;
                running = false;
            }
        }
    }

    const auto baseChord = p.getVoiceBaseChord (CounterpointVoice::Chords);
    const auto voicedChord = NewProjectAudioProcessor::applyChordVoicing (baseChord, noteRow);
    const double chordBeats = juce::jlimit (0.05, 0.99, gate / 100.0) * stepBeats;

    std::vector<VoiceMidiFile> files;

    for (int v = 0; v < CounterpointVoice::count; ++v)
    {
        const juce::String base (voiceFileBases[v]);
        TrackBuilder track (base + suffix);
        const int channel = clampInt (p.voiceBlocks[v].channel, 1, 16);
        const auto& block = p.voiceBlocks[v];

        for (size_t j = 0; j < steps.size(); ++j)
        {
            const int cell = steps[j].cell;
            const double on = (steps[j].beat + swingDelay (swing, stepBeats, steps[j].index)) * ticksPerBeat;
            auto offAfter = [&] (double length) { return freeClock ? std::max (on + 2.0, on + length) : on + length; };

            if (v == CounterpointVoice::Chords)
            {
                const int velocityClass = block.chordVel[rhythmRow][cell];
                if (velocityClass <= 0 || baseChord.empty() || ! p.harmonicallyPlays (v, tableRow, cell))
                    continue;

                const int velocity = velocityClass == 1 ? p.softVelocity() : p.accentVelocity();
                const int shift = 12 * block.octave[rhythmRow][cell] + e.transpose
                                + p.cpTransposes[CounterpointVoice::Chords] + p.chordTranspose[cell];

                for (int n : voicedChord)
                    track.addNote (channel, clampInt (n + shift, 0, 127), velocity, on, offAfter (chordBeats * ticksPerBeat));
                continue;
            }

            if (v == CounterpointVoice::QuirnA && p.isWeightedStep (cell))
                continue;
            if (v == CounterpointVoice::QuirnB && ! p.isWeightedStep (cell))
                continue;
            if (v == CounterpointVoice::Bass && block.velocity[rhythmRow][cell] > 0
                && ! p.harmonicallyPlays (v, tableRow, cell))
                continue;

            const int64_t result = p.getVoiceStepNote (v, cell, noteRow, rhythmRow);
            if (quirn::isRest (result))
                continue;

            const int note = clampInt (quirn::noteOf (result) + p.cpTransposes[v], 0, 127);
            const int velocity = quirn::velocityOf (result);
            const double length = p.computeGateLength (v, cell, noteRow, rhythmRow) * stepBeats * ticksPerBeat;
            track.addNote (channel, note, velocity, on, offAfter (length));

            if (v == CounterpointVoice::Bass || ! e.slideCc || slideStates[j] < 0)
                continue;

            const double delay = length <= 1.0 ? 1.0 : std::max (1.0, std::min (length * 2.0 / 3.0, (double) third));
            const bool slide = slideStates[j] == 1;
            track.addController (channel, controller, slide ? 0 : 127, on + delay);
            track.addController (channel, controller, slide ? 127 : 0, on + delay);
        }

        files.push_back ({ base + suffix + ".mid", track.build ((double) (truncatedTicks (lengthBeats) + 1)) });
    }

    return files;
}

/** The four voice files under one new export number. A counterpoint generation running on the
    audio thread rewrites the voices under counterpointSeq (odd while it writes); the files are
    built again when one ran meanwhile, so they do not mix the rows of two generations unless
    generations keep coming. */
std::vector<VoiceMidiFile> buildVoiceFiles (NewProjectAudioProcessor& p, const std::vector<VoiceStep>& steps,
                                            double lengthBeats, bool freeClock)
{
    const juce::String suffix = "_" + juce::String (p.exportCounter++);
    std::vector<VoiceMidiFile> files;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const int32_t before = p.counterpointSeq.load (std::memory_order_acquire);
        files = buildVoiceFilesOnce (p, steps, lengthBeats, freeClock, suffix);
        if ((before & 1) == 0 && p.counterpointSeq.load (std::memory_order_acquire) == before)
            break;
        std::this_thread::yield();
    }

    return files;
}
} // namespace

bool NewProjectAudioProcessor::exportVoiceMidiFilesFreeClock (std::vector<VoiceMidiFile>& out)
{
    std::vector<FreeClockStep> clockSteps;
    double lengthBeats = 0.0;
    if (! buildFreeClockSteps (clockSteps, lengthBeats))
        return false;

    const int offset = engineSettings.offset;
    std::vector<VoiceStep> steps;
    steps.reserve (clockSteps.size());
    for (size_t i = 0; i < clockSteps.size(); ++i)
        steps.push_back ({ (offset + clockSteps[i].step) & 15, clockSteps[i].startBeat, (int64_t) i });

    out = buildVoiceFiles (*this, steps, lengthBeats, true);
    return true;
}

std::vector<VoiceMidiFile> NewProjectAudioProcessor::exportVoiceMidiFiles()
{
    std::vector<VoiceMidiFile> files;
    if (exportVoiceMidiFilesFreeClock (files))
        return files;

    const int n = clampInt (engineSettings.stepCount, 1, 16);
    const double stepBeats = quirn::divisionBeats ((float) engineSettings.beatDivision);
    const int offset = engineSettings.offset;

    std::vector<VoiceStep> steps;
    double position = 0.0;
    for (int j = 0; j < n; ++j)
    {
        steps.push_back ({ (offset + j) & 15, position, j });
        position += stepBeats;
    }

    return buildVoiceFiles (*this, steps, n * stepBeats, false);
}

//==================================================================================================
juce::Array<juce::File> NewProjectAudioProcessor::writeMidiExportFiles (const juce::File& folder)
{
    juce::Array<juce::File> written;

    auto write = [&] (const juce::String& fileName, const juce::MemoryBlock& data)
    {
        if (data.getSize() == 0)
            return;

        const auto file = folder.getChildFile (fileName);
        if (file.replaceWithData (data.getData(), data.getSize()))
            written.add (file);
    };

    if (engineSettings.mode == EngineMode::Counterpoint)
    {
        for (const auto& voice : exportVoiceMidiFiles())
            write (voice.fileName, voice.data);
    }
    else
    {
        // The name first: the file carries the next number in its track name.
        const auto name = makeMidiFileName();
        write (name, createMidiFileData());
    }

    return written;
}

juce::File NewProjectAudioProcessor::withMidiFileExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension (".mid") ? chosen : chosen.withFileExtension (".mid");
}
