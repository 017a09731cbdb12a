#pragma once

// The live layer's data: recorded gestures, the recorder's states and the note sets it keeps.
// Everything here has a fixed size chosen up front, so the audio thread can replay a recording,
// close it and release its notes without touching the heap.

#include <cstddef>
#include <cstdint>
#include <memory>

/** One recorded gesture. `beat` counts from the bar at which the recording began. */
struct GestureEvent
{
    double beat = 0.0;
    int32_t type = 0;   // GestureType
    int32_t arg = 0;    // the value; the step of a step note; the MIDI note of a keyboard note
    int32_t value = 0;  // the pitch class of a step note; 1 on, 0 off for a keyboard note
};

/** What a gesture changes when it is replayed. */
struct GestureType
{
    enum : int32_t
    {
        type = 0, density = 1, harmDensity = 2, weight = 3, root = 4, stepNote = 5,
        stepCount = 6, keyboardNote = 7, accent = 8, gate = 9
    };
};

/** The gesture recorder's states. */
struct RecorderState
{
    enum : int32_t
    {
        Idle = 0,       // nothing recorded
        Armed = 1,      // recording starts at the next bar line
        Recording = 2,
        Closing = 3,    // takes no more gestures; the loop closes at the next bar line
        Playing = 4,
        Stopped = 5,    // a recording exists and is not playing
        Cued = 6        // playback starts at the next bar line
    };
};

/** A set of MIDI notes 0..127 held as a 128-bit mask. Iteration is in ascending order, as an
    ordered set would give it; inserting and erasing never allocate. Notes outside 0..127 are
    not kept. */
class LiveNoteSet
{
public:
    static constexpr int numNotes = 128;

    void insert (int note) noexcept
    {
        if (inRange (note))
            words[note >> 6] |= bit (note);
    }

    void erase (int note) noexcept
    {
        if (inRange (note))
            words[note >> 6] &= ~bit (note);
    }

    bool contains (int note) const noexcept { return inRange (note) && (words[note >> 6] & bit (note)) != 0; }
    bool empty() const noexcept { return (words[0] | words[1]) == 0; }
    void clear() noexcept { words[0] = words[1] = 0; }

    int size() const noexcept
    {
        int n = 0;
        forEach ([&n] (int) { ++n; });
        return n;
    }

    /** Calls fn (note) for every note in the set, lowest first. */
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        for (int w = 0; w < 2; ++w)
            for (uint64_t rest = words[w]; rest != 0; rest &= rest - 1)
                fn (w * 64 + __builtin_ctzll (rest));
    }

    bool operator== (const LiveNoteSet& other) const noexcept
    {
        return words[0] == other.words[0] && words[1] == other.words[1];
    }

private:
    static bool inRange (int note) noexcept { return note >= 0 && note < numNotes; }
    static uint64_t bit (int note) noexcept { return uint64_t { 1 } << (note & 63); }

    uint64_t words[2] {};
};

/** The recording: gestures in beat order, in storage allocated once by the constructor.

    The performer's own gestures fill at most `recordCapacity` entries; further gestures of the
    same recording are dropped (the loop still closes and replays what was kept). The rest of the
    storage is kept for the restore events that closing a recording puts in front: one per value
    gesture type and one per note that sounded when the recording began. */
class GestureList
{
public:
    static constexpr size_t recordCapacity = 4096;
    static constexpr size_t restoreCapacity = 8 + 128;
    static constexpr size_t capacity = recordCapacity + restoreCapacity;

    GestureList() : events (new GestureEvent[capacity]) {}

    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    void clear() noexcept { count = 0; }

    const GestureEvent& operator[] (size_t i) const noexcept { return events[i]; }
    const GestureEvent* begin() const noexcept { return events.get(); }
    const GestureEvent* end() const noexcept { return events.get() + count; }

    /** Appends a recorded gesture; false (and nothing kept) once the recording is full. */
    bool append (const GestureEvent& e) noexcept
    {
        if (count >= recordCapacity)
            return false;
        events[count++] = e;
        return true;
    }

    /** Puts `n` events in front of the others, in their order. Always fits for n up to
        restoreCapacity; anything beyond the storage is cut from the end. */
    void prepend (const GestureEvent* first, size_t n) noexcept
    {
        if (n > capacity)
            n = capacity;

        const size_t kept = count + n > capacity ? capacity - n : count;
        for (size_t i = kept; i-- > 0;)
            events[i + n] = events[i];
        for (size_t i = 0; i < n; ++i)
            events[i] = first[i];
        count = kept + n;
    }

private:
    std::unique_ptr<GestureEvent[]> events;
    size_t count = 0;
};

/** Keyboard notes that the recorder starts and stops on the audio thread. They join the MIDI
    input of the next block, as the surfaces' notes do, but not through the surfaces' queue:
    that queue places its notes by the time they were posted, and one writer posting to itself
    needs no lock-free handover. These go in at the block's first sample, in the order they were
    played. Audio thread only. When full (more than `capacity` notes in one block, far beyond a
    loop that releases 128 keys and presses 128 again) further notes are dropped. */
class ReplayedNoteQueue
{
public:
    static constexpr int capacity = 384;

    struct Message
    {
        uint8_t status, note, velocity;
    };

    bool push (uint8_t status, uint8_t note, uint8_t velocity) noexcept
    {
        if (count >= capacity)
            return false;
        messages[count++] = { status, note, velocity };
        return true;
    }

    int size() const noexcept { return count; }
    const Message& operator[] (int i) const noexcept { return messages[i]; }
    void clear() noexcept { count = 0; }

private:
    Message messages[capacity] {};
    int count = 0;
};
