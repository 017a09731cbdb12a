#pragma once

#include <juce_osc/juce_osc.h>

#include <cstddef>
#include <optional>

namespace quirn::osc
{
/** Reads one OSC 1.0 message from a datagram, checking every length against the datagram before
    it is read. The framework's own receiver is not given datagrams: it builds the address from
    bytes that need not be UTF-8 and crashes on some. Here the address must be "/" and printable
    ASCII, strings well-formed UTF-8, the argument types int32, float32, string or blob, every
    padding byte zero, and the type tags must account for the datagram to its last byte; anything
    else (a bundle, a truncated or padded-wrong field, another type, bytes left over) gives
    nothing. */
std::optional<juce::OSCMessage> readMessage (const void* data, size_t size);
} // namespace quirn::osc
