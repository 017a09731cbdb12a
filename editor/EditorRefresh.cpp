// The editor's 60 Hz refresh: it follows the engine, the parameters and the devices.

#include "editor/PluginEditor.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
void Editor::timerCallback()
{
    updateDropdownColours();
}

void Editor::updateDropdownColours()
{
    const bool scaleOn = processorRef.engineSettings.scaleEnabled;
    auto* autoGen = processorRef.parameters.getRawParameterValue (quirn::ids::autoGen);
    const bool autoGenOn = autoGen != nullptr && autoGen->load() > 0.5f;

    if (scaleOn == shownScaleEnabled && autoGenOn == shownAutoGen && themePrimary == shownPrimary)
        return;

    shownScaleEnabled = scaleOn;
    shownAutoGen = autoGenOn;
    shownPrimary = themePrimary;

    auto recolour = [this] (TransparentDropDown* dropDown, bool on)
    {
        if (dropDown == nullptr)
            return;
        const auto c = on ? themePrimary : themePrimary.withAlpha (0.28f);
        dropDown->textColour = c;
        dropDown->box.setColour (juce::ComboBox::textColourId, c);
        dropDown->box.setColour (juce::ComboBox::arrowColourId, c);
        dropDown->repaint();
    };

    recolour (scaleDropDown.get(), scaleOn);
    recolour (autoGenDivDropDown.get(), autoGenOn);
}
