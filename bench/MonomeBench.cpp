// The monome controller's 30 Hz tick on a 16 x 8 and a 16 x 16 grid, driven by the processor's
// own hooks and sending to a fake grid device on loopback UDP: a full redraw (every cell stale,
// every quad drawn as one block message) and an idle tick (a stopped sequencer, nothing touched:
// only the blinking keys change, twice in the 16-tick blink cycle). Reported: microseconds per
// tick, and from a separate untimed pass that gives each tick's datagrams time to arrive, the OSC
// bytes the device received per tick on average, the most one tick sent, and how many of the
// counted ticks sent anything at all (idle: only the ticks where a blink changes phase, 4 of 32:
// the shift key, and on/off also the resting play marker and the root key, all in the block of
// the fader page).
//
// The processor's connection manager makes its first pass (the surface parameters applied to
// the controller) on its own 50 ms timer, the first time the message loop runs that long. It runs
// here before the grid connects: run later, in the pause before the counted ticks, it turned the
// grid from the preferences' rotation to the parameter's and so blanked it, and the first counted
// tick was a full redraw of both blocks, which is no idle tick.

#include "bench/BenchSupport.h"
#include "surfaces/MonomeController.h"
#include "tests/support/MonomeFakes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>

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

void monomeTick (benchmark::State& state, int height, bool fullRedraw, bool levels)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirnbench::useScratchHome();
    NewProjectAudioProcessor processor;
    processor.surfaceManagerRequest.exchange (false);
    processor.updateSurfaceConnections();
    auto& c = *processor.getMonomeController();
    c.grid.variableBrightness = levels;

    quirntest::FakeGridDevice device (16, height);
    c.grid.receivePortFirst = quirntest::freeUdpPort();
    if (! c.grid.openReceivePort())
    {
        state.SkipWithError ("no receive port");
        return;
    }
    c.grid.selectDevice ({ "fake", height == 16 ? "monome 256" : "monome 128", device.getPort() });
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

    // The bytes, untimed: two blink cycles of ticks, each given time to reach the device. The
    // timed loop left a backlog of datagrams in the device's socket: let it drain first.
    for (size_t seen = ~(size_t) 0; seen != device.receivedCount();)
    {
        seen = device.receivedCount();
        quirntest::pumpFor (100);
    }
    device.clearReceived();
    constexpr int countedTicks = 32;
    size_t total = 0, most = 0;
    int ticksSending = 0;
    for (int i = 0; i < countedTicks; ++i)
    {
        prepare();
        c.runTickForTesting();
        quirntest::pumpFor (5);
        const size_t bytes = ledBytes (device);
        device.clearReceived();
        total += bytes;
        most = std::max (most, bytes);
        ticksSending += bytes > 0 ? 1 : 0;
    }

    state.counters["bytes_per_tick"] = (double) total / countedTicks;
    state.counters["most_bytes_in_a_tick"] = (double) most;
    state.counters["ticks_sending_of_32"] = ticksSending;
}

void monome128FullRedrawLevels (benchmark::State& state) { monomeTick (state, 8, true, true); }
void monome128FullRedrawOnOff (benchmark::State& state) { monomeTick (state, 8, true, false); }
void monome128IdleLevels (benchmark::State& state) { monomeTick (state, 8, false, true); }
void monome128IdleOnOff (benchmark::State& state) { monomeTick (state, 8, false, false); }
void monome256FullRedrawLevels (benchmark::State& state) { monomeTick (state, 16, true, true); }
void monome256FullRedrawOnOff (benchmark::State& state) { monomeTick (state, 16, true, false); }
void monome256IdleLevels (benchmark::State& state) { monomeTick (state, 16, false, true); }
void monome256IdleOnOff (benchmark::State& state) { monomeTick (state, 16, false, false); }
} // namespace

BENCHMARK (monome128FullRedrawLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome128FullRedrawOnOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome128IdleLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome128IdleOnOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome256FullRedrawLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome256FullRedrawOnOff)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome256IdleLevels)->Unit (benchmark::kMicrosecond);
BENCHMARK (monome256IdleOnOff)->Unit (benchmark::kMicrosecond);
