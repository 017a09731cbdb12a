#pragma once

// The framework's own X connection, for tests that need what it has read from the server. Kept
// free of Xlib's headers, whose macros collide with names in JUCE and gtest.

namespace quirntest
{
/** Waits on the framework's connection until the server has handled every request sent so far
    (XSync). Every event the server sent before its answer is then read into the X library's
    queue, and none of them is left on the connection to wake the framework's loop. */
void syncFrameworkXConnection();
} // namespace quirntest
