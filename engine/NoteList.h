#pragma once

// Fixed-capacity lists of notes or pitch classes: the input-note lists, their published copies
// and the chords the counterpoint voices are built on. They never allocate, so the audio thread
// can copy, grow and shrink them freely, and every entry is a relaxed atomic, so a reader on
// another thread that checks a sequence counter around its copy never reads a torn value.

#include "core/Relaxed.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

template <int Capacity>
class FixedNoteList
{
public:
    static constexpr int capacity = Capacity;

    FixedNoteList() noexcept = default;
    FixedNoteList (std::initializer_list<int> list) noexcept { assign (list.begin(), (int) list.size()); }
    FixedNoteList (const std::vector<int>& list) noexcept { assign (list.data(), (int) list.size()); }
    FixedNoteList (const FixedNoteList& other) noexcept { copyFrom (other); }

    FixedNoteList& operator= (const FixedNoteList& other) noexcept
    {
        if (this != &other)
            copyFrom (other);
        return *this;
    }

    FixedNoteList& operator= (std::initializer_list<int> list) noexcept
    {
        assign (list.begin(), (int) list.size());
        return *this;
    }

    FixedNoteList& operator= (const std::vector<int>& list) noexcept
    {
        assign (list.data(), (int) list.size());
        return *this;
    }

    /** A copy as a std::vector, for code off the audio thread (it allocates, so it is never
        made without being asked for). */
    explicit operator std::vector<int>() const { return toVector(); }

    std::vector<int> toVector() const
    {
        std::vector<int> out;
        const int n = size();
        out.reserve ((size_t) n);
        for (int i = 0; i < n; ++i)
            out.push_back (values[i]);
        return out;
    }

    /** The number of entries, 0..capacity (whatever a concurrent writer left in the count). */
    int size() const noexcept
    {
        const int n = count;
        return n < 0 ? 0 : (n > Capacity ? Capacity : n);
    }

    bool empty() const noexcept { return size() == 0; }
    bool full() const noexcept { return size() >= Capacity; }

    /** Entry i; an index outside the list reads the nearest slot of the storage. */
    int operator[] (int i) const noexcept { return values[clampIndex (i)]; }

    void set (int i, int value) noexcept { values[clampIndex (i)] = value; }

    void clear() noexcept { count = 0; }

    /** Appends a value; false (nothing changed) when the list is full. */
    bool add (int value) noexcept
    {
        const int n = size();
        if (n >= Capacity)
            return false;
        values[n] = value;
        count = n + 1;
        return true;
    }

    void push_back (int value) noexcept { add (value); }

    /** Appends a value unless the list already holds it. */
    void addIfAbsent (int value) noexcept
    {
        if (! contains (value))
            add (value);
    }

    /** Puts a value in front of the others; false when the list is full. */
    bool insertFront (int value) noexcept
    {
        const int n = size();
        if (n >= Capacity)
            return false;
        for (int i = n; i > 0; --i)
            values[i] = (int32_t) values[i - 1];
        values[0] = value;
        count = n + 1;
        return true;
    }

    int indexOf (int value) const noexcept
    {
        const int n = size();
        for (int i = 0; i < n; ++i)
            if (values[i] == value)
                return i;
        return -1;
    }

    bool contains (int value) const noexcept { return indexOf (value) >= 0; }

    /** Removes the entry at index i, moving the later ones up. */
    void removeAt (int i) noexcept
    {
        const int n = size();
        if (i < 0 || i >= n)
            return;
        for (int k = i; k + 1 < n; ++k)
            values[k] = (int32_t) values[k + 1];
        count = n - 1;
    }

    /** Removes the first entry equal to value; false when there is none. */
    bool removeFirst (int value) noexcept
    {
        const int i = indexOf (value);
        removeAt (i);
        return i >= 0;
    }

    /** Replaces the contents with the first `n` values (at most the capacity). */
    void assign (const int* data, int n) noexcept
    {
        const int kept = data == nullptr ? 0 : (n < 0 ? 0 : (n > Capacity ? Capacity : n));
        for (int i = 0; i < kept; ++i)
            values[i] = data[i];
        count = kept;
    }

    template <int Other>
    void assignFrom (const FixedNoteList<Other>& other) noexcept
    {
        const int n = other.size() < Capacity ? other.size() : Capacity;
        for (int i = 0; i < n; ++i)
            values[i] = other[i];
        count = n;
    }

    /** Sorts ascending and drops repeated values. */
    void sortAndRemoveDuplicates() noexcept
    {
        const int n = size();
        for (int i = 1; i < n; ++i)
        {
            const int v = values[i];
            int k = i;
            for (; k > 0 && values[k - 1] > v; --k)
                values[k] = (int32_t) values[k - 1];
            values[k] = v;
        }

        int kept = 0;
        for (int i = 0; i < n; ++i)
            if (kept == 0 || values[kept - 1] != values[i])
                values[kept++] = (int32_t) values[i];
        count = kept;
    }

    const Relaxed<int32_t>* begin() const noexcept { return values; }
    const Relaxed<int32_t>* end() const noexcept { return values + size(); }

    friend bool operator== (const FixedNoteList& a, const FixedNoteList& b) noexcept
    {
        const int n = a.size();
        if (n != b.size())
            return false;
        for (int i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    friend bool operator== (const FixedNoteList& a, const std::vector<int>& b) noexcept
    {
        const int n = a.size();
        if ((size_t) n != b.size())
            return false;
        for (int i = 0; i < n; ++i)
            if (a[i] != b[(size_t) i])
                return false;
        return true;
    }

    friend bool operator== (const std::vector<int>& a, const FixedNoteList& b) noexcept { return b == a; }
    friend bool operator!= (const FixedNoteList& a, const FixedNoteList& b) noexcept { return ! (a == b); }
    friend bool operator!= (const FixedNoteList& a, const std::vector<int>& b) noexcept { return ! (a == b); }
    friend bool operator!= (const std::vector<int>& a, const FixedNoteList& b) noexcept { return ! (b == a); }

    friend std::ostream& operator<< (std::ostream& os, const FixedNoteList& list)
    {
        os << '{';
        for (int i = 0; i < list.size(); ++i)
            os << (i > 0 ? ", " : " ") << list[i];
        return os << " }";
    }

private:
    static int clampIndex (int i) noexcept { return i < 0 ? 0 : (i >= Capacity ? Capacity - 1 : i); }

    void copyFrom (const FixedNoteList& other) noexcept
    {
        const int n = other.size();
        for (int i = 0; i < n; ++i)
            values[i] = (int32_t) other.values[i];
        count = n;
    }

    Relaxed<int32_t> values[Capacity];
    Relaxed<int32_t> count { 0 };
};

/** An input-note list or a voice's chord: at most 128 entries, as many as there are MIDI notes
    (and as many as a snapshot's note list may carry). */
using NoteList = FixedNoteList<128>;

/** A chord after voicing, which may add one note to the chord it started from. */
using VoicedChord = FixedNoteList<NoteList::capacity + 4>;
