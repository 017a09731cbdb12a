#pragma once

// Launchpad tests: a message thread to pump, fake ports installed, and a grid's callbacks
// recorded with the thread they ran on.

#include "surfaces/LaunchpadGrid.h"
#include "tests/support/FakeLaunchpad.h"
#include "tests/support/MonomeFakes.h"   // the message pumps

#include <gtest/gtest.h>

#include <thread>

namespace quirntest
{
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

/** Everything the device sent reaches the grid's callbacks. */
inline void deliver (FakeLaunchpad& device)
{
    device.flush();
    pumpMessages();
}

inline const std::vector<uint8_t> inquiryBytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

inline std::vector<uint8_t> programmerModeBytes (uint8_t device) { return novationSysEx (device, { 0x0E, 0x01 }); }
inline std::vector<uint8_t> liveModeBytes (uint8_t device) { return novationSysEx (device, { 0x0E, 0x00 }); }

inline std::vector<uint8_t> inquiryReply (uint8_t family)
{
    return { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, family, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7 };
}

inline std::vector<std::vector<uint8_t>> bytesOf (const std::vector<ReceivedMidi>& messages)
{
    std::vector<std::vector<uint8_t>> result;
    for (const auto& m : messages)
        result.push_back (m.bytes);
    return result;
}

struct LaunchpadFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    FakeMidiSystem ports;
    std::thread::id messageThread = std::this_thread::get_id();

    /** Opens a grid on a fake's ports and lets the first answers settle, so that only what the
        test does next is in the fake's log. */
    void openSettled (LaunchpadGrid& grid, FakeLaunchpad& device)
    {
        ASSERT_TRUE (grid.openById (device.outputId, device.inputId)) << grid.getErrorText();
        pumpFor (650);
        deliver (device);
        device.clearReceived();
    }

    /** Every message the device received came from the message thread. */
    void expectAllSentOnMessageThread (const FakeLaunchpad& device) const
    {
        for (const auto& m : device.received())
            EXPECT_EQ (m.thread, messageThread);
    }
};
} // namespace quirntest
