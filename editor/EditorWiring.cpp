// The functions the editor installs in the settings panel, its screen-reader layer and the two
// control-surface controllers.

#include "editor/PluginEditor.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/LaunchpadGrid.h"
#include "surfaces/MonomeController.h"
#include "surfaces/MonomeGrid.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** Runs `body` on the message thread with the editor, if it still exists and has its settings
    panel by then. Safe to call from any thread: it only posts. */
void postToEditor (const juce::WeakReference<juce::Component>& weak, std::function<void (Editor&)> body)
{
    // The weak reference is resolved inside the posted message, not here, so an editor deleted
    // between the post and the run is simply skipped. The caller has usually returned by then, so
    // `body` must hold what it needs by value.
    juce::MessageManager::callAsync ([weak, body = std::move (body)]
    {
        // The reference is typed to the Component base, hence the cast. A cleared reference gives
        // null, and the dynamic_cast passes that null on.
        if (auto* editor = dynamic_cast<Editor*> (weak.get()))
            if (editor->settingsPanel != nullptr)
                body (*editor);
    });
}
} // namespace

// Dereferences settingsPanel without a test, so the panel must exist before this runs. The
// handlers capture only `this` and fetch the panel again when called, so none of them holds on to
// the local reference `panel`.
void Editor::installSettingsHooks()
{
    auto& panel = *settingsPanel;

    panel.onOpenStateChanged = [this] { closeSettings(); };
    panel.onHidden = [this]
    {
        if (settingsPanel != nullptr)
            settingsPanel->setVisible (false);
    };

    // 1 is the Launchpad and any other value the monome. The handler reads shownSurface but does
    // not set it: whoever calls it sets that first, because the listing functions fill the
    // drop-down only for the surface being shown.
    panel.onSurfaceTypeChanged = [this] (int type)
    {
        auto& p = *settingsPanel;
        if (type == 1)
        {
            // Both arrays are thrown away here. listLaunchpadPairs is called for what it does on
            // the side, storing the lists in the panel and filling the drop-down.
            juce::StringArray names, ids;
            listLaunchpadPairs (names, ids);
            auto* launchpad = processorRef.getLaunchpadController();
            p.launchpadConnected = launchpad != nullptr && launchpad->isConnected();
        }
        else
        {
            auto* monome = processorRef.getMonomeController();
            listMonomeDevices();
            p.monomeConnected = monome != nullptr && monome->isConnected();
        }
        p.repaint();
        // The type goes both to the settings file and to the parameter. applyInitialSurfaceState
        // later falls back on the stored setting when it finds no Launchpad, and compares its
        // result with the parameter.
        processorRef.writeSetting ("surfaceType", type);
        setParameterInGesture (quirn::ids::surfaceType, (float) type);
    };

    // One button both connects and disconnects. A connected grid is dropped, otherwise the device
    // chosen in the drop-down is connected, and with no usable choice a discovery starts.
    panel.onMonomeConnect = [this]
    {
        auto* monome = processorRef.getMonomeController();
        if (monome == nullptr)
            return;
        auto& grid = monome->getGrid();
        if (grid.connected)
        {
            grid.disconnect();
            return;
        }

        const auto& p = *settingsPanel;
        // fillDeviceBox numbers the items from 1, and a selected id of 0 means no selection. Item
        // 3 therefore gives index 2, while no selection gives -1, which fails the range test below
        // and leaves the id empty.
        const int choice = p.surfaceDeviceBox != nullptr ? p.surfaceDeviceBox->box.getSelectedId() - 1 : -1;
        const auto id = juce::isPositiveAndBelow (choice, p.monomeDeviceIds.size()) ? p.monomeDeviceIds[choice]
                                                                                   : juce::String();
        if (id.isNotEmpty())
        {
            connectMonomeDevice (id);
            return;
        }

        // Nothing chosen: ask serialosc, and connect whatever it reports.
        grid.disconnect();
        grid.startDiscovery();
    };

    // Only sends the request. The list is refreshed by the onDevicesChanged hook from
    // installSurfaceHooks once the grid reports its devices.
    panel.onMonomeRescan = [this]
    {
        if (auto* monome = processorRef.getMonomeController())
            monome->getGrid().requestDeviceList();
    };

    // Works as a toggle like the monome handler, but opening returns its result at once, so the
    // panel's flag is set right here as well as through onConnectionChanged.
    panel.onLaunchpadConnect = [this]
    {
        auto* launchpad = processorRef.getLaunchpadController();
        if (launchpad == nullptr)
            return;
        auto& p = *settingsPanel;
        auto& grid = launchpad->getGrid();
        if (grid.isConnected())
        {
            grid.close();
            p.launchpadConnected = false;
            p.repaint();
            return;
        }

        const int choice = p.surfaceDeviceBox != nullptr ? p.surfaceDeviceBox->box.getSelectedId() - 1 : -1;
        const auto id = juce::isPositiveAndBelow (choice, p.launchpadIds.size()) ? p.launchpadIds[choice]
                                                                                : juce::String();
        // A device id holds two parts joined by "|" and is split at the first one, so "a|b" is
        // opened as "a" and "b". An id without the bar would pass whole as the first part, with an
        // empty second part. An empty id leaves the choice to rescanAndConnect.
        const bool opened = id.isNotEmpty()
                                ? grid.openById (id.upToFirstOccurrenceOf ("|", false, false),
                                                 id.fromFirstOccurrenceOf ("|", false, false))
                                : grid.rescanAndConnect();
        p.launchpadConnected = opened || grid.isConnected();
        p.repaint();
    };

    panel.onLaunchpadRescan = [this]
    {
        auto& p = *settingsPanel;
        juce::StringArray names, ids;
        LaunchpadGrid::listDevices (names, ids);

        auto* monome = processorRef.getMonomeController();
        const bool monomeConnected = monome != nullptr && monome->isConnected();
        // A found Launchpad takes over the panel only if it is not shown already and no monome is
        // connected, so a rescan never moves the user away from a monome in use.
        if (! ids.isEmpty() && p.shownSurface != 1 && ! monomeConnected)
        {
            // Must be set before the handler is called: listLaunchpadPairs leaves the drop-down
            // alone unless shownSurface is already 1.
            p.shownSurface = 1;
            p.repaint();
            if (p.onSurfaceTypeChanged)
                p.onSurfaceTypeChanged (1);
        }

        p.launchpadNames = names;
        p.launchpadIds = ids;
        if (p.shownSurface == 1 && p.surfaceDeviceBox != nullptr)
            fillDeviceBox (names);
    };

    panel.onRotationChanged = [this] (int rotation)
    {
        if (auto* monome = processorRef.getMonomeController())
        {
            monome->setRotation (rotation);
            // The mask keeps the panel's copy within 0 to 3, so 4 is shown as 0 and 5 as 1.
            settingsPanel->rotation = rotation & 3;
            settingsPanel->repaint();
        }
        // Stored even when there is no controller, so the choice is not lost.
        processorRef.writeSetting ("monomeRotation", rotation);
        setParameterInGesture (quirn::ids::gridRotation, (float) rotation);
    };

    panel.onVariBrightChanged = [this] (bool on)
    {
        if (auto* monome = processorRef.getMonomeController())
            monome->setVariBright (on);
        processorRef.writeSetting ("monomeBrightness", on);
        setParameterInGesture (quirn::ids::gridVariBright, on ? 1.0f : 0.0f);
    };

    panel.onBackgroundLevelChanged = [this] (int level)
    {
        if (auto* monome = processorRef.getMonomeController())
        {
            monome->setBgLevel (level);
            // Only a connected grid in vari-bright mode is cleared and marked for a full redraw.
            // In any other case the new level is just handed to the controller and stored.
            if (monome->getVariBright() && monome->isConnected())
            {
                monome->getGrid().clearAll();
                monome->needsFullRedraw = true;
            }
        }
        processorRef.writeSetting ("monomeBgLevel", level);
        setParameterInGesture (quirn::ids::gridBgLevel, (float) level);
    };

    // `output` counts from 0 while the parameter ids count from 1. Output 0 with channel 20
    // therefore sets cpChan (1) to 16, the upper limit.
    panel.onVoiceChannelChanged = [this] (int output, int channel)
    {
        setParameterInGesture (quirn::ids::cpChan (output + 1), (float) juce::jlimit (1, 16, channel));
    };
    // The limit is three octaves either way, and applyInitialSurfaceState applies the same one
    // when it fills the panel.
    panel.onVoiceTransposeChanged = [this] (int output, int semitones)
    {
        setParameterInGesture (quirn::ids::cpTrans (output + 1), (float) juce::jlimit (-36, 36, semitones));
    };
    panel.onVoiceMuteChanged = [this] (int output, bool muted)
    {
        if (auto* parameter = processorRef.parameters.getParameter (quirn::ids::cpMute (output)))
        {
            // setValueNotifyingHost takes a normalised value, so off and on are 0 and 1. The begin
            // and end calls bracket it so that the host sees one complete edit.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (muted ? 1.0f : 0.0f);
            parameter->endChangeGesture();
        }
    };

    panel.onMidiOutputChosen = [this] (juce::String name)
    {
        processorRef.openMidiOutput (name);
        // The parameter holds the position in the name list plus one, with 0 for no output: the
        // second name gives 2. indexOf returns -1 for a name that is not listed, which also ends
        // up as 0.
        const int index = processorRef.getMidiOutputNames().indexOf (name) + 1;
        setParameterInGesture (quirn::ids::midiOutIndex, (float) (name.isEmpty() ? 0 : index));
    };

    // The toggle's attachment has set it already: bring the mirror and the colours in step now,
    // so a project that has the slide controller on does not open with its number dimmed.
    if (panel.slideCcToggle != nullptr)
    {
        // JUCE calls onStateChange for hovering and pressing as well as for toggling.
        // refreshSlideColours can take all of these calls because it returns early while the
        // toggle's value is unchanged.
        panel.slideCcToggle->button.onStateChange = [this] { refreshSlideColours(); };
        refreshSlideColours();
    }
}

