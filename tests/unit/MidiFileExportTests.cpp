// MIDI file export, read back by an independent reader (mido, under the system's Python), and
// the round trip: a pattern exported, imported again and played gives back the bar it played.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace ids = quirn::ids;

//==================================================================================================
// What mido reads from a file.

struct FileEvent
{
    std::string kind;     // name, on, off, cc, end, other
    int tick = 0;
    int channel = 0, a = 0, b = 0;
    std::string text;
};

struct ReadBack
{
    int format = -1, trackCount = -1, ticksPerBeat = -1;
    std::vector<FileEvent> events;   // the first track, in file order

    struct Note { int on, off, channel, key, velocity; };

    /** Every note-on paired with the next note-off of its channel and key. */
    std::vector<Note> notes() const
    {
        std::vector<Note> out;
        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];
            if (e.kind != "on")
                continue;

            int off = -1;
            for (size_t j = i + 1; j < events.size() && off < 0; ++j)
                if (events[j].kind == "off" && events[j].channel == e.channel && events[j].a == e.a)
                    off = events[j].tick;

            out.push_back ({ e.tick, off, e.channel, e.a, e.b });
        }
        return out;
    }

    std::vector<int> onTicks() const
    {
        std::vector<int> out;
        for (const auto& n : notes())
            out.push_back (n.on);
        return out;
    }

    std::vector<int> keys() const
    {
        std::vector<int> out;
        for (const auto& n : notes())
            out.push_back (n.key);
        return out;
    }

    std::vector<FileEvent> controllers() const
    {
        std::vector<FileEvent> out;
        for (const auto& e : events)
            if (e.kind == "cc")
                out.push_back (e);
        return out;
    }

    int endTick() const { return events.empty() || events.back().kind != "end" ? -1 : events.back().tick; }
};

/** Reads the files with mido and returns what it saw, by file name. */
std::map<std::string, ReadBack> readWithMido (const std::vector<juce::File>& files)
{
    const auto script = juce::File::createTempFile (".py");
    script.replaceWithText (
        "import sys, mido\n"
        "for path in sys.argv[1:]:\n"
        "    f = mido.MidiFile(path)\n"
        "    print('file', path.split('/')[-1])\n"
        "    print('header', f.type, len(f.tracks), f.ticks_per_beat)\n"
        "    tick = 0\n"
        "    for m in (f.tracks[0] if f.tracks else []):\n"
        "        tick += m.time\n"
        "        if m.type == 'track_name': print('name', tick, 0, 0, 0, m.name)\n"
        "        elif m.type == 'note_on': print('on', tick, m.channel + 1, m.note, m.velocity)\n"
        "        elif m.type == 'note_off': print('off', tick, m.channel + 1, m.note, m.velocity)\n"
        "        elif m.type == 'control_change': print('cc', tick, m.channel + 1, m.control, m.value)\n"
        "        elif m.type == 'end_of_track': print('end', tick, 0, 0, 0)\n"
        "        else: print('other', tick, 0, 0, 0, m.type)\n");

    std::string command = "/usr/bin/python3 " + script.getFullPathName().toStdString();
    for (const auto& f : files)
        command += " " + f.getFullPathName().toStdString();
    command += " 2>&1";

    const auto run = quirntest::runCommand (command);
    EXPECT_TRUE (run.exited && run.exitCode == 0) << run.output;
    const std::string& output = run.output;
    script.deleteFile();

    std::map<std::string, ReadBack> result;
    ReadBack* current = nullptr;
    std::istringstream lines (output);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream in (line);
        std::string kind;
        in >> kind;

        if (kind == "file")
        {
            std::string name;
            in >> name;
            current = &result[name];
        }
        else if (current == nullptr)
        {
            ADD_FAILURE() << "unexpected output: " << output;
            break;
        }
        else if (kind == "header")
        {
            in >> current->format >> current->trackCount >> current->ticksPerBeat;
        }
        else
        {
            FileEvent e;
            e.kind = kind;
            in >> e.tick >> e.channel >> e.a >> e.b;
            in >> std::ws;
            std::getline (in, e.text);
            current->events.push_back (e);
        }
    }

    return result;
}

