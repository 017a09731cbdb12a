// Algo playback through processBlock, timed per block against the block's real-time length.
//
// rt_fraction     mean time per block / the block's duration (at 48 kHz)
// rt_fraction_max the slowest block / the block's duration
//
// "steady" plays the default pattern; "busy" adds ties, slides, swing, jitter, 1/64 steps and
// a generation inside a block on every beat (auto-generate), so its maximum is a generating
// block. The Arp, Bass and Counterpoint benchmarks play from a held chord; of_64_block is the
// time of a counterpoint generation (alone, or with the block that runs it) as a share of a
// 64-sample block.

#include "bench/BenchSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "tests/support/EditorOnScreen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double tempo = 120.0;

/** A host transport that plays on from beat 0 at the tempo above. */
using quirntest::PlayingHead;

/** The framework, and HOME pointed at a scratch folder so no settings file of the user's is
    touched, for the lifetime of the benchmark program. */
struct Environment
{
    juce::ScopedJuceInitialiser_GUI juce;

    Environment() { quirnbench::useScratchHome(); }
};

using quirnbench::setParameter;

/** A processor's block buffers, and the play head moved on by each block's length. */
struct Blocks
{
    NewProjectAudioProcessor& p;
    PlayingHead& head;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    const double beatsPerBlock;

    Blocks (NewProjectAudioProcessor& processor, PlayingHead& h, int blockSize)
        : p (processor), head (h), audio (2, blockSize), beatsPerBlock (blockSize * tempo / (60.0 * sampleRate))
    {
        audio.clear();
        midi.ensureSize (16384);
    }

    /** One block with what `midi` holds as its input. */
    void process()
    {
        p.processBlock (audio, midi);
        head.ppq += beatsPerBlock;
    }

    /** One block without input. */
    void run()
    {
        midi.clear();
        process();
    }
};

/** Times one block without input per iteration and reports the time against the block's
    real-time length, and the MIDI events the blocks sent. */
void timeBlocks (benchmark::State& state, Blocks& blocks)
{
    double slowest = 0.0;
    int64_t events = 0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        blocks.run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        slowest = std::max (slowest, took.count());
        events += blocks.midi.getNumEvents();
        benchmark::ClobberMemory();
    }

    const double blockSeconds = blocks.audio.getNumSamples() / sampleRate;

    // Rate of real time played, inverted: seconds spent per second of audio.
    state.counters["rt_fraction"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_fraction_max"] = slowest / blockSeconds;
    state.counters["events_per_block"] = benchmark::Counter ((double) events, benchmark::Counter::kAvgIterations);
}

void playAlgo (benchmark::State& state, bool busy)
{
    static Environment environment;

    const int blockSize = (int) state.range (0);
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& p = *processor;
    PlayingHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (sampleRate, blockSize);

    if (busy)
    {
        namespace ids = quirn::ids;
        setParameter (p, ids::tieMode, 1.0f);
        setParameter (p, ids::slideCc, 1.0f);
        setParameter (p, ids::swing, 60.0f);
        setParameter (p, ids::stepJitter, 30.0f);
        setParameter (p, ids::beatDivision, 0.0f);
        setParameter (p, ids::density, 16.0f);
        setParameter (p, ids::autoGen, 1.0f);
        setParameter (p, ids::autoGenDiv, 9.0f);
    }

    Blocks blocks (p, head, blockSize);

    // The first block regenerates; a few more settle the transport.
    for (int i = 0; i < 16; ++i)
        blocks.run();

    timeBlocks (state, blocks);
}

