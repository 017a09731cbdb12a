#pragma once

// The size of the editor's native window and of the host window that holds it. Free of Xlib
// names, so the editor and tests can include it beside the framework's headers.

namespace juce
{
class ComponentPeer;
}

/** Reads the size of the editor's native window and of the host window that holds it, in the
    server's pixels. False when there is no peer, no X server, no such window or no host parent
    (the window sits on the root window).

    The sizes come from the window events of a small X connection of the editor's own, opened at
    the first query for a window and closed with the component that owns the peer: a query with
    nothing new queued sends nothing to the server. Where that connection cannot be opened the
    sizes are asked of the server through the framework's connection instead. */
bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight);

/** Requests sent to the X server so far: on the framework's connection and on the editors' own
    watching connections that are open, how many of those are open, and how many requests on
    any of them the server refused since the process started (a window that was gone). Lets a
    test see that a query with nothing new sends nothing, that a window gone is not asked about,
    and that closed editors leave no connection behind. */
struct HostWindowXRequests
{
    unsigned long framework = 0;
    unsigned long watching = 0;
    int watchingConnections = 0;
    int watchingRefused = 0;
};

HostWindowXRequests hostWindowXRequests();
