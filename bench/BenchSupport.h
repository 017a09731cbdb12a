#pragma once

// What the in-process benchmarks share: a HOME of their own and parameters set as a host sets them.

#include "core/PluginProcessor.h"
#include "core/ParameterIds.h"
#include "tests/support/XServer.h"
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

/** Modulates two of the grid's targets (Type by LFO 1, Accent by LFO 2): the grid then changes
    and repaints on every tick of the editor's refresh. */
inline void modulateGrid (NewProjectAudioProcessor& p)
{
    setParameter (p, quirn::ids::modAmount (0, 0), 80.0f);
    setParameter (p, quirn::ids::modAmount (4, 1), 60.0f);
}

/** One X server for the program: the framework keeps its connection to the first it meets. */
inline quirntest::XServer& xServer()
{
    static quirntest::XServer server;
    return server;
}
} // namespace quirnbench
