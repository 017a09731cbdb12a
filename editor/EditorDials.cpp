// The type and density dials, the weight balance and the harmonic density dial.

#include "editor/EditorControls.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
// A gap longer than this since the last accepted key makes the next character begin a new number:
// "1" then "2" after 500 ms gives 12, after 1300 ms gives 2.
constexpr double digitRestartMs = 1200.0;
constexpr float pi = juce::MathConstants<float>::pi;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

//==================================================================================================
TypedDigitEntry::Result TypedDigitEntry::handleKey (const juce::KeyPress& key, juce::String& digits,
                                                    double& lastKeyTime, double now, bool allowMinus,
                                                    int maxLengthBeforeAppend)
{
    // Compared as plain keys: with a modifier held they are not the entry's.
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        // Read before the clear, because Return and Escape are consumed only when there was an
        // entry to end; with nothing typed the key is reported as not used.
        const bool held = digits.isNotEmpty();
        digits.clear();
        return held ? Result::used : Result::notUsed;
    }

    if (key == juce::KeyPress::backspaceKey)
    {
        if (digits.isEmpty())
            return Result::notUsed;
        digits = digits.dropLastCharacters (1);
        lastKeyTime = now;
        // Removing the last character leaves nothing to convert, so the key is consumed but the
        // caller keeps its current value. Applying an empty text would read as 0.
        return digits.isNotEmpty() ? Result::apply : Result::used;
    }

    const auto c = typedCharacter (key);
    const bool minus = allowMinus && c == '-';
    if (! minus && ! juce::CharacterFunctions::isDigit (c))
        return Result::notUsed;

    // This has to run before the character is added. It covers the minus too: after the pause, "-"
    // starts a new negative number and does not flip the sign of the old one.
    if (now - lastKeyTime > digitRestartMs)
        digits.clear();
    lastKeyTime = now;

    // A minus toggles the sign wherever it is typed: "5" becomes "-5", then "5" again. The length
    // is tested before appending, so a limit of 3 lets the text grow to four characters, sign
    // included. A further digit is dropped, yet the unchanged text is still reported for applying.
    if (minus)
        digits = digits.startsWithChar ('-') ? digits.substring (1) : "-" + digits;
    else if (digits.length() <= maxLengthBeforeAppend)
        digits += juce::String::charToString (c);

    return Result::apply;
}

//==================================================================================================
Editor::ArcDial::ArcDial (const juce::String& name, bool showGlitchText) : label (name), glitchText (showGlitchText)
{
    setName (name);
    slider.setRange (1.0, 16.0, 1.0);
    slider.setValue (1.0, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The slider stays fully transparent: it supplies the value, the range and the drag behaviour,
    // while paint draws the dial from its value. Paint scales the arc by minValue and maxValue,
    // not by the slider's range, so the two must be kept in agreement.
    slider.setAlpha (0.0f);
    slider.setAccessible (false);
    slider.setWantsKeyboardFocus (false);
    // The dial takes the clicks and hands them on: a slider under the pointer would swallow the
    // double-click and the click that ends a typed entry.
    slider.setInterceptsMouseClicks (false, false);
    slider.addListener (this);
    addAndMakeVisible (slider);
    setWantsKeyboardFocus (true);
}

Editor::ArcDial::~ArcDial()
{
    stopTimer();
    slider.removeListener (this);
}

void Editor::ArcDial::resized()
{
    slider.setBounds (getLocalBounds());
}

void Editor::ArcDial::sliderValueChanged (juce::Slider*)
{
    if (onValueChange)
        onValueChange (juce::roundToInt (slider.getValue()));
    repaint();
}

// Each tick closes a quarter of the gap between shown and target: from 4 towards 8 it passes 5,
// 5.75 and about 6.31. Within 0.005 it snaps to the target. The timer then keeps running while
// animating is set, since the editor's refresh may move the target again, and stops itself once it
// is cleared.
void Editor::ArcDial::timerCallback()
{
    if (std::abs (target - shown) >= 0.005f)
    {
        shown += (target - shown) * 0.25f;
        repaint();
        return;
    }

    shown = target;
    repaint();
    if (! animating)
        stopTimer();
}

void Editor::ArcDial::mouseDown (const juce::MouseEvent& e)
{
    // A click ends the typed entry, so the next digit starts a new number even within the restart
    // time.
    typedDigits.clear();
    // The slider's own handlers are called directly, with the event in its coordinates. Down, drag
    // and up must all be forwarded, because the slider begins its drag in the first and finishes
    // it in the last.
    slider.mouseDown (e.getEventRelativeTo (&slider));
}

void Editor::ArcDial::mouseDrag (const juce::MouseEvent& e)
{
    slider.mouseDrag (e.getEventRelativeTo (&slider));
}

void Editor::ArcDial::mouseUp (const juce::MouseEvent& e)
{
    slider.mouseUp (e.getEventRelativeTo (&slider));
}

void Editor::ArcDial::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    slider.mouseWheelMove (e.getEventRelativeTo (&slider), wheel);
}

