// The size of the editor's native window and of the host window that holds it. This file alone
// sees the Xlib headers (they define names such as KeyPress and None that clash with the
// framework's), so it includes nothing of the editor.
//
// The editor asks on every tick of its 60 Hz refresh. Asking the server costs a round trip per
// window, tens of microseconds a tick, so each window's owner gets a connection of its own on
// which the server reports what changes: the size of our window and of the host's, a host window
// that goes away, our window moved into another. A tick reads what was reported and sends nothing.
// The framework's connection is no use for this: the framework reads and drops every event for a
// window that is not its own before our tick could see it.
//
// Errors on that connection could reach the host's error handler, whose default ends the
// process, so every request on it is made inside a trap that waits for its answer: nothing is
// left unanswered that could report an error later, while we only read events.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HostWindowGeometry.h"

#include <array>
#include <map>
#include <memory>

namespace
{
/** Swallows the errors of our own queries: a window that vanished makes the query itself fail
    (the request returns a zero status), and must not reach the host's handler, whose default
    ends the process. */
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

/** Installs ignoreXError for the lifetime of the object, so only the errors of the requests made
    inside the scope are swallowed. Requests of others still unanswered are synced first, so their
    errors reach the handler they were made under; when every request sent has been answered (the
    usual case on a tick) there is nothing to wait for and no round trip is spent. Every request
    made inside the scope waits for its reply, and replies and errors arrive in request order, so
    at the end of the scope its errors have all been handled and no closing sync is needed. */
class ScopedErrorTrap
{
public:
    ScopedErrorTrap (juce::X11Symbols& x, ::Display* d) : symbols (x), display (d)
    {
        if (NextRequest (display) - 1 != LastKnownRequestProcessed (display))
            symbols.xSync (display, False);
        previous = symbols.xSetErrorHandler (ignoreXError);
    }

    ~ScopedErrorTrap()
    {
        symbols.xSetErrorHandler (previous);
    }

private:
    juce::X11Symbols& symbols;
    ::Display* display;
    XErrorHandler previous = nullptr;
};

/** The watching connection whose errors the trap below takes, the handler it displaced, and how
    many it took in all. The handler is the process's, so an error of another connection (another
    thread of the host's) that arrives meanwhile goes on to the handler it would have reached.
    Message thread only; traps do not nest. */
::Display* trappedDisplay = nullptr;
XErrorHandler displacedHandler = nullptr;
int trappedErrors = 0;

int takeWatchingError (::Display* display, XErrorEvent* error)
{
    if (display == trappedDisplay)
    {
        ++trappedErrors;
        return 0;
    }
    return displacedHandler != nullptr ? displacedHandler (display, error) : 0;
}

/** Takes the errors of the requests made on a watching connection inside its scope, and waits
    at the end of the scope until the server has answered them all, so none is left to be
    reported later, outside a trap. */
class WatchingTrap
{
public:
    WatchingTrap (juce::X11Symbols& x, ::Display* d) : symbols (x), display (d)
    {
        trappedDisplay = display;
        displacedHandler = symbols.xSetErrorHandler (takeWatchingError);
    }

    ~WatchingTrap()
    {
        if (display != nullptr)
            symbols.xSync (display, False);
        symbols.xSetErrorHandler (displacedHandler);
        trappedDisplay = nullptr;
        displacedHandler = nullptr;
    }

    /** Closes the connection inside the trap (closing waits for the server's last answers). */
    void close()
    {
        symbols.xCloseDisplay (display);
        display = nullptr;
    }

private:
    juce::X11Symbols& symbols;
    ::Display* display;
};

/** One owner's connection and what its events said: our window's size, its parent's, and
    whether either is gone. The events asked for are StructureNotify on our window (its size, its
    destruction, a move into another parent) and on the host window holding it (its size and its
    destruction). */
class Watch
{
public:
    explicit Watch (::Display* d) : display (d) {}

    ~Watch()
    {
        // Without the framework's symbols the library may be gone too: the process is ending.
        if (auto* symbols = juce::X11Symbols::getInstanceWithoutCreating())
        {
            WatchingTrap trap (*symbols, display);
            trap.close();
        }
    }

    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;

