/*
 * Draws a settings drawer that slides in from the right and turns clicks, drags and typed digits
 * on it into callbacks. Part of its content is child controls, which layoutRows puts at fixed
 * coordinates; the rest is drawn by paint, which also stores the hit areas the mouse handlers
 * test, so what is clickable follows the last paint. One slide position, 0 for open and 1 for
 * shut, is eased by the timer and shared by layout, painting and the area hidden from siblings.
 * The edited values live in the panel's fields, and a handler updates the field before it calls
 * out.
 */
#include "editor/panels/SettingsPanel.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
/** Paints a sibling that lies below the panel as the framework would, less what the drawer's
    opaque part covers: the drawer's body replaces those pixels right after, so painting them was
    wasted work (with every section open, most of the sequencer's and the right-hand controls'). */
class Editor::SettingsPanel::CoveredSibling final : public juce::CachedComponentImage
{
public:
    // Holds plain references to both sides, so the panel has to take this object off the sibling
    // before the panel itself goes away; its destructor does so through coverSiblings.
    CoveredSibling (juce::Component& c, const SettingsPanel& p) : sibling (c), panel (p) {}

    void paint (juce::Graphics& g) override
    {
        if (paintedBeforePanel())
        {
            // The cover stays a physical pixel inside the drawer's edges at any scale.
            const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            // The margin is one physical pixel expressed in whole units, rounded up: 1 unit at
            // scale 1 or 2, but 2 units at scale 0.5. At a scale of 0.05 or less nothing is
            // excluded, which also keeps the division away from zero.
            const auto cover = scale > 0.05f ? panel.opaqueCover ((int) std::ceil (1.0f / scale))
                                             : juce::Rectangle<int>();
            // The cover arrives in the parent's coordinates and the sibling paints in its own,
            // hence the subtraction: a cover starting at x 500 starts at 200 for a sibling placed
            // at x 300.
            if (! cover.isEmpty())
                g.excludeClipRegion (cover - sibling.getPosition());
        }

        // Painted even when wholly covered: some paints also store the hit areas they draw.
        sibling.paintEntireComponent (g, false);
    }

    // No pixels are stored here, so there is nothing to mark stale or release. Returning true lets
    // the repaint go on to the window as it would without this object.
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    // Lets coverSiblings tell an image installed by its own panel from one that belongs to
    // another.
    const SettingsPanel& owner() const noexcept { return panel; }

private:
    /** Still the panel's sibling, below it, in the same coordinates: a sibling brought to the
        front since paints over the drawer and must stay whole. */
    bool paintedBeforePanel() const
    {
        // The cover is moved between the two components by their positions alone, which is right
        // only while they share a parent and a transform. Children with a lower index are painted
        // earlier, so the index comparison tells whether the drawer still comes on top.
        auto* parent = panel.getParentComponent();
        return parent != nullptr && sibling.getParentComponent() == parent
            && sibling.getTransform() == panel.getTransform()
            && parent->getIndexOfChildComponent (&sibling) < parent->getIndexOfChildComponent (&panel);
    }

    juce::Component& sibling;
    const SettingsPanel& panel;
};

//==================================================================================================
Editor::SettingsPanel::SettingsPanel()
{
    // No Tab stop: the drawer itself takes only the digits of a cell chosen with a click, and
    // its settings are Tab stops of their own. A click on it takes the keyboard (mouseDown), so
    // a key meant for the drawer never reaches a control hidden behind it.
    setWantsKeyboardFocus (false);
    // The automatic grab is off because mouseDown takes the focus itself, after it has first made
    // the panel willing to accept it.
    setMouseClickGrabsKeyboardFocus (false);
    setTitle ("Settings");
    setDescription ("Theme, octave range, note tie, control surface, MIDI output device and the Counterpoint "
                    "per-voice output channels and transpose");
    // The Rescan pill is drawn lit while scanning is true. A press sets the flag and starts the
    // light, and the light going out clears it here, so the pill's time is the light's and not
    // that of the rescan callbacks.
    rescanLight.goOut = [this]
    {
        scanning = false;
        repaint();
    };
}

Editor::SettingsPanel::~SettingsPanel()
{
    // The siblings still hold images that refer to this panel, so those come off first. The timers
    // stop here too, because their callbacks use the panel.
    coverSiblings (false);
    rescanLight.stopTimer();
    stopTimer();
}

void Editor::SettingsPanel::visibilityChanged()
{
    // The covers exist while the panel is visible. Each showing gathers the siblings afresh, which
    // picks up those added to the parent while the drawer was hidden.
    coverSiblings (isVisible());
}

// Takes off the old covers first and then, if asked, installs new ones, so calling it twice in a
// row does not stack them. Removal works from the stored list and needs no parent, which is why
// the destructor can use it.
void Editor::SettingsPanel::coverSiblings (bool cover)
{
    // An entry may have become null, or its sibling may have been given a different image since.
    // Only an image of this class that names this panel as its owner is removed.
    for (auto& sibling : coveredSiblings)
        if (sibling != nullptr)
            if (auto* covered = dynamic_cast<CoveredSibling*> (sibling->getCachedComponentImage()))
                if (&covered->owner() == this)
                    sibling->setCachedComponentImage (nullptr);
    coveredSiblings.clear();

    auto* parent = getParentComponent();
    if (! cover || parent == nullptr)
        return;

    // Only those painted before the panel; one that caches its own image is left alone.
    for (auto* sibling : parent->getChildren())
    {
        // Children are listed back to front, so those after the panel are painted over the drawer
        // and must not be cut.
        if (sibling == this)
            break;
        if (sibling->getCachedComponentImage() != nullptr)
            continue;
        // The sibling takes ownership of the image; setting it to nullptr later deletes it. The
        // list therefore keeps just the siblings.
        sibling->setCachedComponentImage (new CoveredSibling (*sibling, *this));
        coveredSiblings.emplace_back (sibling);
    }
}

