// The step grid and its tabs, built alone on a real processor without an X server: where a point
// lands, the tied runs, what presses and drags write into the pattern, the pixels a paint leaves
// at chosen points, and what the lane, voice and piano tabs change.

#include "core/PluginProcessor.h"
#include "editor/panels/Panels.h"
#include "tests/unit/EngineTestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using Grid = Editor::SequencerComponent;
using Column = Grid::Column;
using TieSpan = Grid::TieSpan;

using quirntest::pump;

juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             { x, y }, now, 1, false);
}

juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** True when two colours agree within a few steps per channel (the renderer rounds alpha). */
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const int d[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                      actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (int v : d)
        if (std::abs (v) > tolerance)
            return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not "
                                                 << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

/** Layers painted in order over the snapshot's transparent start. */
juce::Colour layered (std::initializer_list<juce::Colour> layers)
{
    auto c = juce::Colours::transparentBlack;
    for (auto layer : layers)
        c = c.overlaidWith (layer);
    return c;
}

constexpr float gridW = 712.0f, gridH = 170.0f;
constexpr float C = gridW / 16.0f;    // 44.5

//==================================================================================================
// Geometry: where a point lands. The cases far outside would convert out of range without the
// clamp in floating point.

TEST (SequencerGridGeometry, PointToCellTable)
{
    struct Case
    {
        const char* name;
        float w, h;
        bool strip;
        float x, y;
        int column, pitchClass, accent, octave;
    };

    const Case cases[] = {
        // name            w      h      strip  x       y       col  pc  acc  oct
        { "inside",        712,   170,   false, 100,    50,     2,   8,  2,   2 },
        { "row edge",      712,   170,   false, 44.5f,  169.9f, 1,   0,  0,   2 },
        { "left",          712,   170,   false, -30,    100,    0,   4,  1,   2 },
        { "right",         712,   170,   false, 800,    100,    15,  4,  1,   2 },
        { "above",         712,   170,   false, 300,    -40,    6,   11, 2,   2 },
        { "below",         712,   170,   false, 300,    400,    6,   0,  0,   -1 },
        { "far drag",      712,   170,   false, 3e38f,  -3e38f, 15,  11, 2,   2 },
        { "far drag back", 712,   170,   false, -3e38f, 3e38f,  0,   0,  0,   -1 },
        { "strip top",     712,   170,   true,  10,     152,    0,   0,  0,   2 },
        { "strip band 2",  712,   170,   true,  10,     160,    0,   0,  0,   1 },
        { "strip band 3",  712,   170,   true,  10,     165,    0,   0,  0,   0 },
        { "strip bottom",  712,   170,   true,  10,     169,    0,   0,  0,   -1 },
        { "zero width",    0,     170,   false, 10,     50,     -1,  8,  2,   2 },
        { "zero size",     0,     0,     false, 10,     50,     -1,  -1, -1,  -1 },
        { "strip only",    712,   20,    true,  10,     5,      0,   -1, -1,  2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto g = Grid::Geometry::of (c.w, c.h, c.strip);
        EXPECT_EQ (g.columnAt (c.x), c.column);
        EXPECT_EQ (g.pitchClassAt (c.y), c.pitchClass);
        EXPECT_EQ (g.accentClassAt (c.y), c.accent);
        EXPECT_EQ (g.octaveAt (c.y), c.octave);
    }

    // The gate follows the distance from the column the gesture began in: left of it short,
    // far right of it long.
    const auto g = Grid::Geometry::of (gridW, gridH, false);
    const float start = 3 * C;
    EXPECT_EQ (g.gateValueAt (start + 0.1f * C, 3), 30);
    EXPECT_EQ (g.gateValueAt (start + 0.5f * C, 3), 70);
    EXPECT_EQ (g.gateValueAt (start + 0.9f * C, 3), 127);
    EXPECT_EQ (g.gateValueAt (start - 100.0f, 3), 30);
    EXPECT_EQ (g.gateValueAt (3e38f, 3), 127);
    EXPECT_EQ (Grid::Geometry::of (0, gridH, false).gateValueAt (10, 0), -1);

    EXPECT_TRUE (Grid::Geometry::of (gridW, gridH, true).inOctaveStrip (150.0f));
    EXPECT_FALSE (Grid::Geometry::of (gridW, gridH, true).inOctaveStrip (149.9f));
    EXPECT_FALSE (Grid::Geometry::of (gridW, gridH, false).inOctaveStrip (169.0f));
}

//==================================================================================================
// Tie spans

TEST (SequencerGridTies, ComputeTieSpansTable)
{
    struct Long
    {
        int column, pitchClass, octave, velocity;
    };
    struct Case
    {
        const char* name;
        std::vector<Long> longSteps;   // every other column short and sounding, pitch class 0
        int stepCount;
        bool tieMode;
        std::vector<TieSpan> expected;
    };

    const Case cases[] = {
        { "run of three", { { 2, 5, 0, 1 }, { 3, 5, 0, 2 }, { 4, 5, 0, 1 } }, 16, true, { { 2, 3, 5, 0 } } },
        { "octave change", { { 2, 5, 0, 1 }, { 3, 5, 1, 1 } }, 16, true, {} },
        { "octave change after a pair", { { 2, 5, 0, 1 }, { 3, 5, 0, 1 }, { 4, 5, 1, 1 }, { 5, 5, 1, 1 } }, 16, true,
          { { 2, 2, 5, 0 }, { 4, 2, 5, 1 } } },
        { "pitch change", { { 6, 5, 0, 1 }, { 7, 6, 0, 1 } }, 16, true, {} },
        { "rest breaks the run", { { 2, 5, 0, 1 }, { 3, 5, 0, 0 }, { 4, 5, 0, 1 } }, 16, true, {} },
        { "rest before a run", { { 2, 5, 0, 0 }, { 3, 5, 0, 1 }, { 4, 5, 0, 1 } }, 16, true, { { 3, 2, 5, 0 } } },
        { "tie mode off", { { 2, 5, 0, 1 }, { 3, 5, 0, 1 }, { 4, 5, 0, 1 } }, 16, false, {} },
        { "step count limit", { { 10, 5, 0, 1 }, { 11, 5, 0, 1 }, { 12, 5, 0, 1 }, { 13, 5, 0, 1 } }, 12, true,
          { { 10, 2, 5, 0 } } },
        { "step count cuts to one", { { 11, 5, 0, 1 }, { 12, 5, 0, 1 } }, 12, true, {} },
        { "no steps", { { 0, 5, 0, 1 }, { 1, 5, 0, 1 } }, 0, true, {} },
        { "to the last column", { { 14, 9, 2, 2 }, { 15, 9, 2, 2 } }, 16, true, { { 14, 2, 9, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Column columns[16];
        for (auto& column : columns)
            column = { 0, 1, 1, 0 };
        for (const auto& s : c.longSteps)
            columns[s.column] = { s.pitchClass, s.velocity, 3, s.octave };

        EXPECT_EQ (Grid::computeTieSpans (columns, c.stepCount, c.tieMode), c.expected);
    }
}

TEST (SequencerGridRows, LightRowsTable)
{
    const int keys[5] { 1, 3, 6, 8, 10 };
    const bool piano[12] { true, false, true, false, true, true, false, true, false, true, false, true };
    const bool dMajor[12] { false, true, true, false, true, false, true, true, false, true, false, true };

    struct Case
    {
        const char* name;
        bool scaleOn;
        std::vector<int> intervals;
        int root;
        const bool* expected;
    };
    const Case cases[] = {
        { "scale off", false, { 0, 2, 4, 5, 7, 9, 11 }, 2, piano },
        { "D major", true, { 0, 2, 4, 5, 7, 9, 11 }, 2, dMajor },
        { "root given past 11", true, { 0, 2, 4, 5, 7, 9, 11 }, 14, dMajor },
        { "all twelve", true, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 5, piano },
        { "all twelve through repeats", true, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0 }, 0, piano },
        { "no tones", true, {}, 0, piano },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool light[12];
        Grid::lightRows (c.scaleOn, c.intervals, c.root, keys, light);
        for (int p = 0; p < 12; ++p)
            EXPECT_EQ (light[p], c.expected[p]) << "pitch class " << p;
    }
}

//==================================================================================================
// The grid on a real processor

struct GridFixture : quirntest::EngineFixture
{
    std::unique_ptr<Grid> grid;

    void SetUp() override
    {
        quirntest::EngineFixture::SetUp();
        runBlock();   // the first block's generation, so no later block rewrites what a test set
        grid = std::make_unique<Grid> (p());
        grid->setSize ((int) gridW, (int) gridH);
    }

    void TearDown() override
    {
        grid.reset();
        pump();
    }

    int noteRow() { return p().engineSettings.type - 1; }
    int rhythmRow() { return p().engineSettings.density - 1; }

    /** Parameters as the host sets them, copied into the engine as the next block would. */
    void setAndSync (const juce::String& id, float value)
    {
        set (id, value);
        p().syncParameters();
    }

    float columnX (int column, float fraction = 0.5f) { return ((float) column + fraction) * C; }
    float rowY (int pitchClass) { return ((float) (11 - pitchClass) + 0.5f) * gridH / 12.0f; }

    void press (float x, float y) { grid->mouseDown (mouseAt (*grid, x, y)); }
    void drag (float x, float y) { grid->mouseDrag (mouseAt (*grid, x, y)); }
    void release (float x, float y) { grid->mouseUp (mouseAt (*grid, x, y)); }

    void fillLeadNotes (int value)
    {
        for (int c = 0; c < 16; ++c)
            p().setStepNote (EditView::lead(), c, noteRow(), value);
    }
};

TEST_F (GridFixture, NoteDragFillsEveryColumnItCrossesInOneEvent)
{
    fillLeadNotes (12);

    press (columnX (2), rowY (7));
    drag (columnX (9), rowY (7));
    release (columnX (9), rowY (7));

    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (p().getStepNote (EditView::lead(), c, noteRow()), c >= 2 && c <= 9 ? 7 : 12) << "cell " << c;

    // Backwards, and on the octave lane (which edits notes above its strip) as well.
    fillLeadNotes (12);
    grid->editLane = 3;
    grid->octaveLane = true;
    press (columnX (12), 10.0f);
    drag (columnX (6), 10.0f);
    release (columnX (6), 10.0f);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (p().getStepNote (EditView::lead(), c, noteRow()), c >= 6 && c <= 12 ? 11 : 12) << "cell " << c;
}

TEST_F (GridFixture, ChordsRowsMoveTheChordTheShortWayAndStopAtTwoOctaves)
{
    setAndSync ("mode", 3.0f);
    setAndSync ("cpView", 1.0f);
    grid->counterpointDisplay = true;
    const auto chords = EditView::ofVoice (CounterpointVoice::Chords);
    const int cell = 4;

    p().setStepNote (chords, cell, noteRow(), 0);
    p().chordTranspose[cell] = 0;
    const int leadBefore = p().getStepNote (EditView::lead(), cell, noteRow());

    press (columnX (cell), rowY (11));
    release (columnX (cell), rowY (11));
    EXPECT_EQ (p().getStepNote (chords, cell, noteRow()), 11);
    EXPECT_EQ ((int) p().chordTranspose[cell], -1);
    EXPECT_EQ (p().getStepNote (EditView::lead(), cell, noteRow()), leadBefore);

    // Five semitones down at every press: -1, -6, ..., held at -24. A drag is handled like a
    // press, column by column, without filling.
    int expected = -1;
    for (int i = 0; i < 6; ++i)
    {
        const int stored = p().getStepNote (chords, cell, noteRow());
        press (columnX (cell), rowY ((stored + 7) % 12));
        release (columnX (cell), rowY ((stored + 7) % 12));
        expected = std::max (-24, expected - 5);
        EXPECT_EQ ((int) p().chordTranspose[cell], expected);
    }

    for (int i = 0; i < 12; ++i)
    {
        const int stored = p().getStepNote (chords, cell, noteRow());
        press (columnX (cell), rowY ((stored + 5) % 12));
        release (columnX (cell), rowY ((stored + 5) % 12));
    }
    EXPECT_EQ ((int) p().chordTranspose[cell], 24);
}

TEST_F (GridFixture, AccentAndGateDragsKeepEditingTheColumnTheyBeganIn)
{
    const auto lead = EditView::lead();
    for (int c = 0; c < 16; ++c)
    {
        p().setStepVelocity (lead, c, rhythmRow(), 1);
        p().setGateClassAtCell (lead, c, rhythmRow(), 2);
    }

    grid->editLane = 1;
    press (columnX (4), 10.0f);   // upper third
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 4, rhythmRow()), 2);
    drag (columnX (8), gridH - 10.0f);   // lower third, another column
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 4, rhythmRow()), 0);
    drag (columnX (1), gridH * 0.5f);
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 4, rhythmRow()), 1);
    release (columnX (1), gridH * 0.5f);
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 8, rhythmRow()), 1);
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 1, rhythmRow()), 1);

    grid->editLane = 2;
    press (columnX (4, 0.1f), 50.0f);
    EXPECT_EQ (p().getGateClassAtCell (lead, 4, rhythmRow()), 1);
    drag (columnX (12), 50.0f);   // far right of the column: long
    EXPECT_EQ (p().getGateClassAtCell (lead, 4, rhythmRow()), 3);
    drag (columnX (4, 0.5f), 50.0f);
    EXPECT_EQ (p().getGateClassAtCell (lead, 4, rhythmRow()), 2);
    drag (columnX (0), 50.0f);    // left of it: short
    EXPECT_EQ (p().getGateClassAtCell (lead, 4, rhythmRow()), 1);
    release (columnX (0), 50.0f);
    EXPECT_EQ (p().getGateClassAtCell (lead, 12, rhythmRow()), 2);
    EXPECT_EQ (p().getGateClassAtCell (lead, 0, rhythmRow()), 2);

    // A lane the grid does not know edits nothing.
    grid->editLane = 7;
    press (columnX (4), 10.0f);
    release (columnX (4), 10.0f);
    EXPECT_EQ (p().getGateClassAtCell (lead, 4, rhythmRow()), 1);
    EXPECT_EQ (p().getVelocityClassAtCell (lead, 4, rhythmRow()), 1);
}

