// Blocking-call counting for the unit-test binary (see RealtimeChecks.h).
//
// Defining the POSIX entry points in the executable makes every library in the process (the C++
// runtime, the framework's static library, our own code) call these. Each one notes the call for
// the calling thread when it counts and then calls the C library's own function, found with
// dlsym(RTLD_NEXT). The condition-variable functions exist in two versions in glibc; the current
// one is asked for by name, because an unversioned lookup can find the old one.

#include "tests/unit/RealtimeChecks.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

namespace
{
// Plain thread-local values with constant initialisation: reading them neither allocates nor
// locks, so they are safe inside the functions below.
thread_local bool countingBlockingCalls = false;
thread_local quirntest::BlockingCalls blockingCalls;

inline void note (std::size_t quirntest::BlockingCalls::* kind) noexcept
{
    if (countingBlockingCalls)
        ++(blockingCalls.*kind);
}

/** The C library's function of that name (and version, when given), looked up once. */
template <typename Function>
Function real (std::atomic<void*>& cache, const char* name, const char* version = nullptr) noexcept
{
    void* function = cache.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        if (version != nullptr)
            function = dlvsym (RTLD_NEXT, name, version);
        if (function == nullptr)
            function = dlsym (RTLD_NEXT, name);
        if (function == nullptr)
            std::abort();   // nothing to forward to: the process cannot go on correctly

        cache.store (function, std::memory_order_release);
    }

    return reinterpret_cast<Function> (function);
}

#define QUIRN_FORWARD(kind, name, version, signature, ...)                                   \
    note (&quirntest::BlockingCalls::kind);                                                  \
    static std::atomic<void*> cache { nullptr };                                             \
    return real<signature> (cache, name, version) (__VA_ARGS__)

using MutexLock = int (*) (pthread_mutex_t*);
using MutexTimedLock = int (*) (pthread_mutex_t*, const timespec*);
using MutexClockLock = int (*) (pthread_mutex_t*, clockid_t, const timespec*);
using RwLock = int (*) (pthread_rwlock_t*);
using RwTimedLock = int (*) (pthread_rwlock_t*, const timespec*);
using RwClockLock = int (*) (pthread_rwlock_t*, clockid_t, const timespec*);
using CondWait = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockWait = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using SemWait = int (*) (sem_t*);
using SemTimedWait = int (*) (sem_t*, const timespec*);
using SemClockWait = int (*) (sem_t*, clockid_t, const timespec*);
using NanoSleep = int (*) (const timespec*, timespec*);
using ClockNanoSleep = int (*) (clockid_t, int, const timespec*, timespec*);
using USleep = int (*) (useconds_t);
using Yield = int (*)();

constexpr const char* condVersion = "GLIBC_2.3.2";
} // namespace

namespace quirntest
{
void startCountingBlockingCalls() noexcept
{
    blockingCalls = {};
    countingBlockingCalls = true;
}

BlockingCalls stopCountingBlockingCalls() noexcept
{
    countingBlockingCalls = false;
    return blockingCalls;
}
} // namespace quirntest

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    QUIRN_FORWARD (mutexLocks, "pthread_mutex_lock", nullptr, MutexLock, m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept
{
    QUIRN_FORWARD (mutexLocks, "pthread_mutex_timedlock", nullptr, MutexTimedLock, m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
{
    QUIRN_FORWARD (mutexLocks, "pthread_mutex_clocklock", nullptr, MutexClockLock, m, c, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_rdlock", nullptr, RwLock, l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_wrlock", nullptr, RwLock, l);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_timedrdlock", nullptr, RwTimedLock, l, t);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_timedwrlock", nullptr, RwTimedLock, l, t);
}

int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_clockrdlock", nullptr, RwClockLock, l, c, t);
}

int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    QUIRN_FORWARD (rwLocks, "pthread_rwlock_clockwrlock", nullptr, RwClockLock, l, c, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    QUIRN_FORWARD (conditionWaits, "pthread_cond_wait", condVersion, CondWait, c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    QUIRN_FORWARD (conditionWaits, "pthread_cond_timedwait", condVersion, CondTimedWait, c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const timespec* t)
{
    QUIRN_FORWARD (conditionWaits, "pthread_cond_clockwait", nullptr, CondClockWait, c, m, k, t);
}

int sem_wait (sem_t* s)
{
    QUIRN_FORWARD (semaphoreWaits, "sem_wait", nullptr, SemWait, s);
}

int sem_timedwait (sem_t* s, const timespec* t)
{
    QUIRN_FORWARD (semaphoreWaits, "sem_timedwait", nullptr, SemTimedWait, s, t);
}

int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
{
    QUIRN_FORWARD (semaphoreWaits, "sem_clockwait", nullptr, SemClockWait, s, c, t);
}

int nanosleep (const timespec* t, timespec* rest)
{
    QUIRN_FORWARD (sleeps, "nanosleep", nullptr, NanoSleep, t, rest);
}

int clock_nanosleep (clockid_t c, int flags, const timespec* t, timespec* rest)
{
    QUIRN_FORWARD (sleeps, "clock_nanosleep", nullptr, ClockNanoSleep, c, flags, t, rest);
}

int usleep (useconds_t us)
{
    QUIRN_FORWARD (sleeps, "usleep", nullptr, USleep, us);
}

int sched_yield() noexcept
{
    QUIRN_FORWARD (sleeps, "sched_yield", nullptr, Yield);
}
}
