// The step engine and the lead voice, driven block by block in-process: which steps play, when
// their notes start and end, ties, swing, slides, jitter, polymeter reset, auto-generation, and
// the releases at transport start and stop.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace
{
namespace ids = quirn::ids;

/** One MIDI message the processor sent, at its absolute sample position. */
struct SentMidi
{
    int64_t sample = 0;
    int status = 0;         // high nibble only
    int channel = 0;        // 1..16
    int data1 = 0, data2 = 0;

    bool isNoteOn() const { return status == 0x90 && data2 > 0; }
    bool isNoteOff() const { return status == 0x80 || (status == 0x90 && data2 == 0); }
    bool isController() const { return status == 0xb0; }
};

/** A sounding note: its note-on and its note-off (-1 when none came). */
struct PlayedNote
{
    int64_t on = 0, off = -1;
    int channel = 0, key = 0, velocity = 0;
    int64_t length() const { return off - on; }
};

struct PlaybackTest : quirntest::EngineFixture
{
    static constexpr int stepSamples = 6000;   // a 1/16 step at 120 bpm and 48 kHz

    std::vector<SentMidi> sent;
    int64_t position = 0;        // absolute sample of the next block
    juce::MidiBuffer input;      // handed to the next block only

    void SetUp() override
    {
        EngineFixture::SetUp();

        // One stopped block first: it carries out the instance's first full regeneration, so
        // what a test writes into the pattern afterwards stays as written.
        head.playing = false;
        block (blockSize);
        sent.clear();
        position = 0;

        // Row 0 of every lane plays; one octave; no modulation.
        set (ids::type, 1.0f);
        set (ids::density, 1.0f);
        set (ids::octaveLow, 0.0f);
        set (ids::octaveHigh, 0.0f);
    }

    /** One block of n samples with the pending input; collects what it sent. */
    void block (int n)
    {
        audio.setSize (2, n, false, false, true);
        midi.swapWith (input);
        input.clear();
        processor->processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            if (metadata.numBytes < 3)
                continue;
            SentMidi m;
            m.sample = position + metadata.samplePosition;
            m.status = metadata.data[0] & 0xf0;
            m.channel = (metadata.data[0] & 0x0f) + 1;
            m.data1 = metadata.data[1];
            m.data2 = metadata.data[2];
            sent.push_back (m);
        }

        midi.clear();
        position += n;

        if (head.playing && head.hasPpq)
            head.ppq += n * (head.hasBpm ? head.bpm : 120.0) / (60.0 * sampleRate);
    }

    /** Plays `samples` samples in blocks of `size` (the last one may be shorter). */
    void play (int64_t samples, int size = 512)
    {
        head.playing = true;
        for (int64_t done = 0; done < samples;)
        {
            const int n = (int) std::min<int64_t> (size, samples - done);
            block (n);
            done += n;
        }
    }

    void stop (int n = 512)
    {
        head.playing = false;
        block (n);
    }

    /** Writes cell `cell` of row 0 of the lead lanes (the row type 1 and density 1 play). */
    void setCell (int cell, int pitchClass, int velocityClass, int gateClass, int octave = 0)
    {
        auto& pattern = p().leadPattern;
        pattern.notes[0][cell] = pitchClass;
        pattern.velocity[0][cell] = velocityClass;
        pattern.gate[0][cell] = gateClass;
        pattern.octave[0][cell] = octave;
    }

    /** Cell i sounds MIDI note 36 + (i mod 12), all at one velocity and gate class. */
    void setAscendingPattern (int velocityClass = 2, int gateClass = 1)
    {
        for (int c = 0; c < 16; ++c)
            setCell (c, c % 12, velocityClass, gateClass);
    }

    /** Pairs every note-on with the next note-off of its channel and key, in order. Note-offs
        without a sounding note are counted in unmatchedNoteOffs. */
    mutable int unmatchedNoteOffs = 0;

    std::vector<PlayedNote> notes() const
    {
        unmatchedNoteOffs = 0;
        std::vector<PlayedNote> played;
        std::map<int, std::vector<size_t>> sounding;   // channel * 128 + key -> indices into played

        for (const auto& m : sent)
        {
            const int slot = m.channel * 128 + m.data1;
            if (m.isNoteOn())
            {
                sounding[slot].push_back (played.size());
                played.push_back ({ m.sample, -1, m.channel, m.data1, m.data2 });
            }
            else if (m.isNoteOff())
            {
                auto& open = sounding[slot];
                if (open.empty())
                    ++unmatchedNoteOffs;
                else
                {
                    played[open.front()].off = m.sample;
                    open.erase (open.begin());
                }
            }
        }

        return played;
    }

    std::vector<SentMidi> controllers() const
    {
        std::vector<SentMidi> out;
        for (const auto& m : sent)
            if (m.isController())
                out.push_back (m);
        return out;
    }
};

