// The direct MIDI output as the processor drives it, against fake ports: how a block's MIDI
// becomes timed events, opening, switching and closing ports, the notes a port is left with,
// the block path, the audio thread's side staying allocation-free, and the hand-over between
// the message thread and the audio thread.
//
// Where a case inspects the queue, it stops the sender thread right after opening the port and
// steps the consumer by hand; the port stays attached, so the processor cannot tell.

#include "tests/unit/AllocationCounter.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/EngineTestSupport.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace
{
using quirntest::FakeMidiOutputProvider;
using quirntest::FakePortLog;
using quirntest::ScopedAllocationCount;

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    for (int waited = 0; waited < timeoutMs; ++waited)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return condition();
}

juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

struct DirectMidiOutTest : quirntest::EngineFixture
{
    FakeMidiOutputProvider ports;
    std::unique_ptr<QuirnMidiOut::ScopedMidiOutputProvider> installed;

    void SetUp() override
    {
        ports.addPort ("Synth A");
        ports.addPort ("Synth B");
        ports.addPort ("Broken", false);
        installed = std::make_unique<QuirnMidiOut::ScopedMidiOutputProvider> (ports);
        prepareAt (48000.0, 512);
    }

    void TearDown() override
    {
        processor.reset();
        installed.reset();
    }

    /** Prepares as the host adapter does: the framework learns the rate too. */
    void prepareAt (double rate, int block)
    {
        prepare (rate, block);
        p().setRateAndBufferSizeDetails (rate, block);
    }

    /** Opens a port and stops the sender thread, leaving the port attached. */
    void openStepped (const juce::String& name)
    {
        p().openMidiOutput (name);
        ASSERT_NE (p().activeMidiOut.load(), nullptr) << name;
        p().midiOutSender.stopThread (500);
    }

    const std::vector<QuirnMidiOut::TimedMidiEvent>& drained()
    {
        p().midiOutSender.drainQueue();
        return p().midiOutSender.getPending();
    }

    void sendEverythingPending()
    {
        p().midiOutSender.drainQueue();
        p().midiOutSender.sendDueEvents (2.0e12);
    }

    std::vector<double> drainedTimes()
    {
        std::vector<double> times;
        for (auto& e : drained())
            times.push_back (e.timeMs);
        return times;
    }

    /** Lets a stopped block build the first pattern, then gives every cell of its lead rows an
        accent: whichever row plays, every step sounds (a generated pattern may rest through the
        few steps a short test plays). */
    void soundEveryStep()
    {
        const bool playing = head.playing;
        head.playing = false;
        runBlock();
        head.playing = playing;

        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                p().leadPattern.velocity[r][c] = 2;
    }

    static std::vector<int> controllerNumbers (const std::vector<quirntest::SentMidi>& sent)
    {
        std::vector<int> numbers;
        for (auto& m : sent)
            numbers.push_back (m.message.isController() ? m.message.getControllerNumber() : -1);
        return numbers;
    }
};

//==============================================================================
TEST_F (DirectMidiOutTest, TimedPathPlacesSamplePositionsAfterTheLeadAndTracksTheBlockClock)
{
    struct Case { double rate; int block; };
    const Case cases[] = { { 48000.0, 512 }, { 44100.0, 256 }, { 96000.0, 64 }, { 44100.0, 1024 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.block));
        prepareAt (c.rate, c.block);
        openStepped ("Synth A");

        const double lead = p().getMidiOutLeadMs();
        const double msPerSample = 1000.0 / c.rate;

        // First block: no prediction yet, so the base is the block clock plus the lead.
        const int positions[] = { 0, 1, c.block / 2, c.block / 2, c.block - 1 };
        juce::MidiBuffer block;
        for (int i = 0; i < (int) std::size (positions); ++i)
            block.addEvent (cc (1, 1, i), positions[i]);

        p().blockStartMs = 10000.0;
        p().queueMidiOut (block, c.block, false, false);

        const double base1 = 10000.0 + lead;
        const auto& first = drained();
        ASSERT_EQ (first.size(), std::size (positions));
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ (first[i].bytes[2], i) << "order";
            EXPECT_NEAR (first[i].timeMs, base1 + positions[i] * msPerSample, 1e-9);
        }
        const double predicted1 = base1 + c.block * msPerSample;
        EXPECT_NEAR (p().midiOutPredictedMs.load(), predicted1, 1e-9);
        sendEverythingPending();

        // The next block is called 0.4 ms late: the base moves by 2 % of that.
        juce::MidiBuffer one;
        one.addEvent (cc (1, 2, 0), 0);
        p().blockStartMs = 10000.0 + c.block * msPerSample + 0.4;
        p().queueMidiOut (one, c.block, false, false);
        const double base2 = predicted1 + 0.02 * 0.4;
        EXPECT_NEAR (drainedTimes().at (0), base2, 1e-9);
        sendEverythingPending();

        // A jump by more than the lead is followed at once.
        p().blockStartMs += 3.0 * lead + 100.0;
        p().queueMidiOut (one, c.block, false, false);
        EXPECT_NEAR (drainedTimes().at (0), p().blockStartMs + lead, 1e-9);
        sendEverythingPending();
    }
}

