// The notes played into the plug-in: the held and latched lists that block processing keeps, the
// settle rule that turns a chord into one regeneration 50 ms after its last note-on, and the way
// other threads read and replace the lists without ever making the audio thread wait.
//
// Threads. Once prepareToPlay has run, the working lists (held, latched, arpNotes, bassNotes),
// the voices' chords and the random generator belong to the audio thread:
// - Readers elsewhere use the published copies, which the audio thread refreshes under
//   inputNoteLock with a try-lock (a busy lock leaves the copy to the next block), and the
//   voices' chords through the counterpointSeq sequence count.
// - Writers elsewhere (snapshot restore, MIDI import) put their lists into inputHandover under
//   inputHandoverLock and update the published copies at once; the audio thread tries that lock
//   at the start of each block and moves the lists into place. A generation asked for with the
//   lists runs there too, so rng is drawn from one thread only.
// Before the first prepareToPlay no audio thread exists; the writer then applies its handover
// itself, under the same lock, and prepareToPlay takes that lock to close the window.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace
{
using quirn::pitchClassOf;

// The chord a fresh instance works from until notes are played: C#3, C4, F4, A#4.
constexpr int defaultInputChord[] = { 49, 60, 65, 70 };

bool buildsFromPitchClasses (int mode) noexcept
{
    return mode == EngineMode::Arp || mode == EngineMode::Counterpoint;
}
} // namespace

//==================================================================================================
void NewProjectAudioProcessor::initDefaultInputNotes() noexcept
{
    NoteList chord;
    chord.assign (defaultInputChord, (int) std::size (defaultInputChord));

    NoteList pitchClasses;
    for (int note : chord)
        pitchClasses.addIfAbsent (pitchClassOf (note));

    bassNotes = chord;
    latchedInputNotes = chord;
    arpNotes = pitchClasses;
    latchedPitchClasses = pitchClasses;

    publishInputNotes (! audioThreadStarted);
}

//==================================================================================================
void NewProjectAudioProcessor::collectInputNote (int note, bool noteOn, int samplePosition) noexcept
{
    const int mode = engineSettings.mode;
    const bool counterpoint = mode == EngineMode::Counterpoint;

    if (buildsFromPitchClasses (mode))
    {
        const int pc = pitchClassOf (note);

        if (noteOn)
        {
            heldPitchClasses.addIfAbsent (pc);
            if (counterpoint)
                heldInputNotes.addIfAbsent (note);

            // Every note-on (a repeated one too) restarts the wait and latches the chord as it
            // stands, so releasing the keys keeps the last chord.
            inputChangePending = true;
            lastInputChange = (int64_t) sampleClock + samplePosition;
            latchedPitchClasses = heldPitchClasses;
            if (counterpoint)
                latchedInputNotes = heldInputNotes;
        }
        else
        {
            heldPitchClasses.removeFirst (pc);
            if (counterpoint)
                heldInputNotes.removeFirst (note);
        }
    }
    else if (mode == EngineMode::Bass)
    {
        if (noteOn)
        {
            heldInputNotes.addIfAbsent (note);
            inputChangePending = true;
            lastInputChange = (int64_t) sampleClock + samplePosition;
            latchedInputNotes = heldInputNotes;
        }
        else
        {
            heldInputNotes.removeFirst (note);

            // Letting go of every key before the chord settled cancels its regeneration.
            if (heldInputNotes.empty())
                inputChangePending = false;
        }
    }
    else
    {
        return;
    }

    // The surfaces light the held keys; the copies follow at the end of the block.
    inputPublishPending = true;
}

bool NewProjectAudioProcessor::inputSourcesAvailable() const noexcept
{
    const int mode = engineSettings.mode;

    if (buildsFromPitchClasses (mode))
        return ! heldPitchClasses.empty() || ! latchedPitchClasses.empty();

    if (mode == EngineMode::Bass)
        return ! heldInputNotes.empty() || ! latchedInputNotes.empty();

    return false;
}

