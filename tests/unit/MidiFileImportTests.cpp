// MIDI file import: the reader on well-formed, unusual and malformed files, the choice of the bar,
// and what an import makes of the pattern in the lead and Counterpoint modes. The files are
// written byte by byte here, independently of the exporter.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace ids = quirn::ids;
namespace mf = quirn::midifile;
using Bytes = std::vector<uint8_t>;

//==================================================================================================
// Writing files.

void put32 (Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (v >> shift));
}

void put16 (Bytes& out, uint32_t v)
{
    out.push_back ((uint8_t) (v >> 8));
    out.push_back ((uint8_t) v);
}

void putVarLen (Bytes& out, uint32_t v)
{
    uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = (uint8_t) (v & 0x7f);
        v >>= 7;
    } while (v != 0);

    while (n-- > 0)
        out.push_back ((uint8_t) (groups[n] | (n > 0 ? 0x80 : 0)));
}

Bytes chunk (const char* tag, const Bytes& payload, int declaredLength = -1)
{
    Bytes out (tag, tag + 4);
    put32 (out, declaredLength >= 0 ? (uint32_t) declaredLength : (uint32_t) payload.size());
    out.insert (out.end(), payload.begin(), payload.end());
    return out;
}

Bytes header (int format, int tracks, int division, int length = 6)
{
    Bytes payload;
    put16 (payload, (uint32_t) format);
    put16 (payload, (uint32_t) tracks);
    put16 (payload, (uint32_t) division);
    payload.resize ((size_t) std::max (length, 0), 0);
    return chunk ("MThd", payload, length);
}

/** A track's events by absolute tick, written in tick order (ties in the order added). */
struct Track
{
    struct Event { uint32_t tick; Bytes bytes; };
    std::vector<Event> events;
    bool endOfTrack = true;

    Track& add (uint32_t tick, Bytes bytes)
    {
        events.push_back ({ tick, std::move (bytes) });
        return *this;
    }

    Track& note (uint32_t tick, uint32_t length, int key, int velocity = 100, int channel = 0)
    {
        add (tick, { (uint8_t) (0x90 | channel), (uint8_t) key, (uint8_t) velocity });
        return add (tick + length, { (uint8_t) (0x80 | channel), (uint8_t) key, 0 });
    }

    Bytes payload() const
    {
        auto sorted = events;
        std::stable_sort (sorted.begin(), sorted.end(), [] (const Event& a, const Event& b) { return a.tick < b.tick; });

        Bytes out;
        uint32_t last = 0;
        for (const auto& e : sorted)
        {
            putVarLen (out, e.tick - last);
            last = e.tick;
            out.insert (out.end(), e.bytes.begin(), e.bytes.end());
        }

        if (endOfTrack)
            out.insert (out.end(), { 0x00, 0xff, 0x2f, 0x00 });
        return out;
    }

    Bytes chunk() const { return ::chunk ("MTrk", payload()); }
};

Bytes smf (int division, const std::vector<Track>& tracks, int format = 1)
{
    auto out = header (format, (int) tracks.size(), division);
    for (const auto& t : tracks)
    {
        const auto c = t.chunk();
        out.insert (out.end(), c.begin(), c.end());
    }
    return out;
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

juce::MemoryBlock block (const Bytes& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

mf::ReadResult read (const Bytes& bytes)
{
    return mf::readNotes (bytes.data(), bytes.size());
}

/** Four quarter notes C3 E3 G3 C4 at 96 ticks per quarter. */
Bytes fourQuarterNotes()
{
    Track t;
    t.note (0, 96, 48).note (96, 96, 52).note (192, 96, 55).note (288, 96, 60);
    return smf (96, { t });
}

//==================================================================================================
TEST (MidiImportReader, ReadsNotesAcrossTracksAndPairsTheirEnds)
{
    Track first, second;
    first.note (0, 24, 60, 90);
    // A repeated key: the second note-on ends the first; at one tick the note-off is taken
    // before the note-on, whatever order the file has them in.
    first.add (48, { 0x90, 62, 100 }).add (72, { 0x90, 62, 101 }).add (72, { 0x80, 62, 0 }).add (96, { 0x90, 62, 0 });
    // Running status after a meta event; a note-on of velocity 0 ends a note.
    second.add (0, { 0x91, 64, 80 })
          .add (6, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 })
          .add (12, { 64, 0 })
          .add (24, { 0x91, 65, 70 });   // no note-off: half a beat

    const auto result = read (smf (96, { first, second }));
    ASSERT_EQ (result.status, mf::ReadStatus::ok);
    EXPECT_EQ (result.ticksPerQuarter, 96);

    struct Expected { double start; int note, velocity; double length; };
    const Expected expected[] = {
        { 0, 60, 90, 24 }, { 48, 62, 100, 24 }, { 72, 62, 101, 24 },
        { 0, 64, 80, 12 }, { 24, 65, 70, 48 },
    };
    ASSERT_EQ (result.notes.size(), std::size (expected));
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        EXPECT_EQ (result.notes[i].start, expected[i].start) << i;
        EXPECT_EQ (result.notes[i].note, expected[i].note) << i;
        EXPECT_EQ (result.notes[i].velocity, expected[i].velocity) << i;
        EXPECT_EQ (result.notes[i].length, expected[i].length) << i;
    }
}

