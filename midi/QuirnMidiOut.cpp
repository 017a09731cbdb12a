/*
 * Carries short MIDI messages from one producer thread to a sending thread that puts each out when
 * it is due. A push copies an event into a ring; the sending thread drains the ring into a list
 * sorted by due time, sends from the front of that list as the clock reaches it, and sleeps or
 * yields in between. Flush markers travel through the same ring, so they act on what was queued
 * before them and not on what follows. Messages that go out also update a per-key count of
 * sounding notes, from which note-offs can be sent once the thread has stopped.
 */
#include "midi/QuirnMidiOut.h"

#include <algorithm>
#include <cstring>

namespace QuirnMidiOut
{
namespace
{
constexpr int stopTimeoutMs = 500;

bool isNoteOffBytes (const uint8_t* b, int size) noexcept
{
    if (size != 3)
        return false;

    // MIDI lets a note-on with velocity 0 stand for a note-off, so 0x90 60 0 counts here just as
    // 0x80 60 64 does.
    const int kind = b[0] & 0xf0;
    return kind == 0x80 || (kind == 0x90 && b[2] == 0);
}

/** The index of a note-on or note-off's channel and key, or -1 for any other message. */
int noteSlotOf (const uint8_t* b, int size) noexcept
{
    const int kind = b[0] & 0xf0;
    if (size != 3 || (kind != 0x80 && kind != 0x90))
        return -1;
    // 128 keys per channel: 0x91 with key 60 gives 1 * 128 + 60 = 188. noteSent and
    // releaseSoundingNotes index their counts the same way.
    return (b[0] & 0x0f) * 128 + (b[1] & 0x7f);
}

// All sound off (120) and all notes off (123) end every note of their channel.
bool endsWholeChannel (const uint8_t* b, int size) noexcept
{
    return size == 3 && (b[0] & 0xf0) == 0xb0 && (b[1] == 120 || b[1] == 123);
}
} // namespace

bool isNoteOnEvent (const TimedMidiEvent& event) noexcept
{
    return event.size == 3 && (event.bytes[0] & 0xf0) == 0x90 && event.bytes[2] != 0;
}

Sender::Sender()
    : juce::Thread ("Quirn MIDI out"),
      ring ((size_t) capacity)
{
    pending.reserve ((size_t) capacity);
}

Sender::~Sender()
{
    // The thread must have ended before the ring and the list it works on are emptied and freed.
    stopThread (stopTimeoutMs);
    output.store (nullptr);
    resetQueue();
    pending.shrink_to_fit();
    std::vector<TimedMidiEvent>().swap (ring);
}

//==============================================================================
bool Sender::push (const TimedMidiEvent& event) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
    {
        fifo.finishedWrite (0);
        return false;
    }

    // The one slot can be reported in either block; the block with a size says where it is.
    ring[(size_t) (size1 > 0 ? start1 : start2)] = event;
    // This call makes the slot visible to the consumer, so the event has to be written before it.
    fifo.finishedWrite (1);
    return true;
}

bool Sender::pushMessage (double timeMs, const uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1 || size > 3)
        return false;

    TimedMidiEvent event;
    event.timeMs = timeMs;
    std::memcpy (event.bytes, data, (size_t) size);
    event.size = size;

    if (! push (event))
        return false;

    // Recorded only once the push has succeeded, so that an event lost to a full ring does not
    // delay later messages of its key.
    if (const int slot = noteSlotOf (event.bytes, size); slot >= 0)
        latestQueuedMs[(size_t) slot] = std::max (latestQueuedMs[(size_t) slot], timeMs);

    return true;
}

bool Sender::pushMessageInKeyOrder (double timeMs, const uint8_t* data, int size) noexcept
{
    // With a note-on queued for 105 ms, a note-off asked for at 100 ms is moved to 105 ms.
    // takeEvent keeps equal times in arrival order, so the note-off still follows.
    if (data != nullptr && size >= 1 && size <= 3)
        if (const int slot = noteSlotOf (data, size); slot >= 0)
            timeMs = std::max (timeMs, latestQueuedMs[(size_t) slot]);

    return pushMessage (timeMs, data, size);
}

bool Sender::pushFlush (double timeMs) noexcept
{
    TimedMidiEvent marker;
    marker.timeMs = timeMs;
    marker.flush = true;

    if (! push (marker))
        return false;

    // The marker leaves nothing queued before it due later than timeMs.
    latestQueuedMs.fill (0.0);
    return true;
}