/** The frame every exported file has. */
void expectFrame (const ReadBack& file, const std::string& trackName)
{
    EXPECT_EQ (file.format, 1);
    EXPECT_EQ (file.trackCount, 1);
    EXPECT_EQ (file.ticksPerBeat, 480);
    ASSERT_GE (file.events.size(), 2u);
    EXPECT_EQ (file.events.front().kind, "name");
    EXPECT_EQ (file.events.front().tick, 0);
    EXPECT_EQ (file.events.front().text, trackName);

    // The end of track is the last event and no event comes after its tick.
    EXPECT_EQ (file.events.back().kind, "end");
    for (const auto& e : file.events)
    {
        EXPECT_LE (e.tick, file.endTick()) << e.kind;
        if (e.kind == "off")
        {
            EXPECT_EQ (e.b, 0) << "note-offs carry velocity 0";
        }
    }
}

//==================================================================================================
struct MidiExportTest : quirntest::EngineFixture
{
    std::vector<juce::File> written;

    void SetUp() override
    {
        EngineFixture::SetUp();

        // A stopped block carries out the instance's first full regeneration, so what the test
        // writes into the pattern afterwards stays as written.
        runBlock();

        p().leadPattern.clear();
        for (auto& row : p().leadPattern.gate)
            for (auto& cell : row)
                cell = 2;

        set (ids::type, 1.0f);
        set (ids::density, 1.0f);
        set (ids::beatDivision, 4.0f);   // 1/16: a quarter beat, 120 ticks
        apply();
    }

    void TearDown() override
    {
        for (auto& f : written)
            f.deleteFile();
    }

    void apply() { p().syncParameters(); }

    /** Cell `cell` of row 0 (type 1, density 1) plays pitch class pc in octave `octave`. */
    void setCell (int cell, int pc, int velocityClass, int gateClass, int octave = 0)
    {
        auto& pattern = p().leadPattern;
        pattern.notes[0][cell] = pc;
        pattern.velocity[0][cell] = velocityClass;
        pattern.gate[0][cell] = gateClass;
        pattern.octave[0][cell] = octave;
    }

    juce::File save (const juce::MemoryBlock& data, const juce::String& name)
    {
        auto file = home.dir.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        written.push_back (file);
        return file;
    }

    ReadBack exportLead()
    {
        const auto file = save (p().createMidiFileData(), "lead.mid");
        auto all = readWithMido ({ file });
        return all["lead.mid"];
    }
};

//==================================================================================================
TEST_F (MidiExportTest, LeadFileHoldsTheStepsAsPlayed)
{
    setCell (0, 0, 2, 2, 0);     // C, accent, half a step
    setCell (4, 4, 1, 1, 1);     // E one octave up, soft, a quarter step
    setCell (15, 7, 2, 3, 2);    // G two octaves up, long: runs 1.1 steps into the next pass
    apply();

    const auto file = exportLead();
    expectFrame (file, "Quirn_1");

    // accent 50: soft 70, accent 113; notes 36 + pc + 12 x octave.
    const auto notes = file.notes();
    ASSERT_EQ (notes.size(), 3u);
    const int expected[3][5] = { { 0, 60, 1, 36, 113 }, { 480, 510, 1, 52, 70 }, { 1800, 1932, 1, 67, 113 } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (notes[(size_t) i].on, expected[i][0]);
        EXPECT_EQ (notes[(size_t) i].off, expected[i][1]);
        EXPECT_EQ (notes[(size_t) i].channel, expected[i][2]);
        EXPECT_EQ (notes[(size_t) i].key, expected[i][3]);
        EXPECT_EQ (notes[(size_t) i].velocity, expected[i][4]);
    }

    // The pass ends at tick 1920; the last note sounds on to 1932, and the end of track follows it.
    EXPECT_EQ (file.endTick(), 1932);

    // Without a note past the end, the end of track is one tick after the pass.
    setCell (15, 7, 2, 2, 2);
    const auto shorter = exportLead();
    expectFrame (shorter, "Quirn_1");
    EXPECT_EQ (shorter.endTick(), 1921);

    // An empty pattern: only the track name and the end of track.
    p().leadPattern.clear();
    const auto empty = exportLead();
    expectFrame (empty, "Quirn_1");
    EXPECT_EQ (empty.events.size(), 2u);
    EXPECT_EQ (empty.endTick(), 1921);
}