TEST_F (DirectMidiOutTest, ImmediatePathMakesEverythingDueAtTheBlockClockWithoutLead)
{
    enum class Why { immediate, offline, noSampleRate };

    for (auto why : { Why::immediate, Why::offline, Why::noSampleRate })
    {
        SCOPED_TRACE ((int) why);
        prepareAt (48000.0, 512);
        p().setNonRealtime (why == Why::offline);
        if (why == Why::noSampleRate)
            p().setRateAndBufferSizeDetails (0.0, 512);
        openStepped ("Synth A");

        juce::MidiBuffer block;
        block.addEvent (cc (1, 1, 0), 0);
        block.addEvent (cc (1, 1, 1), 300);
        block.addEvent (cc (1, 1, 2), 511);

        p().midiOutPredictedMs.store (777.0);
        p().blockStartMs = 5000.0;
        p().queueMidiOut (block, 512, why == Why::immediate, false);

        EXPECT_EQ (drainedTimes(), (std::vector<double> { 5000.0, 5000.0, 5000.0 }));
        EXPECT_EQ (p().midiOutPredictedMs.load(), 0.0);
        sendEverythingPending();
    }
}

TEST_F (DirectMidiOutTest, OnlyShortMessagesAtSaneTimesAreQueued)
{
    openStepped ("Synth A");

    juce::MidiBuffer block;
    const uint8_t sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    block.addEvent (sysex, 6, 0);
    block.addEvent (juce::MidiMessage::midiClock(), 1);                 // 1 byte
    block.addEvent (juce::MidiMessage::programChange (1, 5), 2);        // 2 bytes
    block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);

    struct Case { double blockStartMs; bool immediate; size_t queued; };
    const Case cases[] = {
        { 5000.0, true, 3 },
        { 5000.0, false, 3 },
        { 0.0, true, 0 },          // a clock that has not started
        { 2.0e12, true, 0 },       // beyond any sane clock
        { -100.0, false, 0 },      // before the clock's start even with the lead
    };

    for (const auto& c : cases)
    {
        p().midiOutPredictedMs.store (0.0);
        p().blockStartMs = c.blockStartMs;
        p().queueMidiOut (block, 512, c.immediate, false);
        EXPECT_EQ (drained().size(), c.queued) << c.blockStartMs << " " << c.immediate;
        sendEverythingPending();
    }

    const auto sent = ports.lastOpeningOf ("Synth A")->messages();
    ASSERT_EQ (sent.size(), 6u);
    EXPECT_EQ (sent[0].message.getRawDataSize(), 1);
    EXPECT_EQ (sent[1].message.getRawDataSize(), 2);
    EXPECT_EQ (sent[2].message.getRawDataSize(), 3);
}

TEST_F (DirectMidiOutTest, AFullQueueKeepsTheFirst1023EventsAndLosesTheRest)
{
    openStepped ("Synth A");

    juce::MidiBuffer big;
    big.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    for (int i = 1; i < 1100; ++i)
        big.addEvent (cc (1 + i / 128 % 16, 1, i % 128), i);

    p().blockStartMs = 5000.0;
    p().queueMidiOut (big, 2048, false, false);
    EXPECT_EQ (p().midiOutSender.getNumQueued(), 1023);

    // The stop block's flush marker finds no room either, so none of its messages go: they
    // would otherwise overtake a flush that never happens.
    juce::MidiBuffer stop;
    stop.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    p().queueMidiOut (stop, 512, true, true);
    EXPECT_EQ (p().midiOutSender.getNumQueued(), 1023);

    const auto& pending = drained();
    ASSERT_EQ (pending.size(), 1023u);
    EXPECT_TRUE (QuirnMidiOut::isNoteOnEvent (pending.front()));        // no flush was applied
    EXPECT_EQ (pending.back().bytes[2], 1022 % 128);                    // event 1022 is the last kept
    EXPECT_EQ (pending.back().bytes[0], 0xb0 | (1022 / 128 % 16));
}

TEST_F (DirectMidiOutTest, StopFlushDropsQueuedNoteOnsAndSendsTheRestAtOnce)
{
    openStepped ("Synth A");

    juce::MidiBuffer playing;
    playing.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    playing.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
    playing.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 500);
    p().blockStartMs = 5000.0;
    p().queueMidiOut (playing, 512, false, false);

    juce::MidiBuffer stop;
    stop.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
    p().blockStartMs = 5001.0;
    p().queueMidiOut (stop, 512, true, true);

    const auto& pending = drained();
    ASSERT_EQ (pending.size(), 2u);
    EXPECT_EQ (pending[0].bytes[0], 0x80);
    EXPECT_EQ (pending[0].bytes[1], 60);
    EXPECT_EQ (pending[1].bytes[1], 62);
    EXPECT_EQ (pending[0].timeMs, 5001.0);
    EXPECT_EQ (pending[1].timeMs, 5001.0);
}