//==============================================================================
void Sender::drainQueue() noexcept
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (ready, start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        takeEvent (ring[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        takeEvent (ring[(size_t) (start2 + i)]);

    // The slots go back to the producer only now, after both blocks have been copied out.
    fifo.finishedRead (size1 + size2);
}

void Sender::takeEvent (const TimedMidiEvent& event)
{
    if (event.flush)
    {
        applyFlush (event.timeMs);
        return;
    }

    if (event.size <= 0)
        return;

    // After every event due no later than this one, so equal times keep their arrival order.
    const auto position = std::upper_bound (pending.begin(), pending.end(), event.timeMs,
                                            [] (double t, const TimedMidiEvent& e) { return t < e.timeMs; });
    pending.insert (position, event);
}

void Sender::applyFlush (double flushTimeMs) noexcept
{
    // Note-offs stay, because their note-ons may already have gone out. With a flush at 100 ms, a
    // pending note-on at 120 is dropped and a note-off at 150 becomes due at 100.
    pending.erase (std::remove_if (pending.begin(), pending.end(), isNoteOnEvent), pending.end());

    // min() keeps the list sorted: what remains becomes due at once, in its order.
    for (auto& event : pending)
        event.timeMs = std::min (event.timeMs, flushTimeMs);
}

void Sender::sendDueEvents (double nowMs)
{
    // The list is sorted, so the due events are its first entries and can be erased together after
    // the loop.
    size_t due = 0;
    while (due < pending.size() && pending[due].timeMs <= nowMs)
        ++due;

    if (due == 0)
        return;

    // With no port the due events are still removed below, but neither sent nor counted as
    // sounding.
    auto* port = output.load();

    for (size_t i = 0; i < due; ++i)
    {
        const auto& event = pending[i];
        if (port == nullptr || event.size <= 0)
            continue;

        port->sendMessageNow (juce::MidiMessage (event.bytes, event.size, 0.0));
        noteSent (event);
    }

    pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) due);
}

void Sender::noteSent (const TimedMidiEvent& event) noexcept
{
    const uint8_t* b = event.bytes;
    const int channel = b[0] & 0x0f;

    if (isNoteOnEvent (event))
    {
        auto& count = soundingNotes[(size_t) (channel * 128 + (b[1] & 0x7f))];
        // Stops at 255, since wrapping round to 0 would make the key look silent.
        if (count < 255)
            ++count;
    }
    else if (isNoteOffBytes (b, event.size))
    {
        auto& count = soundingNotes[(size_t) (channel * 128 + (b[1] & 0x7f))];
        if (count > 0)
            --count;
    }
    else if (endsWholeChannel (b, event.size))
    {
        std::fill_n (soundingNotes.begin() + channel * 128, 128, (uint8_t) 0);
    }
}

//==============================================================================
void Sender::run()
{
    while (! threadShouldExit())
    {
        for (;;)
        {
            // Draining comes before sending, so a flush or an earlier event that has arrived
            // meanwhile takes effect first.
            drainQueue();
            sendDueEvents (clockMs());

            if (pending.empty())
            {
                wait (getWaitIntervalMs());
                break;
            }

            const double gap = pending.front().timeMs - clockMs();

            // With an interval of 10 ms and a gap of 8.5 ms the thread sleeps 6 ms, then drains
            // and looks again.
            if (gap > 3.0)
            {
                // Sleep until about 2 ms before the next event, but never longer than the
                // interval, so that newly queued events are picked up in time.
                wait (juce::jmax (1, juce::jmin (getWaitIntervalMs(), (int) (gap - 2.0))));

                if (threadShouldExit())
                    return;

                continue;
            }

            // Close to the next event: no draining until it has gone out.
            waitUntilDue (pending.front().timeMs);
            break;
        }
    }
}

void Sender::waitUntilDue (double dueMs)
{
    while (! threadShouldExit())
    {
        const double remaining = dueMs - clockMs();

        if (remaining <= 0.0)
            return;

        // With 2.6 ms left this sleeps 1 ms. For the last 2 ms the thread yields instead, as a
        // sleep may overrun.
        if (remaining > 2.0)
            wait (juce::jmax (1, (int) (remaining - 1.0)));
        else
            juce::Thread::yield();
    }
}

//==============================================================================
void Sender::resetQueue() noexcept
{
    fifo.reset();
    pending.clear();
    latestQueuedMs.fill (0.0);
}

void Sender::stopSending()
{
    // The thread goes first: resetting the ring and clearing the list are not guarded against a
    // consumer that is still running.
    stopThread (stopTimeoutMs);
    output.store (nullptr);
    resetQueue();
}

void Sender::startSending (MidiOutputPort& port)
{
    jassert (! isThreadRunning());
    // Events left from an earlier run are dropped and the port is set before the thread starts.
    // The counts of sounding notes are not touched here.
    resetQueue();
    output.store (&port);
    startThread (juce::Thread::Priority::highest);
}

void Sender::releaseSoundingNotes (MidiOutputPort& port)
{
    jassert (! isThreadRunning());

    for (int channel = 0; channel < 16; ++channel)
    {
        for (int key = 0; key < 128; ++key)
        {
            // A reference, so the loop leaves the count at 0 and a second call sends nothing for
            // this key.
            auto& count = soundingNotes[(size_t) (channel * 128 + key)];

            // A stacked note (sent twice without a note-off between) gets one note-off per
            // note-on, for receivers that count them.
            for (; count > 0; --count)
                port.sendMessageNow (juce::MidiMessage::noteOff (channel + 1, key));
        }
    }
}

int Sender::getNumSoundingNotes() const noexcept
{
    int total = 0;
    // Stacked notes count separately: a key turned on twice with no note-off adds 2.
    for (auto count : soundingNotes)
        total += count;
    return total;
}
} // namespace QuirnMidiOut