TEST_F (MidiExportTest, TheLeadFileIsTheLeadPatternWhateverViewTheSurfacesEditIn)
{
    // Every lead step sounds, short and soft; the voice blocks hold rests with long gates, so a
    // file read through any of them would lose notes or change their lengths.
    for (int c = 0; c < 16; ++c)
        setCell (c, c % 12, 1 + c % 2, 1 + c % 3);
    for (auto& block : p().voiceBlocks)
        for (int c = 0; c < 16; ++c)
        {
            block.velocity[0][c] = 0;
            block.chordVel[0][c] = 0;
            block.gate[0][c] = 3;
        }
    apply();

    const auto reference = exportLead().notes();
    ASSERT_EQ (reference.size(), 16u);

    for (auto view : { EditView::quirn(), EditView::ofVoice (CounterpointVoice::Chords), EditView::ofVoice (CounterpointVoice::Bass) })
    {
        p().editView.store (view);
        const auto notes = exportLead().notes();
        ASSERT_EQ (notes.size(), reference.size()) << "view " << view.voice;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].on, reference[i].on) << i;
            EXPECT_EQ (notes[i].off, reference[i].off) << i;
            EXPECT_EQ (notes[i].velocity, reference[i].velocity) << i;
        }
    }
}

TEST_F (MidiExportTest, StepTimingDirectionsAndPolymeter)
{
    for (int c = 0; c < 16; ++c)
        setCell (c, c % 12, 2, 1, c / 12);

    auto ticksEvery = [] (int count, int step)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
            out.push_back (i * step);
        return out;
    };

    struct Case
    {
        const char* name;
        std::map<const char*, float> parameters;
        std::vector<int> onTicks;       // empty: not checked
        std::vector<int> keys;          // empty: not checked
        int endTick;
    };

    const Case cases[] = {
        { "1/64", { { ids::beatDivision, 0.0f } }, ticksEvery (16, 30), {}, 481 },
        // 0.0833333 beats: the fourth step falls at 119.99995 ticks and is truncated to 119.
        { "1/48", { { ids::beatDivision, 1.0f } }, { 0, 39, 79, 119, 159, 199, 239, 279, 319, 359, 399, 439, 479, 519, 559, 599 }, {}, 640 },
        { "pendulum 5", { { ids::stepCount, 5.0f }, { ids::direction, 2.0f } }, ticksEvery (8, 120), { 36, 37, 38, 39, 40, 39, 38, 37 }, 961 },
        { "pendulum 1", { { ids::stepCount, 1.0f }, { ids::direction, 2.0f } }, { 0 }, { 36 }, 121 },
        { "backward 4", { { ids::stepCount, 4.0f }, { ids::direction, 1.0f } }, ticksEvery (4, 120), { 39, 38, 37, 36 }, 481 },
        // Three bars of reset over a one-bar pass: three passes, 12 beats.
        { "polymeter 3", { { ids::polymeterReset, 3.0f } }, ticksEvery (48, 120), {}, 5761 },
        // A reset shorter than the pass cuts it.
        { "polymeter 1 of 6 beats", { { ids::polymeterReset, 1.0f }, { ids::stepCount, 12.0f }, { ids::beatDivision, 6.0f } }, ticksEvery (8, 240), {}, 1921 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set (ids::beatDivision, 4.0f);
        set (ids::stepCount, 16.0f);
        set (ids::direction, 0.0f);
        set (ids::polymeterReset, 0.0f);
        for (const auto& [id, value] : c.parameters)
            set (id, value);
        apply();

        const auto file = exportLead();
        expectFrame (file, "Quirn_1");
        if (! c.onTicks.empty())
        {
            EXPECT_EQ (file.onTicks(), c.onTicks);
        }
        if (! c.keys.empty())
        {
            EXPECT_EQ (file.keys(), c.keys);
        }
        EXPECT_EQ (file.endTick(), c.endTick);
    }
}

TEST_F (MidiExportTest, SwingCountsStepsAcrossPasses)
{
    for (int c = 0; c < 16; ++c)
        setCell (c, 0, 2, 1);
    set (ids::swing, 50.0f);
    set (ids::stepCount, 3.0f);
    set (ids::polymeterReset, 1.0f);   // 4 beats over a pass of 0.75: six passes, cut at 16 steps
    apply();

    const auto file = exportLead();
    expectFrame (file, "Quirn_1");

    std::vector<int> expected;
    for (int k = 0; k < 16; ++k)
        expected.push_back (k * 120 + (k % 2 == 1 ? 30 : 0));
    EXPECT_EQ (file.onTicks(), expected);
}

