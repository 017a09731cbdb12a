#pragma once

// Standard MIDI File import, the parts that do not touch the processor: a bounds-checked reader
// that turns the bytes of a file into its notes, and the choice of the one bar that becomes the
// pattern (midi/MidiFileImport.cpp). The processor's importMidiFile applies the result.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quirn::midifile
{
/** Files larger than this are refused without being read. */
inline constexpr size_t maxImportFileBytes = size_t { 16 } << 20;

/** Files with more events than this (all tracks together, of any kind) are refused: no pattern
    needs them, and the limit bounds the reader's memory. */
inline constexpr size_t maxImportEvents = size_t { 1 } << 20;

/** Bars the importer looks at, counted from the first bar that it considers. */
inline constexpr int maxImportBars = 64;

/** One note of a file: start and length in ticks, MIDI note number, velocity 1..127. */
struct ImportedNote
{
    double start = 0.0;
    int32_t note = 0;
    int32_t velocity = 0;
    double length = 0.0;
};

enum class ReadStatus
{
    ok,
    tooLarge,           // more than maxImportFileBytes
    notMidi,            // no MThd header where one must be
    truncated,          // a header, chunk or event runs past the end of the data
    malformed,          // an impossible value: header length, format, status or data byte, length field
    smpteTimeBase,      // the time base is in SMPTE frames, not in ticks per quarter note
    zeroTimeBase,       // zero ticks per quarter note
    noTracks,           // the header announces no track
    tooManyEvents,      // more than maxImportEvents
    noNotes             // readable, but not a single note-on
};

struct ReadResult
{
    ReadStatus status = ReadStatus::malformed;
    int ticksPerQuarter = 0;

    /** Track after track, each in the order its events come in the file (at one tick a track's
        note-offs count before its note-ons). A note-on's length runs to the next note-off or
        note-on of its key and channel in the same track, or half a beat when none follows. */
    std::vector<ImportedNote> notes;
};

/** Reads a Standard MIDI File (format 0, 1 or 2; also inside a RIFF "RMID" wrapper). Nothing is
    read outside [data, data + size). */
ReadResult readNotes (const void* data, size_t size);

/** The bar chosen from a file, its notes on the sixteen cells, and what the pattern takes from it. */
struct ImportedBar
{
    int ticksPerQuarter = 0;
    double barTicks = 0.0, gridTicks = 0.0;

    /** The bar the counting starts at: 0, unless no note starts within the first maxImportBars
        bars, in which case the bar of the first note. */
    int64_t firstBar = 0;
    /** The last bar that a note starts in, the number of bars looked at and the chosen bar, all
        counted from firstBar. */
    int64_t lastBar = 0;
    int numBars = 1;
    int chosenBar = 0;

    /** How many of the looked-at bars have each step occupied; how many notes of each pitch class
        the looked-at bars hold. */
    int stepHistogram[16] {};
    int pitchClassHistogram[12] {};

    // The chosen bar's cells: MIDI note (-1 empty), velocity, length in ticks.
    int cellNote[16] {};
    int cellVelocity[16] {};
    double cellLength[16] {};

    // Derived for the pattern.
    int count = 0;              // occupied cells
    int density = 1;
    int type = 1;
    int rootPitchClass = 0;
    int octaveBase = 0;         // the lowest note's octave, as a MIDI note number
    int lowestOctave = 0, highestOctave = 0;
    int noteValue[16] {};       // 0..11, 12 for the root
    int octave[16] {};          // 0..2
    int velocityClass[16] {};   // 0 empty, 1 soft, 2 accent
    int gateClass[16] {};       // 1..3

    bool isOccupied (int cell) const noexcept { return cellNote[cell] >= 0; }
    bool spansSeveralBars() const noexcept { return lastBar >= 1; }
};

/** Picks the representative bar of a file's notes and quantises it to sixteen cells. False when
    no bar holds a note. */
bool chooseBar (const std::vector<ImportedNote>& notes, int ticksPerQuarter, ImportedBar& out);
} // namespace quirn::midifile