void Editor::ArcDial::mouseDoubleClick (const juce::MouseEvent&)
{
    setSliderValueAsGesture (slider, defaultValue);
}

bool Editor::ArcDial::keyPressed (const juce::KeyPress& key)
{
    // Stepping keys are tried first; only a key that they leave alone reaches the digit entry.
    if (stepSliderWithKey (slider, key))
        return true;

    using Result = TypedDigitEntry::Result;
    const auto result = TypedDigitEntry::handleKey (key, typedDigits, lastKeyTime, nowMs(), minValue < 0, 3);
    // Each keystroke applies at once, so typing 12 sets 1 and then 12. A lone "-" is consumed
    // without being applied, as it would read as 0. The clamp touches the slider and not the text:
    // on a dial from 1 to 16, "45" sets 16, and a backspace then sets 4.
    if (result == Result::apply && typedDigits != "-")
        setSliderValueAsGesture (slider, juce::jlimit (slider.getMinimum(), slider.getMaximum(),
                                                       (double) typedDigits.getIntValue()));
    return result != Result::notUsed;
}

void Editor::ArcDial::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = 0.3f * juce::jmin (w, h);
    const float cx = w / 2.0f, cy = h / 2.0f - 0.25f * fontHeight;
    const int v = juce::roundToInt (slider.getValue());
    const juce::PathStrokeType stroke (0.375f * r, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Path angles run clockwise from twelve o'clock, so the track starts at the lower left (225
    // degrees) and sweeps 270 degrees to the lower right, leaving the gap at the bottom. With a
    // range of 1 to 16, value 4 fills 3/15 of it, or 54 degrees.
    const float start = 1.25f * pi, sweep = 1.5f * pi, end = start + sweep;
    const float span = (float) (maxValue - minValue);

    auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    };

    if (r > 0.0f)
    {
        strokeArc (start, end, arcColour.withAlpha (0.22f));

        // A range of a single value would divide by zero below; in that case just the faint track
        // is drawn.
        if (span > 0.0f)
        {
            if (! animating && v > minValue)
                strokeArc (start, start + (float) (v - minValue) / span * sweep, arcColour);

            if (animating && shown >= (float) minValue && shown <= (float) maxValue)
            {
                // While modulated, the dial shows a short marker centred on the eased value in
                // place of the filled arc. It spans a tenth of the sweep and is cut off at the
                // ends of the track, so at the minimum only its upper half remains.
                const float at = start + (shown - (float) minValue) / span * sweep;
                strokeArc (juce::jmax (start, at - 0.075f * pi), juce::jmin (end, at + 0.075f * pi), arcColour);
            }
        }
    }

    juce::String text (v);
    // The list is indexed from minValue, so its first entry belongs to the lowest value. The range
    // tests keep the index valid, and a value without an entry falls back to its number.
    if (glitchText && glitchTexts != nullptr && v >= minValue && v <= maxValue && v - minValue < glitchTexts->size())
        text = (*glitchTexts)[v - minValue];

    g.setColour (textColour);
    g.setFont (makeUiFont (fontHeight));
    g.drawFittedText (text, juce::Rectangle<int> (-12, getHeight() - 24, getWidth() + 24, 24),
                      juce::Justification::centred, 1);
}

