// The cost of pushing the theme colours into the editor: it runs on every step of a colour drag in
// the theme editor's preview. No X server is needed: the editor is not put on the desktop.

#include "bench/BenchSupport.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void BM_ApplyThemeColours (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditor());
    auto& editor = dynamic_cast<NewProjectAudioProcessorEditor&> (*opened);

    // Two colour sets in turn, as a drag changes them, so nothing is skipped as unchanged.
    const juce::Colour primaries[] = { juce::Colour (0xffee8436), juce::Colour (0xff00bfff) };
    int step = 0;
    editor.beginThemePreview();
    for (auto _ : state)
    {
        editor.previewThemeColours (primaries[step & 1], juce::Colour (0xff262626), juce::Colour (0xff7e949d));
        ++step;
    }
    editor.revertThemePreview();

    processor.editorBeingDeleted (opened.get());
    opened.reset();
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace

BENCHMARK (BM_ApplyThemeColours)->Unit (benchmark::kMicrosecond);
