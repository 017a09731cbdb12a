// Arp, Bass and Counterpoint as a host hears them: the built Quirn.clap driven by our headless
// host, with notes played into it and a playing transport. Positions are counted in samples
// from the start of a session at 48 kHz and 120 bpm, where a 1/16 step lasts 6000 samples.

#include "tests/clap/ClapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace quirnhost;
using namespace quirntest;

constexpr int64_t stepSamples = 6000;
constexpr uint32_t blockSize = 512;

TimedMidi noteOn (int64_t sample, int key) { return { sample, { 0x90, (uint8_t) key, 100 }, 3 }; }
TimedMidi noteOff (int64_t sample, int key) { return { sample, { 0x80, (uint8_t) key, 0 }, 3 }; }

/** The plug-in in a host, played block by block on a running transport; input notes and
    parameter changes go in between blocks. */
struct ModesThroughHost : QuirnThroughHost
{
    int64_t position = 0;                 // samples since the session started
    std::vector<TimedMidi> output;        // what the plug-in sent, at session positions

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (QuirnThroughHost::SetUp());
        ASSERT_TRUE (host.activate (48000.0, 1, 4096));
        ASSERT_TRUE (host.startProcessing());

        // A stopped block carries out the first full regeneration.
        TransportState stopped;
        stopped.playing = false;
        host.process (blockSize, stopped);
        host.clearOutputEvents();
    }

    void setValue (const char* id, double plainValue) { setText (id, std::to_string ((int) plainValue)); }

    /** Plays blocks until `until` (a session position), with input notes at session positions. */
    void playUntil (int64_t until, const std::vector<TimedMidi>& input = {})
    {
        while (position < until)
        {
            TransportState t;
            t.playing = true;
            t.ppq = (double) position / 24000.0;
            t.seconds = t.ppq * 0.5;
            t.barNumber = (int32_t) (t.ppq / 4.0);
            t.barStartPpq = t.barNumber * 4.0;

            BlockInput in;
            for (const auto& m : input)
            {
                if (m.sample >= position && m.sample < position + blockSize)
                {
                    auto local = m;
                    local.sample -= position;
                    in.midi.push_back (local);
                }
            }

            process (t, in);
        }
    }

    /** One block with the transport stopped: everything still sounding ends. */
    void stop()
    {
        TransportState t;
        t.playing = false;
        t.ppq = (double) position / 24000.0;
        process (t, {});
    }

    void process (const TransportState& t, const BlockInput& in)
    {
        const auto start = host.samplePosition();
        host.process (blockSize, t, in);

        for (const auto& e : host.outputEvents())
        {
            if (e.type != clapabi::kEventMidi)
                continue;
            TimedMidi m;
            m.sample = e.sample - start + position;
            std::copy (e.midi, e.midi + 3, m.bytes);
            output.push_back (m);
        }

        host.clearOutputEvents();
        position += blockSize;
    }

    /** The note-ons sent from `from` to `to`. */
    std::vector<Note> notesBetween (int64_t from, int64_t to)
    {
        std::vector<Note> out;
        for (const auto& n : pairNotes (output))
            if (n.on >= from && n.on < to)
                out.push_back (n);
        return out;
    }
};

std::set<int> pitchClasses (const std::vector<Note>& notes)
{
    std::set<int> pcs;
    for (const auto& n : notes)
        pcs.insert (n.key % 12);
    return pcs;
}

//==================================================================================================
TEST_F (ModesThroughHost, ArpPlaysTheHeldPitchClassesAndRebuildsWhenTheChordChanges)
{
    setText ("mode", "Arp");
    setValue ("density", 16);          // every step sounds
    setValue ("octaveLow", 0);
    setValue ("octaveHigh", 0);

    // E, G, B held from just after the start; later D and F# instead.
    const std::vector<TimedMidi> input {
        noteOn (100, 64), noteOn (200, 67), noteOn (300, 71),
        noteOff (60000, 64), noteOff (60000, 67), noteOff (60000, 71),
        noteOn (96100, 62), noteOn (96200, 66),
    };
    playUntil (192000, input);
    stop();

    // Settled 50 ms after the last note-on; the next step (6000) plays the new pattern.
    const auto first = notesBetween (stepSamples, 96000);
    ASSERT_EQ (first.size(), 15u);
    EXPECT_EQ (pitchClasses (first), (std::set<int> { 4, 7, 11 }));

    // Releasing the keys keeps the chord; the new chord takes over at the step after its wait.
    const auto second = notesBetween (96000 + stepSamples, 192000);
    ASSERT_EQ (second.size(), 15u);
    EXPECT_EQ (pitchClasses (second), (std::set<int> { 2, 6 }));

    // The notes are the engine's own: on the steps, in the pattern's octave, on channel 1.
    for (const auto& n : notesBetween (0, 192000))
    {
        EXPECT_EQ (n.on % stepSamples, 0) << n.on;
        EXPECT_GE (n.key, 36);
        EXPECT_LT (n.key, 48);
        EXPECT_EQ (n.channel, 1);
    }
}

