#pragma once

// The direct MIDI output: the audio thread hands each block's messages over as timed events
// through a lock-free ring, and a thread of its own holds them until they are due on the
// high-resolution millisecond clock and sends them through the open port.

#include "midi/MidiDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace QuirnMidiOut
{
/** One message on the direct-output path, due at `timeMs` on the high-resolution
    millisecond clock. A flush marker (sent when the transport stops) has size 0. */
struct TimedMidiEvent
{
    double timeMs = 0.0;
    uint8_t bytes[3] {};
    int32_t size = 0;
    bool flush = false;
};

/** True for a note-on with a velocity above 0. */
bool isNoteOnEvent (const TimedMidiEvent& event) noexcept;

/** The thread "Quirn MIDI out". One producer (the audio thread) fills the ring; the thread is
    its one consumer, keeps what is not yet due in a list sorted by due time and sends each event
    when its time comes. The thread runs only while a port is attached. */
class Sender : public juce::Thread
{
public:
    /** Slots of the ring; one always stays free, so at most capacity - 1 events wait in it. */
    static constexpr int capacity = 1024;

    Sender();
    ~Sender() override;

    void run() override;

    // ------------------------------------------------------------ producer (the audio thread)
    // Never blocks and never allocates. False when the ring is full: the event is lost.

    /** Queues a message of 1 to 3 bytes due at timeMs. */
    bool pushMessage (double timeMs, const uint8_t* data, int size) noexcept;

    /** Queues a message of 1 to 3 bytes due at timeMs, or, for a note-on or note-off, at the
        latest time already queued for its channel and key when that is later: a message due
        earlier than what its key has queued (sent at once, or timed after the clock jumped
        back) can then never overtake it (a note-off passing its note-on would leave the note
        hanging). */
    bool pushMessageInKeyOrder (double timeMs, const uint8_t* data, int size) noexcept;

    /** Queues a flush marker: when the thread reaches it, pending note-ons are dropped and
        everything else still pending becomes due no later than timeMs. */
    bool pushFlush (double timeMs) noexcept;

    // ------------------------------------------------------------ control (the message thread)

    /** The longest sleep of the thread between passes, 1..10 ms. Read by the thread at every pass. */
    void setWaitIntervalMs (int ms) noexcept { waitIntervalMs.store (ms, std::memory_order_relaxed); }
    int getWaitIntervalMs() const noexcept { return waitIntervalMs.load (std::memory_order_relaxed); }

    /** Stops the thread (waiting up to 500 ms), detaches the port and empties the queue. The
        producer must have stopped pushing before this is called. */
    void stopSending();

    /** With the thread stopped: empties the queue, attaches the port and starts the thread. */
    void startSending (MidiOutputPort& port);

    /** With the thread stopped: sends through `port` a note-off for every note that this sender
        turned on and that has had no note-off since, then forgets them. A port being closed or
        left gets these so that nothing keeps sounding on the hardware. */
    void releaseSoundingNotes (MidiOutputPort& port);

    /** Notes turned on through the port and not yet turned off. Thread stopped. */
    int getNumSoundingNotes() const noexcept;

    // ------------------------------------------------------------ the thread's own steps
    // run() is made of these. They touch the pending list, so anyone else may call them only
    // while the thread is stopped (tests use them to step the consumer by hand).

    /** Attaches a port (or null, which discards due events). Thread stopped. */
    void setOutput (MidiOutputPort* port) noexcept { output.store (port); }

    /** Moves everything waiting in the ring into the pending list, applying flush markers. */
    void drainQueue() noexcept;

    /** Sends, in order, every pending event due at or before nowMs and removes it. */
    void sendDueEvents (double nowMs);

    const std::vector<TimedMidiEvent>& getPending() const noexcept { return pending; }
    int getNumQueued() const noexcept { return fifo.getNumReady(); }

private:
    static double clockMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

    bool push (const TimedMidiEvent& event) noexcept;
    void takeEvent (const TimedMidiEvent& event);
    void applyFlush (double flushTimeMs) noexcept;
    void noteSent (const TimedMidiEvent& event) noexcept;

    /** The last stretch before an event is due: short sleeps, then yielding, until dueMs. */
    void waitUntilDue (double dueMs);

    void resetQueue() noexcept;

    juce::AbstractFifo fifo { capacity };
    std::vector<TimedMidiEvent> ring;
    std::vector<TimedMidiEvent> pending;
    std::atomic<MidiOutputPort*> output { nullptr };
    std::atomic<int> waitIntervalMs { 1 };

    // Per channel and key: note-ons sent through the port minus note-offs sent since.
    std::array<uint8_t, 16 * 128> soundingNotes {};

    // The producer's side, per channel and key: the latest due time of a note message queued
    // since the last flush marker or reset (0 for none).
    std::array<double, 16 * 128> latestQueuedMs {};

    JUCE_DECLARE_NON_COPYABLE (Sender)
};
} // namespace QuirnMidiOut
