#pragma once

// A real pointer for the editor's drag and drop tests: XTest events on an X connection of their
// own. Kept free of Xlib's headers, whose macros collide with names in JUCE and gtest.

#include <vector>

namespace quirntest
{
struct PointerStep
{
    enum Action { move, press, release };
    Action action = move;
    int x = 0, y = 0;    // root-window coordinates, for a move
    int waitMs = 20;     // pause after the step
};

/** True when $DISPLAY's server has the XTest extension. */
bool hasFakePointer();

/** Plays the steps through XTest with the left button, on a connection opened and closed here,
    so it may run on a thread of its own while the test's main thread pumps the editor's
    messages. False when the server or the extension is missing. */
bool playPointer (const std::vector<PointerStep>& steps);
} // namespace quirntest
