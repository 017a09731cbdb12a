// The live layer's edges: the timer's commit of latched overrides, the surface keyboard and the
// recording setters as the surfaces call them, and a recording that outgrows its storage.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/EngineTestSupport.h"

#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

namespace juce
{
// The framework's own message pump (what the plug-in's host timer runs); the tests use it to let
// the processor's 50 ms timer tick on this, the message thread.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using quirntest::EngineFixture;
using Gesture = std::tuple<int, int, int>;

struct LiveLayerTest : EngineFixture
{
    /** Runs the message loop until `done` holds or a second has passed. */
    template <typename Predicate>
    bool pumpMessagesUntil (Predicate done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    void startRecording()
    {
        p().recorderState = RecorderState::Recording;
        p().recordStartBeat = 4.0;
        p().recorderBeat = 5.5;
    }

    std::vector<Gesture> recorded()
    {
        std::vector<Gesture> out;
        for (const auto& e : p().gestureEvents)
            out.emplace_back (e.type, e.arg, e.value);
        return out;
    }

    void setMode (int mode)
    {
        set ("mode", (float) mode);
        p().syncParameters();
        ASSERT_EQ ((int) p().engineSettings.mode, mode);
    }

    LaunchpadController& pad() { return *p().getLaunchpadController(); }
};

TEST_F (LiveLayerTest, TheTimerCommitsOnlyTheLatchedValuesThatAreSet)
{
    set ("type", 7.0f);
    set ("density", 11.0f);
    set ("gate", 120.0f);

    for (auto& l : p().liveOverrides.latched)
        l = -1;
    p().liveOverrides.latched[LiveOverrides::density] = 5;
    p().liveOverrides.latched[LiveOverrides::gate] = 33;
    p().liveOverrides.isLatched.exchange (true);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! p().liveOverrides.isLatched.load(); }));

    EXPECT_EQ (raw ("density"), 5.0f);
    EXPECT_EQ (raw ("gate"), 33.0f);
    EXPECT_EQ (raw ("type"), 7.0f);          // latched -1: left alone
    EXPECT_EQ (p().liveOverrides.latched[LiveOverrides::density].load(), 5);   // copies stay

    // Without the flag the timer writes nothing, whatever the copies hold.
    set ("density", 2.0f);
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    EXPECT_EQ (raw ("density"), 2.0f);
}

TEST_F (LiveLayerTest, TheSurfaceKeyboardRecordsOnlyOutsideAlgo)
{
    startRecording();

    // Algo: the key goes to the input and nothing else happens.
    setMode (EngineMode::Algo);
    pad().playNote (60, true);
    pad().playNote (60, false);
    EXPECT_TRUE (recorded().empty());
    EXPECT_TRUE (p().surfaceHeldNotes.empty() && p().surfaceLatchedNotes.empty());

    // Arp: A down, A up, B down. A stays latched after its release; B's press lets it go.
    setMode (EngineMode::Arp);
    const int a = 64, b = 67;
    p().getMonomeController()->playNote (a, true);
    p().getMonomeController()->playNote (a, false);
    EXPECT_TRUE (p().surfaceLatchedNotes.contains (a));
    p().getMonomeController()->playNote (b, true);

    EXPECT_EQ (recorded(), (std::vector<Gesture> { { 7, a, 1 }, { 7, a, 0 }, { 7, a, 0 }, { 7, b, 1 } }));
    EXPECT_TRUE (p().surfaceHeldNotes.contains (b) && ! p().surfaceHeldNotes.contains (a));
    EXPECT_TRUE (p().surfaceLatchedNotes.contains (b) && ! p().surfaceLatchedNotes.contains (a));
    EXPECT_EQ (p().gestureEvents[0].beat, 1.5);

    // All five keys reached the processor's input, in order.
    juce::MidiBuffer input;
    p().midiCollector.removeNextBlockOfMessages (input, 512);
    std::vector<std::pair<bool, int>> keys;
    for (const auto m : input)
        keys.emplace_back (m.getMessage().isNoteOn(), m.getMessage().getNoteNumber());
    EXPECT_EQ (keys, (std::vector<std::pair<bool, int>> { { true, 60 }, { false, 60 }, { true, a }, { false, a }, { true, b } }));
}

