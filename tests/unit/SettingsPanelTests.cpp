// The settings drawer in-process, without an X server: what its painted rows and pointer presses
// do, typed entry, the slide, and the actions the editor installs in it (file and parameter
// writes, device lists, surface connections with fake serialosc, grids and Launchpads).

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/LaunchpadGrid.h"
#include "surfaces/MonomeController.h"
#include "surfaces/MonomeGrid.h"
#include "tests/support/FakeLaunchpad.h"
#include "tests/support/MonomeFakes.h"
#include "tests/unit/AllocationCounter.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using Panel = Editor::SettingsPanel;
using quirntest::ScopedHome;

void pumpAll()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> at, juce::Point<int> downAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, downAt.toFloat(), now, clicks, at != downAt);
}

/** A panel on its own, open, painted once so its hit areas exist, every hook logged. */
struct SettingsPanelTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Panel panel;
    std::vector<std::string> log;
    double now = 10000.0;

    SettingsPanelTest()
    {
        panel.clock = [this] { return now; };
        panel.buildControls();
        panel.setBounds (0, 0, 732, 870);
        panel.setVisible (true);
        panel.slidePosition = 0.0f;
        panel.open = true;
        panel.layoutRows();
        installLoggingHooks();
        paint();
    }

    void installLoggingHooks()
    {
        auto note = [this] (std::string s) { log.push_back (std::move (s)); };
        panel.onOpenStateChanged = [note] { note ("close"); };
        panel.onMonomeConnect = [note] { note ("monome connect"); };
        panel.onMonomeRescan = [note] { note ("monome rescan"); };
        panel.onLaunchpadConnect = [note] { note ("launchpad connect"); };
        panel.onLaunchpadRescan = [note] { note ("launchpad rescan"); };
        panel.onSurfaceTypeChanged = [note] (int t) { note ("surface " + std::to_string (t)); };
        panel.onRotationChanged = [note] (int r) { note ("rotation " + std::to_string (r)); };
        panel.onVariBrightChanged = [note] (bool on) { note (std::string ("bright ") + (on ? "1" : "0")); };
        panel.onBackgroundLevelChanged = [note] (int l) { note ("level " + std::to_string (l)); };
        panel.onVoiceChannelChanged = [note] (int v, int c) { note ("channel " + std::to_string (v) + " " + std::to_string (c)); };
        panel.onVoiceTransposeChanged = [note] (int v, int t) { note ("transpose " + std::to_string (v) + " " + std::to_string (t)); };
        panel.onVoiceMuteChanged = [note] (int v, bool m) { note ("mute " + std::to_string (v) + " " + (m ? "1" : "0")); };
        panel.onMidiOutputChosen = [note] (juce::String name) { note ("output '" + name.toStdString() + "'"); };
    }

    void paint() { panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }

    std::vector<std::string> take()
    {
        auto out = log;
        log.clear();
        return out;
    }

    void press (juce::Point<int> p) { panel.mouseDown (mouseAt (panel, p, p)); }
    void drag (juce::Point<int> from, int dy) { panel.mouseDrag (mouseAt (panel, from.translated (0, dy), from)); }
    void release (juce::Point<int> p) { panel.mouseUp (mouseAt (panel, p, p)); }
    void doubleClick (juce::Point<int> p) { panel.mouseDoubleClick (mouseAt (panel, p, p, 2)); }
};

//==================================================================================================
TEST_F (SettingsPanelTest, PaintedRowsMeetTheChildrenAtTheirFixedPositions)
{
    // The rows the panel draws and the children it places are laid out separately; they must agree.
    const int cx = 454;
    EXPECT_EQ (panel.themeBox->getBounds(), juce::Rectangle<int> (cx, 125, 256, 26));
    EXPECT_EQ (panel.surfaceDeviceBox->getY(), 367);
    EXPECT_EQ (panel.midiOutputBox->getY(), 520);

    EXPECT_EQ (panel.launchpadPillArea, juce::Rectangle<int> (cx, 335, 100, 22));
    EXPECT_EQ (panel.monomePillArea, juce::Rectangle<int> (cx + 108, 335, 86, 22));
    EXPECT_EQ (panel.surfaceDeviceBox->getY(), panel.launchpadPillArea.getBottom() + 10);
    EXPECT_EQ (panel.connectArea.getY(), panel.surfaceDeviceBox->getY() + 26 + 8);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (panel.channelAreas[i], juce::Rectangle<int> (cx + 166, 695 + 22 * i, 34, 22)) << i;
        EXPECT_EQ (panel.transposeAreas[i], juce::Rectangle<int> (cx + 210, 695 + 22 * i, 42, 22)) << i;
        EXPECT_EQ (panel.muteAreas[i], juce::Rectangle<int> (cx + 118, 697 + 22 * i, 20, 18)) << i;
    }
    EXPECT_EQ (panel.transposeAreas[3].getBottom(), 783);
    EXPECT_EQ (panel.closeArea, juce::Rectangle<int> (cx + 256 - 20 + 10 - 7, 18 + 14 - 7, 14, 14));

    // Pixels away from any text: the scrim, the drawer's body, an active and an inactive pill.
    panel.primaryColour = juce::Colour (0xff20c040);
    panel.backgroundColour = juce::Colour (0xff301020);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    const auto scrim = image.getPixelAt (100, 100);
    EXPECT_NEAR (scrim.getAlpha(), 115, 2);
    EXPECT_EQ (scrim.withAlpha ((juce::uint8) 255), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (720, 860), panel.backgroundColour);
    const auto pillLeft = [&image] (juce::Rectangle<int> r) { return image.getPixelAt (r.getX() + 4, r.getCentreY()); };
    EXPECT_EQ (pillLeft (panel.launchpadPillArea), panel.primaryColour);
    EXPECT_EQ (pillLeft (panel.monomePillArea), panel.backgroundColour);

    // The Launchpad page has no check box, level or rotation boxes; the monome page has them.
    EXPECT_TRUE (panel.checkBoxArea.isEmpty());
    panel.shownSurface = 0;
    paint();
    EXPECT_EQ (panel.checkBoxArea, juce::Rectangle<int> (cx, 431 + 11 - 8, 16, 16));
    EXPECT_EQ (panel.levelArea, juce::Rectangle<int> (cx + 114, 431, 26, 22));

    // While sliding, every area moves with the drawer.
    panel.slidePosition = 0.5f;
    paint();
    EXPECT_EQ (panel.connectArea.getX(), cx + 150);

    // A short panel squeezes the bottom rows to nothing instead of painting past its edge.
    panel.slidePosition = 0.0f;
    panel.setSize (732, 500);
    paint();
    EXPECT_TRUE (panel.channelAreas[3].isEmpty());
    EXPECT_LE (panel.transposeAreas[0].getBottom(), 500);
}

