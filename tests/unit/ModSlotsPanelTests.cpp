// The modulation panel, the LFO display and step editor and the slots panel, built on a real
// processor without an X server: mouse events made by hand and called directly, pixels read from
// component snapshots. Their menus are shown for real in the GUI tests.

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/panels/Panels.h"
#include "engine/Lfo.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::ScopedHome;

using quirntest::pump;

// Builds an event as JUCE would hand it to `c`, with `position` local to that component. A
// `downAt` with a negative x, the default, means the press happened at `position` itself, so a
// drag test that depends on the distance from the press has to pass `downAt`, and a press point
// left of x 0 cannot be expressed.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                          int clicks = 1, juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt.x < 0.0f ? position : downAt, now,
             clicks, false };
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

/** What the host receives, in order: 'b' gesture begin, 'c' value change, 'e' gesture end. */
struct HostLog : juce::AudioProcessorListener
{
    // Pairs of kind and parameter index in arrival order. Values are not kept, so tests read those
    // from the parameter or the component.
    std::vector<std::pair<char, int>> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ({ 'c', index }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index }); }

    /** The kinds of event for one parameter, as a string ("bcce"). */
    std::string of (int index) const
    {
        // Events of other parameters are skipped here, so a test that must rule them out also
        // checks `events` as a whole.
        std::string s;
        for (auto& [kind, i] : events)
            if (i == index)
                s += kind;
        return s;
    }
};

/** A colour channel distance small enough for anti-aliasing and rounding, too small for a change
    of alpha between the states under test. */
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    // All four channels must match within the tolerance. Images hold premultiplied pixels, so
    // reading a faint colour back loses precision: at alpha 56 one stored step is about 255 / 56 =
    // 4.6 in the plain channel. The default of 6 covers that.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Shared fixture. Member order matters: JUCE is initialised and the home directory object exists
