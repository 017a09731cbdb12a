// The sender on its own: the ring, the pending list, flush markers, the note bookkeeping that
// keeps hardware from hanging notes, and the thread delivering in order and never early.
// Most cases step the consumer by hand with the thread stopped, so they depend on no timing.

#include "midi/QuirnMidiOut.h"
#include "tests/unit/DirectMidiOutFakes.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using QuirnMidiOut::Sender;
using QuirnMidiOut::TimedMidiEvent;
using quirntest::FakeMidiOutputPort;
using quirntest::FakePortLog;

bool pushBytes (Sender& s, double timeMs, std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> data (bytes);
    return s.pushMessage (timeMs, data.data(), (int) data.size());
}

bool pushNoteOn (Sender& s, double t, int channel, int key, int velocity)
{
    return pushBytes (s, t, { (uint8_t) (0x90 | (channel - 1)), (uint8_t) key, (uint8_t) velocity });
}

bool pushNoteOff (Sender& s, double t, int channel, int key)
{
    return pushBytes (s, t, { (uint8_t) (0x80 | (channel - 1)), (uint8_t) key, 0 });
}

bool pushController (Sender& s, double t, int channel, int number, int value)
{
    return pushBytes (s, t, { (uint8_t) (0xb0 | (channel - 1)), (uint8_t) number, (uint8_t) value });
}

std::vector<uint8_t> bytesOf (const TimedMidiEvent& e) { return { e.bytes, e.bytes + e.size }; }

std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

struct SteppedSender : ::testing::Test
{
    Sender sender;
    std::shared_ptr<FakePortLog> log = std::make_shared<FakePortLog>();
    FakeMidiOutputPort port { "Port", log };

    void SetUp() override { sender.setOutput (&port); }

    std::vector<double> pendingTimes() const
    {
        std::vector<double> times;
        for (auto& e : sender.getPending())
            times.push_back (e.timeMs);
        return times;
    }
};

TEST (SenderEvents, NoteOnMeansStatus9WithVelocityAboveZero)
{
    struct Case { std::vector<uint8_t> bytes; bool noteOn; };
    const Case cases[] = {
        { { 0x90, 60, 100 }, true },
        { { 0x9f, 0, 1 }, true },      // channel 16, lowest velocity
        { { 0x90, 60, 0 }, false },    // velocity 0 is a note-off
        { { 0x80, 60, 64 }, false },
        { { 0xa0, 60, 64 }, false },   // key pressure
        { { 0x90, 60 }, false },       // too short to be a note
    };

    for (const auto& c : cases)
    {
        TimedMidiEvent e;
        std::copy (c.bytes.begin(), c.bytes.end(), e.bytes);
        e.size = (int32_t) c.bytes.size();
        EXPECT_EQ (QuirnMidiOut::isNoteOnEvent (e), c.noteOn) << std::hex << (int) c.bytes[0];
    }
}

TEST_F (SteppedSender, PendingIsSortedByDueTimeAndEqualTimesKeepArrivalOrder)
{
    pushController (sender, 30.0, 1, 1, 1);
    pushController (sender, 10.0, 1, 1, 2);
    pushController (sender, 20.0, 1, 1, 3);
    pushController (sender, 10.0, 1, 1, 4);   // same time as the second: goes after it
    sender.drainQueue();
    pushController (sender, 10.0, 1, 1, 5);   // a later drain: still after both
    pushController (sender, 5.0, 1, 1, 6);
    sender.drainQueue();

    std::vector<int> values;
    for (auto& e : sender.getPending())
        values.push_back (e.bytes[2]);
    EXPECT_EQ (values, (std::vector<int> { 6, 2, 4, 5, 3, 1 }));
    EXPECT_EQ (pendingTimes(), (std::vector<double> { 5, 10, 10, 10, 20, 30 }));

    // Everything due at 10 goes, in order; the rest waits.
    sender.sendDueEvents (10.0);
    const auto sent = log->messages();
    std::vector<int> sentValues;
    for (auto& m : sent)
        sentValues.push_back (m.message.getControllerValue());
    EXPECT_EQ (sentValues, (std::vector<int> { 6, 2, 4, 5 }));
    EXPECT_EQ (pendingTimes(), (std::vector<double> { 20, 30 }));
}