TEST_F (GridFixture, OctaveStripBandsAndItsDragStayInTheStrip)
{
    const auto lead = EditView::lead();
    grid->editLane = 3;
    grid->octaveLane = true;
    const int before = p().getStepNote (lead, 5, noteRow());

    const struct { float y; int octave; } bands[] = { { 151, 2 }, { 157, 1 }, { 162, 0 }, { 168, -1 } };
    for (const auto& b : bands)
    {
        press (columnX (5), b.y);
        release (columnX (5), b.y);
        EXPECT_EQ (p().getOctaveAtCell (lead, 5, rhythmRow()), b.octave) << "y " << b.y;
    }
    EXPECT_EQ (p().getStepNote (lead, 5, noteRow()), before);

    // A drag that began in the strip keeps writing the octave of its first column, above the
    // roll as well.
    p().setStepOctave (lead, 9, noteRow(), rhythmRow(), 0);
    press (columnX (5), 168);
    drag (columnX (9), -50);
    EXPECT_EQ (p().getOctaveAtCell (lead, 5, rhythmRow()), 2);
    EXPECT_EQ (p().getOctaveAtCell (lead, 9, rhythmRow()), 0);
    release (columnX (9), -50);
    EXPECT_EQ (p().getStepNote (lead, 5, noteRow()), before);
}