// Records the graphics context in which the plain canvas was filled, and its colour. paintScrim
// compares that pointer with its own context, so the known colour is used only when the panel is
// drawn into the same context.
void Editor::SettingsPanel::noteCanvasPainted (const juce::LowLevelGraphicsContext* frame, juce::Colour colour) noexcept
{
    plainCanvasFrame = frame;
    plainCanvasColour = colour;
}

namespace
{
// A component that paints unclipped can leave marks beyond its bounds, at any depth, so its bounds
// no longer tell where the canvas shows. Hidden children are skipped; whether the component passed
// in is itself visible is for the caller to check.
bool paintsOutsideItself (const juce::Component& c)
{
    if (c.isPaintingUnclipped())
        return true;
    for (auto* child : c.getChildren())
        if (child->isVisible() && paintsOutsideItself (*child))
            return true;
    return false;
}
} // namespace

// Splits the area into a part where the result is known and filled directly, and a remainder that
// is blended. Without a matching canvas record, or at a scale such as 1.5, the whole area is
// blended; the picture should look the same either way.
void Editor::SettingsPanel::paintScrim (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour scrim) const
{
    // Blending is the costliest thing in the frame, a few times a plain fill per pixel. Where the
    // parent's plain canvas shows (no sibling lies there), the blend's result is known: fill it.
    // Only at a whole-pixel scale, where every unit edge is a pixel edge and nothing is shared.
    juce::RectangleList<int> blended (area);
    auto* parent = getParentComponent();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (parent != nullptr && plainCanvasFrame == &g.getInternalContext() && plainCanvasColour.isOpaque()
        && scale >= 1.0f && std::abs (scale - std::round (scale)) < 1.0e-3f)
    {
        // Starts as the whole area and loses the box of each visible sibling below the panel; what
        // remains shows bare canvas.
        juce::RectangleList<int> plain (area);
        // getBoundsInParent includes a sibling's transform. The inverse of the panel's own
        // transform brings those bounds back to the space its position is given in, and
        // subtracting that position then makes them local.
        const auto intoCanvas = getTransform().inverted();
        for (auto* sibling : parent->getChildren())
        {
            if (sibling == this)
                break;
            if (! sibling->isVisible())
                continue;
            if (paintsOutsideItself (*sibling))
            {
                // One such sibling makes the shortcut unusable, so nothing counts as plain and the
                // full area is blended below.
                plain.clear();
                break;
            }
            const auto bounds = sibling->getBoundsInParent().toFloat().transformedBy (intoCanvas);
            // Rounded outwards and widened by one unit on each side, so that softened edge pixels
            // are blended and not overwritten: a box from 100 to 200 removes 99 to 201.
            plain.subtract (bounds.getSmallestIntegerContainer().expanded (1) - getPosition());
        }

        if (! plain.isEmpty())
        {
            // Works the blend out once for a single pixel. With black at alpha 0.45 over an opaque
            // canvas, a channel of 100 comes out at about 55, and that colour is then filled as
            // opaque.
            auto pixel = plainCanvasColour.getPixelARGB();
            pixel.blend (scrim.getPixelARGB());
            g.setColour (juce::Colour (pixel));
            for (const auto& r : plain)
                g.fillRect (r);
            // The filled part leaves the list, otherwise the scrim would darken it a second time.
            blended.subtract (plain);
        }
    }

    g.setColour (scrim);
    for (const auto& r : blended)
        g.fillRect (r);
}

// The distance the drawer is pushed to the right: 0 when open, its full width when shut. A drawer
// 301 wide at position 0.5 gives 150.5, which std::round takes to 151 before the conversion.
int Editor::SettingsPanel::slideOffset() const noexcept
{
    return juce::roundToInt (std::round ((float) (getWidth() - drawerLeft) * slidePosition));
}

// Returns, in the parent's coordinates, the area where the drawer hides what lies below it, or an
// empty rectangle when something could show through. An empty result makes the siblings paint in
// full.
juce::Rectangle<int> Editor::SettingsPanel::opaqueCover (int margin) const
{
    // The drawer's body is filled in the background colour; the rows and texts over it blend
    // onto that fill, so nothing of what lies below shows through an opaque one.
    if (! isVisible() || ! backgroundColour.isOpaque() || getAlpha() < 1.0f)
        return {};

    const juce::Rectangle<int> body (slideOffset() + drawerLeft, 0, juce::jmax (getWidth() - drawerLeft, 0), getHeight());
    // A sliding body runs past the panel's right edge, so it is cut to the panel before the margin
    // comes off. In a panel 800 wide with a 300-wide drawer at offset 150, the body spans 650 to
    // 950, and a margin of 1 leaves 651 to 799.
    const auto cover = body.getIntersection (getLocalBounds()).reduced (margin);
    return cover.isEmpty() ? juce::Rectangle<int>() : cover + getPosition();
}

