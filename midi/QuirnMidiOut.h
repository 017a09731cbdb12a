#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

namespace QuirnMidiOut
{
/** One message on the direct-output path, due at `timeMs` on the high-resolution
    millisecond clock. A flush marker (sent when the transport stops) has size 0. */
struct TimedMidiEvent
{
    double timeMs = 0.0;
    uint8_t bytes[3] {};
    int32_t size = 0;
    bool flush = false;
};

/** The sender that delivers timed events to an open MIDI port from a thread of its own.
    For now it carries the settings that prepare-to-play derives for it; the queue and the
    thread arrive together with the direct output port. */
class Sender
{
public:
    Sender() = default;

    /** The longest sleep of the sender thread between passes, 1..10 ms. */
    void setWaitIntervalMs (int ms) noexcept { waitIntervalMs.store (ms, std::memory_order_relaxed); }
    int getWaitIntervalMs() const noexcept { return waitIntervalMs.load (std::memory_order_relaxed); }

private:
    std::atomic<int> waitIntervalMs { 1 };

    JUCE_DECLARE_NON_COPYABLE (Sender)
};
} // namespace QuirnMidiOut