TEST_F (LiveLayerTest, SettersRecordTheirGestureThenWriteTheParameter)
{
    set ("offset", 3.0f);
    p().syncParameters();
    const int noteRow = p().engineSettings.type - 1;
    startRecording();

    struct Case
    {
        const char* name;
        std::function<void()> act;
        Gesture gesture;
        const char* parameter;
        float written;
    };

    const Case cases[] = {
        { "type", [&] { pad().setType (20); }, { 0, 20, 0 }, "type", 16.0f },     // the parameter limits it
        { "density", [&] { pad().setDensity (6); }, { 1, 6, 0 }, "density", 6.0f },
        { "harmDensity", [&] { pad().setHarmDensity (2); }, { 2, 2, 0 }, "harmDensity", 2.0f },
        { "weight", [&] { pad().setWeight (12); }, { 3, 12, 0 }, "weight", 12.0f },
        { "root", [&] { pad().setRootNote (9); }, { 4, 9, 0 }, "rootNote", 9.0f },
        { "stepCount", [&] { pad().setStepCount (5); }, { 6, 5, 0 }, "stepCount", 5.0f },
        { "accent", [&] { pad().setAccent (150); }, { 8, 100, 0 }, "accent", 100.0f },
        { "gate", [&] { p().getMonomeController()->setGate (0); }, { 9, 1, 0 }, "gate", 1.0f },
    };

    for (const auto& c : cases)
    {
        p().gestureEvents.clear();
        c.act();
        EXPECT_EQ (recorded(), std::vector<Gesture> { c.gesture }) << c.name;
        EXPECT_EQ (raw (c.parameter), c.written) << c.name;
    }

    // A Launchpad step edit is recorded with the step as pressed and the note as written; the
    // monome's is not recorded, and its recordEvent only records.
    p().gestureEvents.clear();
    p().recordedTypes = 0;
    pad().setStepNote (14, 12);
    EXPECT_EQ (p().getStepNote (EditView::lead(), 1, noteRow), 11);   // (14 + 3) mod 16
    p().getMonomeController()->setStepNote (2, 4);
    EXPECT_EQ (p().getStepNote (EditView::lead(), 5, noteRow), 4);
    p().getMonomeController()->recordEvent (3, 2, 0);
    EXPECT_EQ (recorded(), (std::vector<Gesture> { { 5, 14, 11 }, { 3, 2, 0 } }));
    EXPECT_EQ (p().recordedTypes, (1u << 5) | (1u << 3));

    // Outside recording the setters only write.
    p().recorderState = RecorderState::Closing;
    p().gestureEvents.clear();
    pad().setDensity (8);
    EXPECT_TRUE (recorded().empty());
    EXPECT_EQ (raw ("density"), 8.0f);
}

TEST_F (LiveLayerTest, AStepNoteReplaysThroughTheOffsetInForce)
{
    set ("offset", 5.0f);
    p().syncParameters();
    const int noteRow = p().engineSettings.type - 1;

    const juce::SpinLock::ScopedLockType lock (p().recorderLock);
    p().applyGestureEvent ({ 0.0, GestureType::stepNote, 14, 30 });
    EXPECT_EQ (p().getStepNote (EditView::lead(), 3, noteRow), 11);   // (5 + 14) mod 16, the note limited to 11

    p().applyGestureEvent ({ 0.0, 10, 4, 0 });      // unknown types do nothing
    p().applyGestureEvent ({ 0.0, -1, 4, 0 });
    for (int i = 0; i < LiveOverrides::numSlots; ++i)
        EXPECT_EQ (p().liveOverrides.slots[i].load(), -1);
}

TEST_F (LiveLayerTest, AFullRecordingKeepsItsFirstGesturesAndStillCloses)
{
    startRecording();
    p().recordStartNotes.insert (61);

    for (int i = 0; i < (int) GestureList::recordCapacity + 50; ++i)
        p().recordGestureEvent (GestureType::keyboardNote, i % 128, i % 2);

    ASSERT_EQ (p().gestureEvents.size(), GestureList::recordCapacity);
    EXPECT_EQ (p().gestureEvents[GestureList::recordCapacity - 1].arg, (int) (GestureList::recordCapacity - 1) % 128);

    // The restore events still go in front.
    p().barLengthBeats = 4.0;
    {
        const juce::SpinLock::ScopedLockType lock (p().recorderLock);
        ASSERT_TRUE (p().closeRecording (8.0));
    }
    ASSERT_EQ (p().gestureEvents.size(), GestureList::recordCapacity + 1);
    EXPECT_EQ (p().gestureEvents[0].arg, 61);
    EXPECT_EQ (p().gestureEvents[1].arg, 0);
    EXPECT_EQ (p().gestureEvents[GestureList::recordCapacity].arg, (int) (GestureList::recordCapacity - 1) % 128);
}
} // namespace
