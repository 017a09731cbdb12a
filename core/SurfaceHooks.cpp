// The hooks through which the control surfaces read and change the processor. Both controllers
// hold most hooks under the same names with the same meaning, so one template fills those.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

#include <cmath>

namespace
{
/** The pattern cell a surface step addresses: surfaces count steps before the pattern offset.
    A negative remainder addresses cell 0. */
int surfaceCell (int step, int offset)
{
    const int cell = (step + offset) % 16;
    return cell < 0 ? 0 : cell;
}

// The rows the surfaces edit follow the unmodulated type and density.
int surfaceNoteRow (const NewProjectAudioProcessor& p) { return juce::jlimit (0, 15, p.engineSettings.type - 1); }
int surfaceRhythmRow (const NewProjectAudioProcessor& p) { return juce::jlimit (0, 15, p.engineSettings.density - 1); }

template <typename Controller>
void fillStepHooks (Controller& c, NewProjectAudioProcessor& p)
{
    // The surfaces edit in the processor's shared view, which their voice choice sets; each
    // hook reads it once, so one read or write stays in one view.
    // Getters show what the grid shows (the modulated offset while Offset is modulated), except
    // the octave; setters always write where the unmodulated offset puts the step.
    c.getStepPitchClass = [&p] (int step)
    {
        const int pc = p.getDisplayPitchClassAtCell (p.editView.load(), surfaceCell (step, p.getDisplayOffset()), surfaceNoteRow (p));
        return quirn::pitchClassOf (pc);
    };

    c.setStepNote = [&p] (int step, int note)
    {
        p.setStepNote (p.editView.load(), surfaceCell (step, p.engineSettings.offset), surfaceNoteRow (p), juce::jlimit (0, 11, note));
    };

    c.getStepVelocity = [&p] (int step)
    {
        const int cell = surfaceCell (step, p.getDisplayOffset());
        return juce::jlimit (0, 2, p.getDisplayVelocityClassAtCell (p.editView.load(), cell, surfaceRhythmRow (p)));
    };

    c.setStepVelocity = [&p] (int step, int cls)
    {
        p.setStepVelocity (p.editView.load(), surfaceCell (step, p.engineSettings.offset), surfaceRhythmRow (p), juce::jlimit (0, 2, cls));
    };

    c.getStepGate = [&p] (int step)
    {
        const int cell = surfaceCell (step, p.getDisplayOffset());
        return quirn::gateChoiceOfClass (p.getGateClassAtCell (p.editView.load(), cell, surfaceRhythmRow (p)));
    };

    c.setStepGate = [&p] (int step, int cls)
    {
        p.setGateClassAtCell (p.editView.load(), surfaceCell (step, p.engineSettings.offset), surfaceRhythmRow (p),
                              cls == 0 ? 1 : (cls == 1 ? 2 : 3));
    };

    c.getStepOctave = [&p] (int step)
    {
        const int cell = surfaceCell (step, p.engineSettings.offset);
        return juce::jlimit (0, 3, p.getOctaveAtCell (p.editView.load(), cell, surfaceRhythmRow (p)) + 1);
    };

    c.setStepOctave = [&p] (int step, int v)
    {
        p.setStepOctave (p.editView.load(), surfaceCell (step, p.engineSettings.offset), 0, surfaceRhythmRow (p),
                         v < 0 ? -1 : (v > 3 ? 2 : v - 1));
    };
}

template <typename Controller>
void fillSharedHooks (Controller& c, NewProjectAudioProcessor& p)
{
    auto raw = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };

    c.isPlaying = [&p] { return (bool) p.transportRunning; };
    c.getPlayStep = [&p] { return (int) p.currentPlayStep; };
    c.getGenerationCount = [&p] { return p.generationCounter.load(); };
    c.requestGenerate = [&p] { p.generateRequestCount.fetch_add (1); };

    // The engine's copies, as the last parameter sync left them.
    c.getMode = [&p] { return (int) p.engineSettings.mode; };
    c.isCounterpointMode = [&p] { return p.engineSettings.mode == EngineMode::Counterpoint; };
    c.getTranspose = [&p] { return (int) p.engineSettings.transpose; };
    c.getDirection = [&p] { return (int) p.engineSettings.direction; };
    c.getBeatDivision = [&p] { return (int) p.engineSettings.beatDivision; };
    c.getSwing = [&p] { return (int) p.engineSettings.swing; };
    c.getOffset = [&p] { return (int) p.engineSettings.offset; };

