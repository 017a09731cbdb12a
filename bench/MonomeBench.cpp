// The monome controller's 30 Hz tick on a 16 x 8 grid, driven by the processor's own hooks and
// sending to a fake grid device on loopback UDP: a full redraw (every cell stale, both pages
// drawn, two block messages) and an idle tick (a static pattern, only blinking cells change).
// Reported: microseconds per tick, and the OSC bytes the device received per tick, counted in a
// separate untimed pass that gives each tick's datagrams time to arrive.

#include "bench/BenchSupport.h"
#include "surfaces/MonomeController.h"
#include "tests/support/MonomeFakes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{
/** The size of one OSC message on the wire: padded address, padded type tags, arguments. */
size_t encodedSize (const quirntest::OscRecord& r)
{
    auto padded = [] (size_t n) { return (n + 4) & ~(size_t) 3; }; // with its terminating zero
    size_t size = padded ((size_t) r.address.getNumBytesAsUTF8()) + padded ((size_t) r.tags.length() + 1);
    size += 4 * r.ints.size();
    for (auto& s : r.strings)
        size += padded ((size_t) s.getNumBytesAsUTF8());
    return size;
}

size_t ledBytes (const quirntest::FakeGridDevice& device)
{
    size_t total = 0;
    for (auto& r : device.ledMessages())
        total += encodedSize (r);
    return total;
}

void monomeTick (benchmark::State& state, bool fullRedraw, bool levels)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirnbench::useScratchHome();
    NewProjectAudioProcessor processor;
    auto& c = *processor.getMonomeController();
    c.grid.variableBrightness = levels;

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

    // Only the benchmark ticks from here on; past the intro and the first full draw.
    c.stopTimer();
    for (int i = 0; i < 40; ++i)
        c.runTickForTesting();

    auto prepare = [&]
    {
        if (fullRedraw)
        {
            c.grid.invalidateLedCache();
            c.needsFullRedraw = true;
        }
    };

    for (auto _ : state)
    {
        prepare();
        c.runTickForTesting();
    }

    // The bytes, untimed: a few ticks, each given time to reach the device.
    quirntest::pumpFor (100);
    device.clearReceived();
    constexpr int countedTicks = 32;
    for (int i = 0; i < countedTicks; ++i)
    {
        prepare();
        c.runTickForTesting();
        quirntest::pumpFor (2);
    }
    quirntest::pumpFor (100);

    state.counters["bytes_per_tick"] = (double) ledBytes (device) / countedTicks;
}

void monomeFullRedrawLevels (benchmark::State& state) { monomeTick (state, true, true); }
void monomeFullRedrawOnOff (benchmark::State& state) { monomeTick (state, true, false); }
void monomeIdleLevels (benchmark::State& state) { monomeTick (state, false, true); }
void monomeIdleOnOff (benchmark::State& state) { monomeTick (state, false, false); }
} // namespace

BENCHMARK (monomeFullRedrawLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monomeFullRedrawOnOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (monomeIdleLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monomeIdleOnOff)->Unit (benchmark::kMicrosecond);
