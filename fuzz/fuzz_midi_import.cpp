// Fuzzes the MIDI file import with arbitrary bytes. Besides "no crash, no sanitizer report":
// the processor accepts exactly the files that the reader reads and finds a bar in, counts every
// accepted import, leaves the pattern alone when it refuses one, and after an accepted one every
// cell and derived value is within its range.

#include "fuzz/FuzzHarness.h"

namespace
{
namespace mf = quirn::midifile;

using quirnfuzz::fail;

/** The lead rows and the parameters an import writes, as one number. */
uint64_t patternFingerprint (NewProjectAudioProcessor& p)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h] (int64_t v) { h = (h ^ (uint64_t) v) * 1099511628211ull; };

    for (auto* lane : { p.leadPattern.notes, p.leadPattern.velocity, p.leadPattern.gate, p.leadPattern.octave })
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                mix (lane[r][c]);

    for (auto* id : { "mode", "rootNote", "density", "type" })
        mix ((int64_t) p.parameters.getRawParameterValue (id)->load());

    return h;
}

void checkBar (const mf::ImportedBar& bar)
{
    if (bar.count < 1 || bar.count > 16 || bar.density != bar.count || bar.type < 1 || bar.type > 16
        || bar.rootPitchClass < 0 || bar.rootPitchClass > 11 || bar.chosenBar < 0 || bar.chosenBar >= bar.numBars
        || bar.numBars < 1 || bar.numBars > mf::maxImportBars || bar.lowestOctave > bar.highestOctave)
        fail();

    for (int c = 0; c < 16; ++c)
    {
        if (bar.noteValue[c] < 0 || bar.noteValue[c] > 12 || bar.octave[c] < 0 || bar.octave[c] > 2
            || bar.velocityClass[c] < 0 || bar.velocityClass[c] > 2 || bar.gateClass[c] < 1 || bar.gateClass[c] > 3)
            fail();
        if (bar.isOccupied (c) != (bar.velocityClass[c] > 0))
            fail();
    }
}

void checkLeadRows (NewProjectAudioProcessor& p)
{
    const auto& lead = p.leadPattern;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (lead.notes[r][c] < 0 || lead.notes[r][c] > 12 || lead.velocity[r][c] < 0 || lead.velocity[r][c] > 2
                || lead.gate[r][c] < 1 || lead.gate[r][c] > 3 || lead.octave[r][c] < 0 || lead.octave[r][c] > 2)
                fail();
}

/** A file of two tracks over three bars with running status, a tempo, a SysEx and a controller. */
juce::MemoryBlock handWrittenSeed (int ticksPerQuarter)
{
    juce::MidiMessageSequence first, second;
    const double sixteenth = ticksPerQuarter / 4.0;

    auto tempo = juce::MidiMessage::tempoMetaEvent (500000);
    tempo.setTimeStamp (0);
    first.addEvent (tempo);
    const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x09, 0x01 };
    first.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4));

    const int keys[] = { 48, 55, 60, 63, 67 };
    for (int i = 0; i < 40; ++i)
    {
        const double at = i * 1.5 * sixteenth;
        auto& track = (i % 3 == 0) ? second : first;
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 2, keys[i % 5], (juce::uint8) (60 + i)), at);
        track.addEvent (juce::MidiMessage::noteOff (1 + i % 2, keys[i % 5]), at + sixteenth * (1 + i % 4) / 2.0);
    }
    second.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5.0);
    first.updateMatchedPairs();
    second.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (first);
    file.addTrack (second);

    juce::MemoryBlock data;
    juce::MemoryOutputStream out (data, false);
    file.writeTo (out, 1);
    out.flush();
    return data;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        auto& h = quirnfuzz::harness();
        auto& p = *h.processor;
        auto write = [&folder] (const juce::String& name, const juce::MemoryBlock& data)
        {
            folder.getChildFile (name).replaceWithData (data.getData(), data.getSize());
        };

        write ("lead.mid", p.createMidiFileData());
        for (const auto& voice : p.exportVoiceMidiFiles())
            write (voice.fileName, voice.data);
        write ("tracks-96.mid", handWrittenSeed (96));
        write ("tracks-3.mid", handWrittenSeed (3));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The size limit itself is a unit test; here it would only slow the run down.
    if (size > (1u << 20))
        return 0;

    auto& h = quirnfuzz::harness();
    auto& p = *h.processor;

    const auto read = mf::readNotes (data, size);
    if ((read.status == mf::ReadStatus::ok) == read.notes.empty())
        fail();

    mf::ImportedBar bar;
    const bool expected = read.status == mf::ReadStatus::ok && mf::chooseBar (read.notes, read.ticksPerQuarter, bar);
    if (expected)
        checkBar (bar);

    // Now and then in Counterpoint mode, whose import goes through the audio thread's handover.
    const bool counterpoint = size % 5 == 0;
    p.setParameterValue ("mode", counterpoint ? 3.0f : 0.0f);
    p.syncParameters();

    const auto fingerprint = patternFingerprint (p);
    const int32_t imports = p.importCounter.load();

    const bool accepted = p.importMidiFile (juce::MemoryBlock (data, size));
    if (accepted != expected || p.importCounter.load() != imports + (accepted ? 1 : 0))
        fail();

    if (! accepted && patternFingerprint (p) != fingerprint)
        fail();

    if (accepted && ! counterpoint)
        checkLeadRows (p);

    if (accepted && counterpoint)
        h.exerciseReaders();

    return 0;
}