    c.getRandomize = [&p] (int index)
    {
        const auto& e = p.engineSettings;
        switch ((unsigned) index)
        {
            case 0:  return (bool) e.randomizeNotes;
            case 1:  return (bool) e.randomizeVel;
            case 2:  return (bool) e.randomizeGate;
            case 3:  return (bool) e.randomizeOctave;
            case 4:  return (bool) e.randomizeCpQuirn;
            case 5:  return (bool) e.randomizeCpChords;
            default: return (bool) e.randomizeCpBass;
        }
    };

    c.getVoiceMute = [&p] (int voice)
    {
        return (unsigned) voice < 4u ? (bool) p.cpMutes[voice] : false;
    };

    // Effective values: what the engine plays with right now.
    c.getType = [&p] { return p.getEffectiveType(); };
    c.getDensity = [&p] { return p.getEffectiveDensity(); };
    c.getStepCount = [&p] { return p.getEffectiveStepCount(); };
    c.getWeight = [&p] { return p.getEffectiveWeight(); };
    c.getHarmDensity = [&p] { return p.getEffectiveHarmDensity(); };
    c.getRootNote = [&p] { return p.getEffectiveRoot(); };
    c.getAccent = [&p] { return p.getEffectiveAccent(); };
    c.getGate = [&p] { return p.getEffectiveGate(); };

    // The keys lit in Arp, Bass and Counterpoint mode, from the published input-note copies.
    c.getActivePitchClasses = [&p] { return p.getActivePitchClasses(); };

    fillStepHooks (c, p);

    c.getBeatPhase = [&p]
    {
        const double position = p.beatPosition;
        if (! (std::abs (position) < 4503599627370496.0)) // 2^52: no fraction left to show
            return 0.0;
        return position - std::floor (position);
    };

    c.getActiveSlotBank = [&p] { return p.lastSlotBank(); };
    c.getActiveSlot = [&p] { return p.lastSlot(); };
    c.getSlotBank = [raw] { return (int) raw ("slotBank") - 1; };
    c.setSlotBank = [&p] (int bank) { p.setParameterValue ("slotBank", (float) (bank + 1)); };

    // Slots and the slot chain: the processor's own operations (0-based bank and slot).
    c.storeSlot = [&p] (int bank, int slot) { p.storeSlot (bank, slot); };
    c.recallSlot = [&p] (int bank, int slot) { p.recallSlot (bank, slot); };
    c.clearSlot = [&p] (int bank, int slot) { p.clearSlot (bank, slot); };
    c.copySlot = [&p] (int bank, int slot) { p.copySlot (bank, slot); };
    c.pasteSlot = [&p] (int bank, int slot) { p.pasteSlot (bank, slot); };
    c.isSlotOccupied = [&p] (int bank, int slot) { return p.isSlotOccupied (bank, slot); };
    c.queueSlot = [&p] (int bank, int slot) { p.queueSlot (bank, slot); };
    c.clearQueuedSlots = [&p] { p.clearQueuedSlots(); };
    c.recallQueuedSlot = [&p] { p.recallQueuedSlot(); };
    c.clearQueuePending = [&p] { p.clearQueuePending(); };
    c.isQueuePending = [&p] { return p.isQueuePending(); };
    c.setQueueMode = [&p] (bool on) { p.setQueueMode (on); };
    c.getQueueMode = [&p] { return p.getQueueMode(); };

    // The parameters limit these to their ranges themselves.
    c.setTranspose = [&p] (int v) { p.setParameterValue ("transpose", (float) v); };
    c.setDirection = [&p] (int v) { p.setParameterValue ("direction", (float) v); };
    c.setBeatDivision = [&p] (int v) { p.setParameterValue ("beatDivision", (float) v); };
    c.setSwing = [&p] (int v) { p.setParameterValue ("swing", (float) v); };
    c.setOffset = [&p] (int v) { p.setParameterValue ("offset", (float) v); };

    c.setVoiceView = [&p] (int view)
    {
        const int voiceView = (view == 1 || view == 2) ? view - 1 : 2;
        p.setParameterValue ("cpView", (float) voiceView);
        p.editView.store (voiceView == 0 ? EditView::quirn() : EditView::ofVoice (voiceView + 1));
    };