//==============================================================================
TEST_F (DirectMidiOutTest, OpeningSwitchingAndClosingPorts)
{
    auto& p = this->p();
    auto expectOpenOn = [&] (const juce::String& name, size_t opening)
    {
        EXPECT_EQ (p.midiOutName, name);
        ASSERT_NE (p.midiOutDevice, nullptr);
        EXPECT_EQ (p.activeMidiOut.load(), p.midiOutDevice.get());
        EXPECT_EQ (p.midiOutDevice->name(), name);
        EXPECT_TRUE (p.midiOutSender.isThreadRunning());
        ASSERT_EQ (ports.openingsOf (name).size(), opening);
        EXPECT_FALSE (ports.openingsOf (name).back()->isClosed());
    };
    auto expectClosed = [&]
    {
        EXPECT_TRUE (p.midiOutName.isEmpty());
        EXPECT_EQ (p.midiOutDevice, nullptr);
        EXPECT_EQ (p.activeMidiOut.load(), nullptr);
        EXPECT_FALSE (p.midiOutSender.isThreadRunning());
    };
    // The port being left hears all notes off on channels 1 to 16, in order, and nothing else
    // (no note sounded on it).
    auto expectLeftCleanly = [&] (const std::shared_ptr<FakePortLog>& log)
    {
        const auto sent = log->messages();
        ASSERT_EQ (sent.size(), 16u);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_TRUE (sent[(size_t) i].message.isAllNotesOff());
            EXPECT_EQ (sent[(size_t) i].message.getChannel(), i + 1);
        }
    };
    auto takeRelease = [&] { return p.releaseNotesRequest.exchange (false); };

    p.openMidiOutput ("Synth A");
    expectOpenOn ("Synth A", 1);
    EXPECT_TRUE (takeRelease());
    EXPECT_EQ (ports.lastOpeningOf ("Synth A")->size(), 0u);

    p.openMidiOutput ("Synth B");
    expectOpenOn ("Synth B", 1);
    EXPECT_TRUE (ports.openingsOf ("Synth A")[0]->isClosed());
    expectLeftCleanly (ports.openingsOf ("Synth A")[0]);
    EXPECT_TRUE (takeRelease());

    // The same name again: all notes off there, and a fresh opening.
    p.openMidiOutput ("Synth B");
    expectOpenOn ("Synth B", 2);
    expectLeftCleanly (ports.openingsOf ("Synth B")[0]);
    EXPECT_TRUE (ports.openingsOf ("Synth B")[0]->isClosed());

    // A port that will not open: the previous one stays in service.
    p.openMidiOutput ("Broken");
    expectOpenOn ("Synth B", 2);
    EXPECT_TRUE (takeRelease());
    juce::MidiBuffer block;
    block.addEvent (cc (1, 1, 1), 0);
    p.blockStartMs = juce::Time::getMillisecondCounterHiRes();
    p.queueMidiOut (block, 512, true, false);
    EXPECT_TRUE (waitFor ([&] { return ports.lastOpeningOf ("Synth B")->size() == 17; }));

    // Names are matched exactly; a name no port has closes the output, and is kept: the output
    // waits for that port.
    p.openMidiOutput ("synth b");
    EXPECT_EQ (p.midiOutName, "synth b");
    EXPECT_TRUE (p.isMidiOutputWaiting());
    EXPECT_EQ (p.midiOutDevice, nullptr);
    EXPECT_EQ (p.activeMidiOut.load(), nullptr);
    EXPECT_FALSE (p.midiOutSender.isThreadRunning());
    EXPECT_TRUE (ports.openingsOf ("Synth B")[1]->isClosed());
    EXPECT_TRUE (takeRelease());
    p.openMidiOutput ("");
    expectClosed();
    EXPECT_TRUE (takeRelease());

    // Nothing open and a port that will not open: stays closed.
    p.openMidiOutput ("Broken");
    expectClosed();

    p.openMidiOutput ("Synth A");
    expectOpenOn ("Synth A", 2);
    p.openMidiOutput ("");
    expectClosed();
    expectLeftCleanly (ports.openingsOf ("Synth A")[1]);
    EXPECT_TRUE (ports.openingsOf ("Synth A")[1]->isClosed());
    EXPECT_TRUE (takeRelease());

    // Closing with nothing open still asks the engine to end its notes.
    p.openMidiOutput ("");
    expectClosed();
    EXPECT_TRUE (takeRelease());
}

TEST_F (DirectMidiOutTest, TheOutputIndexParameterChoosesThePortWhenItChanges)
{
    // Three outputs: "Synth A", "Synth B" and "Broken" (listed, but will not open). The
    // connection manager acts on a changed "midiOutIndex" only.
    auto& p = this->p();
    p.releaseNotesRequest = false;
    p.updateSurfaceConnections();   // the first run applies index 0: nothing open
    EXPECT_EQ (p.midiOutDevice, nullptr);
    // ... and nothing to close: the notes sounding now must not be ended by the next block.
    EXPECT_FALSE (p.releaseNotesRequest.load());

    struct Case { int index; const char* open; size_t openingsOfA, openingsOfB; };
    const Case cases[] = {
        { 1, "Synth A", 1, 0 },
        { 1, "Synth A", 1, 0 },     // unchanged: no new opening
        { 2, "Synth B", 1, 1 },
        { 3, "Synth B", 1, 1 },     // will not open: the open port stays in service
        { 5, "", 1, 1 },            // past the end of the list: closed
        { 2, "Synth B", 1, 2 },
        { 0, "", 1, 2 },            // the host's output
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        set ("midiOutIndex", (float) c.index);
        p.updateSurfaceConnections();

        EXPECT_EQ (p.midiOutName, juce::String (c.open));
        EXPECT_EQ (p.activeMidiOut.load() != nullptr, *c.open != 0);
        if (*c.open != 0)
        {
            ASSERT_NE (p.midiOutDevice, nullptr);
            EXPECT_EQ (p.midiOutDevice->name(), juce::String (c.open));
        }
        EXPECT_EQ (ports.openingsOf ("Synth A").size(), c.openingsOfA);
        EXPECT_EQ (ports.openingsOf ("Synth B").size(), c.openingsOfB);
        EXPECT_EQ ((int) p.appliedSurfaceSettings.midiOutIndex, c.index);
    }
}

