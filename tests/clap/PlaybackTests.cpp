// Playback as a host hears it: the built Quirn.clap driven by our headless host with a playing
// transport. The pattern is random, so a test compares runs of one instance: it stops the
// transport between runs, and every run starts again from beat 0 with the same pattern (nothing
// regenerates unless the test asks; jitter is off).

#include "tests/clap/ClapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace quirnhost;
using namespace quirntest;

constexpr int64_t stepSamples = 6000;   // a 1/16 step at 120 bpm and 48 kHz

/** A note-on as a run is compared: position, channel, key, velocity. */
using NoteOn = std::tuple<int64_t, int, int, int>;

std::vector<NoteOn> noteOns (const std::vector<TimedMidi>& midi)
{
    std::vector<NoteOn> out;
    for (const auto& m : midi)
        if (isNoteOn (m))
            out.emplace_back (m.sample, m.bytes[0] & 0x0f, m.bytes[1], m.bytes[2]);
    return out;
}

struct PlaybackThroughHost : QuirnThroughHost
{
    int64_t lastStopSample = 0;   // where the last stop block began, relative to its run

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (QuirnThroughHost::SetUp());

        // Active once at the largest block size, so runs at smaller sizes keep the instance
        // as it is; the first block (stopped) carries out the first full regeneration.
        ASSERT_TRUE (host.activate (48000.0, 1, 4096));
        ASSERT_TRUE (host.startProcessing());
        stopBlock();
    }

    /** One block with the transport stopped; what it sent, positioned from its start. */
    std::vector<TimedMidi> stopBlock (uint32_t frames = 512)
    {
        const auto first = host.outputEvents().size();
        const auto start = host.samplePosition();
        TransportState stopped;
        stopped.playing = false;
        host.process (frames, stopped);

        std::vector<TimedMidi> midi;
        const auto& all = host.outputEvents();
        for (size_t i = first; i < all.size(); ++i)
        {
            if (all[i].type != clapabi::kEventMidi)
                continue;
            TimedMidi m;
            m.sample = all[i].sample - start;
            std::copy (all[i].midi, all[i].midi + 3, m.bytes);
            midi.push_back (m);
        }
        return midi;
    }

    /** Plays `bars` from beat 0 in blocks of `blockSize`, then stops. The stop block's messages
        follow the run's, positioned after it. */
    std::vector<TimedMidi> play (uint32_t blockSize, double bars, std::vector<TimedMidi> midiIn = {})
    {
        RunSettings settings;
        settings.blockSize = blockSize;
        settings.bars = bars;
        settings.midiIn = std::move (midiIn);
        auto midi = runTransport (host, settings).midiOut();

        lastStopSample = (int64_t) std::llround (bars * 4 * 24000.0);
        for (auto m : stopBlock())
        {
            m.sample += lastStopSample;
            midi.push_back (m);
        }
        return midi;
    }
};

TEST_F (PlaybackThroughHost, NotesStartAtTheSameSamplesWhateverTheBlockSize)
{
    const auto reference = play (512, 2);
    const auto referenceOns = noteOns (reference);
    ASSERT_GT (referenceOns.size(), 10u);
    pairNotes (reference);

    for (uint32_t size : { 4096u, 333u, 64u, 1u })
    {
        SCOPED_TRACE (size);
        const auto midi = play (size, 2);
        EXPECT_EQ (noteOns (midi), referenceOns);
        pairNotes (midi);
    }
}

TEST_F (PlaybackThroughHost, VelocitiesGateLengthsAndSwingFollowTheirParameters)
{
    // Accent 80: soft steps at 100 - 48, accented ones at 100 + 21. Swing 100 delays every
    // second step by half a step.
    setText ("accent", "80");
    setText ("swing", "100");
    auto notes = pairNotes (play (512, 2));
    ASSERT_GT (notes.size(), 10u);

    std::set<int> velocities;
    const std::set<int64_t> lengthsAtGate100 { 1500, 3000, 5940, 6600 };
    for (const auto& n : notes)
    {
        velocities.insert (n.velocity);

        const int64_t step = n.on / stepSamples;
        EXPECT_EQ (n.on % stepSamples, step % 2 == 1 ? stepSamples / 2 : 0) << "note at " << n.on;

        if (n.off < lastStopSample)   // not cut by the stop
        {
            EXPECT_EQ (lengthsAtGate100.count (n.off - n.on), 1u) << "note at " << n.on << " lasts " << n.off - n.on;
        }
    }
    EXPECT_EQ (velocities, (std::set<int> { 52, 121 }));

    // Gate 50: a quarter, half or whole of half a step; nothing is long any more.
    setText ("swing", "0");
    setText ("gate", "50");
    notes = pairNotes (play (512, 2));
    const std::set<int64_t> lengthsAtGate50 { 750, 1500, 3000 };
    for (const auto& n : notes)
    {
        EXPECT_EQ (n.on % stepSamples, 0);
        EXPECT_EQ (lengthsAtGate50.count (n.off - n.on), 1u) << "note at " << n.on << " lasts " << n.off - n.on;
    }
}

