// The hop of a monome key from the wire to the controller: a "/monome/grid/key" datagram sent on
// the loopback by a fake grid device, read by the grid's receiver thread, queued in its ring, and
// handed to the controller's key handling on the message thread. Each iteration sends one press
// from a thread of its own (stamping the time just before the datagram leaves) while the
// benchmark's thread pumps the message loop, and stamps the time when the key reaches the
// controller. Reported: median and 99th percentile of the hop in microseconds. The Launchpad's
// hop (MIDI input callback to its hook) is measured the same way in LaunchpadBench.

#include "bench/BenchSupport.h"
#include "surfaces/MonomeController.h"
#include "tests/support/MonomeFakes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
void monomeKeyHop (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirnbench::useScratchHome();
    NewProjectAudioProcessor processor;
    auto& c = *processor.getMonomeController();

    quirntest::FakeGridDevice device (16, 8);
    c.grid.receivePortFirst = quirntest::freeUdpPort();
    if (! c.grid.openReceivePort())
    {
        state.SkipWithError ("no receive port");
        return;
    }
    c.grid.selectDevice ({ "fake", "monome 128", device.getPort() });
    if (! quirntest::pumpUntil ([&] { return c.isConnected(); }))
    {
        state.SkipWithError ("the fake device did not answer");
        return;
    }
    c.stopTimer();
    quirntest::pumpFor (50);

    double arrivedAt = 0.0;
    int keysSeen = 0;
    auto onKey = c.grid.onKey;
    c.grid.onKey = [&] (int x, int y, bool down)
    {
        if (down)
            arrivedAt = juce::Time::getMillisecondCounterHiRes();
        ++keysSeen;
        onKey (x, y, down);
    };

    std::vector<double> hopsUs;
    hopsUs.reserve (1 << 16);
    std::atomic<double> sentAt { 0.0 };

    for (auto _ : state)
    {
        const int expected = keysSeen + 2;
        std::thread input ([&]
        {
            sentAt = juce::Time::getMillisecondCounterHiRes();
            device.press (15, 0, 1);   // one key down and up: the controller handles both
            device.press (15, 0, 0);
        });

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;
        while (keysSeen < expected && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::dispatchNextMessageOnSystemQueue (true);

        input.join();
        if (keysSeen < expected)
        {
            state.SkipWithError ("a key did not arrive within a second");
            break;
        }
        hopsUs.push_back (1000.0 * (arrivedAt - sentAt.load()));
    }

    c.grid.onKey = onKey;

    if (! hopsUs.empty())
    {
        std::sort (hopsUs.begin(), hopsUs.end());
        state.counters["hop_median_us"] = hopsUs[hopsUs.size() / 2];
        state.counters["hop_p99_us"] = hopsUs[std::min (hopsUs.size() - 1, hopsUs.size() * 99 / 100)];
    }
}
} // namespace

BENCHMARK (monomeKeyHop)->Unit (benchmark::kMicrosecond)->Iterations (2000);
