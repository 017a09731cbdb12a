// The editor's 60 Hz refresh: it follows the engine, the parameters and the devices. It polls
// rather than listens: every value read here is a single word another thread publishes, every
// push into a control is guarded by a comparison, and a parameter is written only when its
// normalised value really moves, so a window left open sends the host nothing.

#include "editor/PluginEditor.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/XEventsReadAhead.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/LaunchpadGrid.h"
#include "surfaces/MonomeController.h"

#include <climits>
#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
float rawParameter (NewProjectAudioProcessor& p, const juce::String& id)
{
    auto* value = p.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void startTimerIfIdle (juce::Timer& timer, int hz)
{
    if (! timer.isTimerRunning())
        timer.startTimerHz (hz);
}

/** Stores `value` into `field` and reports whether it changed. */
template <typename T>
bool store (T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

juce::StringArray sortedCopy (juce::StringArray names)
{
    names.sort (true);
    return names;
}
} // namespace

std::array<int, 14> Editor::makeUnseenGridSnapshot() noexcept
{
    std::array<int, 14> unseen {};
    unseen.fill (INT_MIN);
    return unseen;
}

bool Editor::isSurfaceControllerConnected() const
{
    if (quirn::truncatedInt (rawParameter (processorRef, quirn::ids::surfaceType)) > 0)
    {
        auto* launchpad = processorRef.getLaunchpadController();
        return launchpad != nullptr && launchpad->isConnected();
    }
    auto* monome = processorRef.getMonomeController();
    return monome != nullptr && monome->isConnected();
}

//==================================================================================================
void Editor::timerCallback()
{
    auto& p = processorRef;

    // Events the X library read ahead while something waited for a reply would otherwise wait
    // for the next event (a release that ends a drag, the last key of a burst): handled at the
    // top of the message loop, as the framework's own events are.
    if (xEventsReadAhead())
        juce::MessageManager::callAsync (handleXEventsReadAhead);

    fitToHostWindow();

    // The play position.
    const int s = p.currentPlayStep;
    if (store (lastPlayStep, s))
        repaint();

    refreshFaceLook (s);

    // The mode the host or the user chose. It is read from the parameter: the engine's copy lags
    // it until the next block.
    const int m = quirn::truncatedInt (rawParameter (p, quirn::ids::mode));
    if (m != currentMode)
        refreshMode (m);

    for (juce::Component* c : { (juce::Component*) pianoToggle.get(), (juce::Component*) rootBox.get(),
                                (juce::Component*) &rootCaption })
        if (c != nullptr)
            c->setVisible (m < 1);

    // The root and transpose boxes follow their parameters. Never the engine's copy: it is made
    // at the next block, so with the host stopped it would put back the value the user has just
    // changed, and the next wheel step would start from that.
    if (rootBox != nullptr)
    {
        const int root = quirn::truncatedInt (rawParameter (p, quirn::ids::rootNote));
        if (root != (int) rootBox->slider.getValue())
            rootBox->slider.setValue (root, juce::dontSendNotification);
    }
    if (transposeBox != nullptr)
    {
        const int transpose = quirn::truncatedInt (rawParameter (p, quirn::ids::transpose));
        if (transpose != (int) transposeBox->slider.getValue())
            transposeBox->slider.setValue (transpose, juce::dontSendNotification);
    }

    refreshEffectiveValues (s);
    updateDropdownColours();

    if (voiceTabs != nullptr && (int) p.engineSettings.cpView != voiceTabs->selectedVoice)
    {
        voiceTabs->selectedVoice = juce::jlimit (0, 2, (int) p.engineSettings.cpView);
        voiceTabs->repaint();
        if (sequencer != nullptr)
            sequencer->repaint();
    }

    refreshSettingsPanelState();

    if (stepsTwin != nullptr)  stepsTwin->value = (float) p.getEffectiveStepCount();
    if (offsetTwin != nullptr) offsetTwin->value = (float) p.getEffectiveOffset();
    if (accentTwin != nullptr) accentTwin->value = (float) p.getEffectiveAccent();
    if (gateTwin != nullptr)   gateTwin->value = (float) p.getEffectiveGate();

    if (rootBox != nullptr && rootBox->displayOverride != INT_MIN)
    {
        rootBox->displayOverride = INT_MIN;
        rootBox->repaint();
    }

    // The modulated scale shows as a hint over the scale drop-down.
    if (scaleDropDown != nullptr)
    {
        const int hint = p.isModulationActive (ModTarget::Scale) ? p.getEffectiveScale() : -1;
        if (store (scaleDropDown->hintIndex, hint))
            scaleDropDown->repaint();
    }

    // Counters are compared for inequality only: a stale read costs one tick, never a missed change.
    if (const int count = p.autoGenCount.load(); count != seenAutoGenCount)
    {
        seenAutoGenCount = count;
        if (face != nullptr)
        {
            face->flashing = true;
            face->flashProgress = 0.0f;
            startTimerIfIdle (*face, 30);
            face->repaint();
        }
    }

    if (settingsOpen && settingsPanel != nullptr)
    {
        rescanDevices();
    }
    else
    {
        // The first tick after the panel opens rescans at once.
        rescanInterval = 30;
        rescanCountdown = 0;
    }

    if (const int count = p.generationCounter.load(); count != seenGenerationCount)
    {
        seenGenerationCount = count;
        if (face != nullptr)
        {
            face->stopTimer();
            face->glitchTicks = 0;
            face->eyesClosed = face->jittering = true;
            face->jitter = {};
            face->repaint();
            face->startTimerHz (30);
        }
        if (sequencer != nullptr)
            sequencer->repaint();
    }

    // The panel and the slots layer show the bank "slotBank" moves to (a surface, the host), and
    // otherwise the one the user chose to look at.
    if (shownSlotBank != nullptr)
        shownSlotBank->followSlotBank();

    if (const int count = p.slotChangeCounter.load(); count != seenSlotChangeCount)
    {
        seenSlotChangeCount = count;
        if (sequencer != nullptr)
            sequencer->repaint();
        repaint();
        if (slotsPanel != nullptr)
        {
            const int bank = p.lastSlotBank(), slot = p.lastSlot();
            if (bank >= 0 && slot >= 0)
            {
                slotsPanel->highlightBank = bank;
                slotsPanel->highlightSlot = slot;
            }
            slotsPanel->repaint();
        }
    }

    if (const int count = p.importCounter.load(); count != seenImportCount)
    {
        seenImportCount = count;
        if (face != nullptr)
        {
            face->spinning = true;
            face->spinStartMs = juce::Time::getMillisecondCounterHiRes();
            startTimerIfIdle (*face, 60);
            face->repaint();
        }
        repaint();
    }

    if (modPanel != nullptr && modPanel->isVisible())
        modPanel->refreshFromParameters();
}

//==================================================================================================
void Editor::refreshFaceLook (int s)
{
    if (face == nullptr)
        return;

    auto& p = processorRef;
    auto& f = *face;

    auto comeToRest = [&f]
    {
        f.lookTarget = {};
        f.tiltTarget = 0.0f;
        if (f.isTimerRunning())
        {
            f.looking = true;
        }
        else if (std::hypot (f.lookOffset.x, f.lookOffset.y) > 0.05f)
        {
            f.looking = true;
            f.startTimerHz (60);
        }
        else
        {
            f.looking = false;
        }
    };

    if (s < 0 || ! p.transportRunning || dropHover)
    {
        comeToRest();
        return;
    }

    const int type = p.engineSettings.type, density = p.engineSettings.density;
    const auto view = p.editView.load();
    const int pc = p.getDisplayPitchClass (view, s, type - 1, density - 1);
    const int v = p.getStepVelocityClass (view, s, density - 1);
    if (v < 1)
    {
        comeToRest();
        return;
    }

    f.looking = true;
    const int pitch = ((pc % 12) + 12) % 12;
    const float x = (float) pitch / 11.0f * 2.0f - 1.0f;
    const float y = (0.5f - juce::jlimit (0.0f, 1.0f, 0.5f * (float) v)) * 2.0f;
    f.lookTarget = { 2.4f * x, y };
    f.tiltTarget = 0.045f * x;
    startTimerIfIdle (f, 60);
    f.repaint();
}

void Editor::refreshMode (int m)
{
    currentMode = m;
    if (modeDropDown != nullptr)
        modeDropDown->box.setSelectedId (m + 1, juce::dontSendNotification);

    // Amounts that mean nothing in the new mode go back to zero (and the scale switch in
    // Counterpoint), each only when it is not zero already.
    zeroModAmountsForMode (m);
    showModeInPanels (m);

    resized();
    setBaseHeight (sectionHeight());
}

void Editor::refreshEffectiveValues (int s)
{
    auto& p = processorRef;
    const int T = p.getEffectiveType(), D = p.getEffectiveDensity(), S = p.getEffectiveStepCount();
    const int O = p.getEffectiveOffset(), A = p.getEffectiveAccent(), G = p.getEffectiveGate();

    if (face != nullptr)
    {
        const bool densityChanged = store (face->shownDensity, juce::jlimit (1, 16, D));
        const bool typeChanged = store (face->shownType, juce::jlimit (1, 16, T));
        if (densityChanged || typeChanged)
        {
            startTimerIfIdle (*face, 60);
            face->repaint();
        }
    }

    auto active = [&p] (int target) { return p.isModulationActive (target); };

    auto followDial = [] (ArcDial* dial, bool modulated, int effective, float target)
    {
        if (dial == nullptr)
            return;

        if (dial->animating != modulated)
        {
            dial->animating = modulated;
            if (modulated)
            {
                dial->shown = (float) dial->slider.getValue();
            }
            else
            {
                dial->stopTimer();
                dial->shown = (float) dial->effectiveValue;
            }
            dial->repaint();
        }

        if (store (dial->effectiveValue, effective))
            dial->repaint();

        dial->target = target;
        if (dial->animating)
            startTimerIfIdle (*dial, 60);
    };

    followDial (typeDial.get(), active (ModTarget::Type), T, p.getEffectiveTypeFloat());
    followDial (densityDial.get(), active (ModTarget::Density), D, p.getEffectiveDensityFloat());

    // Both repaint from their own timers.
    if (weightBalance != nullptr)
    {
        weightBalance->showEffective = active (ModTarget::Weight);
        weightBalance->effectiveValue = p.getEffectiveWeight();
    }
    if (harmDial != nullptr)
    {
        harmDial->showEffective = active (ModTarget::HarmDens);
        harmDial->effectiveValue = p.getEffectiveHarmDensity();
    }

    // The grid repaints when its picture's inputs change, and every tick while one of the six
    // targets it shows is modulated.
    bool gridModulated = false;
    for (int target : { ModTarget::Type, ModTarget::Density, ModTarget::Steps, ModTarget::Offset,
                        ModTarget::Accent, ModTarget::Gate })
        gridModulated = gridModulated || active (target);

    const auto& es = p.engineSettings;
    const std::array<int, 14> snapshot { s, p.transportRunning ? 1 : 0, T, D, S, O, A, G, es.tieMode ? 1 : 0,
                                         es.scaleEnabled ? 1 : 0, p.getEffectiveScale(), (int) es.transpose,
                                         (int) es.cpView, p.getEffectiveRoot() };
    if (store (gridSnapshot, snapshot) || gridModulated)
        if (sequencer != nullptr)
            sequencer->repaint();
}

//==================================================================================================
void Editor::refreshSettingsPanelState()
{
    if (settingsPanel == nullptr)
        return;

    auto& p = processorRef;
    auto& panel = *settingsPanel;
    bool changed = false;

    changed |= store (panel.shownSurface, juce::jlimit (0, 1, quirn::truncatedInt (rawParameter (p, quirn::ids::surfaceType))));
    changed |= store (panel.rotation, juce::jlimit (0, 3, quirn::truncatedInt (rawParameter (p, quirn::ids::gridRotation))));
    changed |= store (panel.variBright, rawParameter (p, quirn::ids::gridVariBright) > 0.5f);
    changed |= store (panel.backgroundLevel, juce::jlimit (1, 14, quirn::truncatedInt (rawParameter (p, quirn::ids::gridBgLevel))));

    for (int n = 0; n < 4; ++n)
    {
        changed |= store (panel.voiceChannels[n], juce::jlimit (1, 16, quirn::truncatedInt (rawParameter (p, quirn::ids::cpChan (n + 1)))));
        changed |= store (panel.voiceTransposes[n], juce::jlimit (-36, 36, quirn::truncatedInt (rawParameter (p, quirn::ids::cpTrans (n + 1)))));
        changed |= store (panel.voiceMutes[n], rawParameter (p, quirn::ids::cpMute (n)) > 0.5f);
    }

    if (panel.midiOutputBox != nullptr)
    {
        // The output began or stopped waiting for a port the system lacks (a load, a choice of
        // the host or the user, the port appearing): the box lists the ports again (an
        // enumeration only at such a change), with the absent port's entry or without it.
        if ((p.isMidiOutputWaiting() ? p.midiOutName : juce::String()) != waitingOutputShown)
            fillMidiOutputBox();

        auto& box = panel.midiOutputBox->box;
        int wanted = 1;
        if (p.midiOutName.isNotEmpty())
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i) == p.midiOutName)
                {
                    wanted = box.getItemId (i);
                    break;
                }
        if (wanted == 1 && p.midiOutName.isNotEmpty() && box.indexOfItemId (SettingsPanel::absentOutputId) >= 0)
            wanted = SettingsPanel::absentOutputId;
        if (wanted != box.getSelectedId())
            box.setSelectedId (wanted, juce::dontSendNotification);
    }

    // The mode as the user or the host set it, like the layout: the engine's copy lags it until
    // the next block.
    const bool counterpointChanged = store (panel.counterpointMode,
                                            quirn::truncatedInt (rawParameter (p, quirn::ids::mode)) == 3);
    const bool outputChanged = store (panel.outputChosen, p.midiOutName.isNotEmpty());
    if (counterpointChanged || outputChanged)
    {
        const auto c = panel.primaryColour, dimmed = c.withAlpha (0.28f);
        if (panel.slideCcNumberBox != nullptr)
            panel.slideCcNumberBox->applyColour (panel.slideCcOn ? c : dimmed);
        if (panel.midiChannelBox != nullptr)
            panel.midiChannelBox->applyColour (! panel.counterpointMode && panel.outputChosen ? c : dimmed);
        changed = true;
    }

    if (changed)
        panel.repaint();

    followSurfaceConnection();
}