TEST_F (PlaybackThroughHost, StoppingReleasesEverySoundingNote)
{
    // Every step sounds, and gate 200 makes notes half a step to more than two steps long:
    // stopped 100 samples after a step start, at least that step's note still sounds.
    setText ("density", "16");
    setText ("gate", "200");
    const auto midi = play (512, (20 * stepSamples + 100) / 96000.0);
    const auto notes = pairNotes (midi);

    int releasedByStop = 0;
    for (const auto& m : midi)
    {
        if (m.sample >= lastStopSample)
        {
            EXPECT_TRUE (isNoteOff (m));
            EXPECT_EQ (m.sample, lastStopSample);   // all at the stop block's first sample
            ++releasedByStop;
        }
    }
    EXPECT_GT (releasedByStop, 0);

    // Stopped, nothing more comes.
    EXPECT_TRUE (stopBlock().empty());
}

TEST_F (PlaybackThroughHost, AStopBeforeTheEndOfASlideSetsTheSlideControllerBackTo0)
{
    // Two steps of row 0: a long C sliding into a short G, written through the host's step
    // selectors. Each selector is first moved to another value, so the write is a change even
    // where it already showed the value.
    setText ("type", "1");
    setText ("density", "1");
    setText ("stepCount", "2");
    setText ("gate", "100");
    setText ("slideCc", "1");
    setText ("slideCcNum", "77");
    stopBlock();

    auto writeStep = [this] (const char* step, const char* note, const char* accent, const char* gate)
    {
        setText ("seqStepSelect", step);
        setText ("seqNote", "A#");
        setText ("seqNote", note);
        setText ("seqVel", "mid");
        setText ("seqVel", accent);
        setText ("seqGate", "medium");
        setText ("seqGate", gate);
    };
    writeStep ("1", "C", "high", "long");
    writeStep ("2", "G", "high", "short");
    stopBlock();

    // The slide goes on a third of a step after step 0 (sample 2000); step 1 ends it, and its
    // pair (127, then 0) is due 1000 samples after step 1 starts at 6000. The stop comes first.
    const auto midi = play (512, 6500 / 96000.0);

    std::vector<std::pair<int64_t, int>> slideValues;
    for (const auto& m : midi)
        if ((m.bytes[0] & 0xf0) == 0xb0 && m.bytes[1] == 77)
            slideValues.emplace_back (m.sample, m.bytes[2]);

    ASSERT_GE (slideValues.size(), 3u);
    EXPECT_EQ (slideValues[0], std::make_pair (int64_t { 2000 }, 0));
    EXPECT_EQ (slideValues[1], std::make_pair (int64_t { 2000 }, 127));
    EXPECT_EQ (slideValues.back(), std::make_pair (lastStopSample, 0));
}

TEST_F (PlaybackThroughHost, OneRisingEdgeOfGenerateRegeneratesOnce)
{
    const auto a = noteOns (play (512, 1));
    ASSERT_FALSE (a.empty());

    host.setParam ("generate", 1.0);
    const auto b = noteOns (play (512, 1));
    const auto c = noteOns (play (512, 1));       // still on: no new edge
    host.setParam ("generate", 0.0);
    const auto d = noteOns (play (512, 1));
    host.setParam ("generate", 1.0);
    const auto e = noteOns (play (512, 1));

    EXPECT_NE (b, a);
    EXPECT_EQ (c, b);
    EXPECT_EQ (d, c);
    EXPECT_NE (e, d);
}

TEST_F (PlaybackThroughHost, TheRootTakenFromTheInputReachesTheHostFromTheAudioThread)
{
    host.setParam ("midiInputEnabled", 1.0);
    const auto rootId = parameterIdHash ("rootNote");

    // D3 (62) sets the root to D.
    RunSettings settings;
    settings.bars = 1;
    settings.midiIn = { { 1000, { 0x90, 62, 100 }, 3 }, { 5000, { 0x80, 62, 0 }, 3 } };
    const auto result = runTransport (host, settings);

    int rootEvents = 0;
    for (const auto& e : result.events)
    {
        if (e.type == clapabi::kEventParamValue && e.paramId == rootId)
        {
            EXPECT_NEAR (e.value, 2.0 / 11.0, 1e-6);
            ++rootEvents;
        }
    }
    EXPECT_EQ (rootEvents, 1);

    // Delivered through the output events of a later block: the audio thread asked for no flush.
    EXPECT_EQ (host.requestFlushFromAudioThreadCount(), 0);
    ASSERT_TRUE (host.paramValue (rootId).has_value());
    EXPECT_NEAR (*host.paramValue (rootId), 2.0 / 11.0, 1e-6);
}

