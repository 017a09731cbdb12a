#pragma once

// A host's side of a process call in storage that never grows: the block's input events and a
// counting output list. Tests that count the plug-in's allocations inside process use these, so
// everything counted is the plug-in's.

#include "clap/ClapAbi.h"

#include <array>
#include <cstdint>
#include <cstring>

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
} // namespace quirntest