TEST (MidiImportReader, AcceptsUnusualButValidFiles)
{
    Track t;
    t.note (0, 48, 60);
    const auto track = t.chunk();

    Track noEnd;
    noEnd.endOfTrack = false;
    noEnd.note (0, 48, 60);

    auto riff = [] (const Bytes& midi)
    {
        Bytes body = { 'R', 'M', 'I', 'D' };
        body = body + Bytes { 'I', 'N', 'F', 'O', 3, 0, 0, 0, 'a', 'b', 'c', 0 };   // odd size, padded
        Bytes data = { 'd', 'a', 't', 'a' };
        const auto n = (uint32_t) midi.size();
        data = data + Bytes { (uint8_t) n, (uint8_t) (n >> 8), (uint8_t) (n >> 16), (uint8_t) (n >> 24) } + midi;
        body = body + data;
        const auto size = (uint32_t) body.size();
        return Bytes { 'R', 'I', 'F', 'F', (uint8_t) size, (uint8_t) (size >> 8), (uint8_t) (size >> 16), (uint8_t) (size >> 24) } + body;
    };

    const std::pair<const char*, Bytes> cases[] = {
        { "format 0", header (0, 1, 96) + track },
        { "format 2", header (2, 1, 96) + track },
        { "a longer header", header (1, 1, 96, 10) + track },
        { "a chunk of another kind first", header (1, 1, 96) + chunk ("XFIH", { 1, 2, 3 }) + track },
        { "data after the tracks", header (1, 1, 96) + track + Bytes { 0, 0, 0 } },
        { "no end of track", header (1, 1, 96) + noEnd.chunk() },
        { "events after the end of track", header (1, 1, 96) + chunk ("MTrk", t.payload() + Bytes { 0x00, 0x90, 61, 100 }) },
        { "inside a RIFF file", riff (header (1, 1, 96) + track) },
    };

    for (const auto& [name, bytes] : cases)
    {
        const auto result = read (bytes);
        EXPECT_EQ (result.status, mf::ReadStatus::ok) << name;
        ASSERT_EQ (result.notes.size(), 1u) << name;
        EXPECT_EQ (result.notes[0].note, 60) << name;
        EXPECT_EQ (result.notes[0].length, 48.0) << name;
    }
}

//==================================================================================================
// The bar.

struct BarCase
{
    const char* name;
    int ticksPerQuarter;
    std::vector<mf::ImportedNote> notes;
    std::map<int, int> cells;            // cell -> note; all other cells empty
};

mf::ImportedNote n (double start, int note, int velocity = 100, double length = 10.0)
{
    return { start, note, velocity, length };
}

