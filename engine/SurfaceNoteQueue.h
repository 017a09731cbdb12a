#pragma once

// The notes played on the control surfaces, on their way into the next block's MIDI input.
//
// Surfaces post from their own threads (the MIDI input thread, the message thread), each note
// stamped in seconds on the high-resolution clock; the audio thread takes everything posted at
// the start of its block and places it in the block the way a juce::MidiMessageCollector does
// (at the notes' distances from the previous block start, squeezed into the block when the
// previous block is longer ago than this block is long). Unlike the collector, neither side
// ever waits for the other: the notes pass through a bounded lock-free ring.

#include "core/BoundedMpscQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class SurfaceNoteQueue
{
public:
    /** Notes that can wait between two blocks; a note posted to a full queue is dropped. Far
        more than hands on a surface play between two blocks, and few enough that one block's
        worth fits the room prepareToPlay gives the block's input buffers. */
    static constexpr size_t capacity = 512;

    SurfaceNoteQueue() noexcept;

    /** Forgets every waiting note and starts the clock of block starts afresh. Only while no
        block runs (prepareToPlay). */
    void reset (double sampleRate) noexcept;

    /** Posts a message of 1 to 3 bytes stamped with getTimeStamp() in seconds on
        juce::Time::getMillisecondCounterHiRes() / 1000. Any thread; never blocks or allocates;
        longer messages are not taken. */
    void addMessageToQueue (const juce::MidiMessage& message) noexcept;

    /** Adds everything posted since the last call to `dest`, positioned inside a block of
        numSamples samples. Audio thread; never blocks, and never allocates as long as `dest`
        has room for capacity messages. */
    void removeNextBlockOfMessages (juce::MidiBuffer& dest, int numSamples) noexcept;

private:
    struct Note
    {
        double seconds = 0.0;
        uint8_t bytes[3] {};
        uint8_t size = 0;
    };

    BoundedMpscQueue<Note, capacity> posted;

    // The audio thread's own: the block clock, and the notes of one block being placed.
    double sampleRate = 44100.0;
    double lastBlockMs = 0.0;
    std::array<Note, capacity> taken;
    std::array<int, capacity> positions {};
};
