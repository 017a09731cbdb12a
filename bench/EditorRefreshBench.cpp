// The cost of one tick of the editor's 60 Hz refresh: idle, and with the grid's targets
// modulated (the grid repaints every tick then); with the editor off the desktop, and embedded in
// a host window under X, where every tick reads the window sizes from the events queued on the
// editor's own X connection (nothing queued: nothing is sent, no answer awaited).
//
//   BM_EditorRefreshTick/<modulated 0|1>/<embedded 0|1>

#include "bench/BenchSupport.h"
#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "tests/support/XServer.h"
#include "tools/host/ClapHost.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

void tickLoop (benchmark::State& state, NewProjectAudioProcessorEditor& editor)
{
    editor.stopTimer();
    for (auto _ : state)
        static_cast<juce::Timer&> (editor).timerCallback();
    state.SetLabel (state.range (1) != 0 ? "embedded" : "off the desktop");
}

void BM_EditorRefreshTick (benchmark::State& state)
{
    quirnbench::useScratchHome();
    const bool modulated = state.range (0) != 0, embedded = state.range (1) != 0;

    if (! embedded)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        NewProjectAudioProcessor processor;
        if (modulated)
            quirnbench::modulateGrid (processor);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        drainMessages();
        tickLoop (state, dynamic_cast<NewProjectAudioProcessorEditor&> (*editor));
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        drainMessages();
        return;
    }

    auto& server = quirnbench::xServer();
    if (! server.isOpen())
    {
        state.SkipWithError (server.problem().c_str());
        return;
    }

    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [&processor] {
        return processor = new NewProjectAudioProcessor();
    });
    const auto* gui = host.loadEntry (&entry) && host.createPlugin() ? host.gui() : nullptr;
    uint32_t w = 0, h = 0;
    if (gui == nullptr || ! gui->create (host.plugin(), clapabi::kWindowApiX11, false)
        || ! gui->getSize (host.plugin(), &w, &h))
    {
        state.SkipWithError ("the editor did not open");
        return;
    }

    const auto parent = server.x().createParentWindow (w, h);
    clapabi::Window window {};
    window.api = clapabi::kWindowApiX11;
    window.x11 = parent;
    gui->setParent (host.plugin(), &window);
    gui->show (host.plugin());
    if (modulated)
        quirnbench::modulateGrid (*processor);
    host.pumpMainThreadFor (100);

    if (auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (processor->getActiveEditor()))
        tickLoop (state, *editor);
    else
        state.SkipWithError ("no editor");

    gui->destroy (host.plugin());
    host.pumpMainThread();
    server.x().destroyWindow (parent);
}
} // namespace

BENCHMARK (BM_EditorRefreshTick)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Iterations (3000)->Unit (benchmark::kMicrosecond);