void Editor::followSurfaceConnection()
{
    // Only a change of the controller's state is carried into the parameter. A connection the
    // user or the host asked for completes when the device answers; writing the flag every tick
    // while it is pending would undo the request before it could connect.
    const bool connected = isSurfaceControllerConnected();
    if (connected == seenSurfaceConnected)
        return;

    seenSurfaceConnected = connected;
    if (connected != (rawParameter (processorRef, quirn::ids::surfaceConnect) > 0.5f))
        processorRef.setParameterValue (quirn::ids::surfaceConnect, connected ? 1.0f : 0.0f);
}

void Editor::rescanDevices()
{
    auto& p = processorRef;
    auto& panel = *settingsPanel;

    const bool due = rescanCountdown <= 1;
    --rescanCountdown;
    if (! due)
        return;

    const bool midiTurn = rescanMidiNext;
    rescanMidiNext = ! rescanMidiNext;

    bool listChanged = false;

    if (midiTurn || panel.shownSurface != 1)
    {
        const auto names = p.getMidiOutputNames();
        if (sortedCopy (names) != sortedCopy (knownMidiOutputs))
        {
            knownMidiOutputs = names;
            listChanged = true;
            // The port the project names may be the one that appeared.
            if (names.contains (p.midiOutName))
                p.openWaitingMidiOutput();
            fillMidiOutputBox();
        }
    }
    else
    {
        juce::StringArray names, ids;
        LaunchpadGrid::listDevices (names, ids);
        if (ids != knownLaunchpadIds)
        {
            knownLaunchpadIds = ids;
            listChanged = true;
            panel.launchpadIds = ids;
            panel.launchpadNames = names;
            if (panel.surfaceDeviceBox != nullptr && panel.shownSurface == 1)
                fillDeviceBox (names);
            auto* launchpad = p.getLaunchpadController();
            panel.launchpadConnected = launchpad != nullptr && launchpad->isConnected();
            panel.repaint();
        }
    }

    if (panel.shownSurface == 1)
    {
        juce::String status;
        if (auto* launchpad = p.getLaunchpadController())
        {
            status = launchpad->getErrorText();
            if (status.isEmpty() && launchpad->isConnected() && ! launchpad->hasSeenInput()
                && juce::Time::getMillisecondCounter() - launchpad->getConnectTime() >= 2001u)
                status = "No input - disable in your DAW";
        }
        if (store (panel.statusText, status))
            panel.repaint();
    }

    // Every half second after a change, backing off to every two seconds while nothing changes.
    // The countdown takes the interval this rescan chose, so the gaps themselves grow 30, 60,
    // 90, 120 ticks (taking the previous interval would repeat the first gap).
    rescanInterval = listChanged ? 30 : juce::jmin (rescanInterval + 30, 120);
    rescanCountdown = rescanInterval;
}

