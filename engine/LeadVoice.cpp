// The lead voice: note length, ties, swing and slides of one step, the fixed note slots that
// carry its notes across blocks, and the releases that empty them. Audio thread only (the two
// queries are also used by MIDI export).

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>

using quirn::clampInt;
using quirn::firstFree;

namespace
{
int statusChannel (int channel) noexcept
{
    return clampInt (channel, 1, 16) - 1;
}
} // namespace

//==================================================================================================
void NewProjectAudioProcessor::addNoteOn (int channel, int note, int velocity, int sampleOffset) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) (0x90 | statusChannel (channel)),
                                  (juce::uint8) clampInt (note, 0, 127),
                                  (juce::uint8) clampInt (velocity, 1, 127) };
    blockOutput.addEvent (bytes, 3, sampleOffset);
}

void NewProjectAudioProcessor::addNoteOff (int channel, int note, int sampleOffset) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) (0x80 | statusChannel (channel)),
                                  (juce::uint8) clampInt (note, 0, 127), 0 };
    blockOutput.addEvent (bytes, 3, sampleOffset);
}

void NewProjectAudioProcessor::addController (int channel, int controller, int value, int sampleOffset) noexcept
{
    const juce::uint8 bytes[] = { (juce::uint8) (0xb0 | statusChannel (channel)),
                                  (juce::uint8) clampInt (controller, 0, 127),
                                  (juce::uint8) clampInt (value, 0, 127) };
    blockOutput.addEvent (bytes, 3, sampleOffset);
}

//==================================================================================================
double NewProjectAudioProcessor::computeLeadGateLength (int step, int noteRow, int rhythmRow) const noexcept
{
    const auto& e = engineSettings;
    const int gateClass = getStepGateClass (EditView::lead(), step, rhythmRow);
    const double factor = quirn::gateFactorOfClass (gateClass);
    const int gate = e.gate;
    const double length = gate / 100.0 * factor;

    if (gateClass != 3 || gate < 100)
        return length;

    // A long gate at full length runs into the next step (legato), except into a repeat of its
    // own note without ties, which it leaves just before so the repeat is heard.
    if (e.tieMode)
        return length * 1.1;

    const int next = (step + 1) % std::max (1, (int) activeStepCount);
    if (getStepVelocityClass (EditView::lead(), next, rhythmRow) > 0
        && getQuantizedStepNote (next, noteRow, rhythmRow) == getQuantizedStepNote (step, noteRow, rhythmRow))
        return length * 0.99;

    return length * 1.1;
}

bool NewProjectAudioProcessor::isSlideStep (int step, int noteRow, int rhythmRow) const noexcept
{
    const auto& e = engineSettings;

    if (getStepGateClass (EditView::lead(), step, rhythmRow) != 3 || e.gate < 100)
        return false;

    const int next = (step + 1) % std::max (1, (int) activeStepCount);
    if (getStepVelocityClass (EditView::lead(), next, rhythmRow) <= 0)
        return false;

    return e.tieMode || getQuantizedStepNote (next, noteRow, rhythmRow) != getQuantizedStepNote (step, noteRow, rhythmRow);
}

void NewProjectAudioProcessor::flushDueSlideCcs (double beat, int sampleOffset) noexcept
{
    // The controller number of the block (see followSlideControllerSettings), so what is
    // recorded as sent below is what went out.
    const int controller = slideCcController >= 0 ? slideCcController : clampInt (engineSettings.slideCcNum, 0, 127);

    for (auto& slot : slideCcSlots)
    {
        if (! slot.active || slot.dueBeat > beat)
            continue;

        // The inverse value first, so a receiver that reacts only to changes sees one.
        const int channel = clampInt (slot.channel, 1, 16);
        addController (channel, controller, slot.state != 0 ? 0 : 127, sampleOffset);
        addController (channel, controller, slot.state != 0 ? 127 : 0, sampleOffset);
        slot.active = false;

        const auto bit = (uint16_t) (1u << (channel - 1));
        slideCcHighChannels = (uint16_t) (slot.state != 0 ? (slideCcHighChannels | bit) : (slideCcHighChannels & ~bit));
    }
}

void NewProjectAudioProcessor::releaseSlideControllers (int sampleOffset) noexcept
{
    // A pending change is dropped, but its channel may already have heard an earlier 127 (the
    // change that ends a slide is the one still pending when a stop cuts in), so it gets its 0.
    uint32_t channels = slideCcHighChannels;
    for (auto& slot : slideCcSlots)
    {
        if (slot.active)
            channels |= 1u << (clampInt (slot.channel, 1, 16) - 1);
        slot.active = false;
    }

    const int controller = slideCcController >= 0 ? slideCcController : clampInt (engineSettings.slideCcNum, 0, 127);
    for (int channel = 1; channel <= 16; ++channel)
        if ((channels & (1u << (channel - 1))) != 0)
            addController (channel, controller, 0, sampleOffset);

    slideCcHighChannels = 0;
    leadSlideOn = false;
    voiceSlideOn = false;
    voiceSlideChannel = -1;
}

void NewProjectAudioProcessor::followSlideControllerSettings() noexcept
{
    const auto& e = engineSettings;
    const int controller = clampInt (e.slideCcNum, 0, 127);
    const bool on = e.slideCc;

    if ((slideCcWasOn && ! on) || (slideCcController >= 0 && controller != slideCcController))
        releaseSlideControllers (0);

    slideCcController = controller;
    slideCcWasOn = on;
}

bool NewProjectAudioProcessor::notesMayStart() const noexcept
{
    return engineSettings.clockMode != ClockMode::Gate || inputNoteHeld;
}

