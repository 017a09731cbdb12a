// The modulation and slots panels' share of an editor frame: the modulation panel's refresh, run
// by the editor's 60 Hz timer while the panel is open, and one paint of the slots panel, which
// reads the occupancy of up to 144 slots under the slot lock. No X server: the components are
// painted into an image.

#include "bench/BenchSupport.h"
#include "editor/panels/Panels.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Editor = NewProjectAudioProcessorEditor;

struct OpenEditor
{
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    std::unique_ptr<Editor> editor { dynamic_cast<Editor*> (processor.createEditor()) };

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }
};

/** One tick's refresh with both strips on the step editor, the transport running and the LFO
    levels moving, so every comparison finds a change to show. */
void BM_ModPanelRefresh (benchmark::State& state)
{
    quirnbench::useScratchHome();
    OpenEditor open;
    auto& p = open.processor;
    quirnbench::setParameter (p, "lfo1Wave", 7.0f);
    quirnbench::setParameter (p, "lfo2Wave", 7.0f);
    auto& panel = *open.editor->modPanel;
    panel.setBounds (0, 0, 712, 230);
    p.transportRunning = true;

    int tick = 0;
    for (auto _ : state)
    {
        p.lfoValue[0] = (float) (tick % 200) / 100.0f - 1.0f;
        p.lfoValue[1] = -p.lfoValue[0];
        p.lfoStepIndex[0] = tick % 16;
        p.lfoStepTable[1][tick % 16] = (float) (tick % 200 - 100);
        panel.refreshFromParameters();
        ++tick;
    }
}

/** A paint of the slots panel at the editor's size, scale 1 and 2, with one filled slot in the
    last bank only: the bank markers then read every slot of the other seven banks. */
void BM_SlotsPanelPaint (benchmark::State& state)
{
    quirnbench::useScratchHome();
    OpenEditor open;
    open.processor.storeSlot (7, 15);
    auto& panel = *open.editor->slotsPanel;
    panel.setBounds (0, 0, 712, 127);
    const float scale = (float) state.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (712 * scale), juce::roundToInt (127 * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        panel.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_ModPanelRefresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SlotsPanelPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
