// The size of the editor's native window and of the host window that holds it, read through the
// framework's own X connection. This file alone sees the Xlib headers (they define names such as
// KeyPress and None that clash with the framework's), so it includes nothing of the editor.
//
// The editor asks on every tick of its 60 Hz refresh, so each query costs as few round trips to
// the server as it can: two size requests, and the window tree only when the host window that
// holds ours may have changed (see ParentCache).

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight);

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
/** The host window last seen holding each of our windows. Hosts give a plug-in window its parent
    once and seldom move it, so the tree is asked again only when a size query fails (the parent
    went away), when our window's size changed (a host that reparents usually resizes too) and at
    least every recheckTicks queries, which bounds how long a silent reparent goes unseen. A few
    slots cover the editors of several instances in one process. Message thread only. */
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

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ScopedErrorTrap trap (*symbols, display);

    auto& cache = parentCache();
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;

    if (symbols->xGetGeometry (display, (::Drawable) window, &root, &x, &y, &w, &h, &border, &depth) == 0)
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
        if (symbols->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        {
            cache.forget (window);
            return false;
        }
        if (children != nullptr)
            symbols->xFree (children);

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

    if (symbols->xGetGeometry (display, (::Drawable) known->parent, &root, &x, &y, &w, &h, &border, &depth) == 0)
    {
        cache.forget (window);
        return false;
    }
    parentWidth = (int) w;
    parentHeight = (int) h;
    return true;
}
