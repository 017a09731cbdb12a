// The settings drawer's cost: painting it whole (each frame of a slide and every mirror change),
// one slide tick (easing, child layout and the repaint request), and one settings-file write,
// which reloads and rewrites the whole file, with and without 1000 user themes in it.

#include "bench/BenchSupport.h"
#include "editor/panels/Panels.h"
#include "editor/UiFont.h"

#include <benchmark/benchmark.h>

namespace
{
using Panel = NewProjectAudioProcessorEditor::SettingsPanel;

/** An open drawer on the 870-unit canvas, in the UI font, on the monome page with a square grid
    (the page that draws the most). */
void prepare (Panel& panel)
{
    panel.fontProvider = [] (float height) { return makeUiFont (height); };
    panel.buildControls();
    panel.setBounds (0, 0, 732, 870);
    panel.setVisible (true);
    panel.slidePosition = 0.0f;
    panel.open = true;
    panel.shownSurface = 0;
    panel.gridWidth = panel.gridHeight = 16;
    panel.variBright = true;
    panel.layoutRows();
}

void BM_SettingsPanelPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Panel panel;
    prepare (panel);
    juce::Image image (juce::Image::ARGB, 732, 870, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (500, 700));
    }
}

void BM_SettingsPanelSlideTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Panel panel;
    prepare (panel);

    for (auto _ : state)
    {
        // Mid-slide, so every tick moves the drawer and lays its children out.
        state.PauseTiming();
        panel.slidePosition = 0.5f;
        state.ResumeTiming();
        panel.timerCallback();
        benchmark::DoNotOptimize (panel.slidePosition);
    }
    panel.stopTimer();
}

void BM_WriteSetting (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;

    juce::StringArray lines;
    for (int i = 0; i < (int) state.range (0); ++i)
        lines.add ("Theme " + juce::String (i) + "|ff102030|ff000000|ffffffff");
    processor.writeSetting ("userThemes", lines.joinIntoString ("\n"));

    int rotation = 0;
    for (auto _ : state)
        processor.writeSetting ("monomeRotation", (rotation++) & 3);
    processor.writeSetting ("userThemes", juce::String());
}
} // namespace

BENCHMARK (BM_SettingsPanelPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SettingsPanelSlideTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WriteSetting)->Arg (0)->Arg (1000)->Unit (benchmark::kMicrosecond);
