// The device link to a Launchpad, byte for byte, against fake devices behind the port seam.

#include "tests/unit/LaunchpadTestSupport.h"

#include <random>

namespace
{
using namespace quirntest;
using Model = FakeLaunchpad::Model;
using LaunchpadGridTest = LaunchpadFixture;

// For a pad, a and b are x and y, with the top left at 0, 0. For a button, a is its number and b
// is 0, so one list can keep the order of both kinds.
struct Event
{
    bool pad;
    int a, b;
    bool down;
    bool operator== (const Event& o) const { return pad == o.pad && a == o.a && b == o.b && down == o.down; }
};

/** A grid whose pad and button callbacks are recorded, each checked to run on the message thread. */
struct RecordingGrid
{
    std::vector<Event> events;
    std::vector<bool> connections;
    // Taken when the object is made, so a RecordingGrid has to be created on the message thread
    // for the offThread count to mean anything.
    std::thread::id messageThread = std::this_thread::get_id();
    int offThread = 0;

    // The callbacks are set before a test can open the grid, so the first connection report is
    // recorded too.
    RecordingGrid()
    {
        grid.onPad = [this] (int x, int y, bool down) { note(); events.push_back ({ true, x, y, down }); };
        grid.onButton = [this] (int n, bool down) { note(); events.push_back ({ false, n, 0, down }); };
        grid.onConnected = [this] (bool c) { note(); connections.push_back (c); };
    }

    // Counts calls from other threads instead of failing at once; a test checks offThread at the
    // end.
    void note() { if (std::this_thread::get_id() != messageThread) ++offThread; }