//==================================================================================================
TEST_F (PlaybackTest, DirectionsWalkTheStepCount)
{
    setAscendingPattern();
    set (ids::stepCount, 4.0f);

    struct Case { int direction; std::vector<int> steps; };
    const Case cases[] = {
        { 0, { 0, 1, 2, 3, 0, 1, 2, 3 } },     // Forward
        { 1, { 3, 2, 1, 0, 3, 2, 1, 0 } },     // Backward
        { 2, { 0, 1, 2, 3, 2, 1, 0, 1 } },     // Pendulum: no repeated ends
    };

    for (const auto& c : cases)
    {
        set (ids::direction, (float) c.direction);
        sent.clear();
        const int64_t start = position;
        play (8 * stepSamples);

        std::vector<int> steps;
        for (const auto& n : notes())
        {
            EXPECT_EQ ((n.on - start) % stepSamples, 0);
            steps.push_back (n.key - 36);
        }

        EXPECT_EQ (steps, c.steps) << "direction " << c.direction;
        stop();
    }
}

TEST_F (PlaybackTest, StepsStartAtTheFirstSampleReachingTheirBeat)
{
    setAscendingPattern();

    // Block sizes that put step starts anywhere inside a block, or on its first sample.
    for (int size : { 1000, 512, 333, 7 })
    {
        sent.clear();
        const int64_t start = position;
        play (4 * stepSamples + 1, size);

        const auto played = notes();
        ASSERT_EQ (played.size(), 5u) << size;
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ (played[i].on - start, (int64_t) i * stepSamples) << "block size " << size;
        stop();
    }
}

TEST_F (PlaybackTest, VelocitiesFollowTheAccentClasses)
{
    for (int c = 0; c < 16; ++c)
        setCell (c, 0, c % 2 == 0 ? 1 : 2, 1);

    struct Case { float accent; int soft, accented; };
    for (const Case c : { Case { 0.0f, 100, 100 }, Case { 50.0f, 70, 113 }, Case { 100.0f, 40, 127 }, Case { 33.0f, 81, 108 } })
    {
        set (ids::accent, c.accent);
        sent.clear();
        play (4 * stepSamples);

        const auto played = notes();
        ASSERT_EQ (played.size(), 4u);
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ (played[i].velocity, i % 2 == 0 ? c.soft : c.accented) << "accent " << c.accent;
        stop();
    }
}

TEST_F (PlaybackTest, GateLengths)
{
    set (ids::stepCount, 2.0f);

    struct Case { int gateClass; float gate; bool tieMode; int nextPitch; int nextVelocity; int64_t length; };
    const Case cases[] = {
        { 1, 100.0f, false, 7, 2, 1500 },    // a quarter step
        { 2, 100.0f, false, 7, 2, 3000 },    // half a step
        { 0, 100.0f, false, 7, 2, 3000 },    // a row never written plays as medium
        { 3, 100.0f, false, 7, 2, 6600 },    // long: legato into a different note
        { 3, 100.0f, false, 7, 0, 6600 },    // long before a rest
        { 3, 100.0f, false, 5, 2, 5940 },    // long before its own repeat: ends just before it
        { 3, 100.0f, true,  7, 2, 6600 },    // tie mode, not tied (different note)
        { 3, 50.0f,  false, 7, 2, 3000 },    // below 100 % a long gate is not long
        { 1, 200.0f, false, 7, 2, 3000 },
        { 2, 1.0f,   false, 7, 2, 30 },
    };

    for (const auto& c : cases)
    {
        setCell (0, 5, 2, c.gateClass);
        setCell (1, c.nextPitch, c.nextVelocity, 1);
        set (ids::gate, c.gate);
        set (ids::tieMode, c.tieMode ? 1.0f : 0.0f);

        sent.clear();
        play (2 * stepSamples);
        stop();

        const auto played = notes();
        ASSERT_FALSE (played.empty());
        EXPECT_EQ (played[0].length(), c.length)
            << "class " << c.gateClass << " gate " << c.gate << " ties " << c.tieMode << " next " << c.nextPitch;
    }
}

