// The processor with all of its threads at once, as a host with an open editor and a Launchpad
// runs it: an audio thread playing blocks (and writing a parameter now and then, as host
// automation arriving with a block does), the message thread running the processor's timer and
// doing what the editor and the host's main thread do, and a surface thread calling the
// controller's hooks and playing keys. Its checks are modest; the point is the thread sanitizer
// build (scripts/tsan.sh), which watches every access these threads share. Then the lock-free
// handover that brings surface keys into the block, which that build watches too.

#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/EngineTestSupport.h"
#include "tools/host/ClapHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own message pump, which the plug-in's host timer runs.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
namespace ids = quirn::ids;

struct ThreadedProcessor : quirntest::EngineFixture
{
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, notesOut { 0 }, surfaceCalls { 0 };

    void SetUp() override
    {
        prepare (48000.0, 64);
        p().setRateAndBufferSizeDetails (48000.0, 64);
        head.playing = true;
        head.bpm = 240.0;
        set (ids::density, 16.0f);
        runBlocks (4);   // the first block's regeneration, before the other threads start
    }

    /** The host's audio thread: blocks at once after one another, a chord now and then, a
        parameter value with some blocks, a stop and a start. */
    void audioThread()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        auto* swing = p().parameters.getParameter (ids::swing);

        for (int i = 0; running.load(); ++i)
        {
            midi.clear();
            if (i % 97 == 0)
                for (int note : { 48 + i % 12, 55 + i % 5, 60 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
            if (i % 97 == 60)
                for (int note : { 48 + (i - 60) % 12, 55 + (i - 60) % 5, 60 })
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            if (i % 50 == 0)
                swing->setValueNotifyingHost ((float) (i % 7) / 7.0f);

            head.playing = i % 1000 < 990;
            p().processBlock (buffer, midi);
            if (head.playing)
                head.ppq += 64 * head.bpm / (60.0 * 48000.0);

            for (const auto m : midi)
                notesOut += m.getMessage().isNoteOn();
            ++blocks;
        }
    }

    /** A Launchpad's MIDI input thread: the controller's hooks and the surface keyboard. */
    void surfaceThread()
    {
        auto& pad = *p().getLaunchpadController();
        auto& grid = *p().getMonomeController();

        for (int i = 0; running.load(); ++i)
        {
            switch (i % 12)
            {
                case 0: pad.setDensity (1 + i % 16); break;
                case 1: pad.setType (1 + (i * 5) % 16); break;
                case 2: pad.setStepNote (i % 16, i % 12); break;
                case 3: pad.playNote (60 + i % 12, true); break;
                case 4: pad.playNote (60 + (i - 1) % 12, false); break;
                case 5: pad.setStepVelocity (i % 16, i % 3); break;
                case 6: pad.setGate (10 + i % 190); break;
                case 7: (void) pad.getActivePitchClasses(); break;
                case 8: if (i % 120 == 8) pad.recorderToggle(); break;
                case 9: pad.requestGenerate(); break;
                case 10: grid.recordEvent (GestureType::keyboardNote, 50 + i % 12, i % 2); break;
                default: (void) pad.getStepPitchClass (i % 16); break;
            }
            ++surfaceCalls;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    /** The message thread: the processor's timer, and what an editor and the host's main
        thread do between its ticks. */
    void messageThreadStep (int i)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        switch (i % 16)
        {
            case 0: set (ids::mode, (float) ((i / 16) % 4)); break;
            case 1: set (ids::seqStepSelect, (float) (1 + i % 16)); break;
            case 2: set (ids::seqNote, (float) (i % 12)); break;
            case 3: set (ids::modAmountSel, (float) (i % 200 - 100)); break;
            case 4: set (ids::lfo (1, ids::lfoStepValue), (float) (i % 200 - 100)); break;
            case 5: p().storeSlot (i % 8, i % 16); break;
            case 6: p().recallSlot ((i - 1) % 8, (i - 1) % 16); break;
            case 7:
            {
                // Save the state; every so often load one back, as a host may while it plays.
                juce::MemoryBlock state;
                p().getStateInformation (state);
                if (i % 64 == 7)
                    p().loadStateBlock (state.getData(), (int) state.getSize());
                break;
            }
            case 8: p().readSnapshot (p().writeSnapshot()); break;
            case 9:
                // A pattern dragged out and, now and then, a file dropped in.
                if (i % 48 == 9)
                    p().importMidiFile (p().createMidiFileData());
                else
                    (void) p().exportVoiceMidiFiles();
                break;
            case 10: p().setStepNote (p().editView.load(), i % 16, p().getEffectiveType() - 1, i % 12); break;
            case 11:
            {
                NewProjectAudioProcessor::PublishedInputNotes notes;
                p().readPublishedInputNotes (notes);
                (void) p().getVoiceBaseChord (i % 4);
                break;
            }
            case 12: (void) p().getQuantizedStepNote (i % 16, p().getEffectiveType() - 1, p().getEffectiveDensity() - 1); break;
            case 13: (void) p().getDisplayPitchClass (p().editView.load(), i % 16, 0, 0); break;
            case 14: set (ids::cpMute (i % 4), (float) ((i / 16) % 2)); break;
            default: set (ids::scaleEnabled, (float) ((i / 16) % 2)); break;
        }
    }
};

TEST_F (ThreadedProcessor, AudioMessageAndSurfaceThreadsTogether)
{
    std::thread audio ([this] { audioThread(); });
    std::thread surface ([this] { surfaceThread(); });

    // At least 1.5 s and 200 steps of the message thread's work together with the others: on a
    // busy machine (or under a sanitizer) the steps take longer, so the run does, up to a bound.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds (1500), giveUp = start + std::chrono::seconds (60);
    int steps = 0;
    for (auto now = start; (now < end || steps <= 200) && now < giveUp; now = std::chrono::steady_clock::now(), ++steps)
    {
        messageThreadStep (steps);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    running.store (false);
    audio.join();
    surface.join();

    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (notesOut.load(), 10);
    EXPECT_GT (surfaceCalls.load(), 100);
    EXPECT_GT (steps, 200);
}

// The same through the CLAP adapter: the host's audio thread calls process while its main thread
// runs the adapter's timer (and with it the framework's message loop and the processor's timer),
// reads parameter texts, and saves and loads the state.
TEST (ThreadedAdapter, HostAudioThreadAgainstItsMainThread)
{
    quirntest::ScopedHome home;
    quirnhost::ClapHost host;
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new NewProjectAudioProcessor(); });
    ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
    ASSERT_TRUE (host.createPlugin()) << host.lastError();
    ASSERT_TRUE (host.activate (48000.0, 1, 64));
    ASSERT_TRUE (host.startProcessing());

    const auto swing = quirnhost::parameterIdHash (ids::swing);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, midiOut { 0 };

    std::thread audio ([&]
    {
        quirnhost::TransportState t;
        t.tempo = 240.0;
        for (int i = 0; running.load(); ++i)
        {
            quirnhost::BlockInput in;
            if (i % 50 == 0)
                in.notes.push_back ({ 0, true, 0, (int16_t) (48 + i % 24), 0.8 });
            if (i % 50 == 25)
                in.notes.push_back ({ 0, false, 0, (int16_t) (48 + (i - 25) % 24), 0.0 });
            if (i % 40 == 0)
                in.params.push_back ({ 0, swing, (i % 9) / 8.0 });
            if (i % 500 == 0)
                in.params.push_back ({ 0, quirnhost::parameterIdHash (ids::mode), (i / 500 % 4) / 3.0 });

            host.process (64, t, in);
            t.ppq += 64 * t.tempo / (60.0 * 48000.0);
            ++blocks;
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    int steps = 0;
    for (; std::chrono::steady_clock::now() < end; ++steps)
    {
        host.advanceSimulatedTime (25.0);
        if (steps % 10 == 0)
            (void) host.valueToText (swing, (steps % 11) / 10.0);
        if (steps % 25 == 0)
            if (auto state = host.saveState(); state && steps % 50 == 0)
                host.loadState (*state);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    running.store (false);
    audio.join();

    for (const auto& e : host.outputEvents())
        midiOut += e.type == clapabi::kEventMidi;

    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (midiOut.load(), 10);
    EXPECT_GT (steps, 200);
}

// ----------------------------------------------------------------------------- the surface notes
// The handover that brings surface keys into the block keeps what the framework's message
// collector did: notes keep their distance from the previous block start, sit towards the end
// of a block when less time has passed than the block is long, are squeezed into the block when
// more has, and go when they waited more than a second; posting threads never wait.
struct SurfaceNoteQueueTest : ::testing::Test
{
    SurfaceNoteQueue queue;
    juce::MidiBuffer block;

    SurfaceNoteQueueTest() { block.ensureSize (8192); }

    static double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    void post (int note, double seconds, bool on = true)
    {
        auto m = on ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note);
        m.setTimeStamp (seconds);
        queue.addMessageToQueue (m);
    }

    std::vector<std::pair<int, int>> take (int samples)
    {
        block.clear();
        queue.removeNextBlockOfMessages (block, samples);
        std::vector<std::pair<int, int>> notes;   // note, position
        for (const auto m : block)
            notes.emplace_back (m.data[1], m.samplePosition);
        return notes;
    }
};

TEST_F (SurfaceNoteQueueTest, NotesKeepTheirDistancesAndSitTowardsTheBlockEnd)
{
    queue.reset (48000.0);
    const double start = nowSeconds();
    post (60, start + 0.005);
    post (62, start + 0.015);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // The queue reads its own clock inside take(): that moment lies between these two readings,
    // however long this thread is kept off the processor around the call.
    const double passedBefore = nowSeconds() - start;
    const auto notes = take (4096);   // 85 ms: longer than the time that passed
    const double passedAfter = nowSeconds() - start;
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].first, 60);
    EXPECT_NEAR (notes[1].second - notes[0].second, 480, 2);
    // The block's end stands for the moment it was taken (2 samples for the rounding).
    EXPECT_GE (notes[0].second, 240 + 4096 - passedAfter * 48000.0 - 2);
    EXPECT_LE (notes[0].second, 240 + 4096 - passedBefore * 48000.0 + 2);
    EXPECT_TRUE (take (4096).empty());          // taken once
}

TEST_F (SurfaceNoteQueueTest, LongGapsAreSqueezedIntoTheBlockAndOldNotesGo)
{
    queue.reset (48000.0);
    const double start = nowSeconds();
    post (60, start + 0.001);                   // more than 32 blocks of 64 before the block: gone
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    post (62, nowSeconds() - 0.010);
    post (64, nowSeconds());

    const auto notes = take (64);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].first, 62);
    EXPECT_EQ (notes[1].first, 64);
    EXPECT_LT (notes[0].second, notes[1].second);
    EXPECT_GE (notes[0].second, 40);            // 10 ms of the last 42.7 ms, squeezed into 64
    EXPECT_LE (notes[1].second, 63);

