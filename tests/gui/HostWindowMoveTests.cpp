// A host that moves its window on the screen, with the plug-in's window in it, under a real X
// server and a real pointer: a press in the editor afterwards is taken where it is on the screen
// now, so the resize corner gives (and saves) the size the drag asked for, a drop-down's menu opens
// at its control and two clicks make a double-click, whichever way the window moved. The pointer
// stays inside the plug-in's window while the host's window moves under it, so no event of the
// plug-in's window tells of the move before the press.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "editor/EditorControls.h"
#include "tests/gui/EditorDragDropPointer.h"
#include "tests/support/EmbeddedQuirn.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace
{
using Size = quirntest::WindowSize;
using quirntest::EmbeddedQuirn;
using Step = quirntest::PointerStep;

/** One step of the real pointer, then the host's main thread until the editor has seen it. */
bool pointer (EmbeddedQuirn& q, Step::Action action, juce::Point<int> at, const std::function<bool()>& seen)
{
    return quirntest::playPointer ({ { action, at.x, at.y, 0 } }) && q.pumpUntil (seen);
}

/** Where the server shows the plug-in's window: the host's window is a top-level one. */
juce::Point<int> onScreen (EmbeddedQuirn& q)
{
    const auto kids = q.server.x().children (q.parent);
    quirnhost::X11Session::Geometry host, plugin;
    if (kids.empty() || ! q.server.x().geometry (q.parent, host) || ! q.server.x().geometry (kids.back(), plugin))
        return { -1, -1 };
    return { host.x + plugin.x, host.y + plugin.y };
}

/** What a component is given of the pointer: its arrival, presses, drags, releases and
    double-clicks, and where on the screen the menu a press opened sits, read at the press (a menu
    may close by itself soon after on a server without a window manager). */
struct PointerSeen final : juce::MouseListener
{
    int arrivals = 0, downs = 0, drags = 0, ups = 0, doubleClicks = 0;
    std::optional<juce::Point<int>> menuAtPress;

    void mouseEnter (const juce::MouseEvent&) override { ++arrivals; }
    void mouseMove (const juce::MouseEvent&) override { ++arrivals; }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseDown (const juce::MouseEvent&) override
    {
        ++downs;
        if (auto* menu = juce::Component::getCurrentlyModalComponent())
            menuAtPress = menu->getScreenPosition();
    }
};

std::string text (Size s) { return std::to_string (s.first) + "x" + std::to_string (s.second); }

struct Move
{
    const char* what;
    juce::Point<int> from, to;   // the host window's place on the screen
};

// The plug-in's window is 732 x 291 at first; a pointer at (400, 300) is inside it at either place.
const Move moves[] {
    { "the host's window moved up and left", { 146, 238 }, { 40, 60 } },
    { "the host's window moved down and right", { 40, 60 }, { 146, 238 } },
};
const juce::Point<int> pointerInside { 400, 300 };

/** The host's window at `move.from`, where the pointer enters the plug-in's window (which tells
    the editor's window where it is), then at `move.to`, moved under the pointer. */
void moveUnderThePointer (EmbeddedQuirn& q, const Move& move)
{
    q.server.x().moveWindow (q.parent, move.from.x, move.from.y);
    ASSERT_TRUE (q.pumpUntil ([&] { return onScreen (q) == move.from; }));
    ASSERT_TRUE (pointer (q, Step::move, { 1279, 1023 }, [] { return true; }));   // outside any window
    ASSERT_TRUE (pointer (q, Step::move, pointerInside, [&] { return q.editor->getScreenPosition() == move.from; }))
        << "the pointer entering the window tells the editor's window where it is";

    q.server.x().moveWindow (q.parent, move.to.x, move.to.y);
    ASSERT_TRUE (q.pumpUntil ([&] { return onScreen (q) == move.to; }));
    q.host.pumpMainThread();
    // What makes the case: the plug-in's window has had no event that tells of the move.
    ASSERT_EQ (q.editor->getScreenPosition(), move.from) << "the editor's window already knows of the move";
}

/** Opens the editor, then moves the host's window under the pointer. */
void openAndMove (EmbeddedQuirn& q, const Move& move)
{
    ASSERT_TRUE (q.open()) << q.host.lastError();
    for (int i = 0; i < 5; ++i)
        q.tick();
    moveUnderThePointer (q, move);
}

/** A real X server with a fake pointer; no test may leave an X error behind. */
class HostWindowMove : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        ASSERT_TRUE (quirntest::hasFakePointer()) << "the X server has no XTest extension";
        errorsBefore = quirnhost::X11Session::errorCount();
    }

    void TearDown() override { EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore); }

    quirntest::XServer server;
    int errorsBefore = 0;
};

