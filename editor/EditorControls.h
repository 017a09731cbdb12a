#pragma once

// The editor's generic controls. Each keeps an invisible framework widget (slider, combo box or
// toggle button) that a parameter attachment binds, and draws its own face in the theme colours.
//
// Gestures: a slider attachment sends begin and end only around the slider's own mouse drag, so a
// control that writes its slider itself opens the gesture: once per drag where it owns the slider
// (mouse down to mouse up), else once per value it sets.

#include "editor/PluginEditor.h"

#include <climits>

class NewProjectAudioProcessor;

/** The invisible switch inside a custom-drawn toggle: a click flips it and repaints `owner`. */
void makeInvisibleToggle (juce::ToggleButton& button, juce::Component& owner);

/** Sets `slider` to `value` (clamped and snapped as the slider does it) with a synchronous
    notification, wrapped in a change gesture of its own; a value the slider already holds sends
    nothing at all. */
void setSliderValueAsGesture (juce::Slider& slider, double value);

/** The editor's one rule for keys: every stop acts on plain keys only. A key pressed with Ctrl,
    Alt or Shift held is left alone (the stop reports it unused), whatever stop has the keyboard.
    Typed characters are read as the characters they are, so a digit that a keyboard layout types
    with Shift is still a digit; with Ctrl or Alt held nothing is typed. */
bool hasModifier (const juce::KeyPress& key);

/** The character a key types into a value, or 0 when Ctrl or Alt is held (see hasModifier). */
juce::juce_wchar typedCharacter (const juce::KeyPress& key);

/** Which way an arrow key steps a value: 1 for up or right, -1 for down or left, 0 for any other
    key and for any key with a modifier. */
int arrowKeyStep (const juce::KeyPress& key);

/** The arrow keys of a number: up or right adds 1, down or left subtracts 1, each step one
    gesture. False for other keys. */
bool stepSliderWithKey (juce::Slider& slider, const juce::KeyPress& key);

/** Space or Return without a modifier: the keys that act on a focused button or switch as a
    click does. */
bool isPressKey (const juce::KeyPress& key);

/** The item index an arrow step of `step` (1 or -1) leads to in `box`: the next or previous
    item, stopping at the ends; with nothing selected the first or the last. -1 for an empty box. */
int comboBoxArrowTarget (const juce::ComboBox& box, int step);

/** The arrow keys of the drop-downs: up or right selects the next item, down or left the previous
    one, stopping at the ends; with nothing selected the first or the last. False for other keys
    and for an empty box. */
bool stepComboBoxWithKey (juce::ComboBox& box, const juce::KeyPress& key);

/** The direction arrow of the direction drop-down and its menu items: direction 0 points right,
    1 left, 2 both ways; heads of 0.55 r (0.5 r for both ways). */
void drawDirectionArrow (juce::Graphics& g, int direction, juce::Point<float> centre, float radius,
                         float strokeWidth, juce::Colour colour);

/** A number drawn as text; typed entry through an inline text editor. */
class NewProjectAudioProcessorEditor::TransparentNumberBox : public juce::Component
{
public:
    explicit TransparentNumberBox (const juce::String& suffix);
    ~TransparentNumberBox() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    /** With a `keyboardHome`, the keyboard given to the box goes on to its home by the
        framework's own focus rule, a click's too, also when its keyboard move is made later
        (see ClickKeyboard). */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    juce::Slider slider;
    juce::String suffix;
    juce::String accessibleTitle, accessibleDescription;
    juce::Colour textColour { 255, 185, 1 };
    float fontHeight = 14.0f;
    bool showNoteName = false;
    int decimals = 0;
    int displayOverride = INT_MIN;
    juce::Colour overrideColour { 255, 185, 1 };
    float dragStartY = 0.0f;
    double dragStartValue = 0.0;
    double defaultValue = 0.0;
    juce::TextEditor editor;
    juce::StringArray noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    /** The gesture of the drag in progress (mouse down to mouse up). */
    std::unique_ptr<juce::Slider::ScopedDragNotification> dragGesture;

    /** The Tab stop that carries this box's value when the box is not one itself (a step column's
        visual above its box): a click on the box gives it the keyboard, and it gets the keyboard
        back when a typed entry ends. */
    juce::Component* keyboardHome = nullptr;

