// The connection manager's actions on the devices: the device index and the connect switch act
// on the surface of the type in force, and the Launchpad is opened by its place in the list of
// paired ports.

#include "core/PluginProcessor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

void NewProjectAudioProcessor::applySurfaceDeviceIndex (int index, bool connectSwitch)
{
    if (appliedSurfaceSettings.activeSurfaceType == 1)
    {
        if (launchpadController == nullptr)
            return;

        // A Launchpad is chosen here but opened only while the connect switch is on.
        if (index == 0)
            launchpadController->getGrid().close();
        else if (connectSwitch)
            connectLaunchpad (index);

        return;
    }

    if (monomeController == nullptr)
        return;

    auto& grid = monomeController->grid;

    if (index == 0)
    {
        grid.disconnect();
        return;
    }

    // A monome is contacted as soon as it is chosen, whatever the connect switch says.
    if (index < 1 || index > (int) grid.devices.size())
        return;

    if (! grid.openReceivePort())
    {
        grid.statusText = "Could not open a UDP receive port";
        return;
    }

    grid.selectDevice (grid.devices[(size_t) index - 1]);
}

void NewProjectAudioProcessor::applySurfaceConnectSwitch (bool on, int index)
{
    if (appliedSurfaceSettings.activeSurfaceType == 1)
    {
        if (launchpadController == nullptr)
            return;

        if (! on)
            launchpadController->getGrid().close();
        else if (! launchpadController->isConnected())
            connectLaunchpad (index);

        return;
    }

    if (monomeController == nullptr)
        return;

    // Switched on, a grid already connected is blanked and found again with the others.
    monomeController->grid.disconnect();

    if (on)
        monomeController->grid.startDiscovery();
}

void NewProjectAudioProcessor::connectLaunchpad (int index)
{
    if (launchpadController == nullptr)
        return;

    auto& grid = launchpadController->getGrid();
    juce::StringArray names, ids;
    LaunchpadGrid::listDevices (names, ids);

    if (index >= 1 && index <= ids.size())
    {
        const auto& id = ids[index - 1];
        grid.openById (id.upToFirstOccurrenceOf ("|", false, false), id.fromFirstOccurrenceOf ("|", false, false));
        return;
    }

    grid.rescanAndConnect();
}
