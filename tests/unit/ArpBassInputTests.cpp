// Input notes in-process: the held and latched lists, the settle rule (50 ms of audio after the
// last note-on, or the next step start), the Arp and Bass generators, and the handover through
// which other threads replace the lists while the audio thread runs.

#include "core/ParameterIds.h"
#include "tests/unit/EngineTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

namespace
{
namespace ids = quirn::ids;
using quirntest::EngineFixture;

std::vector<int> noteRow (const PatternBank& bank, int row)
{
    std::vector<int> cells;
    for (int c = 0; c < 16; ++c)
        cells.push_back (bank.notes[row][c]);
    return cells;
}

int countOf (const std::vector<int>& cells, int value)
{
    return (int) std::count (cells.begin(), cells.end(), value);
}

struct InputNotesTest : EngineFixture
{
    void SetUp() override
    {
        EngineFixture::SetUp();
        head.playing = false;
        runBlock();                      // the first block's full regeneration
    }

    void mode (int m)
    {
        set (ids::mode, (float) m);
        cleanBlock();
    }

    /** One block with these (note, position, on) messages. */
    void block (std::initializer_list<std::tuple<int, int, bool>> notes)
    {
        midi.clear();
        for (const auto& [note, position, on] : notes)
            midi.addEvent (on ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)
                              : juce::MidiMessage::noteOff (1, note), position);
        runBlock();
        midi.clear();
    }
};

TEST_F (InputNotesTest, ArpRegeneratesAtTheEndOfTheFirstBlockFiftyMillisecondsAfterTheLastNoteOn)
{
    mode (EngineMode::Arp);
    const int before = p().generationCounter.load();

    // 2400 samples of wait at 48 kHz. The last note-on at sample 500 of this block settles at
    // the end of the block that ends at or after sample 2900 counted from here: the sixth.
    block ({ { 64, 10, true }, { 67, 200, true }, { 71, 500, true } });
    for (int i = 1; i < 5; ++i)
    {
        block ({});
        EXPECT_EQ (p().arpNotes, (std::vector<int> { 1, 0, 5, 10 })) << "block " << i;
    }

    block ({});
    EXPECT_EQ (p().arpNotes, (std::vector<int> { 4, 7, 11 }));
    EXPECT_EQ (p().generationCounter.load(), before);   // not a generate request

    // The pattern is built from them, anchored on the first key.
    for (int r = 0; r < 16; ++r)
        for (int v : noteRow (p().leadPattern, r))
            EXPECT_TRUE (v == 4 || v == 7 || v == 11) << "row " << r << " holds " << v;
    EXPECT_EQ (countOf (noteRow (p().leadPattern, 15), 4), 5);

    // The published copy follows for the other threads.
    NewProjectAudioProcessor::PublishedInputNotes published;
    p().readPublishedInputNotes (published);
    EXPECT_EQ (published.arpNotes, (std::vector<int> { 4, 7, 11 }));
    EXPECT_EQ (published.heldPitchClasses, (std::vector<int> { 4, 7, 11 }));
}

TEST_F (InputNotesTest, InputEdgeCases)
{
    // A repeated note-on renews the wait: no regeneration 50 ms after the first one.
    {
        mode (EngineMode::Arp);
        block ({ { 62, 0, true } });
        block ({ { 62, 0, true } });     // 512 samples later, same key again
        for (int i = 0; i < 3; ++i)
            block ({});                  // ends 2560 after the first, 2048 after the second
        EXPECT_TRUE ((bool) p().inputChangePending);
        block ({});
        EXPECT_FALSE ((bool) p().inputChangePending);
        EXPECT_EQ (p().arpNotes, (std::vector<int> { 2 }));
        block ({ { 62, 0, false } });
    }

    // Released within the wait: the chord as it stood after its last note-on still comes.
    {
        block ({ { 60, 0, true }, { 64, 10, true }, { 60, 100, false }, { 64, 300, false } });
        EXPECT_TRUE (p().heldPitchClasses.empty());
        for (int i = 0; i < 6; ++i)
            block ({});
        EXPECT_EQ (p().arpNotes, (std::vector<int> { 0, 4 }));
    }

    // Bass: releasing every key before the chord settled cancels the regeneration.
    {
        mode (EngineMode::Bass);
        const auto bassBefore = p().bassNotes;
        block ({ { 40, 0, true }, { 47, 5, true } });
        block ({ { 40, 0, false }, { 47, 0, false } });
        EXPECT_FALSE ((bool) p().inputChangePending);
        for (int i = 0; i < 8; ++i)
            block ({});
        EXPECT_EQ (p().bassNotes, bassBefore);
    }

    // Counterpoint keeps both: the pitch classes for the Quirn and Chords voices, the notes for
    // the Bass; a held key's note-off removes it, the latched chord stays.
    {
        mode (EngineMode::Counterpoint);
        block ({ { 50, 0, true }, { 57, 0, true }, { 65, 0, true } });
        block ({ { 57, 0, false } });
        EXPECT_EQ (p().heldInputNotes, (std::vector<int> { 50, 65 }));
        EXPECT_EQ (p().latchedInputNotes, (std::vector<int> { 50, 57, 65 }));
        for (int i = 0; i < 6; ++i)
            block ({});
        EXPECT_EQ (p().arpNotes, (std::vector<int> { 2, 5 }));      // the held ones
        EXPECT_EQ (p().bassNotes, (std::vector<int> { 50, 65 }));
        EXPECT_EQ (p().getVoiceBaseChord (CounterpointVoice::Chords), (std::vector<int> { 62, 65 }));
    }
}

