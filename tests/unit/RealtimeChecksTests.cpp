// The audio thread's rules, measured: inside processBlock nothing allocates and nothing waits
// (no mutex, read-write lock, condition, semaphore or sleep). Every mode is played at 64 samples
// with the heavy settings on, and every block is counted on its own. Blocks that carry out a
// generation are told apart from steady ones and held to the same rule.

#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "surfaces/LaunchpadController.h"
#include "tests/support/FakeLaunchpad.h"
#include "tests/support/GestureCycle.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/EngineTestSupport.h"
#include "tests/unit/AdapterBlocks.h"
#include "tests/unit/RealtimeChecks.h"
#include "tools/host/ClapHost.h"

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

namespace juce
{
// The framework's own message pump: the Launchpad's input reaches the controller through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
namespace ids = quirn::ids;
using quirntest::BlockingCalls;
using quirntest::ScopedAllocationCount;
using quirntest::ScopedBlockingCallCount;

// ----------------------------------------------------------------------------- the counter
// If the interposed functions missed the calls the framework and the runtime make, the zeros
// below would prove nothing.
TEST (BlockingCallCounter, SeesEveryKindOfWaitOnThisThreadOnly)
{
    std::mutex stdMutex;
    juce::CriticalSection section;
    juce::WaitableEvent event;
    std::condition_variable condition;

    ScopedBlockingCallCount counter;
    {
        const std::lock_guard<std::mutex> lock (stdMutex);
    }
    {
        const juce::ScopedLock lock (section);
    }
    event.wait (1);                                   // times out: a condition wait
    {
        std::unique_lock<std::mutex> lock (stdMutex);
        condition.wait_for (lock, std::chrono::microseconds (10));
    }
    juce::Thread::sleep (0);
    juce::Thread::yield();
    const bool tried = section.tryEnter();            // never waits: not counted
    if (tried)
        section.exit();
    const auto calls = counter.stop();

    EXPECT_TRUE (tried);
    EXPECT_GE (calls.mutexLocks, 3u);                 // std::mutex, CriticalSection, the event's own mutex
    EXPECT_GE (calls.conditionWaits, 2u);
    EXPECT_GE (calls.sleeps, 2u);

    // Another thread locking while this one counts is not counted here.
    std::atomic<int> phase { 0 };
    std::thread other ([&]
    {
        while (phase.load() == 0) {}
        for (int i = 0; i < 100; ++i)
        {
            const std::lock_guard<std::mutex> lock (stdMutex);
        }
        phase.store (2);
    });

    ScopedBlockingCallCount quiet;
    phase.store (1);
    while (phase.load() != 2) {}
    EXPECT_EQ (quiet.stop().total(), 0u);
    other.join();
}

// ----------------------------------------------------------------------------- the blocks
/** What a run of counted blocks made: steady blocks, generating blocks, and blocks that wrote a
    parameter (a key on the input setting the root, a value the host sent) apart. */
struct BlockTally
{
    int steadyBlocks = 0, generatingBlocks = 0, paramWriteBlocks = 0;
    size_t steadyAllocations = 0, generatingAllocations = 0, paramWriteAllocations = 0;
    BlockingCalls steadyCalls, generatingCalls, paramWriteCalls;

    std::string describe() const
    {
        std::ostringstream s;
        s << steadyBlocks << " steady blocks: " << steadyAllocations << " allocations, "
          << steadyCalls.total() << " blocking calls (" << steadyCalls.mutexLocks << " mutex, "
          << steadyCalls.conditionWaits << " condition, " << steadyCalls.sleeps << " sleep); "
          << generatingBlocks << " generating blocks: " << generatingAllocations << " allocations, "
          << generatingCalls.total() << " blocking calls (" << generatingCalls.mutexLocks << " mutex)";
        if (paramWriteBlocks > 0)
            s << "; " << paramWriteBlocks << " blocks writing a parameter: " << paramWriteAllocations
              << " allocations, " << paramWriteCalls.total() << " blocking calls (" << paramWriteCalls.mutexLocks << " mutex)";
        return s.str();
    }
};

struct RealtimeTest : quirntest::EngineFixture
{
    static constexpr int block = 64;

