// The slot banks: the operations, their counters and the "slotRecall" / "slotStore" parameters,
// and the slot chain.

#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/StateTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
using namespace quirntest;

struct SlotTest : StateFixture
{
    std::unique_ptr<NewProjectAudioProcessor> p = makeProcessor();

    int counter() const { return p->slotChangeCounter.load(); }

    /** Stores a slot whose state is recognisable by its "type" value. */
    void storeWithType (int bank, int slot, float type)
    {
        setParam (*p, "type", type);
        p->storeSlot (bank, slot);
    }

    int occupiedCount() const
    {
        int n = 0;
        for (int b = 0; b < 8; ++b)
            for (int s = 0; s < 16; ++s)
                n += p->isSlotOccupied (b, s) ? 1 : 0;
        return n;
    }
};

TEST_F (SlotTest, StoreOccupiesTheSlotAndShowsItInSlotRecall)
{
    p->storeSlot (0, 3);
    EXPECT_TRUE (p->isSlotOccupied (0, 3));
    EXPECT_EQ (occupiedCount(), 1);
    EXPECT_EQ (raw (*p, "slotRecall"), 4.0f);
    EXPECT_EQ (p->lastSlotBank(), 0);
    EXPECT_EQ (p->lastSlot(), 3);
    EXPECT_EQ (counter(), 1);

    // Writing "slotRecall" asked for no recall.
    EXPECT_EQ (p->pendingSlotRecall.load(), -1);
    EXPECT_FALSE (p->isUpdatePending());

    // The stored text is a snapshot of the state at that moment.
    auto other = makeProcessor();
    other->readSnapshot (p->getSlotText (0, 3));
    EXPECT_EQ (other->writeSnapshot().replace ("\r\n", "\n"), p->getSlotText (0, 3));
}

TEST_F (SlotTest, RecallAppliesAnOccupiedSlotOnly)
{
    p->releaseNotesRequest = false;
    p->recallSlot (2, 5);
    EXPECT_EQ (counter(), 0);
    EXPECT_EQ (p->lastSlot(), -1);
    EXPECT_FALSE (p->releaseNotesRequest.load());

    storeWithType (2, 5, 3.0f);
    setParam (*p, "type", 12.0f);
    setParam (*p, "slotRecall", 1.0f);
    p->handleUpdateNowIfNeeded(); // slot 0 of bank 0 is empty: nothing
    const int before = counter();

    p->recallSlot (2, 5);
    EXPECT_EQ (raw (*p, "type"), 3.0f);
    EXPECT_EQ ((int) p->engineSettings.type, 3);
    EXPECT_EQ (raw (*p, "slotRecall"), 6.0f);
    EXPECT_EQ (counter(), before + 1);
    EXPECT_EQ (p->lastSlotBank(), 2);
    EXPECT_EQ (p->lastSlot(), 5);
    EXPECT_TRUE (p->releaseNotesRequest.load());
    EXPECT_EQ (p->pendingSlotRecall.load(), -1);
}

TEST_F (SlotTest, CopyPasteAndClear)
{
    p->pasteSlot (1, 1); // empty clipboard: nothing
    EXPECT_FALSE (p->isSlotOccupied (1, 1));
    EXPECT_EQ (counter(), 0);

    // Copying an empty slot copies the current state.
    setParam (*p, "type", 7.0f);
    p->copySlot (0, 0);
    EXPECT_TRUE (p->hasClipboard());
    EXPECT_EQ (counter(), 1);
    setParam (*p, "type", 2.0f);

    p->pasteSlot (1, 1);
    EXPECT_EQ (counter(), 2);
    p->recallSlot (1, 1);
    EXPECT_EQ (raw (*p, "type"), 7.0f);

    // Copying an occupied slot copies its text, replacing the clipboard.
    storeWithType (3, 3, 9.0f);
    p->copySlot (3, 3);
    p->pasteSlot (1, 1);
    EXPECT_EQ (p->getSlotText (1, 1), p->getSlotText (3, 3));

    const int before = counter();
    p->clearSlot (1, 1);
    p->clearSlot (6, 6); // already empty: still counted
    EXPECT_FALSE (p->isSlotOccupied (1, 1));
    EXPECT_EQ (counter(), before + 2);
}

TEST_F (SlotTest, OutOfRangeCallsDoNothing)
{
    storeWithType (0, 0, 5.0f);
    p->copySlot (0, 0);
    const int before = counter();
    const auto text = p->getSlotText (0, 0);

    for (auto [bank, slot] : { std::pair { 8, 0 }, { -1, 0 }, { 0, 16 }, { 0, -1 }, { 100, 100 } })
    {
        SCOPED_TRACE (juce::String (bank) + "/" + juce::String (slot));
        p->storeSlot (bank, slot);
        p->recallSlot (bank, slot);
        p->copySlot (bank, slot);
        p->pasteSlot (bank, slot);
        p->clearSlot (bank, slot);
        EXPECT_FALSE (p->isSlotOccupied (bank, slot));
        EXPECT_EQ (p->getSlotText (bank, slot), "");
    }

    EXPECT_EQ (counter(), before);
    EXPECT_EQ (occupiedCount(), 1);
    EXPECT_EQ (p->getSlotText (0, 0), text);
}