void NewProjectAudioProcessor::checkInputSettled() noexcept
{
    if (! inputChangePending || ! inputSourcesAvailable())
        return;

    const double rate = currentSampleRate > 0.0 ? (double) currentSampleRate : 44100.0;
    const auto wait = (int64_t) (0.05 * rate);

    if ((int64_t) sampleClock - (int64_t) lastInputChange >= wait)
        runInputGeneration();
}

void NewProjectAudioProcessor::runInputGeneration() noexcept
{
    inputChangePending = false;

    const int mode = engineSettings.mode;

    if (buildsFromPitchClasses (mode))
        arpNotes = heldPitchClasses.empty() ? latchedPitchClasses : heldPitchClasses;

    if (mode == EngineMode::Counterpoint || mode == EngineMode::Bass)
        bassNotes = heldInputNotes.empty() ? latchedInputNotes : heldInputNotes;

    switch (mode)
    {
        case EngineMode::Counterpoint: generateCounterpoint(); break;
        case EngineMode::Arp:          generateArp(); break;
        case EngineMode::Bass:         generateBass(); break;
        default:                       break;
    }

    publishInputNotes (false);
}

//==================================================================================================
void NewProjectAudioProcessor::publishInputNotes (bool mayWait) noexcept
{
    if (mayWait)
        inputNoteLock.enter();
    else if (! inputNoteLock.tryEnter())
    {
        inputPublishPending = true;
        return;
    }

    arpNotesShared = arpNotes;
    bassNotesShared = bassNotes;
    heldPitchClassesShared = heldPitchClasses;
    heldInputNotesShared = heldInputNotes;
    inputNoteLock.exit();

    inputPublishPending = false;
}

void NewProjectAudioProcessor::readPublishedInputNotes (PublishedInputNotes& out) const
{
    const juce::SpinLock::ScopedLockType lock (inputNoteLock);
    out.heldPitchClasses = heldPitchClassesShared;
    out.arpNotes = arpNotesShared;
    out.heldInputNotes = heldInputNotesShared;
    out.bassNotes = bassNotesShared;
}

std::vector<int> NewProjectAudioProcessor::getActivePitchClasses() const
{
    std::vector<int> pcs;
    auto add = [&pcs] (int v)
    {
        const int pc = pitchClassOf (v);
        if (std::find (pcs.begin(), pcs.end(), pc) == pcs.end())
            pcs.push_back (pc);
    };

    const auto& e = engineSettings;
    const int mode = e.mode;

    if (mode != EngineMode::Bass && (mode != EngineMode::Counterpoint || e.randomizeCpQuirn))
    {
        // What the pattern plays: the note row in use of the lead, or of Quirn A.
        const PatternBank& bank = mode == EngineMode::Counterpoint ? voiceBlocks[CounterpointVoice::QuirnA] : leadPattern;
        const int row = juce::jlimit (0, 15, getEffectiveType() - 1);
        for (int c = 0; c < 16; ++c)
        {
            const int v = bank.notes[row][c];
            if (v >= 0)
                add (v == 12 ? getEffectiveRoot() : v);
        }
        return pcs;
    }

    PublishedInputNotes lists;
    readPublishedInputNotes (lists);

    if (mode == EngineMode::Bass)
    {
        // The keys held now, then the notes the bass line is built from.
        for (int n : lists.heldInputNotes)
            add (n);
        for (int n : lists.bassNotes)
            add (n);
    }
    else
    {
        // Counterpoint with the Quirn voice kept: the keys held now.
        for (int n : lists.heldInputNotes)
            add (n);
        for (int n : lists.heldPitchClasses)
            add (n);
    }

    return pcs;
}

//==================================================================================================
void NewProjectAudioProcessor::prepareInputNotes() noexcept
{
    // Taken, not tried: a writer that found no audio thread finishes before one can start.
    const juce::SpinLock::ScopedLockType lock (inputHandoverLock);
    audioThreadStarted = true;

    for (auto& slots : voiceNoteSlots)
        slots.clear();
}