    void SetUp() override
    {
        prepare (48000.0, block);
        p().setRateAndBufferSizeDetails (48000.0, block);
        head.playing = true;
        head.bpm = 120.0;
    }

    void TearDown() override
    {
        processor.reset();   // before any port provider a test installed goes away
    }

    int generations() { return p().generationCounter.load() + p().autoGenCount.load(); }

    /** One block, counted; `feed` fills the block's input MIDI beforehand, uncounted. */
    void countedBlock (BlockTally& tally, const std::function<void (juce::MidiBuffer&)>& feed = {})
    {
        midi.clear();
        if (feed)
            feed (midi);

        bool hadNotes = false;
        for (const auto m : midi)
            hadNotes = hadNotes || m.getMessage().isNoteOnOrOff();

        const int generationsBefore = generations();
        const bool settlePending = p().inputChangePending;
        const float rootBefore = raw (ids::rootNote);

        ScopedBlockingCallCount calls;
        ScopedAllocationCount allocations;
        runBlock();
        const auto allocated = allocations.stop();
        const auto waited = calls.stop();

        // A block generates when it carried out a request or an auto-generation, or when the
        // input it waited for settled inside it.
        const bool generated = generations() != generationsBefore
                            || (settlePending && ! p().inputChangePending)
                            || (hadNotes && p().getRecorderState() == RecorderState::Idle
                                && p().engineSettings.mode != EngineMode::Algo);

        if (raw (ids::rootNote) != rootBefore)
        {
            ++tally.paramWriteBlocks;
            tally.paramWriteAllocations += allocated;
            tally.paramWriteCalls += waited;
        }
        else if (generated)
        {
            ++tally.generatingBlocks;
            tally.generatingAllocations += allocated;
            tally.generatingCalls += waited;
        }
        else
        {
            ++tally.steadyBlocks;
            tally.steadyAllocations += allocated;
            tally.steadyCalls += waited;
        }
    }

    void set (const juce::String& id, float value) { EngineFixture::set (id, value); }

    /** The chord the Arp, Bass and Counterpoint cases hold from their first block on. */
    void holdChord()
    {
        midi.clear();
        for (int note : { 45, 52, 57, 60, 64 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        runBlock();
        midi.clear();
    }

    /** Plays past the input wait and the first generations, uncounted. */
    void settle (int blocks = 4800 / block + 32) { runBlocks (blocks); midi.clear(); }

    void heaviestStepSettings (double bpm)
    {
        set (ids::beatDivision, 0.0f);   // 1/64
        set (ids::gate, 200.0f);
        set (ids::tieMode, 1.0f);
        set (ids::slideCc, 1.0f);
        set (ids::swing, 100.0f);
        set (ids::stepJitter, 100.0f);
        set (ids::density, 16.0f);
        head.bpm = bpm;
    }

    void everyModulationAmount()
    {
        for (int t = 0; t < ids::numModTargets; ++t)
            for (int s = 0; s < ids::numModSources; ++s)
                set (ids::modAmount (t, s), (t + s) % 2 == 0 ? 100.0f : -100.0f);

        set (ids::lfo (1, ids::lfoWave), (float) LfoWave::Random);
        set (ids::lfo (2, ids::lfoWave), (float) LfoWave::Drunk);
        set (ids::lfo (1, ids::lfoSync), 0.0f);
        set (ids::lfo (2, ids::lfoSync), 0.0f);
        set (ids::lfo (1, ids::lfoRateHz), 30.0f);
        set (ids::lfo (2, ids::lfoRateHz), 20.0f);
    }

    /** Aftertouch and velocity sources move every block. */
    static void feedModulationSources (juce::MidiBuffer& m, int i)
    {
        m.addEvent (juce::MidiMessage::channelPressureChange (1, i % 128), 0);
        m.addEvent (juce::MidiMessage::aftertouchChange (1, 60, (i * 7) % 128), 5);
    }

    static void expectRealtimeSafe (const BlockTally& tally, const char* name, int minimumSteady)
    {
        std::cout << "[ realtime ] " << name << ": " << tally.describe() << std::endl;
        EXPECT_GE (tally.steadyBlocks, minimumSteady) << name;
        EXPECT_EQ (tally.steadyAllocations, 0u) << name << ": " << tally.describe();
        EXPECT_EQ (tally.steadyCalls.total(), 0u) << name << ": " << tally.describe();
        EXPECT_EQ (tally.generatingAllocations, 0u) << name << ": " << tally.describe();
        EXPECT_EQ (tally.generatingCalls.total(), 0u) << name << ": " << tally.describe();
        expectRootWritesOnlyNotifyListeners (tally, name);
    }

    /** A key on the input that sets the root in Algo mode writes the root parameter with
        setValueNotifyingHost, so the host and the editor follow. The framework calls the
        parameter's listeners under two locks of its own, uncontended unless the message thread
        is adding or removing a listener of that parameter at that moment: the parameter's
        listener lock and the parameter tree's listener lock of that parameter. That block may
        take those two and nothing else. */
    static void expectRootWritesOnlyNotifyListeners (const BlockTally& tally, const std::string& name)
    {
        EXPECT_EQ (tally.paramWriteAllocations, 0u) << name << ": " << tally.describe();
        EXPECT_LE (tally.paramWriteCalls.mutexLocks, 2u * (size_t) tally.paramWriteBlocks) << name << ": " << tally.describe();
        EXPECT_EQ (tally.paramWriteCalls.total(), tally.paramWriteCalls.mutexLocks) << name << ": " << tally.describe();
    }

    /** Lets a block's worth of real time pass, for the cases where another thread takes part. */
    void waitOneBlock() const
    {
        std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * block / sampleRate)));
    }
};

