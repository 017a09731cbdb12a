// The editor keeps its window in step with the host's, under a real X server: it follows a host
// that resizes its window without telling the plug-in, and brings a window that fills the host's
// back to the canvas proportion from the side that changed, within the screen, unless the host
// refuses. The sizes reach the editor as window events on a connection of its own: an idle tick
// sends the server nothing, a host that destroys its window first is safe, and closed editors
// leave no connection behind.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "editor/HostWindowGeometry.h"
#include "editor/panels/Panels.h"
#include "tests/support/EmbeddedQuirn.h"

#include <filesystem>
#include <utility>
#include <vector>

using namespace clapabi;

namespace
{
using Size = quirntest::WindowSize;
using quirntest::EmbeddedQuirn;
using quirntest::LoadedQuirn;
using quirntest::savedEditorScale;

TEST (HostWindowFitting, FollowsTheHostAndKeepsTheProportion)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();

    struct Case
    {
        const char* what;
        Size hostSize;              // the host resizes its window to this, without set_size
        Size followed;              // the window follows it: to the host's size, or the most of it the screen holds
        bool grant;                 // the host's answer to request_resize
        std::vector<Size> asked;    // what the editor requests of the host
        Size finalSize;             // of both windows, at the end
    };

    // Canvas 732 x 291: a proportion of 2.515. On the 1280 x 1024 screen the window is at most
    // 1216 x 973 (nineteen twentieths of it), a corrected one at most 1152 x 922 (nine tenths).
    const std::vector<Case> cases {
        { "a resize in proportion is followed and left alone", { 1000, 398 }, { 1000, 398 }, true, {}, { 1000, 398 } },
        { "the width changed more: the height is corrected", { 1000, 300 }, { 1000, 300 }, true, { { 1000, 398 } }, { 1000, 398 } },
        { "the height changed more: the width is corrected", { 760, 420 }, { 760, 420 }, true, { { 1056, 420 } }, { 1056, 420 } },
        { "a host that refuses is left alone", { 1000, 300 }, { 1000, 300 }, false, { { 1000, 398 } }, { 1000, 300 } },
        { "only the height changed: the width grows as far as the screen", { 732, 600 }, { 732, 600 }, true, { { 1152, 458 } }, { 1152, 458 } },
        { "narrower and taller: no wider than asked", { 500, 500 }, { 500, 500 }, true, { { 500, 199 } }, { 500, 199 } },
        { "the width changed more, past the screen: the screen bounds it", { 1400, 300 }, { 1216, 260 }, true,
          { { 1216, 260 }, { 1152, 458 } }, { 1152, 458 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EmbeddedQuirn q (server);
        ASSERT_TRUE (q.open()) << q.host.lastError();
        q.grant = c.grant;

        for (int i = 0; i < 5; ++i)
            q.tick();
        const auto opened = q.pluginWindow();
        ASSERT_EQ (opened, q.sizeOf (q.parent));
        ASSERT_TRUE (q.requests.empty());

        server.x().resizeWindow (q.parent, c.hostSize.first, c.hostSize.second);
        server.x().sync();

        q.tick();
        EXPECT_EQ (q.pluginWindow(), opened);        // one tick of mismatch is not yet a resize
        q.tick();
        EXPECT_EQ (q.pluginWindow(), c.followed);    // the second follows
        EXPECT_EQ (q.editor->getWidth(), (int) c.followed.first);

        // Three ticks at rest before a correction is asked for; a window the screen held back
        // has asked the host for its size already.
        for (int i = 0; i < 3; ++i)
            q.tick();
        EXPECT_EQ (q.requests, c.followed == c.hostSize ? std::vector<Size>() : std::vector<Size> { c.followed });

        for (int i = 0; i < 80; ++i)
        {
            q.tick();
            if (! c.grant && i == 30)
            {
                EXPECT_EQ (q.editor->aspectRequest.x, 1000) << "still waiting after 30 ticks";
            }
            if (! c.grant && i == 31)
            {
                EXPECT_EQ (q.editor->aspectRequest.x, -1) << "given up on the 31st";
                EXPECT_EQ (q.editor->aspectSettled, juce::Point<int> (1000, 300));
            }
        }

        EXPECT_EQ (q.requests, c.asked);
        EXPECT_EQ (q.pluginWindow(), c.finalSize);
        EXPECT_EQ (q.sizeOf (q.parent), c.finalSize);
    }

    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}

TEST (HostWindowFitting, TheChosenSizeComesBackAfterATallLayoutWasFittedToTheScreen)
{
    struct Case
    {
        const char* screen;
        Size chosen;      // the host resizes its window to this: the user's choice
        float scale;      // which is this scale of the 732 x 291 canvas
    };
    const Case cases[] {
        { "1280x1024x24", { 1098, 437 }, 1.5f },
        { "3840x2160x24", { 2928, 1164 }, 4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.screen);
        quirntest::XServer server (c.screen);
        ASSERT_TRUE (server.isOpen()) << server.problem();
        const int errorsBefore = quirnhost::X11Session::errorCount();

        EmbeddedQuirn q (server);
        ASSERT_TRUE (q.open()) << q.host.lastError();
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        const auto screen = display->userArea;
        if (juce::String (screen.getWidth()) + "x" + juce::String (screen.getHeight()) + "x24" != c.screen)
            GTEST_SKIP() << "the X server in DISPLAY has another screen size";
        const double usable = 0.95 * screen.getHeight();

        for (int i = 0; i < 5; ++i)
            q.tick();
        server.x().resizeWindow (q.parent, c.chosen.first, c.chosen.second);
        server.x().sync();
        ASSERT_TRUE (q.tickUntil ([&] { return q.pluginWindow() == c.chosen; }));
        for (int i = 0; i < 5; ++i)
            q.tick();
        ASSERT_EQ (q.processor->editorScale, c.scale);

        const auto back = [&] (const char* after)
        {
            EXPECT_TRUE (q.tickUntil ([&] { return q.pluginWindow() == c.chosen; }))
                << after << ": the window is " << q.pluginWindow().first << "x" << q.pluginWindow().second;
            EXPECT_EQ (q.sizeOf (q.parent), c.chosen) << after;
            EXPECT_EQ (q.editor->getWidth(), (int) c.chosen.first) << after;
            EXPECT_EQ (q.editor->getHeight(), (int) c.chosen.second) << after;
            EXPECT_EQ (q.processor->editorScale, c.scale) << after;
        };

        // The settings drawer opens every section: far too tall for the screen at the chosen scale,
        // so the window shrinks to fit; closing it brings the chosen window back, every time.
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            SCOPED_TRACE ("drawer, cycle " + std::to_string (cycle));
            ASSERT_GT (870.0 * c.scale, usable);
            ASSERT_TRUE (q.clickCanvas (700, 20));   // the gear
            auto& drawer = *q.editor->settingsPanel;
            ASSERT_TRUE (q.tickUntil ([&] { return q.editor->baseHeight == 870 && q.pluginWindow() == q.sizeOf (q.parent)
                                                   && q.pluginWindow() != c.chosen && drawer.slidePosition == 0.0f; }));
            EXPECT_NEAR (q.pluginWindow().second, usable, 1.0) << "fitted to the screen";
            EXPECT_LT (q.pluginWindow().first, c.chosen.first);
            EXPECT_EQ (q.processor->editorScale, c.scale) << "the chosen scale is the one kept";
            if (cycle == 0)
            {
                EXPECT_DOUBLE_EQ (savedEditorScale (q.host), c.scale) << "and the one saved";
            }

            ASSERT_TRUE (q.clickCanvas (200, 150));  // the dimmed canvas left of the drawer closes it
            back ("the drawer closed");
            ASSERT_TRUE (q.tickUntil ([&] { return ! drawer.isVisible(); })) << "the drawer slid out";
        }

        // The three section buttons one after the other, then again: the taller steps are fitted.
        const int buttons[] { 617, 642, 667 };
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            SCOPED_TRACE ("sections, cycle " + std::to_string (cycle));
            for (int round = 0; round < 2; ++round)
            {
                for (const int x : buttons)
                {
                    const auto before = q.pluginWindow();
                    ASSERT_TRUE (q.clickCanvas (x, 20));
                    ASSERT_TRUE (q.tickUntil ([&] { return q.pluginWindow() != before && q.pluginWindow() == q.sizeOf (q.parent); }));
                    EXPECT_LE (q.pluginWindow().second, usable + 1.0);
                    EXPECT_EQ (q.processor->editorScale, c.scale);
                }
            }
            back ("the sections closed");
        }

        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }
}