TEST_F (PlaybackTest, TiedStepsPlayAsOneNote)
{
    set (ids::tieMode, 1.0f);

    // A two-step cycle whose every step ties into the next: the first step starts one note
    // three steps long (the chain comes back to it), and no later step starts another.
    set (ids::stepCount, 2.0f);
    setCell (0, 5, 2, 3);
    setCell (1, 5, 1, 3);
    play (10 * stepSamples);

    auto played = notes();
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0].on, position - 10 * stepSamples);
    EXPECT_EQ (played[0].length(), 3 * stepSamples * 11 / 10);
    stop();

    // Four steps: 0 ties into 1, then two short notes; step 0 of the next cycle plays again,
    // because the cycle's last step does not tie into it.
    set (ids::stepCount, 4.0f);
    setCell (2, 7, 2, 1);
    setCell (3, 9, 2, 1);
    sent.clear();
    const int64_t start = position;
    play (5 * stepSamples);

    played = notes();
    ASSERT_EQ (played.size(), 4u);
    const int64_t expectedOn[] = { 0, 2 * stepSamples, 3 * stepSamples, 4 * stepSamples };
    const int64_t expectedLength[] = { 2 * stepSamples * 11 / 10, 1500, 1500, 2 * stepSamples * 11 / 10 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (played[i].on - start, expectedOn[i]) << i;
        EXPECT_EQ (played[i].length(), expectedLength[i]) << i;
    }
    EXPECT_EQ (played[3].on - start, expectedOn[3]);
}

TEST_F (PlaybackTest, SwingDelaysEverySecondStepAndRestartsWithThePolymeter)
{
    setAscendingPattern();
    set (ids::swing, 100.0f);
    play (6 * stepSamples);

    auto played = notes();
    ASSERT_EQ (played.size(), 6u);
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (played[i].on % stepSamples, i % 2 == 0 ? 0 : stepSamples / 2) << i;
        EXPECT_EQ (played[i].length(), 1500) << i;
        EXPECT_EQ (played[i].key, 36 + (int) i);
    }
    stop();

    // 1.5-beat steps in a one-bar (four-beat) polymeter window: three steps fit, and the
    // window wraps between two steps. The next step restarts both the step order and the swing
    // count, so it is not delayed although it is the fourth since the start.
    set (ids::beatDivision, 12.0f);
    set (ids::polymeterReset, 1.0f);
    sent.clear();
    const int64_t start = position;
    play (13 * 24000);   // 13 beats

    struct Expected { int64_t beatTimes4; int step; };   // note-on beat x 4, step index
    const Expected expected[] = {
        { 0, 0 }, { 9, 1 }, { 12, 2 },            // 0, 1.5 + 0.75 swing, 3.0
        { 18, 0 }, { 27, 1 }, { 30, 2 },          // window wrapped at 4.0: 4.5, 6.0 + 0.75, 7.5
        { 36, 0 }, { 45, 1 }, { 48, 0 },          // 9.0, 10.5 + 0.75; wrap and step together at 12
    };

    played = notes();
    ASSERT_EQ (played.size(), std::size (expected));
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (played[i].on - start, expected[i].beatTimes4 * 6000) << i;
        EXPECT_EQ (played[i].key, 36 + expected[i].step) << i;
    }
}

TEST_F (PlaybackTest, ARepeatedKeyEndsBeforeItSoundsAgain)
{
    // One long note repeated on every step, swung: each swung note would last past its
    // repeat's start; it ends there instead, so the two never overlap at the receiver.
    for (int c = 0; c < 16; ++c)
        setCell (c, 5, 2, 3);
    set (ids::swing, 100.0f);
    play (4 * stepSamples);
    stop();

    const auto played = notes();
    ASSERT_EQ (played.size(), 4u);
    const int64_t expected[][2] = { { 0, 5940 }, { 9000, 12000 }, { 12000, 17940 }, { 21000, 24000 } };
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (played[i].on, expected[i][0]) << i;
        EXPECT_EQ (played[i].off, expected[i][1]) << i;
    }
}

