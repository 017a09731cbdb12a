// The cost of one host block, measured through the built Quirn.clap with our headless host, for
// every mode and the heavy settings, at 16, 64, 512 and 4096 samples and 48 kHz. Each block is
// timed on its own (manual time), so besides the mean the counters give the 99.9th percentile
// and the slowest block, each also as a percentage of the block's real-time length:
//
//   mean_us  p999_us  max_us     time per block in microseconds
//   mean_pct p999_pct max_pct    the same against the block's real-time length (100 = no headroom)
//   events_per_block             MIDI events the block sent to the host (or the port)
//
// ClapBench/Floor/* runs the same host calls against a probe processor that does nothing: what
// the host and the adapter cost on their own. ClapBench/Generate*/* times only blocks that carry
// out a generation (the "generate" parameter's rising edge, sent as a host parameter event).
// The gesture recorder and the direct MIDI port cannot be reached through the .clap (no
// parameter drives the recorder, and a .clap cannot be handed a fake port), so InProcess/*
// measures those with the processor itself.
//
// With QUIRN_BENCH_ITERATIONS=n every case runs exactly n timed blocks; scripts/callgrind.sh uses
// this and counts instructions only inside quirn_bench_measured_block.

#include "bench/BenchSupport.h"
#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/support/GestureCycle.h"
#include "tests/support/MinimalProcessor.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tools/host/ClapHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quirnbench
{
/** One block under measurement; quirn_bench_measured_block runs it, so that callgrind can count
    exactly these instructions. */
struct MeasuredBlock
{
    virtual ~MeasuredBlock() = default;
    virtual void run() = 0;
};
} // namespace quirnbench

extern "C" __attribute__ ((noinline)) void quirn_bench_measured_block (quirnbench::MeasuredBlock& block)
{
    block.run();
    benchmark::ClobberMemory();
}

namespace
{
using quirnbench::setParameter;
using quirnbench::useScratchHome;
using quirnhost::ClapHost;
namespace ids = quirn::ids;

constexpr double sampleRate = 48000.0;
constexpr int blockSizes[] = { 16, 64, 512, 4096 };
const int heldChord[] = { 45, 52, 57, 60, 64 };

// ----------------------------------------------------------------------------- per-block figures
/** Times of single blocks; the figures are reported as benchmark counters. */
class BlockTimes
{
public:
    BlockTimes() { seconds.reserve (1 << 20); }

    void add (double s) { seconds.push_back (s); }

    void report (benchmark::State& state, int blockSize, int64_t events)
    {
        if (seconds.empty())
            return;

        const double blockSeconds = blockSize / sampleRate;
        double sum = 0.0;
        for (double s : seconds)
            sum += s;
        const double mean = sum / (double) seconds.size();

        auto sorted = seconds;
        const auto index = (size_t) std::min<double> ((double) sorted.size() - 1.0, 0.999 * (double) sorted.size());
        std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) index, sorted.end());
        const double p999 = sorted[index];
        const double slowest = *std::max_element (seconds.begin(), seconds.end());

        state.counters["mean_us"] = mean * 1e6;
        state.counters["p999_us"] = p999 * 1e6;
        state.counters["max_us"] = slowest * 1e6;
        state.counters["mean_pct"] = 100.0 * mean / blockSeconds;
        state.counters["p999_pct"] = 100.0 * p999 / blockSeconds;
        state.counters["max_pct"] = 100.0 * slowest / blockSeconds;
        state.counters["events_per_block"] = (double) events / (double) seconds.size();
    }

private:
    std::vector<double> seconds;
};

