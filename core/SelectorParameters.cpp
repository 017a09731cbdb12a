// The selector parameters: a host's window onto the step cells, the modulation amounts, the LFO
// step tables and the slots. A selector picks a cell, a value parameter edits it, and after a
// selector moves, the timer writes the picked cell's value back into the value parameters.

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

namespace
{
namespace ids = quirn::ids;
using quirn::roundedInt;
using quirn::truncatedInt;
} // namespace

bool NewProjectAudioProcessor::isWindowParameter (int parameterIndex) const
{
    // Read back only when their selector moves, so an edit of the cell elsewhere leaves them
    // showing an older value; a host writing that value still means the cell to take it.
    const auto* parameter = dynamic_cast<const juce::AudioProcessorParameterWithID*> (getParameters()[parameterIndex]);
    if (parameter == nullptr)
        return false;

    const auto& id = parameter->paramID;
    return id == ids::seqNote || id == ids::seqVel || id == ids::seqGate || id == ids::seqOctave
        || id == ids::modAmountSel || id == ids::lfo (1, ids::lfoStepValue) || id == ids::lfo (2, ids::lfoStepValue);
}

void NewProjectAudioProcessor::applyWindowValueAgain (int parameterIndex)
{
    if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[parameterIndex]))
        parameterChanged (parameter->paramID, parameter->convertFrom0to1 (parameter->getValue()));
}

void NewProjectAudioProcessor::parameterChanged (const juce::String& id, float v)
{
    auto raw = [this] (const char* parameterId) { return parameters.getRawParameterValue (parameterId)->load(); };

    // Settings the project keeps that the host does not automate: it ignores their values, so
    // only the state count tells it that the project changed. (A load's values are the
    // project's own.)
    if (id == ids::midiOutChannel || id == ids::slideCcNum)
    {
        if (! isLoadingState.load (std::memory_order_relaxed))
            markStateChanged();
        return;
    }

    if (selectorGuard.load (std::memory_order_relaxed))
        return;

    // A state load moves the selectors and their value parameters together, to the values the
    // project holds: no read-back.
    const bool loading = isLoadingState.load (std::memory_order_relaxed);

    if (id == ids::seqStepSelect)
    {
        if (! loading)
            stepSelectorDirty.exchange (true);
        return;
    }

    if (id == ids::modTargetSelect || id == ids::modSourceSelect)
    {
        if (! loading)
            modSelectorDirty.exchange (true);
        return;
    }

    const bool isNote = id == ids::seqNote;
    const bool isVelocity = ! isNote && id == ids::seqVel;
    const bool isGate = ! isNote && ! isVelocity && id == ids::seqGate;
    const bool isOctave = ! isNote && ! isVelocity && ! isGate && id == ids::seqOctave;

    if (isNote || isVelocity || isGate || isOctave)
    {
        // A state load sets every value parameter in turn; those values are not edits of the
        // cell that happens to be selected.
        if (loading)
            return;

        const quirn::ScopedFlag guard (selectorGuard);
        const int step = juce::jlimit (0, 15, truncatedInt (raw (ids::seqStepSelect)) - 1);
        const int noteRow = engineSettings.type - 1;
        const int rhythmRow = engineSettings.density - 1;
        const int r = roundedInt (v);
        const auto view = editView.load();

        // The host set its own parameter and knows it did (it saves and replays it): the cell it
        // moves is no edit of the project to tell it of.
        if (isNote)
            writeStepNote (view, step, noteRow, juce::jlimit (0, 11, r));
        else if (isVelocity)
            writeStepVelocity (view, step, rhythmRow, juce::jlimit (0, 2, r));
        else if (isGate)
            writeGateClassAtCell (view, step, rhythmRow, juce::jlimit (0, 2, r) + 1);
        else
            writeStepOctave (view, step, noteRow, rhythmRow, juce::jlimit (0, 3, r) - 1);

        return;
    }

    if (id == ids::modAmountSel)
    {
        if (isLoadingState.load (std::memory_order_relaxed))
            return;

        const quirn::ScopedFlag guard (selectorGuard);
        // Host automation arrives here on the audio thread: the parameter is found without
        // building its name.
        const int target = juce::jlimit (0, ids::numModTargets - 1, truncatedInt (raw (ids::modTargetSelect)));
        const int source = juce::jlimit (0, ids::numModSources - 1, truncatedInt (raw (ids::modSourceSelect)));
        if (auto* amount = modAmountParameters[target][source])
            amount->setValueNotifyingHost (amount->convertTo0to1 (v));
        return;
    }

    // Slot requests made off the message thread (host automation arrives on the audio thread)
    // are picked up by the timer, so no thread but the message thread posts a message.
    auto requestSlotWork = [this]
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
    };

    if (id == ids::slotStore)
    {
        const float previous = lastSlotStoreValue.exchange (v);
        if (! isLoadingState.load (std::memory_order_relaxed) && previous < 0.5f && v >= 0.5f)
        {
            slotStoreRequest.exchange (true);
            requestSlotWork();
        }
        return;
    }

    if (id == ids::slotRecall)
    {
        if (slotRecallGuard.load() || isLoadingState.load (std::memory_order_relaxed))
            return;

        pendingSlotRecall.exchange (juce::jlimit (1, 16, roundedInt (v)) - 1);
        requestSlotWork();
        return;
    }

    const bool lfo1Select = id == "lfo1StepSelect";
    if (lfo1Select || id == "lfo2StepSelect")
    {
        if (! loading)
            lfoStepSelectorDirty.exchange (true);
        return;
    }

    const bool lfo1Value = id == "lfo1StepValue";
    if (lfo1Value || id == "lfo2StepValue")
    {
        if (isLoadingState.load (std::memory_order_relaxed))
            return;

        const quirn::ScopedFlag guard (selectorGuard);
        const int lfo = lfo1Value ? 0 : 1;
        const int step = juce::jlimit (0, 15, truncatedInt (raw (lfo1Value ? "lfo1StepSelect" : "lfo2StepSelect")) - 1);
        writeLfoStep (lfo, step, v);   // the host's own parameter, as above
    }
}

