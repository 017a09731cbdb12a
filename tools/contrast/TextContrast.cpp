#include "tools/contrast/TextContrast.h"

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

namespace quirncontrast
{
// Gives 0 for black and 1 for white. Alpha is ignored, so a translucent colour has to be blended
// with its ground first, as closeRun does.
double relativeLuminance (juce::Colour colour)
{
    auto linear = [] (juce::uint8 channel)
    {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

namespace
{
std::string className (const juce::Component& c)
{
    // The reference makes typeid report the object's actual class, not juce::Component. The
    // demangled text is allocated with malloc, hence std::free as its deleter. If demangling
    // fails, the mangled name is used.
    const char* mangled = typeid (c).name();
    int status = 0;
    std::unique_ptr<char, void (*) (void*)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled != nullptr ? demangled.get() : mangled;
}

// Goes up one parent and no further. The rules in EditorTexts.cpp compare this text exactly, so a
// change of its form has to be made there too.
std::string whereOf (const juce::Component& c)
{
    auto where = className (c);
    if (auto* parent = c.getParentComponent())
        where += " in " + className (*parent);
    return where;
}

/** The characters behind a typeface's glyphs, as far as the printable ones go. */
class CharacterMap
{
public:
    // The table for a typeface is built when its first glyph is asked for, by turning each known
    // character into its glyph. A glyph outside the table is reported as '?'. The space is left
    // out: it has no outline, and drawGlyph finds word gaps by distance.
    juce::juce_wchar characterOf (const juce::Font& font, int glyph)
    {
        auto* typeface = font.getTypefacePtr().get();
        if (typeface == nullptr)
            return '?';
        auto& map = maps[typeface];
        if (map.empty())
        {
            juce::String characters;
            for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
                characters << juce::String::charToString (c);
            // The few others the editor draws: infinity, minus, ellipsis, dashes.
            for (juce::juce_wchar c : { 0x221e, 0x2212, 0x2026, 0x2013, 0x2014, 0x00b0 })
                characters << juce::String::charToString (c);
            for (auto c : characters)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
                // A character that gives no glyph or several cannot be looked up from one glyph
                // number and is skipped. Where two characters share a glyph, emplace keeps the
                // first.
                if (glyphs.size() == 1)
                    map.emplace (glyphs[0], c);
            }
        }
        const auto found = map.find (glyph);
        return found != map.end() ? found->second : '?';
    }

private:
    std::map<const juce::Typeface*, std::map<int, juce::juce_wchar>> maps;
};

/** A glyph run being gathered: its text, and the pixels its glyphs changed (with what they were
    before and what the glyphs left there). */
struct OpenRun
{
    TextRun run;
    // Counts the changed pixels by the colour they had before the glyph, for closeRun to pick the
    // ground from.
    std::map<juce::uint32, int> groundCounts;
    struct Pixel
    {
        int x, y;
        juce::uint32 after;
    };
    std::vector<Pixel> pixels;
    // The position is in image pixels but the advance is in the font's unscaled units, so the
    // advance has to be multiplied by the scale before the two are added.
    float lastX = 0.0f, lastY = 0.0f, lastAdvance = 0.0f, scale = 1.0f;
};

/** A software renderer with eyes: everything goes to the framework's renderer, and each glyph is
    measured on its way through. */
class WatchingContext final : public juce::LowLevelGraphicsContext
{
public:
    WatchingContext (juce::Image& target, Recording& out) : image (target), inner (target), recording (out)
    {
        // One state is there from the start, so state() has something to return before the first
        // saveState.
        states.push_back ({});
    }

    ~WatchingContext() override { closeRun(); }

    /** The component whose paint is running; glyphs are put down to it. */
    const juce::Component* painting = nullptr;

    /** Text runs whose pixels something drawn later replaced are dropped: they are not seen. */
    void finish()
    {
        // The last run is usually still open when the painting ends, and has to be closed to be
        // among those checked below.
        closeRun();
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        std::vector<TextRun> seen;
        for (auto& open : closed)
        {
            size_t kept = 0;
            for (auto& p : open.pixels)
                kept += pixels.getPixelColour (p.x, p.y).getARGB() == p.after;
            // More than half the pixels must still hold what the glyph left: of 40, 21 keep the
            // run and 20 drop it. Not all are asked for, because neighbouring glyphs can overlap
            // at their edges, and the later one then changes pixels counted for the earlier.
            if (kept * 2 > open.pixels.size())
                seen.push_back (std::move (open.run));
        }
        closed.clear();
        recording.runs.insert (recording.runs.end(), seen.begin(), seen.end());
    }

    bool isVectorDevice() const override { return false; }

    void setOrigin (juce::Point<int> o) override
    {
        // The new offset applies before the transform already in force, matching the renderer's
        // own order. The copy is kept because drawGlyph needs to know where in the image a glyph
        // lands.
        state().transform = juce::AffineTransform::translation ((float) o.x, (float) o.y).followedBy (state().transform);
        inner.setOrigin (o);
    }

    void addTransform (const juce::AffineTransform& t) override
    {
        state().transform = t.followedBy (state().transform);
        inner.addTransform (t);
    }

    float getPhysicalPixelScaleFactor() override { return inner.getPhysicalPixelScaleFactor(); }
    // Clipping is left to the renderer and not tracked here. A glyph that is clipped away changes
    // no pixels, and drawGlyph drops it for that reason.
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return inner.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return inner.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { inner.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { inner.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { inner.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return inner.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return inner.getClipBounds(); }
    bool isClipEmpty() const override { return inner.isClipEmpty(); }

    void saveState() override
    {
        // The copy has to be saved in step with the renderer's own state, or the transform, fill
        // and font used for measuring would no longer be the ones drawn with.
        states.push_back (state());
        inner.saveState();
    }

    void restoreState() override
    {
        if (states.size() > 1)
            states.pop_back();
        inner.restoreState();
    }

    void beginTransparencyLayer (float opacity) override
    {
        closeRun();
        // Counted, not flagged, since layers can be nested and glyphs are measurable again only
        // after the outermost one ends.
        ++layers;
        inner.beginTransparencyLayer (opacity);
    }

    void endTransparencyLayer() override
    {
        closeRun();
        layers = std::max (0, layers - 1);
        inner.endTransparencyLayer();
    }

    void setFill (const juce::FillType& fill) override
    {
        state().fill = fill;
        inner.setFill (fill);
    }

    void setOpacity (float opacity) override
    {
        state().fill.setOpacity (opacity);
        inner.setOpacity (opacity);
    }

    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { inner.setInterpolationQuality (q); }

    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        // Any other drawing ends the run, so words drawn before and after a new background are not
        // joined and do not share a ground.
        closeRun();
        inner.fillRect (r, replace);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        closeRun();
        inner.fillRect (r);
    }

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        closeRun();
        inner.fillRectList (list);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        closeRun();
        inner.fillPath (path, t);
    }

    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override
    {
        closeRun();
        inner.drawImage (i, t);
    }

    void drawLine (const juce::Line<float>& line) override
    {
        closeRun();
        inner.drawLine (line);
    }

    void setFont (const juce::Font& font) override
    {
        state().font = font;
        inner.setFont (font);
    }

    const juce::Font& getFont() override { return inner.getFont(); }

    // The glyph goes to the renderer in every case; what varies is whether it is measured. Its
    // outline gives the area to compare, the pixels that differ give its ground, and its position
    // tells whether it belongs to the open run.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& s = state();
        const float height = s.font.getHeight();
        // Outlines are in units of the font height, so they are scaled by the height first, then
        // placed by the glyph's transform and the context's.
        const auto full = juce::AffineTransform::scale (height * s.font.getHorizontalScale(), height)
                              .followedBy (t)
                              .followedBy (s.transform);
        juce::Path outline;
        if (auto typeface = s.font.getTypefacePtr())
            typeface->getOutlineForGlyph (glyph, outline);
        // Two extra pixels on each side take in the smoothed edges. Cutting the box to the image
        // keeps readPixels within bounds.
        const auto box = outline.isEmpty() ? juce::Rectangle<int>()
                                           : outline.getBoundsTransformed (full).getSmallestIntegerContainer().expanded (2)
                                                 .getIntersection (image.getBounds());

        const auto character = characters.characterOf (s.font, glyph);
        auto notMeasured = [&]
        {
            recording.unmeasured.push_back ((painting != nullptr ? whereOf (*painting) : std::string ("?")) + ": "
                                            + juce::String::charToString (character).toStdString());
        };

        // Inside a transparency layer the glyph goes to the layer's own image, blended later.
        if (layers > 0)
        {
            inner.drawGlyph (glyph, t);
            if (! box.isEmpty())
                notMeasured();
            return;
        }

        std::vector<juce::uint32> before;
        // Has to be read before the glyph is drawn, as this is the only record of what was under
        // it.
        readPixels (box, before);
        inner.drawGlyph (glyph, t);
        if (box.isEmpty())
            return;
        std::vector<juce::uint32> after;
        readPixels (box, after);

        std::vector<OpenRun::Pixel> changed;
        std::map<juce::uint32, int> grounds;
        for (int y = 0, i = 0; y < box.getHeight(); ++y)
            for (int x = 0; x < box.getWidth(); ++x, ++i)
                if (before[(size_t) i] != after[(size_t) i])
                {
                    changed.push_back ({ box.getX() + x, box.getY() + y, after[(size_t) i] });
                    ++grounds[before[(size_t) i]];
                }
        if (changed.empty())
            return;

        // A gradient or an image has no single colour to compare with the ground, so the glyph is
        // listed as unmeasured.
        if (! s.fill.isColour())
        {
            notMeasured();
            return;
        }

        // A colour fill carries the drawing opacity in its colour's alpha.
        const auto drawn = s.fill.colour;
        juce::Point<float> origin (t.getTranslationX(), t.getTranslationY());
        s.transform.transformPoint (origin.x, origin.y);
        // The length of the transformed horizontal unit, which stays right when the drawing is
        // rotated.
        const float scale = std::hypot (s.transform.mat00, s.transform.mat10);
        const float em = height * scale;

        bool continues = open.has_value() && open->run.component == painting && open->run.drawn == drawn
                         && open->run.fontHeight == height && std::abs (origin.y - open->lastY) < 0.5f;
        // Where the next glyph would start without a gap. With an em of 16 pixels, the last glyph
        // at 100 and an advance of 8, that is 108. A glyph from just above 99.5 to just under
        // 117.6 continues the run, and one beyond 110.4 gets a space before it.
        const float expected = continues ? open->lastX + open->lastAdvance * open->scale : 0.0f;
        continues = continues && origin.x > open->lastX - 0.5f && origin.x < expected + 0.6f * em;
        if (! continues)
        {
            closeRun();
            open.emplace();
            open->run.component = painting;
            open->run.where = painting != nullptr ? whereOf (*painting) : std::string ("?");
            open->run.fontHeight = height;
            open->run.drawn = drawn;
        }
        else if (origin.x > expected + 0.15f * em)
        {
            open->run.text += ' ';
        }

        open->run.text += juce::String::charToString (character).toStdString();
        open->lastX = origin.x;
        open->lastY = origin.y;
        // Measured from the character found in the map, so for an unknown glyph it is the width of
        // '?'.
        open->lastAdvance = s.font.getStringWidthFloat (juce::String::charToString (character));
        open->scale = scale;
        open->pixels.insert (open->pixels.end(), changed.begin(), changed.end());
        for (auto& [colour, count] : grounds)
            open->groundCounts[colour] += count;
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        juce::Font font;
    };

    State& state() { return states.back(); }

    // Goes row by row from the top left, the order in which drawGlyph walks the two lists it
    // compares. An empty box gives an empty list.
    void readPixels (juce::Rectangle<int> box, std::vector<juce::uint32>& out) const
    {
        out.clear();
        if (box.isEmpty())
            return;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        out.reserve ((size_t) (box.getWidth() * box.getHeight()));
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                out.push_back (pixels.getPixelColour (x, y).getARGB());
    }

    void closeRun()
    {
        if (! open.has_value())
            return;
        auto& run = open->run;
        juce::uint32 ground = 0;
        int most = -1;
        // The commonest colour wins, so a few pixels over a border or a neighbouring glyph do not
        // count. On a tie the lower colour value stays, because the map is ordered and the
        // comparison is strict.
        for (auto& [colour, count] : open->groundCounts)
            if (count > most)
            {
                most = count;
                ground = colour;
            }
        run.ground = juce::Colour (ground);
        // Worked out from the fill colour and not read from the image, where thin strokes may hold
        // nothing but smoothed, paler pixels.
        run.ink = run.ground.overlaidWith (run.drawn);
        run.ratio = contrastRatio (run.ink, run.ground);
        closed.push_back (std::move (*open));
        open.reset();
    }

    juce::Image& image;
    // Draws into the same image that readPixels reads, so a glyph's effect can be seen as soon as
    // it is drawn.
    juce::LowLevelGraphicsSoftwareRenderer inner;
    Recording& recording;
    std::vector<State> states;
    int layers = 0;
    CharacterMap characters;
    std::optional<OpenRun> open;
    std::vector<OpenRun> closed;
};

/** Stands in for a component's paint while recording: the framework hands it the component's
    turn, it names the component to the context and paints the component as the framework would. */
class Attribution final : public juce::CachedComponentImage
{
public:
    // Holds a reference to the caller's pointer, not its value, because the attributions are set
    // up before the context exists.
    Attribution (juce::Component& c, WatchingContext*& active) : component (c), context (active) {}

    void paint (juce::Graphics& g) override
    {
        if (context == nullptr)
        {
            component.paintEntireComponent (g, false);
            return;
        }
        // Children are painted within their parent's turn, so the outer component is put back
        // afterwards for whatever the parent still draws over them.
        const auto* outer = context->painting;
        context->painting = &component;
        // False keeps the component's own alpha in force. A translucent component is then drawn in
        // a transparency layer, and its glyphs are listed as unmeasured.
        component.paintEntireComponent (g, false);
        context->painting = outer;
    }

    // Nothing is cached here, so there is nothing to mark as stale; true lets the repaint go on as
    // usual.
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

private:
    juce::Component& component;
    WatchingContext*& context;
};

/** Lends every component under `root` that caches no image of its own an attribution for the
    time of a recording. A component that does (one the editor paints in its own way) keeps its
    own, and its text goes to the nearest component above it. */
class ScopedAttributions
{
public:
    ScopedAttributions (juce::Component& root, WatchingContext*& active) : context (active) { lend (root); }

    ~ScopedAttributions()
    {
        // A component may have been deleted or given another image in the meantime: the safe
        // pointer is then null or the images differ, and it is left alone. Setting the image to
        // null deletes the attribution, which the component owns.
        for (auto& [component, mine] : lent)
            if (component != nullptr && component->getCachedComponentImage() == mine)
                component->setCachedComponentImage (nullptr);
    }

private:
    // The root gets no attribution; recordText names it to the context itself. Components that
    // keep their own image are still searched, so their children can be named.
    void lend (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getCachedComponentImage() == nullptr)
            {
                auto* mine = new Attribution (*child, context);
                child->setCachedComponentImage (mine);
                lent.emplace_back (child, mine);
            }
            lend (*child);
        }
    }