TEST (MidiImportBar, PlacesTheNotesOfTheChosenBar)
{
    const BarCase cases[] = {
        { "quarter notes", 96, { n (0, 48), n (96, 52), n (192, 55), n (288, 60) }, { { 0, 48 }, { 4, 52 }, { 8, 55 }, { 12, 60 } } },
        { "the lower of two notes on one sixteenth", 96, { n (0, 64), n (0, 60), n (24, 67), n (30, 65) }, { { 0, 60 }, { 1, 65 } } },
        { "ticks 12 and 24 both fall on cell 1", 96, { n (12, 67), n (24, 65) }, { { 1, 65 } } },
        { "a note in the bar's last tick belongs to the next bar", 96, { n (0, 60), n (382, 55), n (383, 50) }, { { 0, 60 }, { 15, 55 } } },
        // Four bars of 8, 4, 4 and 2 occupied steps: the median is 4, and the first bar of 4 wins.
        { "the bar nearest the median", 96,
          { n (0, 60), n (24, 60), n (48, 60), n (72, 60), n (96, 60), n (120, 60), n (144, 60), n (168, 60),
            n (384, 62), n (480, 64), n (576, 65), n (672, 67),
            n (792, 70), n (888, 70), n (984, 70), n (1080, 70),
            n (1152, 72), n (1344, 72) },
          { { 0, 62 }, { 4, 64 }, { 8, 65 }, { 12, 67 } } },
        { "notes after the first 64 bars are ignored", 96, { n (0, 60), n (70 * 384, 73) }, { { 0, 60 } } },
        // Every note after the first 64 bars: the bars count from the first note's bar.
        { "a clip far into a song", 96, { n (100 * 384, 60), n (100 * 384 + 192, 67), n (101 * 384 + 96, 64) }, { { 0, 60 }, { 8, 67 } } },
        { "a clip that starts in bar 64 exactly", 96, { n (64 * 384 + 96, 62), n (65 * 384, 60) }, { { 4, 62 } } },
        // Coarse time bases: the last tick of the bar is a sixteenth of its own, and stays.
        { "4 ticks per quarter", 4, { n (0, 60), n (7, 62), n (15, 64) }, { { 0, 60 }, { 7, 62 }, { 15, 64 } } },
        { "3 ticks per quarter", 3, { n (0, 60), n (11, 64) }, { { 0, 60 }, { 15, 64 } } },
        { "2 ticks per quarter", 2, { n (0, 60), n (7, 64) }, { { 0, 60 }, { 14, 64 } } },
        { "1 tick per quarter", 1, { n (0, 60), n (1, 62), n (2, 64), n (3, 65) }, { { 0, 60 }, { 4, 62 }, { 8, 64 }, { 12, 65 } } },
    };

    for (const auto& c : cases)
    {
        mf::ImportedBar bar;
        if (! mf::chooseBar (c.notes, c.ticksPerQuarter, bar))
        {
            ADD_FAILURE() << c.name << ": no bar chosen";
            continue;
        }

        std::map<int, int> cells;
        for (int cell = 0; cell < 16; ++cell)
            if (bar.isOccupied (cell))
                cells[cell] = bar.cellNote[cell];
        EXPECT_EQ (cells, c.cells) << c.name;
        EXPECT_EQ (bar.count, (int) c.cells.size()) << c.name;
    }
}

TEST (MidiImportBar, DerivesClassesRootDensityAndType)
{
    {
        mf::ImportedBar bar;
        ASSERT_TRUE (mf::chooseBar (read (fourQuarterNotes()).notes, 96, bar));
        EXPECT_EQ (bar.rootPitchClass, 0);
        EXPECT_EQ (bar.density, 4);
        EXPECT_EQ (bar.type, 9);   // round(2 / 4 x 15 + 1): two of four cells share a pitch class
        const int values[] = { 12, 4, 7, 12 }, octaves[] = { 0, 0, 0, 1 };
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (bar.noteValue[4 * i], values[i]);
            EXPECT_EQ (bar.octave[4 * i], octaves[i]);
        }
        EXPECT_EQ (bar.noteValue[1], 12);
        EXPECT_EQ (bar.velocityClass[1], 0);
        EXPECT_EQ (bar.gateClass[1], 2);
    }

    // Velocity 89 is soft, 90 accented; 0.3 of a sixteenth is short, 0.6 medium, a note without a
    // note-off half a beat (two sixteenths): long.
    {
        Track t;
        t.note (0, 7, 60, 89);          // 0.3 of a sixteenth (24 ticks)
        t.note (24, 14, 62, 90);        // 0.6
        t.add (48, { 0x90, 64, 90 });   // never ends
        mf::ImportedBar bar;
        ASSERT_TRUE (mf::chooseBar (read (smf (96, { t })).notes, 96, bar));
        EXPECT_EQ (bar.velocityClass[0], 1);
        EXPECT_EQ (bar.velocityClass[1], 2);
        EXPECT_EQ (bar.gateClass[0], 1);
        EXPECT_EQ (bar.gateClass[1], 2);
        EXPECT_EQ (bar.gateClass[2], 3);
    }
}

