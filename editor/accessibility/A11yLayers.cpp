#include "editor/accessibility/A11yLayers.h"

#include "editor/panels/Panels.h"

using Editor = NewProjectAudioProcessorEditor;

Editor::A11yToggle::A11yToggle (const juce::String& name, const juce::String& description) : toggleName (name)
{
    if (description.isNotEmpty())
        setDescription (description);
    setAlpha (0.0f);
    setInterceptsMouseClicks (false, false);
    updateTitle();
    onStateChange = [this] { updateTitle(); };
}

void Editor::A11yToggle::updateTitle()
{
    const auto title = toggleName + ", " + (getToggleState() ? "on" : "off");
    if (getTitle() != title)
        setTitle (title);
}

void Editor::pruneAccessibility (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (child == nullptr)
            continue;

        // The purpose-built elements keep what they have, with everything inside them.
        if (child == sequencer.get() || child == sequencerA11y.get() || child == modMatrixA11y.get()
            || child == lfoA11y.get() || child == genParamsA11y.get() || child == slotsA11y.get()
            || child == settingsA11y.get() || dynamic_cast<A11yToggle*> (child) != nullptr)
            continue;

        const bool plainWidget = dynamic_cast<juce::Label*> (child) != nullptr
                              || dynamic_cast<juce::Slider*> (child) != nullptr
                              || dynamic_cast<juce::ToggleButton*> (child) != nullptr;
        const bool unnamedEntry = (dynamic_cast<juce::ComboBox*> (child) != nullptr
                                   || dynamic_cast<juce::TextEditor*> (child) != nullptr)
                               && child->getName().isEmpty();

        if (plainWidget || unnamedEntry)
        {
            child->setAccessible (false);
            child->setWantsKeyboardFocus (false);
        }

        pruneAccessibility (*child);
    }
}