void NewProjectAudioProcessor::applyInputHandover (bool mayWait) noexcept
{
    auto& h = inputHandover;

    if (h.arpSet)
        arpNotes = h.arp;
    if (h.bassSet)
        bassNotes = h.bass;

    if (h.chordMask != 0)
    {
        counterpointSeq.fetch_add (1);
        for (int v = 0; v < CounterpointVoice::count; ++v)
            if ((h.chordMask & (1u << v)) != 0)
                voiceBaseChords[v] = h.chords[v];
        counterpointSeq.fetch_add (1);
    }

    const bool generate = h.generate;
    h.arpSet = h.bassSet = h.generate = false;
    h.chordMask = 0;
    inputHandoverPending.store (false);

    if (generate)
        generateCounterpoint();

    publishInputNotes (mayWait);
}

void NewProjectAudioProcessor::takeInputHandover() noexcept
{
    if (inputPublishPending)
        publishInputNotes (false);

    // A state or snapshot still being applied hands over all of its lists at once.
    if (! inputHandoverPending.load() || isLoadingState.load())
        return;

    if (! inputHandoverLock.tryEnter())
        return;   // a writer is filling it in: the next block takes it

    applyInputHandover (false);
    inputHandoverLock.exit();
}

void NewProjectAudioProcessor::restoreInputNotes (const std::vector<int>* arp, const std::vector<int>* bass)
{
    const juce::SpinLock::ScopedLockType lock (inputHandoverLock);
    auto& h = inputHandover;

    if (arp != nullptr)
    {
        h.arp = *arp;
        h.arpSet = true;
    }

    if (bass != nullptr)
    {
        h.bass = *bass;
        h.bassSet = true;
    }

    if (! audioThreadStarted)
    {
        applyInputHandover (true);
        return;
    }

    // Readers see the new lists at once; the working lists follow at the next block.
    {
        const juce::SpinLock::ScopedLockType published (inputNoteLock);
        if (arp != nullptr)
            arpNotesShared = h.arp;
        if (bass != nullptr)
            bassNotesShared = h.bass;
    }

    inputHandoverPending.store (true);
}

void NewProjectAudioProcessor::restoreVoiceBaseChord (int voice, const std::vector<int>& chord)
{
    if (voice < 0 || voice >= CounterpointVoice::count)
        return;

    const juce::SpinLock::ScopedLockType lock (inputHandoverLock);
    inputHandover.chords[voice] = chord;
    inputHandover.chordMask |= 1u << voice;

    if (! audioThreadStarted)
        applyInputHandover (true);
    else
        inputHandoverPending.store (true);
}

void NewProjectAudioProcessor::handOverInputNotesAndGenerate (const std::vector<int>& arp, const std::vector<int>& bass)
{
    const juce::SpinLock::ScopedLockType lock (inputHandoverLock);
    auto& h = inputHandover;
    h.arp = arp;
    h.bass = bass;
    h.arpSet = h.bassSet = h.generate = true;

    if (! audioThreadStarted)
    {
        applyInputHandover (true);
        return;
    }

    {
        const juce::SpinLock::ScopedLockType published (inputNoteLock);
        arpNotesShared = h.arp;
        bassNotesShared = h.bass;
    }

    inputHandoverPending.store (true);
}

std::vector<int> NewProjectAudioProcessor::getVoiceBaseChord (int voice) const
{
    if (voice < 0 || voice >= CounterpointVoice::count)
        return {};

    const auto& chord = voiceBaseChords[voice];
    NoteList copy;

    // A sequence lock: the copy counts only when no chord write began or ended during it. A
    // generation takes tens of microseconds, so a reader rarely tries twice.
    for (int attempt = 0; attempt < 10000; ++attempt)
    {
        const int32_t before = counterpointSeq.load (std::memory_order_acquire);
        if ((before & 1) == 0)
        {
            copy = chord;
            std::atomic_thread_fence (std::memory_order_acquire);
            if (counterpointSeq.load (std::memory_order_relaxed) == before)
                return copy.toVector();
        }

        std::this_thread::yield();
    }

    return copy.toVector();
}