TEST_F (SettingsPanelTest, TypedEntryInTheCounterpointCells)
{
    struct Key
    {
        juce::KeyPress key;
        double atMs;
        bool consumed;
        std::vector<std::string> hooks;
    };
    struct Case
    {
        const char* what;
        int row;
        bool transpose;
        std::vector<Key> keys;
        juce::String textAfter;
    };

    const auto k = [] (char c) { return juce::KeyPress (c, {}, (juce::juce_wchar) c); };
    const juce::KeyPress ret (juce::KeyPress::returnKey), esc (juce::KeyPress::escapeKey),
                         back (juce::KeyPress::backspaceKey);

    const Case cases[] = {
        { "digits clamp to the channel range; no fifth character", 2, false,
          { { k ('1'), 0, true, { "channel 2 1" } }, { k ('2'), 100, true, { "channel 2 12" } },
            { k ('3'), 200, true, { "channel 2 16" } }, { k ('4'), 300, true, { "channel 2 16" } },
            { k ('5'), 400, true, { "channel 2 16" } } },
          "1234" },
        { "a minus, then a digit, in a transpose cell", 1, true,
          { { k ('-'), 0, true, {} }, { k ('5'), 100, true, { "transpose 1 -5" } } }, "-5" },
        { "a second minus takes the sign away", 0, true,
          { { k ('7'), 0, true, { "transpose 0 7" } }, { k ('-'), 100, true, { "transpose 0 -7" } },
            { k ('-'), 200, true, { "transpose 0 7" } } },
          "7" },
        { "a minus in a channel cell is not taken", 3, false, { { k ('-'), 0, false, {} } }, "" },
        { "other characters are not taken", 3, false, { { k ('a'), 0, false, {} } }, "" },
        { "a pause over 1200 ms starts a new number", 0, false,
          { { k ('1'), 0, true, { "channel 0 1" } }, { k ('2'), 1201, true, { "channel 0 2" } },
            { k ('3'), 2402, true, { "channel 0 3" } }, { k ('1'), 3603, true, { "channel 0 1" } },
            { k ('2'), 4803, true, { "channel 0 12" } } },        // exactly 1200: the same number
          "12" },
        { "Return without characters is not consumed", 0, false, { { ret, 0, false, {} } }, "" },
        { "Return with characters ends the entry", 0, false,
          { { k ('9'), 0, true, { "channel 0 9" } }, { ret, 10, true, {} }, { k ('1'), 20, false, {} } }, "" },
        { "Escape likewise", 1, true,
          { { esc, 0, false, {} } }, "" },
        { "backspace drops one character, then nothing, then is not consumed", 2, false,
          { { k ('1'), 0, true, { "channel 2 1" } }, { k ('2'), 10, true, { "channel 2 12" } },
            { back, 20, true, { "channel 2 1" } }, { back, 30, true, {} }, { back, 40, false, {} } },
          "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto cell = (c.transpose ? panel.transposeAreas : panel.channelAreas)[c.row].getCentre();
        press (cell);
        release (cell);
        EXPECT_EQ (panel.typingRow, c.row);
        EXPECT_EQ (panel.editIsTranspose, c.transpose);
        take();

        const double start = now;
        for (auto& key : c.keys)
        {
            now = start + key.atMs;
            EXPECT_EQ (panel.keyPressed (key.key), key.consumed) << key.key.getTextDescription();
            EXPECT_EQ (take(), key.hooks) << key.key.getTextDescription();
        }
        EXPECT_EQ (panel.typedText, c.textAfter);
        now += 5000.0;
    }

    // Without a cell chosen no key is the panel's.
    press ({ 600, 810 });
    EXPECT_EQ (panel.typingRow, -1);
    EXPECT_FALSE (panel.keyPressed (k ('4')));
    EXPECT_EQ (take(), std::vector<std::string> {});
}

TEST_F (SettingsPanelTest, PressesActInTheirOrderAndEmptyHooksStillChangeThePanel)
{
    using Log = std::vector<std::string>;
    const auto centre = [] (juce::Rectangle<int> r) { return r.getCentre(); };

    // Close: the cross, and the scrim left of the drawer; an empty spot inside the drawer does nothing.
    press (centre (panel.closeArea));
    EXPECT_EQ (take(), Log { "close" });
    press ({ 200, 400 });
    EXPECT_EQ (take(), Log { "close" });
    press ({ 431, 10 });
    EXPECT_EQ (take(), Log { "close" });
    press ({ 432, 10 });
    press ({ 600, 810 });
    EXPECT_EQ (take(), Log {});

    // Surface pills, and Connect for the page on show.
    press (centre (panel.monomePillArea));
    EXPECT_EQ (panel.shownSurface, 0);
    press (centre (panel.connectArea));
    press (centre (panel.launchpadPillArea));
    EXPECT_EQ (panel.shownSurface, 1);
    press (centre (panel.connectArea));
    EXPECT_EQ (take(), (Log { "surface 0", "monome connect", "surface 1", "launchpad connect" }));

    // Rescan runs both, the Launchpad first, on either page, and lights the pill for a moment.
    for (int page : { 1, 0 })
    {
        panel.shownSurface = page;
        paint();
        const auto pressed = juce::Time::getMillisecondCounterHiRes();
        press (centre (panel.rescanArea));
        EXPECT_EQ (take(), (Log { "launchpad rescan", "monome rescan" }));
        EXPECT_TRUE (panel.scanning);
        quirntest::pumpFor (60);
        // Still lit while its time lasts (a loaded machine may hold this thread past it).
        if (juce::Time::getMillisecondCounterHiRes() - pressed < Panel::rescanLitMs - 10)
        {
            EXPECT_TRUE (panel.scanning);
        }
        EXPECT_TRUE (quirntest::pumpUntil ([this] { return ! panel.scanning; }, 2000));
    }

    // The monome page's row: brightness and rotation boxes for square, unknown and wide grids.
    panel.shownSurface = 0;
    paint();
    press (centre (panel.checkBoxArea));
    EXPECT_TRUE (panel.variBright);
    EXPECT_EQ (take(), Log { "bright 1" });

    struct Grid
    {
        int w, h;
        int rotations[4];       // what each box stands for, -1 for none
    };
    for (const Grid& g : { Grid { 8, 8, { 2, 1, 3, 0 } }, Grid { 0, 0, { 2, 1, 3, 0 } }, Grid { 16, 8, { -1, 2, 0, -1 } } })
    {
        SCOPED_TRACE (juce::String (g.w) + " x " + juce::String (g.h));
        panel.gridWidth = g.w;
        panel.gridHeight = g.h;
        paint();
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (panel.rotationAreas[i].isEmpty(), g.rotations[i] < 0) << i;
            if (g.rotations[i] < 0)
                continue;
            press (centre (panel.rotationAreas[i]));
            EXPECT_EQ (panel.rotation, g.rotations[i]);
            EXPECT_EQ (take(), Log { "rotation " + std::to_string (g.rotations[i]) });
        }
    }

    // Mutes flip per row.
    press (centre (panel.muteAreas[1]));
    press (centre (panel.muteAreas[1]));
    press (centre (panel.muteAreas[3]));
    EXPECT_EQ (take(), (Log { "mute 1 1", "mute 1 0", "mute 3 1" }));
    EXPECT_TRUE (panel.voiceMutes[3]);

    // Without hooks every press still changes what the panel shows.
    Panel bare;
    bare.buildControls();
    bare.setBounds (0, 0, 732, 870);
    bare.slidePosition = 0.0f;
    bare.shownSurface = 0;
    bare.createComponentSnapshot (bare.getLocalBounds(), true, 1.0f);
    const auto pressBare = [&bare] (juce::Point<int> p) { bare.mouseDown (mouseAt (bare, p, p)); };
    pressBare (centre (bare.checkBoxArea));
    pressBare (centre (bare.muteAreas[0]));
    pressBare (centre (bare.rotationAreas[1]));
    pressBare (centre (bare.closeArea));
    pressBare (centre (bare.rescanArea));
    pressBare (centre (bare.launchpadPillArea));
    EXPECT_TRUE (bare.variBright);
    EXPECT_TRUE (bare.voiceMutes[0]);
    EXPECT_EQ (bare.rotation, 1);
    EXPECT_EQ (bare.shownSurface, 1);
    EXPECT_TRUE (quirntest::pumpUntil ([&bare] { return ! bare.scanning; }, 2000));
}

