#pragma once

// The editor's panels: the step grid with its strip and tabs, the modulation, slots and settings
// panels.

#include "editor/panels/ModPanel.h"
#include "editor/panels/SequencerPanels.h"
#include "editor/panels/SettingsPanel.h"
#include "editor/panels/SlotsPanel.h"
