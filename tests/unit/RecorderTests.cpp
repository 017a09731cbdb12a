// The gesture recorder: its button transitions, the bar-line transitions, closing a recording
// into a loop, replay (directly and through played blocks), transport stop and the audio
// thread's handling of a lock that a surface holds.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/EngineTestSupport.h"

#include <cmath>
#include <vector>

namespace
{
using quirntest::EngineFixture;

struct RecorderTest : EngineFixture
{
    /** What the audio thread reports for a block at `beat`, in 4-beat bars. */
    void advance (double beat)
    {
        p().advanceGestureRecorder (beat, std::floor (beat / 4.0) * 4.0, 4.0);
    }

    void giveRecording (std::initializer_list<GestureEvent> events, double loopLength = 4.0)
    {
        p().gestureEvents.clear();
        for (const auto& e : events)
            p().gestureEvents.append (e);
        p().loopLengthBeats = loopLength;
        p().replayIndex = 0;
    }

    int overrideOf (LiveOverrides::Slot slot) { return p().liveOverrides.get (slot); }

    /** The replayed-note queue as (status, note) pairs, emptied. */
    std::vector<std::pair<int, int>> takeReplayed()
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < p().replayedNotes.size(); ++i)
            out.push_back ({ p().replayedNotes[i].status, p().replayedNotes[i].note });
        p().replayedNotes.clear();
        return out;
    }
};

//==================================================================================================
TEST_F (RecorderTest, ButtonTransitions)
{
    enum Op { Toggle, Record, Play };
    enum Effect { none = 0, mark = 1, release = 2, latch = 4, clear = 8 };

    struct Case { int from; bool events; Op op; int to; int effects; };
    const Case cases[] = {
        { 0, false, Toggle, 1, mark },      { 0, true, Toggle, 1, mark },
        { 0, false, Record, 1, mark },      { 0, true, Record, 1, mark },
        { 0, false, Play, 0, none },        { 0, true, Play, 6, mark },

        { 1, false, Toggle, 0, none },      { 1, true, Toggle, 5, none },
        { 1, false, Record, 0, none },      { 1, true, Record, 5, none },
        { 1, false, Play, 0, none },        { 1, true, Play, 5, none },

        { 2, false, Toggle, 3, mark },      { 2, true, Toggle, 3, mark },
        { 2, false, Record, 3, mark },      { 2, true, Record, 3, mark },
        { 2, false, Play, 3, mark },        { 2, true, Play, 3, mark },

        { 3, false, Toggle, 2, none },      { 3, true, Toggle, 2, none },
        { 3, false, Record, 3, mark },      { 3, true, Record, 3, mark },
        { 3, false, Play, 3, mark },        { 3, true, Play, 3, mark },

        { 4, false, Toggle, 5, release | latch | clear }, { 4, true, Toggle, 5, release | latch | clear },
        { 4, false, Record, 1, release | clear | mark },  { 4, true, Record, 1, release | clear | mark },
        { 4, false, Play, 4, none },                      { 4, true, Play, 5, release | latch | clear },

        { 5, false, Toggle, 1, mark },      { 5, true, Toggle, 6, mark },
        { 5, false, Record, 1, mark },      { 5, true, Record, 1, mark },
        { 5, false, Play, 5, none },        { 5, true, Play, 6, mark },

        { 6, false, Toggle, 5, none },      { 6, true, Toggle, 5, none },
        { 6, false, Record, 1, release | clear | mark },  { 6, true, Record, 1, release | clear | mark },
        { 6, false, Play, 6, none },        { 6, true, Play, 6, mark },

        { 7, true, Toggle, 7, none },       { 7, true, Record, 7, none },   { 7, true, Play, 7, none },
    };

    auto& proc = p();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "state " << c.from << (c.events ? " with" : " without")
                                         << " events, op " << c.op);

        proc.recorderState = c.from;
        giveRecording ({});
        if (c.events)
            giveRecording ({ { 1.0, GestureType::density, 9, 0 } });

        proc.lastBarStart = 12.0;
        proc.cueBarStart = -1.0;
        proc.clearLiveOverrides();
        proc.liveOverrides.slots[LiveOverrides::density] = 9;
        for (auto& l : proc.liveOverrides.latched)
            l = -1;
        proc.liveOverrides.isLatched = false;
        proc.gestureNotes.clear();
        proc.gestureNotes.insert (64);

        switch (c.op)
        {
            case Toggle: proc.recorderToggle(); break;
            case Record: proc.recorderRecord(); break;
            case Play:   proc.recorderPlay(); break;
        }

        EXPECT_EQ (proc.getRecorderState(), c.to);
        EXPECT_EQ (proc.cueBarStart, (c.effects & mark) ? 12.0 : -1.0);
        EXPECT_EQ (proc.gestureNotes.empty(), (c.effects & release) != 0);
        EXPECT_EQ (proc.liveOverrides.isLatched.load(), (c.effects & latch) != 0);
        EXPECT_EQ (proc.liveOverrides.latched[LiveOverrides::density].load(), (c.effects & latch) ? 9 : -1);
        EXPECT_EQ (overrideOf (LiveOverrides::density), (c.effects & clear) ? -1 : 9);
        EXPECT_EQ (proc.gestureEvents.size(), c.events ? 1u : 0u);  // buttons never drop a recording
    }
}