    LaunchpadGrid grid;     // last: it closes, and reports that, before the records go
};

TEST_F (LaunchpadGridTest, OpeningSendsTheInquiryThenProgrammerModeWithTheNamesDeviceByte)
{
    // kind and device are what the port name alone must lead to, as they are first checked before
    // the device's answer is delivered.
    struct Case { Model model; const char* out; const char* in; int kind; uint8_t device; };
    const Case cases[] = { { Model::proMk3, "LPProMK3 MIDI", "LPProMK3 MIDI", LaunchpadGrid::proMk3, 0x0E },
                           { Model::x, "LPX MIDI", "LPX MIDI", LaunchpadGrid::launchpadX, 0x0C },
                           { Model::miniMk3, "LPMiniMK3 MIDI", "LPMiniMK3 MIDI", LaunchpadGrid::miniMk3, 0x0D } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        FakeLaunchpad device (ports, c.model, c.out, c.in);
        RecordingGrid g;

        ASSERT_TRUE (g.grid.openById (device.outputId, device.inputId));
        EXPECT_EQ (g.grid.getModelKind(), c.kind);
        EXPECT_EQ (g.grid.getSysexDeviceId(), c.device);
        EXPECT_TRUE (g.grid.isConnected());
        EXPECT_TRUE (g.grid.getErrorText().isEmpty());
        EXPECT_EQ (g.connections, std::vector<bool> { true });

        const auto sent = bytesOf (device.received());
        // ASSERT and not EXPECT, since the next lines index the first two messages.
        ASSERT_GE (sent.size(), 2u);
        EXPECT_EQ (sent[0], inquiryBytes);
        EXPECT_EQ (sent[1], programmerModeBytes (c.device));
        EXPECT_TRUE (device.inProgrammerMode());

        // The device answers with its own family: nothing changes and nothing more goes out for it.
        deliver (device);
        EXPECT_EQ (g.grid.getModelKind(), c.kind);
        EXPECT_TRUE (g.grid.hasSeenInput());

        g.grid.close();
        // Closing hands the device back to its live mode. The message has to go out before the
        // output is closed, and so it is the last one received.
        EXPECT_EQ (bytesOf (device.received()).back(), liveModeBytes (c.device));
        EXPECT_FALSE (device.inProgrammerMode());
        EXPECT_EQ (g.connections, (std::vector<bool> { true, false }));
        EXPECT_FALSE (device.outputOpen());
        EXPECT_FALSE (device.inputAttached());
        expectAllSentOnMessageThread (device);
        // Removes this model's ports so that the next case finds only its own.
        ports.removeAll();
    }
}

TEST_F (LaunchpadGridTest, AnInquiryReplyOfAnotherFamilySwitchesModelResetsCachesAndAsksAgain)
{
    // Named like a Mini, answers as a Pro MK3.
    FakeLaunchpad device (ports, Model::proMk3, "LPMiniMK3 MIDI", "LPMiniMK3 MIDI");
    RecordingGrid g;
    openSettled (g.grid, device);
    ASSERT_EQ (g.grid.getModelKind(), LaunchpadGrid::proMk3);
    EXPECT_TRUE (device.inProgrammerMode()) << "the re-sent programmer mode carried the new byte";

    // Colours sent under the new model, then another family: the caches start over.
    g.grid.setButtonRgb (19, 1, 2, 3);
    g.grid.beginFrame();
    g.grid.setPad (0, 0, 5, 5, 5);
    g.grid.endFrame();
    device.clearReceived();

    device.raw (inquiryReply (0x03));
    deliver (device);
    EXPECT_EQ (g.grid.getModelKind(), LaunchpadGrid::launchpadX);
    EXPECT_EQ (g.grid.getSysexDeviceId(), 0x0C);
    // The switch sends programmer mode again with the new device byte, 0x0C in place of the Pro's
    // 0x0E, and nothing else.
    EXPECT_EQ (bytesOf (device.received()), std::vector<std::vector<uint8_t>> { programmerModeBytes (0x0C) });
    EXPECT_EQ (g.grid.getPadColour (0, 0), (std::array<int, 3> { -1, -1, -1 }));

    device.clearReceived();
    // The same colour as before the switch. With the old cache still in place it would be skipped
    // as unchanged.
    g.grid.setButtonRgb (19, 1, 2, 3);
    EXPECT_EQ (device.received().size(), 1u) << "the button cache was emptied";

    // The same reply again sends nothing.
    device.clearReceived();
    device.raw (inquiryReply (0x03));
    deliver (device);
    EXPECT_TRUE (device.received().empty());
    EXPECT_TRUE (g.events.empty()) << "a reply is no press";
    expectAllSentOnMessageThread (device);
}

TEST_F (LaunchpadGridTest, DelayedResendsComeAtFirstAndStopOnceClosedOrDestroyed)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    // 0 is not one of the families the grid knows, so the model taken from the port name stands
    // and every expected message carries 0x0C.
    device.setReplyFamily (0);

    {
        LaunchpadGrid grid;
        ASSERT_TRUE (grid.openById (device.outputId, device.inputId));
        // Longer than the last delay of 500 ms, so a resend still pending would show up.
        pumpFor (650);
        std::vector<std::vector<uint8_t>> expected;
        // The first round at opening and three delayed ones, each an inquiry followed by
        // programmer mode, make eight messages.
        for (int i = 0; i < 4; ++i)
        {
            expected.push_back (inquiryBytes);
            expected.push_back (programmerModeBytes (0x0C));
        }
        EXPECT_EQ (bytesOf (device.received()), expected) << "at once, then after 60, 200 and 500 ms";
        grid.close();
    }

    device.clearReceived();
    {
        LaunchpadGrid grid;
        ASSERT_TRUE (grid.openById (device.outputId, device.inputId));
        // Closed before the first delay of 60 ms has passed, so none of the three resends may go
        // out, not even after the live mode message.
        grid.close();
        pumpFor (650);
        EXPECT_EQ (bytesOf (device.received()),
                   (std::vector<std::vector<uint8_t>> { inquiryBytes, programmerModeBytes (0x0C), liveModeBytes (0x0C) }));
    }