// A project whose port the system lacks when it is opened (a synth unplugged, a port its host
// makes later) keeps naming the port, plays to the host meanwhile, and moves to the port once it
// appears: on the processor's own timer, with no editor open, and as no edit of the project.
TEST_F (DirectMidiOutTest, AProjectKeepsTheOutputPortItNamesUntilThePortAppears)
{
    auto savedPort = [] (const juce::MemoryBlock& state)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        auto* counterpoint = xml != nullptr ? xml->getChildByName ("counterpoint") : nullptr;
        return counterpoint != nullptr ? counterpoint->getStringAttribute ("midiOut") : juce::String ("(none)");
    };
    auto saved = [] (NewProjectAudioProcessor& from)
    {
        juce::MemoryBlock block;
        from.getStateInformation (block);
        return block;
    };
    auto hostNoteOns = [&]
    {
        int count = 0;
        for (const auto m : midi)
            count += m.getMessage().isNoteOn() ? 1 : 0;
        return count;
    };

    // Saved with "Synth B" chosen, second in the list then.
    p().openMidiOutput ("Synth B");
    set ("midiOutIndex", 2.0f);
    juce::MemoryBlock state;
    p().getStateInformation (state);
    ASSERT_EQ (savedPort (state), "Synth B");

    // Opened again where "Synth B" is missing and another port has its place in the list.
    processor.reset();
    ports.removeAllPorts();
    ports.addPort ("Synth A");
    ports.addPort ("Other");
    prepareAt (48000.0, 512);
    auto& p = this->p();
    const auto changesBefore = p.stateChangeCount.load();
    p.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (p.midiOutName, "Synth B");
    EXPECT_EQ (p.activeMidiOut.load(), nullptr);
    EXPECT_FALSE (p.midiOutSender.isThreadRunning());

    // The settings sync and the connection manager give the missing port no position, and
    // neither closes it nor opens the port now in its old place.
    for (int tick = 0; tick < 5; ++tick)
        p.timerCallback();
    EXPECT_EQ (raw ("midiOutIndex"), 0.0f);
    EXPECT_EQ ((int) p.appliedSurfaceSettings.midiOutIndex, 0);
    EXPECT_EQ (p.midiOutName, "Synth B");
    EXPECT_TRUE (ports.openingsOf ("Other").empty());
    EXPECT_TRUE (ports.openingsOf ("Synth A").empty());
    EXPECT_EQ (savedPort (saved (p)), "Synth B") << "saved again, the project names its port";

    // Meanwhile the notes go to the host.
    head.playing = true;
    head.bpm = 240.0;
    soundEveryStep();
    int toHost = 0;
    for (int i = 0; i < 50; ++i)
    {
        runBlock();
        toHost += hostNoteOns();
    }
    EXPECT_GT (toHost, 0);

    // The synth is plugged in: the processor's timer opens it within a second of ticks.
    ports.addPort ("Synth B");
    int ticks = 0;
    while (p.activeMidiOut.load() == nullptr && ticks < 100)
    {
        p.timerCallback();
        ++ticks;
    }
    ASSERT_NE (p.activeMidiOut.load(), nullptr);
    EXPECT_LE (ticks, 20);
    EXPECT_EQ (p.midiOutDevice->name(), "Synth B");
    EXPECT_EQ (raw ("midiOutIndex"), 3.0f) << "the port's place in the list now";
    EXPECT_EQ ((int) p.appliedSurfaceSettings.midiOutIndex, 3);

    // The connection manager takes that for no choice to act on.
    runBlock();
    for (int tick = 0; tick < 5; ++tick)
        p.timerCallback();
    p.updateSurfaceConnections();
    EXPECT_EQ (ports.openingsOf ("Synth B").size(), 1u);
    EXPECT_TRUE (ports.openingsOf ("Other").empty());

    // From now on the notes go to the port, not the host.
    auto log = ports.lastOpeningOf ("Synth B");
    toHost = 0;
    for (int i = 0; i < 50; ++i)
    {
        runBlock();
        toHost += hostNoteOns();
    }
    EXPECT_EQ (toHost, 0);
    EXPECT_TRUE (waitFor ([&]
    {
        for (auto& m : log->messages())
            if (m.message.isNoteOn())
                return true;
        return false;
    }, 10000));

    // None of it was an edit of the project.
    EXPECT_EQ (p.stateChangeCount.load(), changesBefore);
    EXPECT_EQ (savedPort (saved (p)), "Synth B");

    // The user choosing the host's output is one, and the project then names no port.
    p.openMidiOutput ({});
    EXPECT_EQ (p.stateChangeCount.load(), changesBefore + 1);
    EXPECT_EQ (savedPort (saved (p)), "");
}