TEST_F (RecorderTest, ArmingAndDisarmingWithinABarRecordsNothing)
{
    advance (1.0);
    p().recorderRecord();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Armed);

    advance (2.5);                       // the same bar: nothing starts yet
    p().recordGestureEvent (GestureType::density, 3, 0);
    p().recorderRecord();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Idle);

    advance (4.2);
    advance (8.2);
    EXPECT_EQ (p().getRecorderState(), RecorderState::Idle);
    EXPECT_TRUE (p().gestureEvents.empty());
}

TEST_F (RecorderTest, ARecordingRunsFromBarLineToBarLineAndClosesIntoALoop)
{
    set ("harmDensity", 6.0f);
    set ("weight", 13.0f);
    set ("rootNote", 7.0f);
    set ("stepCount", 12.0f);
    set ("type", 4.0f);
    set ("density", 5.0f);
    p().syncParameters();

    advance (1.0);
    p().recorderRecord();
    advance (4.25);                      // the next bar line starts it
    ASSERT_EQ (p().getRecorderState(), RecorderState::Recording);
    EXPECT_EQ (p().recordStartBeat, 4.0);

    const int32_t expectedStart[] = { 4, 5, 6, 13, 7, 12, 50, 100 };
    for (int i = 0; i < LiveOverrides::numSlots; ++i)
        EXPECT_EQ (p().startValues[i], expectedStart[i]) << "slot " << i;

    p().recordGestureEvent (GestureType::density, 9, 0);     // at beat 0.25 of the recording
    advance (9.0);
    p().recordGestureEvent (GestureType::stepNote, 3, 10);

    // Closing in the second bar: the loop ends at the next bar line, so it is two bars long.
    p().recorderRecord();
    ASSERT_EQ (p().getRecorderState(), RecorderState::Closing);
    p().recordGestureEvent (GestureType::density, 2, 0);     // no longer kept
    advance (11.9);
    EXPECT_EQ (p().getRecorderState(), RecorderState::Closing);

    advance (12.05);
    ASSERT_EQ (p().getRecorderState(), RecorderState::Playing);
    EXPECT_EQ (p().loopStartBeat, 12.0);
    EXPECT_EQ (p().loopLengthBeats, 8.0);

    // A restore event for the density, none for the step note, then the two gestures.
    ASSERT_EQ (p().gestureEvents.size(), 3u);
    const auto& e = p().gestureEvents;
    EXPECT_EQ (e[0].beat, 0.0);
    EXPECT_EQ (e[0].type, GestureType::density);
    EXPECT_EQ (e[0].arg, 5);
    EXPECT_EQ (e[1].beat, 0.25);
    EXPECT_EQ (e[1].arg, 9);
    EXPECT_EQ (e[2].beat, 5.0);
    EXPECT_EQ (e[2].type, GestureType::stepNote);
    EXPECT_EQ (e[2].value, 10);
}

