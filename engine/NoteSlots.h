#pragma once

// The fixed playback slots of the step engine. Sounding notes, swing-delayed notes and pending
// slide controller changes live in small arrays of these records, so playing never allocates.
// Beat positions are in quarter notes on the pattern clock. Audio thread only.

#include <cstdint>

/** A sounding note waiting for its note-off. */
struct NoteOffSlot
{
    int32_t note = -1;
    double offBeat = 0.0;       // the note-off is due once the pattern clock reaches this beat
    bool active = false;

    /** The channel 1..16 the note-on went out on. The note-off goes to the same channel, even
        when the output channel was changed while the note sounded; otherwise the receiver
        would keep the note hanging on the old channel. */
    int32_t channel = 1;
};

/** A swung note whose note-on is still to come. Its channel is decided when it starts. */
struct DelayedNoteSlot
{
    int32_t note = -1;
    int32_t velocity = 0;       // sent as an 8-bit value
    double startBeat = 0.0;     // note-on due
    double endBeat = 0.0;       // note-off due
    bool active = false;
};

/** A slide controller change waiting for its beat. */
struct SlideCcSlot
{
    bool active = false;
    double dueBeat = 0.0;
    int32_t channel = 1;        // 1..16
    uint8_t state = 0;          // 1 slide on, 0 off
};

/** The playback slots of one voice: sixteen sounding notes and sixteen swing-delayed ones. */
struct VoiceNoteSlots
{
    static constexpr int size = 16;

    NoteOffSlot noteOffs[size];
    DelayedNoteSlot delayed[size];

    /** Forgets every note without sending anything. */
    void clear() noexcept
    {
        for (auto& slot : noteOffs)
            slot = NoteOffSlot {};
        for (auto& slot : delayed)
            slot = DelayedNoteSlot {};
    }
};