void NewProjectAudioProcessor::syncStepSelector()
{
    if (selectorGuard.load (std::memory_order_relaxed))
        return;

    const quirn::ScopedFlag guard (selectorGuard);
    const int step = juce::jlimit (0, 15, truncatedInt (parameters.getRawParameterValue (ids::seqStepSelect)->load()) - 1);
    const int noteRow = engineSettings.type - 1;
    const int rhythmRow = engineSettings.density - 1;

    const auto view = editView.load();

    const int pitchClass = getDisplayPitchClass (view, step, noteRow, rhythmRow);
    const int velocityClass = getDisplayVelocityClass (view, step, rhythmRow);
    const int gateClass = getDisplayGateClass (view, step, rhythmRow);
    const int octave = getDisplayOctave (view, step, rhythmRow);

    setParameterValue (ids::seqNote, (float) quirn::pitchClassOf (pitchClass));
    setParameterValue (ids::seqVel, (float) velocityClass);
    setParameterValue (ids::seqGate, (float) quirn::gateChoiceOfClass (gateClass));
    setParameterValue (ids::seqOctave, (float) juce::jlimit (0, 3, octave + 1));
}

void NewProjectAudioProcessor::syncModAmountSelector()
{
    if (selectorGuard.load (std::memory_order_relaxed))
        return;

    const quirn::ScopedFlag guard (selectorGuard);
    const int target = juce::jlimit (0, ids::numModTargets - 1, truncatedInt (parameters.getRawParameterValue (ids::modTargetSelect)->load()));
    const int source = juce::jlimit (0, ids::numModSources - 1, truncatedInt (parameters.getRawParameterValue (ids::modSourceSelect)->load()));

    if (auto* amount = modAmountCache[target][source])
        setParameterValue (ids::modAmountSel, amount->load());
}

void NewProjectAudioProcessor::syncLfoStepSelector()
{
    if (selectorGuard.load (std::memory_order_relaxed))
        return;

    const quirn::ScopedFlag guard (selectorGuard);
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        const auto select = ids::lfo (lfo + 1, ids::lfoStepSelect);
        const int step = juce::jlimit (0, 15, truncatedInt (parameters.getRawParameterValue (select)->load()) - 1);
        setParameterValue (ids::lfo (lfo + 1, ids::lfoStepValue), lfoStepTable[lfo][step].load());
    }
}