    device.clearReceived();
    {
        auto grid = std::make_unique<LaunchpadGrid>();
        ASSERT_TRUE (grid->openById (device.outputId, device.inputId));
        // Destroyed without close: the three messages are the inquiry, programmer mode and the
        // live mode the destructor sends. A pending resend must not touch the grid after this.
        grid.reset();
        pumpFor (650);
        EXPECT_EQ (device.received().size(), 3u) << "nothing after destruction";
    }
}

TEST_F (LaunchpadGridTest, OneOutputServesOneGridInTheProcess)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    RecordingGrid first, second;

    ASSERT_TRUE (first.grid.openById (device.outputId, device.inputId));
    // Compared after the refusal to show that the second grid was turned away before it opened the
    // port, and so did not disturb the first.
    const int openings = device.outputOpenings();

    EXPECT_FALSE (second.grid.openById (device.outputId, device.inputId));
    EXPECT_EQ (second.grid.getErrorText(), "In use by another Quirn");
    EXPECT_FALSE (second.grid.isConnected());
    EXPECT_EQ (device.outputOpenings(), openings) << "nothing was opened";
    EXPECT_TRUE (second.connections.empty());

    // A rescan finds the same single device and must be refused in the same way, not end in "No
    // Launchpad".
    EXPECT_FALSE (second.grid.rescanAndConnect());
    EXPECT_EQ (second.grid.getErrorText(), "In use by another Quirn");

    // A grid re-opening its own ports succeeds.
    EXPECT_TRUE (first.grid.openById (device.outputId, device.inputId));

    // Closing gives the output free within the process, so the grid refused before can now take
    // it.
    first.grid.close();
    EXPECT_TRUE (second.grid.rescanAndConnect());
    EXPECT_TRUE (second.grid.isConnected());
    EXPECT_TRUE (second.grid.getErrorText().isEmpty());
}

TEST_F (LaunchpadGridTest, FailuresEndInTheirStatusTexts)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    RecordingGrid g;

    // Not paired: nothing is sent, and a closed grid reports no disconnection.
    EXPECT_FALSE (g.grid.openById (device.outputId, {}));
    EXPECT_EQ (g.grid.getErrorText(), "Ports not paired - try Rescan");
    EXPECT_TRUE (device.received().empty());
    EXPECT_TRUE (g.connections.empty());

    // Open, then not paired: the open grid closes and says so.
    ASSERT_TRUE (g.grid.openById (device.outputId, device.inputId));
    // A missing identifier closes a grid that was open, which gives the second entry, false. The
    // failed call before it came on a closed grid and reported nothing.
    EXPECT_FALSE (g.grid.openById ({}, device.inputId));
    EXPECT_EQ (g.connections, (std::vector<bool> { true, false }));
    g.grid.close();
    EXPECT_EQ (g.connections.size(), 2u) << "closing a closed grid calls nothing";

    // An input another program holds: the output had opened, so live mode goes out.
    ports.removeAll();
    // The fake's own input gets a name that is no Launchpad's, so the busy port is the only input
    // that fits.
    FakeLaunchpad held (ports, Model::x, "LPX MIDI", "unused");
    const auto busyInput = ports.addBusyInput ("LPX MIDI");
    // The output opens first and the input then fails, so the grid has to undo the half-finished
    // opening. It sends live mode but neither the inquiry nor programmer mode.
    EXPECT_FALSE (g.grid.openById (held.outputId, busyInput));
    EXPECT_EQ (g.grid.getErrorText(), "Port in use - disable in your DAW");
    EXPECT_EQ (bytesOf (held.received()), (std::vector<std::vector<uint8_t>> { liveModeBytes (0x0C) })) << "the model of the last opening";
    EXPECT_FALSE (held.outputOpen());
    EXPECT_FALSE (g.grid.isConnected());

    // No Launchpad among 3 outputs and 2 inputs.
    ports.removeAll();
    // Three outputs and two inputs add up to the 5 in the status text.
    for (auto* name : { "Midi Through Port-0", "Synth A", "Synth B" })
        ports.addPlainOutput (name);
    for (auto* name : { "Midi Through Port-0", "Keys" })
        ports.addPlainInput (name);
    EXPECT_FALSE (g.grid.rescanAndConnect());
    EXPECT_EQ (g.grid.getErrorText(), "No Launchpad (5/5 ports)");
}