TEST (QuirnHostDemo, FourBarsPrintNotesAndWriteAMidiFile)
{
    // The README's main command, without the set-up around it.
    ScopedHome home;
    const std::string file = home.dir.getChildFile ("demo.mid").getFullPathName().toStdString();
    const std::string command = std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH
                              + " --sample-rate 48000 --block-size 512 --tempo 120 --bars 4 --out-mid " + file;

    const auto demo = runCommand (command);
    ASSERT_TRUE (demo.started);
    ASSERT_TRUE (demo.exited);
    EXPECT_EQ (demo.exitCode, 0) << demo.output;
    const std::string& output = demo.output;

    int listedNoteOns = 0;
    for (size_t at = 0; (at = output.find ("note-on ", at)) != std::string::npos; ++at)
        ++listedNoteOns;
    EXPECT_GT (listedNoteOns, 16);

    int summaryNoteOns = -1;
    const auto summary = output.rfind (" note-ons, ");
    ASSERT_NE (summary, std::string::npos) << output;
    summaryNoteOns = std::atoi (output.c_str() + output.rfind ('\n', summary) + 1);
    EXPECT_EQ (summaryNoteOns, listedNoteOns);

    // The file is a Standard MIDI File holding those notes, as an independent reader sees it.
    const std::string script = home.dir.getChildFile ("count.py").getFullPathName().toStdString();
    std::ofstream (script) << "import sys, mido\n"
                              "f = mido.MidiFile(sys.argv[1])\n"
                              "print(sum(1 for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0))\n";
    const auto reader = runCommand ("/usr/bin/python3 " + script + " " + file + " 2>&1");
    ASSERT_TRUE (reader.started);
    const std::string& counted = reader.output;
    EXPECT_EQ (reader.exitCode, 0) << counted;
    EXPECT_EQ (std::atoi (counted.c_str()), listedNoteOns) << counted;
}

TEST (QuirnHostDemo, PlaysARoundingHostThatRestartsAfterItsFirstBlock)
{
    ScopedHome home;
    using Line = std::tuple<long, std::string, std::string>;   // sample, kind, note

    // The default pattern is drawn at random and its first step may be a rest; a run whose first
    // step sounds is the one that shows the restart, so a few runs are tried until one does.
    std::vector<Line> firstThree;
    std::string output;
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH
                                     + " --block-size 256 --bars 1 --rounded-positions --restart-after-first-block");
        ASSERT_TRUE (run.exited);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        std::istringstream lines (run.output);
        firstThree.clear();
        for (std::string line; firstThree.size() < 3 && std::getline (lines, line);)
        {
            std::istringstream words (line);
            long sample = -1;
            std::string beatWord, beat, bar, ch, channel, kind, note;
            words >> sample >> beatWord >> beat >> bar >> ch >> channel >> kind >> note;
            firstThree.emplace_back (sample, kind, note);
        }
        output = run.output;
        if (! firstThree.empty() && std::get<0> (firstThree[0]) < 256)
            break;
    }

    // The listing's first lines: the first step at sample 0, ended at the restart (sample 256)
    // and started again there, before anything else.
    ASSERT_EQ (firstThree.size(), 3u) << output;
    const auto& note = std::get<2> (firstThree[0]);
    EXPECT_EQ (firstThree[0], std::make_tuple (0L, std::string ("note-on"), note)) << output;
    EXPECT_EQ (firstThree[1], std::make_tuple (256L, std::string ("note-off"), note)) << output;
    EXPECT_EQ (firstThree[2], std::make_tuple (256L, std::string ("note-on"), note)) << output;
}

// ----------------------------------------------------------------------------- a rounding host
// A real host delivers the song position on a grid of 2/15360 beat, through a 32-bit float: a
// little early or late at every block. The notes must still fall on the host's grid, and stay
// there: the pattern clock must neither run ahead of the song nor end notes early. Some hosts
// also play one block after a start and then start again at the same place; the run must then
// begin at the restart, with nothing from the first block doubled or left sounding.
struct RoundingCase
{
    uint32_t blockSize;
    double tempo;
    const char* clock;
    bool restart;
};

std::ostream& operator<< (std::ostream& out, const RoundingCase& c)
{
    return out << c.blockSize << " frames, " << c.tempo << " bpm, " << c.clock << " clock" << (c.restart ? ", restart" : "");
}