// Each mode steady, then with the heaviest step settings, then with every modulation amount at
// full strength on random and drunk LFOs. Two seconds of 64-sample blocks per case.
struct ModeCase
{
    const char* name;
    int mode;
    bool heaviestSteps, fullModulation;
};

void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class RealtimeModes : public RealtimeTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P (RealtimeModes, BlocksNeitherAllocateNorWait)
{
    const auto& c = GetParam();
    set (ids::mode, (float) c.mode);
    if (c.heaviestSteps)
        heaviestStepSettings (300.0);
    if (c.fullModulation)
        everyModulationAmount();

    if (c.mode != EngineMode::Algo)
        holdChord();
    settle();

    BlockTally tally;
    for (int i = 0; i < 1500; ++i)
        countedBlock (tally, c.fullModulation ? std::function<void (juce::MidiBuffer&)> ([i] (juce::MidiBuffer& m) { feedModulationSources (m, i); })
                                              : std::function<void (juce::MidiBuffer&)> {});

    expectRealtimeSafe (tally, c.name, 1000);
}

INSTANTIATE_TEST_SUITE_P (Every, RealtimeModes, ::testing::Values (
    ModeCase { "Algo", EngineMode::Algo, false, false },
    ModeCase { "Arp", EngineMode::Arp, false, false },
    ModeCase { "Bass", EngineMode::Bass, false, false },
    ModeCase { "Counterpoint", EngineMode::Counterpoint, false, false },
    ModeCase { "AlgoHeaviestSteps", EngineMode::Algo, true, false },
    ModeCase { "ArpHeaviestSteps", EngineMode::Arp, true, false },
    ModeCase { "BassHeaviestSteps", EngineMode::Bass, true, false },
    ModeCase { "CounterpointHeaviestSteps", EngineMode::Counterpoint, true, false },
    ModeCase { "AlgoFullModulation", EngineMode::Algo, false, true },
    ModeCase { "CounterpointFullModulation", EngineMode::Counterpoint, true, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// Generations inside blocks: auto-generate on the shortest division in every mode, generate
// requests, and chords changing on the input (the settle rule regenerates from them).
TEST_F (RealtimeTest, GeneratingBlocksNeitherAllocateNorWait)
{
    heaviestStepSettings (300.0);
    set (ids::autoGen, 1.0f);
    set (ids::autoGenDiv, 0.0f);     // 1/64

    const int chords[3][3] = { { 48, 52, 55 }, { 50, 53, 57 }, { 43, 47, 50 } };

    for (int mode : { EngineMode::Algo, EngineMode::Arp, EngineMode::Bass, EngineMode::Counterpoint })
    {
        set (ids::mode, (float) mode);
        holdChord();
        settle (16);

        BlockTally tally;
        for (int i = 0; i < 600; ++i)
        {
            if (i % 50 == 10)
                p().generateRequestCount.fetch_add (1);

            countedBlock (tally, [&chords, i] (juce::MidiBuffer& m)
            {
                // A new chord every 200 blocks: its notes go in, the old ones come out.
                if (i % 200 == 100)
                    for (int k = 0; k < 3; ++k)
                    {
                        m.addEvent (juce::MidiMessage::noteOff (1, chords[(i / 200 + 2) % 3][k]), 0);
                        m.addEvent (juce::MidiMessage::noteOn (1, chords[(i / 200) % 3][k], (juce::uint8) 90), 1 + k);
                    }
            });
        }

        const auto name = "generating, mode " + juce::String (mode);
        std::cout << "[ realtime ] " << name << ": " << tally.describe() << std::endl;
        EXPECT_GT (tally.generatingBlocks, 50) << name;
        EXPECT_EQ (tally.generatingAllocations + tally.steadyAllocations, 0u) << name << ": " << tally.describe();
        EXPECT_EQ (tally.generatingCalls.total() + tally.steadyCalls.total(), 0u) << name << ": " << tally.describe();
    }
}

// Keys played on a control surface reach the block through the surface-note handover while
// another thread keeps posting them; the block that takes them must not wait for that thread.
TEST_F (RealtimeTest, SurfaceKeysPostedFromAnotherThreadDoNotMakeTheBlockWait)
{
    set (ids::mode, (float) EngineMode::Arp);
    holdChord();
    settle();

    std::atomic<bool> running { true };
    std::atomic<int> posted { 0 };
    std::thread surface ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            p().playSurfaceNote (60 + i % 12, i % 2 == 0);
            posted.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    BlockTally tally;
    int inputSeen = 0;
    for (int i = 0; i < 1500; ++i)
    {
        const int before = p().inputNoteCount;
        countedBlock (tally);
        inputSeen += p().inputNoteCount != before;
        waitOneBlock();
    }

    running.store (false);
    surface.join();

    std::cout << "[ realtime ] surface keys: " << tally.describe() << std::endl;
    EXPECT_GT (posted.load(), 100);
    EXPECT_GT (inputSeen, 50);        // the keys really arrived in the blocks
    EXPECT_EQ (tally.steadyAllocations + tally.generatingAllocations, 0u) << tally.describe();
    EXPECT_EQ (tally.steadyCalls.total() + tally.generatingCalls.total(), 0u) << tally.describe();
}

// A Launchpad playing its keyboard from its own input thread: the pads reach the controller on
// the message thread, which plays them into the surface-note handover between blocks; the blocks
// that take them neither allocate nor wait.
TEST_F (RealtimeTest, LaunchpadKeysPlayedWhileBlocksRunNeitherAllocateNorWait)
{
    quirntest::FakeMidiSystem ports;
    quirntest::FakeLaunchpad device (ports, quirntest::FakeLaunchpad::Model::x, "LPX MIDI", "LPX MIDI");

    // The connection manager's first run (device index 0) would close a Launchpad opened by hand.
    p().surfaceManagerRequest.exchange (false);
    p().updateSurfaceConnections();
    ASSERT_TRUE (p().getLaunchpadController()->getGrid().openById (device.outputId, device.inputId));

    set (ids::mode, (float) EngineMode::Arp);
    settle();

    std::atomic<bool> running { true };
    std::thread player ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            const int x = (i / 2) % 8, y = 6 + (i / 16) % 2;
            if (i % 2 == 0)
                device.press (x, y);
            else
                device.release (x, y);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));   // a few blocks per key
        }
    });

    BlockTally tally;
    int inputSeen = 0;
    for (int i = 0; i < 1500; ++i)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        const int before = p().inputNoteCount;
        countedBlock (tally);
        inputSeen += p().inputNoteCount != before;
        waitOneBlock();
    }

    running.store (false);
    player.join();
    p().getLaunchpadController()->getGrid().close();

    std::cout << "[ realtime ] Launchpad keys: " << tally.describe() << std::endl;
    EXPECT_GT (inputSeen, 50) << "the keys really arrived in the blocks";
    EXPECT_EQ (tally.steadyAllocations + tally.generatingAllocations, 0u) << tally.describe();
    EXPECT_EQ (tally.steadyCalls.total() + tally.generatingCalls.total(), 0u) << tally.describe();
}

