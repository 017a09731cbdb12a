#pragma once

// What the in-process benchmarks share: a HOME of their own and parameters set as a host sets them.

#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"

namespace quirnbench
{
/** Points HOME at a scratch folder for the rest of the program, so no user's settings file is
    read or written. */
inline void useScratchHome()
{
    static quirntest::ScopedHome home;
}

/** Sets a parameter the way a host does, in the parameter's own range; an unknown ID is ignored. */
inline void setParameter (NewProjectAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace quirnbench
