// Algo generation: the shape of the rows it writes, its determinism for a seed, the randomise
// switches, and the tie routines.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

namespace
{
namespace ids = quirn::ids;

using Table = std::array<std::array<int, 16>, 16>;

Table read (const PatternBank::Row* rows)
{
    Table t {};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            t[(size_t) r][(size_t) c] = rows[r][c];
    return t;
}

void write (PatternBank::Row* rows, const Table& t)
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            rows[r][c] = t[(size_t) r][(size_t) c];
}

int count (const std::array<int, 16>& row, int value)
{
    return (int) std::count (row.begin(), row.end(), value);
}

std::map<int, int> histogram (const std::array<int, 16>& row)
{
    std::map<int, int> h;
    for (int v : row)
        ++h[v];
    return h;
}

/** True when every value of the row stands in one unbroken stretch. */
bool valuesAreContiguous (const std::array<int, 16>& row)
{
    std::set<int> finished;
    for (size_t c = 0; c < 16; ++c)
    {
        if (finished.count (row[c]) != 0)
            return false;
        if (c + 1 < 16 && row[c + 1] != row[c])
            finished.insert (row[c]);
    }
    return true;
}

struct AlgoGenerationTest : quirntest::EngineFixture
{
    struct Rows { Table notes, velocity, gate, octave; };

    Rows rows()
    {
        auto& lead = p().leadPattern;
        return { read (lead.notes), read (lead.velocity), read (lead.gate), read (lead.octave) };
    }

    Rows generate (uint32_t seed)
    {
        p().seedRandomForTesting (seed);
        p().generateAlgo();
        return rows();
    }
};

TEST_F (AlgoGenerationTest, RowsHaveTheirShapes)
{
    set (ids::rootNote, 4.0f);

    for (uint32_t seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto g = generate (seed);

        // Note rows: root cells (12) grow with the row; the other cells hold three to six
        // pitch classes, never the root's own.
        std::set<int> others;
        for (int r = 0; r < 16; ++r)
        {
            const auto& row = g.notes[(size_t) r];
            const int roots = count (row, 12);
            const int base = 14 * r / 15;

            if (r == 15)
            {
                EXPECT_GE (roots, 13);
                EXPECT_LE (roots, 15);
            }
            else
            {
                EXPECT_GE (roots, std::max (1, base)) << "row " << r;
                EXPECT_LE (roots, std::min (15, base + 2)) << "row " << r;
            }

            for (int v : row)
            {
                EXPECT_GE (v, 0);
                EXPECT_LE (v, 12);
                EXPECT_NE (v, 4);
                if (v != 12)
                    others.insert (v);
            }
        }
        EXPECT_GE (others.size(), 3u);
        EXPECT_LE (others.size(), 6u);

        // Velocity rows: row d sounds d + 1 cells, each keeping its class in every row above.
        for (int d = 0; d < 16; ++d)
        {
            const auto& row = g.velocity[(size_t) d];
            EXPECT_EQ (16 - count (row, 0), d + 1) << "row " << d;

            for (int c = 0; c < 16; ++c)
            {
                EXPECT_GE (row[(size_t) c], 0);
                EXPECT_LE (row[(size_t) c], 2);
                if (d < 15 && row[(size_t) c] != 0)
                {
                    EXPECT_EQ (g.velocity[(size_t) d + 1][(size_t) c], row[(size_t) c]);
                }
            }
        }

        for (int r = 0; r < 16; ++r)
        {
            for (int c = 0; c < 16; ++c)
            {
                EXPECT_GE (g.gate[(size_t) r][(size_t) c], 1);
                EXPECT_LE (g.gate[(size_t) r][(size_t) c], 3);
                EXPECT_GE (g.octave[(size_t) r][(size_t) c], -1);
                EXPECT_LE (g.octave[(size_t) r][(size_t) c], 2);
            }
        }
    }
}

TEST_F (AlgoGenerationTest, HigherRowsHoldLongerGatesAndWiderOctaves)
{
    // Summed over many generations, the top rows hold clearly more long gates and octave moves
    // than the bottom rows (5 % against 50 % medium chance, 10 % against 30 % octave chance).
    int longLow = 0, longHigh = 0, movedLow = 0, movedHigh = 0;

    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        const auto g = generate (seed);
        for (int c = 0; c < 16; ++c)
        {
            longLow += g.gate[0][(size_t) c] == 3;
            longHigh += g.gate[15][(size_t) c] == 3;
            movedLow += g.octave[0][(size_t) c] != 0;
            movedHigh += g.octave[15][(size_t) c] != 0;
        }
    }

    EXPECT_GT (longHigh, 2 * longLow);
    EXPECT_GT (movedHigh, movedLow + 50);
}

TEST_F (AlgoGenerationTest, TheSameSeedGivesTheSamePattern)
{
    const auto a = generate (42);
    const auto b = generate (42);
    const auto c = generate (43);

    EXPECT_EQ (a.notes, b.notes);
    EXPECT_EQ (a.velocity, b.velocity);
    EXPECT_EQ (a.gate, b.gate);
    EXPECT_EQ (a.octave, b.octave);
    EXPECT_NE (a.notes, c.notes);
}