/** One Algo generation on its own, as a generating block runs it (tie mode on). */
void BM_GenerateAlgo (benchmark::State& state)
{
    static Environment environment;
    NewProjectAudioProcessor p;
    setParameter (p, quirn::ids::tieMode, 1.0f);

    for (auto _ : state)
    {
        p.generateAlgo();
        benchmark::ClobberMemory();
    }

    // As a share of a 64-sample block at 48 kHz.
    state.counters["of_64_block"] = benchmark::Counter ((double) state.iterations() * 64.0 / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AlgoPlaybackSteady (benchmark::State& state) { playAlgo (state, false); }
void BM_AlgoPlaybackBusy (benchmark::State& state) { playAlgo (state, true); }

// ------------------------------------------------------------------ Arp, Bass and Counterpoint
// Steady playback of a mode built from a held chord (the chord settles before the timing
// starts), and the cost of a counterpoint generation: on its own, and as the block that runs it.

const int heldChord[] = { 45, 52, 57, 60, 64 };

/** A processor playing `mode` from the held chord, with the voices' channels all in use. */
std::unique_ptr<NewProjectAudioProcessor> makeModeProcessor (int mode, int blockSize, PlayingHead& head)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& p = *processor;
    p.setPlayHead (&head);
    p.prepareToPlay (sampleRate, blockSize);
    setParameter (p, quirn::ids::mode, (float) mode);
    setParameter (p, quirn::ids::density, 16.0f);
    return processor;
}

void playMode (benchmark::State& state, int mode)
{
    static Environment environment;

    const int blockSize = (int) state.range (0);
    PlayingHead head;
    auto processor = makeModeProcessor (mode, blockSize, head);
    auto& p = *processor;

    Blocks blocks (p, head, blockSize);

    // The chord goes in, settles (50 ms) and regenerates; then the timing starts.
    blocks.midi.clear();
    for (int note : heldChord)
        blocks.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    blocks.process();
    for (int i = 0; i < 4800 / blockSize + 16; ++i)
        blocks.run();

    timeBlocks (state, blocks);
}

void BM_ArpPlaybackSteady (benchmark::State& state) { playMode (state, 1); }
void BM_BassPlaybackSteady (benchmark::State& state) { playMode (state, 2); }
void BM_CounterpointPlaybackSteady (benchmark::State& state) { playMode (state, 3); }

/** One counterpoint generation on its own, every randomise switch on, tie mode on. */
void BM_GenerateCounterpoint (benchmark::State& state)
{
    static Environment environment;
    PlayingHead head;
    auto processor = makeModeProcessor (3, 64, head);
    auto& p = *processor;
    setParameter (p, quirn::ids::tieMode, 1.0f);
    p.bassNotes = { 45, 52, 57, 60, 64 };
    p.arpNotes = { 9, 4, 0 };

    for (auto _ : state)
    {
        p.generateCounterpoint();
        benchmark::ClobberMemory();
    }

    state.counters["of_64_block"] = benchmark::Counter ((double) state.iterations() * 64.0 / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A playing 64-sample Counterpoint block that carries out a generate request: the whole block,
    generation and playback, as a share of the block's length. */
void BM_CounterpointGeneratingBlock (benchmark::State& state)
{
    static Environment environment;
    const int blockSize = 64;
    PlayingHead head;
    auto processor = makeModeProcessor (3, blockSize, head);
    auto& p = *processor;

    Blocks blocks (p, head, blockSize);
    for (int i = 0; i < 64; ++i)
        blocks.run();

    double slowest = 0.0;
    const int generationsBefore = p.generationCounter.load();

    for (auto _ : state)
    {
        p.generateRequestCount.fetch_add (1);
        blocks.midi.clear();
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (blocks.audio, blocks.midi);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        head.ppq += blocks.beatsPerBlock;
        slowest = std::max (slowest, took.count());
        benchmark::ClobberMemory();
    }

    if (p.generationCounter.load() - generationsBefore != (int) state.iterations())
        state.SkipWithError ("a block did not generate");

    const double blockSeconds = blockSize / sampleRate;
    state.counters["of_64_block"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["of_64_block_max"] = slowest / blockSeconds;
}
} // namespace

BENCHMARK (BM_AlgoPlaybackSteady)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_AlgoPlaybackBusy)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_GenerateAlgo)->UseRealTime();
BENCHMARK (BM_ArpPlaybackSteady)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_BassPlaybackSteady)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_CounterpointPlaybackSteady)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_GenerateCounterpoint)->UseRealTime();
BENCHMARK (BM_CounterpointGeneratingBlock)->UseRealTime();

BENCHMARK_MAIN();
