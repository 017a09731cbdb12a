#pragma once

// Runs the framework's message loop from a test on the message thread (this build allows no
// modal loops): what is queued, and for a while when asked, so timers and posted calls happen.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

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

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

/** Runs the message loop for a while: for checks that something did not arrive. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace quirntest
