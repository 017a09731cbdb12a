// The CLAP side of Quirn: a plug-in entry and factory whose instances wrap a juce::AudioProcessor.
// The adapter translates host calls (lifecycle, process, params, state, ports, timers and fds)
// into AudioProcessor calls and the processor's parameter notifications back into host events.
#pragma once

#include "clap/ClapAbi.h"

#include <functional>

namespace juce { class AudioProcessor; }

namespace quirnclap
{
/** Makes a new processor; the adapter takes ownership. Returning null makes create_plugin fail. */
using ProcessorCreator = std::function<juce::AudioProcessor*()>;

/** Returns an entry whose factory offers one plug-in described by `descriptor` (which must
    outlive the entry, like a static) and creates its processors with `create`.

    Entries are plain C function tables, so each one needs its own set of functions: they come
    from a small fixed pool of slots. Calling this again with a descriptor of the same id reuses
    that id's slot and replaces its creator (for instances created from then on), so tests can
    make entries freely. With more distinct ids than slots (a programming error, asserted) the
    entry returned refuses to initialise. */
const clapabi::PluginEntry& makeEntry (const clapabi::PluginDescriptor& descriptor,
                                       ProcessorCreator create);

/** Quirn's own descriptor: the one the .clap's entry announces. */
const clapabi::PluginDescriptor& quirnDescriptor();

} // namespace quirnclap
