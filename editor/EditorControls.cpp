#include "editor/EditorControls.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** The invisible value holder of a custom-drawn control: no text box, no clicks, never seen. */
void makeHiddenSlider (juce::Slider& slider)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setInterceptsMouseClicks (false, false);
    slider.setAlpha (0.0f);
}
} // namespace

void makeInvisibleToggle (juce::ToggleButton& button, juce::Component& owner)
{
    button.setAlpha (0.0f);
    button.setClickingTogglesState (true);
    button.onClick = [&owner] { owner.repaint(); };
}

//==================================================================================================
Editor::TransparentNumberBox::TransparentNumberBox (const juce::String& suffixText) : suffix (suffixText)
{
    makeHiddenSlider (slider);
    addAndMakeVisible (slider);
    slider.onValueChange = [this] { repaint(); };

    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setPopupMenuEnabled (false);
    editor.setJustification (juce::Justification::centred);
    editor.setBorder ({});
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, textColour.withAlpha (0.3f));
    addChildComponent (editor);

    setWantsKeyboardFocus (true);
}

void Editor::TransparentNumberBox::resized()
{
    slider.setBounds (getLocalBounds());
    editor.setBounds (getLocalBounds());
}

void Editor::TransparentNumberBox::applyColour (juce::Colour colour)
{
    textColour = colour;
    overrideColour = colour.brighter (0.3f);
    editor.setColour (juce::TextEditor::textColourId, colour);
    editor.setColour (juce::TextEditor::highlightColourId, colour.withAlpha (0.3f));
    editor.applyColourToAllText (colour, true);
    repaint();
}

//==================================================================================================
Editor::TransparentDropDown::TransparentDropDown()
{
    box.setInterceptsMouseClicks (false, false);
    box.onChange = [this] { repaint(); };
    addAndMakeVisible (box);
}

void Editor::TransparentDropDown::resized()
{
    box.setBounds (getLocalBounds());
}

void Editor::TransparentDropDown::applyColours (juce::Colour text, juce::Colour background)
{
    textColour = text;
    backgroundColour = background;
    box.setColour (juce::ComboBox::textColourId, text);
    box.setColour (juce::ComboBox::arrowColourId, text);
    box.setColour (juce::ComboBox::backgroundColourId, background);
    repaint();
}

//==================================================================================================
Editor::DirectionDropDown::DirectionDropDown()
{
    box.addItem ("Fwd", 1);
    box.addItem ("Bwd", 2);
    box.addItem ("Pendulum", 3);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setInterceptsMouseClicks (false, false);
    for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                     juce::ComboBox::textColourId, juce::ComboBox::arrowColourId })
        box.setColour (id, juce::Colours::transparentBlack);
    box.onChange = [this] { repaint(); };
    addAndMakeVisible (box);
}

void Editor::DirectionDropDown::resized()
{
    box.setBounds (getLocalBounds());
}

Editor::DirectionDropDown::DirMenuItem::DirMenuItem (int directionIndex, juce::Colour accent, juce::Colour background)
    : direction (directionIndex), accentColour (accent), backgroundColour (background)
{
}

void Editor::DirectionDropDown::DirMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 70;
    idealHeight = 26;
}

//==================================================================================================
Editor::PolyDropDown::PolyDropDown()
{
    slider.setRange (0.0, 16.0, 1.0);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setAlpha (0.0f);
    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);

    box.setAlpha (0.0f);
    box.addItem (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")), 1);
    for (int i = 1; i <= 16; ++i)
        box.addItem (juce::String (i), i + 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.onChange = [this] { slider.setValue (box.getSelectedId() - 1, juce::sendNotification); };
    addAndMakeVisible (box);
}

void Editor::PolyDropDown::resized()
{
    slider.setBounds (getLocalBounds());
    box.setBounds (getLocalBounds());
}

//==================================================================================================
Editor::TextToggle::TextToggle()
{
    makeInvisibleToggle (button, *this);
    addAndMakeVisible (button);
}

void Editor::TextToggle::resized()
{
    button.setBounds (getLocalBounds());
}

void Editor::TextToggle::mouseDown (const juce::MouseEvent&)
{
    button.setToggleState (! button.getToggleState(), juce::sendNotification);
}

//==================================================================================================
void Editor::ClickButton::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==================================================================================================
Editor::ArcDial::ArcDial (const juce::String& name, bool showGlitchText) : label (name), glitchText (showGlitchText)
{
    setName (name);
    slider.setRange (1.0, 16.0, 1.0);
    slider.setValue (1.0, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setAlpha (0.0f);
    slider.setAccessible (false);
    slider.setWantsKeyboardFocus (false);
    slider.addListener (this);
    addAndMakeVisible (slider);
    setWantsKeyboardFocus (true);
}

Editor::ArcDial::~ArcDial()
{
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

//==================================================================================================
CircleSliderBase::CircleSliderBase (double initialValue, const juce::String& title)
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
    startTimerHz (60);
}

CircleSliderBase::~CircleSliderBase()
{
    stopTimer();
    slider.removeListener (this);
}

void CircleSliderBase::resized()
{
    slider.setBounds (getLocalBounds());
}
