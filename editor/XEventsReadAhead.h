#pragma once

// Events the X library has read from the framework's connection but nobody has handled yet.
// Free of Xlib names, so the editor can include it beside the framework's headers.

/** True when the framework's X connection holds events that were read from the server, while
    something waited there for a reply, and not yet handled. The framework's loop looks for
    events only when the connection has something to read, which such events no longer make it
    do: they wait for the next event to arrive, a pointer release among them (a drag that never
    ends, until the pointer moves). Asks nothing of the server. Message thread. */
bool xEventsReadAhead();

/** Hands those events to the framework, as its loop would have. Message thread; call it from
    the top of the message loop (a posted call), not from inside a component's callback, since
    the events may do anything a click or key does. */
void handleXEventsReadAhead();