TEST_F (PlaybackTest, JitterMovesAStepByOneAtMostAndNeverTheFirst)
{
    setAscendingPattern();
    set (ids::stepCount, 12.0f);       // twelve cells, twelve different notes
    set (ids::stepJitter, 100.0f);

    // The LFOs draw from the same generator when they wrap; slowed down they never do here.
    for (int lfo : { 1, 2 })
    {
        set (ids::lfo (lfo, ids::lfoSync), 0.0f);
        set (ids::lfo (lfo, ids::lfoRateHz), 0.01f);
    }

    auto run = [this]
    {
        p().seedRandomForTesting (1234);
        sent.clear();
        play (32 * stepSamples);
        stop();

        std::vector<int> steps;
        for (const auto& n : notes())
            steps.push_back (n.key - 36);
        return steps;
    };

    const auto first = run();
    ASSERT_EQ (first.size(), 32u);
    EXPECT_EQ (first[0], 0);

    int moved = 0;
    for (size_t k = 1; k < first.size(); ++k)
    {
        const int expected = (int) (k % 12);
        const int difference = ((first[k] - expected) % 12 + 12) % 12;
        EXPECT_TRUE (difference == 0 || difference == 1 || difference == 11) << "step " << k << " played " << first[k];
        moved += difference != 0;
    }

    EXPECT_GT (moved, 5);
    EXPECT_EQ (run(), first);   // the same seed gives the same jitter
}

TEST_F (PlaybackTest, SlidesSendTheirControllerAfterAThirdOfAStep)
{
    set (ids::stepCount, 2.0f);
    set (ids::slideCc, 1.0f);
    set (ids::slideCcNum, 77.0f);
    set (ids::midiOutChannel, 3.0f);
    setCell (0, 0, 2, 3);   // long into a different note: slides
    setCell (1, 7, 2, 1);   // short: ends the slide

    play (15000, 500);
    stop();

    struct Cc { int64_t sample; int value; };
    const Cc expected[] = {
        { 2000, 0 }, { 2000, 127 },      // on, due S/3 after step 0 (2L/3 is longer)
        { 7000, 127 }, { 7000, 0 },      // off, due 2L/3 = 1000 after step 1
        { 14000, 0 }, { 14000, 127 },    // on again
        { 15000, 0 },                    // the stop resets the slide
    };

    const auto ccs = controllers();
    ASSERT_EQ (ccs.size(), std::size (expected));
    for (size_t i = 0; i < ccs.size(); ++i)
    {
        EXPECT_EQ (ccs[i].sample, expected[i].sample) << i;
        EXPECT_EQ (ccs[i].data2, expected[i].value) << i;
        EXPECT_EQ (ccs[i].data1, 77) << i;
        EXPECT_EQ (ccs[i].channel, 3) << i;
    }
}

TEST_F (PlaybackTest, TheLeadPlaysItsOwnPatternWhateverViewTheSurfacesEditIn)
{
    // Every lead step sounds with a short gate; the voice blocks hold rests with long gates and
    // slides on. Read through the view a surface left selected, steps would fall silent or
    // change length.
    setAscendingPattern (2, 1);
    set (ids::slideCc, 1.0f);
    for (auto& block : p().voiceBlocks)
        for (int c = 0; c < 16; ++c)
        {
            block.velocity[0][c] = 0;
            block.chordVel[0][c] = 0;
            block.gate[0][c] = 3;
        }

    for (auto view : { EditView::lead(), EditView::quirn(), EditView::ofVoice (CounterpointVoice::Chords),
                       EditView::ofVoice (CounterpointVoice::Bass) })
    {
        p().editView.store (view);
        sent.clear();
        play (16 * stepSamples);
        stop();

        const auto played = notes();
        ASSERT_EQ (played.size(), 16u) << "view " << view.voice << (view.quirnVoice ? " (Quirn)" : "");
        for (const auto& n : played)
            EXPECT_EQ (n.length(), stepSamples / 4);
        EXPECT_TRUE (controllers().empty());
    }
}

