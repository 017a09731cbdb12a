#pragma once

// Quirn loaded through the adapter into the test host, its editor embedded in an X11 window of
// the host's as an X11 host embeds it. The editor's own timer is stopped, so a test's ticks are
// the only ones; request_resize resizes the host's window when the host grants it. Include gtest
// before this header: the X11 headers JUCE pulls in define macros gtest uses as names.

#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <functional>
#include <utility>
#include <vector>

namespace quirntest
{
using WindowSize = std::pair<uint32_t, uint32_t>;

/** Quirn loaded through the adapter into the test host, in a home of its own. */
struct LoadedQuirn
{
    ScopedHome home;
    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;

    bool load()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] {
            return processor = new NewProjectAudioProcessor();
        });
        return host.loadEntry (&entry) && host.createPlugin() && host.gui() != nullptr;
    }

    /** set_parent with an X11 window, then show. */
    bool embedIn (unsigned long parent)
    {
        clapabi::Window window {};
        window.api = clapabi::kWindowApiX11;
        window.x11 = parent;
        return host.gui()->setParent (host.plugin(), &window) && host.gui()->show (host.plugin());
    }
};

/** Quirn embedded as an X11 host embeds it: create, set_scale, get_size, a host window of that
    size, set_parent, show. */
struct EmbeddedQuirn : LoadedQuirn
{
    XServer& server;
    NewProjectAudioProcessorEditor* editor = nullptr;
    unsigned long parent = 0;
    bool grant = true;
    std::vector<WindowSize> requests;
    WindowSize sizeAtOpen {};   // what get_size said before the host made its window

    explicit EmbeddedQuirn (XServer& s) : server (s) {}

    ~EmbeddedQuirn()
    {
        if (auto* gui = host.gui(); gui != nullptr && editor != nullptr)
            gui->destroy (host.plugin());
        host.pumpMainThread();
        if (parent != 0)
            server.x().destroyWindow (parent);
    }

    /** Loads Quirn; `beforeEditor` may then set the project up (load a state, say) before the
        editor opens at the host's `scale`. */
    bool open (double scale = 1.0, const std::function<bool()>& beforeEditor = {})
    {
        if (! load() || (beforeEditor && ! beforeEditor()))
            return false;

        const auto* gui = host.gui();
        const auto* p = host.plugin();
        uint32_t w = 0, h = 0;
        if (! gui->create (p, clapabi::kWindowApiX11, false) || ! gui->setScale (p, scale) || ! gui->getSize (p, &w, &h))
            return false;

        sizeAtOpen = { w, h };
        parent = server.x().createParentWindow (w, h);
        if (! embedIn (parent))
            return false;

        host.setGuiResizeHandler ([this] (uint32_t width, uint32_t height) {
            requests.emplace_back (width, height);
            if (grant)
                server.x().resizeWindow (parent, width, height);
            return grant;
        });

        host.pumpMainThreadFor (100);
        editor = dynamic_cast<NewProjectAudioProcessorEditor*> (processor->getActiveEditor());
        if (editor == nullptr)
            return false;
        editor->stopTimer();
        return true;
    }

    /** One tick of the editor's refresh, the host's main thread and the X server. */
    void tick()
    {
        static_cast<juce::Timer&> (*editor).timerCallback();
        host.pumpMainThread();
        server.x().sync();
    }

    WindowSize sizeOf (unsigned long window)
    {
        quirnhost::X11Session::Geometry g;
        return server.x().geometry (window, g) ? WindowSize (g.width, g.height) : WindowSize (0, 0);
    }

    WindowSize pluginWindow()
    {
        const auto children = server.x().children (parent);
        return children.empty() ? WindowSize (0, 0) : sizeOf (children.back());
    }

    /** A click where the canvas point (x, y) shows in the plug-in's window, as the server delivers
        a user's click (the host's scale is 1, so window pixels are the editor's). */
    bool clickCanvas (int x, int y)
    {
        const auto at = [] (int v, float scale, float offset) { return juce::roundToInt ((float) v * scale + offset); };
        const bool sent = server.x().click (parent, at (x, editor->uiScale, editor->canvasOffsetX),
                                            at (y, editor->uiScale, editor->canvasOffsetY));
        server.x().sync();
        return sent;
    }

    /** Runs the host's main thread, the editor's refresh left stopped, until `done` holds, for
        at most ten seconds (a loaded machine may be slow). */
    template <typename Done>
    bool pumpUntil (Done&& done)
    {
        return repeatUntil (done, [this] { host.pumpMainThread(); });
    }

    /** Ticks until `done` holds, for at most ten seconds (a loaded machine may be slow). */
    template <typename Done>
    bool tickUntil (Done&& done)
    {
        return repeatUntil (done, [this] { tick(); });
    }

private:
    template <typename Done, typename Step>
    static bool repeatUntil (Done& done, Step&& step)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            step();
            juce::Thread::sleep (1);
        }
        return true;
    }
};

/** The plug-in's saved "editorUI" scale, through the host's clap.state save; -1 when there is
    none. */
inline double savedEditorScale (quirnhost::ClapHost& host)
{
    const auto bytes = host.saveState();
    if (! bytes.has_value())
        return -1.0;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes->data(), (int) bytes->size());
    const auto* ui = xml != nullptr ? xml->getChildByName ("editorUI") : nullptr;
    return ui != nullptr ? ui->getDoubleAttribute ("scale", -1.0) : -1.0;
}
} // namespace quirntest
