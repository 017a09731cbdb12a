// The settings drawer under a real X server, opened and closed with the pointer through the
// editor's window: once shut, it is out of the way of the clicks meant for what lies under it.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"
#include "tests/support/EditorWindowTest.h"

#include <functional>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::pumpFor;
using quirntest::pumpUntil;

struct SettingsDrawerWindow : quirntest::EditorWindowTest
{
    /** A press and release of the left button at `local` in `c`, through the editor's window. */
    void click (juce::Component& c, juce::Point<int> local)
    {
        quirntest::clickInWindow (*editor, editor->getLocalPoint (&c, local));
    }

    void clickCentre (juce::Component& c) { click (c, c.getLocalBounds().getCentre()); }
};

//==================================================================================================
TEST_F (SettingsDrawerWindow, ADrawerClosedBeforeItsFirstSlideTickLetsClicksThrough)
{
    openEditor();
    auto& panel = *editor->settingsPanel;
    ASSERT_FALSE (panel.isVisible());
    ASSERT_FALSE (editor->expanded);

    // The gear opens the drawer; a press on the dimmed editor left of it closes it again at once,
    // before the message loop has run the slide's first tick.
    clickCentre (*editor->settingsButton);
    ASSERT_TRUE (editor->settingsOpen);
    ASSERT_TRUE (panel.isVisible());
    ASSERT_TRUE (panel.isTimerRunning());
    ASSERT_EQ (panel.slidePosition, 1.0f);
    click (panel, { 200, 150 });
    ASSERT_FALSE (editor->settingsOpen);

    // The slide ends on its first tick, already at rest: the drawer goes.
    ASSERT_TRUE (pumpUntil ([&panel] { return ! panel.isTimerRunning(); }, 5000));
    EXPECT_FALSE (panel.isVisible());
    pumpFor (30);

    // What lies under it takes the next click: the expand button opens the sequencer section.
    clickCentre (*editor->expandButton);
    EXPECT_TRUE (editor->expanded);
    EXPECT_EQ (editor->baseHeight, 291 + 213);

    // And the drawer still opens and closes as before, ending hidden.
    clickCentre (*editor->settingsButton);
    ASSERT_TRUE (editor->settingsOpen);
    ASSERT_TRUE (pumpUntil ([&panel] { return ! panel.isTimerRunning(); }, 5000));
    EXPECT_EQ (panel.slidePosition, 0.0f);
    click (panel, { 200, 150 });
    ASSERT_TRUE (pumpUntil ([&panel] { return ! panel.isTimerRunning(); }, 5000));
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (editor->expanded);
}
} // namespace