TEST (HostWindowFitting, AWindowOfItsOwnIsLeftAlone)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();

    LoadedQuirn q;
    ASSERT_TRUE (q.load());
    auto& host = q.host;
    auto* processor = q.processor;

    std::unique_ptr<juce::AudioProcessorEditor> opened (processor->createEditorIfNeeded());
    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (opened.get());
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    editor->addToDesktop (0);
    editor->setVisible (true);
    host.pumpMainThreadFor (50);   // what the editor posted to itself while it was built
    editor->setSize (1000, 300);   // far off the proportion

    for (int i = 0; i < 40; ++i)
    {
        static_cast<juce::Timer&> (*editor).timerCallback();
        host.pumpMainThread();
    }

    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 300);
    EXPECT_EQ (editor->lastWindowSize, juce::Point<int> (-1, -1));
    EXPECT_EQ (host.requestResizeCount(), 0);

    processor->editorBeingDeleted (editor);
    opened.reset();
    host.pumpMainThread();
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}
TEST (HostWindowFitting, AnIdleEmbeddedTickSendsTheServerNothing)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    EmbeddedQuirn q (server);
    ASSERT_TRUE (q.open()) << q.host.lastError();
    for (int i = 0; i < 5; ++i)
        q.tick();

    const auto before = hostWindowXRequests();
    EXPECT_EQ (before.watchingConnections, 1);
    int w = 0, h = 0, pw = 0, ph = 0;
    for (int i = 0; i < 30; ++i)
    {
        static_cast<juce::Timer&> (*q.editor).timerCallback();
        ASSERT_TRUE (queryHostWindowGeometry (q.editor->getPeer(), w, h, pw, ph));
    }
    const auto after = hostWindowXRequests();

    EXPECT_EQ (after.watching, before.watching) << "requests on the editor's own connection";
    EXPECT_EQ (after.framework, before.framework) << "requests on the framework's connection";
    EXPECT_EQ (Size ((uint32_t) w, (uint32_t) h), q.pluginWindow());
    EXPECT_EQ (Size ((uint32_t) pw, (uint32_t) ph), q.sizeOf (q.parent));
}

