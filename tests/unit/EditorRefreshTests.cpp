// The editor's 60 Hz refresh, ticked by hand without an X server: what it pushes into the
// controls and panels, what it writes to the host (nothing, unless something changed), how often
// it rescans the devices, and that it ticks safely while a thread runs blocks.

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
namespace ids = quirn::ids;

using quirntest::pump;

/** What the host would receive from the processor, per parameter index. */
struct HostSide : juce::AudioProcessorListener
{
    std::map<int, int> changes, gestures;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gestures[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    int total() const
    {
        int n = 0;
        for (auto* m : { &changes, &gestures })
            for (auto& entry : *m)
                n += entry.second;
        return n;
    }
};

/** Counts the enumerations of a changeable list of ports: one per rescan of the MIDI outputs. */
struct CountingPorts final : QuirnMidiOut::MidiOutputProvider
{
    juce::StringArray names;
    int listings = 0;

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        ++listings;
        juce::Array<juce::MidiDeviceInfo> list;
        for (auto& name : names)
            list.add ({ name, "counting:" + name });
        return list;
    }

    std::unique_ptr<QuirnMidiOut::MidiOutputPort> openDevice (const juce::String&) override { return nullptr; }
};

struct EditorRefresh : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    CountingPorts ports;
    QuirnMidiOut::ScopedMidiOutputProvider portsInstalled { ports };
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();
    std::unique_ptr<Editor> editor;
    HostSide host;

    void TearDown() override
    {
        if (processor == nullptr)
            return;
        processor->removeListener (&host);
        host.changes.clear();
        host.gestures.clear();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pump();
        processor.reset();
        pump();
    }

    /** Opens the editor with its own timer stopped, so the test's ticks are the only ones. */
    Editor& open()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        EXPECT_NE (editor, nullptr);
        editor->stopTimer();
        pump();
        return *editor;
    }

    void listen() { processor->addListener (&host); }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            static_cast<juce::Timer&> (*editor).timerCallback();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** A write as the host makes it: no gesture. */
    void set (const juce::String& id, float value) { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (value)); }
    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }
    int changesOf (const juce::String& id) { return host.changes[parameter (id).getParameterIndex()]; }

    void setEveryAmount (float value)
    {
        for (int t = 0; t < ids::numModTargets; ++t)
            for (int s = 0; s < ids::numModSources; ++s)
                set (ids::modAmount (t, s), value);
    }
};

//==================================================================================================
TEST_F (EditorRefresh, AnIdleEditorSendsTheHostNothing)
{
    // The host changed the mode while no block ran (the engine's copy still says Algo), and every
    // amount is set: a mode change seen where none happened would zero some of them.
    set (ids::mode, 2.0f);
    setEveryAmount (40.0f);
    set (ids::surfaceConnect, 1.0f);

    open();
    listen();
    tick (200);
    pump();

    EXPECT_EQ (host.total(), 0);
    EXPECT_EQ (editor->currentMode, 2);
    EXPECT_FLOAT_EQ (raw (ids::modAmount (6, 0)), 40.0f);
    EXPECT_FLOAT_EQ (raw (ids::surfaceConnect), 1.0f);
}

