#pragma once

// Counts the blocking calls the calling thread makes while counting is switched on: mutex and
// read-write lock acquisitions, condition and semaphore waits, and sleeps.
//
// The unit-test binary defines the POSIX entry points in RealtimeChecks.cpp; every call made by
// the code under test, by the framework and by the C++ runtime (std::mutex, std::condition_
// variable, juce::CriticalSection, juce::WaitableEvent, juce::Thread::sleep, a contended
// juce::SpinLock that yields) lands there, is counted for the thread that switched counting on
// and is passed on to the C library. Try-locks are not counted: they never wait.

#include <cstddef>

namespace quirntest
{
struct BlockingCalls
{
    std::size_t mutexLocks = 0;    // pthread_mutex_lock, _timedlock, _clocklock
    std::size_t rwLocks = 0;       // pthread_rwlock_rdlock, _wrlock and their timed forms
    std::size_t conditionWaits = 0;// pthread_cond_wait, _timedwait, _clockwait
    std::size_t semaphoreWaits = 0;// sem_wait, sem_timedwait, sem_clockwait
    std::size_t sleeps = 0;        // nanosleep, clock_nanosleep, usleep, sched_yield

    std::size_t total() const noexcept { return mutexLocks + rwLocks + conditionWaits + semaphoreWaits + sleeps; }

    BlockingCalls& operator+= (const BlockingCalls& other) noexcept
    {
        mutexLocks += other.mutexLocks;
        rwLocks += other.rwLocks;
        conditionWaits += other.conditionWaits;
        semaphoreWaits += other.semaphoreWaits;
        sleeps += other.sleeps;
        return *this;
    }
};

/** Starts counting this thread's blocking calls from zero. */
void startCountingBlockingCalls() noexcept;

/** Stops counting and returns what this thread called since the start. */
BlockingCalls stopCountingBlockingCalls() noexcept;

/** Counts this thread's blocking calls for its lifetime. */
class ScopedBlockingCallCount
{
public:
    ScopedBlockingCallCount() noexcept { startCountingBlockingCalls(); }
    ~ScopedBlockingCallCount() { if (! stopped) stopCountingBlockingCalls(); }

    BlockingCalls stop() noexcept
    {
        stopped = true;
        return stopCountingBlockingCalls();
    }

    ScopedBlockingCallCount (const ScopedBlockingCallCount&) = delete;
    ScopedBlockingCallCount& operator= (const ScopedBlockingCallCount&) = delete;

private:
    bool stopped = false;
};
} // namespace quirntest