TEST_F (PlaybackTest, NoSlideControllerIsLeftOnByAStopASwitchOffOrANewControllerNumber)
{
    // Step 0 slides into step 1 (on at 2000); step 1 ends the slide (its pair due at 7000).
    set (ids::stepCount, 2.0f);
    set (ids::midiOutChannel, 3.0f);
    setCell (0, 0, 2, 3);
    setCell (1, 7, 2, 1);

    enum class Change { none, slideCcOff, newController, newChannel };
    struct Case { const char* name; Change change; int64_t changeAt, stopAt; };
    const Case cases[] = {
        { "stop between the step ending a slide and its pair", Change::none, 0, 6500 },
        { "stop between the step starting a slide and its pair", Change::none, 0, 1000 },
        { "slideCc off while the slide is on", Change::slideCcOff, 3000, 9000 },
        { "slideCc off while the pair starting the slide is due", Change::slideCcOff, 1000, 9000 },
        { "new controller number while the slide is on", Change::newController, 3000, 15000 },
        { "new output channel while the slide is on", Change::newChannel, 3000, 15000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set (ids::slideCc, 1.0f);
        set (ids::slideCcNum, 77.0f);
        set (ids::midiOutChannel, 3.0f);
        stop();
        sent.clear();
        const int64_t start = position;

        play (c.changeAt, 500);
        switch (c.change)
        {
            case Change::slideCcOff:    set (ids::slideCc, 0.0f); break;
            case Change::newController: set (ids::slideCcNum, 20.0f); break;
            case Change::newChannel:    set (ids::midiOutChannel, 5.0f); break;
            case Change::none:          break;
        }
        play (c.stopAt - c.changeAt, 500);

        // What a receiver is left with: the last value of every controller on every channel.
        std::map<std::pair<int, int>, int> lastValue;
        std::map<std::pair<int, int>, int64_t> lastSample;
        for (const auto& m : controllers())
        {
            lastValue[{ m.channel, m.data1 }] = m.data2;
            lastSample[{ m.channel, m.data1 }] = m.sample - start;
        }

        // A switch-off or a new number sets the old controller back within the block that
        // saw the change, not only at the stop. A slide ends on the channel it began on, whatever the output channel is now.
        const std::pair<int, int> slideStart { 3, 77 };
        if (c.change != Change::none)
        {
            ASSERT_EQ (lastValue.count (slideStart), 1u);
            EXPECT_EQ (lastValue[slideStart], 0);
            if (c.change != Change::newChannel)
            {
                EXPECT_LT (lastSample[slideStart], c.changeAt + 500);
            }
        }

        stop();

        lastValue.clear();
        for (const auto& m : controllers())
            lastValue[{ m.channel, m.data1 }] = m.data2;

        EXPECT_FALSE (lastValue.empty());
        for (const auto& [where, value] : lastValue)
            EXPECT_EQ (value, 0) << "channel " << where.first << " controller " << where.second;
    }
}

TEST_F (PlaybackTest, AStepWithEveryNoteSlotBusyIsSilent)
{
    setAscendingPattern();
    play (512);

    // Sixteen long notes take every slot until beat 0.3 (sample 7200).
    for (int i = 0; i < 16; ++i)
        p().leadNoteOffs[i] = { 100 + i, 0.3, true, 1 };

    play (3 * stepSamples - 512);

    std::vector<int64_t> ons, offs;
    for (const auto& m : sent)
    {
        if (m.isNoteOn())
            ons.push_back (m.sample);
        else if (m.isNoteOff() && m.data1 >= 100)
            offs.push_back (m.sample);
    }

    // Step 1 found no free slot and stayed silent; step 2 plays again.
    EXPECT_EQ (ons, (std::vector<int64_t> { 0, 2 * stepSamples }));
    EXPECT_EQ (offs, std::vector<int64_t> (16, 7200));
}

TEST_F (PlaybackTest, AutoGenerateRenewsAtEachDivisionAndStartsTheDivisionWithTheNewPattern)
{
    set (ids::type, 8.0f);
    set (ids::density, 16.0f);     // every cell sounds
    set (ids::autoGenDiv, 15.0f);  // "1": four beats
    set (ids::autoGen, 1.0f);
    p().seedRandomForTesting (99);

    const int64_t start = position;
    play (194400);                 // 8.1 beats: divisions start at 0, 4 and 8
    EXPECT_EQ (p().autoGenCount.load(), 3);

    // The step at beat 8 already plays the pattern generated at beat 8.
    const auto played = notes();
    const auto atBeat8 = std::find_if (played.begin(), played.end(), [start] (const PlayedNote& n) { return n.on - start == 192000; });
    ASSERT_NE (atBeat8, played.end());
    EXPECT_EQ (atBeat8->key, p().getQuantizedStepNote (0, 7, 15));

    // No note is cut short, except the old pattern's notes at the sample the new one begins
    // (never at a block boundary after it).
    for (const auto& n : played)
    {
        if (n.off < 0)
            continue;
        const int64_t off = n.off - start;
        EXPECT_TRUE (n.length() >= 1500 || off == 96000 || off == 192000)
            << "note at " << n.on - start << " cut at " << off;
    }

    // Switched off and on again mid-division, it generates at once.
    set (ids::autoGen, 0.0f);
    play (512);
    set (ids::autoGen, 1.0f);
    play (512);
    EXPECT_EQ (p().autoGenCount.load(), 4);
    play (512);
    EXPECT_EQ (p().autoGenCount.load(), 4);
}

// A run that stopped inside its first auto-generate division must not keep the next run from
// generating at its start.
TEST_F (PlaybackTest, EveryRunOfTheTransportBeginsWithAnAutoGeneration)
{
    set (ids::autoGenDiv, 15.0f);  // "1": four beats
    set (ids::autoGen, 1.0f);

    play (24000);                  // one beat
    EXPECT_EQ (p().autoGenCount.load(), 1);
    stop();

    head.ppq = 0.0;                // the host starts again from the top
    play (512);
    EXPECT_EQ (p().autoGenCount.load(), 2);
    play (24000);
    EXPECT_EQ (p().autoGenCount.load(), 2);
}

TEST_F (PlaybackTest, TransportStartReleasesWhatSoundsBeforeTheFirstNoteAndKeepsThatNote)
{
    setAscendingPattern (2, 2);    // half-step notes, longer than a block

    // A note still sounding from before the start, on channel 4.
    p().leadNoteOffs[0] = { 60, 1000.0, true, 4 };
    play (2 * stepSamples);

    ASSERT_GE (sent.size(), 2u);
    EXPECT_TRUE (sent[0].isNoteOff());
    EXPECT_EQ (sent[0].channel, 4);
    EXPECT_EQ (sent[0].data1, 60);
    EXPECT_EQ (sent[0].sample, 0);

    const auto played = notes();
    EXPECT_EQ (unmatchedNoteOffs, 1);   // the note from before
    ASSERT_EQ (played.size(), 2u);
    EXPECT_EQ (played[0].on, 0);
    EXPECT_EQ (played[0].length(), 3000);   // not cut at the next block boundary
}

TEST_F (PlaybackTest, StoppingReleasesEverySoundingNoteAtTheStopBlocksStart)
{
    setAscendingPattern (2, 3);
    set (ids::swing, 60.0f);
    play (7 * stepSamples + 500);    // a long note sounds and a swung one waits

    const auto before = sent.size();
    const int64_t stopAt = position;
    stop();

    for (size_t i = before; i < sent.size(); ++i)
    {
        EXPECT_TRUE (sent[i].isNoteOff());
        EXPECT_EQ (sent[i].sample, stopAt);
    }
    EXPECT_GT (sent.size(), before);

    for (const auto& n : notes())
        EXPECT_GE (n.off, 0) << "note at " << n.on << " never ended";
    EXPECT_EQ (unmatchedNoteOffs, 0);

    // Nothing more comes while stopped, not even the swung note that was waiting.
    const auto after = sent.size();
    stop();
    stop();
    EXPECT_EQ (sent.size(), after);
}

TEST_F (PlaybackTest, AHostLoopInSongModeKeepsNoteLengths)
{
    // Song clock: the pattern follows the song position, so a host loop jumps the steps back.
    // The note sounding at the jump still ends after its own length, not once the song
    // position comes back to the beat it was due at.
    setAscendingPattern (2, 3);                 // 6600-sample notes
    set (ids::clockMode, 1.0f);
    play (8 * stepSamples + 1000);              // step 8 sounds since 48000
    head.ppq = 0.0;                             // loop back to the song's start
    play (4 * stepSamples);
    stop();

    const auto played = notes();
    ASSERT_GE (played.size(), 10u);
    EXPECT_EQ (played[8].on, 8 * stepSamples);
    EXPECT_EQ (played[8].length(), 6600);
    EXPECT_EQ (played[9].on, 8 * stepSamples + 1000);   // the loop restarts at step 0
    EXPECT_EQ (played[9].key, 36);
}

TEST_F (PlaybackTest, ANoteEndsOnTheChannelItStartedOn)
{
    setAscendingPattern (2, 3);
    set (ids::midiOutChannel, 2.0f);
    play (1000);
    set (ids::midiOutChannel, 9.0f);
    play (2 * stepSamples);
    stop();

    const auto played = notes();
    ASSERT_GE (played.size(), 2u);
    EXPECT_EQ (played[0].channel, 2);
    EXPECT_EQ (played[0].length(), 6600);     // its note-off went to channel 2 as well
    EXPECT_EQ (played[1].channel, 9);
    for (const auto& n : played)
        EXPECT_GE (n.off, 0);
}

TEST_F (PlaybackTest, ABlockWithoutAPositionStillDeliversTheReleasesItTook)
{
    setAscendingPattern (2, 3);
    play (1000);
    ASSERT_EQ (notes().size(), 1u);

    // A mode change raises the release; the block that serves it plays without a position.
    set (ids::mode, 1.0f);
    head.hasPpq = false;
    const int64_t at = position;
    play (512);

    const auto played = notes();
    ASSERT_EQ (played.size(), 1u);
    EXPECT_EQ (played[0].off, at);
}

TEST_F (PlaybackTest, GateModeSoundsOnlyWhileAKeyIsHeld)
{
    setAscendingPattern (2, 2);
    set (ids::clockMode, 3.0f);
    play (2 * stepSamples);
    EXPECT_TRUE (notes().empty());

    // A held key lets the running sequence sound from its current step.
    input.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 0);
    play (2 * stepSamples);
    auto played = notes();
    ASSERT_FALSE (played.empty());
    EXPECT_EQ (played[0].on % stepSamples, 0);

    // Releasing it silences what sounds at the start of the next block.
    input.addEvent (juce::MidiMessage::noteOff (1, 50), 100);
    const int64_t releasedIn = position;
    block (512);
    block (512);
    for (const auto& n : notes())
        EXPECT_LE (n.off, releasedIn + 512);
    const auto count = notes().size();
    play (2 * stepSamples);
    EXPECT_EQ (notes().size(), count);
}