TEST_F (RecorderTest, TheStartNotesAreWhatTheModePlaysFromAndTheHeldKeys)
{
    struct Case { int mode; std::vector<int> notes; };
    const Case cases[] = {
        { EngineMode::Algo, { 50 } },
        { EngineMode::Arp, { 50, 60, 62, 67 } },            // pitch classes above middle C
        { EngineMode::Counterpoint, { 50, 60, 62, 67 } },
        { EngineMode::Bass, { 40, 50, 52 } },               // note numbers as they are
    };

    for (const auto& c : cases)
    {
        set ("mode", (float) c.mode);
        p().syncParameters();
        p().arpNotes = { 7, 2, 12 };
        p().bassNotes = { 52, 40 };
        p().surfaceHeldNotes.clear();
        p().surfaceHeldNotes.insert (50);
        p().recorderState = RecorderState::Armed;
        p().cueBarStart = 0.0;

        advance (4.1);
        ASSERT_EQ (p().getRecorderState(), RecorderState::Recording);

        std::vector<int> notes;
        p().recordStartNotes.forEach ([&notes] (int n) { notes.push_back (n); });
        EXPECT_EQ (notes, c.notes) << "mode " << c.mode;
        EXPECT_TRUE (p().surfaceLatchedNotes == p().recordStartNotes);
        p().recorderState = RecorderState::Idle;
        p().recorderBeat = 0.0;
    }
}

TEST_F (RecorderTest, LoopsAreWholeBarsAndAtLeastOne)
{
    struct Case { double end; double bar; double loop; };
    const Case cases[] = {
        { 8.0, 4.0, 8.0 },
        { 8.0 + 4.0 * 5.0e-7, 4.0, 8.0 },   // a hair above the bar line, from beat arithmetic
        { 8.0 + 4.0 * 2.0e-6, 4.0, 12.0 },  // a real step into the next bar
        { 8.5, 4.0, 12.0 },
        { 1.0, 4.0, 4.0 },
        { 0.0, 4.0, 4.0 },
        { 6.0, 3.0, 6.0 },
    };

    for (const auto& c : cases)
    {
        giveRecording ({ { 0.5, GestureType::type, 3, 0 } }, 0.0);
        p().recordedTypes = 0;
        p().recordStartBeat = 0.0;
        p().barLengthBeats = c.bar;

        ASSERT_TRUE (p().closeRecording (c.end));
        EXPECT_DOUBLE_EQ (p().loopLengthBeats, c.loop) << "end " << c.end << " bar " << c.bar;
    }

    // Nothing recorded and nothing to restore: no loop.
    giveRecording ({}, 0.0);
    EXPECT_FALSE (p().closeRecording (8.0));
}