// The gesture recorder replaying a long recording: value gestures, step notes and keys.
TEST_F (RealtimeTest, GestureReplayNeitherAllocatesNorWaits)
{
    set (ids::midiInputEnabled, 1.0f);
    head.bpm = 240.0;

    settle (8);
    quirntest::recordGestureLoop (p(), 240, [this] { runBlock(); });
    ASSERT_GT (p().gestureEvents.size(), 200u);

    BlockTally tally;
    for (int i = 0; i < 1500; ++i)
        countedBlock (tally);

    EXPECT_EQ (p().getRecorderState(), RecorderState::Playing);
    expectRealtimeSafe (tally, "gesture replay", 1000);
}

// With a direct MIDI port open the block's output goes to the sender's ring instead of the host.
TEST_F (RealtimeTest, DirectPortBlocksNeitherAllocateNorWait)
{
    quirntest::FakeMidiOutputProvider ports;
    ports.addPort ("Synth");
    ports.reserveMessages = 1 << 16;
    const QuirnMidiOut::ScopedMidiOutputProvider installed (ports);

    heaviestStepSettings (300.0);
    set (ids::mode, (float) EngineMode::Counterpoint);
    p().openMidiOutput ("Synth");
    ASSERT_NE (p().activeMidiOut.load(), nullptr);

    holdChord();
    settle();

    BlockTally tally;
    for (int i = 0; i < 1500; ++i)
    {
        // Now and then a block without a host position that releases every note (sent at once,
        // each note behind what its key queued), and the slide controller switched off, on and
        // renumbered (each change sets the old one back).
        head.hasPosition = i % 50 != 25;
        if (i % 50 == 25)
            p().releaseNotesRequest.store (true);
        if (i % 100 == 10 || i % 100 == 20)
            set (ids::slideCc, i % 100 == 10 ? 0.0f : 1.0f);
        if (i % 100 == 60)
            set (ids::slideCcNum, (float) (i % 128));

        countedBlock (tally);
        waitOneBlock();
    }
    head.hasPosition = true;

    // Playing, so the sender received the notes; the host's buffer stayed empty.
    EXPECT_TRUE (midi.isEmpty());
    p().openMidiOutput ({});
    EXPECT_GT (ports.lastOpeningOf ("Synth")->size(), 100u);
    expectRealtimeSafe (tally, "direct port", 1000);
}

