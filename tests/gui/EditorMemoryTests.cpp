// Quirn's editor over many openings and at rest: the memory a hundred open/close cycles through
// the adapter's clap.gui leave behind (run under the address sanitizer too, where the leak check
// at exit covers them, and the plug-in is unloaded within a second of the last opening, when
// anything the editor left scheduled would still be pending), and the window's repaints when
// nothing moves.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "tests/support/EditorOnScreen.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <algorithm>
#include <chrono>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
 #define QUIRN_UNDER_ASAN 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define QUIRN_UNDER_ASAN 1
 #endif
#endif

#if defined(__SANITIZE_THREAD__)
 #define QUIRN_UNDER_TSAN 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define QUIRN_UNDER_TSAN 1
 #endif
#endif

using namespace clapabi;

namespace
{
constexpr int cycles = 100;
// The framework's caches (fonts, images, the X connection) fill first. Not used under the address
// sanitizer, whose quarantine keeps freed memory resident.
[[maybe_unused]] constexpr int settlingCycles = 10;

TEST (QuirnEditorMemory, AHundredOpenAndCloseCyclesThroughTheAdapterLeaveMemoryFlat)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;

    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [&processor] {
        return processor = new NewProjectAudioProcessor();
    });
    ASSERT_TRUE (host.loadEntry (&entry) && host.createPlugin()) << host.lastError();
    const auto* gui = host.gui();
    ASSERT_NE (gui, nullptr);
    const auto* plugin = host.plugin();
    const auto parent = server.x().createParentWindow (800, 400);

    std::vector<long> resident;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        ASSERT_TRUE (gui->create (plugin, kWindowApiX11, false));
        Window window {};
        window.api = kWindowApiX11;
        window.x11 = parent;
        ASSERT_TRUE (gui->setParent (plugin, &window));
        ASSERT_TRUE (gui->show (plugin));
        host.pumpMainThreadFor (15);   // mapped, painted, a refresh tick or two
        ASSERT_NE (processor->getActiveEditor(), nullptr);
        ASSERT_TRUE (gui->hide (plugin));
        gui->destroy (plugin);
        host.pumpMainThreadFor (2);
        ASSERT_EQ (processor->getActiveEditor(), nullptr);
        resident.push_back (quirntest::residentKb());
    }

    host.destroyPlugin();
    server.x().destroyWindow (parent);

#if QUIRN_UNDER_ASAN
    // The sanitizer holds freed memory back in quarantine: the leak check at exit is the test.
#elif QUIRN_UNDER_TSAN
    // The thread sanitizer's allocator and the access history it keeps grow the resident size
    // with every cycle's work, leak or not: there the cycles are run for their races only.
#else
    // Flat after the first cycles: the highest figure of the later cycles within 1 MB of the
    // figure the settling ended at. Measured spread on an idle machine: a few hundred kB.
    const long settled = resident[(size_t) settlingCycles - 1];
    const long highest = *std::max_element (resident.begin() + settlingCycles, resident.end());
    ::testing::Test::RecordProperty ("resident_kB_first", (int) resident.front());
    ::testing::Test::RecordProperty ("resident_kB_settled", (int) settled);
    ::testing::Test::RecordProperty ("resident_kB_highest_later", (int) highest);
    ::testing::Test::RecordProperty ("resident_kB_last", (int) resident.back());
    EXPECT_LE (highest - settled, 1024) << "resident kB after cycle " << settlingCycles << ": " << settled
                                        << ", highest later: " << highest;
#endif
}

/** The editor's repaints per second over two seconds, once it has settled; what repainted goes
    into `what`. */
double repaintsPerSecond (bool playing, std::string& what)
{
    NewProjectAudioProcessor processor;
    quirntest::BlockRunner blocks (processor);
    blocks.head.playing = playing;
    blocks.run (4);
    quirntest::EditorOnScreen screen (processor);

    auto lastBlock = std::chrono::steady_clock::now();
    const auto keepPlaying = [&] {
        const auto now = std::chrono::steady_clock::now();
        const int due = (int) (std::chrono::duration<double> (now - lastBlock).count() * 48000.0 / blocks.block);
        if (due > 0)
        {
            blocks.run (due);
            lastBlock = now;
        }
    };
    screen.pumpFor (std::chrono::seconds (2), keepPlaying);   // opened, first painted, settled
    const int before = screen.holder.paints;
    screen.holder.areas.clear();
    screen.pumpFor (std::chrono::seconds (2), keepPlaying);
    what = screen.holder.describe();
    return (screen.holder.paints - before) / 2.0;
}

TEST (QuirnEditorAtRest, NothingRepaintsWhenNothingMovesAndThePlayMarkerDoesWhilePlaying)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;
    juce::ScopedJuceInitialiser_GUI gui;

    std::string what;
    EXPECT_EQ (repaintsPerSecond (false, what), 0.0) << "the window repaints with the transport stopped: " << what;
    // The counter counts: the play marker moves every step while playing.
    EXPECT_GT (repaintsPerSecond (true, what), 1.0);
}
} // namespace
