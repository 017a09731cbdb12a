#include "editor/panels/SlotsPanel.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::SlotsPanel::SlotsPanel (NewProjectAudioProcessor& p) : processor (p)
{
}
