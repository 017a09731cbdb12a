#pragma once

// What the fuzz targets share: one processor for the whole run (building one per input would
// cost more than the reading under test), a HOME of its own, seed files, and the way a broken
// property ends the run.

#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quirnfuzz
{
/** A property the target checks does not hold: the fuzzer records the input as a crash. */
[[noreturn]] inline void fail() { __builtin_trap(); }

struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    juce::AudioBuffer<float> audio { 2, 256 };
    juce::MidiBuffer midi;

    Harness()
    {
        processor = std::make_unique<NewProjectAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
    }

    /** Runs what reads the loaded values as indices and ranges: the selector read-backs and
        one block of processing. */
    void exerciseReaders()
    {
        auto& p = *processor;
        p.syncStepSelector();
        p.syncModAmountSelector();
        p.syncLfoStepSelector();
        midi.clear();
        p.processBlock (audio, midi);
    }

    /** A state with every part filled in, for seeds. */
    void fillForSeeds()
    {
        auto& p = *processor;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
            {
                p.leadPattern.notes[r][c] = (r + c) % 13;
                p.voiceBlocks[r % 4].gate[r][c] = 1 + c % 3;
                p.harmRankChords[r][c] = c - 1;
            }
        p.arpNotes = { 1, 0, 5, 10 };
        p.bassNotes = { 49, 60, 65, 70 };
        {
            const juce::SpinLock::ScopedLockType lock (p.inputNoteLock);
            p.arpNotesShared = p.arpNotes;
            p.bassNotesShared = p.bassNotes;
        }
        p.voiceBaseChords[2] = { 60, 64, 67 };
        p.storeSlot (0, 0);
        p.storeSlot (7, 15);
    }
};

inline Harness& harness()
{
    static Harness h;
    return h;
}

/** Gives the run a HOME of its own, so no user's settings file is read. Made before the first
    processor and gone after the last (statics end in reverse), and removed when the run ends. */
inline void sandboxHome()
{
    static quirntest::ScopedHome home;
}

/** When QUIRN_FUZZ_SEEDS names a folder, `write` fills it with seed inputs and the process ends
    there; the fuzz script and the smoke tests use this to start from valid documents. */
template <typename Write>
void writeSeedsIfAsked (Write&& write)
{
    if (auto* dir = std::getenv ("QUIRN_FUZZ_SEEDS"))
    {
        // The seed runs of all targets start together and may make the shared parent folder at
        // the same moment; the framework reports a folder that appeared meanwhile as a failure
        // and then skips the child, so try again while that happens.
        const juce::File folder (juce::String::fromUTF8 (dir));
        for (int attempt = 0; attempt < 4 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();
        if (! folder.isDirectory())
        {
            std::fprintf (stderr, "the seed folder %s cannot be made\n", dir);
            std::exit (1);
        }
        write (folder);
        std::exit (0);
    }
}
} // namespace quirnfuzz