    /** The box's colour rule: value, override and inline editor text in `colour`. */
    void applyColour (juce::Colour colour);
    /** The text the box shows now (empty while typing). */
    juce::String displayText() const;
    /** Typed entry: the trimmed text, when not empty, as a number clamped to the range. */
    void commitTypedText();
    void cancelTypedText();

private:
    /** Hides the inline editor; when it had the keyboard, the keyboard goes to `keyboardHome`. */
    void endTypedEntry();
};

/** A choice drawn as text; the popup is the combo box's own menu. */
class NewProjectAudioProcessorEditor::TransparentDropDown : public juce::Component
{
public:
    TransparentDropDown();
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void focusLost (FocusChangeType) override;

    juce::ComboBox box;
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour textColour { 255, 185, 1 };
    int hintIndex = -1;

    /** The id of an item that does something rather than stand for a value (0: none), such as
        one that opens a window. The arrow keys may land on it and show it, but it is chosen
        only by Space or Return while it shows, or by a click in the menu; leaving it with the
        arrows, or taking the keyboard elsewhere, goes back to the item shown before. */
    int actionItemId = 0;

    /** The drop-down's colour rule: text and arrow in `text`, body in `background`. */
    void applyColours (juce::Colour text, juce::Colour background);

private:
    int idBeforeActionItem = 0;
    bool showsActionItem() const;
    /** Shows `id` without telling the owner. */
    void showQuietly (int id);
};

/** The playing direction, shown as an arrow. */
class NewProjectAudioProcessorEditor::DirectionDropDown : public juce::Component
{
public:
    DirectionDropDown();
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ComboBox box;
    juce::Colour accentColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };

    class DirMenuItem : public juce::PopupMenu::CustomComponent
    {
    public:
        DirMenuItem (int directionIndex, juce::Colour accent, juce::Colour background);
        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;

        int direction = 0;
        juce::Colour accentColour, backgroundColour;
    };
};

/** The polymeter reset 0..16, 0 shown as infinity. */
class NewProjectAudioProcessorEditor::PolyDropDown : public juce::Component
{
public:
    PolyDropDown();
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Slider slider;
    juce::ComboBox box;
    juce::Colour textColour { 255, 185, 1 };
};

/** An on/off switch in one of five looks. */
class NewProjectAudioProcessorEditor::TextToggle : public juce::Component
{
public:
    TextToggle();
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

    /** What a press, Space or Return and a screen reader's press all do: flip the switch. */
    void flip();

    juce::ToggleButton button;
    juce::Colour textColour { 255, 185, 1 };
    juce::String onText { "On" }, offText { "Off" };
    juce::String accessibleTitle, accessibleDescription;
    bool pillStyle = false, autoStyle = false, gridStyle = false, syncStyle = false;
    juce::String pillText;
    juce::Colour onColour { 255, 185, 1 };
    juce::Colour offColour { 27, 27, 27 };
};

/** An icon or text button. */
class NewProjectAudioProcessorEditor::ClickButton : public juce::Component
{
public:
    ClickButton() = default;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> onClick;
    juce::String label;
    bool chevronIcon = false, chevronUp = false, gearIcon = false, waveIcon = false, slotsIcon = false,
         gridIcon = false, active = false;
    juce::Colour activeColour { 255, 185, 1 };
    juce::Colour fillColour { 255, 185, 1 };
    juce::Colour iconColour { 27, 27, 27 };
};

/** The four animated step visuals share one shape: a target value and its animated image. A drag
    or the wheel hands a new value to `onChange` (the owner's setter); `value` changes only when the
    owner writes it back. */
class StepVisualBase : public juce::Component, public juce::Timer
{
public:
    StepVisualBase (float minimum, float maximum, float pixelsToValue, float settleDistance);
    ~StepVisualBase() override { stopTimer(); }
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void (float)> onChange;
    /** The number box of the same value: the visual is the column's Tab stop, and the box takes
        its keys (arrows step it, digits start its typed entry). */
    NewProjectAudioProcessorEditor::TransparentNumberBox* entryBox = nullptr;
    juce::Colour accentColour { 255, 185, 1 };
    float value = 0.0f;
    float shown = 0.0f;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;

    const float minimum, maximum, pixelsToValue, settleDistance;
    /** The `shown` of the last repaint: a visual at rest repaints nothing. */
    float paintedShown = -1.0f;

protected:
    /** One tick of the animation of `shown` towards `value`. */
    virtual void moveShown();
};