// In Algo mode with MIDI input on, a key sets the root, and the root parameter follows so the
// host and the editor show the root that plays: the one place where a block takes locks (see
// expectRootWritesOnlyNotifyListeners). Blocks without a new root take none.
TEST_F (RealtimeTest, RootTakenFromTheInputTakesOnlyTheListenerLocks)
{
    set (ids::midiInputEnabled, 1.0f);
    settle (16);

    BlockTally tally;
    for (int i = 0; i < 600; ++i)
    {
        countedBlock (tally, [i] (juce::MidiBuffer& m)
        {
            if (i % 20 == 0)
            {
                m.addEvent (juce::MidiMessage::noteOn (1, 48 + (i / 20) % 12, (juce::uint8) 100), 2);
                m.addEvent (juce::MidiMessage::noteOff (1, 48 + (i / 20) % 12), 40);
            }
        });
    }

    EXPECT_GE (tally.paramWriteBlocks, 25);
    expectRealtimeSafe (tally, "root from input", 500);
}

// ----------------------------------------------------------------------------- through the adapter
// The whole audio-thread path of a host block: the CLAP adapter turning the host's events into
// the block's MIDI and parameter values, the processor, the adapter handing the MIDI back. The
// host's side is built here from fixed storage, so everything counted is the plug-in's.
using quirntest::FixedEventList;
using quirntest::FixedOutput;

class AdapterRealtimeTest : public ::testing::Test, protected quirntest::AdapterBlocks
{
protected:
    static constexpr double tempo = 300.0;

    AdapterRealtimeTest() : AdapterBlocks (64, 48000.0) {}

