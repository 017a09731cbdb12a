#include "surfaces/LaunchpadController.h"

LaunchpadController::LaunchpadController()
{
    grid.onConnection = [this] (bool connected)
    {
        if (onConnectionChanged)
            onConnectionChanged (connected);
    };
}

LaunchpadController::~LaunchpadController()
{
    stopTimer();
    grid.onConnection = nullptr;
    grid.close();
}
