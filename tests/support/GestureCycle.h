#pragma once

// Gestures recorded through the surfaces' hooks, in a cycle that reaches every kind of change a
// replay applies: value changes, step notes, and keys pressed and released.

#include "core/PluginProcessor.h"
#include "engine/LiveLayer.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

namespace quirntest
{
/** The i-th gesture of a cycle of six: a density, a type and a step note from the Launchpad, a
    grid key pressed and another released, and a gate of 20 + gateOffset from the Launchpad. */
inline void recordGesture (LaunchpadController& pad, MonomeController& grid, int i, int gateOffset)
{
    switch (i % 6)
    {
        case 0: pad.setDensity (1 + i % 16); break;
        case 1: pad.setType (1 + (i * 7) % 16); break;
        case 2: pad.setStepNote (i % 16, i % 12); break;
        case 3: grid.recordEvent (GestureType::keyboardNote, 48 + i % 24, 1); break;
        case 4: grid.recordEvent (GestureType::keyboardNote, 48 + (i + 21) % 24, 0); break;
        default: pad.setGate (20 + gateOffset); break;
    }
}

/** Records `count` gestures of the cycle through the processor's surfaces, one before each block,
    then runs blocks until the recording plays. `runBlock` plays one block; the recorder starts
    and closes its loop at bar lines, so the play head must move on from block to block. */
template <typename RunBlock>
void recordGestureLoop (NewProjectAudioProcessor& p, int count, RunBlock&& runBlock)
{
    auto& pad = *p.getLaunchpadController();
    auto& grid = *p.getMonomeController();

    pad.recorderToggle();
    while (p.getRecorderState() != RecorderState::Recording)
        runBlock();

    for (int i = 0; i < count; ++i)
    {
        recordGesture (pad, grid, i, i);
        runBlock();
    }

    pad.recorderToggle();   // the loop closes at the next bar line
    while (p.getRecorderState() != RecorderState::Playing)
        runBlock();
}
} // namespace quirntest