    void SetUp() override { create(); }

    void setByText (const char* id, const char* text)
    {
        const auto value = host.textToValue (quirnhost::parameterIdHash (id), text);
        ASSERT_TRUE (value.has_value()) << id;
        host.setParam (id, *value);
    }

    void start()
    {
        host.flushParams();
        ASSERT_TRUE (host.activate (rate, 1, frames));
        ASSERT_TRUE (host.startProcessing());
    }

    /** One process call made the way a host makes it; with `counted`, its allocations and
        blocking calls are added to the tally. */
    void block (FixedEventList& events, BlockTally* tally = nullptr)
    {
        if (tally == nullptr)
        {
            ASSERT_EQ (process (events, tempo), clapabi::kProcessContinue);
        }
        else
        {
            ScopedBlockingCallCount calls;
            ScopedAllocationCount allocations;
            const auto status = process (events, tempo);
            const auto allocated = allocations.stop();
            const auto waited = calls.stop();
            ASSERT_EQ (status, clapabi::kProcessContinue);

            const bool withValue = events.count > 0 && get (events, 0)->type == clapabi::kEventParamValue;
            ++(withValue ? tally->paramWriteBlocks : tally->steadyBlocks);
            (withValue ? tally->paramWriteAllocations : tally->steadyAllocations) += allocated;
            (withValue ? tally->paramWriteCalls : tally->steadyCalls) += waited;
        }
    }

    static const clapabi::EventHeader* get (FixedEventList& events, uint32_t i) { return FixedEventList::get (&events.list, i); }

    static void expectSafe (const BlockTally& tally)
    {
        std::cout << "[ realtime ] through the adapter: " << tally.describe() << std::endl;
        EXPECT_GE (tally.steadyBlocks, 1000);
        EXPECT_EQ (tally.steadyAllocations, 0u) << tally.describe();
        EXPECT_EQ (tally.steadyCalls.total(), 0u) << tally.describe();
    }

    static clapabi::EventNote note (bool on, int key, uint32_t time)
    {
        clapabi::EventNote e {};
        e.header = { sizeof (e), time, clapabi::kCoreEventSpace, (uint16_t) (on ? clapabi::kEventNoteOn : clapabi::kEventNoteOff), 0 };
        e.noteId = -1;
        e.portIndex = 0;
        e.channel = 0;
        e.key = (int16_t) key;
        e.velocity = 0.8;
        return e;
    }

    static clapabi::EventParamValue value (const char* id, double normalised)
    {
        return clapabi::makeParamValueEvent (0, quirnhost::parameterIdHash (id), nullptr, normalised);
    }
};

// Counterpoint with the heaviest step settings and a held chord, the chord's keys played again
// now and then as CLAP note events: the adapter and the processor together stay clear.
TEST_F (AdapterRealtimeTest, HostBlocksWithNotesNeitherAllocateNorWait)
{
    setByText (ids::mode, "Counterpoint");
    setByText (ids::beatDivision, "1/64");
    setByText (ids::gate, "200");
    setByText (ids::tieMode, "1");
    setByText (ids::slideCc, "1");
    setByText (ids::swing, "100");
    setByText (ids::stepJitter, "100");
    start();

    FixedEventList chord, none;
    for (int key : { 45, 52, 57, 60, 64 })
        chord.add (note (true, key, 0));
    block (chord);
    for (int i = 0; i < 200; ++i)
        block (none);

    BlockTally tally;
    FixedEventList again;
    again.add (note (false, 60, 3));
    again.add (note (true, 60, 40));
    for (int i = 0; i < 1500; ++i)
        block (i % 100 == 50 ? again : none, &tally);

    EXPECT_GT (output.midi, 200u);   // the chord played
    expectSafe (tally);
}

