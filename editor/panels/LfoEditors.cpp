// The LFO strip's own widgets: the wave display, the wave selector with its menu of icons, and the
// step editor with its menu of preset shapes.

#include "editor/panels/ModPanel.h"

#include "core/CoreSupport.h"
#include "engine/Lfo.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** The fixed stand-in of the Random wave, whose real values are drawn at random. */
constexpr float randomSteps[6] = { 0.4f, -0.7f, 0.9f, -0.2f, 0.6f, -0.9f };
/** The bar heights of the Sequencer icon. */
constexpr float sequencerBars[5] = { -0.6f, 0.3f, -0.2f, 0.8f, 0.0f };

// Indexed by wave number, which is the combo box id minus 1, so the order must match the combo
// box's items and the LfoWave values.
const char* const waveTitles[8] = { "Sine", "Ramp Up", "Ramp Down", "Triangle", "Square", "Random", "Drunk", "Sequencer" };
// In the same order as the shapes drawn in ShapeItem::paint and the numbers handed to onShape.
const char* const shapeTitles[3] = { "Ramp up", "Ramp down", "Up down" };

// A fixed curve that looks like wandering, used by both the display and the icon so that they
// agree. It starts at 0 and cannot go beyond 0.8 either way, the sum of the two factors.
float drunkCurve (double p) { return (float) (0.5 * std::sin (5.0 * p) + 0.3 * std::sin (11.0 * p)); }

/** Shows a menu beside `owner`; its result reaches the owner's handleMenuResult only while the
    owner exists (a menu can outlive the component it was opened for, and still deliver a choice). */
template <typename Owner>
void showMenuFor (Owner& owner, juce::PopupMenu menu)
{
    // Returns at once; the choice arrives later on the message thread. A menu closed without a
    // choice delivers 0, which both handleMenuResult methods drop with their range checks.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner),
                        [safe = juce::Component::SafePointer<Owner> (&owner)] (int result)
                        {
                            if (auto* target = safe.getComponent())
                                target->handleMenuResult (result);
                        });
}

/** The step editor's plot for a bounds rectangle; step width and amplitude are 0 when the plot
    has no room. */
struct StepPlot
{
    // The amplitude is the distance in pixels from midY to a step value of 100 or -100.
    float left, width, stepWidth, amplitude, midY;

    explicit StepPlot (juce::Rectangle<int> b)
    {
        // Leaves a margin of 2 pixels on each side. Bounds of 164 by 104 at the origin give a
        // width of 160, steps 10 wide, an amplitude of 44 and midY at 52.
        const float w = (float) b.getWidth() - 4.0f, h = (float) b.getHeight() - 4.0f;
        left = (float) b.getX() + 2.0f;
        width = juce::jmax (0.0f, w);
        stepWidth = w > 0.0f ? w / 16.0f : 0.0f;
        amplitude = h > 0.0f ? 0.44f * h : 0.0f;
        midY = (float) b.getY() + 2.0f + (h > 0.0f ? h / 2.0f : 0.0f);
    }
};
} // namespace

juce::PopupMenu makePanelMenu (juce::Component& owner, juce::Colour primary, juce::Colour background)
{
    auto& lf = owner.getLookAndFeel();
    // The colours are set on the owner's look-and-feel object itself, so other components that
    // share it see them too. They are set again each time a menu is built, so a menu takes the
    // colours passed for it.
    lf.setColour (juce::PopupMenu::backgroundColourId, background);
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, primary.withAlpha (0.25f));
    lf.setColour (juce::PopupMenu::textColourId, primary);
    lf.setColour (juce::PopupMenu::highlightedTextColourId, primary);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lf);
    return menu;
}

//==================================================================================================
// LfoDisplay

float Editor::LfoDisplay::waveValue (int wave, float phase, float shape) noexcept
{
    if (wave >= LfoWave::Sine && wave <= LfoWave::Square)
        return quirn::shapedWaveValue (wave, phase, shape);

    double p = phase;
    // A shape within 0.5 of zero leaves the phase alone. Otherwise the phase is bent by the power
    // 8^(shape / 100): at shape 100 a phase of 0.5 becomes about 0.004, at -100 about 0.917. The
    // phase is limited first, since a negative base with a fractional power gives NaN.
    if (std::abs (shape) > 0.5f)
        p = std::pow (juce::jlimit (0.0, 1.0, p), std::pow (8.0, shape / 100.0));

    switch (wave)
    {
        // Six equal steps across the cycle: a phase of 0.5 gives index 3, so -0.2. At phase 1 the
        // floor gives 6, which the limit brings back to the last step.
        case LfoWave::Random: return randomSteps[(int) juce::jlimit (0.0, 5.0, std::floor (6.0 * p))];
        case LfoWave::Drunk:  return drunkCurve (p);
        // The Sequencer wave ends up here and shows as a flat line.
        default:              return 0.0f;
    }
}