TEST_F (LaunchpadGridTest, StaleIdentifiersFallBackToTheFirstLaunchpadPorts)
{
    // The plain ports are added first, so a fallback that simply took the first port in the list
    // would pick the wrong one and the device would never be opened.
    ports.addPlainOutput ("Midi Through Port-0");
    ports.addPlainInput ("Midi Through Port-0");
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    RecordingGrid g;

    // Neither identifier belongs to a port, so both directions have to fall back on the names.
    ASSERT_TRUE (g.grid.openById ("99-0", "98-0"));
    EXPECT_EQ (device.outputOpenings(), 1);
    EXPECT_TRUE (device.inputAttached());
    device.press (2, 3);
    deliver (device);
    EXPECT_EQ (g.events, (std::vector<Event> { { true, 2, 3, true } }));
}

TEST_F (LaunchpadGridTest, PadsAndButtonsArriveOnTheMessageThreadInOrder)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    RecordingGrid g;
    openSettled (g.grid, device);

    // Pad notes carry the row from the bottom in the tens and the column in the units, both from
    // 1. 81 is row 8, column 1, so x = 0 and y = 0; 44 is x = 3 and y = 4.
    device.note (81, 100);                                          // top left
    // A note-on with velocity 0 counts as a release.
    device.note (18, 0);                                            // bottom right, released
    device.button (19, true);
    // Number 10 lies left of the first column, so although it comes as a note it is reported as
    // button 10 and not as a pad.
    device.note (10, 100);
    device.button (91, false);
    device.send (juce::MidiMessage::noteOff (3, 44));               // any channel, note-off
    device.send (juce::MidiMessage::pitchWheel (1, 100));           // ignored
    device.send (juce::MidiMessage::channelPressureChange (1, 5));  // ignored
    deliver (device);

    const std::vector<Event> expected { { true, 0, 0, true }, { true, 7, 7, false }, { false, 19, 0, true },
                                        { false, 10, 0, true }, { false, 91, 0, false }, { true, 3, 4, false } };
    EXPECT_EQ (g.events, expected);
    EXPECT_EQ (g.offThread, 0);

    // After close nothing queued or sent later reaches the callbacks.
    device.press (0, 0);
    // The press has been handed to the grid but the message loop has not run, so it is still
    // waiting when close comes and has to be dropped there.
    device.flush();
    g.grid.close();
    device.press (1, 1);
    deliver (device);
    EXPECT_EQ (g.events.size(), expected.size());
}

