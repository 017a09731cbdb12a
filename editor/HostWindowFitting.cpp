// Keeping the plug-in window in step with the host's window. Hosts differ in how they scale and
// resize the window that holds ours, so the editor polls at the start of every refresh tick: it
// follows resizes of the host window, no further than the screen holds, and when our window
// fills the host's it brings the window back to the canvas proportion from the side the user
// changed, within the screen and never wider than a host that made it narrower asked for.
// Sizes from the X server are physical pixels; component sizes are logical, and their ratio
// converts one into the other.

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** Ticks the keeper waits for a requested size before it leaves the host's size alone. */
constexpr int requestPatienceTicks = 30;

bool mouseButtonHeld()
{
    return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}

int roundHalfAway (double v)
{
    return (int) std::lround (v);
}
} // namespace

void Editor::fitToHostWindow()
{
    const auto wrapper = processorRef.wrapperType;
    const bool clapHost = wrapper == juce::AudioProcessor::wrapperType_Undefined;

    if (clapHost)
        applyHostDisplayScale();

    if (wrapper == juce::AudioProcessor::wrapperType_Standalone)
        return;

    int w = 0, h = 0, pw = 0, ph = 0;
    if (! queryHostWindowGeometry (getPeer(), w, h, pw, ph))
        return;

    auto* parent = getParentComponent();
    auto& outer = parent != nullptr ? *parent : static_cast<juce::Component&> (*this);

    if (followHostWindow (w, h, pw, ph, outer, clapHost))
        return;

    if (getWidth() > 0 && getHeight() > 0 && outer.getWidth() > 0 && outer.getHeight() > 0)
        keepWindowProportion (w, h, pw, ph, outer, clapHost);
}

void Editor::applyHostDisplayScale()
{
    // The one place where a display scale that the window peer applies would move into the
    // editor's own transform. The framework in use offers no public way to pin the peer's scale
    // (and reports 1.0 outside a standalone app); the host's scale reaches the editor through the
    // adapter's set_scale instead. Peers are only ever asked through their public interface.
#if JUCE_MAJOR_VERSION >= 8
    auto* peer = getPeer();
    auto* parent = getParentComponent();
    if (peer == nullptr || parent == nullptr)
        return;

    const double s = peer->getPlatformScaleFactor();
    if (std::abs (s - 1.0) < 0.001)
        return;

    const auto t = getTransform();
    const double current = std::hypot ((double) t.mat00, (double) t.mat10);
    peer->setCustomPlatformScaleFactor (1.0);
    if (current <= 1.001)
        setScaleFactor ((float) s);
    peer->setBounds (parent->getBounds(), false);
#endif
}

bool Editor::followHostWindow (int w, int h, int pw, int ph, juce::Component& outer, bool clapHost)
{
    const juce::Point<int> window { w, h }, host { pw, ph };
    bool ownChange = false;

    if (lastWindowSize.x < 0)
    {
        lastWindowSize = window;
        lastHostSize = host;
        ++hostStableTicks;
    }
    else
    {
        const bool hostChanged = host != lastHostSize;
        const bool windowChanged = window != lastWindowSize;
        lastWindowSize = window;
        lastHostSize = host;
        hostStableTicks = hostChanged ? 0 : hostStableTicks + 1;

        // Our window changed to a size we did not take from the host: the editor resized itself
        // (a section opened, the corner was dragged), and the host is following us, not we it.
        if (windowChanged && window != followedHostSize)
        {
            ownChange = true;
            hostResized = false;
        }
        else if (hostChanged)
        {
            hostResized = true;
        }
    }

    if (w < 1 || h < 1 || pw < 1 || ph < 1 || ownChange)
    {
        sizeMismatch = false;
        return false;
    }

    const bool mismatch = window != host;
    if (mismatch && sizeMismatch && hostResized)
    {
        // Other hosts resize while the user drags: wait until the button is up and the size rests.
        if (! clapHost && (mouseButtonHeld() || hostStableTicks <= 2))
            return false;

        followedHostSize = host;
        hostResized = false;
        sizeMismatch = false;
        scaleWindowTo (clapHost ? outer : *this, w, h, pw, ph);
        return true;
    }

    sizeMismatch = mismatch;
    return false;
}