TEST_F (HostWindowMove, TheResizeCornerGivesTheSizeTheDragAskedFor)
{
    const juce::Point<int> drag { 240, 96 };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        EmbeddedQuirn q (server);
        openAndMove (q, move);
        if (HasFatalFailure())
            return;

        const auto opened = q.pluginWindow();
        ASSERT_EQ (opened, Size (732, 291));
        juce::Component::SafePointer<juce::Component> corner;
        for (auto* child : q.editor->getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                corner = child;
        ASSERT_NE (corner, nullptr);
        PointerSeen seen;
        corner->addMouseListener (&seen, false);

        // Press on the corner, drag half the way, and once the window has taken that size (and
        // told the editor's window where it is now), the rest of the way; release.
        const auto grip = move.to + q.editor->getLocalPoint (corner, corner->getLocalBounds().getCentre());
        ASSERT_TRUE (pointer (q, Step::move, grip, [&] { return seen.arrivals > 0; }));
        ASSERT_TRUE (pointer (q, Step::press, {}, [&] { return seen.downs == 1; }));
        ASSERT_TRUE (pointer (q, Step::move, grip + drag / 2, [&] {
            return seen.drags > 0 && q.editor->getWidth() != (int) opened.first
                && q.editor->getScreenPosition() == move.to;
        }));
        const int drags = seen.drags;
        ASSERT_TRUE (pointer (q, Step::move, grip + drag, [&] { return seen.drags > drags; }));
        ASSERT_TRUE (pointer (q, Step::release, {}, [&] { return seen.ups == 1; }));
        corner->removeMouseListener (&seen);
        q.host.pumpMainThread();
        server.x().sync();

        const Size asked { opened.first + (uint32_t) drag.x, opened.second + (uint32_t) drag.y };
        const Size editorSize { (uint32_t) q.editor->getWidth(), (uint32_t) q.editor->getHeight() };
        EXPECT_EQ (editorSize, asked) << text (editorSize);
        EXPECT_EQ (q.pluginWindow(), asked) << text (q.pluginWindow());
        EXPECT_EQ (q.sizeOf (q.parent), asked) << text (q.sizeOf (q.parent));
        const double scale = std::min (asked.first / 732.0, asked.second / 291.0);
        EXPECT_NEAR (quirntest::savedEditorScale (q.host), scale, 1.0e-5) << "the size saved is the one asked for";
    }
}

TEST_F (HostWindowMove, ADropDownsMenuOpensAtItsControl)
{
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        EmbeddedQuirn q (server);
        openAndMove (q, move);
        if (HasFatalFailure())
            return;

        // The mode drop-down, where the server shows it: the menu opens right under it.
        auto& dropDown = *q.editor->modeDropDown;
        const auto control = q.editor->getLocalArea (&dropDown, dropDown.getLocalBounds()) + move.to;
        PointerSeen seen;
        dropDown.addMouseListener (&seen, false);
        ASSERT_TRUE (pointer (q, Step::move, control.getCentre(), [&] { return seen.arrivals > 0; }));
        ASSERT_TRUE (pointer (q, Step::press, {}, [&] { return seen.downs == 1; }));
        ASSERT_TRUE (seen.menuAtPress.has_value()) << "no menu opened";
        ASSERT_TRUE (pointer (q, Step::release, {}, [&] { return seen.ups == 1; }));
        dropDown.removeMouseListener (&seen);
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (q.pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));

        EXPECT_EQ (*seen.menuAtPress, control.getBottomLeft())
            << "the menu opened at " << seen.menuAtPress->toString().toStdString() << ", under a control at "
            << control.toString().toStdString();
    }
}

TEST_F (HostWindowMove, ADoubleClickOnTheBackgroundReturnsToTheDesignSize)
{
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        EmbeddedQuirn q (server);
        ASSERT_TRUE (q.open()) << q.host.lastError();
        q.editor->setSize (1000, 398);   // the user's size: a scale of 1000 / 732
        ASSERT_TRUE (q.pumpUntil ([&] { return q.pluginWindow() == Size (1000, 398); }));
        moveUnderThePointer (q, move);
        if (HasFatalFailure())
            return;

        // Two clicks on the background, left of the dials. A first press taken where the window
        // was and a second where it is (the release between them tells the editor's window of
        // the move) would be too far apart for a double-click.
        const auto background = move.to + juce::Point<int> (27, 82);
        PointerSeen seen;
        q.editor->addMouseListener (&seen, false);
        ASSERT_TRUE (pointer (q, Step::move, background, [&] { return seen.arrivals > 0; }));
        for (int click = 1; click <= 2; ++click)
        {
            ASSERT_TRUE (pointer (q, Step::press, {}, [&] { return seen.downs == click; }));
            ASSERT_TRUE (pointer (q, Step::release, {}, [&] { return seen.ups == click; }));
        }
        q.editor->removeMouseListener (&seen);
        server.x().sync();

        EXPECT_EQ (seen.doubleClicks, 1);
        EXPECT_EQ (q.editor->getWidth(), 732);
        EXPECT_EQ (q.editor->getHeight(), 291);
        EXPECT_EQ (q.pluginWindow(), Size (732, 291)) << text (q.pluginWindow());
        EXPECT_NEAR (quirntest::savedEditorScale (q.host), 1.0, 1.0e-6);
    }
}
} // namespace