TEST_F (MidiExportTest, TiesAndSlides)
{
    // Steps 0..2 the same long note, step 3 another: with ties one note of three steps.
    setCell (0, 0, 2, 3);
    setCell (1, 0, 2, 3);
    setCell (2, 0, 2, 3);
    setCell (3, 5, 2, 2);
    set (ids::stepCount, 4.0f);
    set (ids::tieMode, 1.0f);
    apply();

    {
        const auto notes = exportLead().notes();
        ASSERT_EQ (notes.size(), 2u);
        EXPECT_EQ (notes[0].on, 0);
        EXPECT_EQ (notes[0].off, 396);   // 3 steps x 1.1 x 120
        EXPECT_EQ (notes[1].on, 360);
        EXPECT_EQ (notes[1].key, 41);
    }

    // Every step tied round the whole cycle: the first step still sounds, as after a start.
    setCell (3, 0, 2, 3);
    apply();
    {
        const auto notes = exportLead().notes();
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0].on, 0);
    }

    // Slides without ties: a long step into a different note starts a slide, the step after it
    // (short) ends it. Each change is two controllers at one tick: the inverse value first.
    set (ids::tieMode, 0.0f);
    set (ids::slideCc, 1.0f);
    set (ids::slideCcNum, 5.0f);
    setCell (0, 0, 2, 3);
    setCell (1, 2, 2, 1);
    setCell (2, 4, 2, 1);
    setCell (3, 0, 0, 1);
    apply();
    {
        const auto file = exportLead();
        expectFrame (file, "Quirn_1");
        const auto cc = file.controllers();
        ASSERT_EQ (cc.size(), 4u);
        // Slide on at step 0: d = min(2 x 132 / 3, 120 / 3) = 40.
        EXPECT_EQ (cc[0].tick, 40);
        EXPECT_EQ (cc[1].tick, 40);
        EXPECT_EQ (cc[0].a, 5);
        EXPECT_EQ (cc[0].b, 0);
        EXPECT_EQ (cc[1].b, 127);
        // Slide off at step 1: d = max(1, min(2 x 30 / 3, 40)) = 20.
        EXPECT_EQ (cc[2].tick, 140);
        EXPECT_EQ (cc[2].b, 127);
        EXPECT_EQ (cc[3].b, 0);
    }
}

TEST_F (MidiExportTest, FreeClockFileFollowsTheLfoSteps)
{
    for (int c = 0; c < 16; ++c)
        setCell (c, c % 12, 2, 1);

    juce::MemoryBlock untouched ("x", 1);
    EXPECT_FALSE (p().writeMidiFile (untouched)) << "the step grid has no free-clock file";
    EXPECT_EQ (untouched.getSize(), 1u);

    // A rising ramp over one bar steps through the sixteen steps evenly; a gate of 1 % would give
    // notes shorter than a tick, which the free-clock file lengthens to two.
    set (ids::clockMode, 2.0f);
    set (ids::lfo (1, ids::lfoWave), 1.0f);
    set (ids::lfo (1, ids::lfoSync), 1.0f);
    set (ids::lfo (1, ids::lfoDiv), 15.0f);
    set (ids::gate, 1.0f);
    apply();

    std::vector<FreeClockStep> steps;
    double length = 0.0;
    ASSERT_TRUE (p().buildFreeClockSteps (steps, length));
    ASSERT_EQ (steps.size(), 16u);

    juce::MemoryBlock data;
    ASSERT_TRUE (p().writeMidiFile (data));
    EXPECT_EQ (data, p().createMidiFileData());

    auto all = readWithMido ({ save (data, "free.mid") });
    const auto& file = all["free.mid"];
    expectFrame (file, "Quirn_1");

    const auto notes = file.notes();
    ASSERT_EQ (notes.size(), 16u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].on, (int) (steps[i].startBeat * 480.0));
        EXPECT_EQ (notes[i].off - notes[i].on, 2);
        EXPECT_EQ (notes[i].key, 36 + steps[i].step % 12);
    }
    EXPECT_EQ (file.endTick(), (int) (length * 480.0) + 1);
}