    WatchingContext*& context;
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::CachedComponentImage*>> lent;
};
} // namespace

Recording recordText (juce::Component& root, juce::Colour underlay)
{
    Recording recording;
    // At least one pixel each way, since an image without size cannot be drawn into. Filling it
    // with the underlay gives text on unpainted areas a ground to be measured against.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, root.getWidth()), juce::jmax (1, root.getHeight()), true);
    image.clear (image.getBounds(), underlay);

    // Declared before the attributions, which refer to it until they are removed at the end of the
    // function.
    WatchingContext* active = nullptr;
    ScopedAttributions attributions (root, active);
    {
        WatchingContext context (image, recording);
        active = &context;
        context.painting = &root;
        {
            juce::Graphics g (context);
            // True ignores the root's own alpha, which would otherwise put everything in a
            // transparency layer and leave it unmeasured.
            root.paintEntireComponent (g, true);
        }
        context.finish();
        // The context ends with this block while the attributions are still in place. With null
        // they paint normally and do not touch it.
        active = nullptr;
    }
    return recording;
}

// For drawing that no component does in its own paint, such as look-and-feel calls. All text is
// put down to the owner, which is not painted itself. Only the width and height of the area count,
// so the drawing has to start at 0, 0.
Recording recordDrawing (const juce::Component& owner, juce::Rectangle<int> size, juce::Colour underlay,
                         const std::function<void (juce::Graphics&)>& paint)
{
    Recording recording;
    juce::Image image (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()), true);
    image.clear (image.getBounds(), underlay);
    {
        WatchingContext context (image, recording);
        context.painting = &owner;
        {
            juce::Graphics g (context);
            paint (g);
        }
        context.finish();
    }
    return recording;
}
} // namespace quirncontrast