juce::Point<float> Editor::LfoDisplay::curvePoint (float u) const noexcept
{
    const auto b = getLocalBounds().toFloat();
    const float w = juce::jmax (b.getWidth() - 4.0f, 0.0f), h = juce::jmax (b.getHeight() - 4.0f, 0.0f);
    const float midY = b.getY() + 2.0f + h / 2.0f;
    const float amp = 0.42f * 0.8f * h;
    // The extra 4 pixels on each side equal the radius of the marker dot in paint, so the dot
    // stays inside the 2-pixel margin at both ends of the cycle.
    const float plotLeft = b.getX() + 2.0f + 4.0f, plotWidth = juce::jmax (0.0f, w - 8.0f);
    // Screen y grows downwards, so positive wave values are subtracted. At a plot height of 100, a
    // value of 1 lies 33.6 pixels above the middle.
    return { plotLeft + u * plotWidth, midY - waveValue (wave, u, shape) * amp };
}

juce::Point<float> Editor::LfoDisplay::markerPoint() const noexcept
{
    // NaN is tested separately because its comparisons are all false, so jlimit would let it
    // through. Using curvePoint for the marker keeps the dot on the drawn curve.
    const float t = std::isnan (markerPosition) ? 0.0f : juce::jlimit (0.0f, 1.0f, markerPosition);
    return curvePoint (t);
}

void Editor::LfoDisplay::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float left = b.getX() + 2.0f;
    const float w = juce::jmax (b.getWidth() - 4.0f, 0.0f), h = juce::jmax (b.getHeight() - 4.0f, 0.0f);
    const float midY = b.getY() + 2.0f + h / 2.0f;

    g.setColour (secondaryColour.withAlpha (0.12f));
    g.drawLine (left, midY, left + w, midY, 1.0f);

    juce::Path curve;
    // Sixty-four segments make up the curve, so a jump, as in Random, is drawn as a steep line one
    // segment wide.
    for (int i = 0; i <= 64; ++i)
    {
        const auto point = curvePoint ((float) i / 64.0f);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    g.setColour (primaryColour.withAlpha (0.85f));
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    const auto dot = markerPoint();
    g.setColour (primaryColour);
    g.fillEllipse (dot.x - 4.0f, dot.y - 4.0f, 8.0f, 8.0f);
}

//==================================================================================================
// LfoWaveSelector

Editor::LfoWaveSelector::LfoWaveSelector()
{
    // The ids start at 1 because a combo box uses 0 for no selection; each id is therefore the
    // wave number plus 1.
    comboBox.addItemList ({ "Sine", "Up", "Down", "Tri", "Sqr", "Rnd", "Drunk", "Seq" }, 1);
    comboBox.setSelectedId (1, juce::dontSendNotification);
    // The combo box holds the selection but is made invisible by its colours, as the icon and
    // arrow are painted over it. It also ignores the mouse, so that clicks reach this component's
    // mouseDown and open the icon menu instead of the box's own list.
    for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                     juce::ComboBox::textColourId, juce::ComboBox::arrowColourId })
        comboBox.setColour (id, juce::Colours::transparentBlack);
    comboBox.setInterceptsMouseClicks (false, false);
    comboBox.onChange = [this] { repaint(); };
    addAndMakeVisible (comboBox);
}

void Editor::LfoWaveSelector::resized()
{
    comboBox.setBounds (getLocalBounds());
}

