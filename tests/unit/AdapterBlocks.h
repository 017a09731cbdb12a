#pragma once

// Quirn inside the CLAP adapter, in this process, played one process call at a time the way a
// host makes it. The host's side of a call lives in storage that never grows (the block's input
// events, the audio channels, a counting output list), so tests that count allocations inside
// process count only the plug-in's.

#include "clap/ClapAbi.h"
#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quirntest
{
/** Host events of one block, in storage that never grows. */
struct FixedEventList
{
    struct Slot { alignas (8) unsigned char bytes[64]; };
    std::array<Slot, 64> slots {};
    uint32_t count = 0;
    clapabi::InputEvents list { this, &size, &get };

    template <typename Event>
    void add (const Event& e)
    {
        static_assert (sizeof (Event) <= sizeof (Slot));
        if (count < slots.size())
            std::memcpy (slots[count++].bytes, &e, sizeof (Event));
    }

    static uint32_t size (const clapabi::InputEvents* l) { return static_cast<FixedEventList*> (l->ctx)->count; }
    static const clapabi::EventHeader* get (const clapabi::InputEvents* l, uint32_t i)
    {
        auto& self = *static_cast<FixedEventList*> (l->ctx);
        return i < self.count ? reinterpret_cast<const clapabi::EventHeader*> (self.slots[i].bytes) : nullptr;
    }
};

/** What the plug-in pushed: counted; of the note-ons since startBlock, the first positions. */
struct FixedOutput
{
    uint32_t events = 0, midi = 0, noteOns = 0;
    std::array<uint32_t, 64> blockNoteOnTimes {};
    uint32_t blockNoteOns = 0;
    clapabi::OutputEvents list { this, &push };

    void startBlock() noexcept { blockNoteOns = 0; }

    static bool push (const clapabi::OutputEvents* l, const clapabi::EventHeader* h)
    {
        auto& self = *static_cast<FixedOutput*> (l->ctx);
        ++self.events;
        if (h->type == clapabi::kEventMidi && h->size >= sizeof (clapabi::EventMidi))
        {
            ++self.midi;
            const auto& m = *reinterpret_cast<const clapabi::EventMidi*> (h);
            if ((m.data[0] & 0xf0) == 0x90 && m.data[2] > 0)
            {
                ++self.noteOns;
                if (self.blockNoteOns < self.blockNoteOnTimes.size())
                    self.blockNoteOnTimes[self.blockNoteOns] = h->time;
                ++self.blockNoteOns;
            }
        }
        return true;
    }
};

/** Quirn created through the adapter by the headless host; process calls made directly on the
    plug-in with a playing transport at `ppq`, which each call moves on. */
struct AdapterBlocks
{
    const uint32_t frames;
    const double rate;
    ScopedHome home;
    quirnhost::ClapHost host;
    const clapabi::Plugin* plugin = nullptr;
    NewProjectAudioProcessor* processor = nullptr;   // the plug-in's, for checks beside the host's view
    double ppq = 0.0;
    std::vector<float> channels;
    float* in[2];
    float* out[2];
    FixedOutput output;

    AdapterBlocks (uint32_t blockFrames, double sampleRate)
        : frames (blockFrames), rate (sampleRate), channels (4 * (size_t) blockFrames),
          in { channels.data(), channels.data() + frames },
          out { channels.data() + 2 * frames, channels.data() + 3 * frames }
    {
    }

    /** Loads the entry and creates the plug-in; a failure fails the calling test. */
    void create()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] { return processor = new NewProjectAudioProcessor(); });
        ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
        plugin = host.plugin();
    }

    /** One process call with the transport at `ppq` and the host saying `tempo`. Builds
        everything on the stack: the call allocates only what the plug-in does. The position
        moves on at `pace` bpm afterwards (the tempo's own when 0). */
    clapabi::ProcessStatus process (FixedEventList& events, double tempo, double pace = 0.0)
    {
        clapabi::EventTransport t {};
        t.header = { sizeof (t), 0, clapabi::kCoreEventSpace, clapabi::kEventTransport, 0 };
        t.flags = clapabi::kTransportHasTempo | clapabi::kTransportHasBeatsTimeline | clapabi::kTransportHasTimeSignature
                | clapabi::kTransportIsPlaying;
        t.tempo = tempo;
        t.songPosBeats = std::llround (ppq * (double) clapabi::kBeatTimeFactor);
        t.barNumber = (int32_t) (ppq / 4.0);
        t.barStart = std::llround (t.barNumber * 4.0 * (double) clapabi::kBeatTimeFactor);
        t.tsigNum = t.tsigDenom = 4;

        if (std::isfinite (tempo) && tempo > 0.0)
        {
            t.flags |= clapabi::kTransportHasSecondsTimeline;
            t.songPosSeconds = std::llround (ppq * 60.0 / tempo * (double) clapabi::kSecTimeFactor);
        }

        output.startBlock();
        clapabi::AudioBuffer inBus { in, nullptr, 2, 0, 0 }, outBus { out, nullptr, 2, 0, 0 };
        clapabi::Process call { 0, frames, &t, &inBus, &outBus, 1, 1, &events.list, &output.list };
        const auto status = plugin->process (plugin, &call);

        ppq += frames * (pace > 0.0 ? pace : tempo) / (60.0 * rate);
        return status;
    }
};
} // namespace quirntest