    c.getVoiceView = [raw]
    {
        const int view = juce::roundToInt (raw ("cpView"));
        return view == 0 ? 1 : (view == 1 ? 2 : 3);
    };

    c.setVoiceMute = [&p] (int voice, bool muted)
    {
        if (auto* parameter = p.parameters.getParameter ("cpMute" + juce::String (voice)))
            parameter->setValueNotifyingHost (muted ? 1.0f : 0.0f);
    };

    c.setRandomize = [&p] (int index, bool on)
    {
        static const char* const ids[] = { "randomizeNotes", "randomizeVel", "randomizeGate", "randomizeOctave",
                                           "randomizeCpQuirn", "randomizeCpChords", "randomizeCpBass" };
        const auto i = (unsigned) index < 6u ? (size_t) index : 6u;

        if (auto* parameter = p.parameters.getParameter (ids[i]))
            parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    };
}

// ------------------------------------------------------------------ live layer
// The surface keyboard, the recorder buttons and the value setters that a recording captures:
// each setter records its gesture first (kept only while recording) and then writes the
// parameter.

/** A setter that records gesture `type` with the value as given and writes it unclamped (the
    parameter's own range limits it). */
std::function<void (int)> recordingSetter (NewProjectAudioProcessor& p, int type, const char* parameterId)
{
    return [&p, type, parameterId] (int v)
    {
        p.recordGestureEvent (type, v, 0);
        p.setParameterValue (parameterId, (float) v);
    };
}

template <typename Controller>
void fillLiveHooks (Controller& c, NewProjectAudioProcessor& p)
{
    c.playNote = [&p] (int note, bool down) { p.playSurfaceNote (note, down); };

    c.setAccent = [&p] (int v)
    {
        const int accent = juce::jlimit (0, 100, v);
        p.recordGestureEvent (GestureType::accent, accent, 0);
        p.setParameterValue ("accent", (float) accent);
    };

    c.setGate = [&p] (int v)
    {
        const int gate = juce::jlimit (1, 200, v);
        p.recordGestureEvent (GestureType::gate, gate, 0);
        p.setParameterValue ("gate", (float) gate);
    };

    c.recorderRecord = [&p] { p.recorderRecord(); };
    c.recorderPlay = [&p] { p.recorderPlay(); };
    c.recorderClear = [&p] { p.stopLivePerformance(); };
    c.getRecorderState = [&p] { return p.getRecorderState(); };
}
// ------------------------------------------------------------------ end of live layer
} // namespace

void NewProjectAudioProcessor::installMonomeHooks()
{
    auto& c = *monomeController;
    fillSharedHooks (c, *this);

    c.getSlotChangeCount = [this] { return slotChangeCounter.load(); };
    c.setAltPage = [this] (bool on) { monomeAltPage = on; };
    c.getAltPage = [this] { return (bool) monomeAltPage; };

    // The monome writes its parameters itself and only reports the gesture.
    fillLiveHooks (c, *this);
    c.recordEvent = [this] (int type, int argument, int value) { recordGestureEvent (type, argument, value); };
}

void NewProjectAudioProcessor::installLaunchpadHooks()
{
    fillSharedHooks (*launchpadController, *this);

    auto& c = *launchpadController;
    fillLiveHooks (c, *this);
    c.setType = recordingSetter (*this, GestureType::type, "type");
    c.setDensity = recordingSetter (*this, GestureType::density, "density");
    c.setHarmDensity = recordingSetter (*this, GestureType::harmDensity, "harmDensity");
    c.setWeight = recordingSetter (*this, GestureType::weight, "weight");
    c.setRootNote = recordingSetter (*this, GestureType::root, "rootNote");
    c.setStepCount = recordingSetter (*this, GestureType::stepCount, "stepCount");
    c.recorderToggle = [this] { recorderToggle(); };

    // The Launchpad's step-note edits are part of a performance: recorded with the step as the
    // pad gives it, replayed through the offset in force at replay.
    c.setStepNote = [this, write = c.setStepNote] (int step, int note)
    {
        recordGestureEvent (GestureType::stepNote, step, juce::jlimit (0, 11, note));
        write (step, note);
    };
}