TEST_F (InputNotesTest, APlayingSequenceRegeneratesAtTheNextStepStartWithoutWaiting)
{
    mode (EngineMode::Arp);
    set (ids::beatDivision, 0.0f);       // 1/16 of a beat: a step every 1500 samples
    head.playing = true;
    head.ppq = 0.0;
    cleanBlock();                        // step 0 at sample 0; the next at 1500

    block ({ { 69, 10, true } });        // at 522 counted from the first step
    EXPECT_TRUE ((bool) p().inputChangePending);
    block ({});                          // ends at 1536: the step at 1500 regenerated
    EXPECT_FALSE ((bool) p().inputChangePending);
    EXPECT_EQ (p().arpNotes, (std::vector<int> { 9 }));
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ (countOf (noteRow (p().leadPattern, r), 9), 16);
}

TEST_F (InputNotesTest, BassBuildsOnTheDetectedRoot)
{
    mode (EngineMode::Bass);
    block ({ { 45, 0, true }, { 48, 1, true }, { 52, 2, true } });   // A minor
    for (int i = 0; i < 6; ++i)
        block ({});

    EXPECT_EQ ((int) p().detectedRoot, 9);
    EXPECT_EQ ((int) p().engineSettings.rootNote, 9);
    EXPECT_EQ (p().getEffectiveRoot(), 9);

    // Rows 0..14: the root (12) on a number of cells that grows with the row, the rest cycling
    // through the other pitch classes; row 15 only the root.
    for (int r = 0; r < 15; ++r)
    {
        const auto cells = noteRow (p().leadPattern, r);
        const int roots = countOf (cells, 12);
        EXPECT_GE (roots, std::max (1, 14 * r / 15)) << r;
        EXPECT_LE (roots, std::min (15, 14 * r / 15 + 2)) << r;
        EXPECT_EQ (roots + countOf (cells, 0) + countOf (cells, 4), 16) << r;
        EXPECT_LE (std::abs (countOf (cells, 0) - countOf (cells, 4)), 1) << r;
    }
    EXPECT_EQ (countOf (noteRow (p().leadPattern, 15), 12), 16);

    // One pitch class: every cell is the root. Changing "rootNote" does not move it in Bass mode.
    p().bassNotes = { 43, 55 };
    p().generateBass();
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ (countOf (noteRow (p().leadPattern, r), 12), 16);
    EXPECT_EQ ((int) p().engineSettings.rootNote, 7);
    set (ids::rootNote, 2.0f);
    cleanBlock();
    EXPECT_EQ ((int) p().engineSettings.rootNote, 7);
}

TEST_F (InputNotesTest, OnePitchClassFillsTheRowsWithoutDrawing)
{
    const auto before = p().rng;
    p().generateNotesFromHeld (NoteList { 5 });
    EXPECT_TRUE (p().rng == before);
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ (countOf (noteRow (p().leadPattern, r), 5), 16);

    // The anchor: once or twice in the lowest rows, up to five times above.
    p().generateNotesFromHeld (NoteList { 3, 8, 10 });
    for (int r = 0; r < 16; ++r)
    {
        const auto cells = noteRow (p().leadPattern, r);
        const int anchors = countOf (cells, 3);
        EXPECT_GE (anchors, 4 * r / 15 + 1) << r;
        EXPECT_LE (anchors, std::min (5, 4 * r / 15 + 2)) << r;
        EXPECT_EQ (anchors + countOf (cells, 8) + countOf (cells, 10), 16) << r;
    }
}

TEST_F (InputNotesTest, TheSurfacesLightThePitchClassesInUse)
{
    // Arp: the note row in play, the root cell as the root.
    mode (EngineMode::Arp);
    set (ids::type, 3.0f);
    for (int c = 0; c < 16; ++c)
        p().leadPattern.notes[2][c] = c % 2 == 0 ? 12 : (c % 4 == 1 ? 7 : 3);
    set (ids::rootNote, 9.0f);
    cleanBlock();
    EXPECT_EQ (p().getActivePitchClasses(), (std::vector<int> { 9, 7, 3 }));

    // Bass: the keys held now, then the notes the bass line is built from.
    mode (EngineMode::Bass);
    block ({ { 50, 0, true }, { 54, 0, true } });
    for (int i = 0; i < 6; ++i)
        block ({});
    block ({ { 50, 0, false }, { 57, 0, true } });
    EXPECT_EQ (p().getActivePitchClasses(), (std::vector<int> { 6, 9, 2 }));
}

//==================================================================================================
// The handover: lists and generations other threads ask for.

