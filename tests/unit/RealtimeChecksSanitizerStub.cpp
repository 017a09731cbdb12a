// Under the thread sanitizer the allocation counter, which replaces malloc, is left out of the
// build (see QUIRN_TSAN in cmake/QuirnSources.cmake); the test programs link this stand-in
// instead, so that tests which count allocations besides running threads still build and run for
// their threads. It counts nothing: the counts themselves are checked by the ordinary build, and
// a test whose point is the count skips itself under QUIRN_TSAN.

#include "tests/unit/AllocationCounter.h"

namespace quirntest
{
void startCountingAllocations() noexcept {}
std::size_t stopCountingAllocations() noexcept { return 0; }
} // namespace quirntest
