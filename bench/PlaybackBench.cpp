// Algo playback through processBlock, timed per block against the block's real-time length.
//
// rt_fraction     mean time per block / the block's duration (at 48 kHz)
// rt_fraction_max the slowest block / the block's duration
//
// "steady" plays the default pattern; "busy" adds ties, slides, swing, jitter, 1/64 steps and
// a generation inside a block on every beat (auto-generate), so its maximum is a generating
// block.

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double tempo = 120.0;

/** A host transport that plays on from beat 0. */
struct PlayingHead : juce::AudioPlayHead
{
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (tempo);
        info.setPpqPosition (ppq);
        return info;
    }
};

/** The framework, and HOME pointed at a scratch folder so no settings file of the user's is
    touched, for the lifetime of the benchmark program. */
struct Environment
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("quirn-bench-home", "", false);

    Environment()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~Environment() { home.deleteRecursively(); }
};

void setParameter (NewProjectAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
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

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.ensureSize (16384);

    const double beatsPerBlock = blockSize * tempo / (60.0 * sampleRate);
    auto runBlock = [&]
    {
        midi.clear();
        p.processBlock (audio, midi);
        head.ppq += beatsPerBlock;
    };

    // The first block regenerates; a few more settle the transport.
    for (int i = 0; i < 16; ++i)
        runBlock();

    double slowest = 0.0;
    int64_t notes = 0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        runBlock();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        slowest = std::max (slowest, took.count());
        notes += midi.getNumEvents();
        benchmark::ClobberMemory();
    }

    const double blockSeconds = blockSize / sampleRate;

    // Rate of real time played, inverted: seconds spent per second of audio.
    state.counters["rt_fraction"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_fraction_max"] = slowest / blockSeconds;
    state.counters["events_per_block"] = benchmark::Counter ((double) notes, benchmark::Counter::kAvgIterations);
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
} // namespace

BENCHMARK (BM_AlgoPlaybackSteady)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_AlgoPlaybackBusy)->Arg (64)->Arg (512)->UseRealTime();
BENCHMARK (BM_GenerateAlgo)->UseRealTime();

BENCHMARK_MAIN();