// before the processor is constructed, and both outlive it, because members are destroyed in
// reverse order.
struct PanelTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();
    std::unique_ptr<Editor> editor;

    void TearDown() override
    {
        // Tears down from the outside in. Open menus go first, then the editor, then the processor
        // the editor refers to. The processor is told before its editor is deleted, as JUCE
        // expects of whoever destroys one, and each pump lets messages posted by the step before
        // it be delivered while JUCE is still initialised.
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pump();
        processor.reset();
        pump();
    }

    Editor& openEditor()
    {
        // `createEditor` returns a raw pointer whose ownership passes to the fixture, and
        // `TearDown` destroys it.
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        return *editor;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Takes the value in the parameter's own units; `convertTo0to1` snaps it to the legal range
    // before normalising. It sends a change without a gesture around it. Tests run on the message
    // thread, where JUCE's parameter attachments update at once, so attached components can be
    // checked right after the call.
    void setParam (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Reads the value in the parameter's own units, not normalised, so it compares directly with
    // what `setParam` was given.
    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    void setMode (int mode)
    {
        // The parameter alone is not enough: no test here runs an audio block, so `syncParameters`
        // is called by hand to carry the new mode further.
        setParam (quirn::ids::mode, (float) mode);
        processor->syncParameters();
    }

    /** A panel of its own, laid out as the editor lays it out. */
    std::unique_ptr<Editor::ModPanel> makePanel()
    {
        // The first call opens an editor and later calls in the same test share it. The caller
        // owns the panel as a local, so it is destroyed before `TearDown` takes away the editor
        // and processor it was given references to.
        auto panel = std::make_unique<Editor::ModPanel> (*processor, editor != nullptr ? *editor : openEditor());
        panel->setBounds (0, 0, 712, 230);
        return panel;
    }
};

//==================================================================================================
// Modulation panel

std::vector<juce::String> shownRowLabels (Editor::ModPanel& panel)
{
    std::vector<juce::String> labels;
    // `isVisible` reads the component's own flag, which works without a window; `isShowing` would
    // be false here because the panel is not on a desktop.
    for (auto& label : panel.targetLabels)
        if (label.isVisible())
            labels.push_back (label.getText());
    return labels;
}

TEST_F (PanelTest, TheMatrixShowsTheRowsOfTheModeItWasBuiltInAndFollowsModeChanges)
{
    const std::vector<juce::String> common { "Type", "Density", "Steps", "Offset", "Accent", "Gate" };
    auto with = [&] (std::initializer_list<const char*> extra)
    {
        auto rows = common;
        for (auto* e : extra)
            rows.push_back (e);
        return rows;
    };

    struct Case { int mode; std::vector<juce::String> rows; int rowHeight; };
    // Modes 0 and 3 show eight rows of 20 units, 160 in all; modes 1 and 2 show seven rows of 22,
    // 154 in all.
    const Case cases[] = {
        { 0, with ({ "Root", "Scale" }), 20 },
        { 1, with ({ "Scale" }), 22 },
        { 2, with ({ "Scale" }), 22 },
        { 3, with ({ "Weight", "Harm." }), 20 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.mode);

        // Built while the engine is in that mode, as an editor opened in it is.
        setMode (c.mode);
        auto panel = makePanel();
        EXPECT_EQ (shownRowLabels (*panel), c.rows);

        // Shown rows stack from y 28 at the mode's row height; hidden rows' cells are unreachable.
        int r = 0;
        for (int t = 0; t < Editor::ModPanel::numTargets; ++t)
        {
            // Cells are stored row by row with four sources to a target, so `t * 4 + 1` is the
            // second source column. Columns are 48 apart and cells 46 wide, which leaves a gap of
            // 2. In mode 1 Root is hidden, so Scale (target 7) is the seventh shown row, r = 6,
            // and its cell starts at y 28 + 6 * 22 + 1 = 161.
            auto& cell = *panel->cells[(size_t) (t * 4 + 1)];
            EXPECT_EQ (cell.isVisible(), panel->isRowShown (t)) << t;
            if (! cell.isVisible())
                continue;
            EXPECT_EQ (cell.getBounds(), juce::Rectangle<int> (63 + 48, 28 + r * c.rowHeight + 1, 46, c.rowHeight - 2)) << t;
            // Counts shown rows only, so a hidden target must not leave a gap in the stack.
            ++r;
        }

        // The editor's own mode change gives the same layout from any other mode.
        auto other = makePanel();
        // Both flags start out wrong and are then put right one at a time, with a layout after
        // each. For mode 0 the pair (counterpoint, algo) goes from (true, false) through (false,
        // false) to (false, true). The last layout must depend on the flags alone and keep nothing
        // from the passes before it.
        other->counterpointMode = c.mode != 3;
        other->algoMode = c.mode != 0;
        other->resized();
        other->counterpointMode = c.mode == 3;
        other->resized();
        other->algoMode = c.mode == 0;
        other->resized();
        EXPECT_EQ (shownRowLabels (*other), c.rows);
        EXPECT_EQ (other->cells[0]->getHeight(), c.rowHeight - 2);
    }
}

TEST_F (PanelTest, AHiddenRowStillFollowsItsParameter)
{
    setMode (1);
    auto panel = makePanel();
    auto& rootCell = *panel->cells[(size_t) (6 * 4 + 2)];   // Root, aftertouch
    ASSERT_FALSE (rootCell.isVisible());

    // The cell is invisible in mode 1 but has to stay attached, or it would show an old amount
    // once a mode change brings its row back.
    setParam ("modRootAT", -40.0f);
    EXPECT_FLOAT_EQ (rootCell.amount, -40.0f);
}

TEST_F (PanelTest, ADragUpReachesTheTopInOneGestureAndLeavesTheSnappedValue)
{
    auto panel = makePanel();
    auto& cell = *panel->cells[(size_t) (5 * 4 + 0)];   // Gate, LFO 1
    auto& amount = parameter ("modGateLfo1");
    HostLog host;
    processor->addListener (&host);

    // 7.3 units up: 10.95, which the slider snaps to 11; the cell shows what came back.
    cell.mouseDown (mouseAt (cell, { 20.0f, 10.0f }, leftButton));
    // The press point is passed along because the amount follows the distance from it: 10 - 2.7 =
    // 7.3 units at 1.5 per unit gives 10.95. The later drag covers 510 units, which would be 765
    // without the limit.
    cell.mouseDrag (mouseAt (cell, { 20.0f, 2.7f }, leftButton, 1, { 20.0f, 10.0f }));
    EXPECT_FLOAT_EQ (raw ("modGateLfo1"), 11.0f);
    EXPECT_FLOAT_EQ (cell.amount, 11.0f);

    // Far beyond: held at +100.
    cell.mouseDrag (mouseAt (cell, { 20.0f, -500.0f }, leftButton, 1, { 20.0f, 10.0f }));
    cell.mouseUp (mouseAt (cell, { 20.0f, -500.0f }, {}, 1, { 20.0f, 10.0f }));
    EXPECT_FLOAT_EQ (raw ("modGateLfo1"), 100.0f);
    EXPECT_FLOAT_EQ (cell.amount, 100.0f);

    // One gesture around both changes; nothing else reached the host.
    EXPECT_EQ (host.of (amount.getParameterIndex()), "bcce");
    EXPECT_EQ (host.events.size(), 4u);

    // A double-click is a gesture of its own, after the second release.
    host.events.clear();
    cell.mouseDoubleClick (mouseAt (cell, { 20.0f, 10.0f }, {}, 2));
    EXPECT_FLOAT_EQ (raw ("modGateLfo1"), 0.0f);
    EXPECT_FLOAT_EQ (cell.amount, 0.0f);
    EXPECT_EQ (host.of (amount.getParameterIndex()), "bce");

    // `host` lives on the stack while the processor lasts until `TearDown`, so it must be
    // unregistered before the test body ends.
    processor->removeListener (&host);
}

TEST_F (PanelTest, AReleaseEndsTheGestureEvenWithoutADragAndAHostChangeReachesTheCell)
{
    auto panel = makePanel();
    auto& cell = *panel->cells[0];
    const int index = parameter ("modTypeLfo1").getParameterIndex();
    HostLog host;
    processor->addListener (&host);

    // The press alone opens the gesture and the release must close it. Without the end event a
    // host would go on treating the parameter as being held by the user.
    cell.mouseDown (mouseAt (cell, { 5.0f, 5.0f }, leftButton));
    cell.mouseUp (mouseAt (cell, { 5.0f, 5.0f }));
    EXPECT_EQ (host.of (index), "be");
    processor->removeListener (&host);

    setParam ("modTypeLfo1", 250.0f);   // clamped by the parameter
    EXPECT_FLOAT_EQ (cell.amount, 100.0f);
}

TEST_F (PanelTest, CellsShowTheirAmountInTheTargetsUnits)
{
    auto panel = makePanel();
    struct Case { int target; float amount; int shown; };
    // The shown number is the amount in percent of the target's full width, rounded to a whole
    // number: 50 % of 200 is 100, and -25 % of 16 is -4. For the halfway cases 3.125 % of 16 is
    // 0.5, which must become 1, and its negative -1, so both directions behave alike.
    const Case cases[] = {
        { 5, 50.0f, 100 },    // Gate: 200 wide
        { 0, -25.0f, -4 },    // Type: 16 wide
        { 7, -100.0f, -35 },  // Scale
        { 6, -100.0f, -12 },  // Root
        { 4, 33.0f, 33 },     // Accent
        { 0, 3.125f, 1 },     // 0.5 exactly: away from zero
        { 0, -3.125f, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (Editor::ModCell::shownValue (c.amount, panel->cells[(size_t) (c.target * 4)]->targetRange), c.shown)
            << c.target << " " << c.amount;
}

TEST_F (PanelTest, ACellDrawsItsBarFromTheCentreAndSmallAmountsAsZero)
{
    Editor::ModCell cell;
    cell.setBounds (0, 0, 46, 18);
    // The cell has no parent and is drawn onto a transparent image, so the expected pixel is the
    // bar's tint itself, with an alpha of about 56 out of 255.
    const auto bar = juce::Colours::transparentBlack.overlaidWith (cell.primaryColour.withAlpha (0.22f));

    struct Case { float amount; bool left, right; };
    // The centre of a 46 wide cell is at x 23. Positive amounts fill to the right of it and
    // negative ones to the left, while half a unit either way draws no bar at all.
    const Case cases[] = { { 100.0f, false, true }, { -100.0f, true, false }, { 0.5f, false, false }, { -0.5f, false, false } };
    for (auto& c : cases)
    {
        cell.amount = c.amount;
        const auto image = cell.createComponentSnapshot (cell.getLocalBounds(), true, 1.0f);
        // Points in the bar's halves, clear of the centre line and of the text.
        EXPECT_EQ (near (image.getPixelAt (4, 3), bar), c.left) << c.amount;
        EXPECT_EQ (near (image.getPixelAt (41, 3), bar), c.right) << c.amount;
        // Stricter than the colour comparison: where no bar is due on the right, the pixel must be
        // fully transparent and not merely a different colour.
        EXPECT_EQ (image.getPixelAt (41, 3).getAlpha(), c.right ? bar.getAlpha() : 0) << c.amount;
    }
}

TEST_F (PanelTest, TheWaveParameterSwapsDisplayAndStepEditor)
{
    auto panel = makePanel();
    auto& display = *panel->lfoDisplays[0];
    auto& steps = *panel->stepSequencers[0];
    ASSERT_TRUE (display.isVisible());
    ASSERT_FALSE (steps.isVisible());

    // Wave 7 is the one that brings up the step editor. The swap comes with the parameter change
    // itself; no refresh is called in this test.
    setParam ("lfo1Wave", 7.0f);
    EXPECT_FALSE (display.isVisible());
    EXPECT_TRUE (steps.isVisible());
    EXPECT_EQ (steps.getBounds(), display.getBounds());

    setParam ("lfo1Wave", 4.0f);
    EXPECT_TRUE (display.isVisible());
    EXPECT_FALSE (steps.isVisible());
    EXPECT_EQ (display.wave, 4);

    // The other strip is left alone.
    EXPECT_TRUE (panel->lfoDisplays[1]->isVisible());
}

TEST_F (PanelTest, SyncSwapsDivisionAndRateAtTheNextRefresh)
{
    auto panel = makePanel();
    for (int n = 0; n < 2; ++n)
    {
        SCOPED_TRACE (n);
        // Parameter ids number the LFOs from 1, while the panel's arrays count from 0.
        const auto sync = quirn::ids::lfo (n + 1, quirn::ids::lfoSync);
        auto& division = *panel->divDropDowns[(size_t) n];
        auto& rate = *panel->rateBoxes[(size_t) n];

        setParam (sync, 1.0f);
        panel->refreshFromParameters();
        EXPECT_TRUE (division.isVisible());
        EXPECT_FALSE (rate.isVisible());

        // By the toggle: through its attachment to the parameter.
        panel->syncToggles[(size_t) n]->button.setToggleState (false, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (raw (sync), 0.0f);
        panel->refreshFromParameters();
        EXPECT_FALSE (division.isVisible());
        EXPECT_TRUE (rate.isVisible());
        // Both controls occupy the same place, so exactly one of them may be visible at a time.
        EXPECT_EQ (rate.getBounds(), division.getBounds());
    }
}

TEST_F (PanelTest, PresetsWriteTheirShapesIntoTheStepTable)
{
    auto panel = makePanel();
    auto& steps = *panel->stepSequencers[1];

    // The rising ramp is i / 15 * 200 - 100, so step 1 is 13.33 - 100 = -86.67. The up-down shape
    // climbs over eight steps with i / 7 * 200 - 100, so step 1 is -71.43, and then mirrors
    // itself, with the peak of 100 held for steps 7 and 8.
    const float up[16] = { -100.0f, -86.67f, -73.33f, -60.0f, -46.67f, -33.33f, -20.0f, -6.67f,
                           6.67f, 20.0f, 33.33f, 46.67f, 60.0f, 73.33f, 86.67f, 100.0f };
    const float upDown[16] = { -100.0f, -71.43f, -42.86f, -14.29f, 14.29f, 42.86f, 71.43f, 100.0f,
                               100.0f, 71.43f, 42.86f, 14.29f, -14.29f, -42.86f, -71.43f, -100.0f };

    struct Case { int result; std::function<float (int)> expected; };
    const Case cases[] = {
        { 1, [&] (int i) { return up[i]; } },
        { 2, [&] (int i) { return up[15 - i]; } },
        { 3, [&] (int i) { return upDown[i]; } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        steps.handleMenuResult (c.result);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR (processor->lfoStepTable[1][i].load(), c.expected (i), 0.01f) << i;
            // A fresh processor holds the rising ramp in its table. The falling and up-down
            // presets would therefore show here if they were written to the wrong LFO.
            EXPECT_NEAR (processor->lfoStepTable[0][i].load(), (float) i / 15.0f * 200.0f - 100.0f, 0.01f) << "LFO 1 untouched";
        }
    }

    // A dismissed menu (0) or an unknown id writes nothing.
    processor->lfoStepTable[1][4] = 12.0f;
    // The 12 set just before differs from what each preset puts in step 4 (-46.67, 46.67 and
    // 14.29), so a write by either call would be noticed.
    steps.handleMenuResult (0);
    steps.handleMenuResult (4);
    EXPECT_EQ (processor->lfoStepTable[1][4].load(), 12.0f);
}

TEST_F (PanelTest, TheStepEditorShowsTheActiveAndPlayingStepsOfTheShape)
{
    setParam ("lfo2Wave", 7.0f);
    auto panel = makePanel();
    auto& steps = *panel->stepSequencers[1];
    ASSERT_TRUE (steps.isVisible());

    struct Case { float shape; int active; bool running; int position; int playing; };
    // The shape spreads over 15 intervals and one step is always active: 1 + round ((shape + 100)
    // / 200 * 15) gives 1, 9 and 16 for -100, 0 and 100. The playing step is the position held
    // between 0 and the active count minus one, so with a single active step position 5 becomes 0,
    // and -3 becomes 0 as well.
    const Case cases[] = {
        { -100.0f, 1, true, 5, 0 },
        { 0.0f, 9, true, 12, 8 },      // 7.5 rounds to 8, plus one; the position is held in range
        { 100.0f, 16, true, 12, 12 },
        { 100.0f, 16, true, -3, 0 },
        { 100.0f, 16, false, 12, -1 }, // stopped: nothing plays
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        setParam ("lfo2Shape", c.shape);
        // These fields are set directly in place of a running transport, and the editor takes them
        // over only in `refreshFromParameters`. The table entry changes along with the shape, for
        // example to 50 at shape 100, which shows that the refresh copies the step values too.
        processor->transportRunning = c.running;
        processor->lfoStepIndex[1] = c.position;
        processor->lfoStepTable[1][3] = c.shape / 2.0f;
        panel->refreshFromParameters();
        EXPECT_EQ (steps.activeStepCount, c.active);
        EXPECT_EQ (steps.activeStepCount, quirn::sequencerStepCount (c.shape));
        EXPECT_EQ (steps.playingStep, c.playing);
        EXPECT_EQ (steps.steps[3], c.shape / 2.0f);
    }
}

TEST_F (PanelTest, TheRetriggerButtonWritesInAGestureAndShowsAHostChange)
{
    // The two LFOs get opposite values before the panel exists, so each button has to read its own
    // parameter during construction.
    setParam ("lfo1Retrig", 0.0f);
    setParam ("lfo2Retrig", 1.0f);
    auto panel = makePanel();
    auto& retrig = *panel->retrigButtons[0];
    ASSERT_FALSE (retrig.on);
    ASSERT_TRUE (panel->retrigButtons[1]->on);
    const int index = parameter ("lfo1Retrig").getParameterIndex();
    HostLog host;
    processor->addListener (&host);

    retrig.mouseDown (mouseAt (retrig, { 4.0f, 4.0f }, leftButton));
    EXPECT_TRUE (retrig.on);
    EXPECT_FLOAT_EQ (raw ("lfo1Retrig"), 1.0f);
    // The whole gesture, begin, change and end, is complete on the press; no release is sent.
    EXPECT_EQ (host.of (index), "bce");
    processor->removeListener (&host);

    setParam ("lfo1Retrig", 0.0f);
    setParam ("lfo2Retrig", 0.0f);
    EXPECT_TRUE (retrig.on);   // no attachment: the refresh shows it
    panel->refreshFromParameters();
    EXPECT_FALSE (retrig.on);
    EXPECT_FALSE (panel->retrigButtons[1]->on);
}

TEST_F (PanelTest, TheRefreshMovesTheMarkerAndFollowsTheWave)
{
    auto panel = makePanel();
    auto& display = *panel->lfoDisplays[1];
    // The LFO value runs from -1 to 1 and the marker from 0 to 1, so the marker is (value + 1) /
    // 2, here (-0.5 + 1) / 2 = 0.25.
    processor->lfoValue[1] = -0.5f;
    setParam ("lfo2Wave", 2.0f);
    setParam ("lfo2Shape", -40.0f);
    panel->refreshFromParameters();
    EXPECT_FLOAT_EQ (display.markerPosition, 0.25f);
    EXPECT_EQ (display.wave, 2);
    EXPECT_FLOAT_EQ (display.shape, -40.0f);
}

TEST_F (PanelTest, TheStepEditorWritesTheTableOnlyWhereItHasRoom)
{
    setParam ("lfo1Wave", 7.0f);
    auto panel = makePanel();
    auto& steps = *panel->stepSequencers[0];
    const auto bounds = steps.getLocalBounds();
    // Mirrors the editor's geometry: a margin of 2 on every side, sixteen equal steps, and a full
    // value of 100 at 0.44 of the inner height away from the middle. Half of `amp` above the
    // middle is therefore 50, and three times `amp` below it is held at -100.
    const float left = 2.0f, stepWidth = ((float) bounds.getWidth() - 4.0f) / 16.0f;
    const float midY = 2.0f + ((float) bounds.getHeight() - 4.0f) / 2.0f;
    const float amp = 0.44f * ((float) bounds.getHeight() - 4.0f);

    // Step 5 at half height up; a drag on to step 6 at the bottom edge and beyond.
    steps.mouseDown (mouseAt (steps, { left + 5.5f * stepWidth, midY - 0.5f * amp }, leftButton));
    steps.mouseDrag (mouseAt (steps, { left + 6.5f * stepWidth, midY + 3.0f * amp }, leftButton));
    EXPECT_NEAR (processor->lfoStepTable[0][5].load(), 50.0f, 0.01f);
    EXPECT_EQ (processor->lfoStepTable[0][6].load(), -100.0f);
    EXPECT_EQ (steps.steps[6], -100.0f);

    // A right-button drag edits nothing.
    steps.mouseDrag (mouseAt (steps, { left + 7.5f * stepWidth, midY - amp }, rightButton));
    // Step 7 still has its starting value from the rising ramp, 7 / 15 * 200 - 100 = -6.67, not
    // the 100 that the pointer's height would give.
    EXPECT_NEAR (processor->lfoStepTable[0][7].load(), -100.0f + 7.0f / 15.0f * 200.0f, 0.01f);

    // Squeezed below four units: no division by zero, no NaN in the table the audio thread plays.
    for (auto size : { juce::Rectangle<int> (0, 0, 3, 100), juce::Rectangle<int> (0, 0, 200, 4), juce::Rectangle<int> (0, 0, 0, 0) })
    {
        // With the margins taken off, a width of 3 leaves -1 and a height of 4 leaves 0. Such a
        // plot has no usable step width or amplitude to divide by, so no edit may be reported,
        // however far away the pointer is.
        steps.setBounds (size);
        int reported = 0;
        steps.onStepChange = [&] (int, float) { ++reported; };
        steps.mouseDown (mouseAt (steps, { 1.0f, 1.0f }, leftButton));
        steps.mouseDrag (mouseAt (steps, { 1.0e9f, -1.0e9f }, leftButton));
        EXPECT_EQ (reported, 0) << size.toString();
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (std::isfinite (processor->lfoStepTable[0][i].load())) << i;
}

//==================================================================================================
// LFO display and step editor geometry

TEST (LfoDisplay, TheCurveIsTheEnginesShapedWave)
{
    Editor::LfoDisplay display;
    display.setBounds (0, 0, 182, 183);
    // The height loses 2 at each edge (183 - 4 = 179), and the curve is inset by another 4 at the
    // sides, starting at x 6 with a width of 170. A wave value of -0.5 at u = 0.25 therefore lands
    // at x 6 + 42.5 = 48.5 and y 91.5 + 30.07, about 121.6.
    const float h = 179.0f, midY = 2.0f + h / 2.0f, amp = 0.336f * h, plotLeft = 6.0f, plotWidth = 182.0f - 4.0f - 8.0f;

    for (int wave = 0; wave <= 4; ++wave)
        for (float shape : { -100.0f, -30.0f, -0.5f, 0.0f, 0.4f, 50.0f, 100.0f })
        {
            display.wave = wave;
            display.shape = shape;
            for (int i = 0; i <= 64; i += 4)
            {
                const float u = (float) i / 64.0f;
                const auto point = display.curvePoint (u);
                EXPECT_FLOAT_EQ (point.x, plotLeft + u * plotWidth);
                EXPECT_NEAR (point.y, midY - quirn::shapedWaveValue (wave, u, shape) * amp, 1.0e-3f)
                    << wave << " " << shape << " " << u;
            }
        }

    // The warp: +100 raises the phase to the 8th power (a late ramp), -100 to the 1/8th.
    EXPECT_NEAR (Editor::LfoDisplay::waveValue (1, 0.5f, 100.0f), 2.0f * std::pow (0.5f, 8.0f) - 1.0f, 1.0e-5f);
    // 0.5 to the power of 1/8 is about 0.917, which gives 0.834 halfway along, whereas the 8th
    // power gives -0.992.
    EXPECT_NEAR (Editor::LfoDisplay::waveValue (1, 0.5f, -100.0f), 2.0f * std::pow (0.5f, 0.125f) - 1.0f, 1.0e-5f);
    // The stand-ins: Random's six treads, Drunk's two sines, nothing for Sequencer.
    EXPECT_FLOAT_EQ (Editor::LfoDisplay::waveValue (5, 0.0f, 0.0f), 0.4f);
    EXPECT_FLOAT_EQ (Editor::LfoDisplay::waveValue (5, 0.99f, 0.0f), -0.9f);
    // At exactly 1 a plain u * 6 would select a seventh tread, so the index has to stay on the
    // last one.
    EXPECT_FLOAT_EQ (Editor::LfoDisplay::waveValue (5, 1.0f, 0.0f), -0.9f);
    EXPECT_NEAR (Editor::LfoDisplay::waveValue (6, 0.3f, 0.0f), 0.5f * std::sin (1.5f) + 0.3f * std::sin (3.3f), 1.0e-5f);
    EXPECT_FLOAT_EQ (Editor::LfoDisplay::waveValue (7, 0.3f, 0.0f), 0.0f);
}

TEST (LfoDisplay, TheMarkerIsHeldAtTheEndsOfTheCurve)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Editor::LfoDisplay display;
    display.setBounds (0, 0, 182, 120);
    display.wave = 1;   // Ramp Up: the ends are the lowest and highest points

    struct Case { float marker; float along; };
    // Positions outside 0 to 1 are held at the nearer end, so -1 gives the start of the curve and
    // 3 its end.
    const Case cases[] = { { -1.0f, 0.0f }, { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 3.0f, 1.0f } };
    for (auto& c : cases)
    {
        display.markerPosition = c.marker;
        EXPECT_EQ (display.markerPoint(), display.curvePoint (c.along)) << c.marker;
    }

    // Drawn there: the dot is opaque, the curve alone is not.
    const auto end = display.curvePoint (1.0f).roundToInt();
    // With the marker in the middle, the end pixel shows the curve alone. The position of 7
    // further down is held at 1, which puts the dot on that same pixel.
    display.markerPosition = 0.5f;
    auto image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    EXPECT_LT (image.getPixelAt (end.x, end.y).getAlpha(), 250);
    display.markerPosition = 7.0f;
    image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (end.x, end.y), display.primaryColour);

    // The curve is where curvePoint says, and nothing is drawn far from it.
    display.wave = 0;
    image = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    // The marker is still at 7, so its dot sits at the right end and cannot be mistaken for the
    // curve at the quarter point.
    const auto onCurve = display.curvePoint (0.25f).roundToInt();
    EXPECT_GT (image.getPixelAt (onCurve.x, onCurve.y).getAlpha(), 100);
    EXPECT_EQ (image.getPixelAt (onCurve.x, onCurve.y + 20).getAlpha(), 0);
}

TEST (LfoStepEditor, PointerPositionsMapToStepsAndValues)
{
    const juce::Rectangle<int> bounds (10, 20, 68, 104);   // plot: left 12, step 4 wide, mid y 72, amplitude 44
    using StepEdit = Editor::LfoStepSequencer::StepEdit;
    struct Case { const char* name; juce::Rectangle<int> bounds; juce::Point<float> at; bool valid; int step; float value; };
    // Positions share the coordinates of `bounds`, offset included. For "inside", x is 5.5 steps
    // from the left edge, giving step 5, and y is 22 above the middle, giving 22 / 44 = 50. "last
    // edge" works out as 64 / 4 = 16 and is held at 15. At five by five the plot is one unit wide,
    // so each step is 1/16 and an offset of 0.5 is step 8.
    const Case cases[] = {
        { "inside",        bounds, { 12.0f + 4.0f * 5.5f, 72.0f - 22.0f }, true, 5, 50.0f },
        { "first edge",    bounds, { 12.0f, 72.0f }, true, 0, 0.0f },
        { "left of plot",  bounds, { 0.0f, 72.0f + 22.0f }, true, 0, -50.0f },
        { "right of plot", bounds, { 200.0f, 72.0f }, true, 15, 0.0f },
        { "last edge",     bounds, { 12.0f + 64.0f, 72.0f }, true, 15, 0.0f },
        { "above",         bounds, { 30.0f, 0.0f }, true, 4, 100.0f },
        { "below",         bounds, { 30.0f, 500.0f }, true, 4, -100.0f },
        { "far drag",      bounds, { 3.0e38f, -3.0e38f }, true, 15, 100.0f },
        { "far left",      bounds, { -3.0e38f, 3.0e38f }, true, 0, -100.0f },
        { "zero size",     { 0, 0, 0, 0 }, { 0.0f, 0.0f }, false, 0, 0.0f },
        { "four wide",     { 0, 0, 4, 100 }, { 2.0f, 10.0f }, false, 0, 0.0f },
        { "four high",     { 0, 0, 100, 4 }, { 50.0f, 2.0f }, false, 0, 0.0f },
        { "five by five",  { 0, 0, 5, 5 }, { 2.5f, 0.0f }, true, 8, 100.0f },
    };
    for (auto& c : cases)
    {
        // The far cases need the position limited before it becomes an integer, because converting
        // a float outside the range of int is undefined behaviour in C++.
        const StepEdit edit = Editor::LfoStepSequencer::editAt (c.bounds, c.at);
        EXPECT_EQ (edit.valid, c.valid) << c.name;
        if (! c.valid)
            continue;
        EXPECT_EQ (edit.step, c.step) << c.name;
        EXPECT_NEAR (edit.value, c.value, 1.0e-3f) << c.name;
    }
}

TEST (LfoStepEditor, ActiveAndPlayingStepsAreDrawnApart)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Editor::LfoStepSequencer steps;
    steps.setBounds (0, 0, 164, 104);   // step 10 wide, mid y 52, amplitude 44
    // Every stem runs from the middle at y 52 up to y 8, so a sample at y 30 lies halfway along
    // each of them.
    for (auto& s : steps.steps)
        s = 100.0f;
    steps.activeStepCount = 4;
    steps.playingStep = 2;
    const auto image = steps.createComponentSnapshot (steps.getLocalBounds(), true, 1.0f);

    // The stems' middles, clear of the dots: alpha 1, 0.75, 0.22.
    auto alphaOfStep = [&] (int i) { return image.getPixelAt (2 + i * 10 + 5, 30).getFloatAlpha(); };
    EXPECT_NEAR (alphaOfStep (2), 1.0f, 0.02f);
    for (int i : { 0, 1, 3 })
        EXPECT_NEAR (alphaOfStep (i), 0.75f, 0.02f) << i;
    for (int i = 4; i < 16; ++i)
        EXPECT_NEAR (alphaOfStep (i), 0.22f, 0.02f) << i;
    // The playing step's dot is the larger one.
    EXPECT_GT (image.getPixelAt (2 + 25 + 3, 8).getAlpha(), 60);
    // The sample is 3 units to the right of step 1's centre, at the height of its dot. The same
    // offset is covered at step 2, where the dot is larger.
    EXPECT_LT (image.getPixelAt (2 + 15 + 3, 8).getAlpha(), 20);
}

//==================================================================================================
// Slots panel

struct SlotsTest : PanelTest
{
    // The fixture's processor already exists at this point, since base members are constructed
    // first. The panel is declared after the bank object because it is given a reference to it.
    Editor::ShownSlotBank bankShown { *processor };
    std::unique_ptr<Editor::SlotsPanel> panel = std::make_unique<Editor::SlotsPanel> (*processor, bankShown);

    SlotsTest() { layOut (712, 127); }

    void layOut (int width, int height)
    {
        // Setting the bounds does not update the hit rectangles by itself, so every size change in
        // a test has to go through here before clicking.
        panel->setBounds (0, 0, width, height);
        panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);   // the hit areas come from painting
    }

    void TearDown() override
    {
        // The panel refers to the processor, which the base `TearDown` destroys, so it has to go
        // first.
        panel.reset();
        PanelTest::TearDown();
    }

    void click (juce::Point<int> at, juce::ModifierKeys mods = leftButton)
    {
        // A press is all that is sent; the panel acts on it without waiting for a release.
        panel->mouseDown (mouseAt (*panel, at.toFloat(), mods));
    }

    juce::Point<int> slotCentre (int slot) { return panel->slotRects[slot].getCentre(); }
};

TEST_F (SlotsTest, ButtonsAreLaidOutFromThePaintedWidth)
{
    ASSERT_EQ (panel->bankRects.size(), 8);
    ASSERT_EQ (panel->slotRects.size(), 16);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (panel->bankRects[b], juce::Rectangle<int> (10 + 87 * b, 5, 81, 20)) << b;
    // Columns are 81 wide with a gap of 6, a pitch of 87. Slot 15 is the last column of the second
    // row, whose y of 78 is 38 + 34 + 6.
    EXPECT_EQ (panel->slotRects[0], juce::Rectangle<int> (10, 38, 81, 34));
    EXPECT_EQ (panel->slotRects[15], juce::Rectangle<int> (10 + 87 * 7, 78, 81, 34));

    // 77 wide or less: only the frame, and nothing to click.
    processor->storeSlot (0, 0);
    // Slot 0 was filled just before, so the click at (20, 50), which falls inside it at the full
    // width, would find something to recall if old rectangles were kept after the narrow paint.
    layOut (77, 127);
    EXPECT_TRUE (panel->bankRects.isEmpty());
    EXPECT_TRUE (panel->slotRects.isEmpty());
    const int counter = processor->slotChangeCounter.load();
    click ({ 20, 15 });
    click ({ 20, 50 });
    pump();
    EXPECT_EQ (bankShown.bank(), 0);
    EXPECT_EQ (processor->slotChangeCounter.load(), counter);
}

TEST_F (SlotsTest, ABankClickShowsTheBankAndChangesNothingTheProjectKeeps)
{
    HostLog host;
    processor->addListener (&host);
    const auto changes = processor->stateChangeCount.load();
    click (panel->bankRects[5].getCentre());
    processor->removeListener (&host);

    EXPECT_EQ (bankShown.bank(), 5);
    // The parameter counts banks from 1 and the shown bank from 0. It stays at 1 while bank index
    // 5 is on view, so looking through banks is not an automated or saved change.
    EXPECT_FLOAT_EQ (raw ("slotBank"), 1.0f);
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (processor->stateChangeCount.load(), changes);
}

TEST_F (SlotsTest, AClickOnAnEmptySlotDoesNothing)
{
    const int counter = processor->slotChangeCounter.load();
    // Read before the click and compared exactly afterwards, because an empty slot must not write
    // the parameter at all.
    const float recall = raw ("slotRecall");
    click (slotCentre (4));
    pump();
    EXPECT_EQ (panel->highlightSlot, -1);
    EXPECT_EQ (raw ("slotRecall"), recall);
    EXPECT_EQ (processor->slotChangeCounter.load(), counter);
}

TEST_F (SlotsTest, AFilledSlotIsRecalledAndTheSameSlotAgain)
{
    // Bank 3 on the parameter is index 2 in the calls below. The shown bank is brought along
    // explicitly with `followSlotBank`.
    setParam ("slotBank", 3.0f);
    bankShown.followSlotBank();
    setParam ("type", 5.0f);
    processor->storeSlot (2, 6);
    processor->storeSlot (2, 9);   // "slotRecall" now names slot 10
    pump();
    const int index = parameter ("slotRecall").getParameterIndex();
    int named = 9;

    // `slotRecall` starts out naming slot index 9. The first click on 6 changes it (bce), the
    // second finds it already there (be), and 9 changes it again (bce). The type is set to 12
    // before each click so that every recall, the repeated one included, has a visible effect.
    for (int slot : { 6, 6, 9 })
    {
        SCOPED_TRACE (slot);
        setParam ("type", 12.0f);
        HostLog host;
        processor->addListener (&host);
        click (slotCentre (slot));
        processor->removeListener (&host);
        pump();

        EXPECT_EQ (panel->highlightBank, 2);
        EXPECT_EQ (panel->highlightSlot, slot);
        EXPECT_FLOAT_EQ (raw ("slotRecall"), (float) slot + 1.0f);
        // The same slot again changes nothing "slotRecall" holds: a gesture without a value,
        // which the host is not told of.
        EXPECT_EQ (host.of (index), slot == named ? "be" : "bce");
        named = slot;
        // Recalled: the stored type is back, the clicked slot is the processor's last one.
        EXPECT_FLOAT_EQ (raw ("type"), 5.0f);
        EXPECT_EQ (processor->lastSlotBank(), 2);
        EXPECT_EQ (processor->lastSlot(), slot);
    }
}

bool isEnabled (const juce::PopupMenu& menu, int id)
{
    // The iterator looks at the top level of the menu only. A missing id is reported as a failure
    // of its own, so it cannot pass for a disabled item.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}

TEST_F (SlotsTest, TheMenuEnablesWhatTheSlotAndClipboardAllow)
{
    struct Case { bool occupied, clipboard; };
    for (auto c : { Case { false, false }, Case { true, false }, Case { false, true }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String (c.occupied ? "filled" : "empty") + (c.clipboard ? " with clipboard" : ""));
        processor->clearSlot (0, 1);
        if (c.occupied)
            processor->storeSlot (0, 1);
        {
            // The clipboard is written under the processor's slot lock, and the lock is released
            // at the end of this block, before the menu is built.
            const juce::ScopedLock lock (processor->slotLock);
            processor->slotClipboard = c.clipboard ? processor->writeSnapshot() : juce::String();
        }

        const auto menu = panel->buildMenu (1);
        // Item 1 stores and is available in every state. Copy (2) and clear (4) need a filled
        // slot, while paste (3) depends on the clipboard alone and may overwrite a filled slot.
        EXPECT_TRUE (isEnabled (menu, 1));
        EXPECT_EQ (isEnabled (menu, 2), c.occupied);
        EXPECT_EQ (isEnabled (menu, 3), c.clipboard);
        EXPECT_EQ (isEnabled (menu, 4), c.occupied);
    }
}

TEST_F (SlotsTest, MenuResultsActOnTheBankAndSlotTheyWereOpenedFor)
{
    // A different bank is on view than the one the results name. A menu answers later than it was
    // opened, so the result has to act on the bank and slot it carries and not on what is shown by
    // then.
    bankShown.show (4);
    panel->handleMenuResult (1, 1, 7);
    EXPECT_TRUE (processor->isSlotOccupied (1, 7));
    EXPECT_FALSE (processor->isSlotOccupied (4, 7));

    panel->handleMenuResult (2, 1, 7);
    EXPECT_TRUE (processor->hasClipboard());
    panel->handleMenuResult (3, 3, 0);
    EXPECT_EQ (processor->getSlotText (3, 0), processor->getSlotText (1, 7));
    panel->handleMenuResult (4, 1, 7);
    EXPECT_FALSE (processor->isSlotOccupied (1, 7));

    // Dismissed: nothing.
    const int counter = processor->slotChangeCounter.load();
    panel->handleMenuResult (0, 3, 0);
    EXPECT_TRUE (processor->isSlotOccupied (3, 0));
    EXPECT_EQ (processor->slotChangeCounter.load(), counter);
}

TEST_F (SlotsTest, SlotsAreDrawnByOccupancyHoverAndActiveState)
{
    processor->storeSlot (0, 2);
    processor->storeSlot (0, 3);
    // The highlight is set directly, without a recall, so slot 3 is drawn as active and slot 2 as
    // merely filled. Slots 5 and 6 are empty, and only 5 has the pointer over it.
    panel->highlightBank = 0;
    panel->highlightSlot = 3;
    panel->mouseMove (mouseAt (*panel, slotCentre (5).toFloat()));
    EXPECT_EQ (panel->hoveredSlot, 5);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto bg = panel->backgroundColour;
    auto fillOf = [&] (int slot)
    {
        const auto r = panel->slotRects[slot];
        return image.getPixelAt (r.getX() + 8, r.getCentreY());   // inside, clear of the outline and the number
    };
    // The fill grows stronger with the state: the bare background for an empty slot, 0.14 when
    // hovered, 0.5 when filled and 0.92 when active, each laid over the background colour.
    EXPECT_TRUE (near (fillOf (2), bg.overlaidWith (panel->primaryColour.withAlpha (0.5f))));
    EXPECT_TRUE (near (fillOf (3), bg.overlaidWith (panel->primaryColour.withAlpha (0.92f))));
    EXPECT_TRUE (near (fillOf (5), bg.overlaidWith (panel->primaryColour.withAlpha (0.14f))));
    EXPECT_TRUE (near (fillOf (6), bg));

    panel->mouseExit (mouseAt (*panel, { 0.0f, 0.0f }));
    EXPECT_EQ (panel->hoveredSlot, -1);
}
} // namespace