//==================================================================================================
TEST_F (EditorRefresh, CountersAndStateReachTheControlsAndPanels)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorRefresh&)> change;
        std::function<void (Editor&, NewProjectAudioProcessor&)> check;
    };

    const std::vector<Case> cases {
        { "a generation glitches the face",
          [] (EditorRefresh& t) { ++t.processor->generationCounter; },
          [] (Editor& e, NewProjectAudioProcessor&) {
              EXPECT_TRUE (e.face->eyesClosed && e.face->jittering);
              EXPECT_EQ (e.face->glitchTicks, 0);
              EXPECT_TRUE (e.face->isTimerRunning());
              EXPECT_EQ (e.face->getTimerInterval(), 33);
          } },
        { "an automatic generation flashes the face",
          [] (EditorRefresh& t) { ++t.processor->autoGenCount; },
          [] (Editor& e, NewProjectAudioProcessor&) {
              EXPECT_TRUE (e.face->flashing);
              EXPECT_FLOAT_EQ (e.face->flashProgress, 0.0f);
              EXPECT_TRUE (e.face->isTimerRunning());
          } },
        { "an import spins the face",
          [] (EditorRefresh& t) { ++t.processor->importCounter; },
          [] (Editor& e, NewProjectAudioProcessor&) {
              EXPECT_TRUE (e.face->spinning);
              EXPECT_NEAR (e.face->spinStartMs, juce::Time::getMillisecondCounterHiRes(), 1000.0);
          } },
        { "a stored slot is highlighted",
          [] (EditorRefresh& t) { t.processor->storeSlot (5, 9); },
          [] (Editor& e, NewProjectAudioProcessor&) {
              EXPECT_EQ (e.slotsPanel->highlightBank, 5);
              EXPECT_EQ (e.slotsPanel->highlightSlot, 9);
          } },
        { "the slot bank parameter picks the shown bank",
          [] (EditorRefresh& t) { t.set (ids::slotBank, 4.0f); },
          [] (Editor& e, NewProjectAudioProcessor&) { EXPECT_EQ (e.slotsPanel->bankShown.bank(), 3); } },
        { "the voice view picks the voice tab",
          [] (EditorRefresh& t) { t.processor->engineSettings.cpView = 2; },
          [] (Editor& e, NewProjectAudioProcessor&) { EXPECT_EQ (e.voiceTabs->selectedVoice, 2); } },
        { "effective values reach face, twins and modulated dials",
          [] (EditorRefresh& t) {
              t.set (ids::type, 5.0f);
              t.set (ids::density, 12.0f);
              t.set (ids::stepCount, 7.0f);
              t.set (ids::offset, 3.0f);
              t.set (ids::accent, 61.0f);
              t.set (ids::gate, 150.0f);
              t.set (ids::modAmount (0, 1), 60.0f);    // Type by LFO 2: the type dial animates
              t.set (ids::modAmount (8, 3), -70.0f);   // Weight by velocity
          },
          [] (Editor& e, NewProjectAudioProcessor&) {
              EXPECT_EQ (e.face->shownType, 5);
              EXPECT_EQ (e.face->shownDensity, 12);
              EXPECT_FLOAT_EQ (e.stepsTwin->value, 7.0f);
              EXPECT_FLOAT_EQ (e.offsetTwin->value, 3.0f);
              EXPECT_FLOAT_EQ (e.accentTwin->value, 61.0f);
              EXPECT_FLOAT_EQ (e.gateTwin->value, 150.0f);
              EXPECT_TRUE (e.typeDial->animating);
              EXPECT_EQ (e.typeDial->effectiveValue, 5);
              EXPECT_FLOAT_EQ (e.typeDial->target, 5.0f);
              EXPECT_TRUE (e.typeDial->isTimerRunning());
              EXPECT_FALSE (e.densityDial->animating);
              EXPECT_EQ (e.densityDial->effectiveValue, 12);
              EXPECT_TRUE (e.weightBalance->showEffective);
              EXPECT_FALSE (e.harmDial->showEffective);
          } },
        { "a modulated scale shows as the drop-down's hint",
          [] (EditorRefresh& t) {
              t.set (ids::scale, 6.0f);
              t.set (ids::modAmount (7, 0), 50.0f);
          },
          [] (Editor& e, NewProjectAudioProcessor& p) {
              EXPECT_EQ (e.scaleDropDown->hintIndex, p.getEffectiveScale());
              EXPECT_EQ (e.scaleDropDown->hintIndex, 6);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TearDown();
        processor = std::make_unique<NewProjectAudioProcessor>();
        open();
        tick (2);   // the first tick takes in what the processor did before the window opened
        c.change (*this);
        tick();
        c.check (*editor, *processor);
    }
}

TEST_F (EditorRefresh, AModeChangeByTheHostZeroesWhatMeansNothingInTheNewMode)
{
    struct Case
    {
        int from, to;
        std::vector<const char*> zeroed;
        bool scaleSwitchOff;
    };

    const std::vector<Case> cases {
        { 1, 0, { "Weight", "HarmDens" }, false },
        { 0, 1, { "Root", "Weight", "HarmDens" }, false },
        { 0, 2, { "Root", "Weight", "HarmDens" }, false },
        { 0, 3, { "Root", "Scale" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        TearDown();
        processor = std::make_unique<NewProjectAudioProcessor>();
        processor->editorExpanded = true;
        set (ids::mode, (float) c.from);
        setEveryAmount (25.0f);
        set (ids::scaleEnabled, 1.0f);
        open();
        tick (2);
        ASSERT_TRUE (editor->expanded);
        listen();

        // From another thread, as a host's automation arrives: the drop-down's attachment hears of
        // it only later, so the tick is the first to see the change.
        std::thread ([this, &c] { set (ids::mode, (float) c.to); }).join();
        tick();

        for (int t = 0; t < ids::numModTargets; ++t)
        {
            const bool zero = std::find_if (c.zeroed.begin(), c.zeroed.end(), [t] (const char* word) {
                                  return juce::String (word) == ids::modTargetWords[t];
                              }) != c.zeroed.end();
            for (int s = 0; s < ids::numModSources; ++s)
            {
                const auto id = ids::modAmount (t, s);
                EXPECT_FLOAT_EQ (raw (id), zero ? 0.0f : 25.0f) << id;
                EXPECT_EQ (host.gestures[parameter (id).getParameterIndex()], zero ? 1 : 0) << id;
            }
        }
        EXPECT_EQ (raw (ids::scaleEnabled) > 0.5f, ! c.scaleSwitchOff);
        EXPECT_EQ (editor->currentMode, c.to);
        EXPECT_EQ (editor->baseHeight, 291 + 213 + (c.to == 3 ? 30 : 0));
        EXPECT_EQ (editor->sequencer->counterpointDisplay, c.to == 3);

        // Seen once: the next ticks write nothing more.
        const int written = host.total();
        tick (30);
        EXPECT_EQ (host.total(), written);
    }
}

//==================================================================================================
// The host is stopped: no block runs, so the engine's copy of the parameters stays as it was when
// the editor opened. What the user sets must still show, and stay, across the ticks.
TEST_F (EditorRefresh, WhatTheUserSetsShowsAndStaysWhileNoBlockRuns)
{
    auto wheelUp = [] (juce::Component& c)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = 1.0f;
        const auto now = juce::Time::getCurrentTime();
        c.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                            juce::MouseInputSource::defaultTiltY, &c, &c, now, { 5.0f, 5.0f }, now, 1,
                                            false),
                          details);
    };

    {
        SCOPED_TRACE ("three wheel steps on the transpose box, a tick after each");
        open();
        tick (2);
        ASSERT_EQ (processor->engineSettings.transpose, 0);
        for (int step = 1; step <= 3; ++step)
        {
            wheelUp (*editor->transposeBox);
            tick();
            EXPECT_FLOAT_EQ (raw (ids::transpose), (float) step);
            EXPECT_EQ ((int) editor->transposeBox->slider.getValue(), step);
        }
        EXPECT_EQ (processor->engineSettings.transpose, 0);   // no block has copied it
    }

    {
        SCOPED_TRACE ("the scale switch clicked on, then off");
        TearDown();
        processor = std::make_unique<NewProjectAudioProcessor>();
        open();
        tick (2);
        auto& dropDown = *editor->scaleDropDown;
        const auto bright = editor->themePrimary, dimmed = bright.withAlpha (0.28f);
        ASSERT_EQ (dropDown.textColour, dimmed);

        for (const bool on : { true, false })
        {
            editor->scaleToggle->button.setToggleState (on, juce::sendNotificationSync);
            ASSERT_EQ (raw (ids::scaleEnabled) > 0.5f, on);
            for (int t = 0; t < 3; ++t)
            {
                EXPECT_EQ (dropDown.textColour, on ? bright : dimmed) << t;
                EXPECT_EQ (dropDown.box.findColour (juce::ComboBox::textColourId), on ? bright : dimmed) << t;
                tick();
            }
        }
    }

    {
        SCOPED_TRACE ("the mode drop-down set to Counterpoint: the settings panel knows it");
        TearDown();
        processor = std::make_unique<NewProjectAudioProcessor>();
        open();
        tick (2);
        ASSERT_FALSE (editor->settingsPanel->counterpointMode);
        editor->modeDropDown->box.setSelectedId (4, juce::sendNotificationSync);
        ASSERT_FLOAT_EQ (raw (ids::mode), 3.0f);
        tick();
        EXPECT_TRUE (editor->settingsPanel->counterpointMode);
        EXPECT_EQ ((int) processor->engineSettings.mode, 0);
    }
}

