// The slot banks: eight banks of sixteen snapshot texts, a clipboard, and the slot chain that
// recalls a list of slots in turn while the pattern plays.
//
// Threads: the message thread (editor, monome, handleAsyncUpdate, state load) and the MIDI input
// thread (Launchpad hooks) call the operations; slotLock guards the texts and the clipboard, and
// slotQueueLock the chain's list. The audio thread touches only atomics: the chain's running
// flag, mode, entry count, position and step counter.

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

namespace
{
bool inRange (int bank, int slot) noexcept
{
    return bank >= 0 && bank < NewProjectAudioProcessor::numSlotBanks
        && slot >= 0 && slot < NewProjectAudioProcessor::numSlotsPerBank;
}

int truncatedRaw (NewProjectAudioProcessor& p, const char* id)
{
    return quirn::truncatedInt (p.parameters.getRawParameterValue (id)->load());
}

int roundedRaw (NewProjectAudioProcessor& p, const char* id)
{
    return quirn::roundedInt (p.parameters.getRawParameterValue (id)->load());
}

/** A snapshot text as the slot table keeps it: with plain line feeds. An XML reader turns the
    carriage returns of the snapshot's line breaks into nothing, so this is the form in which a
    slot comes back from a saved project, and keeping it from the start makes a save, load and
    save give the same bytes. */
juce::String asSlotText (const juce::String& snapshotText)
{
    return snapshotText.replace ("\r\n", "\n");
}

/** Shows the slot just stored or recalled in "slotRecall", without that write asking for a
    recall of its own. */
void writeSlotRecall (NewProjectAudioProcessor& p, int slot)
{
    if (auto* parameter = p.parameters.getParameter (quirn::ids::slotRecall))
    {
        p.slotRecallGuard.exchange (true);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (slot + 1)));
        p.slotRecallGuard.exchange (false);
    }
}
} // namespace

void NewProjectAudioProcessor::storeSlot (int bank, int slot)
{
    if (! inRange (bank, slot))
        return;

    const auto text = asSlotText (writeSnapshot());
    {
        const juce::ScopedLock lock (slotLock);
        slotTexts[bank][slot] = text;
    }

    rememberLastSlot (bank, slot);
    slotChangeCounter.fetch_add (1);
    if (! slotWorkForHostParameter)
        markStateChanged();
    writeSlotRecall (*this, slot);
}

void NewProjectAudioProcessor::recallSlot (int bank, int slot)
{
    const auto text = getSlotText (bank, slot);
    if (text.isEmpty())
        return;

    // A recall made by hand stops the chain.
    if (! slotQueueRecalling.load())
        slotQueuePending = false;

    releaseNotesRequest.exchange (true);
    readSnapshot (text);

    slotChangeCounter.fetch_add (1);
    rememberLastSlot (bank, slot);

    // A recall by hand replaces the patterns the project holds; the chain's recalls are
    // playback, and a recall through "slotRecall" is the host's own doing.
    if (! slotQueueRecalling.load() && ! slotWorkForHostParameter)
        markStateChanged();

    if (roundedRaw (*this, quirn::ids::slotRecall) != slot + 1)
        writeSlotRecall (*this, slot);
}

void NewProjectAudioProcessor::copySlot (int bank, int slot)
{
    if (! inRange (bank, slot))
        return;

    auto text = getSlotText (bank, slot);

    // Copying an empty slot copies the current state.
    if (text.isEmpty())
        text = asSlotText (writeSnapshot());

    {
        const juce::ScopedLock lock (slotLock);
        slotClipboard = text;
    }

    slotChangeCounter.fetch_add (1);
}

void NewProjectAudioProcessor::pasteSlot (int bank, int slot)
{
    if (! inRange (bank, slot))
        return;

    {
        const juce::ScopedLock lock (slotLock);
        if (slotClipboard.isEmpty())
            return;
        slotTexts[bank][slot] = slotClipboard;
    }

    slotChangeCounter.fetch_add (1);
    markStateChanged();
}

void NewProjectAudioProcessor::clearSlot (int bank, int slot)
{
    if (! inRange (bank, slot))
        return;

    bool wasOccupied;
    {
        const juce::ScopedLock lock (slotLock);
        wasOccupied = slotTexts[bank][slot].isNotEmpty();
        slotTexts[bank][slot].clear();
    }

    slotChangeCounter.fetch_add (1);
    if (wasOccupied)
        markStateChanged();
}

bool NewProjectAudioProcessor::isSlotOccupied (int bank, int slot) const
{
    if (! inRange (bank, slot))
        return false;

    const juce::ScopedLock lock (slotLock);
    return slotTexts[bank][slot].isNotEmpty();
}

