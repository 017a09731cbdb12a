// What screen readers meet of the editor's own controls: one element per control, with a short
// title and either a value to set or a single press. The framework widgets inside a control are
// taken out of reach so that only the control itself is spoken.

#include "editor/accessibility/A11yLayers.h"

#include "core/CoreSupport.h"
#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;
using QuirnA11y::interactiveValue;
using Role = juce::AccessibilityRole;

namespace
{
/** What the framework gives a component that makes no handler of its own. */
std::unique_ptr<juce::AccessibilityHandler> frameworkDefault (juce::Component& component)
{
    return std::make_unique<juce::AccessibilityHandler> (component, juce::AccessibilityRole::unspecified);
}

// Called while a control's handler is being made, so the inner widgets drop out at the moment the
// control starts to speak for them. Both calls are needed: the first hides the widget and its
// children from screen readers, the second stops the Tab key from landing on something that would
// then say nothing.
void keepOutOfReach (juce::Component& inner)
{
    inner.setAccessible (false);
    inner.setWantsKeyboardFocus (false);
}

/** A programmatic change of a slider that a parameter attachment binds, as one change gesture:
    the attachment sends begin and end only around the slider's own mouse drags. */
void setInGesture (juce::Slider& slider, double value)
{
    // The guard sends drag start when constructed and drag end when the function returns. The
    // change must therefore be sent synchronously: an asynchronous one would reach the attachment
    // after the gesture had closed.
    juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (value, juce::sendNotificationSync);
}

juce::String integerText (double value)
{
    return juce::String (quirn::nearestInt (value));
}

/** A combo box read and set by item index; with no item there is nothing to set. */
std::unique_ptr<juce::AccessibilityHandler> comboBoxValue (juce::Component& owner, juce::ComboBox& box,
                                                           const juce::String& title, const juce::String& description)
{
    // The lambdas hold the box by reference, so it must live as long as the owner's handler. The
    // upper bound is worked out once, when the handler is made: four items give a range of 0 to 3.
    return interactiveValue (
        owner, title, [&box] { return (double) box.getSelectedItemIndex(); },
        [&box] (double v)
        {
            // Counted afresh at each set, because the items may have changed since the range was
            // fixed. An empty box has the bounds 0 and 0, which LambdaValue::setValue lets
            // through, so this test is what keeps jlimit from being given an upper limit of -1.
            const int count = box.getNumItems();
            if (count > 0)
                box.setSelectedItemIndex (juce::jlimit (0, count - 1, quirn::nearestInt (v)), juce::sendNotificationSync);
        },
        0.0, (double) juce::jmax (0, box.getNumItems() - 1), 1.0, [&box] { return box.getText(); }, description,
        Role::slider);
}
} // namespace