//==================================================================================================
CircleSliderBase::CircleSliderBase (double initialValue, const juce::String& title)
    : dragStartValue (initialValue), effectiveValue ((int) initialValue), shown ((float) initialValue),
      resetValue (initialValue)
{
    slider.setRange (1.0, 16.0, 1.0);
    slider.setValue (initialValue, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setAlpha (0.0f);
    slider.setTitle (title);
    slider.setAccessible (false);
    slider.setInterceptsMouseClicks (false, false);
    slider.addListener (this);
    addAndMakeVisible (slider);
    setWantsKeyboardFocus (true);
    // This timer runs for the component's whole life. That is why the editor's refresh can set
    // showEffective and effectiveValue without asking for a repaint.
    startTimerHz (60);
}

CircleSliderBase::~CircleSliderBase()
{
    stopTimer();
    // The notification refers to the slider and ends its drag when destroyed, so it has to go
    // while the slider still exists, even if the component is deleted in mid-drag.
    dragGesture.reset();
    slider.removeListener (this);
}

void CircleSliderBase::resized()
{
    slider.setBounds (getLocalBounds());
}

void CircleSliderBase::mouseDown (const juce::MouseEvent& e)
{
    typedDigits.clear();
    dragStartY = e.position.y;
    dragStartValue = slider.getValue();
    // Held until mouseUp, so all the value changes of one drag fall within a single gesture.
    dragGesture = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
}

void CircleSliderBase::mouseDrag (const juce::MouseEvent& e)
{
    // Ten pixels upwards make one step, measured from where the drag began: from 8, moving up 34
    // pixels gives 11.4, hence 11. Overshoot has to be undone: after 200 pixels up the value is
    // 16, and it drops to 15 only once the pointer is back within 75 pixels of the start.
    const int v = juce::jlimit (1, 16, juce::roundToInt ((dragStartY - e.position.y) / 10.0f + (float) dragStartValue));
    if (v != juce::roundToInt (slider.getValue()))
        slider.setValue (v, juce::sendNotificationSync);
}

void CircleSliderBase::mouseUp (const juce::MouseEvent&)
{
    dragGesture.reset();
}

void CircleSliderBase::mouseDoubleClick (const juce::MouseEvent&)
{
    setSliderValueAsGesture (slider, resetValue);
}

bool CircleSliderBase::keyPressed (const juce::KeyPress& key)
{
    using Result = TypedDigitEntry::Result;
    const auto result = TypedDigitEntry::handleKey (key, typedDigits, lastKeyTime, nowMs(), false, 3);
    if (result == Result::apply)
        setSliderValueAsGesture (slider, juce::jlimit (1, 16, typedDigits.getIntValue()));
    return result != Result::notUsed;
}

void CircleSliderBase::timerCallback()
{
    // The goal is the modulated value or the set one. Each tick covers a fifth of the distance, so
    // from 1 towards 11 it passes 3, 4.6 and 5.88, and repainting ceases once within 0.01.
    const float goal = showEffective ? (float) effectiveValue : (float) slider.getValue();
    if (std::abs (shown - goal) > 0.01f)
    {
        shown += (goal - shown) * 0.2f;
        repaint();
    }
}

float CircleSliderBase::shownFraction() const noexcept
{
    // Maps 1 to 16 onto 0 to 1, with 8.5 at 0.5. The clamp keeps circle sizes bounded whatever
    // effective value was stored.
    return juce::jlimit (0.0f, 1.0f, (shown - 1.0f) / 15.0f);
}

// Two circles trade size as the eased value moves, their diameters adding up to a constant: at
// full size 13 and 4.42 at value 1, swapped at 16. The number is the slider's own value, so under
// modulation the circles move while it stays.
void Editor::WeightBalance::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float f = shownFraction();
    float h = bounds.getHeight() - 4.0f, smallest, growth;
    if (h < 13.0f)
    {
        smallest = 0.34f * h;
        growth = h - smallest;
    }
    else
    {
        // Full size from here up. The constants are 0.34 and 0.66 of 13, so both branches agree
        // where they meet.
        h = 13.0f;
        smallest = 4.42f;
        growth = 8.58f;
    }
    const float left = juce::jmax (0.0f, smallest + (1.0f - f) * growth);
    const float right = juce::jmax (0.0f, smallest + f * growth);
    const juce::String text (juce::roundToInt (slider.getValue()));

    g.setColour (drawColour);
    g.setFont (makeUiFont (18.0f));
    const float x = bounds.getX();
    if (bounds.getWidth() > 1.5f * bounds.getHeight())
    {
        const float cy = bounds.getCentreY();
        g.drawEllipse (juce::Rectangle<float> (left, left).withCentre ({ x + 0.6f * h, cy }), 1.5f);
        g.drawEllipse (juce::Rectangle<float> (right, right).withCentre ({ x + 2.15f * h, cy }), 1.5f);
        // The right circle reaches at most 2.65 h from the edge, so the text clears it at any
        // value.
        const float textX = x + 2.75f * h + 4.0f;
        g.drawText (text, juce::Rectangle<float> (textX, bounds.getY(), juce::jmax (0.0f, bounds.getRight() - textX),
                                                  bounds.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        auto area = bounds;
        // The text strip is cut off first, so the circles are centred in the height that remains.
        const auto strip = area.removeFromBottom (juce::jmin (bounds.getHeight(), 20.0f));
        const float cy = area.getCentreY();
        const float w = bounds.getWidth();
        g.drawEllipse (juce::Rectangle<float> (left, left).withCentre ({ x + 0.36f * w, cy }), 1.5f);
        g.drawEllipse (juce::Rectangle<float> (right, right).withCentre ({ x + 0.64f * w, cy }), 1.5f);
        g.drawText (text, strip, juce::Justification::centred, true);
    }
}

void Editor::HarmDensityDial::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float f = shownFraction();
    const float h = bounds.getHeight() - 4.0f;
    const bool full = h >= 16.0f;
    // The diameter runs from 0.3 to 1.0 of the available height, capped at 16, so the middle of
    // the range gives 10.4 at full size. The lower bound matters below a height of 4, where h
    // turns negative.
    const float diameter = juce::jmax (0.0f, full ? 4.8f + 11.2f * f : 0.3f * h + 0.7f * h * f);
    const float gap = full ? 8.0f : h / 2.0f;
    const float e = juce::jmin (h, 16.0f);
    const juce::String text (juce::roundToInt (slider.getValue()));
    const float x = bounds.getX(), y = bounds.getY();

    g.setColour (drawColour);
    g.setFont (makeUiFont (18.0f));
    if (bounds.getWidth() > 1.5f * bounds.getHeight())
    {
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre ({ x + gap + 2.0f, bounds.getCentreY() }), 1.5f);
        // Placed from the largest possible diameter, not the current one, so the number stays
        // still while the circle grows.
        const float textX = x + e + 8.0f;
        g.drawText (text, juce::Rectangle<float> (textX, y, juce::jmax (0.0f, bounds.getRight() - textX), bounds.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre ({ bounds.getCentreX(), y + gap + 1.0f }), 1.5f);
        g.drawText (text, juce::Rectangle<float> (x, y + e + 2.0f, bounds.getWidth(), 20.0f), juce::Justification::centred,
                    true);
    }
}