TEST_F (SlotTest, SlotRecallParameterRecallsFromTheChosenBank)
{
    storeWithType (2, 4, 6.0f); // leaves "slotRecall" at 5
    setParam (*p, "type", 1.0f);
    setParam (*p, "slotBank", 3.0f);
    setParam (*p, "slotRecall", 1.0f); // bank 2, slot 0: empty
    p->handleUpdateNowIfNeeded();
    ASSERT_EQ (raw (*p, "type"), 1.0f);

    setParam (*p, "slotRecall", 5.0f);
    EXPECT_EQ (p->pendingSlotRecall.load(), 4);
    EXPECT_EQ (raw (*p, "type"), 1.0f); // not yet: the recall runs on the next update
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (raw (*p, "type"), 6.0f);
    EXPECT_EQ (p->lastSlotBank(), 2);
    EXPECT_EQ (p->lastSlot(), 4);

    // A bank outside 1..8 recalls nothing.
    setParam (*p, "type", 1.0f);
    p->parameters.getRawParameterValue ("slotBank")->store (0.0f);
    setParam (*p, "slotRecall", 1.0f);
    setParam (*p, "slotRecall", 5.0f);
    p->handleUpdateNowIfNeeded();
    EXPECT_EQ (raw (*p, "type"), 1.0f);
}

TEST_F (SlotTest, SlotStoreStoresOnARisingEdgeOnly)
{
    setParam (*p, "slotBank", 2.0f);
    setParam (*p, "slotRecall", 3.0f);
    p->handleUpdateNowIfNeeded(); // the recall of an empty slot does nothing
    ASSERT_EQ (occupiedCount(), 0);

    auto storesAfter = [this] (float value)
    {
        const int before = counter();
        setParam (*p, "slotStore", value);
        p->handleUpdateNowIfNeeded();
        return counter() - before;
    };

    EXPECT_EQ (storesAfter (1.0f), 1);
    EXPECT_TRUE (p->isSlotOccupied (1, 2));
    EXPECT_EQ (storesAfter (1.0f), 0);
    EXPECT_EQ (storesAfter (0.0f), 0);
    EXPECT_EQ (storesAfter (1.0f), 1);
    EXPECT_EQ (occupiedCount(), 1);
}

TEST_F (SlotTest, HostAutomationOffTheMessageThreadIsServedWithoutPostingAMessage)
{
    storeWithType (0, 1, 8.0f);
    setParam (*p, "type", 2.0f);
    setParam (*p, "slotRecall", 1.0f);
    p->handleUpdateNowIfNeeded();
    ASSERT_EQ (raw (*p, "type"), 2.0f);

    std::thread audio ([this] { setParam (*p, "slotRecall", 2.0f); });
    audio.join();
    EXPECT_EQ (p->pendingSlotRecall.load(), 1);
    EXPECT_FALSE (p->isUpdatePending());

    p->handleAsyncUpdate(); // what the timer does when it sees the request
    EXPECT_EQ (raw (*p, "type"), 8.0f);
}

TEST_F (SlotTest, SurfaceHooksReachTheSameSlots)
{
    auto& monome = *p->getMonomeController();
    auto& launchpad = *p->getLaunchpadController();

    monome.storeSlot (1, 2);
    EXPECT_TRUE (launchpad.isSlotOccupied (1, 2));
    EXPECT_EQ (monome.getSlotChangeCount(), 1);
    launchpad.copySlot (1, 2);
    monome.pasteSlot (4, 4);
    EXPECT_TRUE (p->isSlotOccupied (4, 4));
    launchpad.clearSlot (1, 2);
    EXPECT_FALSE (monome.isSlotOccupied (1, 2));
    launchpad.recallSlot (4, 4);
    EXPECT_EQ (launchpad.getActiveSlotBank(), 4);

    launchpad.queueSlot (4, 4);
    monome.queueSlot (0, 0);
    EXPECT_EQ (p->getQueuedSlotCount(), 2);
    monome.setQueueMode (true);
    EXPECT_TRUE (launchpad.getQueueMode());
    launchpad.recallQueuedSlot();
    EXPECT_TRUE (monome.isQueuePending());
    monome.clearQueuePending();
    EXPECT_FALSE (launchpad.isQueuePending());
    EXPECT_EQ (p->getQueuedSlotCount(), 2);
    launchpad.clearQueuedSlots();
    EXPECT_EQ (p->getQueuedSlotCount(), 0);
}

// A surface reads the last slot on its own thread while the message thread stores and recalls:
// it must see bank and slot of one and the same store, never the bank of one with the slot of
// the next.
TEST_F (SlotTest, TheLastSlotIsReadAsOnePair)
{
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int i = 0; i < 400000; ++i)
            p->rememberLastSlot (i % 2 == 0 ? 1 : 6, i % 2 == 0 ? 1 : 6);
        done = true;
    });

    int reads = 0, torn = 0;
    while (! done.load())
    {
        const auto last = p->lastSlotPosition();
        torn += last.bank != last.slot ? 1 : 0;
        ++reads;
    }
    writer.join();

    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    EXPECT_EQ (p->lastSlotBank(), 6);
    EXPECT_EQ (p->lastSlot(), 6);
}

