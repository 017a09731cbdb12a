// Quirn's editor through the CLAP adapter, in-process, as a host opens it: without an X server
// (created and run, never shown) and under one (embedded in a window of the test's own).

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <thread>

using namespace clapabi;
using quirnhost::ClapHost;
using quirnhost::X11Session;

namespace
{
/** Quirn's processor behind the adapter, loaded by the headless host under the test's HOME. */
struct QuirnInProcess
{
    quirntest::ScopedHome home;
    ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;
    const PluginGui* gui = nullptr;

    bool open()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] {
            return processor = new NewProjectAudioProcessor();
        });
        if (! host.loadEntry (&entry) || ! host.createPlugin())
            return false;
        gui = host.gui();
        return gui != nullptr;
    }

    const Plugin* plugin() const { return host.plugin(); }

    void pump (std::chrono::milliseconds duration) { host.pumpMainThreadFor ((int) duration.count()); }
};

/** Blocks of 256 frames at 48 kHz on a thread of their own, the transport playing. */
class AudioThread
{
public:
    explicit AudioThread (ClapHost& h) : host (h)
    {
        thread = std::thread ([this] {
            quirnhost::TransportState t;
            while (! stop)
            {
                host.process (256, t);
                t.ppq += 256.0 / 48000.0 * t.tempo / 60.0;
                t.seconds += 256.0 / 48000.0;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    ClapHost& host;
    std::atomic<bool> stop { false };
    std::thread thread;
};

int openFileDescriptors()
{
    int count = 0;
    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (readdir (dir) != nullptr)
            ++count;
        closedir (dir);
    }
    return count;
}

/** No X server for the scope: what the editor does without one. An unset DISPLAY is not
    enough: the framework then tries ":0.0", which an Xvfb of a test running in parallel may hold
    (and take away mid-test). A display number no test server is started on reaches nothing. */
struct NoDisplay
{
    NoDisplay()
    {
        if (const char* d = std::getenv ("DISPLAY"))
            previous = d;
        ::setenv ("DISPLAY", ":32767", 1);
    }
    ~NoDisplay()
    {
        if (! previous.empty())
            ::setenv ("DISPLAY", previous.c_str(), 1);
        else
            ::unsetenv ("DISPLAY");
    }
    std::string previous;
};

// ============================================================================= without X
TEST (QuirnEditorWithoutX, OpeningAndRunningTheEditorSendsTheHostNoParameterChange)
{
    NoDisplay noX;
    QuirnInProcess q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    ASSERT_TRUE (q.host.activate (48000.0, 1, 256));

    // Blocks carry whatever the processor queued for the host; the host pumps between them.
    quirnhost::TransportState t;
    const auto run = [&] (std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            q.host.process (256, t);
            q.pump (std::chrono::milliseconds (5));
        }
    };

    // What the processor reports of itself after it is made (its timer writing the selectors'
    // cells back) is over before the editor opens.
    run (std::chrono::milliseconds (300));
    q.host.clearOutputEvents();
    const auto flushesBefore = q.host.requestFlushCount();

    // The editor's timers, delayed refreshes and asynchronous selections all run while the host
    // pumps.
    ASSERT_TRUE (q.gui->create (q.plugin(), kWindowApiX11, false));
    ASSERT_NE (q.processor->getActiveEditor(), nullptr);
    run (std::chrono::milliseconds (500));

    // Closed within 1.2 s of opening: its delayed refreshes come due after it and find it gone.
    q.gui->destroy (q.plugin());
    EXPECT_EQ (q.processor->getActiveEditor(), nullptr);
    run (std::chrono::milliseconds (800));
    q.host.deactivate();
    q.pump (std::chrono::milliseconds (10));

    for (const auto& e : q.host.outputEvents())
        EXPECT_TRUE (e.type != kEventParamValue && e.type != kEventParamGestureBegin && e.type != kEventParamGestureEnd)
            << "event " << e.type << " for parameter " << e.paramId;
    EXPECT_EQ (q.host.requestFlushCount(), flushesBefore);
}

// ============================================================================= under X
TEST (QuirnEditorUnderX, FiftyEmbeddedOpeningsLeaveNoTrace)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    auto& x = server.x();
    const int errorsBefore = X11Session::errorCount();

    QuirnInProcess q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    ASSERT_TRUE (q.host.activate (48000.0, 1, 256));
    AudioThread audio (q.host);

    // The host's window takes every size the editor asks for (its screen fit, for one).
    const auto parent = x.createParentWindow (1, 1);
    q.host.setGuiResizeHandler ([&x, parent] (uint32_t w, uint32_t h) {
        x.resizeWindow (parent, w, h);
        return true;
    });
    const auto* p = q.plugin();
    const int fdsWithoutX = q.host.fdCount();

    /** The plug-in's window: a child of the test's window, as large as get_size says. */
    const auto checkWindow = [&] (unsigned long window, bool shown) {
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (q.gui->getSize (p, &w, &h));
        X11Session::Geometry g;
        ASSERT_TRUE (x.geometry (window, g));
        EXPECT_EQ (g.parent, parent);
        EXPECT_EQ (g.width, w);
        EXPECT_EQ (g.height, h);
        EXPECT_EQ (g.viewable, shown);
    };
    int hostFds = -1, processFds = -1;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        const double scale = 1.0 + cycle % 2;

        ASSERT_TRUE (q.gui->create (p, kWindowApiX11, false));
        ASSERT_TRUE (q.gui->setScale (p, scale));
        auto* editor = q.processor->getActiveEditor();
        ASSERT_NE (editor, nullptr);
        // The sizes below grow past what the window fitting allows on this screen (and out of the
        // canvas's proportion); left running, its timer would ask this host for another size in
        // the middle of a cycle. The fitting has tests of its own.
        if (auto* ticks = dynamic_cast<juce::Timer*> (editor))
            ticks->stopTimer();

        // the editor's own size, at the host's scale
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (q.gui->getSize (p, &w, &h));
        EXPECT_EQ (w, (uint32_t) juce::roundToInt (editor->getWidth() * scale));
        EXPECT_EQ (h, (uint32_t) juce::roundToInt (editor->getHeight() * scale));

        x.resizeWindow (parent, w, h);
        Window window {};
        window.api = kWindowApiX11;
        window.x11 = parent;
        ASSERT_TRUE (q.gui->setParent (p, &window));
        ASSERT_TRUE (q.gui->show (p));
        q.pump (std::chrono::milliseconds (10));

        const auto kids = x.children (parent);
        ASSERT_EQ (kids.size(), 1u);
        checkWindow (kids[0], true);

        // the smallest size the editor's limits allow, and another one they allow as it is: a
        // larger one at the host's scale 1, a smaller one at 2, where the editor is as wide as
        // this screen lets it be
        const auto* limits = editor->getConstrainer();
        ASSERT_NE (limits, nullptr);
        uint32_t aw = 1, ah = 1;
        ASSERT_TRUE (q.gui->adjustSize (p, &aw, &ah));
        EXPECT_EQ (aw, (uint32_t) std::max (1.0, std::ceil (limits->getMinimumWidth() * scale)));
        EXPECT_EQ (ah, (uint32_t) std::max (1.0, std::ceil (limits->getMinimumHeight() * scale)));

        const int step = scale > 1.0 ? -1 : 1;
        const uint32_t wanted = w + (uint32_t) (40 * step), wantedHeight = h + (uint32_t) (20 * step);
        ASSERT_LE (wanted, limits->getMaximumWidth() * scale);
        ASSERT_GE (wanted, limits->getMinimumWidth() * scale);
        uint32_t nw = wanted, nh = wantedHeight;
        ASSERT_TRUE (q.gui->adjustSize (p, &nw, &nh));
        EXPECT_EQ (nw, wanted);
        EXPECT_EQ (nh, wantedHeight);
        ASSERT_TRUE (q.gui->setSize (p, nw, nh));
        x.resizeWindow (parent, nw, nh);
        q.pump (std::chrono::milliseconds (10));

        ASSERT_TRUE (q.gui->getSize (p, &w, &h));
        EXPECT_EQ (w, nw);
        EXPECT_EQ (h, nh);
        checkWindow (kids[0], true);

        ASSERT_TRUE (q.gui->hide (p));
        q.pump (std::chrono::milliseconds (2));
        checkWindow (kids[0], false);

        q.gui->destroy (p);
        x.sync();
        EXPECT_TRUE (x.children (parent).empty());
        EXPECT_EQ (q.processor->getActiveEditor(), nullptr);
        q.pump (std::chrono::milliseconds (2));

        // JUCE's X connection stays from the first opening on; nothing else may pile up
        if (cycle == 0)
        {
            hostFds = q.host.fdCount();
            processFds = openFileDescriptors();
            EXPECT_GT (hostFds, fdsWithoutX);   // the host polls JUCE's X connection for it
        }
    }

    // The last editor's delayed refreshes (up to 1.2 s after it opened) come due after it closed
    // and must find it gone. Left pending, JUCE would drop them unrun when its last instance goes.
    q.pump (std::chrono::milliseconds (1300));

    EXPECT_EQ (q.host.fdCount(), hostFds);
    EXPECT_EQ (openFileDescriptors(), processFds);
    EXPECT_EQ (X11Session::errorCount(), errorsBefore);
    EXPECT_GT (audio.blocks, 0);
    q.host.setGuiResizeHandler (nullptr);
    x.destroyWindow (parent);
}
} // namespace
