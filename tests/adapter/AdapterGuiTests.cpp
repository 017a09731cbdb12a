// The adapter's clap.gui around a probe processor whose editor is a plain JUCE editor with known
// limits: what the host is told, what it may ask, and who decides a size.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "clap/ClapAdapter.h"
#include "tests/support/MinimalProcessor.h"
#include "tests/support/XServer.h"
#include "tools/host/ClapHost.h"
#include "tools/host/EmbeddedEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace clapabi;
using quirnhost::ClapHost;

namespace
{
/** Editors alive now: they outlive the processor that made them when something goes wrong. */
int editorsAlive = 0;

/** Resizable within 200..800 x 100..400, opening at 300 x 150. */
struct ProbeEditor final : juce::AudioProcessorEditor
{
    explicit ProbeEditor (juce::AudioProcessor& p) : AudioProcessorEditor (p)
    {
        ++editorsAlive;
        setResizable (true, false);
        setResizeLimits (200, 100, 800, 400);
        setSize (300, 150);
    }

    ~ProbeEditor() override
    {
        // Reads its processor, as real editors do when they detach: a sanitizer build catches an
        // editor that outlives it.
        processorName = processor.getName();
        --editorsAlive;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkorange); }

    juce::String processorName;
};

struct EditorProbe final : quirntest::MinimalProcessor
{
    const juce::String getName() const override { return "EditorProbe"; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new ProbeEditor (*this); }
};

class AdapterGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] { return probe = new EditorProbe(); });
        ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
        gui = host.gui();
        ASSERT_NE (gui, nullptr);
    }

    void TearDown() override
    {
        host.destroyPlugin();
        EXPECT_EQ (editorsAlive, 0);
    }

    const Plugin* plugin() const { return host.plugin(); }

    bool create() { return gui->create (plugin(), kWindowApiX11, false); }

    juce::AudioProcessorEditor* editor() const { return probe->getActiveEditor(); }

    std::pair<uint32_t, uint32_t> size() const
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->getSize (plugin(), &w, &h));
        return { w, h };
    }

    std::pair<uint32_t, uint32_t> adjusted (uint32_t w, uint32_t h) const
    {
        EXPECT_TRUE (gui->adjustSize (plugin(), &w, &h));
        return { w, h };
    }

    void pump (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            host.pumpMainThread();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    /** An X server for the tests that embed the editor. It must outlive the plug-in: JUCE keeps
        its connection until its last instance goes. */
    quirnhost::X11Session& startX()
    {
        server = std::make_unique<quirntest::XServer>();
        return server->x();
    }

    std::unique_ptr<quirntest::XServer> server;
    ClapHost host;
    EditorProbe* probe = nullptr;
    const PluginGui* gui = nullptr;
};

using Size = std::pair<uint32_t, uint32_t>;

// ============================================================================= without X
TEST_F (AdapterGui, EmbeddedX11IsTheOneWindowKind)
{
    EXPECT_TRUE (gui->isApiSupported (plugin(), kWindowApiX11, false));
    EXPECT_FALSE (gui->isApiSupported (plugin(), kWindowApiX11, true));
    EXPECT_FALSE (gui->isApiSupported (plugin(), "wayland", false));
    EXPECT_FALSE (gui->isApiSupported (plugin(), nullptr, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->getPreferredApi (plugin(), &api, &floating));
    EXPECT_STREQ (api, kWindowApiX11);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (plugin(), kWindowApiX11, true));
    EXPECT_FALSE (gui->create (plugin(), "cocoa", false));
    EXPECT_EQ (editorsAlive, 0);
    EXPECT_FALSE (gui->setTransient (plugin(), nullptr));
}

TEST_F (AdapterGui, CreateMakesOneEditorAndDestroyDeletesIt)
{
    // nothing to size or show before create
    uint32_t w = 0, h = 0;
    EXPECT_FALSE (gui->getSize (plugin(), &w, &h));
    EXPECT_FALSE (gui->show (plugin()));
    gui->destroy (plugin());

    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (create());
        EXPECT_FALSE (create());   // one editor at a time
        EXPECT_EQ (editorsAlive, 1);
        ASSERT_NE (editor(), nullptr);
        EXPECT_EQ (size(), Size (300, 150));

        gui->destroy (plugin());
        EXPECT_EQ (editorsAlive, 0);
        EXPECT_EQ (editor(), nullptr);   // the processor was told before the editor went
    }
}