TEST_F (GridFixture, OffsetMovesTheWrittenCellAndWraps)
{
    setAndSync ("offset", 5.0f);
    ASSERT_EQ ((int) p().engineSettings.offset, 5);
    fillLeadNotes (12);

    press (columnX (3), rowY (4));
    release (columnX (3), rowY (4));
    press (columnX (14), rowY (2));
    release (columnX (14), rowY (2));

    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (p().getStepNote (EditView::lead(), c, noteRow()), c == 8 ? 4 : (c == 3 ? 2 : 12)) << "cell " << c;

    // The drag cell of the accent lane wraps the same way.
    grid->editLane = 1;
    press (columnX (15), 10.0f);
    drag (columnX (2), gridH - 1.0f);
    release (columnX (2), gridH - 1.0f);
    EXPECT_EQ (p().getVelocityClassAtCell (EditView::lead(), 4, rhythmRow()), 0);
}

TEST_F (GridFixture, GridOfNoSizeEditsNothing)
{
    fillLeadNotes (12);
    grid->setSize (0, 0);
    press (10, 10);
    drag (500, 500);
    release (500, 500);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ (p().getStepNote (EditView::lead(), c, noteRow()), 12);
}

//==================================================================================================
// The grid's own view: what the editor shows never steers the lead

TEST_F (GridFixture, EditsGoToTheGridsViewAndTheSharedViewFollowsIt)
{
    const auto chords = EditView::ofVoice (CounterpointVoice::Chords);
    for (int c = 0; c < 16; ++c)
        p().setStepNote (chords, c, noteRow(), 12);
    fillLeadNotes (12);

    // A surface left the shared view on Chords; the grid, outside Counterpoint, edits the lead.
    p().editView.store (chords);
    press (columnX (6), rowY (9));
    release (columnX (6), rowY (9));
    EXPECT_EQ (p().getStepNote (EditView::lead(), 6, noteRow()), 9);
    EXPECT_EQ (p().getStepNote (chords, 6, noteRow()), 12);
    EXPECT_EQ (p().editView.load(), EditView::lead());

    // In Counterpoint the voice tabs choose, and the shared view follows at the next paint.
    setAndSync ("cpView", 2.0f);
    grid->counterpointDisplay = true;
    EXPECT_EQ (grid->currentView(), EditView::ofVoice (CounterpointVoice::Bass));
    snapshotOf (*grid);
    EXPECT_EQ (p().editView.load(), EditView::ofVoice (CounterpointVoice::Bass));
    setAndSync ("cpView", 0.0f);
    EXPECT_EQ (grid->currentView(), EditView::quirn());
}

