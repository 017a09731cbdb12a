// A processor whose saved state holds more than its parameters. The host sees every parameter
// change as an event, but of the rest (pattern cells, tables, stored snapshots) it learns only
// when the plug-in says the project changed. A processor that also implements this interface
// lets the adapter tell it.
#pragma once

#include <cstdint>

namespace quirnclap
{
struct StateChangeSource
{
    virtual ~StateChangeSource() = default;

    /** A count that moves whenever something the saved state holds outside the parameters
        changed in a way the user would want saved. The adapter reads it once per main-thread
        tick and tells the host once when it moved, so the changes themselves may be counted
        on any thread. Main thread. */
    virtual uint32_t pollStateChangeCount() = 0;
};
} // namespace quirnclap