TEST_F (RecorderTest, ClosingPutsRestoreEventsInFrontInTypeOrderWithTheStartNotes)
{
    giveRecording ({ { 1.0, GestureType::gate, 150, 0 }, { 1.5, GestureType::keyboardNote, 40, 1 },
                     { 2.0, GestureType::type, 9, 0 } }, 0.0);
    p().recordedTypes = (1u << GestureType::gate) | (1u << GestureType::keyboardNote) | (1u << GestureType::type)
                      | (1u << GestureType::stepCount) | (1u << GestureType::stepNote);
    const int32_t start[] = { 2, 3, 4, 5, 6, 7, 8, 90 };
    std::copy (std::begin (start), std::end (start), p().startValues);
    p().recordStartNotes.insert (67);
    p().recordStartNotes.insert (60);

    ASSERT_TRUE (p().closeRecording (4.0));

    struct Expected { int type, arg, value; };
    const Expected expected[] = {
        { GestureType::type, 2, 0 }, { GestureType::stepCount, 7, 0 }, { GestureType::gate, 90, 0 },
        { GestureType::keyboardNote, 60, 1 }, { GestureType::keyboardNote, 67, 1 },
        { GestureType::gate, 150, 0 }, { GestureType::keyboardNote, 40, 1 }, { GestureType::type, 9, 0 },
    };

    ASSERT_EQ (p().gestureEvents.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = p().gestureEvents[i];
        EXPECT_EQ (e.type, expected[i].type) << i;
        EXPECT_EQ (e.arg, expected[i].arg) << i;
        EXPECT_EQ (e.value, expected[i].value) << i;
        EXPECT_EQ (e.beat, i < 5 ? 0.0 : 1.0 + 0.5 * (double) (i - 5)) << i;
    }
}

TEST_F (RecorderTest, ReplayLoopsAndJumpsBackToTheFirstEvent)
{
    giveRecording ({ { 0.0, GestureType::keyboardNote, 60, 1 },
                     { 2.0, GestureType::type, 5, 0 },
                     { 3.0, GestureType::keyboardNote, 72, 1 } });
    p().recorderState = RecorderState::Playing;
    p().loopStartBeat = 8.0;
    p().cueBarStart = 4.0;
    p().recorderBeat = 7.9;

    advance (8.1);
    EXPECT_EQ (p().replayIndex, 1u);
    EXPECT_EQ (overrideOf (LiveOverrides::type), -1);        // not ahead of its beat
    advance (10.0);
    EXPECT_EQ (overrideOf (LiveOverrides::type), 5);
    advance (11.5);
    EXPECT_EQ (takeReplayed(), (std::vector<std::pair<int, int>> { { 0x90, 60 }, { 0x90, 72 } }));

    // The next pass: the notes of the last one end (lowest first), the first event plays again.
    advance (12.2);
    EXPECT_EQ (p().loopStartBeat, 12.0);
    EXPECT_EQ (takeReplayed(), (std::vector<std::pair<int, int>> { { 0x80, 60 }, { 0x80, 72 }, { 0x90, 60 } }));

    // Several passes skipped at once land on the pass that holds the beat.
    advance (26.5);
    EXPECT_EQ (p().loopStartBeat, 24.0);
    EXPECT_EQ (p().replayIndex, 2u);
    takeReplayed();

    // The host jumps back: the pass restarts where the host now is, from the first event.
    advance (17.0);
    EXPECT_EQ (p().loopStartBeat, 17.0);
    EXPECT_EQ (p().replayIndex, 1u);
    EXPECT_EQ (takeReplayed(), (std::vector<std::pair<int, int>> { { 0x80, 60 }, { 0x90, 60 } }));
}

TEST_F (RecorderTest, CueWaitsForTheNextBarAndToggleWithoutEventsArmsInstead)
{
    giveRecording ({ { 0.0, GestureType::density, 4, 0 } });
    p().recorderState = RecorderState::Stopped;
    advance (5.0);

    p().recorderToggle();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Cued);
    advance (6.0);
    EXPECT_EQ (p().getRecorderState(), RecorderState::Cued);

    // The bar line starts playback; the first event plays with the following block.
    advance (8.0);
    EXPECT_EQ (p().getRecorderState(), RecorderState::Playing);
    EXPECT_EQ (overrideOf (LiveOverrides::density), -1);
    advance (8.1);
    EXPECT_EQ (overrideOf (LiveOverrides::density), 4);

    p().recorderToggle();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Stopped);
    p().stopLivePerformance();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Idle);

    p().recorderState = RecorderState::Stopped;
    p().recorderToggle();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Armed);
}

