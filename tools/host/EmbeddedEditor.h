// The plug-in's editor in a window of the host's own, opened as an embedding X11 host opens it.
#pragma once

#include "tools/host/ClapHost.h"
#include "tools/host/X11Session.h"

#include <string>

namespace quirnhost
{
/** create, set_scale, then set_size (when a size is asked for) or get_size, a parent window of
    that size, set_parent, show; and hide, destroy, the parent window gone on close. While open,
    the plug-in's request_resize resizes the parent window and is granted. */
class EmbeddedEditor
{
public:
    EmbeddedEditor (ClapHost& host, X11Session& x);
    ~EmbeddedEditor();   // closes

    EmbeddedEditor (const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator= (const EmbeddedEditor&) = delete;

    struct Options
    {
        double scale = 1.0;
        uint32_t width = 0, height = 0;   // physical pixels, passed through adjust_size; 0: the editor's own
    };

    bool open (const Options& options);
    void close();
    bool isOpen() const { return created; }

    /** The host's window. */
    unsigned long parentWindow() const { return parent; }

    /** The plug-in's own window: the last child of the host's window, 0 when there is none. */
    unsigned long pluginWindow() const;

    /** The size get_size reports now. */
    bool size (uint32_t& width, uint32_t& height) const;

    /** Whether the window is in the proportions of the editor's own size (the one it reported
        before a size was asked of it), to within two pixels: an editor that keeps its
        proportions has settled when it is. */
    bool inOwnProportions() const;

    std::string lastError() const { return error; }

private:
    bool fail (std::string message);

    ClapHost& host;
    X11Session& x;
    const clapabi::PluginGui* gui = nullptr;
    unsigned long parent = 0;
    uint32_t ownWidth = 0, ownHeight = 0;
    bool created = false;
    std::string error;
};

} // namespace quirnhost