TEST_F (PlaybackTest, TheLastNotePlayedSetsTheRootInAlgoMode)
{
    set (ids::midiInputEnabled, 1.0f);

    input.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 10);
    play (512);
    EXPECT_EQ (raw (ids::rootNote), 2.0f);
    EXPECT_EQ ((int) p().engineSettings.rootNote, 2);

    // While a Root modulation amount of 0.5 or more is set, input notes leave the root alone.
    set (ids::modAmount (ModTarget::Root, ModSource::Velocity), 60.0f);
    input.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 64), 10);
    play (512);
    EXPECT_EQ (raw (ids::rootNote), 2.0f);

    // Without "midiInputEnabled", or in another mode, neither.
    set (ids::modAmount (ModTarget::Root, ModSource::Velocity), 0.0f);
    set (ids::mode, 1.0f);
    input.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 64), 10);
    play (512);
    set (ids::mode, 0.0f);
    set (ids::midiInputEnabled, 0.0f);
    input.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 64), 10);
    play (512);
    EXPECT_EQ (raw (ids::rootNote), 2.0f);
}

TEST_F (PlaybackTest, GenerateRequestsBetweenTwoBlocksMakeOneGeneration)
{
    auto snapshot = [this]
    {
        std::vector<int> cells;
        for (auto* lane : { p().leadPattern.notes, p().leadPattern.velocity, p().leadPattern.gate, p().leadPattern.octave })
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    cells.push_back (lane[r][c]);
        return cells;
    };

    p().seedRandomForTesting (5);
    const int before = p().generationCounter.load();
    const auto pattern = snapshot();

    // The rising edge of "generate" and two surface requests in the same interval.
    set (ids::generate, 1.0f);
    p().generateRequestCount.fetch_add (1);
    p().generateRequestCount.fetch_add (1);
    stop();
    EXPECT_EQ (p().generationCounter.load(), before + 1);
    const auto generated = snapshot();
    EXPECT_NE (generated, pattern);

    // Holding "generate" up is not another edge.
    stop();
    stop();
    EXPECT_EQ (p().generationCounter.load(), before + 1);
    EXPECT_EQ (snapshot(), generated);

    // While a state loads, a request waits for the next block after it.
    set (ids::generate, 0.0f);
    stop();
    p().isLoadingState = true;
    set (ids::generate, 1.0f);
    stop();
    EXPECT_EQ (p().generationCounter.load(), before + 1);
    p().isLoadingState = false;
    stop();
    EXPECT_EQ (p().generationCounter.load(), before + 2);
}
} // namespace
