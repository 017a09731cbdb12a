// The audio thread must not allocate in steady state. These tests count every heap allocation
// the calling thread makes inside processBlock.

#include "core/ParameterIds.h"
#include "surfaces/LaunchpadController.h"
#include "tests/support/GestureCycle.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/EngineTestSupport.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using quirntest::EngineFixture;
using quirntest::ScopedAllocationCount;

// The counter itself: if it missed allocations, the zero below would prove nothing.
TEST (AllocationCounter, SeesAllocationsOfThisThreadOnly)
{
    {
        ScopedAllocationCount counter;
        juce::MidiBuffer buffer;
        buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        auto text = std::make_unique<std::string> (100, 'x');
        EXPECT_GE (counter.stop(), 2u);
    }

    {
        // Another thread allocating while this one counts is not counted here.
        std::atomic<int> phase { 0 };
        std::thread other ([&phase]
        {
            while (phase.load() == 0) {}
            for (int i = 0; i < 100; ++i)
                auto text = std::make_unique<std::string> (100, 'x');
            phase.store (2);
        });

        ScopedAllocationCount counter;
        phase.store (1);
        while (phase.load() != 2) {}
        EXPECT_EQ (counter.stop(), 0u);
        other.join();
    }
}

struct AllocationTest : EngineFixture
{
    // Everything that changes between blocks happens outside the counted region, like a host
    // writing parameters from another thread.
    void feedMidi (int block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, block % 128), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) (1 + block % 127)), 1);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2);
    }

    /** Runs one block with this thread's allocations counted; returns how many it made. */
    size_t countedRunBlock()
    {
        ScopedAllocationCount counter;
        runBlock();
        return counter.stop();
    }

    size_t countedBlock (int block)
    {
        feedMidi (block);
        return countedRunBlock();
    }
};

TEST_F (AllocationTest, SteadyStateBlocksDoNotAllocate)
{
    namespace ids = quirn::ids;

    // Every modulation amount set, so every sum and both hysteresis paths run.
    for (int t = 0; t < ids::numModTargets; ++t)
        for (int s = 0; s < ids::numModSources; ++s)
            set (ids::modAmount (t, s), (t + s) % 2 == 0 ? 60.0f : -40.0f);

    set (ids::lfo (1, ids::lfoRateHz), 30.0f);   // fast enough to wrap (and draw) often
    set (ids::lfo (2, ids::lfoRateHz), 17.0f);
    set (ids::lfo (1, ids::lfoShape), 60.0f);

    head.playing = true;
    head.ppq = 0.0;
    head.bpm = 133.0;

    for (int block = 0; block < 8; ++block)      // warm-up
        countedBlock (block);

    size_t total = 0;
    int block = 0;

    // Every wave on both LFOs, free and synced, in every clock mode, with a transport stop,
    // a start and a host loop along the way.
    for (int wave = 0; wave < 8; ++wave)
    {
        for (int clock = 0; clock < 4; ++clock)
        {
            set (ids::lfo (1, ids::lfoWave), (float) wave);
            set (ids::lfo (2, ids::lfoWave), (float) ((wave + 3) % 8));
            set (ids::lfo (1, ids::lfoSync), (float) (clock % 2));
            set (ids::lfo (2, ids::lfoSync), (float) ((clock + 1) % 2));
            set (ids::clockMode, (float) clock);
            set (ids::stepCount, (float) (16 - clock));

            for (int i = 0; i < 12; ++i, ++block)
                total += countedBlock (block);

            head.playing = ! head.playing;       // stop, then start again next round
            total += countedBlock (block++);
            head.ppq = clock * 2.0;              // host loop back
        }
    }

    EXPECT_EQ (total, 0u) << "allocations in " << block << " blocks";
    EXPECT_GT (block, 400);
}

