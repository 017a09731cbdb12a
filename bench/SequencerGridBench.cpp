// The step grid's paint, once per frame of the editor's 60 Hz refresh (16.7 ms a frame), at the
// design size and at twice it: a generated pattern with ties on and the play marker shown, into
// an image as the window's paint would draw it. No X server is needed.

#include "bench/BenchSupport.h"
#include "editor/panels/Panels.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_SequencerGridPaint (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    quirnbench::setParameter (processor, "tieMode", 1.0f);
    quirnbench::setParameter (processor, "scaleEnabled", 1.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);   // the first block generates the pattern
    processor.transportRunning = true;
    processor.currentPlayStep = 5;

    const float scale = (float) state.range (0);
    NewProjectAudioProcessorEditor::SequencerComponent grid (processor);
    grid.setSize (712, 170);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (712 * scale), juce::roundToInt (170 * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        grid.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SequencerGridPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