void Editor::refreshSlideColours()
{
    if (settingsPanel == nullptr || settingsPanel->slideCcToggle == nullptr)
        return;

    auto& p = *settingsPanel;
    const bool on = p.slideCcToggle->button.getToggleState();
    // slideCcOn records the state last applied to the colours. Because of this return, a change of
    // primaryColour, outputChosen or counterpointMode alone does not recolour the boxes here.
    if (on == p.slideCcOn)
        return;

    p.slideCcOn = on;
    const auto dimmed = p.primaryColour.withAlpha (0.28f);
    if (p.slideCcNumberBox != nullptr)
        p.slideCcNumberBox->applyColour (p.slideCcOn ? p.primaryColour : dimmed);
    // The channel box follows the output and the counterpoint mode, not the toggle: it gets the
    // full colour only when an output is chosen and counterpoint mode is off.
    if (p.midiChannelBox != nullptr)
        p.midiChannelBox->applyColour (! p.counterpointMode && p.outputChosen ? p.primaryColour : dimmed);
    p.slideCcToggle->repaint();
    p.repaint();
}

//==================================================================================================
// The settings screen-reader layer's requests. Each does nothing without the settings panel.

void Editor::settingsSurfaceTypeRequested (int type)
{
    if (settingsPanel == nullptr)
        return;
    auto& p = *settingsPanel;
    // Set before the handler runs, which needs it to decide whether the drop-down may be refilled.
    p.shownSurface = juce::jlimit (0, 1, type);
    p.repaint();
    if (p.onSurfaceTypeChanged)
        p.onSurfaceTypeChanged (type);
}