TEST (HostWindowFitting, ABurstOfHostResizesIsFollowedToTheLastSize)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();
    EmbeddedQuirn q (server);
    ASSERT_TRUE (q.open()) << q.host.lastError();
    for (int i = 0; i < 5; ++i)
        q.tick();

    // All in proportion, so the editor only follows and asks for nothing.
    for (const auto& s : { Size (800, 318), Size (900, 358), Size (1100, 437), Size (1000, 398) })
        server.x().resizeWindow (q.parent, s.first, s.second);
    server.x().sync();

    q.tick();
    q.tick();
    EXPECT_EQ (q.pluginWindow(), Size (1000, 398));
    EXPECT_EQ (q.editor->followedHostSize, juce::Point<int> (1000, 398));
    EXPECT_EQ (q.editor->getWidth(), 1000);

    for (int i = 0; i < 20; ++i)
        q.tick();
    EXPECT_EQ (q.pluginWindow(), Size (1000, 398));
    EXPECT_TRUE (q.requests.empty());
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}

TEST (HostWindowFitting, AHostThatDestroysItsWindowFirstIsSafe)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int refusedBefore = hostWindowXRequests().watchingRefused;
    EmbeddedQuirn q (server);
    ASSERT_TRUE (q.open()) << q.host.lastError();
    for (int i = 0; i < 5; ++i)
        q.tick();
    const auto size = q.editor->getBounds();

    server.x().destroyWindow (std::exchange (q.parent, 0UL));
    server.x().sync();
    q.tick();

    // The windows are gone: the editor stays as it was and asks the server nothing more. (The
    // framework still paints into its window now and then, and tears it down at the end: those
    // requests fail on the framework's own connection, which the editor has no say over.)
    const auto gone = hostWindowXRequests();
    int w = 0, h = 0, pw = 0, ph = 0;
    for (int i = 0; i < 20; ++i)
    {
        q.tick();
        EXPECT_FALSE (queryHostWindowGeometry (q.editor->getPeer(), w, h, pw, ph));
    }
    EXPECT_EQ (hostWindowXRequests().watching, gone.watching);
    EXPECT_EQ (hostWindowXRequests().watchingRefused, refusedBefore) << "a window that was gone was named";
    EXPECT_EQ (q.editor->getBounds(), size);
    EXPECT_TRUE (q.requests.empty());
}