//==================================================================================================
namespace
{
struct SwitchStates
{
    bool scaleOn, autoGenOn;
};

// Both switches as they are set: a click on one recolours its drop-down at once, blocks or not.
SwitchStates readSwitches (NewProjectAudioProcessor& p)
{
    return { rawParameter (p, quirn::ids::scaleEnabled) > 0.5f, rawParameter (p, quirn::ids::autoGen) > 0.5f };
}
} // namespace

void Editor::updateDropdownColours()
{
    const auto now = readSwitches (processorRef);
    if (now.scaleOn == shownScaleEnabled && now.autoGenOn == shownAutoGen && themePrimary == shownPrimary)
        return;

    recolourSwitchedDropdowns();
}

void Editor::recolourSwitchedDropdowns()
{
    const auto now = readSwitches (processorRef);
    shownScaleEnabled = now.scaleOn;
    shownAutoGen = now.autoGenOn;
    shownPrimary = themePrimary;

    auto recolour = [this] (TransparentDropDown* dropDown, bool on)
    {
        if (dropDown == nullptr)
            return;
        const auto c = on ? themePrimary : themePrimary.withAlpha (0.28f);
        dropDown->textColour = c;
        dropDown->box.setColour (juce::ComboBox::textColourId, c);
        dropDown->box.setColour (juce::ComboBox::arrowColourId, c);
        dropDown->repaint();
    };

    recolour (scaleDropDown.get(), now.scaleOn);
    recolour (autoGenDivDropDown.get(), now.autoGenOn);
}