TEST_F (ModesThroughHost, BassPlaysTheDetectedRootAndFollowsANewChord)
{
    setText ("mode", "Bass");
    setValue ("density", 16);
    setValue ("type", 16);             // the top row: the root alone

    const std::vector<TimedMidi> input {
        noteOn (100, 45), noteOn (150, 48), noteOn (200, 52),             // A minor
        noteOff (40000, 45), noteOff (40000, 48), noteOff (40000, 52),
        noteOn (96100, 50), noteOn (96150, 53), noteOn (96200, 57),       // D minor
    };
    playUntil (192000, input);
    stop();

    EXPECT_EQ (pitchClasses (notesBetween (stepSamples, 96000)), (std::set<int> { 9 }));
    EXPECT_EQ (pitchClasses (notesBetween (96000 + stepSamples, 192000)), (std::set<int> { 2 }));

    // A lower row mixes the other notes of the chord in.
    setValue ("type", 1);
    playUntil (288000);
    stop();
    const auto mixed = pitchClasses (notesBetween (192000, 288000));
    EXPECT_TRUE (mixed.count (2) == 1 && mixed.size() > 1);
    for (int pc : mixed)
        EXPECT_TRUE (pc == 2 || pc == 5 || pc == 9) << pc;
}

//==================================================================================================
// Counterpoint. The voices are generated once, by the first block; nothing regenerates unless a
// test asks, so runs can be compared.

struct CounterpointThroughHost : ModesThroughHost
{
    void SetUp() override
    {
        ModesThroughHost::SetUp();
        setText ("mode", "Counterpoint");
        stop();
        output.clear();
    }

    /** One bar from the current position, then a stop; the notes that started in its sixteen
        steps, positioned from the bar start. */
    std::vector<Note> bar()
    {
        const int64_t start = position;
        const auto before = output.size();
        playUntil (position + 96000);
        stop();

        std::vector<TimedMidi> midi (output.begin() + (std::ptrdiff_t) before, output.end());
        std::vector<Note> notes;
        for (auto n : pairNotes (midi))
        {
            n.on -= start;
            n.off -= start;
            if (n.on < 96000)
                notes.push_back (n);
        }
        return notes;
    }

    /** A bar() after one parameter is set. */
    std::vector<Note> barWith (const char* id, double plainValue)
    {
        setValue (id, plainValue);
        return bar();
    }
};

using NoteKey = std::tuple<int64_t, int, int, int>;   // position, channel, key, velocity

std::vector<NoteKey> keys (const std::vector<Note>& notes)
{
    std::vector<NoteKey> out;
    for (const auto& n : notes)
        out.emplace_back (n.on, n.channel, n.key, n.velocity);
    std::sort (out.begin(), out.end());
    return out;
}

TEST_F (CounterpointThroughHost, EachVoicePlaysOnItsChannelWithItsTranspose)
{
    // Transport start releases; every bar restarts the pattern from beat 0.
    const auto plain = bar();
    std::set<int> channels;
    for (const auto& n : plain)
        channels.insert (n.channel);
    EXPECT_EQ (channels, (std::set<int> { 1, 2, 3, 4 }));

    // Transposes per output: every note moves with its own voice's transpose.
    const int transposes[] = { 12, -12, 5, -7 };
    for (int i = 0; i < 4; ++i)
        setValue (("cpTrans" + std::to_string (i + 1)).c_str(), transposes[i]);
    const auto moved = bar();

    std::vector<NoteKey> expected;
    for (const auto& n : plain)
        expected.emplace_back (n.on, n.channel, std::clamp (n.key + transposes[n.channel - 1], 0, 127), n.velocity);
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (keys (moved), expected);

    // Another channel for the Chords: the same notes go there.
    for (int i = 0; i < 4; ++i)
        setValue (("cpTrans" + std::to_string (i + 1)).c_str(), 0);
    setValue ("cpChan3", 10);
    const auto rerouted = bar();
    expected.clear();
    for (const auto& n : plain)
        expected.emplace_back (n.on, n.channel == 3 ? 10 : n.channel, n.key, n.velocity);
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (keys (rerouted), expected);
}