TEST_F (AllocationTest, PlayingNotesDoesNotAllocate)
{
    namespace ids = quirn::ids;

    // Notes with ties, slides, swing and jitter; generations inside the blocks (auto-generate on
    // every beat and generate requests); the root taken from the MIDI input, which writes the
    // "rootNote" parameter from the audio thread.
    set (ids::tieMode, 1.0f);
    set (ids::slideCc, 1.0f);
    set (ids::swing, 60.0f);
    set (ids::stepJitter, 40.0f);
    set (ids::gate, 150.0f);
    set (ids::density, 16.0f);
    set (ids::autoGen, 1.0f);
    set (ids::autoGenDiv, 9.0f);
    set (ids::midiInputEnabled, 1.0f);
    set (ids::polymeterReset, 1.0f);
    set (ids::beatDivision, 0.0f);            // 1/64: many steps per block

    head.playing = true;
    head.ppq = 0.0;
    head.bpm = 240.0;

    auto feedNotes = [this] (int block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 12, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block % 12), 200);
    };

    auto counted = [&] (int block)
    {
        feedNotes (block);
        return countedRunBlock();
    };

    for (int block = 0; block < 8; ++block)      // warm-up
        counted (block);

    size_t total = 0;
    int block = 0;
    int notesSeen = 0, controllersSeen = 0;
    const int generationsBefore = p().autoGenCount.load() + p().generationCounter.load();

    for (int direction = 0; direction < 3; ++direction)
    {
        set (ids::direction, (float) direction);

        for (int i = 0; i < 120; ++i, ++block)
        {
            if (i % 40 == 39)
                p().generateRequestCount.fetch_add (1);

            total += counted (block);

            for (const auto metadata : midi)
            {
                notesSeen += (metadata.data[0] & 0xf0) == 0x90;
                controllersSeen += (metadata.data[0] & 0xf0) == 0xb0;
            }
        }

        head.playing = false;                    // the stop releases everything
        total += counted (block++);
        head.playing = true;
    }

    EXPECT_EQ (total, 0u) << "allocations in " << block << " blocks";

    // The blocks really played and generated.
    EXPECT_GT (notesSeen, 100);
    EXPECT_GT (controllersSeen, 0);
    EXPECT_GT (p().autoGenCount.load() + p().generationCounter.load(), generationsBefore + 10);
}

TEST_F (AllocationTest, ReplayingARecordingDoesNotAllocate)
{
    namespace ids = quirn::ids;

    // Replayed keys reach the input and set the root from there, which writes "rootNote" from
    // the audio thread as well.
    set (ids::midiInputEnabled, 1.0f);

    head.playing = true;
    head.ppq = 0.0;
    head.bpm = 240.0;

    auto& pad = *p().getLaunchpadController();

    auto counted = [this]
    {
        midi.clear();
        return countedRunBlock();
    };

    for (int block = 0; block < 8; ++block)      // warm-up
        counted();

    // The surfaces record between blocks (their own threads, not counted): value gestures,
    // step notes, and keys pressed and released, over a bit more than a bar.
    quirntest::recordGestureLoop (p(), 120, counted);
    ASSERT_GT (p().gestureEvents.size(), 120u);

    size_t total = 0;
    int blocks = 0;
    int densityChanges = 0, lastDensity = p().getEffectiveDensity();
    bool keysArrived = false;

    auto play = [&] (int count)
    {
        for (int i = 0; i < count; ++i, ++blocks)
        {
            total += counted();
            keysArrived = keysArrived || p().inputNoteHeld;
            densityChanges += p().getEffectiveDensity() != lastDensity;
            lastDensity = p().getEffectiveDensity();
        }
    };

    // Several passes; a host loop back; a stop that latches; a cue that starts it again.
    play (500);
    head.ppq -= 3.0;
    play (200);
    head.playing = false;
    play (2);
    EXPECT_TRUE (p().liveOverrides.isLatched.load());
    pad.recorderPlay();
    head.playing = true;
    play (300);

    EXPECT_EQ (total, 0u) << "allocations in " << blocks << " blocks";
    EXPECT_EQ (p().getRecorderState(), RecorderState::Playing);
    EXPECT_GT (densityChanges, 20);
    EXPECT_TRUE (keysArrived);
}