//==================================================================================================
// Malformed files: refused, with nothing changed.

struct MidiImportTest : quirntest::EngineFixture
{
    void SetUp() override
    {
        EngineFixture::SetUp();
        runBlock();   // the instance's first full regeneration
    }

    static int count (const PatternBank::Row& row, int value)
    {
        int k = 0;
        for (const auto& cell : row)
            k += cell == value ? 1 : 0;
        return k;
    }

    static std::set<int> sounding (const PatternBank::Row& row)
    {
        std::set<int> cells;
        for (int c = 0; c < 16; ++c)
            if (row[c] > 0)
                cells.insert (c);
        return cells;
    }
};

TEST_F (MidiImportTest, RefusesMalformedFilesWithoutChangingAnything)
{
    using S = mf::ReadStatus;

    Track good;
    good.note (0, 48, 60);
    const auto track = good.chunk();
    const auto goodPayload = good.payload();

    Track controllersOnly;
    controllersOnly.add (0, { 0xb0, 7, 100 }).add (0, { 0xc0, 5 }).add (10, { 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 });
    Track silentNotes;
    silentNotes.add (0, { 0x90, 60, 0 }).add (10, { 0x80, 60, 0 });

    Bytes tooMany = header (1, 1, 96);
    {
        Bytes payload = { 0x00, 0xb0, 7, 100 };
        payload.reserve (mf::maxImportEvents * 3 + 16);
        for (size_t i = 0; i < mf::maxImportEvents; ++i)
            payload.insert (payload.end(), { 0x00, 7, 100 });
        tooMany = tooMany + chunk ("MTrk", payload);
    }

    const struct { const char* name; Bytes bytes; S status; } cases[] = {
        { "empty", {}, S::notMidi },
        { "text", Bytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd' }, S::notMidi },
        { "cut inside the tag", Bytes { 'M', 'T', 'h' }, S::truncated },
        { "cut after the tag", Bytes { 'M', 'T', 'h', 'd' }, S::truncated },
        { "header shorter than six", header (1, 1, 96, 4) + track, S::malformed },
        { "header length past the end", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0 }, S::truncated },
        { "format 3", header (3, 1, 96) + track, S::malformed },
        { "SMPTE time base", header (1, 1, 0xe728) + track, S::smpteTimeBase },
        { "zero ticks per quarter", header (1, 1, 0) + track, S::zeroTimeBase },
        { "zero tracks", header (1, 0, 96), S::noTracks },
        { "track length past the end", header (1, 1, 96) + chunk ("MTrk", goodPayload, (int) goodPayload.size() + 1), S::truncated },
        { "huge track length", header (1, 1, 96) + chunk ("MTrk", goodPayload, 0x7fffffff), S::truncated },
        { "fewer tracks than announced", header (1, 2, 96) + track, S::truncated },
        { "track header cut", header (1, 1, 96) + Bytes { 'M', 'T', 'r', 'k', 0, 0 }, S::truncated },
        { "event cut inside the track", header (1, 1, 96) + chunk ("MTrk", { 0x00, 0x90, 60 }), S::truncated },
        { "delta time cut", header (1, 1, 96) + chunk ("MTrk", { 0x81 }), S::truncated },
        { "delta time of five bytes", header (1, 1, 96) + chunk ("MTrk", { 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100 }), S::malformed },
        { "running status with none set", header (1, 1, 96) + chunk ("MTrk", { 0x00, 60, 100 }), S::malformed },
        { "data byte with the top bit", header (1, 1, 96) + chunk ("MTrk", { 0x00, 0x90, 60, 0xc0 }), S::malformed },
        { "meta length past the track", header (1, 1, 96) + chunk ("MTrk", { 0x00, 0xff, 0x01, 0x20, 'a' }), S::truncated },
        { "sysex length past the track", header (1, 1, 96) + chunk ("MTrk", { 0x00, 0xf0, 0x8f, 0xff, 0xff, 0x7f, 0x7e }), S::truncated },
        { "a real-time byte as an event", header (1, 1, 96) + chunk ("MTrk", { 0x00, 0xf8 }), S::malformed },
        { "only controllers and meta events", header (1, 1, 96) + controllersOnly.chunk(), S::noNotes },
        { "only silent note-ons", header (1, 1, 96) + silentNotes.chunk(), S::noNotes },
        { "RIFF without RMID", Bytes { 'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E' }, S::notMidi },
        { "more events than allowed", tooMany, S::tooManyEvents },
    };

    p().seedImportRandomForTesting (1);
    const auto before = p().writeSnapshot();

    for (const auto& c : cases)
    {
        EXPECT_EQ (read (c.bytes).status, c.status) << c.name;
        EXPECT_FALSE (p().importMidiFile (block (c.bytes))) << c.name;
    }

    // Larger than the limit: refused before it is read.
    juce::MemoryBlock huge (mf::maxImportFileBytes + 1, true);
    EXPECT_EQ (mf::readNotes (huge.getData(), huge.getSize()).status, S::tooLarge);
    EXPECT_FALSE (p().importMidiFile (huge));

    const auto hugeFile = home.dir.getChildFile ("huge.mid");
    {
        const auto good = fourQuarterNotes();
        std::ofstream out (hugeFile.getFullPathName().toStdString(), std::ios::binary);
        out.write (reinterpret_cast<const char*> (good.data()), (std::streamsize) good.size());
        out.seekp ((std::streamoff) mf::maxImportFileBytes);
        out.put (0);
    }
    EXPECT_FALSE (p().loadMidiFile (hugeFile));
    EXPECT_FALSE (p().loadMidiFile (home.dir.getChildFile ("missing.mid")));

    EXPECT_EQ (p().writeSnapshot(), before);
    EXPECT_EQ (p().importCounter.load(), 0);

    // The same file within the limit is taken.
    const auto smallFile = home.dir.getChildFile ("small.mid");
    const auto good4 = fourQuarterNotes();
    smallFile.replaceWithData (good4.data(), good4.size());
    EXPECT_TRUE (p().loadMidiFile (smallFile));
    EXPECT_EQ (p().importCounter.load(), 1);
}