TEST_F (InputNotesTest, RestoredListsReachTheAudioThreadAtItsNextBlock)
{
    const std::vector<int> arp { 2, 6, 9 }, bass { 38, 42, 45 };
    p().restoreInputNotes (&arp, &bass);
    p().restoreVoiceBaseChord (CounterpointVoice::Chords, { 62, 66, 69 });

    // Published at once; the working lists wait for the audio thread.
    NewProjectAudioProcessor::PublishedInputNotes published;
    p().readPublishedInputNotes (published);
    EXPECT_EQ (published.arpNotes, arp);
    EXPECT_EQ (published.bassNotes, bass);
    EXPECT_EQ (p().arpNotes, (std::vector<int> { 1, 0, 5, 10 }));

    cleanBlock();
    EXPECT_EQ (p().arpNotes, arp);
    EXPECT_EQ (p().bassNotes, bass);
    EXPECT_EQ (p().getVoiceBaseChord (CounterpointVoice::Chords), (std::vector<int> { 62, 66, 69 }));

    // An import's generation runs on the audio thread: the caller draws nothing.
    const int32_t seq = p().counterpointSeq.load();
    const auto rngBefore = p().rng;
    p().handOverInputNotesAndGenerate ({ 0, 4, 7 }, { 48, 52, 55 });
    EXPECT_TRUE (p().rng == rngBefore);
    EXPECT_EQ (p().counterpointSeq.load(), seq);
    cleanBlock();
    EXPECT_EQ (p().counterpointSeq.load(), seq + 2);
    EXPECT_EQ (p().getVoiceBaseChord (CounterpointVoice::Chords), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ ((int) p().voiceBlocks[CounterpointVoice::Bass].channelRoot, 0);
}

TEST (InputNotesBeforeAudio, AHandoverIsAppliedAtOnceWhileNoAudioThreadRuns)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    NewProjectAudioProcessor p;

    const std::vector<int> arp { 3 };
    p.restoreInputNotes (&arp, nullptr);
    EXPECT_EQ (p.arpNotes, arp);
    EXPECT_EQ (p.bassNotes, (std::vector<int> { 49, 60, 65, 70 }));

    const int32_t seq = p.counterpointSeq.load();
    p.handOverInputNotesAndGenerate ({ 9, 0, 4 }, { 45, 48, 52 });
    EXPECT_EQ (p.counterpointSeq.load(), seq + 2);
    EXPECT_EQ (p.getVoiceBaseChord (CounterpointVoice::Chords), (std::vector<int> { 60, 64, 69 }));
}

TEST_F (InputNotesTest, OtherThreadsNeverSeeATornListOrChord)
{
    // The audio thread plays Counterpoint with a generation every few blocks, while another
    // thread restores lists and chords and a third reads them. Every list read must be one of
    // the lists written (or the default one), whole.
    mode (EngineMode::Counterpoint);
    set (ids::autoGen, 1.0f);
    set (ids::autoGenDiv, 0.0f);
    set (ids::beatDivision, 0.0f);
    head.playing = true;

    const std::vector<std::vector<int>> arpLists { { 1, 2, 3, 4, 5, 6, 7, 8 }, { 11, 10 }, { 0 }, { 3, 7, 10, 2, 5 },
                                                   { 1, 0, 5, 10 } };
    std::set<std::vector<int>> chords;
    for (const auto& list : arpLists)
    {
        std::vector<int> chord;
        for (int pc : list)
            chord.push_back (60 + pc);
        std::sort (chord.begin(), chord.end());
        chords.insert (chord);
    }
    const std::set<std::vector<int>> arpSet (arpLists.begin(), arpLists.end());

    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 }, reads { 0 };

    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& list = arpLists[(size_t) i % arpLists.size()];
            p().restoreInputNotes (&list, nullptr);
            p().restoreVoiceBaseChord (CounterpointVoice::Chords, *std::next (chords.begin(), i % (int) chords.size()));
        }
    });

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            NewProjectAudioProcessor::PublishedInputNotes published;
            p().readPublishedInputNotes (published);
            const auto chord = p().getVoiceBaseChord (CounterpointVoice::Chords);
            const bool arpWhole = arpSet.count (published.arpNotes.toVector()) != 0;
            const bool chordWhole = chord.empty() || chords.count (chord) != 0;
            badReads += (arpWhole && chordWhole) ? 0 : 1;
            ++reads;
        }
    });

    // On a busy machine with two cores the reader may barely run during 400 blocks, so the
    // audio thread goes on until the reader has had its share (or ten seconds have passed).
    const int generationsBefore = p().autoGenCount.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (int b = 0; b < 400 || (reads.load() <= 100 && std::chrono::steady_clock::now() < deadline); ++b)
    {
        cleanBlock();

        // The audio thread's own lists are whole too.
        EXPECT_EQ (arpSet.count (p().arpNotes.toVector()), 1u) << b << " " << p().arpNotes;
    }
    EXPECT_GT (p().autoGenCount.load(), generationsBefore + 100);

    stop = true;
    writer.join();
    reader.join();

    EXPECT_GT (reads.load(), 100);
    EXPECT_EQ (badReads.load(), 0);
}
} // namespace