class NewProjectAudioProcessorEditor::StepsUI : public StepVisualBase
{
public:
    StepsUI() : StepVisualBase (1.0f, 16.0f, 0.1f, 0.01f) {}
    void paint (juce::Graphics&) override;
};

/** The offset is circular: it animates the short way round across 15 to 0. */
class NewProjectAudioProcessorEditor::OffsetUI : public StepVisualBase
{
public:
    OffsetUI() : StepVisualBase (0.0f, 15.0f, 0.1f, 0.001f) {}
    void paint (juce::Graphics&) override;

protected:
    void moveShown() override;
};

class NewProjectAudioProcessorEditor::AccentUI : public StepVisualBase
{
public:
    AccentUI() : StepVisualBase (0.0f, 100.0f, 0.5f, 0.1f) {}
    void paint (juce::Graphics&) override;
};

class NewProjectAudioProcessorEditor::GateUI : public StepVisualBase
{
public:
    GateUI() : StepVisualBase (0.0f, 200.0f, 1.0f, 0.1f) {}
    void paint (juce::Graphics&) override;
};

/** The large "type" and "density" dials. */
class NewProjectAudioProcessorEditor::ArcDial : public juce::Component,
                                                public juce::Slider::Listener,
                                                public juce::Timer
{
public:
    ArcDial (const juce::String& name, bool showGlitchText);
    ~ArcDial() override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onValueChange;
    juce::String label;
    juce::String description;
    int minValue = 1, maxValue = 16;
    int effectiveValue = -100000;
    float target = 8.0f, shown = 8.0f;
    bool animating = false;
    bool glitchText = false;
    const juce::StringArray* glitchTexts = nullptr;
    float fontHeight = 18.0f;
    juce::Slider slider;
    double defaultValue = 0.0;
    juce::String typedDigits;
    double lastKeyTime = 0.0;
    juce::Colour arcColour { 255, 185, 1 };
    juce::Colour textColour { 255, 185, 1 };
};

/** The balance of the Quirn voice's two lines (Counterpoint only), and the harmonic density
    dial of the same build: a vertical drag of 10 pixels per step, typed digits, a double-click
    back to the resting value. */
class CircleSliderBase : public juce::Component, public juce::Slider::Listener, public juce::Timer
{
public:
    CircleSliderBase (double initialValue, const juce::String& title);
    ~CircleSliderBase() override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override { repaint(); }
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Slider slider;
    juce::Colour drawColour { 255, 165, 0 };
    juce::Colour secondaryColour { 177, 177, 177 };
    float dragStartY = 0.0f;
    double dragStartValue = 0.0;
    bool showEffective = false;
    int effectiveValue = 0;
    juce::String typedDigits;
    double lastKeyTime = 0.0;
    float shown = 0.0f;

    /** The value a double-click restores (8 for the weight, 16 for the harmonic density). */
    const double resetValue;
    /** The gesture of the drag in progress (mouse down to mouse up). */
    std::unique_ptr<juce::Slider::ScopedDragNotification> dragGesture;

protected:
    /** The share of `shown` in 1..16 as 0..1. */
    float shownFraction() const noexcept;
};

class NewProjectAudioProcessorEditor::WeightBalance : public CircleSliderBase
{
public:
    WeightBalance() : CircleSliderBase (8.0, "Weight") {}
    void paint (juce::Graphics&) override;
};

class NewProjectAudioProcessorEditor::HarmDensityDial : public CircleSliderBase
{
public:
    HarmDensityDial() : CircleSliderBase (16.0, "Harmonic Density") {}
    void paint (juce::Graphics&) override;
};

/** Typed digits with a 1200 ms restart, shared by the dials: what a key does to `digits`. */
struct TypedDigitEntry
{
    enum class Result { notUsed, used, apply };

    /** `allowMinus`: "-" toggles a leading minus. `maxLengthBeforeAppend`: a digit is appended
        only while the entry is at most this long. `now` in milliseconds. */
    static Result handleKey (const juce::KeyPress& key, juce::String& digits, double& lastKeyTime, double now,
                             bool allowMinus, int maxLengthBeforeAppend);
};

#include "editor/FaceAndDragOut.h"