//==================================================================================================
TEST_F (EditorRefresh, DevicesAreRescannedOnlyWhileTheSettingsPanelIsOpenBackingOff)
{
    ports.names = { "Port A" };
    open();
    set (ids::surfaceType, 0.0f);   // the monome page: every rescan reads the MIDI outputs
    tick (3);

    auto rescanTicks = [this] (int ticks)
    {
        std::vector<int> at;
        for (int i = 1; i <= ticks; ++i)
        {
            const int before = ports.listings;
            tick();
            if (ports.listings != before)
                at.push_back (i);
        }
        return at;
    };

    // Closed: nothing is listed.
    ports.listings = 0;
    tick (200);
    EXPECT_EQ (ports.listings, 0);

    // Opened: at once (the port is new to the editor: next in 30), then 60, 90, 120 and 120.
    editor->settingsOpen = true;
    EXPECT_EQ (rescanTicks (421), (std::vector<int> { 1, 31, 91, 181, 301, 421 }));
    EXPECT_EQ (editor->settingsPanel->midiOutputBox->box.getItemText (1), "Port A");

    // A port appears: the rescan that finds it brings the interval back to 30.
    ports.names.add ("Port B");
    EXPECT_EQ (rescanTicks (180), (std::vector<int> { 120, 150 }));
    EXPECT_EQ (editor->settingsPanel->midiOutputBox->box.getNumItems(), 3);

    // Closing and opening again rescans on the first tick.
    editor->settingsOpen = false;
    tick (5);
    editor->settingsOpen = true;
    EXPECT_EQ (rescanTicks (1), (std::vector<int> { 1 }));
}

