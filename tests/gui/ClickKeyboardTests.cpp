// A click gives the keyboard to what it clicked, in the editor embedded as a host embeds it: in a
// window that has kept the X focus, and after another window of the host's has taken it, the
// focus coming back through the X server with the click (the framework asks for it) or after it
// (the host hands it over). The keys typed then, real ones through the server, reach the control
// clicked. A focus that comes back with no click takes the keyboard back to where it was.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"
#include "tests/gui/XInputDriver.h"
#include "tests/support/EmbeddedQuirn.h"

#include <functional>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

/** Counts the clicks the editor has seen to their release, wherever they land in it. */
struct PressCounter : juce::MouseListener
{
    int ups = 0;
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
};

struct ClickKeyboard : ::testing::Test
{
    quirntest::XServer server;   // first: DISPLAY is set before the framework's first X call
    const int errorsBefore = quirnhost::X11Session::errorCount();
    quirntest::EmbeddedQuirn q { server };
    quirntest::XInputDriver input;   // another client: the host's other window, the pointer, the keys
    unsigned long hostWindow = 0, pluginWindow = 0;
    PressCounter presses;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        ASSERT_TRUE (input.isOpen()) << "no X connection with XTest";
        ASSERT_TRUE (q.open()) << q.host.lastError();
        auto* peer = q.editor->getPeer();
        ASSERT_NE (peer, nullptr);
        pluginWindow = (unsigned long) peer->getNativeHandle();
        hostWindow = input.createWindow (1100, 900, 100, 60);   // clear of the editor's window
        ASSERT_NE (hostWindow, 0u);
        q.editor->addMouseListener (&presses, true);
    }

    void TearDown() override
    {
        if (q.editor != nullptr)
            q.editor->removeMouseListener (&presses);
        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }

    float raw (const char* id) { return q.processor->parameters.getRawParameterValue (id)->load(); }

    /** Runs the host's main thread until `done` holds, for at most ten seconds. Neither the
        editor's refresh nor the peer's focus query: both ask JUCE's X connection and wait for
        the answer, which reads the X events sent before it into a queue the message loop looks
        at only when more arrive. */
    bool waitFor (const std::function<bool()>& done) { return q.pumpUntil (done); }

    void setRaw (const char* id, float value)
    {
        auto* parameter = q.processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        q.host.pumpMainThreadFor (5);
    }

    /** The window's pixel at the centre of `c`. */
    juce::Point<int> centreOf (juce::Component& c)
    {
        return q.editor->getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    /** A point of the editor's own background: no child there. */
    juce::Point<int> backgroundPoint()
    {
        for (int y = 2; y < q.editor->getHeight(); y += 4)
            for (int x = 2; x < q.editor->getWidth(); x += 4)
                if (q.editor->getComponentAt (x, y) == q.editor)
                    return { x, y };
        return { -1, -1 };
    }

    /** The window has the X focus and `former` the keyboard. */
    void focusOn (juce::Component& former)
    {
        // The framework gives the keyboard to a component of the window once it has seen the
        // window get the focus.
        input.focus (pluginWindow);
        ASSERT_TRUE (waitFor ([&] { return q.editor->hasKeyboardFocus (true); }));
        former.grabKeyboardFocus();
        ASSERT_TRUE (waitFor ([&] { return former.hasKeyboardFocus (false); }));
    }

    /** As focusOn; then the host's other window takes the focus, and the framework has seen it go. */
    void loseFocusFrom (juce::Component& former)
    {
        ASSERT_NO_FATAL_FAILURE (focusOn (former));
        input.focus (hostWindow);
        ASSERT_TRUE (waitFor ([] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }))
            << "the framework did not see the window lose the focus";
    }

    /** A real click at `at` of the window, handled, and the window has the focus; with
        `focusLater`, the framework's own focus request for the click is refused (its time is
        older than the focus's last change) and the host hands the window the focus after it. */
    void click (juce::Point<int> at, bool focusLater)
    {
        if (focusLater)
            input.setUserTime (pluginWindow, 1);

        const int before = presses.ups;
        ASSERT_TRUE (input.click (pluginWindow, at.x, at.y));
        ASSERT_TRUE (waitFor ([&] { return presses.ups > before; })) << "the click did not arrive";

        if (focusLater)
        {
            EXPECT_FALSE (input.focusIsIn (pluginWindow)) << "the click took the focus itself";
            input.setUserTime (pluginWindow, -1);
            input.focus (pluginWindow);
        }
        ASSERT_TRUE (waitFor ([&] { return input.focusIsIn (pluginWindow); }));
    }

    /** A real key through the server (it goes where the X focus is), then runs the host until `done`. */
    bool typeUntil (const char* key, const std::function<bool()>& done)
    {
        return input.key (key) && waitFor (done);
    }
};