TEST_F (SettingsPanelTest, DragsStepEveryFewUnitsAndClampAndDoubleClicksReset)
{
    using Log = std::vector<std::string>;
    panel.shownSurface = 0;
    paint();

    // Background level: 8 units a step, up raises it, 1..14.
    const auto level = panel.levelArea.getCentre();
    press (level);
    drag (level, -16);
    EXPECT_EQ (panel.backgroundLevel, 9);
    drag (level, -23);
    EXPECT_EQ (panel.backgroundLevel, 9);
    drag (level, -400);
    EXPECT_EQ (panel.backgroundLevel, 14);
    drag (level, 400);
    EXPECT_EQ (panel.backgroundLevel, 1);
    drag (level, 7);
    EXPECT_EQ (panel.backgroundLevel, 7);
    release (level);
    EXPECT_EQ (take(), (Log { "level 9", "level 14", "level 1", "level 7" }));
    drag (level, -80);
    EXPECT_EQ (panel.backgroundLevel, 7);
    EXPECT_EQ (take(), Log {});

    // Channel: 8 units a step, 1..16. Transpose: 6 units a step, -36..36.
    const auto channel = panel.channelAreas[2].getCentre();
    press (channel);
    drag (channel, -8);
    drag (channel, 1000);
    release (channel);
    const auto transpose = panel.transposeAreas[0].getCentre();
    press (transpose);
    drag (transpose, -12);
    drag (transpose, -1000);
    drag (transpose, 1000);
    release (transpose);
    EXPECT_EQ (take(), (Log { "channel 2 4", "channel 2 1", "transpose 0 2", "transpose 0 36", "transpose 0 -36" }));

    // Double-clicks: a channel back to its line's own, a transpose back to 0.
    doubleClick (panel.channelAreas[2].getCentre());
    doubleClick (panel.transposeAreas[0].getCentre());
    doubleClick (panel.channelAreas[0].getCentre());
    EXPECT_EQ (take(), (Log { "channel 2 3", "transpose 0 0", "channel 0 1" }));
    EXPECT_EQ (panel.voiceChannels[2], 3);

    // The level shows the up-down cursor; the cross lights under the pointer.
    panel.mouseMove (mouseAt (panel, level, level));
    EXPECT_TRUE (panel.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor);
    EXPECT_FALSE (panel.closeHover);
    const auto cross = panel.closeArea.getCentre();
    panel.mouseMove (mouseAt (panel, cross, cross));
    EXPECT_TRUE (panel.getMouseCursor() == juce::MouseCursor::NormalCursor);
    EXPECT_TRUE (panel.closeHover);
}