TEST_F (SteppedSender, FlushDropsPendingNoteOnsAndMakesTheRestDueAtOnce)
{
    pushNoteOn (sender, 50.0, 1, 60, 100);
    pushNoteOff (sender, 40.0, 1, 48);        // due before the marker: keeps its time
    pushController (sender, 90.0, 1, 7, 99);
    pushNoteOn (sender, 100.0, 1, 62, 90);
    pushNoteOn (sender, 120.0, 1, 64, 0);     // a note-off in note-on clothing: stays
    pushNoteOff (sender, 150.0, 1, 62);
    sender.drainQueue();

    // The block that stops the transport: the marker, then its own note-offs at the block time.
    ASSERT_TRUE (sender.pushFlush (80.0));
    pushNoteOff (sender, 80.0, 1, 60);
    sender.drainQueue();

    std::vector<std::vector<uint8_t>> bytes;
    for (auto& e : sender.getPending())
        bytes.push_back (bytesOf (e));

    const std::vector<std::vector<uint8_t>> expected {
        { 0x80, 48, 0 }, { 0xb0, 7, 99 }, { 0x90, 64, 0 }, { 0x80, 62, 0 }, { 0x80, 60, 0 }
    };
    EXPECT_EQ (bytes, expected);
    EXPECT_EQ (pendingTimes(), (std::vector<double> { 40, 80, 80, 80, 80 }));
}

TEST_F (SteppedSender, RingHoldsAtMost1023EventsAndLaterOnesAreLost)
{
    for (int i = 0; i < Sender::capacity - 1; ++i)
        ASSERT_TRUE (pushController (sender, 1.0 + i, 1, i % 120, i % 128)) << i;

    EXPECT_FALSE (pushController (sender, 5000.0, 1, 1, 1));
    EXPECT_FALSE (sender.pushFlush (5000.0));
    EXPECT_EQ (sender.getNumQueued(), Sender::capacity - 1);

    sender.drainQueue();
    ASSERT_EQ (sender.getPending().size(), (size_t) Sender::capacity - 1);
    EXPECT_EQ (sender.getPending().back().timeMs, (double) Sender::capacity - 1);   // the lost one never arrived

    // Draining makes room again, across the ring's wrap.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (pushController (sender, 2000.0, 1, 1, i));
}

TEST_F (SteppedSender, OnlyMessagesOfOneToThreeBytesAreAccepted)
{
    const uint8_t sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    EXPECT_FALSE (sender.pushMessage (1.0, sysex, 6));
    EXPECT_FALSE (sender.pushMessage (1.0, sysex, 0));
    EXPECT_FALSE (sender.pushMessage (1.0, nullptr, 3));
    EXPECT_TRUE (pushBytes (sender, 1.0, { 0xf8 }));
    EXPECT_TRUE (pushBytes (sender, 1.0, { 0xc0, 5 }));
    EXPECT_TRUE (pushBytes (sender, 1.0, { 0x90, 60, 1 }));

    sender.drainQueue();
    sender.sendDueEvents (1.0);
    const auto sent = log->messages();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (bytesOf (sent[0].message), (std::vector<uint8_t> { 0xf8 }));
    EXPECT_EQ (bytesOf (sent[1].message), (std::vector<uint8_t> { 0xc0, 5 }));
    EXPECT_EQ (bytesOf (sent[2].message), (std::vector<uint8_t> { 0x90, 60, 1 }));
}

TEST_F (SteppedSender, WithoutAPortDueEventsAreDiscarded)
{
    sender.setOutput (nullptr);
    pushNoteOn (sender, 1.0, 1, 60, 100);
    pushNoteOn (sender, 9.0, 1, 62, 100);
    sender.drainQueue();
    sender.sendDueEvents (5.0);

    EXPECT_EQ (log->size(), 0u);
    EXPECT_EQ (pendingTimes(), (std::vector<double> { 9.0 }));
    EXPECT_EQ (sender.getNumSoundingNotes(), 0);   // nothing sounds that was never sent
}

