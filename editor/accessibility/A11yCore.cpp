/*
 * Turns plain functions into the accessibility handlers that screen readers talk to.
 * interactiveValue wraps a getter, a setter and a text function in a LambdaValue, which a
 * ValueHandler then owns; what a reader sets is screened and clamped there before the control's
 * setter runs. PhraseHandler pairs one press action with a title composed on request. ProxySlider
 * answers through its own value class instead, and its arrow keys and a reader's sets both end in
 * writeValue. Announcements and title refreshes pass the observer on their way to the framework,
 * and are dropped when the component has no handler.
 */
#include "editor/accessibility/A11yCore.h"

#include "core/ParameterClasses.h"
#include "editor/EditorControls.h"

#include <cmath>

namespace QuirnA11y
{
//==================================================================================================
LambdaValue::LambdaValue (std::function<double()> g, std::function<void (double)> s, double minValue,
                          double maxValue, double stepValue, std::function<juce::String()> spoken)
    : getter (std::move (g)), setter (std::move (s)), minimum (minValue), maximum (maxValue), step (stepValue),
      spokenValue (std::move (spoken))
{
}

bool LambdaValue::isReadOnly() const
{
    return ! setter;
}

double LambdaValue::getCurrentValue() const
{
    // Without a getter the value reads as 0, so an incomplete set of functions still gives an
    // answer.
    return getter ? getter() : 0.0;
}

juce::String LambdaValue::getCurrentValueAsString() const
{
    return spokenValue ? spokenValue() : juce::String (getCurrentValue());
}

// For a range of 0 to 100, 130 becomes 100 and minus infinity becomes 0. The step is not applied,
// so 42.3 reaches the setter as 42.3 and any rounding is the setter's work. Equal bounds are let
// through and turn every number into that bound; reversed ones are refused, since jlimit expects
// them in order.
void LambdaValue::setValue (double newValue)
{
    // A value that is not a number would pass any clamp and reach the control as it is.
    if (! setter || std::isnan (newValue) || maximum < minimum)
        return;
    setter (juce::jlimit (minimum, maximum, newValue));
}

void LambdaValue::setValueAsString (const juce::String& newValue)
{
    // Goes through setValue so that typed text meets the same checks and clamping as a number.
    setValue (quirn::leadingDouble (newValue));
}

// The test is written as a negation so that a bound that is not a number also gives the empty
// range: every comparison with it is false.
juce::AccessibilityValueInterface::AccessibleValueRange LambdaValue::getRange() const
{
    // The framework's range insists on minimum < maximum: a drop-down of one item has none.
    if (! (minimum < maximum))
        return {};
    return { { minimum, maximum }, step };
}

//==================================================================================================
ValueHandler::ValueHandler (juce::Component& component, juce::AccessibilityRole role,
                            juce::AccessibilityActions actions, Interfaces interfaces,
                            std::function<juce::String()> titleFunction)
    : juce::AccessibilityHandler (component, role, std::move (actions), std::move (interfaces)),
      title (std::move (titleFunction))
{
}

juce::String ValueHandler::getTitle() const
{
    // Empty for the handlers interactiveValue makes, whose title is part of the spoken value.
    return title ? title() : juce::String();
}

PhraseHandler::PhraseHandler (juce::Component& component, juce::AccessibilityRole role,
                              std::function<void()> press, std::function<juce::String()> phraseFunction)
    : juce::AccessibilityHandler (component, role,
                                  juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                          std::move (press))),
      phrase (std::move (phraseFunction))
{
}

juce::String PhraseHandler::getTitle() const
{
    return phrase ? phrase() : juce::String();
}

//==================================================================================================
std::unique_ptr<juce::AccessibilityHandler> interactiveValue (juce::Component& component, const juce::String& title,
                                                              std::function<double()> getter,
                                                              std::function<void (double)> setter, double minimum,
                                                              double maximum, double step,
                                                              std::function<juce::String()> valueText,
                                                              const juce::String& description,
                                                              juce::AccessibilityRole role)
{
    // Making the handler changes the component itself: it becomes a keyboard stop here, not in the
    // control's constructor.
    component.setWantsKeyboardFocus (true);
    if (description.isNotEmpty())
        component.setDescription (description);

    // The title is spoken with every value, so a reader hears what changed and to what.
    auto spoken = [title, valueText]
    {
        // Title and text function are captured by copy, because the lambda outlives this call. The
        // text is fetched at each reading, and when it is empty the title stands alone, without a
        // trailing comma.
        const auto text = valueText ? valueText() : juce::String();
        return text.isEmpty() ? title : title + ", " + text;
    };

    // The value passes to the handler, which the component owns in turn. Whatever the functions
    // capture by reference must live as long as that handler.
    auto value = std::make_unique<LambdaValue> (std::move (getter), std::move (setter), minimum, maximum, step,
                                                std::move (spoken));
    // The title function is left empty on purpose: a title here would repeat what the value text
    // already says.
    return std::make_unique<ValueHandler> (component, role, juce::AccessibilityActions(),
                                           juce::AccessibilityHandler::Interfaces { std::move (value) },
                                           std::function<juce::String()>());
}