// A host's SysEx arrives in the block's MIDI as it is. Reading the velocity and aftertouch
// sources must not copy it into a juce::MidiMessage, which allocates for anything longer than a
// few bytes: a 64-byte SysEx in every block, among the notes and aftertouch the sources read.
TEST_F (AdapterRealtimeTest, HostSysExNeitherAllocatesNorWaits)
{
    setByText (ids::mode, "Algo");
    start();

    std::array<uint8_t, 64> sysex {};
    for (size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = (uint8_t) (i & 0x7f);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;

    clapabi::EventMidiSysex e {};
    e.header = { sizeof (e), 10, clapabi::kCoreEventSpace, clapabi::kEventMidiSysex, 0 };
    e.portIndex = 0;
    e.buffer = sysex.data();
    e.size = (uint32_t) sysex.size();

    clapabi::EventMidi aftertouch {};
    aftertouch.header = { sizeof (aftertouch), 20, clapabi::kCoreEventSpace, clapabi::kEventMidi, 0 };
    aftertouch.data[0] = 0xa0;
    aftertouch.data[1] = 60;
    aftertouch.data[2] = 90;

    FixedEventList withSysEx, none;
    withSysEx.add (note (true, 60, 0));
    withSysEx.add (e);
    withSysEx.add (aftertouch);
    withSysEx.add (note (false, 60, 40));

    for (int i = 0; i < 100; ++i)
        block (none);

    BlockTally tally;
    for (int i = 0; i < 1500; ++i)
        block (withSysEx, &tally);

    expectSafe (tally);
}

// A parameter the host changes during playback reaches the processor inside the process call.
// The adapter hands the value to the parameter and then calls the framework's listener
// notification, as every framework host wrapper does: that takes the parameter's listener lock
// and the parameter tree's listener lock of the parameter, and nothing else.
TEST_F (AdapterRealtimeTest, HostParameterChangesTakeOnlyTheListenerLocks)
{
    setByText (ids::mode, "Algo");
    start();

    FixedEventList none;
    for (int i = 0; i < 100; ++i)
        block (none);

    BlockTally tally;
    std::array<FixedEventList, 16> changes;
    for (int i = 0; i < 16; ++i)
        changes[(size_t) i].add (value (ids::swing, i / 15.0));

    for (int i = 0; i < 1600; ++i)
        block (i % 4 == 0 ? changes[(size_t) (i / 4) % 16] : none, &tally);

    std::cout << "[ realtime ] host parameter changes: " << tally.describe() << std::endl;
    EXPECT_EQ (tally.paramWriteBlocks, 400);
    EXPECT_EQ (tally.steadyAllocations + tally.paramWriteAllocations, 0u) << tally.describe();
    EXPECT_EQ (tally.steadyCalls.total(), 0u) << tally.describe();
    EXPECT_LE (tally.paramWriteCalls.mutexLocks, 2u * (size_t) tally.paramWriteBlocks) << tally.describe();
    EXPECT_EQ (tally.paramWriteCalls.total(), tally.paramWriteCalls.mutexLocks) << tally.describe();
}

// The host writes the value a selector's value parameter already shows, which is older than the
// cell behind it: the adapter hands it on to the cell itself, past the parameter, which has
// nothing to notify. That path takes no lock at all.
TEST_F (AdapterRealtimeTest, AWindowParameterWrittenWithTheValueItHoldsNeitherAllocatesNorWaits)
{
    setByText (ids::mode, "Algo");
    start();

    FixedEventList none, again;
    again.add (value (ids::seqNote, 4.0 / 11.0));
    block (again);   // the parameter now holds the value every later write repeats
    for (int i = 0; i < 100; ++i)
        block (none);

    BlockTally tally;
    for (int i = 0; i < 1600; ++i)
        block (i % 4 == 0 ? again : none, &tally);

    std::cout << "[ realtime ] a window parameter written again: " << tally.describe() << std::endl;
    EXPECT_EQ (tally.paramWriteBlocks, 400);

    // Each of those writes reached the cell: one more, after the cell was changed behind the
    // parameter's back, brings it back.
    ASSERT_NE (processor, nullptr);
    const int row = processor->engineSettings.type - 1;
    processor->setStepNote (EditView::lead(), 0, row, 9);
    block (again);
    EXPECT_EQ (processor->getStepNote (EditView::lead(), 0, row), 4);
    EXPECT_EQ (tally.steadyAllocations + tally.paramWriteAllocations, 0u) << tally.describe();
    EXPECT_EQ (tally.steadyCalls.total() + tally.paramWriteCalls.total(), 0u) << tally.describe();
}

} // namespace