// The panel's connect handlers are toggles, whereas this request names the state that is wanted.
// Each is called only when that state differs from the present one. Without the comparison, asking
// to connect a connected device would disconnect it.
void Editor::settingsConnectRequested (bool wanted)
{
    if (settingsPanel == nullptr)
        return;
    auto& p = *settingsPanel;
    if (p.shownSurface == 1)
    {
        auto* launchpad = processorRef.getLaunchpadController();
        const bool connected = launchpad != nullptr && launchpad->isConnected();
        if (wanted != connected && p.onLaunchpadConnect)
            p.onLaunchpadConnect();
    }
    else
    {
        auto* monome = processorRef.getMonomeController();
        const bool connected = monome != nullptr && monome->isConnected();
        if (wanted != connected && p.onMonomeConnect)
            p.onMonomeConnect();
    }
}

void Editor::settingsRescanRequested()
{
    if (settingsPanel == nullptr)
        return;
    auto& p = *settingsPanel;
    // The rescan follows the surface type in the applied settings, not the page the panel is
    // showing.
    const bool launchpad = (int) processorRef.appliedSurfaceSettings.activeSurfaceType == 1;
    // The chosen handler is tested before the call because calling an empty std::function throws.
    if (launchpad ? (bool) p.onLaunchpadRescan : (bool) p.onMonomeRescan)
        (launchpad ? p.onLaunchpadRescan : p.onMonomeRescan)();
}

