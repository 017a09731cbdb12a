// The editor's drawing and its file actions: one full-editor frame at scale 1 and 2, the largest
// MIDI file an import accepts (about a million events) loaded on the message thread, and the
// files one drag-out writes (the lead file, or the four voice files in Counterpoint mode). No X
// server is needed: the editor is drawn into an image.

#include "bench/BenchSupport.h"
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "midi/MidiFileImport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void BM_EditorFullFrame (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    const int scale = (int) state.range (0);
    editor->setSize (732 * scale, 291 * scale);
    juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
BENCHMARK (BM_EditorFullFrame)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

/** A format-0 file of `events` note events (alternating on and off), 12 ticks apart. */
juce::MemoryBlock manyEventsFile (int events)
{
    std::vector<uint8_t> track;
    track.reserve ((size_t) events * 4 + 8);
    for (int i = 0; i < events; ++i)
    {
        const uint8_t key = (uint8_t) (48 + (i / 2) % 24);
        track.insert (track.end(), { 12, (uint8_t) (i % 2 == 0 ? 0x90 : 0x80), key, (uint8_t) (i % 2 == 0 ? 100 : 0) });
    }
    track.insert (track.end(), { 0, 0xff, 0x2f, 0 });

    std::vector<uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k' };
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back ((uint8_t) (track.size() >> shift));
    file.insert (file.end(), track.begin(), track.end());
    return juce::MemoryBlock (file.data(), file.size());
}

void BM_LargestImport (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;

    // Just under the import's event limit (the end of track counts too).
    const int events = (int) quirn::midifile::maxImportEvents - 16;
    const auto file = juce::File::createTempFile (".mid");
    const auto data = manyEventsFile (events);
    file.replaceWithData (data.getData(), data.getSize());

    for (auto _ : state)
    {
        const bool imported = processor.loadMidiFile (file);
        if (! imported)
            state.SkipWithError ("the file was refused");
        benchmark::DoNotOptimize (imported);
    }

    state.counters["events"] = events;
    state.counters["MB"] = (double) data.getSize() / (1024.0 * 1024.0);
    file.deleteFile();
}
BENCHMARK (BM_LargestImport)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_DragOutWrite (benchmark::State& state)
{
    quirnbench::useScratchHome();
    juce::ScopedJuceInitialiser_GUI gui;
    NewProjectAudioProcessor processor;
    quirnbench::setParameter (processor, quirn::ids::mode, state.range (0) != 0 ? 3.0f : 0.0f);

    // A block copies the mode into the engine and carries out the first generation.
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);

    const auto folder = processor.getDragFolder();
    int files = 0;
    for (auto _ : state)
        files = processor.writeMidiExportFiles (folder).size();

    state.counters["files"] = files;
}
BENCHMARK (BM_DragOutWrite)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