void Editor::scaleWindowTo (juce::Component& target, int w, int h, int pw, int ph)
{
    const auto scaled = [w, h, pw, ph] (const juce::Component& c)
    {
        return juce::Point<int> (juce::roundToInt ((double) c.getWidth() * pw / w),
                                 juce::roundToInt ((double) c.getHeight() * ph / h));
    };

    if (&target != this)
    {
        const auto size = scaled (target);
        if (size.x > 0 && size.y > 0)
            target.setSize (size.x, size.y);
    }

    // A holder around the editor does not lay its child out: the editor takes the same share of
    // the new room, or it would sit in a corner of the larger window. No more than the screen
    // holds, though, in the canvas proportion the host gave: around a holder, the host is then
    // asked for that smaller size.
    auto size = scaled (*this);
    if (const auto* limits = getConstrainer(); limits != nullptr && size.x > 0 && size.y > 0)
    {
        const double k = juce::jmin (1.0, limits->getMaximumWidth() / (double) size.x,
                                     limits->getMaximumHeight() / (double) size.y);
        if (k < 1.0)
            size = { juce::jmax (1, (int) std::floor (size.x * k)), juce::jmax (1, (int) std::floor (size.y * k)) };
    }
    if (size.x > 0 && size.y > 0)
        setSize (size.x, size.y);
}

void Editor::keepWindowProportion (int w, int h, int pw, int ph, juce::Component& outer, bool clapHost)
{
    const int hb = baseHeight > 0 ? baseHeight : defaultCanvasHeight;
    const double ratio = (double) w / (double) getWidth();

    const auto bounds = getScreenBounds();
    const juce::Point<int> centre (bounds.getX() + bounds.getWidth() / 2, bounds.getY() + bounds.getHeight() / 2);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre);
    // The screen's usable area, in physical pixels, less a tenth for the host's own frame.
    const int maxH = display != nullptr ? juce::roundToInt (display->userArea.getHeight() * display->scale * 0.9) : 100000;
    const int screenW = display != nullptr ? juce::roundToInt (display->userArea.getWidth() * display->scale * 0.9) : 100000;
    const int minW = juce::roundToInt (366.0 * ratio), maxW = juce::roundToInt (2928.0 * ratio);

    const juce::Point<int> window { w, h };
    if (window == seenWindowSize)
    {
        ++windowStableTicks;
    }
    else
    {
        seenWindowSize = window;
        windowStableTicks = 0;
    }

    const bool filling = w == pw && h == ph;

    if (aspectRequest.x < 1)
    {
        const double aspect = (double) designWidth / (double) hb;
        if (! (aspect > 0.0 && w > 0 && h > 0 && filling))
            return;

        const bool offProportion = std::abs (h - roundHalfAway (w / aspect)) > 2 && std::abs (w - roundHalfAway (h * aspect)) > 2;
        if (! offProportion)
        {
            if (aspectReference.x < 0 || windowStableTicks > 2)
            {
                aspectReference = window;
                aspectSettled = { -1, -1 };
            }
            return;
        }

        if (windowStableTicks <= 2 || window == aspectSettled || mouseButtonHeld())
            return;

        // The side that moved relatively more since the last good size drives the correction.
        const int rw = aspectReference.x, rh = aspectReference.y;
        const double dw = rw < 1 ? 1.0 : std::abs (w - rw) / (double) rw;
        const double dh = rh < 1 ? 0.0 : std::abs (h - rh) / (double) rh;

        int nw = 0, nh = 0;
        if (dh <= dw)
        {
            nw = w;
            nh = roundHalfAway (w / aspect);
        }
        else
        {
            nw = roundHalfAway (h * aspect);
            nh = h;
        }

        if (nw < minW)
        {
            nw = minW;
            nh = roundHalfAway (nw / aspect);
        }
        else if (nw > maxW)
        {
            nw = maxW;
            nh = roundHalfAway (maxW / aspect);
        }

        // A window made narrower and taller is not widened by its height: the width asked stays
        // the limit (the design minimum aside).
        if (nw > w && rw > 0 && w < rw)
        {
            nw = juce::jmax (w, minW);
            nh = roundHalfAway (nw / aspect);
        }

        // The screen bounds both sides, and wins over the design minimum on a very small one.
        if (nw > screenW)
        {
            nw = screenW;
            nh = roundHalfAway (nw / aspect);
        }
        if (nh > maxH)
        {
            nh = maxH;
            nw = roundHalfAway (maxH * aspect);
        }

        if (nw == w && nh == h)
        {
            aspectSettled = window;
            return;
        }

        aspectRequestTicks = 0;
        aspectRequest = { nw, nh };
        setSize (juce::roundToInt ((double) getWidth() * nw / w), juce::roundToInt ((double) getHeight() * nh / h));
        return;
    }

    if (w == aspectRequest.x && filling)
    {
        if (h == aspectRequest.y)
        {
            aspectReference = window;
            aspectRequest = { -1, -1 };
        }
        else if (++aspectRequestTicks > requestPatienceTicks)
        {
            aspectSettled = { pw, ph };
            aspectRequest = { -1, -1 };
        }
        return;
    }

    if (++aspectRequestTicks > requestPatienceTicks)
    {
        aspectSettled = { pw, ph };
        aspectRequest = { -1, -1 };
        if (! filling && pw > 0 && ph > 0)
            scaleWindowTo (clapHost ? outer : *this, w, h, pw, ph);
    }
}