//==================================================================================================
TEST_F (EditorRefresh, SurfaceConnectFollowsOnlyChangesOfTheControllersConnection)
{
    // The monome, as the user's settings file chose it (the editor opens on the file's choice).
    home.writeSettings ({ { "surfaceType", 0 } });
    processor = std::make_unique<NewProjectAudioProcessor>();
    set (ids::surfaceType, 0.0f);
    auto* monome = processor->getMonomeController();
    ASSERT_NE (monome, nullptr);

    // Opening over a saved "on" with the grid not connected yet writes nothing.
    set (ids::surfaceConnect, 1.0f);
    open();
    ASSERT_FLOAT_EQ (raw (ids::surfaceType), 0.0f);
    listen();
    tick (100);
    EXPECT_EQ (changesOf (ids::surfaceConnect), 0);
    EXPECT_FLOAT_EQ (raw (ids::surfaceConnect), 1.0f);

    // A connection asked for while the editor is open is not undone while it is pending.
    set (ids::surfaceConnect, 0.0f);
    set (ids::surfaceConnect, 1.0f);
    host.changes.clear();
    tick (100);
    EXPECT_EQ (changesOf (ids::surfaceConnect), 0);

    // The grid answers, then goes away: the parameter follows the loss once.
    monome->getGrid().connected = true;
    tick (10);
    EXPECT_EQ (changesOf (ids::surfaceConnect), 0);
    monome->getGrid().connected = false;
    tick (100);
    EXPECT_EQ (changesOf (ids::surfaceConnect), 1);
    EXPECT_FLOAT_EQ (raw (ids::surfaceConnect), 0.0f);

    // A connection that comes by itself is carried into the parameter, once.
    monome->getGrid().connected = true;
    tick (100);
    EXPECT_EQ (changesOf (ids::surfaceConnect), 2);
    EXPECT_FLOAT_EQ (raw (ids::surfaceConnect), 1.0f);
    monome->getGrid().connected = false;
}

//==================================================================================================
// The thread sanitizer's run includes this: the tick reads what the audio thread writes.
TEST_F (EditorRefresh, ThreadsTickingWhileBlocksRunWithModulation)
{
    set (ids::modAmount (0, 0), 80.0f);   // Type, Density, Steps and Scale by LFO 1
    set (ids::modAmount (1, 0), -60.0f);
    set (ids::modAmount (2, 0), 50.0f);
    set (ids::modAmount (7, 0), 50.0f);
    set (ids::lfo (1, ids::lfoRateHz), 8.0f);
    processor->prepareToPlay (48000.0, 256);
    open();

    std::atomic<bool> running { true };
    std::thread audio ([this, &running] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            buffer.clear();
            midi.clear();
            processor->processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        tick();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    running = false;
    audio.join();
    EXPECT_TRUE (editor->typeDial->animating);
    EXPECT_TRUE (editor->densityDial->animating);
}
} // namespace
