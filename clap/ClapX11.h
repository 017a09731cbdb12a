// The adapter's few questions to the X server, asked over JUCE's own connection.
#pragma once

namespace quirnclap
{
/** True when `window` is a window on the X server JUCE is connected to (JUCE connects on first
    use). False without a connection, for id 0 and for an id the server does not know. Errors of
    the query are caught here and never reach the process's X error handler, which belongs to
    the host. Message thread only. */
bool x11WindowExists (unsigned long window);

/** Reads again where on the screen the host's window `host` is that holds the editor's embedded
    window `window` (a native handle), into the one position JUCE keeps for the host windows of
    all its embedded windows. JUCE maps every point of an embedded window to the screen through
    that position, and reads it only on some events of an embedded window of its own: its resize,
    the pointer entering it, a button released in it. A host that moves its window on the screen
    sends ours none of those. Errors of the queries are caught here. Message thread only. */
void x11RereadHostWindowPosition (void* window, unsigned long host);

/** Sends what JUCE has queued for the X server and waits until the server has handled it. JUCE
    leaves a map, unmap or resize in its connection's buffer until its next paint or event, so a
    host's show, hide or set_size would otherwise take effect some time later. Nothing without a
    connection. Message thread only. */
void syncX11();
} // namespace quirnclap