// Shared by the selector and its menu items. A value of 1 lies 0.34 of the box height above the
// middle. An index that names no wave, such as -1 when nothing is selected, gives a flat line.
void Editor::LfoWaveSelector::drawWaveIcon (juce::Graphics& g, juce::Rectangle<float> box, int k, juce::Colour colour)
{
    const float left = box.getX(), top = box.getY(), iw = box.getWidth(), ih = box.getHeight();
    const float cy = top + ih / 2.0f, r = 0.34f * ih;
    g.setColour (colour);

    if (k == LfoWave::Sequencer)
    {
        const float c = iw / 5.0f;
        for (int j = 0; j < 5; ++j)
        {
            // Maps a bar value from -1..1 to a height from 0 to 2r, standing on the line r below
            // the middle: -0.6 gives 0.4r and 0.8 gives 1.8r.
            const float height = (0.5f * sequencerBars[j] + 0.5f) * 2.0f * r;
            g.fillRect (juce::Rectangle<float> (left + (float) j * c + 0.18f * c, cy + r - height, 0.64f * c, height));
        }
        return;
    }

    juce::Path path;
    if (k == LfoWave::Square)
    {
        path.startNewSubPath (left, cy - r);
        path.lineTo (left + iw / 2.0f, cy - r);
        path.lineTo (left + iw / 2.0f, cy + r);
        path.lineTo (left + iw, cy + r);
    }
    else if (k == LfoWave::Random)
    {
        const float tread = iw / 6.0f;
        // Starts at the first step's height, so that step needs no riser. Each later one first
        // draws a vertical line at its left edge and then its tread.
        path.startNewSubPath (left, cy - r * randomSteps[0]);
        for (int j = 0; j < 6; ++j)
        {
            const float y = cy - r * randomSteps[j];
            if (j > 0)
                path.lineTo (left + (float) j * tread, y);
            path.lineTo (left + (float) (j + 1) * tread, y);
        }
    }
    else
    {
        for (int j = 0; j <= 48; ++j)
        {
            const float b = (float) j / 48.0f;
            float v = 0.0f;
            switch (k)
            {
                case LfoWave::Sine:
                case LfoWave::RampUp:
                case LfoWave::RampDown:
                case LfoWave::Triangle: v = quirn::shapedWaveValue (k, b, 0.0f); break;
                case LfoWave::Drunk:    v = drunkCurve (b); break;
                default:                break;
            }
            const juce::Point<float> point (left + b * iw, cy - r * v);
            if (j == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }

    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Painted after the children because the combo box covers the whole area and would otherwise lie
// on top of the icon.
void Editor::LfoWaveSelector::paintOverChildren (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    // Leaves 6 pixels on the left and 16 on the right, where the arrow goes. At a width of 80 the
    // icon runs from 6 to 64 and the arrow from 70 to 76.
    const float iw = w <= 12.0f ? 0.0f : juce::jmax (w - 22.0f, 0.0f);
    drawWaveIcon (g, { b.getX() + 6.0f, b.getY() + 5.0f, iw, juce::jmax (h - 10.0f, 0.0f) },
                  comboBox.getSelectedId() - 1, primaryColour);

    juce::Path arrow;
    arrow.addTriangle (b.getX() + w - 10.0f, b.getY() + h / 2.0f - 2.0f, b.getX() + w - 4.0f, b.getY() + h / 2.0f - 2.0f,
                       b.getX() + w - 7.0f, b.getY() + h / 2.0f + 2.0f);
    g.setColour (primaryColour);
    g.fillPath (arrow);
}

juce::PopupMenu Editor::LfoWaveSelector::buildMenu()
{
    auto menu = makePanelMenu (*this, primaryColour, backgroundColour);
    // Ids begin at 1, as 0 is the menu's result for no choice. The items paint only an icon, so
    // the title is what gives each one a name in words.
    for (int i = 0; i < 8; ++i)
        menu.addCustomItem (i + 1, std::make_unique<WaveMenuItem> (i, primaryColour, backgroundColour), nullptr,
                            waveTitles[i]);
    return menu;
}

void Editor::LfoWaveSelector::mouseDown (const juce::MouseEvent&)
{
    showMenuFor (*this, buildMenu());
}

void Editor::LfoWaveSelector::handleMenuResult (int result)
{
    // The item id is the combo box's id and the parameter's choice + 1: no translation.
    if (result >= 1 && result <= 8)
        comboBox.setSelectedId (result, juce::sendNotification);
}

Editor::LfoWaveSelector::WaveMenuItem::WaveMenuItem (int index, juce::Colour primary, juce::Colour background)
    : waveIndex (index), primaryColour (primary), backgroundColour (background)
{
}

void Editor::LfoWaveSelector::WaveMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 54;
    idealHeight = 26;
}

void Editor::LfoWaveSelector::WaveMenuItem::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (isItemHighlighted())
    {
        g.setColour (primaryColour.withAlpha (0.18f));
        g.fillRect (getLocalBounds());
    }

    const auto b = getLocalBounds().toFloat();
    drawWaveIcon (g, { b.getX() + 8.0f, b.getY() + 6.0f, juce::jmax (b.getWidth() - 16.0f, 0.0f),
                       juce::jmax (b.getHeight() - 12.0f, 0.0f) },
                  waveIndex, primaryColour);
}

//==================================================================================================
// LfoStepSequencer

Editor::LfoStepSequencer::StepEdit Editor::LfoStepSequencer::editAt (juce::Rectangle<int> bounds,
                                                                      juce::Point<float> position) noexcept
{
    const StepPlot plot (bounds);
    // Without room there is no step to hit and the divisions below would be by zero, so the
    // default result goes back and edit relies on its valid flag to ignore it.
    if (plot.stepWidth <= 0.0f || plot.amplitude <= 0.0f)
        return {};

    // Limited while still a float: a pointer far outside must not become an out-of-range int.
    float column = (position.x - plot.left) / plot.stepWidth;
    column = std::isnan (column) ? 0.0f : juce::jlimit (0.0f, 15.0f, column);

    StepEdit edit;
    edit.valid = true;
    // The limit to 15 keeps the right edge within the sixteen steps. With left at 2 and steps 10
    // wide, x = 37 gives 3.5 and so step 3.
    edit.step = (int) column;
    // Upwards is positive: with an amplitude of 44, a pointer 22 pixels above the middle gives 50.
    // The height is not limited here, so lfoStepValue can receive figures beyond 100 either way.
    edit.value = quirn::lfoStepValue ((plot.midY - position.y) / plot.amplitude * 100.0f);
    return edit;
}

void Editor::LfoStepSequencer::edit (const juce::MouseEvent& e)
{
    const auto result = editAt (getLocalBounds(), e.position);
    if (! result.valid)
        return;

    // The local copy is changed before the callback, so the next paint shows the new value without
    // waiting for it to come back from the listener.
    steps[result.step] = result.value;
    if (onStepChange)
        onStepChange (result.step, result.value);
    repaint();
}

void Editor::LfoStepSequencer::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        showMenuFor (*this, buildMenu());
    else
        edit (e);
}