// The port list is read, and a port the output waits for opened when it is there, by the
// settings sync after a load, by the connection manager, and by the processor's timer.
TEST_F (DirectMidiOutTest, AWaitingPortOpensWhenThePortListIsNextRead)
{
    auto& p = this->p();
    struct Case
    {
        const char* where;
        std::function<void()> read;
    };
    const Case cases[] = {
        { "the settings sync", [&] { p.syncGlobalSettings(); } },
        { "the connection manager", [&] { p.updateSurfaceConnections(); } },
        { "a second of the processor's timer", [&] { for (int tick = 0; tick < 20; ++tick) p.timerCallback(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        ports.removeAllPorts();
        ports.addPort ("Synth A");
        ports.addPort ("Synth B");
        p.openMidiOutput ("Synth C");
        ASSERT_TRUE (p.isMidiOutputWaiting());

        c.read();
        EXPECT_TRUE (p.isMidiOutputWaiting()) << "not there yet";

        ports.addPort ("Synth C");
        c.read();
        auto* out = p.activeMidiOut.load();
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->name(), "Synth C");
        EXPECT_EQ (raw ("midiOutIndex"), 3.0f);
        EXPECT_EQ (ports.openingsOf ("Synth C").size(), 1u);

        p.openMidiOutput ({});
    }
}

TEST_F (DirectMidiOutTest, NotesSoundingOnAPortEndThereWhenItIsClosedOrLeft)
{
    struct Case { const char* how; juce::String next; };
    const Case cases[] = { { "switch", "Synth B" }, { "close", "" }, { "unknown name", "Gone" },
                           { "processor destroyed", "-" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        if (processor == nullptr)
            prepareAt (48000.0, 512);

        p().openMidiOutput ("Synth A");
        auto log = ports.lastOpeningOf ("Synth A");

        juce::MidiBuffer block;
        block.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        block.addEvent (juce::MidiMessage::noteOn (3, 72, (juce::uint8) 90), 0);
        block.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 80), 0);
        block.addEvent (juce::MidiMessage::noteOff (2, 64), 0);
        p().blockStartMs = juce::Time::getMillisecondCounterHiRes();
        p().queueMidiOut (block, 512, true, false);
        ASSERT_TRUE (waitFor ([&] { return log->size() == 4; }));

        const auto openingsOfB = ports.openingsOf ("Synth B").size();
        if (c.next == "-")
            processor.reset();
        else
            p().openMidiOutput (c.next);

        const auto sent = log->messages();
        ASSERT_GE (sent.size(), 6u);
        EXPECT_TRUE (sent[4].message.isNoteOff (true));
        EXPECT_EQ (sent[4].message.getChannel(), 1);
        EXPECT_EQ (sent[4].message.getNoteNumber(), 60);
        EXPECT_TRUE (sent[5].message.isNoteOff (true));
        EXPECT_EQ (sent[5].message.getChannel(), 3);
        EXPECT_EQ (sent[5].message.getNoteNumber(), 72);
        // Then all notes off on every channel, also when the processor goes away.
        ASSERT_EQ (sent.size(), 22u);
        for (int channel = 1; channel <= 16; ++channel)
        {
            EXPECT_TRUE (sent[(size_t) (5 + channel)].message.isAllNotesOff());
            EXPECT_EQ (sent[(size_t) (5 + channel)].message.getChannel(), channel);
        }
        EXPECT_TRUE (log->isClosed());

        // The next port hears nothing of the notes of the old one.
        if (c.next == "Synth B")
        {
            ASSERT_EQ (ports.openingsOf ("Synth B").size(), openingsOfB + 1);
            EXPECT_EQ (ports.lastOpeningOf ("Synth B")->size(), 0u);
            p().openMidiOutput ("");
        }
    }
}

TEST_F (DirectMidiOutTest, PortNamesComeFromTheProviderInOrderWithDuplicates)
{
    ports.addPort ("Synth A");
    EXPECT_EQ (p().getMidiOutputNames(), juce::StringArray ({ "Synth A", "Synth B", "Broken", "Synth A" }));

    const auto devices = getMidiOutputDevices();
    ASSERT_EQ (devices.size(), 4);
    EXPECT_NE (devices[0].identifier, devices[3].identifier);

    // The first of two ports with the same name is the one opened.
    p().openMidiOutput ("Synth A");
    EXPECT_EQ (ports.openingsOf ("Synth A").size(), 1u);

    FakeMidiOutputProvider none;
    QuirnMidiOut::setMidiOutputProvider (&none);
    EXPECT_TRUE (p().getMidiOutputNames().isEmpty());
    QuirnMidiOut::setMidiOutputProvider (&ports);
}

//==============================================================================
TEST_F (DirectMidiOutTest, BlockStageSendsToThePortOnlyWhileOneIsOpen)
{
    juce::MidiBuffer blockMidi;
    auto fill = [&]
    {
        blockMidi.clear();
        blockMidi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        blockMidi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
    };

    fill();
    p().sendBlockMidiToPort (blockMidi, 512, true, false);
    EXPECT_EQ (blockMidi.getNumEvents(), 2) << "no port: the host gets the block";

    openStepped ("Synth A");
    fill();
    p().blockStartMs = 5000.0;
    p().sendBlockMidiToPort (blockMidi, 512, true, false);
    EXPECT_TRUE (blockMidi.isEmpty()) << "port open: nothing for the host";
    const double msPerSample = 1000.0 / 48000.0;
    EXPECT_EQ (drainedTimes(), (std::vector<double> { 5000.0 + p().getMidiOutLeadMs() + 10 * msPerSample,
                                                      5000.0 + p().getMidiOutLeadMs() + 20 * msPerSample }));
}

// The port may go at any moment of the block stage (the message thread switches ports while the
// audio thread runs). Whatever the moment, a block goes either to the sender or, untouched, to
// the host: never to neither.
TEST_F (DirectMidiOutTest, ABlockWhosePortGoesMidStageStillReachesThePortOrTheHost)
{
    openStepped ("Synth A");
    auto* const port = p().activeMidiOut.load();
    p().blockStartMs = 1000.0;

    // Stands in for the message thread: the port comes and goes as fast as it can.
    std::atomic<bool> stop { false };
    std::thread switcher ([&]
    {
        while (! stop.load())
        {
            p().activeMidiOut.store (nullptr);
            p().activeMidiOut.store (port);
        }
    });

    int toPort = 0, toHost = 0, lost = 0, doubled = 0;
    juce::MidiBuffer block;
    block.ensureSize (64);

    for (int i = 0; i < 300000 && lost == 0; ++i)
    {
        block.clear();
        block.addEvent (cc (1, 7, i % 128), 0);

        const auto queuedBefore = p().midiOutSender.getPending().size();
        p().sendBlockMidiToPort (block, 512, false, false);
        p().midiOutSender.drainQueue();
        const bool queued = p().midiOutSender.getPending().size() > queuedBefore;

        if (block.isEmpty())
            queued ? ++toPort : ++lost;
        else
            queued ? ++doubled : ++toHost;
    }

    stop.store (true);
    switcher.join();
    p().activeMidiOut.store (port);

    EXPECT_EQ (lost, 0) << "blocks that reached neither the port nor the host";
    EXPECT_EQ (doubled, 0);
    EXPECT_GT (toPort, 0);
    EXPECT_GT (toHost, 0);
}

TEST_F (DirectMidiOutTest, ProcessBlockQueuesTimedWhilePlayingAndFlushesWhenTheTransportStops)
{
    openStepped ("Synth A");
    head.playing = true;
    head.bpm = 120.0;

    // A note-on of our own, far ahead; whatever the engine queues besides is not counted.
    auto queueFarNoteOn = [&]
    {
        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 1), 0);
        p().blockStartMs = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        p().midiOutPredictedMs.store (0.0);
        p().queueMidiOut (noteOn, 512, false, false);
    };

    auto farNoteOnsQueued = [&]
    {
        int n = 0;
        for (const auto& e : drained())
            n += e.bytes[0] == 0x9f && e.bytes[1] == 127 ? 1 : 0;
        return n;
    };

    runBlocks (3);
    EXPECT_GT (p().midiOutPredictedMs.load(), 0.0) << "playing blocks take the timed path";
    queueFarNoteOn();
    runBlock();
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (farNoteOnsQueued(), 1) << "a playing block does not flush";

    head.playing = false;
    runBlock();
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p().midiOutPredictedMs.load(), 0.0) << "a stopped block takes the immediate path";
    EXPECT_EQ (farNoteOnsQueued(), 0) << "the stop block flushed the queued note-on away";

    queueFarNoteOn();
    runBlocks (2);
    EXPECT_EQ (farNoteOnsQueued(), 1) << "only the stop block flushes";
}

