#include "surfaces/MonomeGrid.h"

void MonomeGrid::setRotation (int quarterTurns) noexcept
{
    rotation = quarterTurns & 3;
    invalidateLedCache();
}

void MonomeGrid::invalidateLedCache() noexcept
{
    ledCacheValid = false;
}

void MonomeGrid::clearAll()
{
    ledLevels.fill (0);
    ledCacheValid = true;
    sendToGrid ("/grid/led/all", 0);
}

void MonomeGrid::sendToGrid (const juce::String& address, int value)
{
    if (! connected)
        return;

    sender.send (juce::OSCMessage (juce::OSCAddressPattern (prefix + address), value));
}