bool NewProjectAudioProcessor::hasClipboard() const
{
    const juce::ScopedLock lock (slotLock);
    return slotClipboard.isNotEmpty();
}

juce::String NewProjectAudioProcessor::getSlotText (int bank, int slot) const
{
    if (! inRange (bank, slot))
        return {};

    const juce::ScopedLock lock (slotLock);
    return slotTexts[bank][slot];
}

//==================================================================================================
void NewProjectAudioProcessor::queueSlot (int bank, int slot)
{
    const juce::ScopedLock lock (slotQueueLock);
    slotQueue.push_back ({ (int32_t) bank, (int32_t) slot });

    // Keep whatever entry the audio thread has moved to; only the length changes.
    auto position = slotQueuePosition.load();
    while (! slotQueuePosition.compare_exchange_weak (position,
                                                      packQueuePosition ((uint32_t) slotQueue.size(),
                                                                         (uint32_t) position)))
    {
    }
}

void NewProjectAudioProcessor::clearQueuedSlots()
{
    {
        const juce::ScopedLock lock (slotQueueLock);
        slotQueue.clear();
        slotQueuePosition = 0;
    }

    slotQueuePending = false;
}

void NewProjectAudioProcessor::rewindQueuedSlots() noexcept
{
    auto position = slotQueuePosition.load();
    while (! slotQueuePosition.compare_exchange_weak (position,
                                                      packQueuePosition ((uint32_t) (position >> 32), 0)))
    {
    }
}

void NewProjectAudioProcessor::recallQueuedSlot()
{
    rewindQueuedSlots();
    slotQueueStepCounter = 0;

    SlotRef first { -1, -1 };
    bool any = false;
    {
        const juce::ScopedLock lock (slotQueueLock);
        any = ! slotQueue.empty();
        if (any)
            first = slotQueue.front();
    }

    slotQueuePending = any;
    if (! any)
        return;

    slotQueueRecalling = true;
    recallSlot (first.bank, first.slot);
    slotQueueRecalling = false;
}

void NewProjectAudioProcessor::slotChainTransportStarted() noexcept
{
    if (! slotQueuePending.load() || getQueuedSlotCount() <= 0)
        return;

    slotQueueStepCounter = 0;
    rewindQueuedSlots();
    slotQueueAdvance = true;
}

void NewProjectAudioProcessor::slotChainStepStarted() noexcept
{
    if (! slotQueuePending.load() || getQueuedSlotCount() <= 1)
        return;

    const int32_t limit = slotQueueMode.load() ? juce::jmax ((int32_t) 1, (int32_t) activeStepCount) : 16;
    if (slotQueueStepCounter.fetch_add (1) + 1 < limit)
        return;

    // The list only changes at the pace of hands on a surface, so a few attempts always suffice;
    // the bound keeps the block's time fixed even so. Should every attempt lose, the step count
    // stays at its limit and the next step advances instead.
    auto position = slotQueuePosition.load();
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto size = (uint32_t) (position >> 32);
        if (size <= 1)
            return;

        const auto next = ((uint32_t) position + 1) % size;
        if (slotQueuePosition.compare_exchange_weak (position, packQueuePosition (size, next)))
        {
            slotQueueStepCounter = 0;
            slotQueueAdvance = true;
            return;
        }
    }

    slotQueueStepCounter = limit - 1;
}

void NewProjectAudioProcessor::handleAsyncUpdate()
{
    if (slotQueueAdvance.exchange (false) && slotQueuePending.load())
    {
        SlotRef entry { -1, -1 };
        {
            const juce::ScopedLock lock (slotQueueLock);
            const int index = getQueuedSlotIndex();
            if (index < (int) slotQueue.size())
                entry = slotQueue[(size_t) index];
        }

        slotQueueRecalling = true;
        recallSlot (entry.bank, entry.slot);
        slotQueueRecalling = false;
    }

    // What the host's slot parameters ask for (its automation, or a control it shows).
    const juce::ScopedValueSetter<bool> forHost (slotWorkForHostParameter, true);

    if (slotStoreRequest.exchange (false))
    {
        const int bank = truncatedRaw (*this, quirn::ids::slotBank) - 1;
        const int slot = juce::jlimit (0, 15, roundedRaw (*this, quirn::ids::slotRecall) - 1);
        storeSlot (bank, slot);
    }

    const int recall = pendingSlotRecall.exchange (-1);
    if (recall >= 0)
        recallSlot (truncatedRaw (*this, quirn::ids::slotBank) - 1, recall);
}