// The Rescan light is the panel's own timer: it goes out after its delay, a press leaves nothing
// on the heap that could outlive the panel (a framework delayed call would: it stays queued after
// a close, and is lost with the message queue when the plug-in unloads first), and a panel closed
// while it is lit takes the light with it.
TEST (SettingsPanelRescanLight, GoesOutAfterItsDelayAndLeavesNothingBehindAClosedPanel)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto makePanel = []
    {
        auto panel = std::make_unique<Panel>();
        panel->buildControls();
        panel->setBounds (0, 0, 732, 870);
        panel->slidePosition = 0.0f;
        panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        return panel;
    };
    const auto pressRescan = [] (Panel& panel)
    {
        const auto p = panel.rescanArea.getCentre();
        panel.mouseDown (mouseAt (panel, p, p));
    };

    auto panel = makePanel();
    ASSERT_FALSE (panel->rescanArea.isEmpty());
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const double pressed = juce::Time::getMillisecondCounterHiRes();
        pressRescan (*panel);
        EXPECT_TRUE (panel->scanning);
        EXPECT_TRUE (panel->rescanLight.isTimerRunning());
        ASSERT_TRUE (quirntest::pumpUntil ([&panel] { return ! panel->scanning; }, 2000));
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - pressed, Panel::rescanLitMs - 2.0);
        EXPECT_FALSE (panel->rescanLight.isTimerRunning());
    }

    // Lit again, now counting: the framework's timer list has room from the rounds above, so a
    // press that only restarts the panel's own timer makes no allocation at all.
    {
        quirntest::ScopedAllocationCount allocations;
        pressRescan (*panel);
        EXPECT_EQ (allocations.stop(), 0u);
    }
    EXPECT_TRUE (panel->scanning);

    // Closed inside the delay: nothing comes due afterwards (under the address sanitizer a
    // callback reaching the freed panel would fail here).
    panel.reset();
    quirntest::pumpFor (Panel::rescanLitMs * 2);
}