float columnXOf (int column) { return ((float) column + 0.5f) * C; }

/** Note-ons of a run of playing blocks: (block, sample position, note). */
using NoteLog = std::vector<std::array<int, 3>>;

struct LeadRun : quirntest::EngineFixture
{
    void SetUp() override {}

    void start()
    {
        processor = std::make_unique<NewProjectAudioProcessor>();
        processor->setPlayHead (&head);
        processor->seedRandomForTesting (7);
        prepare (48000.0, 512);
        head.playing = true;
        head.ppq = 0.0;
    }

    void playBlock (int index, NoteLog& log)
    {
        midi.clear();
        runBlock();
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            if (message.isNoteOn())
                log.push_back ({ index, m.samplePosition, message.getNoteNumber() });
        }
    }

    /** What the lead plays over `blocks` blocks with no grid at all. */
    NoteLog playWithoutGrid (int blocks)
    {
        start();
        NoteLog log;
        for (int b = 0; b < blocks; ++b)
            playBlock (b, log);
        return log;
    }

    /** One frame of the grid, then a press somewhere on it in one of the first `lanes` lanes. */
    static void paintAndEdit (Grid& grid, int i, int lanes)
    {
        snapshotOf (grid);
        grid.editLane = i % lanes;
        const float x = columnXOf (i % 16), y = (float) (i * 13 % 170);
        grid.mouseDown (mouseAt (grid, x, y));
        grid.mouseUp (mouseAt (grid, x, y));
    }
};