// Creates the child controls through three small factories. resized and setThemeColours accept
// null controls, so they may run before this; the two calls at the end then bring the new controls
// up to date.
void Editor::SettingsPanel::buildControls()
{
    auto titled = [] (juce::Component& c, const juce::String& title, const juce::String& description)
    {
        c.setTitle (title);
        c.setDescription (description);
    };

    auto makeBox = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto box = std::make_unique<TransparentNumberBox> (juce::String());
        box->fontHeight = 14.0f;
        box->accessibleTitle = title;
        box->accessibleDescription = description;
        titled (*box, title, description);
        addAndMakeVisible (*box);
        return box;
    };

    auto makeDropDown = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto dropDown = std::make_unique<TransparentDropDown>();
        // An empty title leaves the focus and accessibility settings alone; the surface device
        // list is made that way and has its accessibility turned off separately.
        if (title.isNotEmpty())
        {
            titled (*dropDown, title, description);
            // The wrapper carries the title and takes the focus, so the inner box is withdrawn
            // from both. Otherwise one setting would be two Tab stops and be announced twice.
            dropDown->box.setAccessible (false);
            dropDown->box.setWantsKeyboardFocus (false);
            dropDown->setWantsKeyboardFocus (true);
        }
        addAndMakeVisible (*dropDown);
        return dropDown;
    };

    auto makeToggle = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto toggle = std::make_unique<TextToggle>();
        toggle->accessibleTitle = title;
        toggle->accessibleDescription = description;
        titled (*toggle, title, description);
        // As with the drop-downs, the wrapper stands for the control and its inner button stays
        // out of the Tab order and the accessibility tree.
        toggle->button.setAccessible (false);
        toggle->button.setWantsKeyboardFocus (false);
        toggle->setWantsKeyboardFocus (true);
        addAndMakeVisible (*toggle);
        return toggle;
    };

    themeBox = makeDropDown ("Theme", "Colour theme for the plugin interface");
    octaveLowBox = makeBox ("Octave low", "Lowest octave the generated notes can use");
    octaveHighBox = makeBox ("Octave high", "Highest octave the generated notes can use");
    slideCcToggle = makeToggle ("CC on Slide",
                                "Sends a MIDI CC while generated notes slide (overlap into the next note), for hardware "
                                "that needs an explicit signal to glide. Applies to the Quirn voice only in Counterpoint mode");
    midiChannelBox = makeBox ("MIDI output channel",
                              "The channel the generated notes are sent on. Only used outside Counterpoint mode and when a "
                              "MIDI output device is selected; Counterpoint gives each voice its own channel, and host "
                              "output is routed by the host");
    slideCcNumberBox = makeBox ("Slide CC number",
                                "Which CC is sent when a note slides. 102 by default; CC 65 is the MIDI-standard Portamento On/Off");
    tieToggle = makeToggle ("Tie mode", "When on, repeated notes of the same pitch are joined into one held note");

    // The settings layer speaks for the device choice.
    surfaceDeviceBox = makeDropDown ({}, {});
    surfaceDeviceBox->setAccessible (false);
    surfaceDeviceBox->box.setAccessible (false);

    midiOutputBox = makeDropDown ("MIDI output device",
                                  "Sends the generated notes straight to this MIDI port instead of back to the host. In "
                                  "Counterpoint mode each voice is sent on its own MIDI channel");
    midiOutputBox->box.onChange = [this]
    {
        midiOutputBox->repaint();
        const int id = midiOutputBox->box.getSelectedId();
        // The absent port's entry stands for the choice already made; it is not a port name.
        if (id == absentOutputId)
            return;
        // Ids below 2, including the 0 a combo box reports when nothing is selected, send an empty
        // name. From 2 upwards the entry's text is the port name, so the item texts must be the
        // exact names the receiver expects.
        if (onMidiOutputChosen)
            onMidiOutputChosen (id < 2 ? juce::String() : midiOutputBox->box.getItemText (midiOutputBox->box.getSelectedItemIndex()));
    };

    // Counting starts at 1 because 0 means no explicit order in JUCE. Theme gets 1, the octave
    // boxes 2 and 3, tie 4 and the MIDI output 5.
    int order = 1;
    for (auto* child : { (juce::Component*) themeBox.get(), (juce::Component*) octaveLowBox.get(),
                         (juce::Component*) octaveHighBox.get(), (juce::Component*) tieToggle.get(),
                         (juce::Component*) midiOutputBox.get() })
        child->setExplicitFocusOrder (order++);
    octaveLowBox->setWantsKeyboardFocus (true);
    octaveHighBox->setWantsKeyboardFocus (true);

    setThemeColours();
    // A resize may have come before the controls existed, and none need follow now, so they are
    // placed here.
    layoutRows();
}

// Pushes the current colours into the child controls, skipping those not yet built. Colours are
// applied at the time of the call, so a change to slideCcOn, counterpointMode or outputChosen
// needs another call before the boxes show it.
void Editor::SettingsPanel::setThemeColours()
{
    for (auto* toggle : { tieToggle.get(), slideCcToggle.get() })
    {
        if (toggle == nullptr)
            continue;
        toggle->pillStyle = true;
        toggle->pillText = toggle == tieToggle.get() ? "Tie" : "Slide";
        toggle->onColour = primaryColour;
        toggle->offColour = backgroundColour;
        toggle->repaint();
    }

    // Marks a box whose setting has no effect at present: the CC number while the slide CC is off,
    // the channel in Counterpoint mode or with no output chosen. paint dims the matching labels on
    // the same conditions, so change both together.
    const auto dimmed = primaryColour.withAlpha (0.28f);
    if (octaveLowBox != nullptr)
        octaveLowBox->applyColour (primaryColour);
    if (octaveHighBox != nullptr)
        octaveHighBox->applyColour (primaryColour);
    if (slideCcNumberBox != nullptr)
        slideCcNumberBox->applyColour (slideCcOn ? primaryColour : dimmed);
    if (midiChannelBox != nullptr)
        midiChannelBox->applyColour (! counterpointMode && outputChosen ? primaryColour : dimmed);

    for (auto* dropDown : { themeBox.get(), surfaceDeviceBox.get(), midiOutputBox.get() })
        if (dropDown != nullptr)
            dropDown->applyColours (primaryColour, backgroundColour);

    repaint();
}

