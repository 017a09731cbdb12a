// Allocation counting for the test programs (see AllocationCounter.h).
//
// Defining the C allocator's entry points in the executable makes every library in the process
// (the C++ runtime's operator new, the framework's heap blocks) call these. They forward to the
// C library's own implementations, so memory is still released by the ordinary free().

#include "tests/unit/AllocationCounter.h"

#include <cerrno>
#include <cstddef>

extern "C"
{
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* pointer, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
}

namespace
{
// Plain thread-local values with constant initialisation: reading them allocates nothing.
thread_local bool countingAllocations = false;
thread_local std::size_t allocationCount = 0;

inline void noteAllocation() noexcept
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

namespace quirntest
{
void startCountingAllocations() noexcept
{
    allocationCount = 0;
    countingAllocations = true;
}

std::size_t stopCountingAllocations() noexcept
{
    countingAllocations = false;
    return allocationCount;
}
} // namespace quirntest

extern "C"
{
void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    noteAllocation();
    void* pointer = __libc_memalign (alignment, size);
    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}
}