TEST_F (LeadRun, TheLeadPlaysTheSameNotesWhateverViewTheGridLeftSelected)
{
    constexpr int blocks = 120;
    const auto reference = playWithoutGrid (blocks);
    ASSERT_GT (reference.size(), 8u);

    for (int voice = 0; voice < 3; ++voice)
    {
        SCOPED_TRACE (voice);
        start();
        Grid grid (*processor);
        grid.setSize ((int) gridW, (int) gridH);
        set ("cpView", (float) voice);
        // The editor still shows Counterpoint while the host plays Algo (its flag follows at the
        // next tick): the grid paints and edits that voice between blocks.
        grid.counterpointDisplay = true;

        NoteLog log;
        for (int b = 0; b < blocks; ++b)
        {
            playBlock (b, log);
            paintAndEdit (grid, b, 3);
        }
        EXPECT_EQ (log, reference);
    }
}

TEST_F (LeadRun, GridPaintsAndEditsWhileBlocksPlayOnAnotherThread)
{
    constexpr int blocks = 400;
    const auto reference = playWithoutGrid (blocks);
    ASSERT_GT (reference.size(), 8u);

    start();
    Grid grid (*processor);
    grid.setSize ((int) gridW, (int) gridH);
    grid.counterpointDisplay = true;

    NoteLog log;
    std::atomic<bool> done { false };
    std::atomic<int> paints { 0 };
    std::thread audio ([&]
    {
        // On a loaded machine the blocks could all be played before the first paint starts:
        // they start once the grid has painted, so the two always overlap.
        while (paints.load() == 0)
            std::this_thread::yield();
        for (int b = 0; b < blocks; ++b)
            playBlock (b, log);
        done = true;
    });

    while (! done)
    {
        const int n = paints.load();
        processor->engineSettings.cpView = n % 3;
        paintAndEdit (grid, n, 4);
        paints = n + 1;
    }
    audio.join();

    EXPECT_GT (paints, 0);
    EXPECT_EQ (log, reference);
}