void Editor::SettingsPanel::resized()
{
    layoutRows();
}

// The numbers repeat the vertical run of paint and have to change with it. For instance, the
// header band ends at 46, a gap of 20 and a section header of 59 (1 + 24 + 20 + 14) follow, and
// the theme box sits at 125.
void Editor::SettingsPanel::layoutRows()
{
    const int w = getWidth();
    // Has to shift the controls as far as slideOffset shifts the drawn rows, or the two would
    // drift apart during a slide.
    const int off = juce::roundToInt (std::round ((float) (w - 432) * slidePosition));
    const int cx = off + 454;
    // Leaves 22 units free at the right, since the column starts at 454 and 454 + 22 is 476. A
    // panel 900 wide gives a column of 424; a narrow one gives 0, never a negative width.
    const int cw = juce::jmax (w - 476, 0);

    auto place = [] (juce::Component* c, int x, int y, int width, int height)
    {
        if (c != nullptr)
            c->setBounds (x, y, width, height);
    };

    place (themeBox.get(), cx, 125, cw, 26);
    place (octaveLowBox.get(), off + 526, 214, 44, 22);
    place (octaveHighBox.get(), off + 590, 214, 44, 22);
    place (tieToggle.get(), off + 526, 246, 44, 22);
    place (surfaceDeviceBox.get(), cx, 367, cw, 24);
    place (midiOutputBox.get(), cx, 520, cw, 24);
    place (midiChannelBox.get(), off + 526, 554, 44, 22);
    place (slideCcToggle.get(), off + 526, 586, 44, 22);
    place (slideCcNumberBox.get(), off + 610, 586, 44, 22);

    // The rows drawn over the drawer vanish as soon as it starts to slide; the tie toggle slides with it.
    const bool rowsShown = isVisible() && slidePosition < 0.06f;
    // When closing from rest, the first tick already takes the position to 0.28, so these go at
    // once; when opening, they return once the drawer is nearly in place. The tie toggle is left
    // out on purpose of the list, as it travels with the drawer.
    for (auto* c : { (juce::Component*) themeBox.get(), (juce::Component*) octaveLowBox.get(),
                     (juce::Component*) octaveHighBox.get(), (juce::Component*) surfaceDeviceBox.get(),
                     (juce::Component*) midiOutputBox.get(), (juce::Component*) midiChannelBox.get(),
                     (juce::Component*) slideCcToggle.get(), (juce::Component*) slideCcNumberBox.get() })
        if (c != nullptr)
            c->setVisible (rowsShown);
}

void Editor::SettingsPanel::timerCallback()
{
    const float target = open ? 0.0f : 1.0f;
    // Each tick covers 28 percent of the distance left, so an opening runs 1, 0.72, 0.52, 0.37 and
    // so on, fast at first and then slower. A change of direction midway simply continues from the
    // present position.
    slidePosition += (target - slidePosition) * 0.28f;

    if (std::abs (target - slidePosition) < 0.01f)
    {
        // The easing alone would only creep towards the target, so within 0.01 it snaps there and
        // the timer stops. A full slide takes 15 ticks.
        slidePosition = target;
        stopTimer();

        // Shut means hidden, whichever tick the slide began on: a drawer opened and closed again
        // before its first tick is already at rest here, and left visible it would lie over the
        // editor, transparent, taking every click. One already hidden (a close asked of a drawer
        // that is shut) does not report its end again.
        if (! open && isVisible())
        {
            // Hiding runs visibilityChanged, which takes the covers off the siblings, so onHidden
            // is called with the panel already hidden and the siblings painting normally.
            setVisible (false);
            if (onHidden)
                onHidden();
        }
    }

    // Comes after the position and visibility are settled, because the layout derives both the
    // shift and the visible rows from them.
    layoutRows();
    repaint();
}

//==================================================================================================
juce::Font Editor::SettingsPanel::font (float height) const
{
    return fontProvider ? fontProvider (height) : juce::Font (height);
}

// Translates a drawn box into the rotation it stands for, or -1 where there is no box. Drawing and
// clicking both go through it, so the highlighted box is the one a click chose. With four boxes,
// box 0 means rotation 2; with two, boxes 1 and 2 mean rotations 2 and 0.
int Editor::SettingsPanel::rotationOfBox (int index) const noexcept
{
    static constexpr int fourBoxes[4] { 2, 1, 3, 0 };
    static constexpr int twoBoxes[4] { -1, 2, 0, -1 };
    if (! juce::isPositiveAndBelow (index, 4))
        return -1;
    return squareOrUnknownGrid() ? fourBoxes[index] : twoBoxes[index];
}

void Editor::SettingsPanel::drawFrame (juce::Graphics& g, juce::Rectangle<float> r, bool active) const
{
    if (active)
    {
        g.setColour (primaryColour);
        g.fillRoundedRectangle (r, 2.0f);
        return;
    }
    g.setColour (primaryColour.withAlpha (0.45f));
    // Inset by half a unit so the one-unit line stays within the rectangle: for a width of 16 its
    // centre runs from 0.5 to 15.5. The limits keep a tiny rectangle from getting a negative size.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), 2.0f, 1.0f);
}

void Editor::SettingsPanel::drawPill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text,
                                      bool active) const
{
    drawFrame (g, area.toFloat(), active);
    g.setColour (active ? backgroundColour : primaryColour);
    g.setFont (font (16.0f));
    g.drawText (text, area, juce::Justification::centred, false);
}