template <typename Block>
double timeBlock (Block& block)
{
    const auto start = std::chrono::steady_clock::now();
    quirn_bench_measured_block (block);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// ----------------------------------------------------------------------------- through the .clap
/** A parameter as the host sets it: by string ID, from a text the plug-in parses itself. */
struct Setting
{
    std::string id, text;
};

struct ClapCase
{
    std::string name;
    std::vector<Setting> settings;
    double tempo = 120.0;
    bool holdChord = false;
    bool generateEveryTimedBlock = false;   // time only blocks that carry out a generation
    bool probe = false;                     // the adapter floor
};

std::vector<Setting> heaviestSteps (const char* mode)
{
    return { { ids::mode, mode }, { ids::beatDivision, "1/64" }, { ids::gate, "200" }, { ids::tieMode, "1" },
             { ids::slideCc, "1" }, { ids::swing, "100" }, { ids::stepJitter, "100" }, { ids::density, "16" } };
}

std::vector<Setting> fullModulation (const char* mode)
{
    std::vector<Setting> s { { ids::mode, mode },
                             { "lfo1Wave", "Random" }, { "lfo2Wave", "Drunk" },
                             { "lfo1Sync", "Free" }, { "lfo2Sync", "Free" },
                             { "lfo1RateHz", "30" }, { "lfo2RateHz", "20" } };
    for (int t = 0; t < ids::numModTargets; ++t)
        for (int src = 0; src < ids::numModSources; ++src)
            s.push_back ({ std::string ("mod") + ids::modTargetWords[t] + ids::modSourceWords[src],
                           (t + src) % 2 == 0 ? "100" : "-100" });
    return s;
}

/** A pass-through processor that does nothing in its block: the adapter's and the host's share. */
struct FloorProbe final : quirntest::MinimalProcessor
{
    FloorProbe() : MinimalProcessor (stereoInAndOut()) {}

    const juce::String getName() const override { return "Floor"; }
};

/** One host process call with the transport of the block. */
struct HostBlock final : quirnbench::MeasuredBlock
{
    ClapHost& host;
    quirnhost::TransportState transport;
    const quirnhost::BlockInput* input = nullptr;
    uint32_t frames = 0;
    clapabi::ProcessStatus status = clapabi::kProcessContinue;

    explicit HostBlock (ClapHost& h) : host (h) {}

    void run() override { status = host.process (frames, transport, input != nullptr ? *input : empty); }

    void advance (double tempo)
    {
        transport.ppq += frames * tempo / (60.0 * sampleRate);
        transport.seconds += frames / sampleRate;
        transport.barNumber = (int32_t) (transport.ppq / 4.0);
        transport.barStartPpq = transport.barNumber * 4.0;
    }

    const quirnhost::BlockInput empty;
};

void runClapCase (benchmark::State& state, const ClapCase& c, int blockSize)
{
    useScratchHome();

    ClapHost host;
    const bool loaded = c.probe
        ? host.loadEntry (&quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new FloorProbe(); }))
        : host.load (QUIRN_CLAP_PATH);

    if (! loaded || ! host.createPlugin())
    {
        state.SkipWithError (("cannot load the plug-in: " + host.lastError()).c_str());
        return;
    }

    for (const auto& s : c.settings)
    {
        const auto id = quirnhost::parameterIdHash (s.id);
        const auto value = host.textToValue (id, s.text);
        if (! value)
        {
            state.SkipWithError (("no value for " + s.id + " = " + s.text).c_str());
            return;
        }
        host.setParamById (id, *value);
    }
    host.flushParams();

    if (! host.activate (sampleRate, 1, (uint32_t) blockSize) || ! host.startProcessing())
    {
        state.SkipWithError ("cannot activate");
        return;
    }

    HostBlock block (host);
    block.frames = (uint32_t) blockSize;
    block.transport.tempo = c.tempo;
    block.transport.playing = true;

    // The chord goes in with the first block and stays held; then the input wait (50 ms) and the
    // first generations pass before the timing starts.
    quirnhost::BlockInput chord;
    if (c.holdChord)
        for (int note : heldChord)
            chord.notes.push_back ({ 0, true, 0, (int16_t) note, 0.8 });

    block.input = &chord;
    block.run();
    block.advance (c.tempo);
    block.input = nullptr;

    for (int i = 0; i < 4800 / blockSize + 32; ++i)
    {
        block.run();
        block.advance (c.tempo);
        host.clearOutputEvents();
    }

    // Generating blocks: "generate" goes down in an untimed block and up in the timed one.
    const auto generateId = quirnhost::parameterIdHash (ids::generate);
    quirnhost::BlockInput generateOff, generateOn;
    generateOff.params.push_back ({ 0, generateId, 0.0 });
    generateOn.params.push_back ({ 0, generateId, 1.0 });

    BlockTimes times;
    int64_t events = 0;

    for (auto _ : state)
    {
        if (c.generateEveryTimedBlock)
        {
            block.input = &generateOff;
            block.run();
            block.advance (c.tempo);
            host.clearOutputEvents();
            block.input = &generateOn;
        }

        const double seconds = timeBlock (block);
        state.SetIterationTime (seconds);
        times.add (seconds);
        block.advance (c.tempo);

        events += (int64_t) host.outputEvents().size();
        host.clearOutputEvents();

        if (block.status != clapabi::kProcessContinue)
        {
            state.SkipWithError ("process failed");
            break;
        }
    }

    times.report (state, blockSize, events);
}

