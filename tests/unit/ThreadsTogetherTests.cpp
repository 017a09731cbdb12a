// Every thread the plug-in runs with, at once, for a few seconds: the host's audio thread playing
// blocks, the message thread ticking the editor and running the processor's and the surfaces'
// timers, a monome grid pressing keys over loopback UDP, a Launchpad pressing pads from its MIDI
// input thread, and the direct MIDI output's sender thread taking the played pattern to a port.
// The checks are what the run can promise (every key reaches its controller, the keys reach the
// blocks, the pattern reaches the port); the point is the thread sanitizer build
// (scripts/tsan.sh 'ThreadsTogether*'), which watches every access these threads share.

#include "tests/unit/SurfaceRig.h"

namespace
{
struct ThreadsTogether : quirntest::SurfaceRig {};

TEST_F (ThreadsTogether, AudioEditorSurfacesAndDirectOutputAtOnce)
{
    connect (true);
    if (HasFatalFailure())
        return;

    std::atomic<int> blocks { 0 }, blocksWithSurfaceNotes { 0 };
    const bool allKeysArrived = playTogether (3000, [&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midiIn;
        midiIn.ensureSize (4096);

        while (playing.load())
        {
            midiIn.clear();
            p().processBlock (buffer, midiIn);
            head.ppq += block * head.bpm / (60.0 * 48000.0);
            blocksWithSurfaceNotes += p().inputNoteCount > 0 ? 1 : 0;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    EXPECT_TRUE (allKeysArrived) << keyCounts();
    EXPECT_GT (monomePresses.load(), 100) << keyCounts();
    EXPECT_GT (launchpadPresses.load(), 100) << keyCounts();
    EXPECT_GT (blocks.load(), 500);
    EXPECT_GT (blocksWithSurfaceNotes.load(), 50) << "the surfaces' keys reached the blocks";
    EXPECT_GT (editorTicks, 60);

    // The pattern the keys played left through the sender thread.
    EXPECT_TRUE (quirntest::pumpUntil ([&]
    {
        for (auto& m : synth->messages())
            if (m.message.isNoteOn())
                return true;
        return false;
    }, 5000)) << synth->size() << " messages reached the synth";
}
} // namespace
