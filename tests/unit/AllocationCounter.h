#pragma once

// Counts the heap allocations that the calling thread makes while counting is switched on.
//
// The unit and adapter test programs route malloc, calloc, realloc and the aligned allocators
// through AllocationCounter.cpp, which forwards them to the C library and counts the ones made by a
// thread that switched counting on. operator new ends up in malloc, and so do the framework's
// heap blocks, so every allocation the code under test can make is seen. Other threads (the
// message thread, MIDI threads) are never counted.

#include <cstddef>

namespace quirntest
{
/** Starts counting this thread's allocations from zero. */
void startCountingAllocations() noexcept;

/** Stops counting and returns how many allocations this thread made since the start. */
std::size_t stopCountingAllocations() noexcept;

/** Counts this thread's allocations for its lifetime; count() may be read at any time. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept { startCountingAllocations(); }
    ~ScopedAllocationCount() { if (! stopped) stopCountingAllocations(); }

    /** Stops counting and returns the total. */
    std::size_t stop() noexcept
    {
        stopped = true;
        return total = stopCountingAllocations();
    }

    std::size_t count() const noexcept { return total; }

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    bool stopped = false;
    std::size_t total = 0;
};
} // namespace quirntest