// Callers use an X's button numbers on every model; the grid changes them for a Pro MK3, where 91
// goes out as 80 and 93 as 91. 19 stays the same.
TEST_F (LaunchpadGridTest, ButtonColoursAreCachedClampedAndRenumberedOnAProMk3)
{
    FakeLaunchpad pro (ports, Model::proMk3, "LPProMK3 MIDI", "LPProMK3 MIDI");
    RecordingGrid g;
    openSettled (g.grid, pro);

    g.grid.setButtonRgb (91, 127, 0, 0);
    // The same colour a second time sends nothing, so the four calls make three messages.
    g.grid.setButtonRgb (91, 127, 0, 0);
    // Colours are limited to 0 to 127: 200 becomes 127 and -5 becomes 0.
    g.grid.setButtonRgb (93, 200, -5, 64);
    g.grid.setButtonRgb (19, 1, 2, 3);
    EXPECT_EQ (bytesOf (pro.received()),
               (std::vector<std::vector<uint8_t>> { novationSysEx (0x0E, { 0x03, 0x03, 80, 127, 0, 0 }),
                                                    novationSysEx (0x0E, { 0x03, 0x03, 91, 127, 0, 64 }),
                                                    novationSysEx (0x0E, { 0x03, 0x03, 19, 1, 2, 3 }) }));
    EXPECT_EQ (pro.colour (80), (std::array<int, 3> { 127, 0, 0 }));
    g.grid.close();

    FakeLaunchpad x (ports, Model::x, "LPX MIDI", "LPX MIDI");
    openSettled (g.grid, x);
    // The last colour button 91 had on the Pro. It is sent all the same, so the cache does not
    // carry over to a newly opened device.
    g.grid.setButtonRgb (91, 127, 0, 0);
    g.grid.setButtonRgb (93, 1, 1, 1);
    EXPECT_EQ (bytesOf (x.received()),
               (std::vector<std::vector<uint8_t>> { novationSysEx (0x0C, { 0x03, 0x03, 91, 127, 0, 0 }),
                                                    novationSysEx (0x0C, { 0x03, 0x03, 93, 1, 1, 1 }) }));
}

TEST_F (LaunchpadGridTest, PadFramesGoOutWholeOnlyWhenSomethingChanged)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    RecordingGrid g;
    openSettled (g.grid, device);

    g.grid.beginFrame();
    g.grid.setPad (0, 0, 10, 20, 30);
    // 300 and -4 are limited to 127 and 0 when the colour is stored, which is also how
    // sendPadColour repeats it further down.
    g.grid.setPad (7, 7, 300, -4, 1);
    g.grid.endFrame();

    auto sent = bytesOf (device.received());
    ASSERT_EQ (sent.size(), 1u);
    const auto& frame = sent[0];
    // 7 bytes of header, 64 entries of 5 bytes and the closing 0xF7.
    ASSERT_EQ (frame.size(), 328u);
    EXPECT_EQ (std::vector<uint8_t> (frame.begin(), frame.begin() + 7), (std::vector<uint8_t> { 0xF0, 0, 0x20, 0x29, 2, 0x0C, 3 }));
    EXPECT_EQ (frame.back(), 0xF7);
    for (int i = 0; i < 64; ++i)
    {
        const int x = i % 8, y = i / 8;
        // An entry is a type byte, the pad number and three colour bytes. Entry 63 has x = 7 and y
        // = 7, and its number is 81 + 7 - 70 = 18.
        const auto* entry = &frame[(size_t) (7 + 5 * i)];
        EXPECT_EQ (entry[0], 0x03);
        EXPECT_EQ (entry[1], 81 + x - 10 * y) << "top row first, left to right";
    }
    EXPECT_EQ (device.padColour (0, 0), (std::array<int, 3> { 10, 20, 30 }));
    EXPECT_EQ (device.padColour (7, 7), (std::array<int, 3> { 127, 0, 1 }));
    EXPECT_EQ (device.padColour (3, 3), (std::array<int, 3> { 0, 0, 0 })) << "never set: sent as 0";

    // The same colours again: no frame.
    device.clearReceived();
    g.grid.beginFrame();
    g.grid.setPad (0, 0, 10, 20, 30);
    g.grid.endFrame();
    EXPECT_TRUE (device.received().empty());

    // Outside a frame a change goes out alone; sendPadColour addresses 81 and 18.
    g.grid.setPad (0, 0, 1, 1, 1);
    // Sends the stored colour even though it has not changed, unlike setPad, which stays silent
    // for an equal one.
    g.grid.sendPadColour (7, 7);
    EXPECT_EQ (bytesOf (device.received()),
               (std::vector<std::vector<uint8_t>> { novationSysEx (0x0C, { 0x03, 0x03, 81, 1, 1, 1 }),
                                                    novationSysEx (0x0C, { 0x03, 0x03, 18, 127, 0, 1 }) }));
}