// Once the engine plays notes, they must reach the open port and never the host.
TEST_F (DirectMidiOutTest, APlayingPatternReachesThePortAndNotTheHost)
{
    head.playing = true;
    head.bpm = 240.0;

    int hostNoteOns = 0;
    for (int i = 0; i < 200; ++i)
    {
        runBlock();
        for (const auto m : midi)
            hostNoteOns += m.getMessage().isNoteOn() ? 1 : 0;
    }

    ASSERT_GT (hostNoteOns, 0) << "without a port the playing pattern's notes go to the host";

    p().openMidiOutput ("Synth A");
    auto log = ports.lastOpeningOf ("Synth A");
    for (int i = 0; i < 200; ++i)
    {
        runBlock();
        EXPECT_TRUE (midi.isEmpty()) << "block " << i;
    }

    // The blocks ran much faster than real time, so their notes are still on their way.
    EXPECT_TRUE (waitFor ([&]
    {
        for (auto& m : log->messages())
            if (m.message.isNoteOn())
                return true;
        return false;
    }));

    // Stopping ends every note on the port: each note-on there is matched by a note-off.
    head.playing = false;
    runBlock();
    EXPECT_TRUE (midi.isEmpty());

    auto balance = [&] (int& noteOns)
    {
        std::map<std::pair<int, int>, int> sounding;
        noteOns = 0;
        for (const auto& m : log->messages())
        {
            const auto key = std::make_pair (m.message.getChannel(), m.message.getNoteNumber());
            if (m.message.isNoteOn())
                ++sounding[key], ++noteOns;
            else if (m.message.isNoteOff() && sounding[key] > 0)
                --sounding[key];
        }
        int open = 0;
        for (auto& [key, count] : sounding)
            open += count;
        return open;
    };

    int noteOns = 0;
    // The blocks ran ahead of real time, so the timed path jumped back to the clock again and
    // again; the notes are due within a few blocks' time, and a loaded machine may take longer
    // to send them.
    EXPECT_TRUE (waitFor ([&] { return balance (noteOns) == 0 && noteOns > 0; }, 10000))
        << noteOns << " note-ons, " << balance (noteOns) << " still sounding";
}