TEST_F (RecorderTest, TransportStopEndsEachStateAsItShould)
{
    struct Case { int from; bool events; bool recorded; int to; bool latched; };
    const Case cases[] = {
        { RecorderState::Idle, false, false, RecorderState::Idle, false },
        { RecorderState::Armed, false, false, RecorderState::Idle, false },
        { RecorderState::Armed, true, false, RecorderState::Stopped, false },
        { RecorderState::Recording, false, false, RecorderState::Idle, false },
        { RecorderState::Recording, false, true, RecorderState::Stopped, false },
        { RecorderState::Closing, false, true, RecorderState::Stopped, false },
        { RecorderState::Playing, true, false, RecorderState::Stopped, true },
        { RecorderState::Cued, true, false, RecorderState::Stopped, true },
        { RecorderState::Stopped, true, false, RecorderState::Stopped, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "state " << c.from);
        giveRecording ({});
        if (c.events)
            giveRecording ({ { 0.0, GestureType::accent, 20, 0 } });
        p().recorderState = c.from;
        p().recordedTypes = c.recorded ? 1u << GestureType::accent : 0u;
        p().startValues[LiveOverrides::accent] = 33;
        p().recordStartBeat = 4.0;
        p().lastBarStart = 12.0;
        p().liveOverrides.slots[LiveOverrides::accent] = 20;
        p().liveOverrides.isLatched = false;
        p().gestureNotes.insert (50);

        p().stopGestureRecorder();

        EXPECT_EQ (p().getRecorderState(), c.to);
        EXPECT_EQ (p().liveOverrides.isLatched.load(), c.latched);
        EXPECT_EQ (overrideOf (LiveOverrides::accent), -1);
        EXPECT_TRUE (p().gestureNotes.empty());
        if (c.latched)
        {
            EXPECT_EQ (p().liveOverrides.latched[LiveOverrides::accent].load(), 20);
        }
        if (c.recorded)
        {
            // Closed at the last bar line it passed: two bars after the start.
            EXPECT_EQ (p().loopLengthBeats, 8.0);
            EXPECT_EQ (p().gestureEvents[0].arg, 33);
        }
    }
}

TEST_F (RecorderTest, TheClearActionDropsEverythingWithoutLatching)
{
    giveRecording ({ { 0.0, GestureType::weight, 3, 0 } });
    p().recorderState = RecorderState::Playing;
    p().liveOverrides.slots[LiveOverrides::weight] = 3;
    p().surfaceHeldNotes.insert (61);
    p().surfaceLatchedNotes.insert (61);
    p().recordStartNotes.insert (62);

    p().getLaunchpadController()->recorderClear();

    EXPECT_EQ (p().getRecorderState(), RecorderState::Idle);
    EXPECT_EQ (overrideOf (LiveOverrides::weight), -1);
    EXPECT_FALSE (p().liveOverrides.isLatched.load());
    EXPECT_TRUE (p().gestureEvents.empty() && p().surfaceHeldNotes.empty()
                 && p().surfaceLatchedNotes.empty() && p().recordStartNotes.empty());
}

TEST_F (RecorderTest, TheAudioThreadNeverWaitsForASurfaceHoldingTheLock)
{
    giveRecording ({ { 0.0, GestureType::gate, 150, 0 } });
    p().recorderState = RecorderState::Playing;
    p().liveOverrides.slots[LiveOverrides::gate] = 150;
    p().recorderBeat = 7.9;
    p().cueBarStart = 4.0;

    {
        // A surface is inside a recorder operation: the block skips replay and remembers the
        // stop (a spin lock is not re-entrant, so this thread's try fails as the audio thread's
        // would).
        const juce::SpinLock::ScopedLockType surface (p().recorderLock);
        p().loopStartBeat = 100.0;
        advance (8.1);
        EXPECT_EQ (p().recorderBeat, 7.9);
        p().stopGestureRecorder();
        EXPECT_TRUE (p().recorderStopPending);
        EXPECT_EQ (p().getRecorderState(), RecorderState::Playing);
    }

    // The first block that gets the lock serves the stop, transport stopped or not.
    head.playing = false;
    runBlock();
    EXPECT_FALSE (p().recorderStopPending);
    EXPECT_EQ (p().getRecorderState(), RecorderState::Stopped);
    EXPECT_EQ (overrideOf (LiveOverrides::gate), -1);
    EXPECT_EQ (p().liveOverrides.latched[LiveOverrides::gate].load(), 150);
}

