#pragma once

// The editor's generic controls. Each keeps an invisible framework widget (slider, combo box or
// toggle button) that a parameter attachment binds, and draws its own face in the theme colours.
// What is here: the members, the inner widget and its placement, and the functions each control
// installs in itself. Faces, pointer and key input and the animations are still to come.

#include "editor/PluginEditor.h"

#include <climits>

class NewProjectAudioProcessor;

/** The invisible switch inside a custom-drawn toggle: a click flips it and repaints `owner`. */
void makeInvisibleToggle (juce::ToggleButton& button, juce::Component& owner);

/** A number drawn as text; typed entry through an inline text editor. */
class NewProjectAudioProcessorEditor::TransparentNumberBox : public juce::Component
{
public:
    explicit TransparentNumberBox (const juce::String& suffix);
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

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

    /** The box's colour rule: value, override and inline editor text in `colour`. */
    void applyColour (juce::Colour colour);
};

/** A choice drawn as text; the popup is the combo box's own menu. */
class NewProjectAudioProcessorEditor::TransparentDropDown : public juce::Component
{
public:
    TransparentDropDown();
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ComboBox box;
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour textColour { 255, 185, 1 };
    int hintIndex = -1;

    /** The drop-down's colour rule: text and arrow in `text`, body in `background`. */
    void applyColours (juce::Colour text, juce::Colour background);
};

/** The playing direction, shown as an arrow. */
class NewProjectAudioProcessorEditor::DirectionDropDown : public juce::Component
{
public:
    DirectionDropDown();
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ComboBox box;
    juce::Colour accentColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };

    class DirMenuItem : public juce::PopupMenu::CustomComponent
    {
    public:
        DirMenuItem (int directionIndex, juce::Colour accent, juce::Colour background);
        void paint (juce::Graphics&) override {}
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
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> onClick;
    juce::String label;
    bool chevronIcon = false, chevronUp = false, gearIcon = false, waveIcon = false, slotsIcon = false,
         gridIcon = false, active = false;
    juce::Colour activeColour { 255, 185, 1 };
    juce::Colour fillColour { 255, 185, 1 };
    juce::Colour iconColour { 27, 27, 27 };
};

/** The four animated step visuals share one shape: a target value and its animated image. */
class StepVisualBase : public juce::Component, public juce::Timer
{
public:
    StepVisualBase() { startTimerHz (60); }
    ~StepVisualBase() override { stopTimer(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void timerCallback() override {}

    std::function<void (float)> onChange;
    juce::Colour accentColour { 255, 185, 1 };
    float value = 0.0f;
    float shown = 0.0f;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
};

class NewProjectAudioProcessorEditor::StepsUI : public StepVisualBase {};
class NewProjectAudioProcessorEditor::OffsetUI : public StepVisualBase {};
class NewProjectAudioProcessorEditor::AccentUI : public StepVisualBase {};
class NewProjectAudioProcessorEditor::GateUI : public StepVisualBase {};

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
    void timerCallback() override {}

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
    dial of the same build. */
class CircleSliderBase : public juce::Component, public juce::Slider::Listener, public juce::Timer
{
public:
    CircleSliderBase (double initialValue, const juce::String& title);
    ~CircleSliderBase() override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void sliderValueChanged (juce::Slider*) override {}
    void timerCallback() override {}

    juce::Slider slider;
    juce::Colour drawColour { 255, 165, 0 };
    float dragStartY = 0.0f;
    double dragStartValue = 0.0;
    bool showEffective = false;
    int effectiveValue = 0;
};

class NewProjectAudioProcessorEditor::WeightBalance : public CircleSliderBase
{
public:
    WeightBalance() : CircleSliderBase (8.0, "Weight") {}
};

class NewProjectAudioProcessorEditor::HarmDensityDial : public CircleSliderBase
{
public:
    HarmDensityDial() : CircleSliderBase (16.0, "Harmonic Density") {}
};

#include "editor/FaceAndDragOut.h"