juce::Rectangle<int> Editor::SettingsPanel::drawSectionHeader (juce::Graphics& g, juce::Rectangle<int>& area,
                                                               const juce::String& title) const
{
    const auto separator = area.removeFromTop (1);
    g.setColour (secondaryColour.withAlpha (0.11f));
    g.fillRect (separator);
    area.removeFromTop (24);
    const auto strip = area.removeFromTop (20);
    g.setColour (primaryColour.withAlpha (0.7f));
    g.setFont (font (16.0f));
    g.drawText (title, strip, juce::Justification::topLeft, true);
    area.removeFromTop (14);
    return strip;
}

void Editor::SettingsPanel::drawRowLabel (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& text,
                                          float alpha) const
{
    g.setColour (secondaryColour.withAlpha (alpha));
    g.setFont (font (16.0f));
    // The label column is 72 wide, and the controls beside it start at 454 + 72 = 526 in
    // layoutRows.
    g.drawText (text, row.withWidth (juce::jmin (72, row.getWidth())), juce::Justification::centredLeft, true);
}

// Works down the column by cutting rows off one rectangle, and stores each clickable area as it
// draws it. The areas include the slide offset, so they stay under the picture while the drawer
// moves.
void Editor::SettingsPanel::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int off = slideOffset();
    const int cx = off + 454;
    const int cw = juce::jmax (W - 476, 0);

    // Scrim over the canvas left of the drawer, and the drawer's body.
    // (A clear scrim, the slide's first and last frames, would blend nothing into every pixel.)
    const auto scrim = juce::Colours::black.withAlpha ((1.0f - slidePosition) * 0.45f);
    if (! scrim.isTransparent())
        paintScrim (g, { 0, 0, juce::jmax (off + drawerLeft, 0), H }, scrim);
    g.setColour (backgroundColour);
    g.fillRect (off + drawerLeft, 0, juce::jmax (W - drawerLeft, 0), H);

    // Header band: title and close cross.
    const int hh = juce::jmin (juce::jmax (H - 36, 0), 28);
    const juce::Rectangle<int> band (cx, 18, cw, hh);
    const int crossWidth = juce::jmin (cw, 20);
    // Centres a 14-unit square in the band's last 20 units: it runs from 17 to 3 units short of
    // the right edge and, in a full-height band, from y 25 to 39.
    closeArea = { band.getRight() - crossWidth + crossWidth / 2 - 7, 18 + hh / 2 - 7, 14, 14 };
    g.setColour (secondaryColour);
    g.setFont (font (20.0f));
    g.drawText ("Settings", band.withTrimmedRight (crossWidth), juce::Justification::centredLeft, true);
    {
        const auto l = (float) closeArea.getX(), t = (float) closeArea.getY();
        g.setColour (secondaryColour.withAlpha (closeHover ? 1.0f : 0.7f));
        g.drawLine (l + 2.0f, t + 2.0f, l + 12.0f, t + 12.0f, 1.5f);
        g.drawLine (l + 2.0f, t + 12.0f, l + 12.0f, t + 2.0f, 1.5f);
    }

    // The working column; every removal below clamps at what is left of it.
    juce::Rectangle<int> area (cx, band.getBottom(), cw, juce::jmax (H - band.getBottom(), 0));
    area.removeFromTop (20);

    // Theme.
    drawSectionHeader (g, area, "Theme");
    // Room for the theme box, a child 26 high placed by layoutRows, plus 4 to spare. Other
    // removals without drawing likewise hold the place of a child control.
    area.removeFromTop (30);

    // Pattern character: octave range and tie.
    drawSectionHeader (g, area, "Pattern Character");
    {
        auto row = area.removeFromTop (22);
        drawRowLabel (g, row, "Octaves", 0.6f);
        // Skips the label and the low octave box, so the word stands from 570 to 590, exactly
        // between the two boxes when the drawer is open.
        row.removeFromLeft (72);
        row.removeFromLeft (44);
        g.setColour (secondaryColour.withAlpha (0.45f));
        g.setFont (font (16.0f));
        g.drawText ("to", row.removeFromLeft (20), juce::Justification::centred, false);
    }
    area.removeFromTop (10);
    drawRowLabel (g, area.removeFromTop (22), "Tie", 0.6f);
    area.removeFromTop (8);

    // Control surface: selector, device list, connect and rescan, then the page's own row.
    drawSectionHeader (g, area, "Control Surface");
    {
        const auto row = area.removeFromTop (22);
        launchpadPillArea = { cx, row.getY(), 100, row.getHeight() };
        monomePillArea = { cx + 108, row.getY(), 86, row.getHeight() };
        drawPill (g, launchpadPillArea, "Launchpad", shownSurface == 1);
        drawPill (g, monomePillArea, "monome", shownSurface == 0);
    }
    area.removeFromTop (10);
    area.removeFromTop (26);
    area.removeFromTop (8);
    {
        const auto row = area.removeFromTop (22);
        const bool connected = shownSurface == 1 ? launchpadConnected : monomeConnected;
        connectArea = { cx, row.getY(), 100, row.getHeight() };
        rescanArea = { cx + 108, row.getY(), 86, row.getHeight() };
        drawPill (g, connectArea, connected ? "Connected" : "Connect", connected);
        drawPill (g, rescanArea, "Rescan", scanning);
    }
    area.removeFromTop (8);
    drawSurfaceRow (g, area.removeFromTop (22));
    area.removeFromTop (8);

    // MIDI output: device, channel, slide controller.
    drawSectionHeader (g, area, "MIDI Output");
    area.removeFromTop (26);
    area.removeFromTop (8);
    drawRowLabel (g, area.removeFromTop (22), "Channel", ! counterpointMode && outputChosen ? 0.6f : 0.28f);
    area.removeFromTop (10);
    {
        auto row = area.removeFromTop (22);
        drawRowLabel (g, row, "Slide", 0.6f);
        row.removeFromLeft (72);
        row.removeFromLeft (44);
        row.removeFromLeft (12);
        g.setColour (secondaryColour.withAlpha (slideCcOn ? 0.6f : 0.28f));
        g.setFont (font (16.0f));
        g.drawText ("CC", row.removeFromLeft (28), juce::Justification::centredLeft, false);
    }
    area.removeFromTop (8);

    // Counterpoint outputs: one row per line.
    drawSectionHeader (g, area, "Counterpoint Output");
    {
        const auto header = area.removeFromTop (16);
        g.setColour (secondaryColour.withAlpha (0.45f));
        g.setFont (font (13.0f));
        g.drawText ("Voice", header.withX (cx).withWidth (juce::jmin (118, cw)), juce::Justification::topLeft, false);
        g.drawText ("M", juce::Rectangle<int> (cx + 118, header.getY(), 20, header.getHeight()),
                    juce::Justification::centredTop, false);
        g.drawText ("Ch", juce::Rectangle<int> (cx + 166, header.getY(), 34, header.getHeight()),
                    juce::Justification::topLeft, false);
        g.drawText ("Trans", juce::Rectangle<int> (cx + 210, header.getY(), 42, header.getHeight()),
                    juce::Justification::topLeft, false);
    }
    area.removeFromTop (4);

    static const char* const lineNames[4] { "Quirn A", "Quirn B", "Chords", "Bass" };
    for (int i = 0; i < 4; ++i)
    {
        const auto row = area.removeFromTop (22);
        const int y = row.getY(), h = row.getHeight();
        g.setColour (secondaryColour.withAlpha (0.75f));
        g.setFont (font (16.0f));
        g.drawText (lineNames[i], row, juce::Justification::centredLeft, true);

        // The index is the same voice in the mute, channel and transpose arrays, and it is what
        // the callbacks receive. The pill is 2 units shorter than its row at top and bottom, so
        // neighbouring ones do not touch.
        muteAreas[i] = { cx + 118, y + 2, 20, juce::jmax (h - 4, 0) };
        if (voiceMutes[i])
        {
            drawPill (g, muteAreas[i], "M", true);
        }
        else
        {
            g.setColour (primaryColour.withAlpha (0.45f));
            g.setFont (font (16.0f));
            g.drawText ("M", muteAreas[i], juce::Justification::centred, false);
        }

        channelAreas[i] = { cx + 166, y, 34, h };
        transposeAreas[i] = { cx + 210, y, 42, h };
        const int t = voiceTransposes[i];
        g.setColour (primaryColour);
        g.setFont (font (16.0f));
        g.drawText (juce::String (voiceChannels[i]), channelAreas[i], juce::Justification::centredLeft, false);
        // Only positive values need a sign added: 5 reads +5, while 0 and -3 print as they are.
        g.drawText ((t > 0 ? "+" : "") + juce::String (t), transposeAreas[i], juce::Justification::centredLeft, false);
    }

    // Footer: the version.
    g.setColour (secondaryColour.withAlpha (0.55f));
    g.setFont (font (13.0f));
    g.drawText ("1.0.5", juce::Rectangle<int> (closeArea.getRight() - 78, H - 38, 46, 22),
                juce::Justification::centredRight, false);
}

