#pragma once

// Standard MIDI File export: the types the processor's export functions hand out, and the track
// builder they share (midi/MidiFileExport.cpp).

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

/** One exported counterpoint voice: the file name to use and the file's bytes. */
struct VoiceMidiFile
{
    juce::String fileName;
    juce::MemoryBlock data;
};

namespace quirn::midifile
{
/** Ticks per quarter note of every file we write. */
inline constexpr int exportTicksPerQuarter = 480;

/** Collects the events of one exported track and writes it as a format-1 Standard MIDI File with
    that single track.

    Notes are added as a note-on time and a note-off time. A note that is still sounding when
    the same key starts again on the same channel ends there, as it does in playback, so the
    file never holds overlapping notes of one key (a reader would pair them up wrongly and cut
    the second one short); a second note of a key starting at the very same time as the first
    is dropped. The end of track goes at the requested time or after the last event, whichever
    is later, so a note that runs past the pattern's end keeps the file valid. */
class TrackBuilder
{
public:
    explicit TrackBuilder (const juce::String& trackName);

    /** Times are in ticks and may be fractional; the writer rounds them to the nearest tick. */
    void addNote (int channel, int note, int velocity, double onTick, double offTick);
    void addController (int channel, int controller, int value, double tick);

    /** The file's bytes, with the end of track at endTick or after the last event. */
    juce::MemoryBlock build (double endTick) const;

private:
    struct Note { double on, off; int channel, key, velocity; int order; bool dropped; };
    struct Controller { double tick; int channel, number, value; int order; };

    juce::String name;
    std::vector<Note> notes;
    std::vector<Controller> controllers;
    int nextOrder = 0;
};
} // namespace quirn::midifile