struct RoundingHost : QuirnThroughHost, ::testing::WithParamInterface<RoundingCase> {};

TEST_P (RoundingHost, NotesStayOnTheHostsGridOverSixtyFourBars)
{
    const auto& c = GetParam();
    setText ("clockMode", c.clock);

    constexpr double bars = 64, rate = 48000.0;
    RunSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = c.blockSize;
    settings.tempo = c.tempo;
    settings.bars = bars;
    settings.roundedPositions = true;
    settings.restartAfterFirstBlock = c.restart;
    settings.stopAtEnd = true;
    const auto result = runTransport (host, settings);
    const auto midi = result.midiOut();

    const double step = rate * 60.0 / c.tempo / 4.0;   // a 1/16 step in samples
    const auto origin = result.restartSample;
    const auto end = origin + (int64_t) std::llround (bars * 16 * step);
    const auto notes = pairNotes (midi);

    // Lengths at gate 100: a quarter, half, 0.99 or 1.1 of a step. A start is within 4 samples
    // of the grid: the host's rounding of its block (under 2 samples at these tempos) and the
    // sample that reaches the beat. A length is counted from the beat of the sample the note
    // started at, which is past the step by that much again when the start's block was rounded
    // up and the block before it down; the end adds its own block's rounding: within 8.
    const double lengths[] { 0.25, 0.5, 0.99, 1.1 };
    auto near = [] (double a, double b, double within) { return std::abs (a - b) <= within; };

    std::map<int64_t, std::set<std::pair<int, int>>> byStep;   // step -> key, velocity
    for (const auto& n : notes)
    {
        if (n.on < origin)
        {
            // Started before the restart: ended by it.
            EXPECT_EQ (n.off, origin) << "note at " << n.on;
            continue;
        }

        const auto k = (int64_t) std::llround ((double) (n.on - origin) / step);
        const double onGrid = (double) origin + (double) k * step;
        EXPECT_TRUE (near ((double) n.on, onGrid, 4.0)) << "note at " << n.on << " is " << n.on - onGrid << " samples off step " << k;

        if (n.off < end)   // not cut by the stop
        {
            const bool lengthOnGrid = std::any_of (std::begin (lengths), std::end (lengths),
                                                   [&] (double l) { return near ((double) n.off, onGrid + l * step, 8.0); });
            EXPECT_TRUE (lengthOnGrid) << "note at " << n.on << " (step " << onGrid << ") ends at " << n.off;
        }

        byStep[k].insert ({ n.key, n.velocity });
    }

    // Nothing doubled: no key starts again while it still sounds on its channel.
    std::map<int, int64_t> soundingUntil;
    for (const auto& n : notes)
    {
        const int slot = n.channel * 128 + n.key;
        if (auto it = soundingUntil.find (slot); it != soundingUntil.end())
        {
            EXPECT_GE (n.on, it->second) << "key " << n.key << " doubled at " << n.on;
        }
        soundingUntil[slot] = n.off;
    }

    // The pattern repeats every 16 steps to the end: no step was skipped or played twice, the
    // last bars included.
    ASSERT_GT (byStep.size(), 16u);
    EXPECT_GE (byStep.rbegin()->first, (int64_t) (bars * 16) - 16);
    for (int64_t k = 0; k < (int64_t) (bars * 16); ++k)
    {
        const auto here = byStep.find (k);
        const auto first = byStep.find (k % 16);
        const bool played = here != byStep.end(), playedFirst = first != byStep.end();
        ASSERT_EQ (played, playedFirst) << "step " << k;
        if (played)
        {
            ASSERT_EQ (here->second, first->second) << "step " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Blocks, RoundingHost, ::testing::Values (
    RoundingCase { 64, 120.0, "Pattern", false }, RoundingCase { 64, 97.0, "Pattern", false },
    RoundingCase { 64, 120.0, "Song", false },    RoundingCase { 64, 97.0, "Song", false },
    RoundingCase { 256, 120.0, "Pattern", false }, RoundingCase { 256, 97.0, "Pattern", false },
    RoundingCase { 256, 120.0, "Song", false },    RoundingCase { 256, 97.0, "Song", false },
    RoundingCase { 1024, 120.0, "Pattern", false }, RoundingCase { 1024, 97.0, "Pattern", false },
    RoundingCase { 1024, 120.0, "Song", false },    RoundingCase { 1024, 97.0, "Song", false },
    RoundingCase { 256, 120.0, "Pattern", true },  RoundingCase { 1024, 97.0, "Pattern", true },
    RoundingCase { 256, 97.0, "Song", true },      RoundingCase { 1024, 120.0, "Song", true }));
} // namespace
