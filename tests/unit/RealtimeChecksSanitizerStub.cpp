// Under the thread sanitizer the allocation counter, which replaces malloc, is left out of the
// build (see QUIRN_TSAN in cmake/QuirnSources.cmake). These stand in for it there, so that tests
// which count allocations besides running threads still build and run for their threads; the
// counts themselves are checked by the ordinary build.

#include "tests/unit/AllocationCounter.h"

#ifdef QUIRN_TSAN
namespace quirntest
{
void startCountingAllocations() noexcept {}
std::size_t stopCountingAllocations() noexcept { return 0; }
} // namespace quirntest
#endif
