#pragma once

// The building blocks of the screen-reader layer: a value interface made of functions, the two
// handler kinds every control and layer element uses (a value to set, or a phrase to press), the
// slider base that the layers' invisible proxies share, and the two notifications (an announcement
// and a title refresh) with a seam through which tests hear them. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace QuirnA11y
{
/** A value interface whose reading, writing and spoken text are functions. Values outside the
    range are clamped before the setter sees them; a value that is not a number is ignored. With
    no setter the value is read-only; when the range is empty (maximum at or below the minimum)
    no range is reported. */
class LambdaValue : public juce::AccessibilityValueInterface
{
public:
    LambdaValue (std::function<double()> getter, std::function<void (double)> setter, double minimum,
                 double maximum, double step, std::function<juce::String()> spokenValue);

    bool isReadOnly() const override;
    double getCurrentValue() const override;
    juce::String getCurrentValueAsString() const override;
    void setValue (double newValue) override;
    void setValueAsString (const juce::String& newValue) override;
    AccessibleValueRange getRange() const override;

private:
    std::function<double()> getter;
    std::function<void (double)> setter;
    double minimum, maximum, step;
    std::function<juce::String()> spokenValue;
};

/** A handler whose title is composed each time it is asked. */
class ValueHandler : public juce::AccessibilityHandler
{
public:
    ValueHandler (juce::Component& component, juce::AccessibilityRole role, juce::AccessibilityActions actions,
                  Interfaces interfaces, std::function<juce::String()> titleFunction);
    juce::String getTitle() const override;

private:
    std::function<juce::String()> title;
};

/** A handler for something pressed rather than set: one press action, the phrase composed each
    time it is asked. */
class PhraseHandler : public juce::AccessibilityHandler
{
public:
    PhraseHandler (juce::Component& component, juce::AccessibilityRole role, std::function<void()> press,
                   std::function<juce::String()> phrase);
    juce::String getTitle() const override;

private:
    std::function<juce::String()> phrase;
};

/** The handler of a control that is set: it makes the component a keyboard stop, sets its
    description when one is given, and speaks the title with every value ("Gate, 100"). The
    handler's own title stays empty. */
std::unique_ptr<juce::AccessibilityHandler> interactiveValue (juce::Component& component, const juce::String& title,
                                                              std::function<double()> getter,
                                                              std::function<void (double)> setter, double minimum,
                                                              double maximum, double step,
                                                              std::function<juce::String()> valueText,
                                                              const juce::String& description,
                                                              juce::AccessibilityRole role);

/** The interval a slider reports to a screen reader, as the framework's own slider does it. */
double stepSizeOf (const juce::Slider& slider);

/** An arrow key as the framework's slider takes it: +1 for up or right, -1 for down or left, 0 for
    any other key and for any key pressed with a modifier. */
int arrowDirection (const juce::KeyPress& key);

/** One arrow step of `slider` from `current` in `direction`: its reported interval, kept within
    its range. */
double steppedValue (const juce::Slider& slider, double current, int direction);

/** An invisible slider that stands in for something on screen. It speaks through the framework's
    slider conventions (role slider, its range, the text of getTextFromValue, one change gesture
    per set) but ignores a value that is not a number. Subclasses may read and write something
    other than the slider's own value. */
class ProxySlider : public juce::Slider
{
public:
    ProxySlider();

    /** The value a screen reader reads: by default the slider's. */
    virtual double readValue() const { return getValue(); }
    /** A value set by a screen reader (already known to be a number): by default the slider's,
        inside one change gesture. */
    virtual void writeValue (double newValue);

    /** The value one arrow key moves to from `current` in `direction`: by default one reported
        interval, kept within the range. A value equal to `current` means the end: the key does
        nothing. */
    virtual double arrowTarget (double current, int direction) const;

    /** The arrow keys step the value through `writeValue`, as a screen reader sets it (the
        framework's slider would set it without a change gesture). */
    bool keyPressed (const juce::KeyPress& key) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** What a test hears: the announcements and the title refreshes that would reach a screen
    reader, with the component each came from. */
struct Observer
{
    virtual ~Observer() = default;
    virtual void announced (juce::Component&, const juce::String&) {}
    virtual void titleChanged (juce::Component&) {}
};

/** Installs the observer (null removes it). Message thread. */
void setObserver (Observer* observer);

/** Posts a status message from the component, when it has a handler. */
void announce (juce::Component& component, const juce::String& text);

/** Tells screen readers that the component's title changed, when it has a handler. */
void notifyTitleChanged (juce::Component& component);
} // namespace QuirnA11y
