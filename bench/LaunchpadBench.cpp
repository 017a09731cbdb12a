// The Launchpad controller's 30 Hz tick driven by the processor's own hooks, sending into a port
// that only counts bytes: a full redraw (every pad and button forgotten; 328 bytes of pads plus
// 13 per button) and an idle tick of a stopped sequencer (nothing to send). Reported:
// microseconds and bytes per tick. Then the hop of a pad press from the MIDI input thread to the
// hook on the message thread: median and 99th percentile in microseconds.

#include "bench/BenchSupport.h"
#include "surfaces/LaunchpadController.h"
#include "tests/support/FakeLaunchpad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct CountingPort final : QuirnMidiOut::MidiOutputPort
{
    std::shared_ptr<std::atomic<size_t>> bytes;
    juce::String name() const override { return "counting"; }
    void sendMessageNow (const juce::MidiMessage& m) override { *bytes += (size_t) m.getRawDataSize(); }
};

/** A processor whose Launchpad is open on a counting output and an input the benchmark feeds. */
struct OpenLaunchpad
{
    quirntest::FakeMidiSystem ports;
    std::shared_ptr<std::atomic<size_t>> bytes = std::make_shared<std::atomic<size_t>> (0);
    std::shared_ptr<quirntest::FakeInputLine> line = std::make_shared<quirntest::FakeInputLine>();
    NewProjectAudioProcessor processor;
    LaunchpadController& controller = *processor.getLaunchpadController();
    bool open = false;

    OpenLaunchpad()
    {
        const auto out = ports.addOutput ("LPX MIDI", [b = bytes] { auto p = std::make_unique<CountingPort>(); p->bytes = b; return p; });
        const auto in = ports.addInput ("LPX MIDI", [l = line] (juce::MidiInputCallback& cb)
        {
            l->callback = &cb;
            return std::make_unique<quirntest::FakeInputPort> (l);
        });
        // The connection manager's first run (device index 0) would close a Launchpad opened here.
        processor.surfaceManagerRequest.exchange (false);
        processor.updateSurfaceConnections();
        open = controller.getGrid().openById (out, in);

        // Past the connect animation and the first full draw.
        for (int i = 0; i < 40; ++i)
            controller.tickForTesting();
    }
};

/** The processor with its Launchpad open, or null with the benchmark marked as failed. */
std::unique_ptr<OpenLaunchpad> openOrSkip (benchmark::State& state)
{
    quirnbench::useScratchHome();
    auto lp = std::make_unique<OpenLaunchpad>();
    if (lp->open)
        return lp;

    state.SkipWithError ("the fake Launchpad did not open");
    return nullptr;
}

void launchpadTick (benchmark::State& state, bool fullRedraw)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto opened = openOrSkip (state);
    if (opened == nullptr)
        return;
    auto& lp = *opened;

    const size_t before = lp.bytes->load();
    int64_t ticks = 0;

    for (auto _ : state)
    {
        if (fullRedraw)
            lp.controller.requestFullRedraw();
        lp.controller.tickForTesting();
        ++ticks;
    }

    state.counters["bytes_per_tick"] = ticks > 0 ? (double) (lp.bytes->load() - before) / (double) ticks : 0.0;
}

void launchpadFullRedraw (benchmark::State& state) { launchpadTick (state, true); }
void launchpadIdle (benchmark::State& state) { launchpadTick (state, false); }

void launchpadPadHop (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto opened = openOrSkip (state);
    if (opened == nullptr)
        return;
    auto& lp = *opened;

    std::atomic<double> sentAt { 0.0 };
    double arrivedAt = 0.0;
    bool arrived = false;
    auto setType = lp.controller.setType;
    lp.controller.setType = [&] (int v)
    {
        arrivedAt = juce::Time::getMillisecondCounterHiRes();
        arrived = true;
        setType (v);
    };

    std::vector<double> hopsUs;
    hopsUs.reserve (1 << 16);

    for (auto _ : state)
    {
        arrived = false;
        std::thread input ([&]
        {
            sentAt = juce::Time::getMillisecondCounterHiRes();
            lp.line->deliver (juce::MidiMessage::noteOn (1, 83, (juce::uint8) 127));   // band 0, pad 2
            lp.line->deliver (juce::MidiMessage::noteOn (1, 83, (juce::uint8) 0));
        });

        while (! arrived)
            juce::dispatchNextMessageOnSystemQueue (true);

        input.join();
        hopsUs.push_back (1000.0 * (arrivedAt - sentAt.load()));
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    if (! hopsUs.empty())
    {
        std::sort (hopsUs.begin(), hopsUs.end());
        state.counters["hop_median_us"] = hopsUs[hopsUs.size() / 2];
        state.counters["hop_p99_us"] = hopsUs[std::min (hopsUs.size() - 1, hopsUs.size() * 99 / 100)];
    }
}
} // namespace

BENCHMARK (launchpadFullRedraw)->Unit (benchmark::kMicrosecond);
BENCHMARK (launchpadIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (launchpadPadHop)->Unit (benchmark::kMicrosecond)->Iterations (2000);
