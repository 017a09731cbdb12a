// The editor's cost: building it with its first layout, and the memory an open editor holds and
// leaves behind after many open/close cycles. No X server is needed: the editor is not put on the
// desktop.

#include "bench/BenchSupport.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void openAndClose (NewProjectAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    drainMessages();
}

void BM_EditorOpen (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    openAndClose (processor);   // the font and the look-and-feel's first use are not the figure

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor.get());

        state.PauseTiming();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        drainMessages();
        state.ResumeTiming();
    }
}

void BM_EditorMemory (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    openAndClose (processor);

    for (auto _ : state)
    {
        const auto before = heapInUse();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const auto open = heapInUse();

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        drainMessages();

        for (int i = 0; i < 50; ++i)
            openAndClose (processor);
        const auto after = heapInUse();

        state.counters["open_kB"] = ((double) open - (double) before) / 1024.0;
        state.counters["after50_kB"] = ((double) after - (double) before) / 1024.0;
    }
}
} // namespace

BENCHMARK (BM_EditorOpen)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_EditorMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