// `choice` is a drop-down item id, counted from 1, with 0 for none. On the monome page it connects
// or disconnects straight away. On the Launchpad page it only moves the selection, and the connect
// handler reads that later.
void Editor::settingsSurfaceDeviceRequested (int choice)
{
    if (settingsPanel == nullptr)
        return;
    auto& p = *settingsPanel;
    if (p.surfaceDeviceBox != nullptr)
    {
        p.surfaceDeviceBox->box.setSelectedId (choice, juce::dontSendNotification);
        p.surfaceDeviceBox->repaint();
    }
    p.repaint();

    auto* monome = processorRef.getMonomeController();
    if (p.shownSurface != 0 || monome == nullptr)
        return;

    auto& grid = monome->getGrid();
    // Choice 2 connects devices[1]. A choice past the end of the grid's current list does nothing.
    if (choice == 0)
        grid.disconnect();
    else if (choice >= 1 && choice <= (int) grid.devices.size())
        connectMonomeDevice (grid.devices[(size_t) choice - 1].id);
}

void Editor::settingsMidiOutputRequested (int choice)
{
    if (settingsPanel == nullptr || ! settingsPanel->onMidiOutputChosen)
        return;
    const auto names = processorRef.getMidiOutputNames();
    // Anything below 1 closes the choice with an empty name, which the handler stores as 0. Choice
    // 2 passes names[1], and a number beyond the list is ignored.
    if (choice < 1)
        settingsPanel->onMidiOutputChosen ({});
    else if (choice <= names.size())
        settingsPanel->onMidiOutputChosen (names[choice - 1]);
}

// This and the next two requests go through the panel's own handlers, so the controller, the
// settings file and the parameter are updated just as for a change made in the panel.
void Editor::settingsRotationRequested (int rotation)
{
    if (settingsPanel != nullptr && settingsPanel->onRotationChanged)
        settingsPanel->onRotationChanged (rotation);
}

void Editor::settingsVariBrightRequested (bool on)
{
    if (settingsPanel != nullptr && settingsPanel->onVariBrightChanged)
        settingsPanel->onVariBrightChanged (on);
}

void Editor::settingsBackgroundLevelRequested (int level)
{
    if (settingsPanel != nullptr && settingsPanel->onBackgroundLevelChanged)
        settingsPanel->onBackgroundLevelChanged (level);
}

// Needs settingsA11y to exist. The panel is looked up only when a request arrives, so these hooks
// can be installed before it is there.
void Editor::installSettingsA11yHooks()
{
    // The layer's elements do what the drawer's own controls do.
    auto& layer = *settingsA11y;
    layer.onRescanRequested = [this] { settingsRescanRequested(); };
    layer.onSurfaceTypeRequested = [this] (int type) { settingsSurfaceTypeRequested (type); };
    layer.onConnectRequested = [this] (bool wanted) { settingsConnectRequested (wanted); };
    layer.onSurfaceDeviceRequested = [this] (int choice) { settingsSurfaceDeviceRequested (choice); };
    layer.onMidiOutputRequested = [this] (int index) { settingsMidiOutputRequested (index); };
    layer.onRotationRequested = [this] (int rotation) { settingsRotationRequested (rotation); };
    layer.onVariBrightRequested = [this] (bool on) { settingsVariBrightRequested (on); };
    layer.onBackgroundLevelRequested = [this] (int level) { settingsBackgroundLevelRequested (level); };
}