// ----------------------------------------------------------------------------- in-process
/** A host transport for the processor itself. */
struct PlayHead final : juce::AudioPlayHead
{
    double ppq = 0.0, bpm = 120.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

struct ProcessorBlock final : quirnbench::MeasuredBlock
{
    NewProjectAudioProcessor& p;
    PlayHead& head;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    ProcessorBlock (NewProjectAudioProcessor& processor, PlayHead& h, int blockSize)
        : p (processor), head (h), audio (2, blockSize)
    {
        audio.clear();
        midi.ensureSize (16384);
    }

    void run() override
    {
        midi.clear();
        p.processBlock (audio, midi);
    }

    void advance() { head.ppq += audio.getNumSamples() * head.bpm / (60.0 * sampleRate); }

    void play (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            run();
            advance();
        }
    }
};

/** Times one block per iteration; `afterBlock` runs after each, untimed. */
BlockTimes timeProcessorBlocks (benchmark::State& state, ProcessorBlock& block, const std::function<void()>& afterBlock)
{
    BlockTimes times;

    for (auto _ : state)
    {
        const double seconds = timeBlock (block);
        state.SetIterationTime (seconds);
        times.add (seconds);
        block.advance();
        afterBlock();
    }

    return times;
}

/** The gesture recorder replaying a bar dense with gestures: value changes, step notes and
    keys, about three per 64-sample block, recorded through the Launchpad controller's hooks. */
void runGestureReplay (benchmark::State& state, int blockSize)
{
    useScratchHome();
    const juce::ScopedJuceInitialiser_GUI juce;

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& p = *processor;
    PlayHead head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    setParameter (p, ids::midiInputEnabled, 1.0f);
    setParameter (p, ids::density, 16.0f);

    ProcessorBlock block (p, head, blockSize);
    block.play (16);

    auto& pad = *p.getLaunchpadController();
    auto& grid = *p.getMonomeController();
    pad.recorderToggle();
    for (int i = 0; i < 10000 && p.getRecorderState() != RecorderState::Recording; ++i)
        block.play (1);

    // One bar of gestures, spread over the bar's blocks.
    const int blocksPerBar = (int) (4.0 * 60.0 / head.bpm * sampleRate / blockSize) + 1;
    const int perBlock = std::max (1, 3 * blockSize / 64);
    for (int b = 0, i = 0; b < blocksPerBar; ++b)
    {
        for (int k = 0; k < perBlock; ++k, ++i)
            quirntest::recordGesture (pad, grid, i, i % 180);
        block.play (1);
    }

    pad.recorderToggle();
    for (int i = 0; i < 100000 && p.getRecorderState() != RecorderState::Playing; ++i)
        block.play (1);

    if (p.getRecorderState() != RecorderState::Playing)
    {
        state.SkipWithError ("the recording did not start playing");
        return;
    }

    if (p.gestureEvents.size() < 1000)
    {
        state.SkipWithError ("fewer gestures recorded than meant");
        return;
    }

    int64_t events = 0;
    auto times = timeProcessorBlocks (state, block, [&] { events += block.midi.getNumEvents(); });
    times.report (state, blockSize, events);
}

/** Counterpoint with the heaviest step settings, its output going to an open direct port (a fake
    port that records what the sender thread sends). */