TEST_F (LeadRun, QuirnSnapshotHoldsAcrossCounterpointGenerationsOnAnotherThread)
{
    start();
    set ("mode", 3.0f);
    set ("cpView", 0.0f);
    NoteLog first;
    playBlock (0, first);

    Grid grid (*processor);
    grid.setSize ((int) gridW, (int) gridH);
    grid.counterpointDisplay = true;
    const int noteRow = processor->engineSettings.type - 1, rhythmRow = processor->engineSettings.density - 1;

    // Quiet: the snapshot equals what the display queries say.
    ASSERT_TRUE (grid.takeQuirnSnapshot (noteRow, rhythmRow));
    for (int c = 0; c < 16; ++c)
    {
        EXPECT_EQ (grid.stepCache[0][c], processor->getDisplayPitchClass (EditView::quirn(), c, noteRow, rhythmRow));
        EXPECT_EQ (grid.stepCache[1][c], processor->getDisplayVelocityClass (EditView::quirn(), c, rhythmRow));
        EXPECT_EQ (grid.stepCache[2][c], processor->getDisplayGateClass (EditView::quirn(), c, rhythmRow));
        EXPECT_EQ (grid.stepCache[3][c], processor->getDisplayOctave (EditView::quirn(), c, rhythmRow));
    }

    // A generation that never ends: no snapshot, and the paint still draws from the queries.
    processor->counterpointSeq.fetch_add (1);
    grid.stepCacheValid = false;
    EXPECT_FALSE (grid.takeQuirnSnapshot (noteRow, rhythmRow));
    EXPECT_FALSE (grid.stepCacheValid);
    snapshotOf (grid);
    processor->counterpointSeq.fetch_add (1);

    // Generations on the audio thread, one a block, while the grid paints the Quirn voice.
    std::atomic<bool> done { false };
    const int generationsBefore = processor->generationCounter.load();
    std::thread audio ([&]
    {
        NoteLog ignored;
        for (int b = 0; b < 300; ++b)
        {
            processor->generateRequestCount.fetch_add (1);
            playBlock (b, ignored);
        }
        done = true;
    });

    int taken = 0, paints = 0;
    while (! done)
    {
        snapshotOf (grid);
        taken += grid.takeQuirnSnapshot (noteRow, rhythmRow) ? 1 : 0;
        grid.stepCacheValid = false;
        ++paints;
    }
    audio.join();

    EXPECT_GT (processor->generationCounter.load(), generationsBefore);
    EXPECT_GT (taken, 0) << paints << " paints";
}

//==================================================================================================
// Pixels at chosen points

struct GridPixels : GridFixture
{
    const juce::Colour P { 0xffffb901 }, B { 0xff1b1b1b }, S { 0xffb1b1b1 };

    void SetUp() override
    {
        GridFixture::SetUp();
        grid->setColours (P, B, S);
        // Every step short, soft and in the bottom row (C), so the rows above hold no bars.
        for (int c = 0; c < 16; ++c)
        {
            p().setStepNote (EditView::lead(), c, noteRow(), 0);
            p().setStepVelocity (EditView::lead(), c, rhythmRow(), 1);
            p().setGateClassAtCell (EditView::lead(), c, rhythmRow(), 1);
        }
    }

    /** The middle of row `pitchClass` in a column without beat shading, away from lines. */
    juce::Colour rowPixel (const juce::Image& image, int pitchClass)
    {
        return image.getPixelAt ((int) (2.75f * C), (int) rowY (pitchClass));
    }
};

TEST_F (GridPixels, RowShadingFollowsTheScaleOrThePianoKeys)
{
    const auto lightRow = layered ({ S.withAlpha (0.1f) });

    // Scale off: piano keys.
    auto image = snapshotOf (*grid);
    EXPECT_TRUE (near (rowPixel (image, 1), B));
    EXPECT_TRUE (near (rowPixel (image, 2), lightRow));
    EXPECT_TRUE (near (rowPixel (image, 6), B));
    EXPECT_TRUE (near (rowPixel (image, 11), lightRow));

    // D major: C sharp lit, C dark.
    set ("scale", 0.0f);
    set ("rootNote", 2.0f);
    set ("scaleEnabled", 1.0f);
    runBlock();
    ASSERT_EQ (p().getEffectiveRoot(), 2);
    image = snapshotOf (*grid);
    EXPECT_TRUE (near (rowPixel (image, 1), lightRow));
    EXPECT_TRUE (near (rowPixel (image, 3), B));
    EXPECT_TRUE (near (rowPixel (image, 8), B));
    EXPECT_TRUE (near (rowPixel (image, 11), lightRow));
}