//==================================================================================================
void Editor::installSurfaceHooks()
{
    if (auto* monome = processorRef.getMonomeController())
    {
        monome->onConnectionChanged = [weak = weakThis()] (bool connected)
        {
            postToEditor (weak, [connected] (Editor& editor)
            {
                auto& panel = *editor.settingsPanel;
                panel.monomeConnected = connected;
                panel.repaint();
                if (connected)
                    if (auto* controller = editor.processorRef.getMonomeController())
                    {
                        // The size is read when the message runs, from a controller fetched anew.
                        // After a disconnect the panel keeps the last size it was given.
                        panel.gridWidth = controller->getGrid().width;
                        panel.gridHeight = controller->getGrid().height;
                        panel.repaint();
                    }
            });
        };

        // A scan's replies come in bursts: one refresh waits at a time, and it lists what the
        // grid holds when it runs.
        monome->onDevicesChanged = [weak = weakThis(), pending = monomeListRefreshPending]
        {
            // exchange returns the previous value. The first reply of a burst gets false and posts
            // a refresh, and the following ones get true and leave until the flag is cleared.
            if (pending->exchange (true))
                return;
            juce::MessageManager::callAsync ([weak, pending]
            {
                // Cleared before the list is read, so a reply that comes in during the listing
                // posts another refresh instead of being missed. It is also cleared when the
                // editor no longer exists, so the flag cannot stay set.
                pending->store (false);
                if (auto* editor = dynamic_cast<Editor*> (weak.get()))
                    if (editor->settingsPanel != nullptr)
                        editor->listMonomeDevices();
            });
        };

        // The answers fill the device list within the first second; the delayed refreshes show it.
        monome->getGrid().requestDeviceList();
    }

    if (auto* launchpad = processorRef.getLaunchpadController())
    {
        launchpad->onConnectionChanged = [weak = weakThis()] (bool connected)
        {
            postToEditor (weak, [connected] (Editor& editor)
            {
                editor.settingsPanel->launchpadConnected = connected;
                editor.settingsPanel->repaint();
            });
        };
    }
}

// Copies the controllers' and the processor's state into the panel, then picks the surface to
// show. installSettingsHooks should have run first: without onSurfaceTypeChanged the surface
// parameter is not brought in line with that pick.
void Editor::applyInitialSurfaceState()
{
    auto& panel = *settingsPanel;
    auto* monome = processorRef.getMonomeController();

    panel.monomeConnected = monome != nullptr && monome->isConnected();
    if (monome != nullptr)
    {
        panel.rotation = monome->getRotation() & 3;
        panel.variBright = monome->getVariBright();
        // The panel's range is 1 to 14, so a controller level of 0 shows as 1 and 15 shows as 14.
        panel.backgroundLevel = juce::jlimit (1, 14, monome->getBgLevel());
        // The grid keeps a size even before any device reported one; the panel shows 0 until then.
        if (monome->isConnected())
        {
            panel.gridWidth = monome->getGrid().width;
            panel.gridHeight = monome->getGrid().height;
        }
    }
    for (int n = 0; n < 4; ++n)
    {
        panel.voiceChannels[n] = juce::jlimit (1, 16, (int) processorRef.cpChannels[n].load());
        panel.voiceTransposes[n] = juce::jlimit (-36, 36, (int) processorRef.cpTransposes[n]);
        panel.voiceMutes[n] = processorRef.cpMutes[n];
    }
    panel.repaint();

    // The shown surface: the Launchpad when one is plugged in or connected, else the user's last choice.
    juce::StringArray names, ids;
    LaunchpadGrid::listDevices (names, ids);
    auto* launchpad = processorRef.getLaunchpadController();
    const bool launchpadConnected = launchpad != nullptr && launchpad->isConnected();
    // A Launchpad that is listed or connected wins over the stored setting. The setting is limited
    // to 0 or 1, and the settings file is dereferenced untested, so it must exist.
    const int v = ! ids.isEmpty() || launchpadConnected
                    ? 1
                    : juce::jlimit (0, 1, NewProjectAudioProcessor::readSettingInt (*processorRef.getSettingsFile(),
                                                                                    "surfaceType", 1));
    panel.shownSurface = v;

    auto* rawType = processorRef.parameters.getRawParameterValue (quirn::ids::surfaceType);
    // Called only when the parameter disagrees, so that opening the editor does not rewrite the
    // setting or send the host a change when nothing is different.
    if (rawType != nullptr && (int) rawType->load() != v && panel.onSurfaceTypeChanged)
        panel.onSurfaceTypeChanged (v);

    if (v == 1)
    {
        panel.launchpadNames = names;
        panel.launchpadIds = ids;
        if (panel.surfaceDeviceBox != nullptr && panel.shownSurface == 1)
            fillDeviceBox (names);
        panel.launchpadConnected = launchpadConnected;
    }
    else if (monome != nullptr)
    {
        // The request is answered later through onDevicesChanged. The listing below shows what the
        // grid knows already.
        monome->getGrid().requestDeviceList();
        listMonomeDevices();
        panel.monomeConnected = monome->isConnected();
    }
    panel.repaint();
}

