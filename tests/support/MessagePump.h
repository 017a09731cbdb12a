#pragma once

// Runs the framework's message loop from a test on the message thread (this build allows no
// modal loops): what is queued, and for a while when asked, so timers and posted calls happen.

#include <juce_events/juce_events.h>

namespace juce
{
// The Linux message loop's own step (not in the framework's public headers).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace quirntest
{
/** Dispatches every queued message; with `milliseconds`, keeps dispatching (sleeping 1 ms when
    nothing is queued) at least that long first. */
inline void pump (int milliseconds = 0)
{
    if (milliseconds > 0)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounter() < end);
    }
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace quirntest