// A block without a host position sends at once, while the timed block before it queued its
// notes ahead of the clock: nothing of the later block may leave before what its key has queued.
TEST_F (DirectMidiOutTest, ABlockWithoutAPositionNeverOvertakesTheNotesOfItsKey)
{
    openStepped ("Synth A");

    // Queued directly: a timed block, then one sent at once.
    {
        juce::MidiBuffer timed, now;
        timed.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        timed.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
        now.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        now.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0);   // another key
        now.addEvent (cc (1, 7, 100), 0);

        p().blockStartMs = juce::Time::getMillisecondCounterHiRes();
        p().queueMidiOut (timed, 512, false, false);
        const double noteOnDue = p().blockStartMs + p().getMidiOutLeadMs() + 100 * 1000.0 / 48000.0;
        p().queueMidiOut (now, 512, true, false);

        // Due times by status byte and key (channel 1 only).
        std::map<int, double> dueOf;
        for (const auto& e : drained())
            dueOf[e.bytes[0] * 128 + e.bytes[1]] = e.timeMs;
        EXPECT_DOUBLE_EQ (dueOf[0x90 * 128 + 60], noteOnDue);
        EXPECT_DOUBLE_EQ (dueOf[0x80 * 128 + 60], noteOnDue);            // waits for its note-on
        EXPECT_DOUBLE_EQ (dueOf[0x90 * 128 + 61], p().blockStartMs);     // other keys go at once
        EXPECT_DOUBLE_EQ (dueOf[0xb0 * 128 + 7], p().blockStartMs);

        std::vector<int> order;
        for (const auto& e : p().midiOutSender.getPending())
            if ((e.bytes[0] & 0x0f) == 0 && e.bytes[1] == 60)
                order.push_back (e.bytes[0] & 0xf0);
        EXPECT_EQ (order, (std::vector<int> { 0x90, 0x80 }));
        sendEverythingPending();
    }

    // Through the blocks: the pattern plays (timed), then the host gives no position for a
    // block in which every sounding note is released. On the port, each note ends after it
    // started.
    auto log = ports.lastOpeningOf ("Synth A");
    const auto before = log->size();
    soundEveryStep();
    head.playing = true;
    for (int round = 0; round < 8; ++round)
    {
        runBlocks (round % 3 + 1);
        head.hasPosition = false;
        p().releaseNotesRequest.store (true);
        runBlock();
        head.hasPosition = true;
    }
    sendEverythingPending();

    std::map<std::pair<int, int>, int> sounding;
    int noteOns = 0;
    const auto sent = log->messages();
    for (size_t i = before; i < sent.size(); ++i)
    {
        const auto& m = sent[i].message;
        const auto key = std::make_pair (m.getChannel(), m.getNoteNumber());
        if (m.isNoteOn())
        {
            ++sounding[key];
            ++noteOns;
        }
        else if (m.isNoteOff())
        {
            EXPECT_GT (sounding[key], 0) << "a note-off before its note-on, key " << key.second;
            sounding[key] = std::max (0, sounding[key] - 1);
        }
    }
    EXPECT_GT (noteOns, 0);
    for (const auto& [key, count] : sounding)
        EXPECT_EQ (count, 0) << "key " << key.second << " left sounding";
}

// A host running blocks ahead of real time makes the timed path jump back to the clock: the
// later blocks are then due before what the earlier ones queued. The jump is followed, but no
// note message may overtake one of its key queued before it.
TEST_F (DirectMidiOutTest, ATimedBlockAfterTheClockJumpedBackNeverOvertakesTheNotesOfItsKey)
{
    openStepped ("Synth A");
    const double lead = p().getMidiOutLeadMs();
    const double msPerSample = 1000.0 / 48000.0;

    juce::MidiBuffer first, empty, third, fourth;
    first.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480);
    third.addEvent (juce::MidiMessage::noteOff (1, 62), 384);
    fourth.addEvent (cc (1, 7, 100), 0);
    fourth.addEvent (juce::MidiMessage::noteOff (1, 60), 0);                     // ends the note of the first block
    fourth.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 48);   // a new note of a key still sounding
    fourth.addEvent (juce::MidiMessage::noteOff (1, 62), 96);
    fourth.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);   // a key of its own
    fourth.addEvent (juce::MidiMessage::noteOff (1, 64), 200);

    // Four blocks called within 0.3 ms: the fourth is more than the lead behind the prediction.
    const double clock = 10000.0;
    int index = 0;
    for (auto* block : { &first, &empty, &third, &fourth })
    {
        p().blockStartMs = clock + 0.1 * index++;
        p().queueMidiOut (*block, 512, false, false);
    }

    const double jumped = clock + 0.3 + lead;
    ASSERT_DOUBLE_EQ (p().midiOutPredictedMs.load(), jumped + 512 * msPerSample) << "the fourth block jumped back";

    // Per key, the kinds in the order they will leave, and their due times.
    std::map<int, std::vector<int>> kinds;
    std::map<int, std::vector<double>> due;
    for (const auto& e : drained())
    {
        kinds[e.bytes[1]].push_back (e.bytes[0] & 0xf0);
        due[e.bytes[1]].push_back (e.timeMs);
    }

    const std::vector<int> onOff { 0x90, 0x80 }, twoNotes { 0x90, 0x80, 0x90, 0x80 };
    EXPECT_EQ (kinds[60], onOff);
    EXPECT_EQ (kinds[62], twoNotes);
    EXPECT_EQ (kinds[64], onOff);
    EXPECT_EQ (kinds[7], (std::vector<int> { 0xb0 }));

    // What has nothing of its key queued ahead keeps the jumped time line.
    ASSERT_EQ (due[7].size(), 1u);
    EXPECT_DOUBLE_EQ (due[7][0], jumped);
    ASSERT_EQ (due[64].size(), 2u);
    EXPECT_DOUBLE_EQ (due[64][0], jumped);
    EXPECT_DOUBLE_EQ (due[64][1], jumped + 200 * msPerSample);

    // What would have overtaken waits for the latest message of its key.
    ASSERT_EQ (due[60].size(), 2u);
    EXPECT_DOUBLE_EQ (due[60][1], due[60][0]);
    ASSERT_EQ (due[62].size(), 4u);
    EXPECT_DOUBLE_EQ (due[62][2], due[62][1]);
    EXPECT_DOUBLE_EQ (due[62][3], due[62][1]);

    // On the port nothing is left sounding.
    sendEverythingPending();
    EXPECT_EQ (p().midiOutSender.getNumSoundingNotes(), 0);
}

