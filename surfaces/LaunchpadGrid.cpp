#include "surfaces/LaunchpadGrid.h"

void LaunchpadGrid::close()
{
    if (! connected)
        return;

    connected = false;
    inputSeen = false;

    if (onConnection)
        onConnection (false);
}