    bool read (juce::X11Symbols& symbols, ::Window ours, int& w, int& h, int& pw, int& ph)
    {
        if (ours != window)
            follow (symbols, ours);

        ::Window movedTo = 0;
        while (symbols.xPending (display) > 0)
        {
            XEvent e;
            symbols.xNextEvent (display, &e);
            take (e, movedTo);
        }

        if (movedTo != 0 && ! windowGone)
        {
            WatchingTrap trap (symbols, display);
            watchParent (symbols, movedTo);
        }

        if (windowGone)
            return false;
        w = width;
        h = height;

        // Not embedded: the window sits on the root window.
        if (parent == 0 || parent == root || parentGone)
            return false;
        pw = parentWidth;
        ph = parentHeight;
        return true;
    }

    unsigned long requestsSent() const { return (unsigned long) NextRequest (display) - 1; }

private:
    void follow (juce::X11Symbols& symbols, ::Window ours)
    {
        WatchingTrap trap (symbols, display);

        if (window != 0 && ! windowGone)
            symbols.xSelectInput (display, window, NoEventMask);
        window = ours;
        windowGone = false;
        symbols.xSelectInput (display, window, StructureNotifyMask);

        ::Window r = 0, p = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        unsigned int w = 0, h = 0;
        const bool inTree = symbols.xQueryTree (display, window, &r, &p, &children, &count) != 0;
        if (children != nullptr)
            symbols.xFree (children);
        if (! inTree || ! sizeOf (symbols, window, w, h))
        {
            windowGone = true;
            return;
        }

        root = r;
        width = (int) w;
        height = (int) h;
        watchParent (symbols, p);
    }

    /** Moves the watch to the window that holds ours now; inside a trap. The selection on a host
        window that stays ours is left alone, so none of its size changes can fall between two
        selections. */
    void watchParent (juce::X11Symbols& symbols, ::Window p)
    {
        if (p == parent && ! parentGone)
            return;

        if (watchingParent())
            symbols.xSelectInput (display, parent, NoEventMask);
        parent = p;
        parentGone = false;
        if (! watchingParent())
            return;

        // Events of the new parent start here; the size read after the selection is at least as
        // new as any of them already queued, and the last of those says the same.
        symbols.xSelectInput (display, parent, StructureNotifyMask);
        unsigned int w = 0, h = 0;
        if (! sizeOf (symbols, parent, w, h))
        {
            parentGone = true;
            return;
        }
        parentWidth = (int) w;
        parentHeight = (int) h;
    }

    bool watchingParent() const { return parent != 0 && parent != root && ! parentGone; }

    bool sizeOf (juce::X11Symbols& symbols, ::Window of, unsigned int& w, unsigned int& h)
    {
        ::Window r = 0;
        int x = 0, y = 0;
        unsigned int border = 0, depth = 0;
        return symbols.xGetGeometry (display, (::Drawable) of, &r, &x, &y, &w, &h, &border, &depth) != 0;
    }

    void take (const XEvent& e, ::Window& movedTo)
    {
        switch (e.type)
        {
            case ConfigureNotify:
                if (e.xconfigure.window == window)
                {
                    width = e.xconfigure.width;
                    height = e.xconfigure.height;
                }
                else if (e.xconfigure.window == parent)
                {
                    parentWidth = e.xconfigure.width;
                    parentHeight = e.xconfigure.height;
                }
                break;

            case DestroyNotify:
                // A host that destroys its window destroys ours with it: nothing is asked of
                // either again.
                if (e.xdestroywindow.window == window)
                    windowGone = true;
                else if (e.xdestroywindow.window == parent)
                    parentGone = true;
                break;

            case ReparentNotify:
                if (e.xreparent.window == window)
                    movedTo = e.xreparent.parent;
                break;

            default:
                break;
        }
    }

    ::Display* display;
    ::Window window = 0, parent = 0, root = 0;
    int width = 0, height = 0, parentWidth = 0, parentHeight = 0;
    bool windowGone = false, parentGone = false;
};

/** The watches of the components that own the editors' peers (the adapter's holder, or the
    editor itself on a desktop of its own): opened at the first query, closed when the component
    is deleted, before its peer and window go. A component whose connection could not be opened
    keeps an empty entry and is asked through the framework's connection. Message thread only. */
class Watches : private juce::ComponentListener
{
public:
    ~Watches() override
    {
        for (auto& [component, watch] : map)
            component->removeComponentListener (this);
    }