TEST_F (AdapterGui, SizesArePhysicalPixelsWithinTheEditorsLimits)
{
    ASSERT_TRUE (create());
    EXPECT_TRUE (gui->canResize (plugin()));
    GuiResizeHints hints {};
    ASSERT_TRUE (gui->getResizeHints (plugin(), &hints));
    EXPECT_TRUE (hints.canResizeHorizontally);
    EXPECT_TRUE (hints.canResizeVertically);
    EXPECT_FALSE (hints.preserveAspectRatio);

    for (double bad : { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE (gui->setScale (plugin(), bad)) << bad;

    ASSERT_TRUE (gui->setScale (plugin(), 2.0));
    EXPECT_EQ (size(), Size (600, 300));
    EXPECT_EQ (editor()->getWidth(), 300);   // the editor keeps its own size, drawn twice as large

    // the limits 200..800 x 100..400, doubled; a size inside them comes back as it went
    EXPECT_EQ (adjusted (1, 1), Size (400, 200));
    EXPECT_EQ (adjusted (5000, 5000), Size (1600, 800));
    EXPECT_EQ (adjusted (501, 333), Size (501, 333));

    EXPECT_FALSE (gui->setSize (plugin(), 1, 1));   // not a size the editor can take
    EXPECT_EQ (size(), Size (600, 300));
    ASSERT_TRUE (gui->setSize (plugin(), 1000, 500));
    EXPECT_EQ (size(), Size (1000, 500));
    EXPECT_EQ (editor()->getWidth(), 500);
    EXPECT_EQ (editor()->getHeight(), 250);
    EXPECT_EQ (host.requestResizeCount(), 0);   // the host's own change is not asked back of it

    ASSERT_TRUE (gui->setScale (plugin(), 1.5));
    EXPECT_EQ (size(), Size (750, 375));
    EXPECT_EQ (adjusted (1, 1), Size (300, 150));
}

TEST_F (AdapterGui, TheEditorsOwnResizeAsksTheHost)
{
    ASSERT_TRUE (create());
    ASSERT_TRUE (gui->setScale (plugin(), 2.0));

    std::vector<Size> asked;
    bool grant = true;
    host.setGuiResizeHandler ([&] (uint32_t w, uint32_t h) {
        asked.emplace_back (w, h);
        return grant;
    });

    editor()->setSize (400, 200);   // as a section opening or the resize corner does
    ASSERT_EQ (asked, std::vector<Size> ({ { 800, 400 } }));
    EXPECT_EQ (size(), Size (800, 400));

    grant = false;
    editor()->setSize (500, 250);
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked.back(), Size (1000, 500));
    EXPECT_EQ (size(), Size (800, 400));      // refused: the editor goes back into the room it has
    EXPECT_EQ (editor()->getWidth(), 400);
    EXPECT_EQ (editor()->getHeight(), 200);
    EXPECT_EQ (asked.size(), 2u);             // and going back asks nothing

    host.setGuiResizeHandler (nullptr);
}

TEST_F (AdapterGui, CallsOffTheMainThreadAreRefused)
{
    bool created = true;
    std::thread ([&] { created = create(); }).join();
    EXPECT_FALSE (created);
    EXPECT_EQ (editorsAlive, 0);

    ASSERT_TRUE (create());
    bool anyAccepted = false;
    std::thread ([&] {
        uint32_t w = 500, h = 300;
        const char* api = nullptr;
        bool floating = false;
        Window window { kWindowApiX11, {} };
        window.x11 = 1;
        anyAccepted = gui->isApiSupported (plugin(), kWindowApiX11, false) || gui->getPreferredApi (plugin(), &api, &floating)
                   || gui->setScale (plugin(), 2.0) || gui->getSize (plugin(), &w, &h) || gui->canResize (plugin())
                   || gui->adjustSize (plugin(), &w, &h) || gui->setSize (plugin(), 500, 300)
                   || gui->setParent (plugin(), &window) || gui->show (plugin()) || gui->hide (plugin());
        gui->destroy (plugin());
    }).join();

    EXPECT_FALSE (anyAccepted);
    EXPECT_EQ (editorsAlive, 1);   // destroy from elsewhere left it alone
    EXPECT_EQ (size(), Size (300, 150));
}

TEST_F (AdapterGui, DestroyingThePluginClosesItsOpenEditorFirst)
{
    ASSERT_TRUE (create());
    ASSERT_EQ (editorsAlive, 1);
    host.destroyPlugin();   // without destroy: a host closing a project with the editor open
    EXPECT_EQ (editorsAlive, 0);
    probe = nullptr;
}

// ============================================================================= under X
TEST_F (AdapterGui, SetParentTakesOnlyAWindowThatExists)
{
    auto& x = startX();
    ASSERT_TRUE (server->isOpen()) << server->problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();

    ASSERT_TRUE (create());
    const auto gone = x.createParentWindow (10, 10);
    x.destroyWindow (gone);

    Window window {};
    window.api = "cocoa";
    window.x11 = x.createParentWindow (300, 150);
    EXPECT_FALSE (gui->setParent (plugin(), nullptr));
    EXPECT_FALSE (gui->setParent (plugin(), &window));
    window.api = kWindowApiX11;
    const auto parent = window.x11;
    window.x11 = 0;
    EXPECT_FALSE (gui->setParent (plugin(), &window));
    window.x11 = gone;
    EXPECT_FALSE (gui->setParent (plugin(), &window));
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);   // the plug-in's check reported nothing to the host
    EXPECT_TRUE (x.children (parent).empty());

    window.x11 = parent;
    ASSERT_TRUE (gui->setParent (plugin(), &window));
    ASSERT_TRUE (gui->show (plugin()));
    pump (50);

    const auto kids = x.children (parent);
    ASSERT_EQ (kids.size(), 1u);
    quirnhost::X11Session::Geometry g;
    ASSERT_TRUE (x.geometry (kids[0], g));
    EXPECT_EQ (g.parent, parent);
    EXPECT_EQ (g.width, 300u);
    EXPECT_EQ (g.height, 150u);
    EXPECT_EQ (g.depth, 32u);   // not opaque: an ARGB window
    EXPECT_TRUE (g.viewable);

    // a second parent: the editor's window moves over
    const auto other = x.createParentWindow (300, 150);
    window.x11 = other;
    ASSERT_TRUE (gui->setParent (plugin(), &window));
    pump (20);
    EXPECT_TRUE (x.children (parent).empty());
    EXPECT_EQ (x.children (other).size(), 1u);

    ASSERT_TRUE (gui->hide (plugin()));
    pump (20);
    ASSERT_TRUE (x.geometry (x.children (other).at (0), g));
    EXPECT_FALSE (g.viewable);

    gui->destroy (plugin());
    x.sync();
    EXPECT_TRUE (x.children (other).empty());
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    x.destroyWindow (parent);
    x.destroyWindow (other);
}

