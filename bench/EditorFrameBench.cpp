// The whole editor as a host shows it, frame by frame:
//
//   BM_EditorFramePaint/<scale 1|2>/<theme 0..2>/<drawer 0|1>
//       one full-editor paint with every section open (expanded grid, modulation and slots
//       panels; the settings drawer too when asked), the transport running (blocks processed
//       and the editor's refresh tick between frames, neither timed) and the grid modulated.
//   BM_EditorOpenClose
//       the editor opened (construction, first layout, first paint into its window) and closed
//       (destroyed, its messages drained), on a window of its own under X.
//   BM_EditorRepaintsPerSecond/<playing 0|1>
//       the window's repaints over two seconds of the 60 Hz refresh, transport stopped with
//       nothing animating (the goal is none), and playing.
//   BM_ResidentMemory
//       the process's resident memory (VmRSS): the framework alone, one instance, one with its
//       editor open, and 16 instances.
//
// The refresh tick itself, idle and busy, is BM_EditorRefreshTick (EditorRefreshBench.cpp).

#include "bench/BenchSupport.h"
#include "editor/PluginEditor.h"
#include "editor/panels/Panels.h"
#include "tests/support/EditorOnScreen.h"
#include "tests/support/XServer.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using Clock = std::chrono::steady_clock;

void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

void openEverySection (Editor& e, bool drawer)
{
    if (drawer)
    {
        e.toggleSettings();   // the drawer opens every section with it
        // ... and slides in on its own timer: finish the slide, so the frame is the open drawer
        // (the slide's first frame has it still outside the canvas, under a clear scrim).
        auto& panel = *e.settingsPanel;
        for (int tick = 0; tick < 200 && panel.isTimerRunning(); ++tick)
            panel.timerCallback();
    }
    else
    {
        e.toggleExpanded();
        e.toggleModPanel();
        e.toggleSlotsPanel();
    }
}

void BM_EditorFramePaint (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    quirnbench::modulateGrid (processor);
    quirntest::BlockRunner blocks (processor);
    blocks.run (4);

    std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditor());
    auto& editor = dynamic_cast<Editor&> (*owned);
    editor.stopTimer();
    const int scale = (int) state.range (0), theme = (int) state.range (1);
    const bool drawer = state.range (2) != 0;
    editor.applyTheme (theme);
    openEverySection (editor, drawer);
    static_cast<juce::Timer&> (editor).timerCallback();
    editor.setSize (732 * scale, editor.sectionHeight() * scale);
    juce::Image frame (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        // A 60 Hz frame of blocks at 48 kHz, and the refresh that follows the engine.
        state.PauseTiming();
        blocks.run (2);
        static_cast<juce::Timer&> (editor).timerCallback();
        state.ResumeTiming();

        juce::Graphics g (frame);
        editor.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    state.SetLabel (editor.themes[(size_t) theme].name.toStdString() + (drawer ? ", drawer open" : "")
                    + ", " + std::to_string (editor.getWidth()) + "x" + std::to_string (editor.getHeight()));
    processor.editorBeingDeleted (&editor);
    owned.reset();
    drainMessages();
}
BENCHMARK (BM_EditorFramePaint)->ArgsProduct ({ { 1, 2 }, { 0, 1, 2 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

/** The server, or a skipped benchmark that says why there is none. */
bool haveServer (benchmark::State& state)
{
    auto& server = quirnbench::xServer();
    if (! server.isOpen())
        state.SkipWithError (server.problem().c_str());
    return server.isOpen();
}

void BM_EditorOpenClose (benchmark::State& state)
{
    quirnbench::useScratchHome();
    if (! haveServer (state))
        return;
    juce::ScopedJuceInitialiser_GUI gui;

    NewProjectAudioProcessor processor;
    { quirntest::EditorOnScreen warm (processor); }   // the font's and the look-and-feel's first use

    double closeSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        auto screen = std::make_unique<quirntest::EditorOnScreen> (processor);
        if (auto* peer = screen->holder.getPeer())
            peer->performAnyPendingRepaintsNow();
        const auto opened = Clock::now();
        screen.reset();
        const auto closed = Clock::now();

        state.SetIterationTime (std::chrono::duration<double> (opened - start).count());
        closeSeconds += std::chrono::duration<double> (closed - opened).count();
    }
    state.counters["close_ms"] = benchmark::Counter (closeSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_EditorOpenClose)->UseManualTime()->Iterations (30)->Unit (benchmark::kMillisecond);

void BM_EditorRepaintsPerSecond (benchmark::State& state)
{
    quirnbench::useScratchHome();
    if (! haveServer (state))
        return;
    juce::ScopedJuceInitialiser_GUI gui;

    const bool playing = state.range (0) != 0;
    NewProjectAudioProcessor processor;
    quirntest::BlockRunner blocks (processor);
    blocks.head.playing = playing;
    blocks.run (4);
    quirntest::EditorOnScreen screen (processor);

    // Blocks as a host's audio callback would deliver them in the time the loop waited.
    auto lastBlock = Clock::now();
    const auto keepPlaying = [&] {
        const auto now = Clock::now();
        const int due = (int) (std::chrono::duration<double> (now - lastBlock).count() * 48000.0 / blocks.block);
        if (due > 0)
        {
            blocks.run (due);
            lastBlock = now;
        }
    };
    screen.pumpFor (std::chrono::seconds (2), keepPlaying);   // opened, first painted, settled

    double perSecond = 0.0;
    for (auto _ : state)
    {
        const int before = screen.holder.paints;
        screen.pumpFor (std::chrono::seconds (2), keepPlaying);
        perSecond = (screen.holder.paints - before) / 2.0;
    }
    state.counters["repaints_per_s"] = perSecond;
    state.SetLabel (playing ? "playing" : "at rest");
}
BENCHMARK (BM_EditorRepaintsPerSecond)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ResidentMemory (benchmark::State& state)
{
    quirnbench::useScratchHome();
    if (! haveServer (state))
        return;
    juce::ScopedJuceInitialiser_GUI gui;

    for (auto _ : state)
    {
        const long base = quirntest::residentKb();
        auto first = std::make_unique<NewProjectAudioProcessor>();
        first->prepareToPlay (48000.0, 512);
        const long one = quirntest::residentKb();

        long withEditor = 0;
        {
            quirntest::EditorOnScreen screen (*first);
            screen.pumpFor (std::chrono::milliseconds (300));
            withEditor = quirntest::residentKb();
        }

        std::vector<std::unique_ptr<NewProjectAudioProcessor>> more;
        for (int i = 1; i < 16; ++i)
        {
            more.push_back (std::make_unique<NewProjectAudioProcessor>());
            more.back()->prepareToPlay (48000.0, 512);
        }
        const long sixteen = quirntest::residentKb();

        state.counters["process_MB"] = base / 1024.0;
        state.counters["one_MB"] = (one - base) / 1024.0;
        state.counters["editor_MB"] = (withEditor - one) / 1024.0;
        state.counters["sixteen_MB"] = (sixteen - base) / 1024.0;
        state.counters["total16_MB"] = sixteen / 1024.0;
    }
    state.SetLabel ("MB over the framework alone; process_MB and total16_MB are the whole process");
}
BENCHMARK (BM_ResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