void runDirectPort (benchmark::State& state, int blockSize)
{
    useScratchHome();
    const juce::ScopedJuceInitialiser_GUI juce;

    quirntest::FakeMidiOutputProvider ports;
    ports.addPort ("Bench");
    ports.reserveMessages = 1 << 18;
    const QuirnMidiOut::ScopedMidiOutputProvider installed (ports);

    auto processor = std::make_unique<NewProjectAudioProcessor>();
    auto& p = *processor;
    PlayHead head;
    head.bpm = 300.0;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    for (const auto& s : heaviestSteps ("Counterpoint"))
        if (auto* parameter = p.parameters.getParameter (juce::String (s.id)))
            parameter->setValueNotifyingHost (parameter->getValueForText (s.text));

    p.openMidiOutput ("Bench");
    if (p.activeMidiOut.load() == nullptr)
    {
        state.SkipWithError ("the fake port did not open");
        return;
    }

    ProcessorBlock block (p, head, blockSize);
    for (int note : heldChord)
        block.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    p.processBlock (block.audio, block.midi);
    block.advance();
    block.play (4800 / blockSize + 32);

    const auto sentBefore = ports.lastOpeningOf ("Bench")->size();
    auto times = timeProcessorBlocks (state, block, [] {});

    p.openMidiOutput ({});   // stops the sender; what it sent is in the port's log
    times.report (state, blockSize, (int64_t) (ports.lastOpeningOf ("Bench")->size() - sentBefore));
    processor.reset();
}

// ----------------------------------------------------------------------------- registration
int fixedIterations()
{
    if (const char* n = std::getenv ("QUIRN_BENCH_ITERATIONS"))
        return std::max (1, std::atoi (n));
    return 0;
}

void configure (benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit (benchmark::kMicrosecond);
    if (const int n = fixedIterations())
        b->Iterations (n);
    else
        b->MinTime (0.5);
}

bool registerAll()
{
    static const std::vector<ClapCase> cases = [] {
        std::vector<ClapCase> c;
        c.push_back ({ "Algo", { { ids::mode, "Algo" } } });
        c.push_back ({ "Arp", { { ids::mode, "Arp" } }, 120.0, true });
        c.push_back ({ "Bass", { { ids::mode, "Bass" } }, 120.0, true });
        c.push_back ({ "Counterpoint", { { ids::mode, "Counterpoint" } }, 120.0, true });
        c.push_back ({ "AlgoHeaviest", heaviestSteps ("Algo"), 300.0 });
        c.push_back ({ "ArpHeaviest", heaviestSteps ("Arp"), 300.0, true });
        c.push_back ({ "BassHeaviest", heaviestSteps ("Bass"), 300.0, true });
        c.push_back ({ "CounterpointHeaviest", heaviestSteps ("Counterpoint"), 300.0, true });

        auto autoGen = heaviestSteps ("Counterpoint");
        autoGen.push_back ({ ids::autoGen, "1" });
        autoGen.push_back ({ ids::autoGenDiv, "1/64" });
        c.push_back ({ "CounterpointAutoGen", autoGen, 300.0, true });

        c.push_back ({ "AlgoFullModulation", fullModulation ("Algo"), 120.0 });
        c.push_back ({ "CounterpointFullModulation", fullModulation ("Counterpoint"), 120.0, true });

        for (const char* mode : { "Algo", "Arp", "Bass", "Counterpoint" })
        {
            auto s = heaviestSteps (mode);
            s.push_back ({ ids::tieMode, "1" });
            c.push_back ({ std::string ("Generate") + mode, s, 300.0, std::string (mode) != "Algo", true });
        }

        ClapCase floor;
        floor.name = "Floor";
        floor.probe = true;
        c.push_back (floor);
        return c;
    }();

    for (const auto& c : cases)
        for (int size : blockSizes)
            configure (benchmark::RegisterBenchmark (("ClapBench/" + c.name + "/" + std::to_string (size)).c_str(),
                                                     [&c, size] (benchmark::State& s) { runClapCase (s, c, size); }));

    for (int size : blockSizes)
    {
        configure (benchmark::RegisterBenchmark (("InProcess/GestureReplay/" + std::to_string (size)).c_str(),
                                                 [size] (benchmark::State& s) { runGestureReplay (s, size); }));
        configure (benchmark::RegisterBenchmark (("InProcess/DirectPortCounterpointHeaviest/" + std::to_string (size)).c_str(),
                                                 [size] (benchmark::State& s) { runDirectPort (s, size); }));
    }

    return true;
}

const bool registered = registerAll();
} // namespace