double stepSizeOf (const juce::Slider& slider)
{
    const auto interval = slider.getInterval();
    // A continuous slider reports a hundredth of its range: 0 to 50 gives steps of 0.5.
    return interval != 0.0 ? interval : slider.getRange().getLength() * 0.01;
}

int arrowDirection (const juce::KeyPress& key)
{
    return arrowKeyStep (key);
}

double steppedValue (const juce::Slider& slider, double current, int direction)
{
    // A step that would overshoot lands on the end: with a range of 0 to 10 and an interval of 3,
    // going up from 9 gives 10.
    return juce::jlimit (slider.getMinimum(), slider.getMaximum(), current + direction * stepSizeOf (slider));
}

//==================================================================================================
ProxySlider::ProxySlider()
{
    setSliderStyle (juce::Slider::LinearBar);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Fully transparent rather than set invisible, because an invisible component would be out of
    // reach for screen readers too.
    setAlpha (0.0f);
    // Clicks fall through to whatever is drawn beneath the proxy.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void ProxySlider::writeValue (double newValue)
{
    // Encloses the synchronous change in one gesture. An override that writes elsewhere replaces
    // this as well and has to open its own gesture if its target needs one.
    juce::Slider::ScopedDragNotification gesture (*this);
    setValue (newValue, juce::sendNotificationSync);
}

double ProxySlider::arrowTarget (double current, int direction) const
{
    return steppedValue (*this, current, direction);
}

bool ProxySlider::keyPressed (const juce::KeyPress& key)
{
    const int direction = arrowDirection (key);
    // An unused key is reported as not handled, so that it can travel on to the parent component.
    if (direction == 0)
        return false;

    // Counted from what a screen reader reads, so a proxy whose value lives elsewhere steps from
    // the live value; at either end the key does nothing (and opens no gesture).
    const double current = readValue();
    const double target = arrowTarget (current, direction);
    // At 16 in a range of 0 to 16, the up key gives 16 again and nothing is written. The key still
    // counts as handled, so it does not move something else further up.
    if (target != current)
        writeValue (target);
    return true;
}

namespace
{
/** The framework's slider value, read and written through the proxy's own functions. */
class ProxyValue : public juce::AccessibilityValueInterface
{
public:
    explicit ProxyValue (ProxySlider& s) : slider (s) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return slider.readValue(); }
    // Formats the live value from readValue, not the slider's own, so an override is heard in the
    // text too.
    juce::String getCurrentValueAsString() const override { return slider.getTextFromValue (getCurrentValue()); }

    void setValue (double newValue) override
    {
        // Unlike LambdaValue, this does not clamp. The default writeValue leaves that to
        // Slider::setValue, and an override receives the number as the reader sent it.
        if (! std::isnan (newValue))
            slider.writeValue (newValue);
    }

    void setValueAsString (const juce::String& newValue) override
    {
        // The slider's own parsing reads "nan" as 0: a text that reads as not-a-number is ignored.
        const auto text = quirn::boundedNumberText (newValue);
        // The parsed double serves only as a test. The number that is set comes from
        // getValueFromText, so a slider with its own text conversion keeps it.
        if (! std::isnan (text.getDoubleValue()))
            setValue (slider.getValueFromText (text));
    }

    AccessibleValueRange getRange() const override
    {
        if (! (slider.getMinimum() < slider.getMaximum()))
            return {};
        // The step is the one the default arrowTarget uses, so a reader's steps and the arrow keys
        // agree.
        return { { slider.getMinimum(), slider.getMaximum() }, stepSizeOf (slider) };
    }

private:
    // Not owned: the proxy owns the handler, which owns this value.
    ProxySlider& slider;
};

class ProxyHandler : public juce::AccessibilityHandler
{
public:
    explicit ProxyHandler (ProxySlider& s)
        : juce::AccessibilityHandler (s, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                      Interfaces { std::make_unique<ProxyValue> (s) }),
          slider (s)
    {
    }

    // The proxy's tooltip doubles as its help text, looked up at each request.
    juce::String getHelp() const override { return slider.getTooltip(); }

private:
    ProxySlider& slider;
};

// One slot, not owned: installing a second observer replaces the first, and an observer must be
// removed with null before it is destroyed.
Observer* observer = nullptr;
} // namespace

std::unique_ptr<juce::AccessibilityHandler> ProxySlider::createAccessibilityHandler()
{
    return std::make_unique<ProxyHandler> (*this);
}

//==================================================================================================
void setObserver (Observer* o)
{
    observer = o;
}

void announce (juce::Component& component, const juce::String& text)
{
    // Checked before the observer is told, so that a test hears nothing a screen reader would not
    // have been sent.
    if (component.getAccessibilityHandler() == nullptr)
        return;
    if (observer != nullptr)
        observer->announced (component, text);
    // The post itself is not tied to the component, which serves only as the condition above and
    // as the source named to the observer.
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high);
}

void notifyTitleChanged (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        return;
    if (observer != nullptr)
        observer->titleChanged (component);
    // Carries no text: it prompts the reader to ask for the title again, and a handler that
    // composes its title then answers with the current one.
    handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
}
} // namespace QuirnA11y