void Editor::SettingsPanel::drawSurfaceRow (juce::Graphics& g, juce::Rectangle<int> row)
{
    const int cx = row.getX();
    if (shownSurface == 1)
    {
        // This page has none of these controls, so their areas are emptied. Left from an earlier
        // monome page, they would still answer clicks on the status text.
        checkBoxArea = levelArea = {};
        for (auto& r : rotationAreas)
            r = {};
        if (statusText.isNotEmpty())
        {
            g.setColour (primaryColour.withAlpha (0.85f));
            g.setFont (font (13.0f));
            g.drawFittedText (statusText, row, juce::Justification::centredLeft, 1);
        }
        return;
    }

    // monome page: brightness check box, background level, rotation boxes.
    const int y = row.getY() + row.getHeight() / 2 - 8;
    checkBoxArea = { cx, y, 16, 16 };
    const auto box = checkBoxArea.toFloat();
    drawFrame (g, box, variBright);
    if (variBright)
    {
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 4.0f, box.getY() + 8.0f);
        tick.lineTo (box.getX() + 6.6f, box.getY() + 11.5f);
        tick.lineTo (box.getX() + 12.2f, box.getY() + 4.5f);
        g.setColour (backgroundColour);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (secondaryColour.withAlpha (0.6f));
    g.setFont (font (16.0f));
    g.drawText ("Brightness", juce::Rectangle<int> (cx + 24, row.getY(), 88, row.getHeight()),
                juce::Justification::centredLeft, false);

    levelArea = { cx + 114, row.getY(), 26, row.getHeight() };
    g.setColour (variBright ? primaryColour : primaryColour.withAlpha (0.35f));
    g.drawText (juce::String (backgroundLevel), levelArea, juce::Justification::centredLeft, false);

    // Rotation boxes, right-aligned in the column. A bar marks the edge that faces up.
    enum Edge { top, right, left, bottom };
    const int R = row.getRight();
    struct Box { int x; Edge mark; };
    Box boxes[4];
    bool drawn[4] { false, false, false, false };
    if (squareOrUnknownGrid())
    {
        static constexpr Edge marks[4] { top, right, left, bottom };
        for (int i = 0; i < 4; ++i)
        {
            // Boxes 16 wide stand 21 apart, with the last one flush right: R - 79, R - 58, R - 37
            // and R - 16.
            boxes[i] = { R - 79 + 21 * i, marks[i] };
            drawn[i] = true;
        }
    }
    else
    {
        // The pair takes the two rightmost places but keeps the indices 1 and 2, which
        // rotationOfBox expects for this kind of grid.
        boxes[1] = { R - 37, right };
        boxes[2] = { R - 16, left };
        drawn[1] = drawn[2] = true;
    }

    for (int i = 0; i < 4; ++i)
    {
        if (! drawn[i])
        {
            // An emptied area is skipped by mouseDown, so a box that is no longer drawn cannot be
            // clicked.
            rotationAreas[i] = {};
            continue;
        }
        rotationAreas[i] = { boxes[i].x, y, 16, 16 };
        const auto b = rotationAreas[i].toFloat();
        const bool current = rotationOfBox (i) == rotation;
        juce::Rectangle<float> mark;
        switch (boxes[i].mark)
        {
            case top:    mark = { b.getX() + 5.75f, b.getY() + 3.0f, 4.5f, 3.0f }; break;
            case bottom: mark = { b.getX() + 5.75f, b.getY() + 10.0f, 4.5f, 3.0f }; break;
            case right:  mark = { b.getX() + 10.0f, b.getY() + 5.75f, 3.0f, 4.5f }; break;
            case left:   mark = { b.getX() + 3.0f, b.getY() + 5.75f, 3.0f, 4.5f }; break;
        }
        drawFrame (g, b, current);
        g.setColour (current ? backgroundColour : primaryColour.withAlpha (0.75f));
        g.fillRect (mark);
    }
}