TEST_F (SettingsPanelTest, TheSlideEasesInAndOutAndHidesTheDrawnOverChildren)
{
    int closed = 0;
    panel.onHidden = [&closed] { ++closed; };

    const auto rowsVisible = [this]
    {
        std::vector<bool> shown;
        for (juce::Component* c : { (juce::Component*) panel.themeBox.get(), (juce::Component*) panel.octaveLowBox.get(),
                                    (juce::Component*) panel.octaveHighBox.get(), (juce::Component*) panel.surfaceDeviceBox.get(),
                                    (juce::Component*) panel.midiOutputBox.get(), (juce::Component*) panel.midiChannelBox.get(),
                                    (juce::Component*) panel.slideCcToggle.get(), (juce::Component*) panel.slideCcNumberBox.get() })
            shown.push_back (c->isVisible());
        return shown;
    };
    const std::vector<bool> none (8, false), all (8, true);

    // Closing: x 0.72 of the way left per tick, a snap within 0.01, then hidden and reported once.
    panel.open = false;
    panel.startTimerHz (60);
    int ticks = 0;
    float previous = panel.slidePosition;
    while (panel.isTimerRunning() && ticks < 100)
    {
        panel.timerCallback();
        ++ticks;
        if (panel.slidePosition < 1.0f)
        {
            EXPECT_NEAR (panel.slidePosition, previous + (1.0f - previous) * 0.28f, 1e-6f);
        }
        previous = panel.slidePosition;
        EXPECT_EQ (rowsVisible(), panel.slidePosition < 0.06f && panel.isVisible() ? all : none) << ticks;
        EXPECT_TRUE (panel.tieToggle->isVisible());
        EXPECT_EQ (closed, panel.slidePosition == 1.0f ? 1 : 0);
    }
    EXPECT_EQ (ticks, 15);
    EXPECT_EQ (panel.slidePosition, 1.0f);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (closed, 1);

    // A close asked of a drawer already shut does not report again.
    panel.startTimerHz (60);
    panel.timerCallback();
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_EQ (closed, 1);

    // Opening, as the owner does it.
    panel.open = true;
    panel.setVisible (true);
    panel.layoutRows();
    EXPECT_EQ (rowsVisible(), none);
    panel.startTimerHz (60);
    ticks = 0;
    while (panel.isTimerRunning() && ticks < 100)
    {
        panel.timerCallback();
        ++ticks;
        EXPECT_EQ (rowsVisible(), panel.slidePosition < 0.06f ? all : none) << ticks;
    }
    EXPECT_EQ (ticks, 15);
    EXPECT_EQ (panel.slidePosition, 0.0f);
    EXPECT_EQ (rowsVisible(), all);
    EXPECT_EQ (closed, 1);

    // A new request during a slide only turns it round.
    panel.open = false;
    panel.startTimerHz (60);
    panel.timerCallback();
    panel.timerCallback();
    const float midway = panel.slidePosition;
    panel.open = true;
    panel.timerCallback();
    EXPECT_NEAR (panel.slidePosition, midway * 0.72f, 1e-6f);
    EXPECT_EQ (closed, 1);
    panel.stopTimer();
}

TEST_F (SettingsPanelTest, ADrawerClosedBeforeItsFirstTickEndsHidden)
{
    int closed = 0;
    panel.onHidden = [&closed] { ++closed; };

    // Shut and hidden, then opened as the owner opens it and closed again before any tick: the
    // slide is at its end on the first tick, and the drawer goes.
    panel.open = false;
    panel.slidePosition = 1.0f;
    panel.setVisible (false);
    panel.open = true;
    panel.setVisible (true);
    panel.layoutRows();
    panel.startTimerHz (60);
    panel.open = false;
    panel.timerCallback();

    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_EQ (panel.slidePosition, 1.0f);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (closed, 1);
}

//==================================================================================================
/** An editor over a processor whose surfaces reach only fakes: its monome grid asks a fake
    serialosc on a free port and binds its replies to free ports, and MIDI ports are fake. */
struct SettingsActionsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    quirntest::FakeMidiSystem midi;
    quirntest::FakeSerialosc serialosc;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        processor = std::make_unique<NewProjectAudioProcessor>();
        aimMonomeAtFakes (*processor);
    }

    void TearDown() override
    {
        closeEditor();
        quirntest::pumpFor (1300);      // the editor's delayed refreshes run, and find it gone
        processor.reset();
        pumpAll();
    }

    void aimMonomeAtFakes (NewProjectAudioProcessor& p)
    {
        auto& grid = p.getMonomeController()->getGrid();
        grid.serialoscPort = serialosc.getPort();
        grid.receivePortFirst = quirntest::freeUdpPort();
        grid.receivePortCount = 1;
    }

    Editor& openEditor()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        EXPECT_NE (editor, nullptr);
        editor->stopTimer();        // only the test changes the panel
        return *editor;
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        juce::PopupMenu::dismissAllActiveMenus();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    Panel& panel() { return *editor->settingsPanel; }

    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    int stored (const char* key) { return home.readSettings()->getIntValue (key, -1000); }

    juce::StringArray items (juce::ComboBox& box)
    {
        juce::StringArray out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.add (box.getItemText (i));
        return out;
    }
};