TEST_F (MidiExportTest, VoiceFilesOnePerVoice)
{
    auto& p = this->p();
    set (ids::mode, 3.0f);
    set (ids::weight, 1.0f);                 // every cell of the Quirn voice plays from line A
    set (ids::cpChan (3), 10.0f);            // Chords on channel 10
    apply();

    for (auto& block : p.voiceBlocks)
    {
        block.clear();
        for (auto& row : block.gate)
            for (auto& cell : row)
                cell = 2;
    }
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            p.manualAccentChords[r][c] = 0;
            p.manualAccentBass[r][c] = 0;
            p.harmRankChords[r][c] = -1;
            p.harmRankBass[r][c] = -1;
        }
    for (auto& t : p.chordTranspose)
        t = 0;

    auto& a = p.voiceBlocks[CounterpointVoice::QuirnA];
    a.notes[0][0] = 0;  a.velocity[0][0] = 2;
    a.notes[0][8] = 7;  a.velocity[0][8] = 1;  a.gate[0][8] = 1;  a.octave[0][8] = 1;
    auto& b = p.voiceBlocks[CounterpointVoice::QuirnB];
    b.notes[0][4] = 2;  b.velocity[0][4] = 2;   // never heard: weight 1 takes every cell from A

    auto& chords = p.voiceBlocks[CounterpointVoice::Chords];
    chords.chordVel[0][0] = 2;
    p.manualAccentChords[0][0] = 1;
    p.restoreVoiceBaseChord (CounterpointVoice::Chords, { 60, 64, 67 });

    auto& bass = p.voiceBlocks[CounterpointVoice::Bass];
    bass.notes[0][12] = 12; bass.velocity[0][12] = 1;   // the root, 36
    p.manualAccentBass[0][12] = 1;
    bass.notes[0][4] = 5;   bass.velocity[0][4] = 1;
    p.manualAccentBass[0][4] = 2;                        // muted by hand

    runBlock();   // the audio thread takes the chord
    apply();

    const auto files = p.exportVoiceMidiFiles();
    EXPECT_EQ (p.exportCounter, 2);
    ASSERT_EQ (files.size(), 4u);

    const char* names[] = { "Quirn_A_1", "Quirn_B_1", "Quirn_Chords_1", "Quirn_Bass_1" };
    std::vector<juce::File> saved;
    for (size_t v = 0; v < files.size(); ++v)
    {
        EXPECT_EQ (files[v].fileName, juce::String (names[v]) + ".mid");
        saved.push_back (save (files[v].data, files[v].fileName));
    }

    auto read = readWithMido (saved);
    for (const char* name : names)
        expectFrame (read[std::string (name) + ".mid"], name);

    using Note = ReadBack::Note;
    auto expectNotes = [] (const ReadBack& file, std::vector<Note> expected)
    {
        const auto notes = file.notes();
        ASSERT_EQ (notes.size(), expected.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].on, expected[i].on) << i;
            EXPECT_EQ (notes[i].off, expected[i].off) << i;
            EXPECT_EQ (notes[i].channel, expected[i].channel) << i;
            EXPECT_EQ (notes[i].key, expected[i].key) << i;
            EXPECT_EQ (notes[i].velocity, expected[i].velocity) << i;
        }
    };

    expectNotes (read["Quirn_A_1.mid"], { { 0, 60, 1, 36, 113 }, { 960, 990, 1, 55, 70 } });
    expectNotes (read["Quirn_B_1.mid"], {});
    // Gate 100 % holds a chord for 0.99 of a step: 118.8 ticks, written as 119.
    expectNotes (read["Quirn_Chords_1.mid"], { { 0, 119, 10, 60, 113 }, { 0, 119, 10, 64, 113 }, { 0, 119, 10, 67, 113 } });
    expectNotes (read["Quirn_Bass_1.mid"], { { 1440, 1500, 4, 36, 70 } });

    for (const char* name : names)
        EXPECT_EQ (read[std::string (name) + ".mid"].endTick(), 1921) << name;
}

