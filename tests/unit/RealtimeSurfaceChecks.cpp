// The audio thread's rules while both surfaces play and the editor ticks: a monome grid and a
// Launchpad play their keyboards through their fakes from threads of their own, the message
// thread hands the keys to the controllers and ticks the editor at 60 Hz, and the blocks run on
// an audio thread of their own, each one counted: inside processBlock nothing allocates and
// nothing waits (no mutex, read-write lock, condition, semaphore or sleep), generating blocks
// included. Counting needs the allocation and blocking-call counters, so the sanitizer builds
// leave this file out.

#include "tests/unit/AllocationCounter.h"
#include "tests/unit/RealtimeChecks.h"
#include "tests/unit/SurfaceRig.h"

#include <iostream>

namespace
{
struct RealtimeSurfaces : quirntest::SurfaceRig {};

TEST_F (RealtimeSurfaces, KeysPlayedOnBothSurfacesWhileTheEditorTicksNeitherAllocateNorWait)
{
    connect (false);
    if (HasFatalFailure())
        return;

    int blocks = 0, blocksWithSurfaceNotes = 0, blocksThatAllocated = 0, blocksThatWaited = 0;
    size_t allocations = 0;
    quirntest::BlockingCalls calls;

    const bool allKeysArrived = playTogether (2500, [&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midiIn;
        midiIn.ensureSize (4096);

        auto playOne = [&]
        {
            midiIn.clear();
            p().processBlock (buffer, midiIn);
            head.ppq += block * head.bpm / (60.0 * 48000.0);
        };

        // Past the input wait and the first generations, uncounted.
        for (int i = 0; i < 4800 / block + 32; ++i)
            playOne();

        while (playing.load())
        {
            quirntest::ScopedBlockingCallCount waits;
            quirntest::ScopedAllocationCount allocated;
            playOne();
            const auto a = allocated.stop();
            const auto w = waits.stop();

            allocations += a;
            calls += w;
            blocksThatAllocated += a > 0 ? 1 : 0;
            blocksThatWaited += w.total() > 0 ? 1 : 0;
            blocksWithSurfaceNotes += p().inputNoteCount > 0 ? 1 : 0;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * block / 48000.0)));
        }
    });

    std::cout << "[ realtime ] surfaces and editor: " << blocks << " blocks, " << blocksWithSurfaceNotes
              << " with surface notes held; " << allocations << " allocations in " << blocksThatAllocated << " blocks, "
              << calls.total() << " blocking calls (" << calls.mutexLocks << " mutex, " << calls.conditionWaits
              << " condition, " << calls.sleeps << " sleep) in " << blocksThatWaited << " blocks; "
              << editorTicks << " editor ticks; " << keyCounts() << std::endl;

    EXPECT_TRUE (allKeysArrived) << keyCounts();
    EXPECT_GT (monomePresses.load(), 100) << keyCounts();
    EXPECT_GT (launchpadPresses.load(), 100) << keyCounts();
    EXPECT_GT (blocksWithSurfaceNotes, 50) << "the surfaces' keys really reached the blocks";
    EXPECT_GT (editorTicks, 60);
    EXPECT_GT (blocks, 500);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (calls.total(), 0u);
}
} // namespace