TEST_F (SettingsActionsTest, TheMidiOutputChoiceOpensThePortAndWritesItsPosition)
{
    midi.addPlainOutput ("Synth A");
    midi.addPlainOutput ("Synth B");
    midi.addPlainOutput ("Synth C");
    openEditor();
    auto& box = panel().midiOutputBox->box;
    EXPECT_EQ (items (box), juce::StringArray ({ "Host", "Synth A", "Synth B", "Synth C" }));
    EXPECT_EQ (box.getSelectedId(), 1);

    struct Case
    {
        const char* what;
        std::function<void()> choose;
        float index;
        juce::String open;
    };
    const Case cases[] = {
        { "third port from the list", [&] { box.setSelectedId (4, juce::sendNotificationSync); }, 3, "Synth C" },
        { "Host from the list", [&] { box.setSelectedId (1, juce::sendNotificationSync); }, 0, {} },
        { "first port by the layer", [&] { editor->settingsMidiOutputRequested (1); }, 1, "Synth A" },
        { "past the end by the layer: nothing", [&] { editor->settingsMidiOutputRequested (4); }, 1, "Synth A" },
        { "host by the layer", [&] { editor->settingsMidiOutputRequested (0); }, 0, {} },
        { "second port from the list", [&] { box.setSelectedId (3, juce::sendNotificationSync); }, 2, "Synth B" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.choose();
        EXPECT_FLOAT_EQ (raw ("midiOutIndex"), c.index);
        auto* out = processor->activeMidiOut.load();
        EXPECT_EQ (out != nullptr ? out->name() : juce::String(), c.open);
    }

    // A name the port list no longer holds (gone between listing and choosing): the output
    // closes and the notes go to the host, while the choice stays with that port, which the
    // drawer and the screen-reader layer show as not found.
    midi.removeAll();
    panel().onMidiOutputChosen ("Synth B");
    EXPECT_FLOAT_EQ (raw ("midiOutIndex"), 0.0f);
    EXPECT_EQ (processor->activeMidiOut.load(), nullptr);
    EXPECT_EQ (processor->midiOutName, "Synth B");
    editor->refreshSettingsPanelState();
    EXPECT_EQ (items (box), juce::StringArray ({ "Host", "Synth B (not found)" }));
    EXPECT_EQ (box.getText(), "Synth B (not found)");
    auto& port = *editor->settingsA11y->proxies[6];
    EXPECT_EQ (port.getTextFromValue (port.getValue()), "Synth B (not found)");

    // That entry is no port to choose: landing on it again chooses nothing.
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSelectedId (Panel::absentOutputId, juce::sendNotificationSync);
    EXPECT_EQ (processor->midiOutName, "Synth B");

    // Plugged in again, the port opens when the drawer next lists the ports.
    midi.addPlainOutput ("Synth A");
    midi.addPlainOutput ("Synth B");
    for (int scan = 0; scan < 2; ++scan)   // the list of MIDI ports is read every other rescan
    {
        editor->rescanCountdown = 0;
        editor->rescanDevices();
    }
    auto* out = processor->activeMidiOut.load();
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->name(), "Synth B");
    EXPECT_FLOAT_EQ (raw ("midiOutIndex"), 2.0f);
    editor->refreshSettingsPanelState();
    EXPECT_EQ (items (box), juce::StringArray ({ "Host", "Synth A", "Synth B" }));
    EXPECT_EQ (box.getText(), "Synth B");
    EXPECT_EQ (port.getTextFromValue (port.getValue()), "Synth B");

    // Gone again, then the host chosen: the port is given up, and no longer listed.
    midi.removeAll();
    panel().onMidiOutputChosen ("Synth B");
    editor->refreshSettingsPanelState();
    ASSERT_EQ (box.getText(), "Synth B (not found)");
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (processor->midiOutName.isEmpty());
    editor->refreshSettingsPanelState();
    EXPECT_EQ (items (box), juce::StringArray ({ "Host" }));
    EXPECT_EQ (port.getTextFromValue (port.getValue()), "Host");
}

TEST_F (SettingsActionsTest, SurfaceSettingsGoToTheFileAsGivenAndToTheParameterClamped)
{
    openEditor();
    auto* monome = processor->getMonomeController();

    panel().onRotationChanged (6);
    EXPECT_EQ (stored ("monomeRotation"), 6);
    EXPECT_FLOAT_EQ (raw ("gridRotation"), 3.0f);
    EXPECT_EQ (monome->getRotation(), 2);
    EXPECT_EQ (panel().rotation, 2);

    panel().onBackgroundLevelChanged (20);
    EXPECT_EQ (stored ("monomeBgLevel"), 20);
    EXPECT_EQ (monome->getBgLevel(), 14);
    EXPECT_FLOAT_EQ (raw ("gridBgLevel"), 14.0f);

    editor->settingsVariBrightRequested (false);
    EXPECT_EQ (stored ("monomeBrightness"), 0);
    EXPECT_FALSE (monome->getVariBright());
    EXPECT_FLOAT_EQ (raw ("gridVariBright"), 0.0f);

    editor->settingsRotationRequested (1);
    editor->settingsBackgroundLevelRequested (3);
    EXPECT_EQ (stored ("monomeRotation"), 1);
    EXPECT_EQ (stored ("monomeBgLevel"), 3);

    panel().onVoiceChannelChanged (3, 20);
    EXPECT_FLOAT_EQ (raw ("cpChan4"), 16.0f);
    panel().onVoiceTransposeChanged (1, -50);
    EXPECT_FLOAT_EQ (raw ("cpTrans2"), -36.0f);
    panel().onVoiceMuteChanged (0, true);
    EXPECT_FLOAT_EQ (raw ("cpMute0"), 1.0f);

    // The layer's surface choice shows the clamped page and stores the type as given.
    editor->settingsSurfaceTypeRequested (0);
    EXPECT_EQ (panel().shownSurface, 0);
    EXPECT_EQ (stored ("surfaceType"), 0);
    EXPECT_FLOAT_EQ (raw ("surfaceType"), 0.0f);
    editor->settingsSurfaceTypeRequested (5);
    EXPECT_EQ (panel().shownSurface, 1);
    EXPECT_EQ (stored ("surfaceType"), 5);
    EXPECT_FLOAT_EQ (raw ("surfaceType"), 1.0f);
}