TEST_F (AlgoGenerationTest, EachRandomiseSwitchDecidesWhetherItsRowsAreRenewed)
{
    const char* const switches[] = { ids::randomizeNotes, ids::randomizeVel, ids::randomizeGate, ids::randomizeOctave };

    for (int off = 0; off < 4; ++off)
    {
        SCOPED_TRACE (switches[off]);
        for (int s = 0; s < 4; ++s)
            set (switches[s], s == off ? 0.0f : 1.0f);

        const auto before = generate (100 + (uint32_t) off);
        const auto after = generate (200 + (uint32_t) off);

        const bool same[] = { after.notes == before.notes, after.velocity == before.velocity,
                              after.gate == before.gate, after.octave == before.octave };
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (same[s], s == off) << "row family " << s;
    }

    // With "tieMode" on, the gate rows follow the notes even with "randomizeGate" off.
    set (ids::randomizeGate, 0.0f);
    set (ids::randomizeOctave, 1.0f);
    set (ids::tieMode, 1.0f);
    const auto before = generate (7);
    const auto after = generate (8);
    EXPECT_NE (after.gate, before.gate);
}

TEST_F (AlgoGenerationTest, TieModeGroupsEqualNotesIntoOneRunEach)
{
    set (ids::tieMode, 1.0f);

    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        const auto g = generate (seed);
        for (int r = 0; r < 16; ++r)
            EXPECT_TRUE (valuesAreContiguous (g.notes[(size_t) r])) << "seed " << seed << " row " << r;
    }

    // Regrouping moves cells but keeps every value's count; a row of one value stays as it is.
    Table t {};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            t[(size_t) r][(size_t) c] = r == 3 ? 7 : (c * 5 + r) % 4 + (c % 3 == 0 ? 12 - 4 : 0);
    write (p().leadPattern.notes, t);
    p().seedRandomForTesting (3);
    p().groupRepeatedNotes (p().leadPattern.notes);
    const auto grouped = read (p().leadPattern.notes);

    for (int r = 0; r < 16; ++r)
    {
        EXPECT_EQ (histogram (grouped[(size_t) r]), histogram (t[(size_t) r])) << "row " << r;
        EXPECT_TRUE (valuesAreContiguous (grouped[(size_t) r])) << "row " << r;
    }
    EXPECT_EQ (grouped[3], t[3]);

    // With "tieMode" off it changes nothing and draws nothing.
    set (ids::tieMode, 0.0f);
    p().syncParameters();
    write (p().leadPattern.notes, t);
    p().seedRandomForTesting (3);
    p().groupRepeatedNotes (p().leadPattern.notes);
    EXPECT_EQ (read (p().leadPattern.notes), t);
    std::mt19937 fresh (3);
    EXPECT_EQ (p().rng(), fresh());
}

TEST_F (AlgoGenerationTest, TieGatesChainRepeatedSoundingNotes)
{
    // Row r: cells 0..13 all different, cells 14 and 15 equal; cell 0 equals cell 15 (no
    // wrap-around run). Row 1: one value throughout, every cell sounding. Row 2: rests inside.
    Table notes {}, velocity {};
    for (int r = 0; r < 16; ++r)
    {
        for (int c = 0; c < 16; ++c)
        {
            notes[(size_t) r][(size_t) c] = c < 14 ? c % 12 : 11;
            velocity[(size_t) r][(size_t) c] = 1 + c % 2;
        }
        notes[(size_t) r][12] = 12;
        notes[(size_t) r][13] = 9;
        notes[(size_t) r][0] = 11;
    }
    notes[1].fill (5);
    for (int c = 0; c < 16; ++c)
        velocity[2][(size_t) c] = c % 3 == 0 ? 0 : 2;
    notes[2].fill (5);

    write (p().leadPattern.notes, notes);
    write (p().leadPattern.velocity, velocity);

    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE (seed);
        p().seedRandomForTesting (seed);
        p().generateTieGates();
        const auto gates = read (p().leadPattern.gate);

        for (int r = 0; r < 16; ++r)
        {
            for (int c = 0; c < 16; ++c)
            {
                const int g = gates[(size_t) r][(size_t) c];
                EXPECT_GE (g, 1);
                EXPECT_LE (g, 3);
                if (velocity[(size_t) r][(size_t) c] == 0)
                {
                    EXPECT_EQ (g, 1) << "a rest keeps the short gate";
                }
            }

            // Every run of two or more begins with a chain of long gates.
            if (r != 1 && r != 2)
            {
                EXPECT_EQ (gates[(size_t) r][14], 3);
                EXPECT_EQ (gates[(size_t) r][15], 3);
            }
        }

        EXPECT_EQ (gates[1][0], 3);
        EXPECT_EQ (gates[1][1], 3);

        // Row 2 is one run with rests at 0, 3, 6 ...: the chain's sounding cells are long.
        EXPECT_EQ (gates[2][1], 3);
    }
}

TEST_F (AlgoGenerationTest, AGenerationAsksForTheSoundingNotesToEnd)
{
    p().releaseNotesRequest.exchange (false);
    p().generateAlgo();
    EXPECT_TRUE (p().releaseNotesRequest.exchange (false));
}
} // namespace