// Reports failure only through the grid's statusText, so a caller gets no result to test.
void Editor::connectMonomeDevice (const juce::String& id)
{
    auto* monome = processorRef.getMonomeController();
    if (monome == nullptr)
        return;

    auto& grid = monome->getGrid();
    // The receive port comes first: if it cannot be opened, no device is selected.
    if (! grid.openReceivePort())
    {
        grid.statusText = "Could not open a UDP receive port";
        return;
    }

    // Searches the grid's present list, not the ids the panel kept, so a device that has gone
    // since the drop-down was filled ends in the message below.
    for (auto& device : grid.devices)
    {
        if (device.id == id)
        {
            grid.selectDevice (device);
            return;
        }
    }
    grid.statusText = "Device " + id + " not found in scan";
}

// Does not test settingsPanel or surfaceDeviceBox, so callers must do that first. Item ids start
// at 1 because a ComboBox keeps 0 for no selection, and the connect handlers subtract that 1
// again.
void Editor::fillDeviceBox (const juce::StringArray& names)
{
    auto& box = settingsPanel->surfaceDeviceBox->box;
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);
    // With nothing selected after the refill, the first item becomes the choice, so that the
    // connect handlers find a device. No notification is sent, as this is not a user's choice.
    if (box.getNumItems() > 0 && box.getSelectedId() == 0)
        box.setSelectedId (1, juce::dontSendNotification);
}

void Editor::listMonomeDevices()
{
    auto* monome = processorRef.getMonomeController();
    if (settingsPanel == nullptr || monome == nullptr)
        return;

    auto& panel = *settingsPanel;
    // Rebuilt in the order of the grid's devices, since a drop-down position is turned back into
    // an id by its index here.
    panel.monomeDeviceIds.clear();
    for (auto& device : monome->getGrid().devices)
        panel.monomeDeviceIds.add (device.id);

    // Both surfaces share one drop-down. The ids are stored in either case, but the items are
    // replaced only while the monome is shown, or they would overwrite the Launchpad names.
    if (panel.shownSurface == 0 && panel.surfaceDeviceBox != nullptr)
    {
        auto names = monomeDeviceNames (*monome);
        // A device without a name is listed by its id, so no item is blank.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isEmpty())
                names.set (i, panel.monomeDeviceIds[i]);
        fillDeviceBox (names);
        panel.repaint();
    }
}

// Returns the lists to the caller and also stores them in the panel, so that the names shown and
// the ids used to connect come from the same scan.
void Editor::listLaunchpadPairs (juce::StringArray& names, juce::StringArray& ids)
{
    LaunchpadGrid::listDevices (names, ids);
    auto& panel = *settingsPanel;
    panel.launchpadNames = names;
    panel.launchpadIds = ids;
    if (panel.shownSurface == 1 && panel.surfaceDeviceBox != nullptr)
        fillDeviceBox (names);
}

void Editor::refreshDeviceDropDown()
{
    if (settingsPanel == nullptr)
        return;

    auto& panel = *settingsPanel;
    // Sends no request and only shows what the grid already holds. If that is nothing, the monome
    // list and flag in the panel stay as they were.
    if (auto* monome = processorRef.getMonomeController(); monome != nullptr && ! monome->getGrid().devices.empty())
    {
        listMonomeDevices();
        panel.monomeConnected = monome->isConnected();
        panel.repaint();
    }

    juce::StringArray names, ids;
    LaunchpadGrid::listDevices (names, ids);
    // An empty scan likewise leaves the Launchpad names, ids and connection flag untouched.
    if (! ids.isEmpty())
    {
        panel.launchpadNames = names;
        panel.launchpadIds = ids;
        if (panel.shownSurface == 1 && panel.surfaceDeviceBox != nullptr)
            fillDeviceBox (names);
        auto* launchpad = processorRef.getLaunchpadController();
        panel.launchpadConnected = launchpad != nullptr && launchpad->isConnected();
        panel.repaint();
    }
}
