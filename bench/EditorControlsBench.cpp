// The cost of drawing the value controls and dials once, at canvas scale 1 and 2, into an image
// (no X server needed), and how many repaints a step visual asks for once it has come to rest.

#include "bench/BenchSupport.h"
#include "editor/EditorControls.h"

#include <benchmark/benchmark.h>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

template <typename Control>
void paintOnce (benchmark::State& state, Control& control, int width, int height)
{
    const float scale = (float) state.range (0);
    control.setSize (width, height);
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale), true);
    {
        juce::Graphics g (image);   // the font's first use and the glyph cache are not the figure
        control.paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        control.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}

void BM_ArcDialPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray texts { "RANDOM", "xANDOM", "RxNDOM", "RAxDOM", "RANxOM", "RANDxM", "RANDOx", "AANDxO",
                              "ACNxOM", "ACxEOM", "AxEEOM", "xACEOM", "AxCEEM", "AAxIEM", "AACxxx", "xACIDx" };
    Editor::ArcDial dial ("Type", true);
    dial.glitchTexts = &texts;
    dial.slider.setValue (8.0, juce::dontSendNotification);
    paintOnce (state, dial, 96, 96);
}

void BM_StepVisualsPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Editor::GateUI gate;
    gate.stopTimer();
    gate.shown = gate.value = 150.0f;
    paintOnce (state, gate, 60, 40);
}

void BM_WeightBalancePaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Editor::WeightBalance weight;
    weight.stopTimer();
    paintOnce (state, weight, 90, 24);
}

/** Ticks of a step visual's 60 Hz timer after it settled: the repaints they ask for per second. */
void BM_StepVisualRepaintsAtRest (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Editor::AccentUI accent;
    accent.stopTimer();
    accent.value = 70.0f;
    for (int i = 0; i < 600; ++i)
        accent.timerCallback();

    double repaints = 0.0, ticks = 0.0;
    for (auto _ : state)
    {
        const float before = accent.paintedShown;
        accent.timerCallback();
        repaints += accent.paintedShown != before ? 1.0 : 0.0;
        ticks += 1.0;
    }
    state.counters["repaints_per_s"] = ticks > 0.0 ? repaints / ticks * 60.0 : 0.0;
}
} // namespace

BENCHMARK (BM_ArcDialPaint)->Arg (1)->Arg (2);
BENCHMARK (BM_StepVisualsPaint)->Arg (1)->Arg (2);
BENCHMARK (BM_WeightBalancePaint)->Arg (1)->Arg (2);
BENCHMARK (BM_StepVisualRepaintsAtRest);
