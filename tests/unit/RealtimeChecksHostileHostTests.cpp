// Values a host may hand over while playing, however hostile, through the CLAP adapter around the
// processor: tempos no music has, parameter values that are not numbers, SysEx of any length.
// None of them may make the audio thread allocate or reach undefined behaviour (the sanitizer
// build runs this file: NaN and huge tempos used to reach float-to-integer conversions), and the
// instance goes on playing afterwards.
//
// Under the sanitizers the allocation counter is a stand-in that counts nothing; the counts are
// checked by the ordinary build, the sanitizers check everything else.

#include "core/ParameterIds.h"
#include "tests/unit/AdapterBlocks.h"
#include "tests/unit/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace ids = quirn::ids;
using quirntest::FixedEventList;
using quirntest::FixedOutput;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct HostileHost : ::testing::Test, quirntest::AdapterBlocks
{
    int64_t sample = 0;              // where the next block starts
    int offGridNoteOns = 0;          // note-ons off the 1/16 grid of the host's position

    HostileHost() : AdapterBlocks (256, 48000.0) {}

    void SetUp() override
    {
        create();

        // Every step sounds, so a block of a step's length that plays has a note-on in it.
        host.setParam (ids::density, 1.0);
        host.flushParams();
        ASSERT_TRUE (host.activate (rate, 1, frames));
        ASSERT_TRUE (host.startProcessing());
    }

    /** One process call at `tempo`; the position moves on at 120 bpm whatever the tempo says,
        as a host's timeline would. Returns how many allocations the call made. */
    size_t block (FixedEventList& events, double tempo = 120.0)
    {
        quirntest::ScopedAllocationCount allocations;
        const auto status = process (events, tempo, 120.0);
        const auto allocated = allocations.stop();
        EXPECT_EQ (status, clapabi::kProcessContinue);

        // A 1/16 step is 6000 samples at 120 bpm.
        for (uint32_t i = 0; i < std::min<uint32_t> (output.blockNoteOns, (uint32_t) output.blockNoteOnTimes.size()); ++i)
            offGridNoteOns += (sample + output.blockNoteOnTimes[i]) % 6000 != 0;

        sample += frames;
        return allocated;
    }

    /** Note-ons over one beat of ordinary blocks. */
    uint32_t noteOnsOverABeat()
    {
        FixedEventList none;
        const auto before = output.noteOns;
        for (int i = 0; i < 24000 / (int) frames + 1; ++i)
            block (none);
        return output.noteOns - before;
    }

    std::optional<double> value (const char* id) const { return host.paramValue (quirnhost::parameterIdHash (id)); }
};

struct HostileRow
{
    const char* what;
    double tempo = 120.0;          // the block's tempo
    const char* param = nullptr;   // a parameter the block sets ...
    double paramValue = 0.0;       // ... to this
    size_t sysexBytes = 0;         // a SysEx of this length in the block
};

TEST_F (HostileHost, HostileValuesNeitherAllocateNorStopThePlay)
{
    const HostileRow rows[] {
        { "tempo NaN", nan },
        { "tempo infinite", inf },
        { "tempo 0", 0.0 },
        { "tempo -500", -500.0 },
        { "tempo 1e300", 1e300 },
        { "jitter NaN", 120.0, ids::stepJitter, nan },
        { "LFO 1 depth NaN", 120.0, "lfo1Depth", nan },
        { "beat division NaN", 120.0, ids::beatDivision, nan },
        { "swing infinite", 120.0, ids::swing, inf },
        { "mode -infinite", 120.0, ids::mode, -inf },
        { "SysEx 64 B", 120.0, nullptr, 0.0, 64 },
        { "SysEx 8 KB", 120.0, nullptr, 0.0, 8 * 1024 },
        { "SysEx 60 KB", 120.0, nullptr, 0.0, 60 * 1024 },
    };

    ASSERT_GT (noteOnsOverABeat(), 0u);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        std::vector<uint8_t> sysex (row.sysexBytes, 0x55);
        if (! sysex.empty())
        {
            sysex.front() = 0xf0;
            sysex.back() = 0xf7;
        }

        FixedEventList events;
        clapabi::EventNote note {};
        note.header = { sizeof (note), 0, clapabi::kCoreEventSpace, clapabi::kEventNoteOn, 0 };
        note.noteId = -1;
        note.key = 62;
        note.velocity = 0.8;
        events.add (note);

        if (row.param != nullptr)
            events.add (clapabi::makeParamValueEvent (1, quirnhost::parameterIdHash (row.param), nullptr, row.paramValue));

        if (! sysex.empty())
        {
            clapabi::EventMidiSysex e {};
            e.header = { sizeof (e), 2, clapabi::kCoreEventSpace, clapabi::kEventMidiSysex, 0 };
            e.buffer = sysex.data();
            e.size = (uint32_t) sysex.size();
            events.add (e);
        }

        const auto before = row.param != nullptr ? value (row.param) : std::nullopt;

        // A beat of blocks, so a value kept from one block meets the next. A tempo that counts
        // as none is 120 bpm, the pace of the host's position: the notes stay on its grid.
        size_t allocated = 0;
        offGridNoteOns = 0;
        const auto noteOnsBefore = output.noteOns;
        for (int i = 0; i < 24000 / (int) frames + 1; ++i)
            allocated += block (events, row.tempo);
        EXPECT_EQ (allocated, 0u);
        EXPECT_GE (output.noteOns - noteOnsBefore, 3u);
        EXPECT_EQ (offGridNoteOns, 0);

        // A value that is no number is ignored: the parameter keeps what it had.
        if (row.param != nullptr)
        {
            const auto after = value (row.param);
            ASSERT_TRUE (before.has_value() && after.has_value());
            EXPECT_EQ (*after, *before);
        }

        EXPECT_GT (noteOnsOverABeat(), 0u);
    }
}

// The main-thread side of the same values: no text for a value that is no number, and values
// beyond the range are texts of the range's ends rather than of numbers no parameter holds; a
// sample rate that is no number does not activate.
TEST_F (HostileHost, HostileValuesGetNoTextAndNoActivation)
{
    for (const auto* id : { ids::mode, ids::beatDivision, ids::swing, ids::transpose })
    {
        SCOPED_TRACE (id);
        const auto param = quirnhost::parameterIdHash (id);
        EXPECT_FALSE (host.valueToText (param, nan).has_value());
        EXPECT_FALSE (host.valueToText (param, inf).has_value());
        EXPECT_EQ (host.valueToText (param, 1e300), host.valueToText (param, 1.0));
        EXPECT_EQ (host.valueToText (param, -1e300), host.valueToText (param, 0.0));
    }

    host.deactivate();
    EXPECT_FALSE (host.activate (nan, 1, frames));
    EXPECT_FALSE (host.activate (inf, 1, frames));
    EXPECT_TRUE (host.activate (rate, 1, frames));
}
} // namespace