TEST_F (GridPixels, BarsDimOutsideTheStepCount)
{
    set ("stepCount", 12.0f);
    runBlock();
    ASSERT_EQ (p().getEffectiveStepCount(), 12);
    for (int c : { 2, 13 })
    {
        p().setStepVelocity (EditView::lead(), c, rhythmRow(), 2);
        p().setGateClassAtCell (EditView::lead(), c, rhythmRow(), 3);
    }
    p().setStepVelocity (EditView::lead(), 1, rhythmRow(), 1);
    p().setStepVelocity (EditView::lead(), 14, rhythmRow(), 1);

    const auto image = snapshotOf (*grid);
    const int y = (int) rowY (0);
    const auto row = S.withAlpha (0.1f), beat = S.withAlpha (0.03f);

    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (2), y), layered ({ row, P.withAlpha (0.9f) })));
    // Three faint layers round a little more on the way.
    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (13), y), layered ({ row, beat, P.withAlpha (0.27f) }), 6));
    // Short soft steps: a third of the column, at 0.5 inside and 0.15 outside.
    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (1, 0.2f), y), layered ({ row, P.withAlpha (0.5f) })));
    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (14, 0.2f), y), layered ({ row, beat, P.withAlpha (0.15f) }), 6));
    // ... and nothing beyond that third.
    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (1, 0.6f), y), layered ({ row })));
}

TEST_F (GridPixels, PlayMarkerFollowsTransportAndTheGateClock)
{
    p().currentPlayStep = 9;
    // The marker's top edge: 1.25 above the bar of column 9 in the bottom row.
    const int x = (int) columnX (9, 0.2f);
    const int y = (int) (2.0f + 11.0f * gridH / 12.0f - 1.25f);
    auto markerShown = [&]
    {
        const auto pixel = snapshotOf (*grid).getPixelAt (x, y);
        return near (pixel, P, 40);
    };

    p().transportRunning = false;
    EXPECT_FALSE (markerShown());
    p().transportRunning = true;
    EXPECT_TRUE (markerShown());

    set ("clockMode", 3.0f);
    p().syncParameters();
    ASSERT_EQ ((int) p().engineSettings.clockMode, 3);
    p().inputNoteHeld = false;
    EXPECT_FALSE (markerShown());
    p().inputNoteHeld = true;
    EXPECT_TRUE (markerShown());
    p().transportRunning = false;
    EXPECT_FALSE (markerShown());
}

TEST_F (GridPixels, HighContrastThemeLightsRowsMore)
{
    const auto normal = rowPixel (snapshotOf (*grid), 2);
    EXPECT_NEAR (normal.getAlpha(), 0.1f * 255.0f, 2.0f);

    const juce::Colour green { 0xff00ff00 }, black { 0xff000000 }, grey { 0xffb1b1b1 };
    grid->setColours (green, black, grey);
    const auto image = snapshotOf (*grid);
    EXPECT_TRUE (near (rowPixel (image, 2), layered ({ grey.withAlpha (0.22f) })));
    EXPECT_TRUE (near (rowPixel (image, 1), black));
}

TEST_F (GridPixels, OctaveStripShowsDotsForTheMiddleOctave)
{
    grid->editLane = 3;
    grid->octaveLane = true;
    set ("octaveLow", 0.0f);
    set ("octaveHigh", 0.0f);
    p().syncParameters();

    // Every step's display octave is 0: a dot centred under each column, dimmer outside.
    const auto image = snapshotOf (*grid);
    const int y = (int) (gridH - 20.0f + 10.0f);
    const auto dot = image.getPixelAt ((int) columnX (3), y);
    EXPECT_GT (dot.getAlpha(), 40);
    EXPECT_TRUE (near (image.getPixelAt ((int) columnX (3, 0.2f), y), juce::Colours::transparentBlack));
}

//==================================================================================================
// Tabs

struct TabFixture : GridFixture
{
};