//==================================================================================================
void NewProjectAudioProcessor::playLeadStep (const SampleLoopState& state, int index, int velocityClass,
                                             bool firstStep, double beat, int sampleOffset) noexcept
{
    const auto& e = engineSettings;
    const int noteRow = state.noteRow;
    const int rhythmRow = state.rhythmRow;
    const int count = std::max (1, (int) activeStepCount);
    const bool ties = e.tieMode;

    // A step tied from the one before is carried by that step's note; the first step after the
    // start has no note before it to carry it, so it plays.
    if (ties && ! firstStep && isTiedToNext ((index + count - 1) % count, noteRow, rhythmRow))
        return;

    const int note = getQuantizedStepNote (index, noteRow, rhythmRow);
    const int velocity = velocityClass == 1 ? softVelocity() : accentVelocity();

    // A tie chain plays as one note over all its steps.
    int chain = 1;
    if (ties)
    {
        for (int j = index; chain <= count && isTiedToNext (j, noteRow, rhythmRow);)
        {
            ++chain;
            j = (j + 1) % count;
            if (j == index)
                break;
        }
    }

    const double stepBeats = state.grid.stepBeats;
    const double length = chain * stepBeats * computeLeadGateLength (index, noteRow, rhythmRow);
    const bool mayStart = notesMayStart();

    // Swing delays every second step since the start (or the polymeter reset).
    if (e.swing >= 1 && ((stepCounter - 1) & 1) != 0)
    {
        if (mayStart)
        {
            const double delay = e.swing / 100.0 * stepBeats * 0.5;
            if (auto* slot = firstFree (leadDelayedNotes))
                *slot = { note, velocity, beat + delay, beat + delay + length, true };
        }
        return;
    }

    if (! mayStart)
        return;

    // With every slot busy the note is not started at all, so none can be left hanging.
    const int channel = e.midiOutChannel;
    if (! startNote (leadNoteOffs, channel, note, velocity, beat + length, sampleOffset))
        return;

    if (e.slideCc)
    {
        const bool slide = isSlideStep (index, noteRow, rhythmRow);
        if (slide != leadSlideOn)
        {
            // A slide ends on the channel it began on, even after "midiOutChannel" changed.
            const int ccChannel = slide ? channel : leadSlideChannel;
            leadSlideOn = slide;
            leadSlideChannel = ccChannel;

            const double due = beat + std::max (std::min (2.0 * length / 3.0, stepBeats / 3.0), 0.0001);
            if (auto* cc = firstFree (slideCcSlots))
                *cc = { true, due, ccChannel, (uint8_t) (slide ? 1 : 0) };
        }
    }
}

//==================================================================================================
void NewProjectAudioProcessor::sendDueNoteOffs (NoteOffSlot* slots, double reach, int sampleOffset) noexcept
{
    for (int s = 0; s < VoiceNoteSlots::size; ++s)
    {
        auto& slot = slots[s];
        if (slot.active && slot.offBeat <= reach)
        {
            addNoteOff (slot.channel, slot.note, sampleOffset);
            slot.active = false;
        }
    }
}

void NewProjectAudioProcessor::startDueDelayedNotes (NoteOffSlot* slots, DelayedNoteSlot* delayed, int channel,
                                                     double reach, int sampleOffset) noexcept
{
    for (int d = 0; d < VoiceNoteSlots::size; ++d)
    {
        auto& note = delayed[d];
        if (! note.active || note.startBeat > reach)
            continue;

        note.active = false;

        if (notesMayStart())
            startNote (slots, channel, note.note, note.velocity, note.endBeat, sampleOffset);
    }
}

bool NewProjectAudioProcessor::startNote (NoteOffSlot* slots, int channel, int note, int velocity,
                                          double offBeat, int sampleOffset) noexcept
{
    NoteOffSlot* free = nullptr;

    for (int s = 0; s < VoiceNoteSlots::size; ++s)
    {
        auto& slot = slots[s];

        // The same key still sounding on the channel (a swung or long note running into its
        // repeat) ends here: overlapping notes of one key would end together at the first
        // note-off, cutting the new one short.
        if (slot.active && slot.channel == channel && slot.note == note)
        {
            addNoteOff (channel, note, sampleOffset);
            slot.active = false;
        }

        if (! slot.active && free == nullptr)
            free = &slot;
    }

    if (free == nullptr)
        return false;

    *free = { note, offBeat, true, channel };
    addNoteOn (channel, note, velocity, sampleOffset);
    return true;
}

void NewProjectAudioProcessor::releaseLeadNotes (int sampleOffset) noexcept
{
    for (auto& slot : leadNoteOffs)
    {
        if (slot.active)
            addNoteOff (slot.channel, slot.note, sampleOffset);
        slot.active = false;
    }

    for (auto& note : leadDelayedNotes)
        note.active = false;
}

void NewProjectAudioProcessor::releaseVoiceNotes (int voice, int sampleOffset) noexcept
{
    if (voice < 0 || voice >= CounterpointVoice::count)
        return;

    auto& slots = voiceNoteSlots[voice];
    for (auto& slot : slots.noteOffs)
    {
        if (slot.active)
            addNoteOff (slot.channel, slot.note, sampleOffset);
        slot.active = false;
    }

    for (auto& note : slots.delayed)
        note.active = false;
}

void NewProjectAudioProcessor::releaseAllNotes (int sampleOffset) noexcept
{
    releaseLeadNotes (sampleOffset);
    for (int voice = 0; voice < CounterpointVoice::count; ++voice)
        releaseVoiceNotes (voice, sampleOffset);
}