TEST_F (ClickKeyboard, AClickGivesTheKeyboardToWhatItClickedWheneverTheFocusComesBack)
{
    auto& e = *q.editor;
    auto& panel = *e.settingsPanel;

    struct Case
    {
        const char* what;
        bool inDrawer;                               // the drawer open, covering the rest
        std::function<juce::Component&()> former;    // where the keyboard was before the click
        std::function<juce::Point<int>()> where;     // the click, in the window
        const char* key;
        std::function<bool()> reached;               // what the key does on the control clicked
        std::function<bool()> untouched;             // what it would have done on the former one
    };

    int requestsBefore = 0;
    const Case cases[] = {
        { "Gate, then Down: the gate, not the accent that had the keyboard", false,
          [&]() -> juce::Component& { return *e.accentTwin; },
          [&] { return centreOf (*e.gateBox); }, "Down",
          [&] { return raw ("gate") == 39.0f; }, [&] { return raw ("accent") == 60.0f; } },
        { "the background, then Space: Generate, the first stop", false,
          [&]() -> juce::Component& { return *e.scaleToggle; },
          [&] { return backgroundPoint(); }, "space",
          [&] { return q.processor->generateRequestCount.load() > requestsBefore; },
          [&] { return raw ("scaleEnabled") == 0.0f; } },
        { "a channel cell of the drawer, then 3: the channel, not the density hidden behind the drawer", true,
          [&]() -> juce::Component& { return *e.densityDial; },
          [&] { return q.editor->getLocalArea (&panel, panel.channelAreas[1]).getCentre(); }, "3",
          [&] { return raw ("cpChan2") == 3.0f; }, [&] { return raw ("density") == 9.0f; } },
    };

    enum class Focus
    {
        kept,        // the window has had the focus all along
        withClick,   // the host's other window had it, and the click takes it
        afterClick   // the host's other window had it, and the host hands it over after the click
    };
    for (const auto focus : { Focus::kept, Focus::withClick, Focus::afterClick })
    {
        SCOPED_TRACE (focus == Focus::kept        ? "the window keeps the focus"
                      : focus == Focus::withClick ? "the click takes the focus"
                                                  : "the host hands the focus over after the click");

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            setRaw ("gate", 40.0f);
            setRaw ("accent", 60.0f);
            setRaw ("scaleEnabled", 0.0f);
            setRaw ("density", 9.0f);
            setRaw ("cpChan2", 2.0f);
            requestsBefore = q.processor->generateRequestCount.load();

            if (c.inDrawer != e.settingsOpen)
                e.toggleSettings();
            ASSERT_TRUE (waitFor ([&] {
                return ! panel.isTimerRunning() && (! c.inDrawer || ! panel.channelAreas[1].isEmpty());
            }));

            auto& former = c.former();
            if (focus == Focus::kept)
                ASSERT_NO_FATAL_FAILURE (focusOn (former));
            else
                ASSERT_NO_FATAL_FAILURE (loseFocusFrom (former));
            const auto at = c.where();
            ASSERT_GE (at.x, 0);
            ASSERT_NO_FATAL_FAILURE (click (at, focus == Focus::afterClick));

            EXPECT_TRUE (typeUntil (c.key, c.reached)) << "the key did not reach the control clicked";
            EXPECT_TRUE (c.untouched()) << "the key reached the control that had the keyboard before";
        }
    }
}

TEST_F (ClickKeyboard, AFocusThatComesBackWithoutAClickTakesTheKeyboardBackToWhereItWas)
{
    auto& e = *q.editor;
    setRaw ("accent", 60.0f);
    ASSERT_NO_FATAL_FAILURE (loseFocusFrom (*e.accentTwin));

    input.focus (pluginWindow);
    ASSERT_TRUE (waitFor ([&] { return e.accentTwin->hasKeyboardFocus (false); }));
    EXPECT_TRUE (typeUntil ("Down", [&] { return raw ("accent") == 59.0f; }));
}
} // namespace