TEST_F (TabFixture, EditTabDotFlipsItsParameterAndTheRestSelectsTheLane)
{
    Editor::EditTab tab ("Accent", true);
    tab.setSize (178, 26);
    tab.setVisible (true);
    juce::AudioProcessorValueTreeState::ButtonAttachment attachment (p().parameters, "randomizeVel", *tab.randomizeToggle);
    int selected = 0;
    tab.onSelect = [&] { ++selected; };

    const float before = raw ("randomizeVel");
    const float dotX = tab.dotX;
    EXPECT_GT (dotX, 89.0f + 10.0f);

    tab.mouseDown (mouseAt (tab, dotX + 11.0f, 25.0f));
    const float flipped = raw ("randomizeVel");
    EXPECT_NE (flipped, before);
    EXPECT_EQ (selected, 0);

    tab.mouseDown (mouseAt (tab, dotX - 13.0f, 13.0f));
    EXPECT_EQ (raw ("randomizeVel"), flipped);
    EXPECT_EQ (selected, 1);

    // The switch itself lies under the tab's left 28 units, so a click there flips it too.
    EXPECT_EQ (tab.getComponentAt (10, 13), tab.randomizeToggle.get());
    EXPECT_EQ (tab.getComponentAt (40, 13), &tab);

    // A tab without a dot only selects.
    Editor::EditTab plain ("Mod", false);
    plain.setSize (178, 26);
    plain.onSelect = [&] { ++selected; };
    plain.mouseDown (mouseAt (plain, plain.dotX, 13.0f));
    EXPECT_EQ (selected, 2);
}

TEST_F (TabFixture, VoiceTabsChooseTheVoiceFlipTheirDotsAndIgnorePressesOutside)
{
    auto* editor = dynamic_cast<Editor*> (p().createEditor());
    ASSERT_NE (editor, nullptr);
    auto& tabs = *editor->voiceTabs;
    tabs.setSize (712, 24);
    const float third = 712.0f / 3.0f;

    // "Bass", away from its dot: "cpView" 2, and the grid shows the Bass voice.
    editor->sequencer->counterpointDisplay = true;
    tabs.mouseDown (mouseAt (tabs, 2.0f * third + 10.0f, 12.0f));
    EXPECT_EQ (raw ("cpView"), 2.0f);
    EXPECT_EQ (tabs.selectedVoice, 2);
    EXPECT_EQ (editor->sequencer->currentView(), EditView::ofVoice (CounterpointVoice::Bass));

    // The Chords dot flips "randomizeCpChords" and leaves the voice.
    const float chordsRandom = raw ("randomizeCpChords");
    tabs.mouseDown (mouseAt (tabs, tabs.dotX[1] - 11.0f, 3.0f));
    EXPECT_NE (raw ("randomizeCpChords"), chordsRandom);
    EXPECT_EQ (tabs.selectedVoice, 2);
    EXPECT_EQ (raw ("cpView"), 2.0f);

    // Below or right of the tabs: nothing.
    int calls = 0;
    tabs.onVoice = [&] (int) { ++calls; };
    const bool toggles[] = { tabs.quirnToggle.getToggleState(), tabs.chordsToggle.getToggleState(),
                             tabs.bassToggle.getToggleState() };
    for (auto point : { juce::Point<float> (10.0f, 24.0f), juce::Point<float> (712.0f, 12.0f),
                        juce::Point<float> (-1.0f, 12.0f), juce::Point<float> (tabs.dotX[0], -2.0f) })
        tabs.mouseDown (mouseAt (tabs, point.x, point.y));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (tabs.selectedVoice, 2);
    EXPECT_EQ (tabs.quirnToggle.getToggleState(), toggles[0]);
    EXPECT_EQ (tabs.chordsToggle.getToggleState(), toggles[1]);
    EXPECT_EQ (tabs.bassToggle.getToggleState(), toggles[2]);

    // "Quirn": the press reaches onVoice with 0.
    tabs.mouseDown (mouseAt (tabs, 5.0f, 12.0f));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (tabs.selectedVoice, 0);

    // The piano toggle flips "midiInputEnabled" and draws a filled square when on.
    auto& piano = *editor->pianoToggle;
    piano.setSize (32, 22);
    const float midiIn = raw ("midiInputEnabled");
    piano.mouseDown (mouseAt (piano, 16.0f, 11.0f));
    EXPECT_NE (raw ("midiInputEnabled"), midiIn);
    piano.button.setToggleState (true, juce::sendNotification);
    const auto on = snapshotOf (piano).getPixelAt (8, 16);   // inside the square, off the keys
    EXPECT_TRUE (near (on, piano.primaryColour));
    piano.button.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (snapshotOf (piano).getPixelAt (8, 16).getAlpha(), 0);

    p().editorBeingDeleted (editor);
    delete editor;
    pump();
}
} // namespace
