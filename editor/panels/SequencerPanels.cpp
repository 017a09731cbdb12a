#include "editor/panels/SequencerPanels.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::SequencerComponent::SequencerComponent (NewProjectAudioProcessor& p) : processor (p)
{
}

void Editor::SequencerComponent::setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;
    repaint();
}

//==================================================================================================
Editor::EditTab::EditTab (const juce::String& labelText, bool hasRandomizeToggle) : label (labelText), longName (labelText)
{
    if (hasRandomizeToggle)
    {
        randomizeToggle = std::make_unique<juce::ToggleButton>();
        makeInvisibleToggle (*randomizeToggle, *this);
        addAndMakeVisible (*randomizeToggle);
    }
}

void Editor::EditTab::resized()
{
    // The randomise switch is the square at the tab's right end.
    if (randomizeToggle != nullptr)
    {
        const int side = juce::jmin (getHeight(), 22);
        randomizeToggle->setBounds (getWidth() - side - 2, (getHeight() - side) / 2, side, side);
    }
}

void Editor::EditTab::mouseDown (const juce::MouseEvent&)
{
    if (onSelect)
        onSelect();
}

//==================================================================================================
Editor::CpVoiceTabs::CpVoiceTabs()
{
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
    {
        makeInvisibleToggle (*toggle, *this);
        addAndMakeVisible (*toggle);
    }
}

void Editor::CpVoiceTabs::resized()
{
    // Three equal tabs, each with its randomise switch at its right end.
    const int w = getWidth() / 3;
    const int side = juce::jmin (getHeight(), 20);
    int i = 0;
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
    {
        toggle->setBounds (w * (i + 1) - side - 2, (getHeight() - side) / 2, side, side);
        ++i;
    }
}

//==================================================================================================
Editor::PianoToggle::PianoToggle()
{
    makeInvisibleToggle (button, *this);
    addAndMakeVisible (button);
}

void Editor::PianoToggle::resized()
{
    button.setBounds (getLocalBounds());
}