TEST_F (SteppedSender, ReleaseEndsExactlyTheNotesStillSounding)
{
    pushNoteOn (sender, 1.0, 1, 60, 100);
    pushNoteOn (sender, 1.0, 2, 64, 100);
    pushNoteOn (sender, 1.0, 2, 64, 90);       // stacked: needs two note-offs
    pushNoteOn (sender, 1.0, 3, 67, 100);
    pushNoteOff (sender, 2.0, 3, 67);
    pushNoteOn (sender, 1.0, 4, 70, 100);
    pushNoteOn (sender, 2.0, 4, 70, 0);        // velocity 0 ends it
    pushNoteOn (sender, 1.0, 5, 72, 100);
    pushNoteOn (sender, 1.0, 5, 74, 100);
    pushController (sender, 2.0, 5, 123, 0);   // all notes off on channel 5
    pushNoteOff (sender, 2.0, 6, 50);          // a stray note-off changes nothing
    pushNoteOn (sender, 50.0, 7, 80, 100);     // never sent
    sender.drainQueue();
    sender.sendDueEvents (2.0);

    EXPECT_EQ (sender.getNumSoundingNotes(), 3);

    auto releaseLog = std::make_shared<FakePortLog>();
    FakeMidiOutputPort releasePort ("Port", releaseLog);
    sender.releaseSoundingNotes (releasePort);

    std::vector<std::pair<int, int>> offs;
    for (const auto& m : releaseLog->messages())
    {
        ASSERT_TRUE (m.message.isNoteOff (true));
        offs.push_back ({ m.message.getChannel(), m.message.getNoteNumber() });
    }
    EXPECT_EQ (offs, (std::vector<std::pair<int, int>> { { 1, 60 }, { 2, 64 }, { 2, 64 } }));
    EXPECT_EQ (sender.getNumSoundingNotes(), 0);

    // Forgotten once released: a second release sends nothing.
    sender.releaseSoundingNotes (releasePort);
    EXPECT_EQ (releaseLog->size(), 3u);
}

TEST (SenderThread, DeliversEveryEventInDueOrderAndNeverEarly)
{
    auto log = std::make_shared<FakePortLog>();
    FakeMidiOutputPort port ("Port", log);
    Sender sender;

    for (int interval : { 1, 10 })
    {
        sender.setWaitIntervalMs (interval);
        sender.startSending (port);

        // Scrambled due times 5..65 ms after a start far enough ahead that all of them are
        // queued before the first is due, even when this thread loses the processor between
        // two pushes; pairs of equal time.
        const double start = juce::Time::getMillisecondCounterHiRes() + 200.0;
        const int offsets[] = { 40, 5, 65, 5, 20, 40, 33, 12, 65, 27 };
        for (int i = 0; i < (int) std::size (offsets); ++i)
            pushController (sender, start + offsets[i], 1, 1, i);

        const size_t expected = (size_t) std::size (offsets) * (interval == 1 ? 1 : 2);
        for (int waited = 0; log->size() < expected && waited < 3000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        sender.stopSending();
        const auto all = log->messages();
        ASSERT_EQ (all.size(), expected) << "interval " << interval;

        // Due order: by offset, equal offsets in the order queued.
        const std::vector<int> order { 1, 3, 7, 4, 9, 6, 0, 5, 2, 8 };
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto& sent = all[expected - order.size() + i];
            EXPECT_EQ (sent.message.getControllerValue(), order[i]) << "interval " << interval << " #" << i;
            EXPECT_GE (sent.sentMs, start + offsets[order[i]]) << "sent early, interval " << interval;
        }
    }
}

TEST (SenderThread, StopEmptiesTheQueueAndDetachesThePort)
{
    auto log = std::make_shared<FakePortLog>();
    FakeMidiOutputPort port ("Port", log);
    Sender sender;
    sender.startSending (port);

    // Due long after the test: the stop finds it in the pending list, however slowly this
    // thread gets there.
    const double now = juce::Time::getMillisecondCounterHiRes();
    pushNoteOn (sender, now + 600000.0, 1, 60, 100);
    for (int waited = 0; sender.getNumQueued() > 0 && waited < 10000; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_EQ (sender.getNumQueued(), 0) << "the thread never drained the ring";
    sender.stopSending();

    EXPECT_FALSE (sender.isThreadRunning());
    EXPECT_TRUE (sender.getPending().empty());
    EXPECT_EQ (sender.getNumQueued(), 0);

    // Whatever the stepped consumer finds now has nowhere to go.
    pushNoteOn (sender, 1.0, 1, 62, 100);
    sender.drainQueue();
    sender.sendDueEvents (now + 1000.0);
    EXPECT_EQ (log->size(), 0u);
}
} // namespace