TEST_F (LaunchpadGridTest, HostileInputOnlyMarksInputSeen)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    device.setReplyFamily (0);
    RecordingGrid g;
    ASSERT_TRUE (g.grid.openById (device.outputId, device.inputId));
    EXPECT_FALSE (g.grid.hasSeenInput());
    const auto opened = g.grid.getConnectTime();
    // Silence is reported only after a grace time: 1000 ms after the connection is too early, 2001
    // ms is not.
    EXPECT_FALSE (g.grid.isInputSilent (opened + 1000u));
    EXPECT_TRUE (g.grid.isInputSilent (opened + 2001u));

    // Short, foreign and long SysEx, and inquiry replies of every family but the three known.
    device.raw ({ 0xF0, 0xF7 });
    device.raw ({ 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0xF7 });
    // Ends in the known family 0x23 but has 0x21 in the maker's bytes where the device has 0x20,
    // so it must not switch the model.
    device.raw ({ 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x29, 0x23, 0x01, 0xF7 });
    std::vector<uint8_t> longSysEx (5000, 0x23);
    longSysEx.front() = 0xF0;
    longSysEx.back() = 0xF7;
    device.raw (longSysEx);
    for (int family = 0; family < 128; ++family)
        if (family != 0x03 && family != 0x13 && family != 0x23)
            device.raw (inquiryReply ((uint8_t) family));
    device.raw ({ 0xF8 });
    device.raw ({ 0xFE });
    device.raw ({ 0xA0, 0x40, 0x10 });
    deliver (device);

    EXPECT_TRUE (g.grid.hasSeenInput());
    // Once any input has come, even input that led to no event, the grid is no longer silent,
    // however much time passes.
    EXPECT_FALSE (g.grid.isInputSilent (opened + 5000u));
    EXPECT_TRUE (g.events.empty());
    EXPECT_EQ (g.grid.getModelKind(), LaunchpadGrid::launchpadX);

    // Random channel messages: whatever they are, callbacks come only on the message thread and
    // every one is a note or controller number 0..127.
    std::mt19937 rng (1234);
    for (int i = 0; i < 3000; ++i)
    {
        // 0x80 plus 0 to 0x6F covers 0x80 to 0xEF, the channel messages on all 16 channels, and
        // leaves out the system messages from 0xF0 up.
        const uint8_t status = (uint8_t) (0x80 + rng() % 0x70);
        device.raw ({ status, (uint8_t) (rng() % 128), (uint8_t) (rng() % 128) });
    }
    deliver (device);
    EXPECT_EQ (g.offThread, 0);
    // These checks hold for whichever events got through, so they do not depend on how many of the
    // 3000 messages the queue had room for.
    for (const auto& e : g.events)
    {
        if (e.pad)
            EXPECT_TRUE (e.a >= 0 && e.a < 8 && e.b >= 0 && e.b < 8);
        else
            EXPECT_TRUE (e.a >= 0 && e.a < 128);
    }
}

TEST_F (LaunchpadGridTest, AFloodBeyondTheQueueIsDroppedNotBlocked)
{
    FakeLaunchpad device (ports, Model::x, "LPX MIDI", "LPX MIDI");
    device.setReplyFamily (0);
    RecordingGrid g;
    ASSERT_TRUE (g.grid.openById (device.outputId, device.inputId));

    // Without the message thread draining, the queue holds what it can and drops the rest.
    for (int i = 0; i < 1000; ++i)
        device.press (i % 8, 0);
    device.flush();
    pumpMessages();

    // The count is exact only while 1000 presses are enough to fill the queue. If inputQueueSize
    // grows beyond that, the loop has to press more often.
    EXPECT_EQ ((int) g.events.size(), LaunchpadGrid::inputQueueSize);
    device.press (5, 5);
    deliver (device);
    EXPECT_EQ (g.events.back(), (Event { true, 5, 5, true })) << "the queue takes input again once drained";
}
} // namespace