//==================================================================================================
struct SlotChainTest : SlotTest
{
    void SetUp() override
    {
        storeWithType (0, 0, 2.0f); // A
        storeWithType (0, 1, 3.0f); // B
        storeWithType (0, 2, 4.0f); // C
        setParam (*p, "type", 16.0f);
    }

    /** Plays `steps` steps as block processing reports them, then lets the timer serve the
        chain's request. Returns the "type" the state then has. */
    float play (int steps)
    {
        for (int i = 0; i < steps; ++i)
            p->slotChainStepStarted();
        if (p->slotQueueAdvance.load())
            p->handleAsyncUpdate();
        return raw (*p, "type");
    }
};

TEST_F (SlotChainTest, MovesOnEverySixteenSteps)
{
    p->queueSlot (0, 0);
    p->queueSlot (0, 1);
    p->recallQueuedSlot();
    EXPECT_TRUE (p->isQueuePending());
    EXPECT_EQ (raw (*p, "type"), 2.0f);

    EXPECT_EQ (play (15), 2.0f);
    EXPECT_EQ (play (1), 3.0f);
    EXPECT_EQ (play (16), 2.0f);
    EXPECT_TRUE (p->isQueuePending());

    // A recall by hand stops the chain; its entries stay.
    p->recallSlot (0, 2);
    EXPECT_FALSE (p->isQueuePending());
    EXPECT_EQ (play (40), 4.0f);
    EXPECT_EQ (p->getQueuedSlotCount(), 2);
}

TEST_F (SlotChainTest, QueueModeMovesOnEveryActiveStepCount)
{
    // The slots carry the step count; block processing makes it the active one.
    setParam (*p, "stepCount", 12.0f);
    for (int s : { 0, 1, 2 })
        storeWithType (0, s, (float) (s + 2));
    p->setQueueMode (true);
    for (int s : { 0, 1, 2 })
        p->queueSlot (0, s);
    p->recallQueuedSlot();

    EXPECT_EQ (play (11), 2.0f);
    EXPECT_EQ (play (1), 3.0f);
    EXPECT_EQ (play (12), 4.0f);
    EXPECT_EQ (play (12), 2.0f);

    // A step count of 0 still moves on every step.
    p->activeStepCount = 0;
    EXPECT_EQ (play (1), 3.0f);
}

TEST_F (SlotChainTest, TransportStartRestartsFromTheFirstEntry)
{
    p->queueSlot (0, 2);
    p->queueSlot (0, 1);
    p->recallQueuedSlot();
    EXPECT_EQ (play (16), 3.0f);

    p->slotChainTransportStarted();
    EXPECT_EQ (play (0), 4.0f);
    EXPECT_EQ (p->slotQueueStepCounter.load(), 0);
}

TEST_F (SlotChainTest, OneEntryStaysAndEmptyOrBadEntriesAreSkipped)
{
    p->queueSlot (0, 1);
    p->recallQueuedSlot();
    EXPECT_EQ (play (64), 3.0f);
    EXPECT_EQ (p->getQueuedSlotIndex(), 0);

    p->clearQueuedSlots();
    EXPECT_FALSE (p->isQueuePending());
    p->recallQueuedSlot(); // an empty chain does not start
    EXPECT_FALSE (p->isQueuePending());

    p->queueSlot (0, 0);
    p->queueSlot (5, 5);   // empty slot
    p->queueSlot (9, 99);  // out of range, kept in the list
    p->queueSlot (0, 1);
    EXPECT_EQ (p->getQueuedSlotCount(), 4);
    p->recallQueuedSlot();
    EXPECT_EQ (play (16), 2.0f);
    EXPECT_EQ (play (16), 2.0f);
    EXPECT_EQ (play (16), 3.0f);
    EXPECT_TRUE (p->isQueuePending());
}

TEST_F (SlotChainTest, ListChangesWhileTheChainRuns)
{
    // Surfaces append from the message and MIDI input threads while the audio thread counts
    // steps and the message thread recalls.
    p->queueSlot (0, 0);
    p->queueSlot (0, 1);
    p->recallQueuedSlot();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
            p->slotChainStepStarted();
    });
    std::thread midiInput ([&]
    {
        for (int i = 0; i < 2000; ++i)
            p->queueSlot (0, i % 3);
    });

    for (int i = 0; i < 200; ++i)
    {
        if (i == 100)
            p->clearQueuedSlots(), p->queueSlot (0, 2), p->recallQueuedSlot();
        p->handleAsyncUpdate();
    }

    midiInput.join();
    stop = true;
    audio.join();

    const int count = p->getQueuedSlotCount();
    EXPECT_GE (count, 1);
    EXPECT_LE (count, 2003);
    EXPECT_LT (p->getQueuedSlotIndex(), count);
}
} // namespace