TEST_F (AdapterGui, AnEmbeddingHostsWindowFollowsTheEditor)
{
    auto& x = startX();
    ASSERT_TRUE (server->isOpen()) << server->problem();
    const int errorsBefore = quirnhost::X11Session::errorCount();

    quirnhost::EmbeddedEditor embedded (host, x);
    ASSERT_TRUE (embedded.open ({ 2.0, 0, 0 })) << embedded.lastError();
    pump (50);

    quirnhost::X11Session::Geometry g;
    ASSERT_TRUE (x.geometry (embedded.parentWindow(), g));
    EXPECT_EQ (g.width, 600u);
    EXPECT_EQ (g.height, 300u);

    editor()->setSize (350, 120);
    pump (50);
    ASSERT_TRUE (x.geometry (embedded.parentWindow(), g));
    EXPECT_EQ (g.width, 700u);
    EXPECT_EQ (g.height, 240u);
    ASSERT_TRUE (x.geometry (embedded.pluginWindow(), g));
    EXPECT_EQ (g.width, 700u);
    EXPECT_EQ (g.height, 240u);

    // what the window shows is the editor's own painting, at the host's scale
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE (x.grab (embedded.pluginWindow(), w, h, rgba));
    ASSERT_EQ (w, 700u);
    const auto* centre = &rgba[((size_t) (h / 2) * w + w / 2) * 4];
    const auto orange = juce::Colours::darkorange;
    EXPECT_EQ (centre[0], orange.getRed());
    EXPECT_EQ (centre[1], orange.getGreen());
    EXPECT_EQ (centre[2], orange.getBlue());

    embedded.close();
    EXPECT_EQ (editorsAlive, 0);
    EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
}
} // namespace