TEST (HostWindowFitting, AWindowMovedIntoAnotherHostWindowFollowsTheNewOne)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();
    EmbeddedQuirn q (server);
    ASSERT_TRUE (q.open()) << q.host.lastError();
    for (int i = 0; i < 5; ++i)
        q.tick();
    const auto opened = q.pluginWindow();
    const auto plugin = server.x().children (q.parent).back();

    // In proportion, so the editor only follows.
    const auto other = server.x().createParentWindow (1000, 398);
    server.x().reparentWindow (plugin, other);
    q.tick();
    q.tick();
    EXPECT_EQ (q.sizeOf (plugin), Size (1000, 398)) << "followed within two ticks";

    // The window it left is no longer followed.
    server.x().resizeWindow (q.parent, opened.first / 2, opened.second / 2);
    for (int i = 0; i < 10; ++i)
        q.tick();
    EXPECT_EQ (q.sizeOf (plugin), Size (1000, 398));
    EXPECT_TRUE (q.requests.empty());

    // The adapter's teardown destroys the window where it now is.
    q.host.gui()->destroy (q.host.plugin());
    q.editor = nullptr;
    q.host.pumpMainThread();
    server.x().destroyWindow (other);
    server.x().sync();
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}

int openFiles()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++n;
    return n;
}

TEST (HostWindowFitting, AHundredOpenAndCloseCyclesLeaveNoConnectionBehind)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();
    LoadedQuirn q;
    ASSERT_TRUE (q.load()) << q.host.lastError();
    const auto* gui = q.host.gui();
    const auto* plugin = q.host.plugin();
    const auto parent = server.x().createParentWindow (800, 400);
    const int refusedBefore = hostWindowXRequests().watchingRefused;

    int filesAfterFirst = -1;
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        ASSERT_TRUE (gui->create (plugin, kWindowApiX11, false));
        ASSERT_TRUE (q.embedIn (parent));
        q.host.pumpMainThread();

        auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (q.processor->getActiveEditor());
        ASSERT_NE (editor, nullptr);
        int w = 0, h = 0, pw = 0, ph = 0;
        EXPECT_TRUE (queryHostWindowGeometry (editor->getPeer(), w, h, pw, ph));
        EXPECT_EQ (hostWindowXRequests().watchingConnections, 1);

        gui->destroy (plugin);
        q.host.pumpMainThread();
        EXPECT_EQ (hostWindowXRequests().watchingConnections, 0);
        if (cycle == 0)
            filesAfterFirst = openFiles();
    }

    EXPECT_EQ (openFiles(), filesAfterFirst);
    EXPECT_EQ (hostWindowXRequests().watchingRefused, refusedBefore);
    server.x().destroyWindow (parent);
    server.x().sync();
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}
} // namespace
