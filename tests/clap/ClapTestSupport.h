#pragma once

// What the tests of the built Quirn.clap share: the plug-in loaded by our headless host under a
// HOME of the test's own and the notes of its MIDI output paired up. (Commands run through a
// shell come from TestSupport.h, which the unit tests share.)

#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quirntest
{
//==================================================================================================
/** Quirn.clap loaded by the headless host and its plug-in created. HOME points at a folder of
    the test's own, so the plug-in's per-user settings file is never the developer's. */
struct QuirnThroughHost : ::testing::Test
{
    ScopedHome home;
    quirnhost::ClapHost host;

    void SetUp() override
    {
        ASSERT_TRUE (host.load (QUIRN_CLAP_PATH)) << host.lastError();
        ASSERT_TRUE (host.createPlugin ("com.pelmo.quirn")) << host.lastError();
    }

    /** Sets a parameter from a text the plug-in parses itself, as a host's text field does. */
    void setText (const char* id, const std::string& text)
    {
        const auto value = host.textToValue (quirnhost::parameterIdHash (id), text);
        ASSERT_TRUE (value.has_value()) << id << " = " << text;
        host.setParamById (quirnhost::parameterIdHash (id), *value);
    }
};

//==================================================================================================
inline bool isNoteOn (const quirnhost::TimedMidi& m) { return (m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] > 0; }

inline bool isNoteOff (const quirnhost::TimedMidi& m)
{
    return (m.bytes[0] & 0xf0) == 0x80 || ((m.bytes[0] & 0xf0) == 0x90 && m.bytes[2] == 0);
}

/** 1 to 16. */
inline int channelOf (const quirnhost::TimedMidi& m) { return (m.bytes[0] & 0x0f) + 1; }

/** A note from its note-on to its note-off; `off` stays -1 while none came. */
struct Note
{
    int64_t on = 0, off = -1;
    int channel = 0, key = 0, velocity = 0;
};

/** Pairs each note-on with the next note-off of its channel and key. Every note-on must get
    exactly one, and no note-off may come without a sounding note. */
inline std::vector<Note> pairNotes (const std::vector<quirnhost::TimedMidi>& midi)
{
    std::vector<Note> notes;
    std::map<int, std::vector<size_t>> sounding;

    for (const auto& m : midi)
    {
        const int slot = (m.bytes[0] & 0x0f) * 128 + m.bytes[1];
        if (isNoteOn (m))
        {
            sounding[slot].push_back (notes.size());
            notes.push_back ({ m.sample, -1, channelOf (m), m.bytes[1], m.bytes[2] });
        }
        else if (isNoteOff (m))
        {
            auto& open = sounding[slot];
            EXPECT_FALSE (open.empty()) << "note-off without a sounding note at " << m.sample;
            if (! open.empty())
            {
                notes[open.front()].off = m.sample;
                open.erase (open.begin());
            }
        }
    }

    for (const auto& n : notes)
        EXPECT_GE (n.off, n.on) << "the note at " << n.on << " on channel " << n.channel << " never ended";
    return notes;
}
} // namespace quirntest
