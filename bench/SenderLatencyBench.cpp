// How late the direct-output sender delivers: a producer thread plays the audio thread, waking
// once per block and queueing the block's events at their due times (block clock + lead +
// sample position), and the sender thread sends them to a fake port that notes the clock time
// of each message. Reported per wait interval: the lateness of every message against its due
// time (median, 99th percentile, maximum, in milliseconds) and how many went out early.
//
// The settings are those prepare-to-play derives: 48 kHz with 128-sample blocks gives a lead of
// 5.33 ms and a wait interval of 1 ms; 512-sample blocks give 21.33 ms and 10 ms.

#include "midi/QuirnMidiOut.h"
#include "tests/unit/DirectMidiOutFakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int eventsPerBlock = 8;
constexpr double secondsPerRun = 4.0;

struct Settings { int blockSize; double leadMs; int waitIntervalMs; };

Settings settingsFor (int blockSize)
{
    // The same derivation as prepare-to-play.
    const double twoBlocksMs = blockSize * 2000.0 / sampleRate;
    if (twoBlocksMs > 5.0)
        return { blockSize, twoBlocksMs, std::clamp ((int) std::nearbyint (twoBlocksMs - 4.0), 1, 10) };
    return { blockSize, 5.0, 1 };
}

double percentile (std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const auto index = (size_t) std::min ((double) sorted.size() - 1.0, std::ceil (p * (double) sorted.size()) - 1.0);
    return sorted[index];
}

void senderLateness (benchmark::State& state)
{
    const auto settings = settingsFor ((int) state.range (0));
    const double msPerSample = 1000.0 / sampleRate;
    const auto blockPeriod = std::chrono::duration<double, std::milli> (settings.blockSize * msPerSample);
    const int blocks = (int) (secondsPerRun * sampleRate / settings.blockSize);
    const int total = blocks * eventsPerBlock;

    for (auto _ : state)
    {
        auto log = std::make_shared<quirntest::FakePortLog>();
        log->reserve ((size_t) total + 16);
        quirntest::FakeMidiOutputPort port ("Bench", log);

        QuirnMidiOut::Sender sender;
        sender.setWaitIntervalMs (settings.waitIntervalMs);
        sender.startSending (port);

        // Event i is a pitch-bend message carrying i, so its due time can be found again.
        std::vector<double> due ((size_t) total, 0.0);
        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < blocks; ++b)
        {
            std::this_thread::sleep_until (next);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockPeriod);

            const double blockStartMs = juce::Time::getMillisecondCounterHiRes();
            for (int e = 0; e < eventsPerBlock; ++e)
            {
                const int i = b * eventsPerBlock + e;
                const int position = e * settings.blockSize / eventsPerBlock;
                due[(size_t) i] = blockStartMs + settings.leadMs + position * msPerSample;
                const uint8_t bytes[] = { (uint8_t) (0xe0 | (i >> 14)), (uint8_t) (i & 0x7f), (uint8_t) ((i >> 7) & 0x7f) };
                sender.pushMessage (due[(size_t) i], bytes, 3);
            }
        }

        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while ((int) log->size() < total && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        sender.stopSending();

        std::vector<double> lateness;
        int early = 0;
        for (const auto& m : log->messages())
        {
            const auto* raw = m.message.getRawData();
            const int i = ((raw[0] & 0x0f) << 14) | (raw[2] << 7) | raw[1];
            const double late = m.sentMs - due[(size_t) i];
            early += late < 0.0 ? 1 : 0;
            lateness.push_back (late);
        }
        std::sort (lateness.begin(), lateness.end());

        state.counters["waitMs"] = settings.waitIntervalMs;
        state.counters["leadMs"] = settings.leadMs;
        state.counters["sent"] = (double) lateness.size();
        state.counters["lost"] = (double) (total - (int) lateness.size());
        state.counters["early"] = early;
        state.counters["lateMedianMs"] = percentile (lateness, 0.5);
        state.counters["lateP99Ms"] = percentile (lateness, 0.99);
        state.counters["lateMaxMs"] = lateness.empty() ? 0.0 : lateness.back();
    }
}
} // namespace

// 128-sample blocks: wait interval 1 ms; 512-sample blocks: wait interval 10 ms.
BENCHMARK (senderLateness)->Arg (128)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond);