TEST_F (MidiExportTest, FileNamesAndDragOut)
{
    auto& p = this->p();
    EXPECT_EQ (p.makeMidiFileName(), "Quirn_1.mid");
    EXPECT_EQ (p.makeMidiFileName(), "Quirn_2.mid");

    setCell (0, 0, 2, 2);
    apply();

    // Drag-out of the lead pattern: the file is named n, its track n + 1.
    const auto folder = home.dir.getChildFile ("drag");
    folder.createDirectory();
    auto lead = p.writeMidiExportFiles (folder);
    ASSERT_EQ (lead.size(), 1);
    EXPECT_EQ (lead[0], folder.getChildFile ("Quirn_3.mid"));
    {
        auto read = readWithMido ({ lead[0] });
        expectFrame (read["Quirn_3.mid"], "Quirn_4");
    }

    // Counterpoint mode: four files of one export number.
    set (ids::mode, 3.0f);
    apply();
    auto voices = p.writeMidiExportFiles (folder);
    ASSERT_EQ (voices.size(), 4);
    EXPECT_EQ (voices[0].getFileName(), "Quirn_A_4.mid");
    EXPECT_EQ (voices[3].getFileName(), "Quirn_Bass_4.mid");
    for (const auto& f : voices)
        EXPECT_TRUE (f.existsAsFile());

    const std::pair<const char*, const char*> names[] = {
        { "/tmp/x/song", "/tmp/x/song.mid" },
        { "/tmp/x/SONG.MID", "/tmp/x/SONG.MID" },
        { "/tmp/x/song.txt", "/tmp/x/song.mid" },
        { "/tmp/x/song.midi", "/tmp/x/song.mid" },
    };
    for (const auto& [chosen, target] : names)
        EXPECT_EQ (NewProjectAudioProcessor::withMidiFileExtension (juce::File (chosen)).getFullPathName(),
                   juce::String (target));
}

//==================================================================================================
// Export, import, play: the same bar comes back.

struct PlayedNote
{
    int64_t on, off;
    int key, velocity;
    bool operator== (const PlayedNote& o) const { return on == o.on && off == o.off && key == o.key && velocity == o.velocity; }
};

std::ostream& operator<< (std::ostream& out, const PlayedNote& n)
{
    return out << "{" << n.on << ".." << n.off << " key " << n.key << " vel " << n.velocity << "}";
}

struct RoundTripTest : MidiExportTest
{
    /** Plays one bar from the start (and a little more for the last note-off) at 120 bpm. The
        notes that start within the bar, with sample positions from the bar start. */
    std::vector<PlayedNote> playOneBar()
    {
        head.playing = false;
        runBlock();
        head.ppq = 0.0;
        head.playing = true;

        constexpr int64_t barSamples = 96000;   // four beats at 120 bpm and 48 kHz
        std::vector<PlayedNote> notes;
        std::map<int, size_t> sounding;

        for (int64_t position = 0; position < barSamples + 24000; position += blockSize)
        {
            midi.clear();
            runBlock();
            for (const auto m : midi)
            {
                const auto msg = m.getMessage();
                const int64_t at = position + m.samplePosition;
                if (msg.isNoteOn() && at < barSamples)
                {
                    sounding[msg.getNoteNumber()] = notes.size();
                    notes.push_back ({ at, -1, msg.getNoteNumber(), msg.getVelocity() });
                }
                else if (msg.isNoteOff() && sounding.count (msg.getNoteNumber()) > 0)
                {
                    auto& n = notes[sounding[msg.getNoteNumber()]];
                    if (n.off < 0)
                        n.off = at;
                    sounding.erase (msg.getNoteNumber());
                }
            }
        }

        head.playing = false;
        runBlock();
        return notes;
    }
};

TEST_F (RoundTripTest, ExportImportPlayGivesBackTheBar)
{
    // Notes in octaves 0..2 above C2 (the import places octaves from the lowest note's octave);
    // every gate class, both accents, and a long note into a different one and into a repeat.
    setCell (0, 0, 2, 2, 0);
    setCell (2, 7, 1, 1, 0);
    setCell (3, 3, 2, 3, 1);     // long, into a different note: 1.1 steps
    setCell (4, 5, 1, 2, 1);
    setCell (6, 10, 2, 3, 0);    // long, into the same note: 0.99 steps
    setCell (7, 10, 2, 1, 0);
    setCell (9, 0, 1, 2, 2);
    setCell (12, 2, 2, 3, 1);
    setCell (15, 8, 1, 2, 0);
    apply();

    const auto before = playOneBar();
    ASSERT_EQ (before.size(), 9u);

    const auto data = p().createMidiFileData();
    p().seedImportRandomForTesting (7);
    ASSERT_TRUE (p().importMidiFile (data));
    EXPECT_EQ (p().importCounter.load(), 1);

    // The import chose other rows than the ones written above.
    EXPECT_EQ ((int) raw (ids::density), 9);
    EXPECT_NE ((int) raw (ids::type), 1);

    const auto after = playOneBar();
    EXPECT_EQ (after, before);
}
} // namespace