// A dropped name is the outside's: behind "x.mid" may be a pipe, which a blocking open waits on
// for ever, or a link to a device that never ends. Each load runs in a guarded child process, so
// a reader that waits or reads on fails here instead of hanging the tests.
TEST_F (MidiImportTest, OnlyRegularFilesAreReadWhateverTheirName)
{
    const auto dir = home.dir;
    const auto good = fourQuarterNotes();
    const auto real = dir.getChildFile ("real.mid");
    ASSERT_TRUE (real.replaceWithData (good.data(), good.size()));

    auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const auto pipe = dir.getChildFile ("x.mid"), zero = dir.getChildFile ("z.mid");
    const auto folder = dir.getChildFile ("folder.mid"), link = dir.getChildFile ("link.mid");
    ASSERT_EQ (::mkfifo (path (pipe).c_str(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", path (zero).c_str()), 0);
    ASSERT_EQ (::symlink (path (real).c_str(), path (link).c_str()), 0);
    ASSERT_TRUE (folder.createDirectory());

    struct Case { const char* what; juce::File file; int taken; };
    const Case cases[] = {
        { "a pipe named x.mid", pipe, 0 },
        { "a link to /dev/zero named z.mid", zero, 0 },
        { "a folder", folder, 0 },
        { "no name at all", juce::File(), 0 },
        { "a link to a regular file", link, 1 },
        { "a regular file", real, 1 },
    };

    for (const auto& c : cases)
    {
        const auto started = std::chrono::steady_clock::now();
        // -1: the guard stopped the child, which waited or read on.
        EXPECT_EQ (quirntest::runInGuardedChild ([&] { return p().loadMidiFile (c.file) ? 1 : 0; }), c.taken) << c.what;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (3)) << c.what;
    }
}

//==================================================================================================
// The lead pattern.

TEST_F (MidiImportTest, OneBarBecomesTheLeadPatternInAlgoMode)
{
    set (ids::mode, 1.0f);   // Arp: the import switches to Algo
    p().syncParameters();

    const auto engineRandom = p().rng;
    p().seedImportRandomForTesting (3);
    ASSERT_TRUE (p().importMidiFile (block (fourQuarterNotes())));

    EXPECT_TRUE (p().rng == engineRandom) << "the import must not draw from the engine's generator";
    EXPECT_EQ (p().importCounter.load(), 1);
    EXPECT_EQ ((int) raw (ids::mode), 0);
    EXPECT_EQ ((int) raw (ids::rootNote), 0);
    EXPECT_EQ ((int) raw (ids::density), 4);
    EXPECT_EQ ((int) raw (ids::type), 9);
    EXPECT_EQ ((int) p().engineSettings.type, 9);

    const auto& pattern = p().leadPattern;
    const std::set<int> barCells { 0, 4, 8, 12 };

    // The bar's note row as it is; the others: root cells rising with the row, the rest cycling
    // through the bar's other pitch classes (E and G).
    for (int k = 0; k < 16; ++k)
    {
        if (k == 8)
        {
            const int expected[16] = { 12, 12, 12, 12, 4, 12, 12, 12, 7, 12, 12, 12, 12, 12, 12, 12 };
            for (int c = 0; c < 16; ++c)
                EXPECT_EQ (pattern.notes[8][c], expected[c]) << c;
            continue;
        }

        const int roots = (14 * k) / 15 + 1;
        const int others = 16 - roots;
        EXPECT_EQ (count (pattern.notes[k], 12), roots) << "row " << k;
        EXPECT_EQ (count (pattern.notes[k], 4), (others + 1) / 2) << "row " << k;
        EXPECT_EQ (count (pattern.notes[k], 7), others / 2) << "row " << k;
    }

    // Velocity rows grow one cell at a time, the bar's cells first; the density row sounds
    // exactly the bar.
    std::set<int> previous;
    for (int k = 0; k < 16; ++k)
    {
        const auto cells = sounding (pattern.velocity[k]);
        EXPECT_EQ ((int) cells.size(), k + 1) << "row " << k;
        EXPECT_TRUE (std::includes (cells.begin(), cells.end(), previous.begin(), previous.end())) << "row " << k;
        previous = cells;
    }
    EXPECT_EQ (sounding (pattern.velocity[3]), barCells);

    for (int r = 0; r < 16; ++r)
    {
        for (int c = 0; c < 16; ++c)
        {
            EXPECT_GE (pattern.gate[r][c], 1);
            EXPECT_LE (pattern.gate[r][c], 3);
            // The bar's cells keep their octaves in every row; the others stay within the bar's
            // range, 0..1.
            if (barCells.count (c) > 0)
            {
                EXPECT_EQ (pattern.octave[r][c], c == 12 ? 1 : 0);
            }
            EXPECT_GE (pattern.octave[r][c], 0);
            EXPECT_LE (pattern.octave[r][c], 1);
        }
    }
    for (int c : barCells)
        EXPECT_EQ (pattern.gate[3][c], 3) << "a quarter note is a long step";

    // Another import of the same file: the same bar, other rows round it; the same seed gives
    // the same rows again.
    auto rows = [&]
    {
        std::vector<int> all;
        for (auto* lane : { pattern.notes, pattern.velocity, pattern.gate, pattern.octave })
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    all.push_back (lane[r][c]);
        return all;
    };

    const auto first = rows();
    p().seedImportRandomForTesting (4);
    ASSERT_TRUE (p().importMidiFile (block (fourQuarterNotes())));
    const auto second = rows();
    EXPECT_NE (first, second);
    EXPECT_EQ (sounding (pattern.velocity[3]), barCells);

    p().seedImportRandomForTesting (3);
    ASSERT_TRUE (p().importMidiFile (block (fourQuarterNotes())));
    EXPECT_EQ (rows(), first);
}

TEST_F (MidiImportTest, SeveralBarsWeighTheirStepsAndPitchClasses)
{
    // Three bars on steps 0, 4, 8 and 12 (the last bar 14 instead of 12): C in every bar, D eight
    // times, G once.
    Track t;
    const int bars[3][4][2] = { { { 0, 48 }, { 4, 50 }, { 8, 50 }, { 12, 55 } },
                                { { 0, 48 }, { 4, 50 }, { 8, 50 }, { 12, 50 } },
                                { { 0, 48 }, { 4, 50 }, { 8, 50 }, { 14, 50 } } };
    for (int b = 0; b < 3; ++b)
        for (const auto& [step, key] : bars[b])
            t.note ((uint32_t) (b * 384 + step * 24), 12, key, 100);

    p().seedImportRandomForTesting (11);
    ASSERT_TRUE (p().importMidiFile (block (smf (96, { t }))));

    // The first bar (all bars hold four steps); two of its four cells are D: type 9, row 8.
    EXPECT_EQ ((int) raw (ids::density), 4);
    EXPECT_EQ ((int) raw (ids::type), 9);
    const auto& pattern = p().leadPattern;

    // Row 0: one root cell, fifteen from the pool D D D D G (weights 4 and 1), three times over.
    EXPECT_EQ (count (pattern.notes[0], 12), 1);
    EXPECT_EQ (count (pattern.notes[0], 2), 12);
    EXPECT_EQ (count (pattern.notes[0], 7), 3);

    // Steps in every bar come first, then the step of two bars, then the one of a single bar,
    // which the chosen bar does not hold: it plays soft.
    EXPECT_EQ (sounding (pattern.velocity[2]), (std::set<int> { 0, 4, 8 }));
    EXPECT_EQ (sounding (pattern.velocity[3]), (std::set<int> { 0, 4, 8, 12 }));
    EXPECT_EQ (sounding (pattern.velocity[4]), (std::set<int> { 0, 4, 8, 12, 14 }));
    EXPECT_EQ (pattern.velocity[4][14], 1);
    EXPECT_EQ (pattern.velocity[4][12], 2);
}

TEST_F (MidiImportTest, PendingFirstRegenerationDoesNotUndoAnImport)
{
    // A fresh instance whose first block has not run yet.
    processor = std::make_unique<NewProjectAudioProcessor>();
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 512);

    ASSERT_TRUE (p().importMidiFile (block (fourQuarterNotes())));
    runBlock();
    EXPECT_EQ (sounding (p().leadPattern.velocity[3]), (std::set<int> { 0, 4, 8, 12 }));
    EXPECT_EQ (p().leadPattern.notes[8][4], 4);
}

//==================================================================================================
TEST_F (MidiImportTest, CounterpointModeHandsTheBarToTheVoices)
{
    set (ids::mode, 3.0f);
    p().syncParameters();

    // C, G, G, E: the root is the most frequent pitch class, not the lowest.
    Track t;
    t.note (0, 96, 48).note (96, 96, 55).note (192, 96, 55).note (288, 96, 52);

    const int32_t generationsBefore = p().counterpointSeq.load();
    ASSERT_TRUE (p().importMidiFile (block (smf (96, { t }))));

    EXPECT_EQ ((int) raw (ids::mode), 3);
    EXPECT_EQ ((int) raw (ids::rootNote), 7);
    EXPECT_EQ ((int) raw (ids::density), 4);
    EXPECT_EQ ((int) raw (ids::type), 9);
    EXPECT_EQ (p().importCounter.load(), 1);

    {
        const juce::SpinLock::ScopedLockType lock (p().inputNoteLock);
        EXPECT_EQ (p().arpNotesShared.toVector(), (std::vector<int> { 7, 0, 4 }));
        EXPECT_EQ (p().bassNotesShared.toVector(), (std::vector<int> { 48, 55, 55, 52, 55, 55 }));
    }

    // The audio thread generates the voices from them at its next block.
    runBlock();
    EXPECT_EQ (p().arpNotes.toVector(), (std::vector<int> { 7, 0, 4 }));
    EXPECT_EQ (p().bassNotes.toVector(), (std::vector<int> { 48, 55, 55, 52, 55, 55 }));
    EXPECT_GE (p().counterpointSeq.load(), generationsBefore + 2);
}
} // namespace