TEST_F (SettingsActionsTest, TheSlideControllerToggleRecoloursItsBoxes)
{
    openEditor();
    auto& p = panel();
    const auto full = p.primaryColour, dimmed = p.primaryColour.withAlpha (0.28f);
    EXPECT_FALSE (p.slideCcOn);
    EXPECT_EQ (p.slideCcNumberBox->textColour, dimmed);

    p.outputChosen = true;
    p.slideCcToggle->button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (p.slideCcOn);
    EXPECT_FLOAT_EQ (raw ("slideCc"), 1.0f);
    EXPECT_EQ (p.slideCcNumberBox->textColour, full);
    EXPECT_EQ (p.midiChannelBox->textColour, full);

    p.counterpointMode = true;
    p.slideCcToggle->button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (p.slideCcNumberBox->textColour, dimmed);
    EXPECT_EQ (p.midiChannelBox->textColour, dimmed);
    closeEditor();

    // A project saved with the controller on opens with its number lit.
    processor->parameters.getParameter ("slideCc")->setValueNotifyingHost (1.0f);
    openEditor();
    EXPECT_TRUE (panel().slideCcOn);
    EXPECT_EQ (panel().slideCcNumberBox->textColour, panel().primaryColour);
}

TEST_F (SettingsActionsTest, MonomeConnectDiscoversThroughSerialoscOrSaysWhy)
{
    quirntest::FakeGridDevice device (16, 8);
    serialosc.addDevice ("m0000007", "monome 128", device.getPort());
    openEditor();
    auto& grid = processor->getMonomeController()->getGrid();
    auto& p = panel();

    // The editor's own first scan lists the device without connecting it.
    EXPECT_TRUE (quirntest::pumpUntil ([&] { return p.monomeDeviceIds.size() == 1; }));
    EXPECT_EQ (p.monomeDeviceIds[0], "m0000007");
    EXPECT_FALSE (grid.connected);
    // The editor scans again 250, 600 and 1200 ms after opening; each scan empties the list until
    // serialosc answers. Let them pass, so none lands between the steps below.
    quirntest::pumpFor (1300);

    // Switching to the monome page fills the device list.
    editor->settingsSurfaceTypeRequested (0);
    EXPECT_EQ (items (p.surfaceDeviceBox->box), juce::StringArray ({ "monome 128  (m0000007)" }));

    // Nothing chosen: discovery connects what serialosc reports.
    p.surfaceDeviceBox->box.setSelectedId (0, juce::dontSendNotification);
    p.onMonomeConnect();
    EXPECT_TRUE (quirntest::pumpUntil ([&] { return p.monomeConnected; }));
    EXPECT_TRUE (grid.connected);
    EXPECT_EQ (p.gridWidth, 16);
    EXPECT_EQ (p.gridHeight, 8);

    // The layer asks for the state that holds: nothing happens; for the other: disconnect.
    editor->settingsConnectRequested (true);
    EXPECT_TRUE (grid.connected);

    // A Launchpad rescan that finds one does not switch pages while a grid is connected.
    quirntest::FakeLaunchpad launchpad (midi, quirntest::FakeLaunchpad::Model::x, "LPX MIDI", "LPX MIDI");
    p.onLaunchpadRescan();
    EXPECT_EQ (p.shownSurface, 0);
    EXPECT_EQ (p.launchpadIds.size(), 1);

    editor->settingsConnectRequested (false);
    EXPECT_FALSE (grid.connected);
    EXPECT_TRUE (quirntest::pumpUntil ([&] { return ! p.monomeConnected; }));

    // A chosen device that the scan no longer holds.
    p.monomeDeviceIds = juce::StringArray ("m9999");
    p.surfaceDeviceBox->box.addItem ("m9999", 2);
    p.surfaceDeviceBox->box.setSelectedId (1, juce::dontSendNotification);
    p.onMonomeConnect();
    EXPECT_EQ (grid.statusText, "Device m9999 not found in scan");

    // No receive port to be had.
    grid.statusText.clear();
    grid.disconnect();
    juce::DatagramSocket blocker (false);
    blocker.setEnablePortReuse (false);
    ASSERT_TRUE (blocker.bindToPort (0, "127.0.0.1"));
    grid.receivePortFirst = blocker.getBoundPort();
    p.surfaceDeviceBox->box.setSelectedId (0, juce::dontSendNotification);
    p.onMonomeConnect();
    EXPECT_EQ (grid.statusText, "Could not open a UDP receive port");
    EXPECT_FALSE (grid.connected);

    // serialosc out of reach.
    grid.statusText.clear();
    grid.receivePortFirst = quirntest::freeUdpPort();
    grid.serialoscPort = 70000;
    p.onMonomeConnect();
    EXPECT_EQ (grid.statusText, "Could not reach serialosc on port 70000");
    EXPECT_FALSE (grid.connected);

    // The layer's device choice on the monome page connects the listed device.
    grid.serialoscPort = serialosc.getPort();
    grid.statusText.clear();
    grid.requestDeviceList();
    EXPECT_TRUE (quirntest::pumpUntil ([&] { return grid.devices.size() == 1; }));
    editor->settingsSurfaceDeviceRequested (1);
    EXPECT_EQ (p.surfaceDeviceBox->box.getSelectedId(), 1);
    EXPECT_TRUE (quirntest::pumpUntil ([&] { return grid.connected; })) << grid.statusText;
    editor->settingsSurfaceDeviceRequested (0);
    EXPECT_FALSE (grid.connected);
}