    Watch* forOwnerOf (juce::ComponentPeer& peer, juce::X11Symbols& symbols, ::Display* framework)
    {
        auto& owner = peer.getComponent();
        if (auto found = map.find (&owner); found != map.end())
            return found->second.get();

        std::unique_ptr<Watch> watch;
        if (auto* own = symbols.xOpenDisplay (DisplayString (framework)))
            watch = std::make_unique<Watch> (own);
        owner.addComponentListener (this);
        return (map[&owner] = std::move (watch)).get();
    }

    void count (HostWindowXRequests& counts) const
    {
        for (auto& [component, watch] : map)
        {
            if (watch != nullptr)
            {
                counts.watching += watch->requestsSent();
                ++counts.watchingConnections;
            }
        }
    }

private:
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        map.erase (&component);
    }

    std::map<juce::Component*, std::unique_ptr<Watch>> map;
};

Watches& watches()
{
    static Watches all;
    return all;
}

/** The host window last seen holding each of our windows, for the queries through the
    framework's connection where a watching connection could not be opened. Hosts give a plug-in
    window its parent once and seldom move it, so the tree is asked again only when a size query
    fails (the parent went away), when our window's size changed (a host that reparents usually
    resizes too) and at least every recheckTicks queries, which bounds how long a silent reparent
    goes unseen. A few slots cover the editors of several instances in one process. Message
    thread only. */
class ParentCache
{
public:
    static constexpr int recheckTicks = 30;

    struct Entry
    {
        ::Window window = 0, parent = 0, root = 0;
        unsigned int width = 0, height = 0;
        int age = 0;
    };

    Entry* find (::Window window)
    {
        for (auto& e : slots)
            if (e.window == window)
                return &e;
        return nullptr;
    }

    Entry& take (::Window window)
    {
        auto& e = slots[next];
        next = (next + 1) % (int) slots.size();
        e = Entry {};
        e.window = window;
        return e;
    }

    void forget (::Window window)
    {
        if (auto* e = find (window))
            *e = Entry {};
    }

private:
    std::array<Entry, 8> slots {};
    int next = 0;
};

ParentCache& parentCache()
{
    static ParentCache cache;
    return cache;
}

/** The sizes asked of the server through the framework's connection: two round trips a query,
    three when the window tree is asked too. */
bool askServer (juce::X11Symbols& symbols, ::Display* display, ::Window window, int& width, int& height,
                int& parentWidth, int& parentHeight)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    ScopedErrorTrap trap (symbols, display);

    auto& cache = parentCache();
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;

    if (symbols.xGetGeometry (display, (::Drawable) window, &root, &x, &y, &w, &h, &border, &depth) == 0)
    {
        cache.forget (window);
        return false;
    }
    width = (int) w;
    height = (int) h;

    auto* known = cache.find (window);
    if (known == nullptr || known->width != w || known->height != h || ++known->age >= ParentCache::recheckTicks)
    {
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (symbols.xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        {
            cache.forget (window);
            return false;
        }
        if (children != nullptr)
            symbols.xFree (children);

        if (known == nullptr)
            known = &cache.take (window);
        known->parent = parent;
        known->root = root;
        known->width = w;
        known->height = h;
        known->age = 0;
    }

    // Not embedded: the window sits on the root window.
    if (known->parent == 0 || known->parent == known->root)
        return false;

    if (symbols.xGetGeometry (display, (::Drawable) known->parent, &root, &x, &y, &w, &h, &border, &depth) == 0)
    {
        cache.forget (window);
        return false;
    }
    parentWidth = (int) w;
    parentHeight = (int) h;
    return true;
}
} // namespace

bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight)
{
    if (peer == nullptr)
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* symbols = juce::X11Symbols::getInstance();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || symbols == nullptr)
        return false;

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    if (window == 0)
        return false;

    if (auto* watch = watches().forOwnerOf (*peer, *symbols, display))
        return watch->read (*symbols, window, width, height, parentWidth, parentHeight);

    return askServer (*symbols, display, window, width, height, parentWidth, parentHeight);
}

HostWindowXRequests hostWindowXRequests()
{
    HostWindowXRequests counts;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr)
        counts.framework = (unsigned long) NextRequest (display) - 1;

    watches().count (counts);
    counts.watchingRefused = trappedErrors;
    return counts;
}