//==================================================================================================
// Through played blocks: the host's transport, the Launchpad's hooks and the effective values.

struct RecorderPlaybackTest : RecorderTest
{
    void SetUp() override
    {
        prepare (48000.0, 6000);   // a quarter beat per block at 120 bpm: exact positions
        head.bpm = 120.0;
    }

    /** One block without input: the fixture's buffer still holds the last block's output. */
    void block()
    {
        midi.clear();
        runBlock();
    }

    void runUntil (double ppq)
    {
        while (head.ppq < ppq)
            block();
    }

    LaunchpadController& pad() { return *p().getLaunchpadController(); }
};

TEST_F (RecorderPlaybackTest, EveryPassStartsFromTheRecordedStartValues)
{
    set ("density", 3.0f);
    head.playing = true;
    block();

    pad().recorderToggle();              // armed in bar 0
    runUntil (4.0);
    block();
    ASSERT_EQ (p().getRecorderState(), RecorderState::Recording);

    runUntil (5.0);
    pad().setDensity (9);
    runUntil (6.0);
    pad().setDensity (12);
    pad().recorderToggle();              // closes at beat 8
    runUntil (7.0);
    EXPECT_EQ (p().getEffectiveDensity(), 12);   // the parameter, written by the setter

    struct Probe { double at; int density; };
    const Probe probes[] = {
        { 8.4, 3 },      // the pass starts from the density in force when recording began
        { 9.4, 9 },
        { 10.4, 12 },
        { 12.4, 3 },     // and so does the next one
        { 13.4, 9 },
    };

    for (const auto& probe : probes)
    {
        runUntil (probe.at);
        EXPECT_EQ (p().getRecorderState(), RecorderState::Playing);
        EXPECT_EQ (p().getEffectiveDensity(), probe.density) << "at beat " << probe.at;
        EXPECT_EQ (raw ("density"), 12.0f);  // replay leaves the parameter alone
    }

    // The host stops mid-pass: the override ends, its value is latched for the timer.
    head.playing = false;
    block();
    EXPECT_EQ (p().getRecorderState(), RecorderState::Stopped);
    EXPECT_EQ (p().getEffectiveDensity(), 12);
    EXPECT_TRUE (p().liveOverrides.isLatched.load());
    EXPECT_EQ (p().liveOverrides.latched[LiveOverrides::density].load(), 9);
}

TEST_F (RecorderPlaybackTest, ReplayedKeysArriveAsInputNotesOfTheNextBlock)
{
    head.playing = true;
    block();

    p().recorderRecord();
    runUntil (4.0);
    block();
    ASSERT_EQ (p().getRecorderState(), RecorderState::Recording);

    // The monome reports a key it played itself; the key is never released in the recording.
    p().getMonomeController()->recordEvent (GestureType::keyboardNote, 62, 1);
    p().recorderRecord();
    runUntil (8.0);
    block();                             // the bar line closes the loop
    ASSERT_EQ (p().getRecorderState(), RecorderState::Playing);
    EXPECT_FALSE (p().inputNoteHeld);

    block();                             // replays the note-on
    EXPECT_TRUE (p().gestureNotes.contains (62));
    EXPECT_FALSE (p().inputNoteHeld);    // it is the next block's input
    block();
    EXPECT_TRUE (p().inputNoteHeld);

    // At the loop's end the replayed key is released, then pressed again by the new pass.
    runUntil (12.0);
    block();
    block();
    EXPECT_TRUE (p().inputNoteHeld);
    EXPECT_EQ ((int) p().inputNoteCount, 1);
}
} // namespace