TEST_F (CounterpointThroughHost, AMuteReleasesTheVoiceAndSilencesIt)
{
    setValue ("gate", 200);            // long notes, so some sound when the mute comes
    setValue ("density", 16);

    const auto reference = bar();
    std::vector<Note> referenceBass;
    for (const auto& n : reference)
        if (n.channel == 4)
            referenceBass.push_back (n);
    ASSERT_GT (referenceBass.size(), 4u);

    // The mute comes at the first block boundary after the fourth step where a Bass note sounds.
    int64_t muteOffset = -1;
    int soundingAtMute = 0;
    for (int64_t t = (4 * stepSamples / blockSize + 1) * blockSize; t < 96000 && soundingAtMute == 0; t += blockSize)
    {
        muteOffset = t;
        soundingAtMute = (int) std::count_if (referenceBass.begin(), referenceBass.end(),
                                              [t] (const Note& n) { return n.on < t && n.off > t; });
    }
    ASSERT_GT (soundingAtMute, 0);

    const int64_t start = position;
    playUntil (start + muteOffset);
    host.setParam ("cpMute3", 1.0);
    playUntil (start + 96000);
    stop();

    std::vector<TimedMidi> run;
    for (const auto& m : output)
        if (m.sample >= start)
            run.push_back (m);

    // Before the mute the Bass played as before; at the mute its sounding notes end on the
    // block's first sample; after it nothing. The other voices play on.
    int releasedAtMute = 0, otherVoicesAfter = 0;
    std::vector<NoteKey> bassBeforeMute, referenceBeforeMute;
    for (const auto& n : pairNotes (run))
    {
        if (n.channel == 4)
        {
            EXPECT_LT (n.on, start + muteOffset);
            bassBeforeMute.emplace_back (n.on - start, n.channel, n.key, n.velocity);
            releasedAtMute += n.off == start + muteOffset;
        }
        else if (n.on >= start + muteOffset)
        {
            ++otherVoicesAfter;
        }
    }
    for (const auto& n : referenceBass)
        if (n.on < muteOffset)
            referenceBeforeMute.emplace_back (n.on, n.channel, n.key, n.velocity);

    std::sort (bassBeforeMute.begin(), bassBeforeMute.end());
    EXPECT_EQ (bassBeforeMute, referenceBeforeMute);
    EXPECT_EQ (releasedAtMute, soundingAtMute);
    EXPECT_GT (otherVoicesAfter, 10);

    // Unmuted, the Bass plays its notes again, exactly as before.
    host.setParam ("cpMute3", 0.0);
    std::vector<NoteKey> bassAgain;
    for (const auto& k : keys (bar()))
        if (std::get<1> (k) == 4)
            bassAgain.push_back (k);
    EXPECT_EQ (bassAgain, keys (referenceBass));
}

TEST_F (CounterpointThroughHost, WeightAndHarmonicDensityChooseWhatPlays)
{
    setValue ("density", 16);

    auto stepsOn = [] (const std::vector<Note>& notes, int channel)
    {
        std::set<int64_t> steps;
        for (const auto& n : notes)
            if (n.channel == channel)
                steps.insert (n.on / stepSamples);
        return steps;
    };

    // Weight 1: the Quirn voice only from line A (channel 1); 16: only from line B (channel 2);
    // in between from both, and together they cover the same steps.
    const auto lineA = barWith ("weight", 1);
    const auto lineB = barWith ("weight", 16);
    const auto mixed = barWith ("weight", 8);

    EXPECT_TRUE (stepsOn (lineA, 2).empty());
    EXPECT_TRUE (stepsOn (lineB, 1).empty());
    EXPECT_FALSE (stepsOn (lineA, 1).empty());
    EXPECT_FALSE (stepsOn (lineB, 2).empty());
    EXPECT_FALSE (stepsOn (mixed, 1).empty());
    EXPECT_FALSE (stepsOn (mixed, 2).empty());

    // Harmonic density 16 plays every sounding chord and bass cell of the row (all sixteen at
    // density 16); 1 keeps one cell of each; in between, fewer.
    const auto full = barWith ("harmDensity", 16);
    const auto sparse = barWith ("harmDensity", 1);
    const auto middle = barWith ("harmDensity", 8);

    for (int channel : { 3, 4 })
    {
        SCOPED_TRACE (channel);
        EXPECT_EQ (stepsOn (sparse, channel).size(), 1u);
        EXPECT_GT (stepsOn (middle, channel).size(), 1u);
        EXPECT_LT (stepsOn (middle, channel).size(), stepsOn (full, channel).size());

        // Thinning never moves a note: the sparse steps are among the fuller ones.
        for (auto step : stepsOn (sparse, channel))
            EXPECT_EQ (stepsOn (middle, channel).count (step), 1u);
    }
    EXPECT_EQ (stepsOn (full, 4).size(), 16u);
}
} // namespace
