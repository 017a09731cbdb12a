#pragma once

#include <atomic>

/** A value that several threads read and write without a lock (the audio thread, the message
    thread, the MIDI input thread). Every access is a relaxed atomic: no torn values and no data
    race, and on our targets it compiles to the same plain loads and stores. Nothing may rely on
    an ordering between two such values. */
template <typename T>
class Relaxed
{
public:
    Relaxed() noexcept : value (T {}) {}
    Relaxed (T initial) noexcept : value (initial) {}
    Relaxed (const Relaxed& other) noexcept : value (other.load()) {}

    Relaxed& operator= (const Relaxed& other) noexcept { store (other.load()); return *this; }
    Relaxed& operator= (T newValue) noexcept { store (newValue); return *this; }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};