TEST_F (SettingsActionsTest, LaunchpadRescanSwitchesPagesAndConnectReportsFailures)
{
    openEditor();
    auto& p = panel();
    auto& grid = processor->getLaunchpadController()->getGrid();
    editor->settingsSurfaceTypeRequested (0);
    ASSERT_EQ (p.shownSurface, 0);

    // Nothing plugged in: Connect says so, and the page stays.
    p.onLaunchpadRescan();
    EXPECT_EQ (p.shownSurface, 0);
    p.shownSurface = 1;
    p.onLaunchpadConnect();
    EXPECT_FALSE (p.launchpadConnected);
    EXPECT_EQ (grid.getErrorText(), "No Launchpad (0/0 ports)");
    p.shownSurface = 0;

    // One plugged in, no grid connected: the rescan moves to the Launchpad page and stores it.
    {
        quirntest::FakeLaunchpad launchpad (midi, quirntest::FakeLaunchpad::Model::miniMk3, "LPMiniMK3 MIDI",
                                            "LPMiniMK3 MIDI");
        editor->settingsRescanRequested();       // the active surface is the monome: not the Launchpad's
        EXPECT_EQ (p.shownSurface, 0);
        p.rescanArea = { 10, 10, 10, 10 };
        p.mouseDown (mouseAt (p, { 15, 15 }, { 15, 15 }));
        EXPECT_EQ (p.shownSurface, 1);
        EXPECT_EQ (stored ("surfaceType"), 1);
        EXPECT_FLOAT_EQ (raw ("surfaceType"), 1.0f);
        EXPECT_EQ (p.launchpadIds.size(), 1);
        EXPECT_EQ (p.surfaceDeviceBox->box.getNumItems(), 1);
        EXPECT_EQ (p.surfaceDeviceBox->box.getSelectedId(), 1);
    }

    // The chosen pair held by another program.
    midi.removeAll();
    const auto out = midi.addBusyOutput ("LPX MIDI");
    const auto in = midi.addPlainInput ("LPX MIDI");
    p.launchpadIds = juce::StringArray (out + "|" + in);
    p.surfaceDeviceBox->box.clear (juce::dontSendNotification);
    p.surfaceDeviceBox->box.addItem ("LPX", 1);
    p.surfaceDeviceBox->box.setSelectedId (1, juce::dontSendNotification);
    p.onLaunchpadConnect();
    EXPECT_FALSE (p.launchpadConnected);
    EXPECT_EQ (grid.getErrorText(), "Port in use - disable in your DAW");
}

TEST_F (SettingsActionsTest, ABurstOfDeviceReportsRefreshesTheListOnce)
{
    openEditor();
    pumpAll();
    auto& grid = processor->getMonomeController()->getGrid();
    auto* monome = processor->getMonomeController();
    auto& p = panel();
    p.shownSurface = 0;

    // One report, then a change of the list that nobody reports, queued behind it, then more
    // reports of the first list: a refresh queued behind the change would show it.
    grid.devices = { { "m1", "monome 64", 1 }, { "m2", "", 2 } };
    monome->onDevicesChanged();
    juce::MessageManager::callAsync ([&grid] { grid.devices = { { "m3", "monome 256", 3 } }; });
    for (int i = 0; i < 499; ++i)
        monome->onDevicesChanged();
    pumpAll();
    EXPECT_EQ (p.monomeDeviceIds, juce::StringArray ({ "m1", "m2" }));
    EXPECT_EQ (items (p.surfaceDeviceBox->box), juce::StringArray ({ "monome 64  (m1)", "m2" }));

    // The next report refreshes again.
    monome->onDevicesChanged();
    pumpAll();
    EXPECT_EQ (p.monomeDeviceIds, juce::StringArray ({ "m3" }));
    grid.devices.clear();
}

//==================================================================================================
TEST (SettingsSharedHome, AnInstanceKeepsWhatAnotherSavedWhenItWritesOrOpensAnEditor)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;

    // Both instances exist before either writes: each file object starts with the same copy.
    auto a = std::make_unique<NewProjectAudioProcessor>();
    auto b = std::make_unique<NewProjectAudioProcessor>();
    for (auto* p : { a.get(), b.get() })
    {
        auto& grid = p->getMonomeController()->getGrid();
        grid.receivePortCount = 0;
        grid.serialoscPort = 0;
    }

    {
        std::unique_ptr<Editor> editorB (dynamic_cast<Editor*> (b->createEditor()));
        editorB->themes.push_back ({ "Mine", juce::Colour (0xff102030), juce::Colour (0xff000000),
                                     juce::Colour (0xffffffff), true });
        editorB->saveUserThemes();
        b->editorBeingDeleted (editorB.get());
    }
    ASSERT_TRUE (home.readSettings()->getValue ("userThemes").startsWith ("Mine|"));

    std::unique_ptr<Editor> editorA (dynamic_cast<Editor*> (a->createEditor()));
    editorA->settingsPanel->onRotationChanged (1);
    editorA->settingsSurfaceTypeRequested (0);
    a->editorBeingDeleted (editorA.get());
    editorA.reset();

    auto onDisk = home.readSettings();
    EXPECT_TRUE (onDisk->getValue ("userThemes").startsWith ("Mine|"));
    EXPECT_EQ (onDisk->getIntValue ("monomeRotation", -1), 1);
    EXPECT_EQ (onDisk->getIntValue ("surfaceType", -1), 0);

    quirntest::pumpFor (1300);
    a.reset();
    b.reset();
    pumpAll();
}
} // namespace