//==============================================================================
TEST_F (DirectMidiOutTest, TheAudioThreadSideNeitherAllocatesNorWaits)
{
#ifdef QUIRN_TSAN
    GTEST_SKIP() << "the thread sanitizer's runtime owns malloc, so this build counts no allocations";
#endif
    p().openMidiOutput ("Synth A");
    head.playing = true;

    juce::MidiBuffer block;
    for (int i = 0; i < 64; ++i)
        block.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i, (juce::uint8) 100), i * 8);

    for (int i = 0; i < 4; ++i)
        runBlock();                                   // warm-up

    size_t allocations = 0;
    int calls = 0;
    for (int round = 0; round < 40; ++round)
    {
        ScopedAllocationCount counter;
        p().blockStartMs = juce::Time::getMillisecondCounterHiRes();
        p().queueMidiOut (block, 512, false, false);
        p().queueMidiOut (block, 512, true, round % 4 == 0);
        // Many more than the ring holds: the full-queue path as well.
        for (int i = 0; i < 20; ++i)
            p().queueMidiOut (block, 512, true, false);
        calls += 22;

        head.playing = round % 10 != 9;               // a stop now and then
        runBlock();
        allocations += counter.stop();
    }

    EXPECT_EQ (allocations, 0u) << "in " << calls << " queue calls and 40 blocks";
}

// A block that saw the port open may still be writing into the ring when the message thread
// switches ports. The switch must wait for it before it empties the ring, or the writer's
// half-done push would leave a stale slot for the next port to send.
TEST_F (DirectMidiOutTest, SwitchingWaitsForABlockStillQueueingBeforeItEmptiesTheQueue)
{
    openStepped ("Synth A");
    const uint8_t message[] = { 0xb0, 1, 1 };

    // The audio thread is in the middle of a block: inside its producer section, pushing.
    p().midiOutProducerActive.store (true);
    p().midiOutSender.pushMessage (5000.0, message, 3);

    std::atomic<bool> switched { false };
    std::thread messageThread ([&] { p().openMidiOutput ("Synth B"); switched = true; });

    // The switch has begun once the port is taken from the audio thread; from then on it may
    // not go past the open section, however long that lasts.
    EXPECT_TRUE (waitFor ([&] { return p().activeMidiOut.load() == nullptr; }, 10000))
        << "the block's next look must find no port";
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (switched.load()) << "the queue was touched under a block still writing into it";

    // The block finishes its writes and leaves; the switch goes on and drops what it queued.
    p().midiOutSender.pushMessage (5000.0, message, 3);
    p().midiOutProducerActive.store (false);
    messageThread.join();

    EXPECT_TRUE (switched.load());
    EXPECT_EQ (p().midiOutName, "Synth B");
    EXPECT_NE (p().activeMidiOut.load(), nullptr);
    p().midiOutSender.stopThread (500);
    EXPECT_EQ (p().midiOutSender.getNumQueued(), 0);
    EXPECT_TRUE (p().midiOutSender.getPending().empty());
    EXPECT_EQ (ports.lastOpeningOf ("Synth B")->size(), 0u);
}

// The message thread switches ports while the audio thread keeps queueing, almost always in the
// middle of a block. Every event is sent at most once, and each opening of a port gets its
// events in the order queued: nothing is replayed from a ring emptied under the writer's feet.
TEST_F (DirectMidiOutTest, SwitchingPortsWhileTheAudioThreadQueuesReplaysNothing)
{
    prepareAt (48000.0, 64);                          // the sender wakes every millisecond
    p().openMidiOutput ("Synth A");

    // Serial numbers in key-pressure and pitch-bend messages: 2 x 16 x 128 x 128 of them.
    constexpr int serials = 2 * 16 * 128 * 128;
    auto encode = [] (int s)
    {
        const int r = s % (16 * 128 * 128);
        const int status = (s < 16 * 128 * 128 ? 0xa0 : 0xe0) | (r / (128 * 128));
        return juce::MidiMessage (status, r / 128 % 128, r % 128);
    };
    auto decode = [] (const juce::MidiMessage& m)
    {
        const auto* b = m.getRawData();
        return ((b[0] & 0xf0) == 0xe0 ? 16 * 128 * 128 : 0) + (b[0] & 0x0f) * 128 * 128 + b[1] * 128 + b[2];
    };

    std::atomic<bool> done { false };
    std::atomic<int> queued { 0 };
    std::thread audio ([&]
    {
        juce::MidiBuffer block;
        block.ensureSize (64 * 8);
        int serial = 0;
        while (! done.load() && serial + 64 <= serials)
        {
            // Only while a port is open and the ring has room, so serials last the whole test.
            if (p().activeMidiOut.load() == nullptr || p().midiOutSender.getNumQueued() > 900)
            {
                std::this_thread::yield();
                continue;
            }

            block.clear();
            for (int i = 0; i < 64; ++i)
                block.addEvent (encode (serial++), i);
            p().blockStartMs = juce::Time::getMillisecondCounterHiRes();
            p().queueMidiOut (block, 64, true, false);
            queued += 64;
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        p().openMidiOutput (i % 3 == 2 ? "" : (i % 2 == 0 ? "Synth B" : "Synth A"));
        std::this_thread::sleep_for (std::chrono::microseconds (1000 + 1000 * (i % 5)));
    }
    done = true;
    audio.join();
    p().openMidiOutput ("");

    std::set<int> seen;
    size_t total = 0;
    for (const auto* name : { "Synth A", "Synth B" })
    {
        for (const auto& log : ports.openingsOf (name))
        {
            int last = -1;
            for (const auto& m : log->messages())
            {
                if (m.message.isAllNotesOff())
                    continue;
                ASSERT_TRUE (m.message.isAftertouch() || m.message.isPitchWheel());
                const int serial = decode (m.message);
                EXPECT_GT (serial, last) << name << ": out of order or replayed";
                last = serial;
                EXPECT_TRUE (seen.insert (serial).second) << "sent twice: " << serial;
                ++total;
            }
        }
    }

    EXPECT_GT (total, 1000u) << "of " << queued.load() << " queued";
}
} // namespace