    // A note more than a second older than a later one goes; notes from before the previous
    // block start are placed at its start.
    queue.reset (48000.0);
    const double t = nowSeconds();
    post (50, t + 0.1);
    post (51, t - 0.5);
    post (52, t + 1.5);
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto kept = take (48000 * 2);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].first, 51);
    EXPECT_EQ (kept[1].first, 52);
    EXPECT_LT (kept[0].second, kept[1].second);
    EXPECT_EQ (kept[1].second, 2 * 48000 - 1);
}

TEST_F (SurfaceNoteQueueTest, ConcurrentPostersLoseNothingAndKeepTheirOrder)
{
    queue.reset (48000.0);
    const double stamp = nowSeconds();
    std::atomic<int> ready { 0 };

    auto poster = [&] (int firstNote)
    {
        ready.fetch_add (1);
        while (ready.load() < 2) {}
        for (int i = 0; i < 200; ++i)
            post (firstNote + i % 50, stamp, i % 2 == 0);
    };

    std::thread a (poster, 0), b (poster, 60);
    a.join();
    b.join();

    const auto notes = take (512);
    ASSERT_EQ (notes.size(), 400u);

    // All at one position, so the block keeps the posting order; each thread's own order holds.
    std::vector<int> fromA, fromB;
    for (const auto& n : notes)
        (n.first < 60 ? fromA : fromB).push_back (n.first);
    ASSERT_EQ (fromA.size(), 200u);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_EQ (fromA[(size_t) i], i % 50);
        EXPECT_EQ (fromB[(size_t) i], 60 + i % 50);
    }
}

TEST_F (SurfaceNoteQueueTest, AFullQueueDropsAndResetForgets)
{
    queue.reset (48000.0);
    const double stamp = nowSeconds();
    for (int i = 0; i < (int) SurfaceNoteQueue::capacity + 100; ++i)
        post (i % 128, stamp);

    EXPECT_EQ (take (512).size(), SurfaceNoteQueue::capacity);

    post (70, stamp);
    queue.reset (48000.0);
    EXPECT_TRUE (take (512).empty());

    // Only messages of one to three bytes are taken.
    auto sysex = juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4);
    sysex.setTimeStamp (stamp);
    queue.addMessageToQueue (sysex);
    EXPECT_TRUE (take (512).empty());
}
} // namespace