void Editor::LfoStepSequencer::mouseDrag (const juce::MouseEvent& e)
{
    // A drag that began with the right button belongs to the menu and must not draw over the
    // steps.
    if (! e.mods.isRightButtonDown())
        edit (e);
}

void Editor::LfoStepSequencer::paint (juce::Graphics& g)
{
    // The same plot geometry as in editAt, so a step's dot appears at the height where the pointer
    // set it.
    const StepPlot plot (getLocalBounds());

    g.setColour (secondaryColour.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (plot.left, std::floor (plot.midY), plot.width, 1.0f));

    for (int i = 0; i < 16; ++i)
    {
        const bool playing = i == playingStep;
        // The playing step is strongest, even if it lies beyond the active count. Steps past the
        // count are faint but still drawn, and editAt still lets them be changed.
        const float alpha = playing ? 1.0f : (i < activeStepCount ? 0.75f : 0.22f);
        const float radius = playing ? 3.6f : 3.0f;
        // Half a step is added to centre the dot in the column that editAt assigns to the step.
        const float x = plot.left + ((float) i + 0.5f) * plot.stepWidth;
        const float y = plot.midY - steps[i] / 100.0f * plot.amplitude;

        g.setColour (primaryColour.withAlpha (alpha));
        // The bar joins the middle line to the dot. Taking the smaller y as its top and the
        // absolute difference as its height makes it work for values of either sign.
        g.fillRect (juce::Rectangle<float> (x - 1.0f, juce::jmin (y, plot.midY), 2.0f, std::abs (y - plot.midY)));
        g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    }
}

juce::PopupMenu Editor::LfoStepSequencer::buildMenu()
{
    auto menu = makePanelMenu (*this, primaryColour, backgroundColour);
    for (int shape = 0; shape < 3; ++shape)
        menu.addCustomItem (shape + 1, std::make_unique<ShapeItem> (shape, primaryColour, backgroundColour), nullptr,
                            shapeTitles[shape]);
    return menu;
}

// Turns the menu id back into a shape index from 0 to 2. The steps are not changed here: applying
// the shape is left to onShape.
void Editor::LfoStepSequencer::handleMenuResult (int result)
{
    if (result >= 1 && result <= 3 && onShape)
        onShape (result - 1);
}

Editor::LfoStepSequencer::ShapeItem::ShapeItem (int shapeIndex, juce::Colour primary, juce::Colour background)
    : shape (shapeIndex), primaryColour (primary), backgroundColour (background)
{
}

void Editor::LfoStepSequencer::ShapeItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 72;
    idealHeight = 26;
}

void Editor::LfoStepSequencer::ShapeItem::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (isItemHighlighted())
    {
        g.setColour (primaryColour.withAlpha (0.18f));
        g.fillRect (getLocalBounds());
    }

    const auto b = getLocalBounds().toFloat();
    const float left = b.getX() + 12.0f, top = b.getY() + 7.0f;
    // The limits stop the drawing from turning inside out in a small item: below a width of 24,
    // right equals left. The ideal size of 72 by 26 leaves 48 by 12 for the line.
    const float right = left + juce::jmax (b.getWidth() - 24.0f, 0.0f), bottom = top + juce::jmax (b.getHeight() - 14.0f, 0.0f);

    juce::Path path;
    if (shape == 0)
    {
        path.startNewSubPath (left, bottom);
        path.lineTo (right, top);
    }
    else if (shape == 1)
    {
        path.startNewSubPath (left, top);
        path.lineTo (right, bottom);
    }
    else
    {
        path.startNewSubPath (left, bottom);
        path.lineTo ((left + right) / 2.0f, top);
        path.lineTo (right, bottom);
    }

    g.setColour (primaryColour);
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