//==================================================================================================
void Editor::SettingsPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool hover = closeArea.contains (p);
    // Repaints only when the pointer enters or leaves the cross, not on each move.
    if (hover != closeHover)
    {
        closeHover = hover;
        repaint();
    }
    setMouseCursor (levelArea.contains (p) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

// Ends typed entry and takes the keyboard, then tests the areas in turn; the first that matches
// handles the press and returns. Value cells merely start a drag here, and mouseDrag does the
// changing.
void Editor::SettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // Any press ends typed entry; one on a counterpoint cell starts it there.
    typedText.clear();
    typingRow = -1;
    for (int i = 0; i < 4; ++i)
    {
        const bool channel = channelAreas[i].contains (p), transpose = transposeAreas[i].contains (p);
        if (channel || transpose)
        {
            typingRow = i;
            editIsTranspose = transpose;
        }
    }

    // Held only until the keyboard moves on (focusLost), so Tab never comes back to it.
    if (isShowing())
    {
        // The order matters: a component that does not want the focus would not receive it. The
        // isShowing test is there because focus can only be grabbed on screen.
        setWantsKeyboardFocus (true);
        grabKeyboardFocus();
    }

    if (closeArea.contains (p))
    {
        // The panel does not change its own state here; it asks its owner, which decides about
        // opening and closing.
        if (onOpenStateChanged)
            onOpenStateChanged();
        return;
    }

    if (monomePillArea.contains (p) || launchpadPillArea.contains (p))
    {
        const int type = monomePillArea.contains (p) ? 0 : 1;
        shownSurface = type;
        if (onSurfaceTypeChanged)
            onSurfaceTypeChanged (type);
        repaint();
        return;
    }

    if (connectArea.contains (p))
    {
        // Tests the callback of the page shown before calling it, since calling an empty
        // std::function throws.
        if (shownSurface == 1 ? (bool) onLaunchpadConnect : (bool) onMonomeConnect)
            (shownSurface == 1 ? onLaunchpadConnect : onMonomeConnect)();
        return;
    }

    if (rescanArea.contains (p))
    {
        scanning = true;
        repaint();
        rescanLight.light();
        // Both kinds of device are rescanned, whichever page is shown.
        if (onLaunchpadRescan)
            onLaunchpadRescan();
        if (onMonomeRescan)
            onMonomeRescan();
        return;
    }

    if (checkBoxArea.contains (p))
    {
        variBright = ! variBright;
        if (onVariBrightChanged)
            onVariBrightChanged (variBright);
        repaint();
        return;
    }

    if (levelArea.contains (p))
    {
        levelDragActive = true;
        // The value at the press is kept because mouseDrag works from the total distance. Adding
        // up single moves would lose the small ones to the division.
        levelDragStart = backgroundLevel;
        return;
    }

    for (int i = 0; i < 4; ++i)
    {
        if (muteAreas[i].contains (p))
        {
            voiceMutes[i] = ! voiceMutes[i];
            if (onVoiceMuteChanged)
                onVoiceMuteChanged (i, voiceMutes[i]);
            repaint();
            return;
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        if (channelAreas[i].contains (p))
        {
            channelDragVoice = i;
            channelDragStart = voiceChannels[i];
            return;
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        if (transposeAreas[i].contains (p))
        {
            transposeDragVoice = i;
            transposeDragStart = voiceTransposes[i];
            return;
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        if (! rotationAreas[i].isEmpty() && rotationAreas[i].contains (p))
        {
            const int r = rotationOfBox (i);
            if (r < 0)
                continue;
            rotation = r;
            if (onRotationChanged)
                onRotationChanged (r);
            repaint();
            return;
        }
    }

    // Reached when no control took the press. Left of the drawer it falls on the scrim and asks
    // for the drawer to shut; inside the drawer it does nothing more.
    if (p.x < drawerLeft && onOpenStateChanged)
        onOpenStateChanged();
}

void Editor::SettingsPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Up raises the value; C++ division truncates towards zero, as the steps want.
    const int dy = e.getDistanceFromDragStartY();

    if (levelDragActive)
    {
        // Eight units make one step. From level 7, dragging up 20 gives dy = -20, and -20 / 8 is
        // -2, so the level becomes 9; moving less than 8 either way changes nothing.
        const int level = juce::jlimit (1, 14, levelDragStart - dy / 8);
        if (level != backgroundLevel)
        {
            backgroundLevel = level;
            if (onBackgroundLevelChanged)
                onBackgroundLevelChanged (level);
            repaint();
        }
        return;
    }

    if (channelDragVoice >= 0)
    {
        const int channel = juce::jlimit (1, 16, channelDragStart - dy / 8);
        // Drag events arrive far more often than the value changes, so the callback runs only for
        // a new value.
        if (channel != voiceChannels[channelDragVoice])
            setChannel (channelDragVoice, channel);
        return;
    }

    if (transposeDragVoice >= 0)
    {
        // Six units make a semitone: dragging down 40 from 0 gives -6. The result stays within
        // three octaves either way.
        const int semitones = juce::jlimit (-36, 36, transposeDragStart - dy / 6);
        if (semitones != voiceTransposes[transposeDragVoice])
            setTranspose (transposeDragVoice, semitones);
    }
}

void Editor::SettingsPanel::mouseUp (const juce::MouseEvent&)
{
    levelDragActive = false;
    channelDragVoice = -1;
    transposeDragVoice = -1;
}

// Puts a cell back to its default: channels 1 to 4 for Quirn A, Quirn B, Chords and Bass in that
// order, and no transposition.
void Editor::SettingsPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    for (int i = 0; i < 4; ++i)
    {
        if (channelAreas[i].contains (p))
        {
            setChannel (i, i + 1);
            return;
        }
        if (transposeAreas[i].contains (p))
        {
            setTranspose (i, 0);
            return;
        }
    }
}

// Stores the value before reporting it, so a receiver that reads the panel sees the new one.
// Nothing is clamped here: callers pass a voice from 0 to 3 and a channel from 1 to 16.
void Editor::SettingsPanel::setChannel (int voice, int channel)
{
    voiceChannels[voice] = channel;
    if (onVoiceChannelChanged)
        onVoiceChannelChanged (voice, channel);
    repaint();
}

// Works like setChannel, with the caller keeping the semitones between -36 and 36.
void Editor::SettingsPanel::setTranspose (int voice, int semitones)
{
    voiceTransposes[voice] = semitones;
    if (onVoiceTransposeChanged)
        onVoiceTransposeChanged (voice, semitones);
    repaint();
}

//==================================================================================================
void Editor::SettingsPanel::focusLost (FocusChangeType)
{
    // Undoes what mouseDown switched on, which makes the panel a non-stop for Tab again.
    setWantsKeyboardFocus (false);
}

// Builds a number in typedText and applies it after each accepted key, so there is no confirming
// step. A false result leaves the key to others, as happens when no cell is chosen.
bool Editor::SettingsPanel::keyPressed (const juce::KeyPress& key)
{
    if (! juce::isPositiveAndBelow (typingRow, 4))
        return false;

    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        // The value was already applied while typing, so Escape ends the entry just as Return does
        // and restores nothing. The key is consumed only if there was text to end.
        const bool hadText = typedText.isNotEmpty();
        typedText.clear();
        typingRow = -1;
        return hadText;
    }

    if (key == juce::KeyPress::backspaceKey)
    {
        if (typedText.isEmpty())
            return false;
        // The shortened number is applied at once: 12 becomes 1. Deleting the last digit leaves no
        // number, and the cell keeps its last value.
        typedText = typedText.dropLastCharacters (1);
        lastKeyTime = clock();
        applyTyped();
        return true;
    }

    const auto c = typedCharacter (key);
    const bool digit = c >= '0' && c <= '9';
    const bool minus = c == '-' && editIsTranspose;
    if (! digit && ! minus)
        return false;

    const double now = clock();
    // After a longer pause the next digit starts a new number: 1 then 2 typed quickly gives 12,
    // but typed slowly gives 2.
    if (now - lastKeyTime > typingPauseMs)
        typedText.clear();
    lastKeyTime = now;

    // A minus flips the sign wherever it is typed: 12 becomes -12 and a second minus makes it 12
    // again. Digits are added only while the text has at most three characters, which keeps the
    // number small enough to parse; further ones are swallowed.
    if (minus)
        typedText = typedText.startsWithChar ('-') ? typedText.substring (1) : "-" + typedText;
    else if (typedText.length() <= 3)
        typedText += juce::String::charToString (c);

    applyTyped();
    return true;
}

// Needs typingRow between 0 and 3, which keyPressed has checked.
void Editor::SettingsPanel::applyTyped()
{
    // Nothing typed, or a lone minus, is not yet a number; reading it as 0 would change the cell
    // too early.
    if (typedText.isEmpty() || typedText == "-")
        return;

    // The text itself is not clamped, only the value taken from it. For a channel, 1, 12 and 123
    // typed in a row give 1, 12 and 16, and a 0 gives 1; for a transposition, 99 gives 36.
    const int value = typedText.getIntValue();
    if (editIsTranspose)
    {
        voiceTransposes[typingRow] = juce::jlimit (-36, 36, value);
        if (onVoiceTransposeChanged)
            onVoiceTransposeChanged (typingRow, voiceTransposes[typingRow]);
    }
    else
    {
        voiceChannels[typingRow] = juce::jlimit (1, 16, value);
        if (onVoiceChannelChanged)
            onVoiceChannelChanged (typingRow, voiceChannels[typingRow]);
    }
    repaint();
}
