// Fuzzes the Launchpad's MIDI input: arbitrary bytes cut into MIDI messages (SysEx included)
// reach the grid's input callback of a processor whose Launchpad is open on a fake device; the
// queued input is then handed to the controller on this, the message thread, and the controller
// ticks. Besides "no crash, no sanitizer report": the grid stays open, its model is one of the
// three with its own device byte, and no keyboard pad outside the keyboard is held.

#include "fuzz/FuzzHarness.h"
#include "surfaces/LaunchpadController.h"
#include "tests/support/FakeLaunchpad.h"

namespace
{
using quirnfuzz::fail;

struct LaunchpadHarness
{
    quirntest::FakeMidiSystem ports;
    quirntest::FakeLaunchpad device { ports, quirntest::FakeLaunchpad::Model::x, "LPX MIDI", "LPX MIDI" };
    double now = 1000.0;

    LaunchpadHarness()
    {
        auto& controller = *quirnfuzz::harness().processor->getLaunchpadController();
        controller.clock = [this] { return now; };
        if (! controller.getGrid().openById (device.outputId, device.inputId))
            fail();
    }
};

LaunchpadHarness& launchpad()
{
    static LaunchpadHarness h;
    return h;
}

/** The messages in the bytes, as a MIDI input delivers them: whole channel and system messages,
    and SysEx up to its F7 (or the end, closed there). */
std::vector<juce::MidiMessage> cut (const uint8_t* data, size_t size)
{
    std::vector<juce::MidiMessage> messages;
    size_t i = 0;

    while (i < size)
    {
        if (data[i] == 0xF0)
        {
            size_t end = i + 1;
            while (end < size && data[end] != 0xF7 && data[end] < 0x80)
                ++end;
            std::vector<uint8_t> sysex (data + i, data + end);
            sysex.push_back (0xF7);
            messages.emplace_back (sysex.data(), (int) sysex.size());
            i = end + (end < size && data[end] == 0xF7 ? 1 : 0);
            continue;
        }

        if (data[i] < 0x80)
        {
            ++i;    // running status is the port's business; a stray data byte is dropped there too
            continue;
        }

        const int length = juce::MidiMessage::getMessageLengthFromFirstByte (data[i]);
        if (i + (size_t) length > size)
            break;

        messages.emplace_back (data + i, length);
        i += (size_t) length;
    }

    return messages;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        const uint8_t press[] = { 0x90, 81, 127, 0x80, 81, 0, 0xB0, 19, 127, 0xB0, 19, 0 };
        const uint8_t reply[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x23, 0x01, 0x00, 0x00, 1, 2, 3, 4, 0xF7,
                                  0x90, 18, 100, 0xB0, 39, 127, 0x90, 82, 100 };
        folder.getChildFile ("press").replaceWithData (press, sizeof (press));
        folder.getChildFile ("reply").replaceWithData (reply, sizeof (reply));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;

    auto& h = launchpad();
    auto& controller = *quirnfuzz::harness().processor->getLaunchpadController();
    auto& grid = controller.getGrid();

    const auto messages = cut (data, size);
    for (const auto& message : messages)
        grid.handleIncomingMidiMessage (nullptr, message);

    grid.dispatchPendingInput();
    h.now += size % 700;
    controller.tickForTesting();

    static const uint8_t deviceBytes[] = { 0x0D, 0x0C, 0x0E };
    const int kind = grid.getModelKind();
    if (! grid.isConnected() || kind < 0 || kind > 2 || grid.getSysexDeviceId() != deviceBytes[kind])
        fail();
    if (! messages.empty() && ! grid.hasSeenInput())
        fail();

    for (int id : controller.getHeldKeys())
        if (id < 48 || id > 63)
            fail();

    return 0;
}
