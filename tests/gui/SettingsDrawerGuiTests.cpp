// The settings drawer under a real X server, opened and closed with the pointer through the
// editor's window: once shut, it is out of the way of the clicks meant for what lies under it.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"
#include "tests/support/EditorWindowTest.h"

#include <algorithm>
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

// The drawer itself is no Tab stop: Tab and Shift+Tab pass it by, from its settings to the stops
// before them and back. A click on one of its channel cells gives it the keyboard for that
// cell's digits, and Tab then goes on from it, never to come back.
TEST_F (SettingsDrawerWindow, TheDrawerIsNoTabStopYetTakesTheDigitsOfAClickedCell)
{
    openEditor();
    auto& panel = *editor->settingsPanel;
    clickCentre (*editor->settingsButton);
    ASSERT_TRUE (pumpUntil ([&panel] { return panel.slidePosition == 0.0f && ! panel.isTimerRunning(); }, 5000));
    pumpFor (30);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    auto key = [peer] (const juce::KeyPress& k)
    {
        peer->handleKeyPress (k);
        pumpFor (2);
    };
    const juce::KeyPress tab (juce::KeyPress::tabKey), backTab (juce::KeyPress::tabKey,
                                                                juce::ModifierKeys::shiftModifier, 0);

    // Round the whole window both ways with the keys, as a user would.
    for (auto* way : { &tab, &backTab })
    {
        SCOPED_TRACE (way == &tab ? "Tab" : "Shift+Tab");
        editor->face->grabKeyboardFocus();
        ASSERT_TRUE (editor->face->hasKeyboardFocus (false));
        std::vector<juce::Component*> visited;
        for (int i = 0; i < 400; ++i)
        {
            key (*way);
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (focused == nullptr || focused == editor->face.get())
                break;
            visited.push_back (focused);
        }
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor->face.get()) << "the round ends where it began";
        EXPECT_EQ (std::count (visited.begin(), visited.end(), &panel), 0) << "the drawer was a stop";
        EXPECT_EQ (std::count (visited.begin(), visited.end(), panel.themeBox.get()), 1);
        EXPECT_EQ (std::count (visited.begin(), visited.end(), panel.octaveHighBox.get()), 1);
    }

    // A click on a channel cell: its digits go to that channel.
    const auto cell = panel.channelAreas[1];
    ASSERT_FALSE (cell.isEmpty());
    click (panel, cell.getCentre());
    EXPECT_TRUE (panel.hasKeyboardFocus (false));
    key (juce::KeyPress ('9', 0, '9'));
    EXPECT_EQ (processor->parameters.getRawParameterValue ("cpChan2")->load(), 9.0f);

    // Tab goes on to the drawer's first setting; the way back passes the drawer by.
    key (tab);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), panel.themeBox.get());
    key (backTab);
    auto* before = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_NE (before, &panel);
    EXPECT_NE (before, nullptr);
}
} // namespace
