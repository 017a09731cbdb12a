#include "surfaces/MonomeController.h"

MonomeController::MonomeController (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree)
{
}

MonomeController::~MonomeController()
{
    stopTimer();
    grid.clearAll();
}

void MonomeController::setRotation (int rotation)
{
    grid.setRotation (rotation);

    if (grid.isConnected())
        grid.sendToGrid ("/grid/led/all", 0);
}

void MonomeController::setVariBright (bool on)
{
    grid.setVariBright (on);

    if (grid.isConnected())
    {
        grid.clearAll();
        fullRedrawPending = true;
    }
}

void MonomeController::setBgLevel (int level)
{
    bgLevel = juce::jlimit (1, 14, level);

    if (grid.getVariBright() && grid.isConnected())
    {
        grid.clearAll();
        fullRedrawPending = true;
    }
}