//==================================================================================================
std::unique_ptr<juce::AccessibilityHandler> StepVisualBase::createAccessibilityHandler()
{
    // What differs between the four step visuals; they share the reading and writing below.
    struct ControlText
    {
        const char* title;
        const char* description;
        double minimum, maximum, step;
    };

    // Gate starts at 1 like its parameter: a reader must never hear a value the parameter cannot take.
    ControlText text { "", "", 0.0, 0.0, 1.0 };
    // The concrete class picks the wording and the range. A subclass that matches no branch gets
    // the framework's plain handler, so a new one has no value to set until it is added here. The
    // bounds are constants and do not follow a change of the parameter's range.
    if (dynamic_cast<Editor::GateUI*> (this) != nullptr)
        text = { "Gate", "Note length as a percentage", 1.0, 200.0, 5.0 };
    else if (dynamic_cast<Editor::AccentUI*> (this) != nullptr)
        text = { "Accent", "Accent velocity amount", 0.0, 100.0, 5.0 };
    else if (dynamic_cast<Editor::OffsetUI*> (this) != nullptr)
        text = { "Offset", "Rotates the pattern start point", 0.0, 15.0, 1.0 };
    else if (dynamic_cast<Editor::StepsUI*> (this) != nullptr)
        text = { "Step Count", "Number of active steps in the sequence", 1.0, 16.0, 1.0 };
    else
        return frameworkDefault (*this);

    return interactiveValue (
        *this, text.title, [this] { return (double) value; },
        [this] (double v)
        {
            // The input is already within the bounds: 250 sent to the gate arrives here as 200.
            // The component keeps that number as given, while the callback receives it as a whole
            // number.
            value = (float) v;
            repaint();
            // The callback is optional; without it the control still shows the new value, but
            // nobody else learns of it.
            if (onChange)
                onChange ((float) quirn::nearestInt (v));
        },
        text.minimum, text.maximum, text.step, [this] { return integerText (value); }, text.description, Role::slider);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::PolyDropDown::createAccessibilityHandler()
{
    // Both inner widgets are silenced, and reading and writing go through the slider alone, so
    // that the change gesture encloses whatever is set.
    keepOutOfReach (slider);
    keepOutOfReach (box);
    return interactiveValue (
        *this, "Polymeter Reset", [this] { return slider.getValue(); },
        [this] (double v) { setInGesture (slider, juce::jlimit (0, 16, quirn::nearestInt (v))); }, 0.0, 16.0, 1.0,
        [this]
        {
            // Zero is a setting of its own and is spoken as a word: 0 reads "Polymeter Reset,
            // infinite", 4 reads "Polymeter Reset, 4".
            const int n = quirn::truncatedInt ((float) slider.getValue());
            return n == 0 ? juce::String ("infinite") : juce::String (n);
        },
        "Steps before the pattern re-aligns to the bar", Role::slider);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::DirectionDropDown::createAccessibilityHandler()
{
    // The box leaves the reader's tree but still holds the state: comboBoxValue selects in it by
    // item index, so the order of its items is the order a reader steps through.
    keepOutOfReach (box);
    return comboBoxValue (*this, box, "Direction", "Playback direction through the steps");
}

std::unique_ptr<juce::AccessibilityHandler> Editor::TransparentDropDown::createAccessibilityHandler()
{
    // The component's own title decides whether it speaks as a value. Title and description are
    // copied into the handler, so they have to be set before it is made.
    if (getTitle().isEmpty())
        return frameworkDefault (*this);
    return comboBoxValue (*this, box, getTitle(), getDescription());
}

std::unique_ptr<juce::AccessibilityHandler> Editor::TransparentNumberBox::createAccessibilityHandler()
{
    // Done before the title is looked at, so the inner slider and text editor are out of reach for
    // titled and untitled boxes alike.
    keepOutOfReach (slider);
    keepOutOfReach (editor);

    if (accessibleTitle.isEmpty())
    {
        // An untitled box removes itself as well, leaving no nameless stop on the way through the
        // controls. The function still has to return a handler, hence the default one.
        setAccessible (false);
        setWantsKeyboardFocus (false);
        return frameworkDefault (*this);
    }

    // A slider interval of 0 means continuous, which would give a reader no distance to move by,
    // so 1 is reported instead. Interval and range are read once here; a later change to the
    // slider's range does not reach this handler.
    const double interval = slider.getInterval();
    return interactiveValue (
        *this, accessibleTitle, [this] { return slider.getValue(); }, [this] (double v) { setInGesture (slider, v); },
        slider.getMinimum(), slider.getMaximum(), interval != 0.0 ? interval : 1.0,
        [this]
        {
            // Halves go to the even neighbour, as the box itself rounds what it shows; a box that
            // shows decimals (an LFO rate) speaks them as it shows them.
            const double v = slider.getValue();
            // With two decimals, 0.5 is spoken as "0.50" followed by the suffix.
            if (decimals > 0 && std::isfinite (v))
                return juce::String (v, decimals) + suffix;
            // 2.5 is spoken as 2 and 3.5 as 4. A value that is not finite has no integer to round
            // to and is spoken as 0.
            return juce::String (std::isfinite (v) ? juce::roundToInt (v) : 0) + suffix;
        },
        accessibleDescription, Role::slider);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::ArcDial::createAccessibilityHandler()
{
    // The range comes from the dial's own limits and not from the slider, and LambdaValue clamps
    // to it before the slider is set.
    return interactiveValue (
        *this, label, [this] { return slider.getValue(); }, [this] (double v) { setInGesture (slider, v); },
        (double) minValue, (double) maxValue, 1.0,
        [this]
        {
            // The list starts at the dial's minimum, so the value is shifted to make an index:
            // with a minimum of 1, a value of 3 reads entry 2. The checks cover a missing list, a
            // value outside the dial's limits and a list shorter than the range; in those cases
            // the plain number is spoken.
            const int n = quirn::nearestInt (slider.getValue());
            if (glitchText && glitchTexts != nullptr && n >= minValue && n <= maxValue
                && n - minValue < glitchTexts->size())
                return (*glitchTexts)[n - minValue];
            return juce::String (n);
        },
        description, Role::slider);
}

std::unique_ptr<juce::AccessibilityHandler> CircleSliderBase::createAccessibilityHandler()
{
    // Every subclass other than HarmDensityDial is spoken as "Weight", so a further dial built on
    // this base needs a branch of its own or it will be announced under the wrong name.
    juce::String title, description;
    if (dynamic_cast<Editor::HarmDensityDial*> (this) != nullptr)
    {
        title = "Harmonic density";
        description = "Thins the notes on the Chords and Bass voices in counterpoint, on top of the general density. "
                      "16 keeps every note; lower values mute a random subset down to a few notes. Only active in "
                      "Counterpoint mode.";
    }
    else
    {
        title = "Weight";
        description = "Counterpoint balance between Quirn 1 and Quirn 2. 1 means all steps play Quirn 1, 16 means all "
                      "play Quirn 2, 8 is an even split. The two voices never play the same step. Only active in "
                      "Counterpoint mode.";
    }

    // One range of 1 to 16 serves both dials. The text is the slider's value cut to a whole
    // number, not rounded.
    return interactiveValue (
        *this, title, [this] { return slider.getValue(); },
        [this] (double v) { setInGesture (slider, juce::jlimit (1.0, 16.0, v)); }, 1.0, 16.0, 1.0,
        [this] { return juce::String (quirn::truncatedInt ((float) slider.getValue())); }, description, Role::slider);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::CpVoiceTabs::createAccessibilityHandler()
{
    // The randomise switches of the voices have toggles of their own for screen readers.
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
        keepOutOfReach (*toggle);

    // The value is the voice's index, so stepping from 0 to 1 moves from "Quirn" to "Chords".
    // Setting goes through selectVoice and leaves the member to it.
    return interactiveValue (
        *this, "Counterpoint voice", [this] { return (double) selectedVoice; },
        [this] (double v) { selectVoice (quirn::nearestInt (v)); },
        0.0, 2.0, 1.0,
        [this]
        {
            // The order must match the voice indices that selectVoice takes. The limit keeps an
            // index outside 0 to 2 from reading past the array.
            static const char* const names[] = { "Quirn", "Chords", "Bass" };
            return juce::String (names[juce::jlimit (0, 2, selectedVoice)]);
        },
        "Selects which counterpoint voice the sequencer shows and edits. Only active when Counterpoint mode is "
        "selected.",
        Role::slider);
}

//==================================================================================================
std::unique_ptr<juce::AccessibilityHandler> Editor::FaceComponent::createAccessibilityHandler()
{
    keepOutOfReach (slider);
    // PhraseHandler touches neither focus nor description, unlike interactiveValue, so both are
    // set here.
    setWantsKeyboardFocus (true);
    setDescription ("Generate a new random pattern for the sequencer based on the current settings.");

    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, Role::button,
        [this] { requestGeneration(); },   // exactly what a click does
        [] { return juce::String ("Generate"); });
}

std::unique_ptr<juce::AccessibilityHandler> Editor::MidiDragComponent::createAccessibilityHandler()
{
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, Role::button,
        [this]
        {
            // The export is left to whoever set the callback; with none set, a press does nothing.
            if (onExportRequested)
                onExportRequested();
        },
        [] { return juce::String ("Export MIDI"); });
}

std::unique_ptr<juce::AccessibilityHandler> Editor::TextToggle::createAccessibilityHandler()
{
    if (accessibleTitle.isEmpty())
        return frameworkDefault (*this);

    // An empty text is skipped, so a description already set on the component stays in place.
    if (accessibleDescription.isNotEmpty())
        setDescription (accessibleDescription);
    setWantsKeyboardFocus (true);

    // The phrase is put together at each request from the button's present state, so it needs no
    // update after a flip.
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, Role::toggleButton, [this] { flip(); },
        [this] { return accessibleTitle + ", " + (button.getToggleState() ? onText : offText); });
}

std::unique_ptr<juce::AccessibilityHandler> Editor::ClickButton::createAccessibilityHandler()
{
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, Role::button,
        [this]
        {
            if (onClick)
                onClick();
        },
        [this]
        {
            // The first icon flag that is set decides the phrase, and the open or closed state is
            // read when the phrase is asked for. A button with no icon speaks its label.
            if (gridIcon)
                return juce::String ("Sequencer section, ") + (active ? "open" : "closed");
            if (waveIcon)
                return juce::String ("Modulation panel, ") + (active ? "open" : "closed");
            if (slotsIcon)
                return juce::String ("Slots panel, ") + (active ? "open" : "closed");
            // The last resort for a button with neither icon nor label, which would otherwise have
            // an empty title.
            return label.isNotEmpty() ? label : juce::String ("Settings");
        });
}

std::unique_ptr<juce::AccessibilityHandler> Editor::PianoToggle::createAccessibilityHandler()
{
    keepOutOfReach (button);
    // The press flips the hidden button and notifies, so the button's listeners act on the change;
    // without the notification only its state would differ.
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, Role::toggleButton, [this] { button.setToggleState (! button.getToggleState(), juce::sendNotification); },
        [this] { return juce::String ("MIDI input, ") + (button.getToggleState() ? "on" : "off"); });
}

//==================================================================================================
// Drawn only: what they show is spoken by the layers and controls around them.
std::unique_ptr<juce::AccessibilityHandler> Editor::SequencerComponent::createAccessibilityHandler()
{
    // The ignored role drops this element alone and leaves its children to be found, whereas
    // setAccessible (false) would hide them too.
    return std::make_unique<juce::AccessibilityHandler> (*this, Role::ignored);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::SegTrack::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, Role::ignored);
}