// Host automation of the selector parameters reaches parameterChanged on the audio thread: the
// host adapter sets a parameter and tells its listeners inside process. Here every listened
// parameter moves before every block, the way the adapter applies it, on a thread that is not
// the message thread (as the host's audio thread is not).
TEST_F (AllocationTest, HostAutomatedSelectorsDoNotAllocate)
{
    namespace ids = quirn::ids;

    // The selectors before the values they pick, as a host would send them within one block.
    const juce::String listened[] = { ids::modTargetSelect, ids::modSourceSelect, ids::modAmountSel,
                                      ids::seqStepSelect, ids::seqNote, ids::seqVel, ids::seqGate, ids::seqOctave,
                                      ids::lfo (1, ids::lfoStepSelect), ids::lfo (1, ids::lfoStepValue),
                                      ids::lfo (2, ids::lfoStepSelect), ids::lfo (2, ids::lfoStepValue),
                                      ids::slotRecall, ids::slotStore };

    std::vector<juce::RangedAudioParameter*> automated;
    for (const auto& id : listened)
    {
        automated.push_back (p().parameters.getParameter (id));
        ASSERT_NE (automated.back(), nullptr) << id;
    }

    auto applyHostValues = [&automated] (int block)
    {
        for (size_t k = 0; k < automated.size(); ++k)
        {
            const float value = (float) ((block * 7 + (int) k * 3) % 11) / 10.0f;
            automated[k]->setValue (value);
            automated[k]->sendValueChangedMessageToListeners (value);
        }
    };

    size_t total = 0;
    int blocks = 0;
    std::thread audioThread ([&]
    {
        for (int block = 0; block < 8; ++block)  // warm-up
        {
            applyHostValues (block);
            runBlock();
        }

        for (int block = 8; block < 72; ++block, ++blocks)
        {
            ScopedAllocationCount counter;
            applyHostValues (block);
            runBlock();
            total += counter.stop();
        }
    });
    audioThread.join();

    EXPECT_EQ (total, 0u) << "allocations in " << blocks << " blocks";

    // The changes took effect: the amount and the LFO step the selectors pick hold the values.
    const int target = (int) raw (ids::modTargetSelect), source = (int) raw (ids::modSourceSelect);
    EXPECT_EQ (raw (ids::modAmount (target, source)), raw (ids::modAmountSel));
    EXPECT_NE (raw (ids::modAmountSel), 0.0f);
    const int lfoStep = (int) raw (ids::lfo (1, ids::lfoStepSelect)) - 1;
    EXPECT_EQ (p().lfoStepTable[0][lfoStep].load(), raw (ids::lfo (1, ids::lfoStepValue)));
}

// ------------------------------------------------------------------ Arp, Bass and Counterpoint
TEST_F (AllocationTest, ArpBassAndCounterpointPlaybackDoesNotAllocate)
{
    namespace ids = quirn::ids;

    // Chords played in and changed often, so the held lists, the settle rule and the input
    // generations run inside the counted blocks; auto-generate and generate requests on top;
    // swing, long gates and slides; in Counterpoint also a voice muted and unmuted.
    set (ids::swing, 40.0f);
    set (ids::gate, 180.0f);
    set (ids::slideCc, 1.0f);
    set (ids::density, 16.0f);
    set (ids::autoGen, 1.0f);
    set (ids::autoGenDiv, 9.0f);
    set (ids::beatDivision, 2.0f);
    set (ids::harmDensity, 9.0f);

    head.playing = true;
    head.ppq = 0.0;
    head.bpm = 180.0;

    const int chords[4][4] = { { 48, 52, 55, 59 }, { 50, 53, 57, 60 }, { 43, 47, 50, 53 }, { 45, 48, 52, 57 } };

    auto feed = [this, &chords] (int block)
    {
        midi.clear();
        const int phase = block % 24;
        const auto& chord = chords[(block / 24) % 4];
        for (int k = 0; k < 4; ++k)
        {
            if (phase == k)
                midi.addEvent (juce::MidiMessage::noteOn (1, chord[k], (juce::uint8) 90), 7 * k);
            if (phase == 20)
                midi.addEvent (juce::MidiMessage::noteOff (1, chord[k]), 11 * k);
        }
    };

    size_t total = 0;
    int blocks = 0;
    std::set<int> channels;

    for (int mode : { EngineMode::Arp, EngineMode::Bass, EngineMode::Counterpoint })
    {
        set (ids::mode, (float) mode);

        for (int block = 0; block < 8; ++block)  // the mode change and its first generations
        {
            feed (block);
            runBlock();
        }

        const int generationsBefore = p().generationCounter.load() + p().autoGenCount.load();

        for (int block = 0; block < 240; ++block, ++blocks)
        {
            if (block % 60 == 59)
                p().generateRequestCount.fetch_add (1);
            if (mode == EngineMode::Counterpoint && block % 50 == 25)
                set (ids::cpMute (block / 100 % 4), block % 100 == 25 ? 1.0f : 0.0f);   // muted, then unmuted

            feed (block);
            total += countedRunBlock();

            for (const auto metadata : midi)
                if ((metadata.data[0] & 0xf0) == 0x90)
                    channels.insert ((metadata.data[0] & 0x0f) + 1);
        }

        head.playing = false;                    // a stop between the modes
        feed (0);
        total += countedRunBlock();
        head.playing = true;

        EXPECT_GT (p().generationCounter.load() + p().autoGenCount.load(), generationsBefore + 5) << mode;
    }

    EXPECT_EQ (total, 0u) << "allocations in " << blocks << " blocks";
    EXPECT_EQ (channels, (std::set<int> { 1, 2, 3, 4 }));
}
} // namespace
