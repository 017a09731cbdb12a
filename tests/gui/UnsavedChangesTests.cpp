// What the host learns of the changes a project save would hold outside the parameters. Quirn
// through the adapter in this process, its editor on a window of its own under the test's X
// server; the host counts its mark_dirty calls and notes those made anywhere but on its main
// thread outside process. Time runs by the host's simulated clock, so one tick is one call of
// the adapter's 20 ms timer.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/support/XServer.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

constexpr double tick = 20.0;           // the adapter's timer period, in ms
constexpr uint32_t blockFrames = 2048;  // 48 kHz, 120 BPM: a bar is about 47 blocks

/** Quirn with its editor open, driven as a host and a user drive it. */
struct Project
{
    quirntest::ScopedHome home;
    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> owned;
    Editor* editor = nullptr;
    juce::ComponentPeer* peer = nullptr;
    quirnhost::TransportState transport;
    juce::File folder;

    /** A new instance, given a saved project (when there is one) before anything else, as a
        host opening a project does, then activated, and its editor opened. */
    bool open (const std::vector<uint8_t>* project = nullptr)
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] {
            return processor = new NewProjectAudioProcessor();
        });
        if (! host.loadEntry (&entry) || ! host.createPlugin())
            return false;
        if (project != nullptr && ! host.loadState (*project))
            return false;
        if (! host.activate (48000.0, 1, blockFrames))
            return false;

        openEditor();
        host.pumpMainThreadFor (100);
        folder = home.dir.getChildFile ("files");
        return peer != nullptr && folder.createDirectory();
    }

    /** The editor on a desktop window of its own, as far as it gets without the message loop. */
    void openEditor()
    {
        owned.reset (processor->createEditorIfNeeded());
        editor = dynamic_cast<Editor*> (owned.get());
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);   // the keys a test sends go to the window with the focus
        peer = editor->getPeer();
        if (peer != nullptr)
            peer->grabFocus();
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor);
        owned.reset();
        editor = nullptr;
        peer = nullptr;
    }

    ~Project()
    {
        closeEditor();
        host.pumpMainThreadFor (10);
    }

    /** Real time for the editor's own timers, then quiet ticks: whatever the last steps
        changed has been told. */
    void settle()
    {
        host.pumpMainThreadFor (150);
        host.advanceSimulatedTime (5 * tick);
    }

    /** One block of the host's transport, which then moves on. */
    void block()
    {
        host.process (blockFrames, transport);
        transport.ppq += blockFrames / 48000.0 * transport.tempo / 60.0;
        transport.seconds += blockFrames / 48000.0;
        transport.barNumber = (int32_t) std::floor (transport.ppq / 4.0);
        transport.barStartPpq = transport.barNumber * 4.0;
    }

    /** Blocks as a playing host makes them, its main thread ticking in between. */
    void play (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            block();
            host.advanceSimulatedTime (blockFrames / 48.0);
        }
    }

    /** A press and release at a point of `c`, through the window, with no tick in between. */
    void click (juce::Component& c, juce::Point<float> local, int modifierKeys = 0)
    {
        const auto at = editor->getLocalPoint (&c, local.roundToInt()).toFloat();
        for (auto mods : { juce::ModifierKeys (modifierKeys | juce::ModifierKeys::leftButtonModifier),
                           juce::ModifierKeys (modifierKeys) })
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        }
    }

    /** Two clicks at one point, as close in time as a double-click. */
    void doubleClick (juce::Component& c, juce::Point<float> local)
    {
        click (c, local);
        click (c, local);
    }

    /** A key as the window receives it, delivered to whatever holds the keyboard. */
    void key (int code)
    {
        juce::ModifierKeys::currentModifiers = {};
        peer->handleKeyPress (juce::KeyPress (code));
    }

    /** Whatever the host could take for an edit: its unsaved-changes calls, and the parameter
        values (and empty gestures) a strict host reads as edits. */
    std::pair<int, int> editsTold() const { return { host.markDirtyCount(), host.projectEditsReported() }; }

    /** The grid cell under a column, in the row the grid edits. */
    juce::Point<float> gridPoint (int column, float height) const
    {
        const auto& grid = *editor->sequencer;
        return { ((float) column + 0.5f) * (float) grid.getWidth() / 16.0f, height * (float) grid.getHeight() };
    }

    int leadNote (int cell) const
    {
        return processor->getStepNote (EditView::lead(), cell, processor->engineSettings.type - 1);
    }

    LaunchpadController& pad() { return *processor->getLaunchpadController(); }
    MonomeController& grid() { return *processor->getMonomeController(); }
};

/** Sixteen eighth notes over two bars at 96 ticks per quarter: a file the import accepts. */
juce::File writeMidiFile (const juce::File& folder)
{
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 16; ++i)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 62 + (i % 3) * 3, (juce::uint8) 100), i * 48.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 62 + (i % 3) * 3), i * 48.0 + 40.0);
    }
    notes.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    file.addTrack (notes);
    auto path = folder.getNonexistentChildFile ("dropped", ".mid", false);
    juce::FileOutputStream out (path);
    file.writeTo (out, 1);
    return path;
}

/** The output port a saved project names; "(none)" when it has no outputs element. */
juce::String savedPort (const std::vector<uint8_t>& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.data(), (int) state.size());
    const auto* outputs = xml != nullptr ? xml->getChildByName ("counterpoint") : nullptr;
    return outputs != nullptr ? outputs->getStringAttribute ("midiOut") : juce::String ("(none)");
}

/** The note-ons among what the plug-in handed the host. */
int hostNoteOns (quirnhost::ClapHost& host)
{
    int count = 0;
    for (const auto& e : host.outputEvents())
        if (e.type == clapabi::kEventMidi && (e.midi[0] & 0xf0) == 0x90 && e.midi[2] > 0)
            ++count;
    return count;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

/** An element of the editor as a screen reader finds it: in the editor's accessibility tree. */
juce::AccessibilityHandler* inTree (Editor& editor, juce::Component& element)
{
    if (auto* root = editor.getAccessibilityHandler())
        for (auto* handler : root->getChildren())
            if (&handler->getComponent() == &element)
                return handler;
    return nullptr;
}

/** What the host was told of "slotBank" and "slotRecall" since its output was last cleared, in
    the order it was told ("bank begin", "bank 4", ... with the parameters' own numbers), and the
    last value told of each (normalised, as the host records it). */
struct SlotParametersTold
{
    std::vector<std::string> told;
    std::optional<double> bank, slot;

    explicit SlotParametersTold (quirnhost::ClapHost& host)
    {
        const auto bankId = quirnhost::parameterIdHash (quirn::ids::slotBank);
        const auto slotId = quirnhost::parameterIdHash (quirn::ids::slotRecall);
        for (const auto& e : host.outputEvents())
        {
            const bool isBank = e.paramId == bankId;
            if (! isBank && e.paramId != slotId)
                continue;
            const std::string name = isBank ? "bank" : "slot";
            switch (e.type)
            {
                case clapabi::kEventParamGestureBegin: told.push_back (name + " begin"); break;
                case clapabi::kEventParamGestureEnd: told.push_back (name + " end"); break;
                case clapabi::kEventParamValue:
                    told.push_back (name + " " + std::to_string (std::lround (e.value * (isBank ? 7.0 : 15.0)) + 1));
                    (isBank ? bank : slot) = e.value;
                    break;
                default: break;
            }
        }
    }
};

TEST (UnsavedChanges, EveryEditTellsTheHostOnceWithinATick)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::FakeMidiOutputProvider ports;
    ports.addPort ("Quirn test port");
    const QuirnMidiOut::ScopedMidiOutputProvider usePorts (ports);
    Project q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    auto& p = *q.processor;

    // At rest, also while the host plays the first blocks (a full regeneration among them) and
    // saves: nothing to tell.
    q.settle();
    q.play (20);
    const auto saved = q.host.saveState();
    ASSERT_TRUE (saved.has_value());
    q.settle();
    EXPECT_EQ (q.host.markDirtyCount(), 0) << "an editor opened, a project played and saved";

    struct Case
    {
        const char* name;
        std::function<void()> prepare;   // not counted
        std::function<void()> change;    // made between two ticks
        int calls;                       // in the tick that follows, and ever after
    };

    // Every edit below changes what it claims to change: the played blocks left a random
    // pattern, so each cell is first given a value other than the one the edit writes.
    const auto pitchAt = [&] (float height) {
        const auto& grid = *q.editor->sequencer;
        return Editor::SequencerComponent::Geometry::of ((float) grid.getWidth(), (float) grid.getHeight(), false)
            .pitchClassAt (height * (float) grid.getHeight());
    };
    const auto cellOf = [&] (int column) { return (column + (int) p.engineSettings.offset) % 16; };
    const auto bass = EditView::ofVoice (CounterpointVoice::Bass);
    int monomeNote = 0, padVelocity = 0, padGate = 0;
    std::optional<std::vector<uint8_t>> savedWithPort;

    const Case cases[] = {
        { "three step cells clicked in the grid",
          [&] {
              if (! q.editor->expanded)
                  q.editor->toggleExpanded();
              for (int column : { 2, 5, 9 })
                  p.setStepNote (EditView::lead(), cellOf (column), p.engineSettings.type - 1, (pitchAt (0.3f) + 1) % 12);
          },
          [&] {
              for (int column : { 2, 5, 9 })
                  q.click (*q.editor->sequencer, q.gridPoint (column, 0.3f));
              for (int column : { 2, 5, 9 })
                  EXPECT_EQ (q.leadNote (cellOf (column)), pitchAt (0.3f)) << column;
          },
          1 },
        { "a voice chosen on the voice tabs (a parameter the host sees)",
          [&] { p.setParameterValue (quirn::ids::mode, 3.0f); },
          [&] {
              q.click (*q.editor->voiceTabs, { q.editor->voiceTabs->getWidth() * 2.0f / 3.0f + 6.0f, 4.0f });   // the Bass tab, away from its switch
              EXPECT_EQ ((int) p.engineSettings.cpView, 2);
          },
          0 },
        { "a step cell of the voice the tabs chose",
          [&] {
              ASSERT_EQ ((int) p.engineSettings.cpView, 2);
              p.setStepNote (bass, cellOf (4), p.engineSettings.type - 1, (pitchAt (0.6f) + 1) % 12);
          },
          [&] {
              q.click (*q.editor->sequencer, q.gridPoint (4, 0.6f));
              EXPECT_EQ (p.getStepNote (bass, cellOf (4), p.engineSettings.type - 1), pitchAt (0.6f));
          },
          1 },
        { "a step written on the monome (message thread)",
          [&] {
              // Back in Algo mode, the grid shows the lead again and the surfaces edit it.
              p.setParameterValue (quirn::ids::mode, 0.0f);
              q.settle();
              ASSERT_TRUE (p.editView.load() == EditView::lead());
              monomeNote = (q.grid().getStepPitchClass (3) + 5) % 12;
          },
          [&] {
              q.grid().setStepNote (3, monomeNote);
              EXPECT_EQ (q.grid().getStepPitchClass (3), monomeNote);
          },
          1 },
        { "a step written on the Launchpad (its MIDI input thread)",
          [&] {
              padVelocity = (q.pad().getStepVelocity (6) + 1) % 3;
              padGate = (q.pad().getStepGate (6) + 1) % 3;
          },
          [&] {
              std::thread ([&] { q.pad().setStepVelocity (6, padVelocity); q.pad().setStepGate (6, padGate); }).join();
              EXPECT_EQ (q.pad().getStepVelocity (6), padVelocity);
              EXPECT_EQ (q.pad().getStepGate (6), padGate);
          },
          1 },
        { "a generation asked for on a surface, made by the next block",
          {},
          [&] {
              const int generations = p.generationCounter.load();
              q.pad().requestGenerate();
              q.block();
              EXPECT_GT (p.generationCounter.load(), generations);
          },
          1 },
        { "a generation from the host's own \"generate\" (a control it shows, or its automation)",
          {},
          [&] {
              const int generations = p.generationCounter.load();
              q.host.setParam (quirn::ids::generate, 1.0);
              q.block();
              q.host.setParam (quirn::ids::generate, 0.0);
              q.block();
              EXPECT_GT (p.generationCounter.load(), generations);
          },
          0 },
        { "a MIDI file dropped on the editor",
          {},
          [&] {
              const int imports = p.importCounter.load();
              q.editor->filesDropped ({ writeMidiFile (q.folder).getFullPathName() }, 100, 100);
              EXPECT_EQ (p.importCounter.load(), imports + 1);
          },
          1 },
        { "a slot stored", {}, [&] { q.grid().storeSlot (1, 4); }, 1 },
        { "a slot copied (the clipboard is not saved)", {}, [&] { q.grid().copySlot (1, 4); }, 0 },
        { "a slot pasted", {}, [&] { q.pad().pasteSlot (2, 0); }, 1 },
        { "a slot deleted", {}, [&] { q.grid().clearSlot (1, 4); }, 1 },
        { "a slot recalled by hand", {}, [&] { q.grid().recallSlot (2, 0); }, 1 },
        { "an LFO step drawn in the step editor",
          [&] {
              if (! q.editor->modPanelOpen)
                  q.editor->toggleModPanel();
              p.setParameterValue (quirn::ids::lfo (1, quirn::ids::lfoWave), 7.0f);
          },
          [&] {
              auto& steps = *q.editor->modPanel->stepSequencers[0];
              ASSERT_FALSE (steps.getLocalBounds().isEmpty());
              const auto at = steps.getLocalBounds().toFloat().getCentre().translated (0.0f, -steps.getHeight() / 4.0f);
              const auto edit = Editor::LfoStepSequencer::editAt (steps.getLocalBounds(), at);
              ASSERT_TRUE (edit.valid);
              steps.mouseDown (mouseAt (steps, at));
              EXPECT_FLOAT_EQ (p.lfoStepTable[0][edit.step].load(), edit.value);
          },
          1 },
        { "an LFO shape chosen from the step editor's menu",
          {},
          [&] {
              const auto table = [&] {
                  std::vector<float> steps;
                  for (auto& step : p.lfoStepTable[1])
                      steps.push_back (step.load());
                  return steps;
              };
              const auto before = table();
              q.editor->modPanel->stepSequencers[1]->handleMenuResult (2);
              EXPECT_NE (table(), before);
          },
          1 },
        { "a section of the editor opened", {}, [&] { q.editor->toggleSlotsPanel(); }, 1 },
        { "a section of the editor closed", {}, [&] { q.editor->toggleSlotsPanel(); }, 1 },
        { "the editor's window resized",
          {},
          [&] { q.editor->setSize (juce::roundToInt (732 * 0.8), juce::roundToInt (q.editor->getHeight() * 0.8)); },
          1 },
        { "the settings drawer opened and closed again",
          {},
          [&] {
              q.editor->toggleSettings();
              q.host.pumpMainThreadFor (100);
              q.editor->toggleSettings();
          },
          0 },
        { "the editor opened again at a scale its window can only come near",
          [&] {
              q.closeEditor();
              if (p.modPanelOpen)
                  p.modPanelOpen = false;   // a shorter canvas, which the screen holds at this scale
              p.editorScale = 1.27f;
          },
          [&] {
              q.openEditor();
              ASSERT_NE (q.editor, nullptr);
              // Its window's whole pixels come near the scale; the scale itself stays as saved.
              EXPECT_EQ (p.editorScale, 1.27f);
          },
          0 },
        // Kept with the project, but not automatable: the host ignores their parameter events.
        { "the MIDI output channel stepped with a key in the drawer",
          [&] {
              if (! q.editor->settingsOpen)
                  q.editor->toggleSettings();
              // The drawer slides in on the editor's timer; its boxes take the keyboard once in.
              const auto until = juce::Time::getMillisecondCounter() + 10000;
              while (q.editor->settingsPanel->slidePosition > 0.0f && juce::Time::getMillisecondCounter() < until)
                  q.host.pumpMainThreadFor (20);
              ASSERT_EQ (q.editor->settingsPanel->slidePosition, 0.0f);
          },
          [&] {
              q.editor->settingsPanel->midiChannelBox->grabKeyboardFocus();
              ASSERT_TRUE (q.editor->settingsPanel->midiChannelBox->hasKeyboardFocus (true));
              q.key (juce::KeyPress::upKey);
              EXPECT_EQ (p.parameters.getRawParameterValue (quirn::ids::midiOutChannel)->load(), 2.0f);
          },
          1 },
        { "the slide CC number stepped with a key in the drawer",
          {},
          [&] {
              q.editor->settingsPanel->slideCcNumberBox->grabKeyboardFocus();
              ASSERT_TRUE (q.editor->settingsPanel->slideCcNumberBox->hasKeyboardFocus (true));
              q.key (juce::KeyPress::downKey);
              EXPECT_EQ (p.parameters.getRawParameterValue (quirn::ids::slideCcNum)->load(), 101.0f);
          },
          1 },
        { "a MIDI output port chosen in the drawer",
          {},
          [&] {
              q.editor->settingsPanel->midiOutputBox->box.setSelectedId (2, juce::sendNotificationSync);
              EXPECT_EQ (p.midiOutName, "Quirn test port");
          },
          1 },
        { "the notes sent back to the host",
          {},
          [&] {
              q.editor->settingsPanel->midiOutputBox->box.setSelectedId (1, juce::sendNotificationSync);
              EXPECT_TRUE (p.midiOutName.isEmpty());
          },
          1 },
        { "the host loading a project that names an output port it has",
          [&] {
              p.openMidiOutput ("Quirn test port");
              savedWithPort = q.host.saveState();
              p.openMidiOutput ({});
          },
          [&] {
              ASSERT_TRUE (savedWithPort.has_value());
              ASSERT_TRUE (q.host.loadState (*savedWithPort));
              EXPECT_EQ (p.midiOutName, "Quirn test port");
              EXPECT_NE (p.activeMidiOut.load(), nullptr);
          },
          0 },
        { "the host loading the project it saved", {}, [&] { ASSERT_TRUE (q.host.loadState (*saved)); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.prepare)
            c.prepare();
        q.settle();

        const int before = q.host.markDirtyCount();
        c.change();
        EXPECT_EQ (q.host.markDirtyCount(), before) << "told before the tick";
        q.host.advanceSimulatedTime (tick);
        EXPECT_EQ (q.host.markDirtyCount(), before + c.calls);
        q.settle();
        EXPECT_EQ (q.host.markDirtyCount(), before + c.calls) << "told again";
    }

    EXPECT_EQ (q.host.markDirtyOffMainThreadCount(), 0);
}

TEST (UnsavedChanges, PlayingAProjectDoesNotModifyItButEditsWhilePlayingDo)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    Project q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    auto& p = *q.processor;
    q.settle();
    const int start = q.host.markDirtyCount();

    // A loop recorded on the Launchpad with one step note in it: the edit is the user's, the
    // replays of it are playback. Before each measured pass the cell is set to something else
    // behind the plug-in's back, so the replay has to write it again.
    q.pad().recorderToggle();
    while (p.getRecorderState() != RecorderState::Recording)
        q.play (1);
    q.play (4);
    q.pad().setStepNote (5, 9);
    q.play (4);
    q.pad().recorderToggle();
    while (p.getRecorderState() != RecorderState::Playing)
        q.play (1);
    q.settle();
    EXPECT_EQ (q.host.markDirtyCount(), start + 1) << "the step note played in while recording";

    const int cell = (5 + (int) p.engineSettings.offset) % 16;
    const int row = p.engineSettings.type - 1;
    const int beforeReplay = q.host.markDirtyCount();

    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE (pass);
        p.leadPattern.notes[row][cell] = 2;
        q.play (100);   // two bars: the loop has passed its step note
        EXPECT_EQ (q.leadNote (cell), 9) << "the replay did not write the cell";
    }
    q.settle();
    EXPECT_EQ (q.host.markDirtyCount(), beforeReplay) << "the recorder's replay";
    q.pad().recorderClear();

    // Auto-generation on every beat for four bars, with one generation asked for on a surface
    // in the middle: that one, and only that one, is an edit.
    p.setParameterValue (quirn::ids::autoGenDiv, 9.0f);   // 1/4
    p.setParameterValue (quirn::ids::autoGen, 1.0f);
    q.play (2);
    q.settle();
    const int generated = p.autoGenCount.load();
    const int beforeAuto = q.host.markDirtyCount();
    q.play (100);
    q.grid().requestGenerate();
    q.play (100);
    q.settle();
    EXPECT_GE (p.autoGenCount.load() - generated, 12);
    EXPECT_EQ (q.host.markDirtyCount(), beforeAuto + 1) << "auto-generation around one generation asked for";
    p.setParameterValue (quirn::ids::autoGen, 0.0f);

    // A slot chain of two different slots, recalled in turn while the host plays: steps of
    // 1/16 beat (stored with the slots), on to the next slot every sixteen steps.
    p.setParameterValue (quirn::ids::beatDivision, 0.0f);
    p.storeSlot (4, 0);
    q.grid().setStepNote (1, (q.leadNote ((1 + (int) p.engineSettings.offset) % 16) + 3) % 12);
    p.storeSlot (4, 1);
    p.queueSlot (4, 0);
    p.queueSlot (4, 1);
    p.recallQueuedSlot();
    q.settle();
    const int beforeChain = q.host.markDirtyCount();
    const int recallsBefore = p.slotChangeCounter.load();
    for (int i = 0; i < 8; ++i)
    {
        q.play (25);   // the chain moves on in block processing; the recalls follow on the timer
        q.settle();
    }
    EXPECT_GE (p.slotChangeCounter.load() - recallsBefore, 3) << "the chain moved on";
    EXPECT_EQ (q.host.markDirtyCount(), beforeChain) << "the slot chain's recalls";

    EXPECT_EQ (q.host.markDirtyOffMainThreadCount(), 0);
}

/** Quirn opened as a host opens it, played for a moment, with a slot stored. */
struct UnsavedChangesOfAPlayedProject : ::testing::Test
{
    quirntest::XServer server;   // first: the editor's window needs it
    Project q;
    NewProjectAudioProcessor* processor = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        ASSERT_TRUE (q.open()) << q.host.lastError();
        processor = q.processor;
        q.settle();
        q.play (4);
        processor->storeSlot (0, 0);
        q.settle();
    }
};

TEST_F (UnsavedChangesOfAPlayedProject, WhatChangesNothingTellsTheHostNothing)
{
    auto& p = *processor;

    struct Case
    {
        const char* name;
        std::function<void()> prepare;   // not counted
        std::function<void()> change;    // told nothing, then or later
        std::function<void()> after {};  // what still holds once the editor's timer has run
    };

    auto slotBank = [&] { return p.parameters.getRawParameterValue (quirn::ids::slotBank)->load(); };
    auto& slotsLayer = *q.editor->slotsA11y;

    const Case cases[] = {
        { "a slot bank's tab clicked, to look at its slots",
          [&] {
              if (! q.editor->slotsPanelOpen)
                  q.editor->toggleSlotsPanel();
              q.host.pumpMainThreadFor (100);
              q.editor->slotsPanel->repaint();
              q.host.pumpMainThreadFor (50);
              ASSERT_EQ (q.editor->slotsPanel->bankRects.size(), 8);
          },
          [&] {
              auto& panel = *q.editor->slotsPanel;
              q.click (panel, panel.bankRects[3].getCentre().toFloat());
              EXPECT_EQ (panel.bankShown.bank(), 3);
              EXPECT_EQ (slotBank(), 1.0f);
          },
          // Many refresh ticks later the panel still shows the bank clicked, not "slotBank"'s.
          [&] { EXPECT_EQ (q.editor->slotsPanel->bankShown.bank(), 3); } },
        { "the preset bank set through a screen reader, to look at another bank",
          {},
          [&] {
              auto* bank = inTree (*q.editor, *slotsLayer.bankProxy);
              ASSERT_NE (bank, nullptr);
              bank->getValueInterface()->setValue (5.0);
              EXPECT_EQ (bank->getValueInterface()->getCurrentValueAsString(), "Preset bank, 5");
              EXPECT_EQ (slotBank(), 1.0f);
          },
          [&] {
              EXPECT_EQ (q.editor->slotsPanel->bankShown.bank(), 4);
              EXPECT_EQ (slotsLayer.selectedBank(), 4);
          } },
        { "the preset bank stepped with a key",
          [&] {
              slotsLayer.bankProxy->grabKeyboardFocus();
              ASSERT_TRUE (slotsLayer.bankProxy->hasKeyboardFocus (false));
          },
          [&] {
              q.key (juce::KeyPress::upKey);
              EXPECT_EQ (slotsLayer.selectedBank(), 5);
              EXPECT_EQ (slotBank(), 1.0f);
          },
          [&] { EXPECT_EQ (q.editor->slotsPanel->bankShown.bank(), 5); } },
        { "a monome fader key pressed at the value its row shows (Type 11: column 3 of row 2)",
          [&] { ASSERT_EQ (p.parameters.getRawParameterValue (quirn::ids::type)->load(), 11.0f); },
          [&] {
              q.grid().handleFaderPress (2, 1, true);
              q.grid().handleFaderPress (2, 1, false);
              EXPECT_EQ (p.parameters.getRawParameterValue (quirn::ids::type)->load(), 11.0f);
          } },
        { "a step cell given the note it has, on the monome",
          [&] { q.grid().setStepNote (3, 7); },
          [&] { q.grid().setStepNote (3, 7); } },
        { "a modulation amount double-clicked when it is zero already",
          [&] {
              if (! q.editor->modPanelOpen)
                  q.editor->toggleModPanel();
              q.host.pumpMainThreadFor (100);
              ASSERT_EQ (q.editor->modPanel->cells[0]->amount, 0.0f);
          },
          [&] {
              auto& cell = *q.editor->modPanel->cells[0];
              ASSERT_FALSE (cell.getLocalBounds().isEmpty());
              q.doubleClick (cell, cell.getLocalBounds().toFloat().getCentre());
          } },
        { "an LFO's shape sent back to its default (alt-click) when it is there already",
          {},
          [&] {
              auto& shape = *q.editor->modPanel->shapeSliders[0];
              ASSERT_EQ (shape.getValue(), 0.0);
              ASSERT_FALSE (shape.getLocalBounds().isEmpty());
              q.click (shape, shape.getLocalBounds().toFloat().getCentre().translated (0.0f, -5.0f),
                       juce::ModifierKeys::altModifier);
              EXPECT_EQ (shape.getValue(), 0.0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.prepare)
            c.prepare();
        q.settle();
        q.play (2);

        const auto before = q.editsTold();
        c.change();
        q.play (2);
        q.settle();
        EXPECT_EQ (q.editsTold(), before);
        if (c.after)
            c.after();
    }
}

TEST_F (UnsavedChangesOfAPlayedProject, ASlotOfTheBankShownIsToldToTheHostWithItsBankAndReplaysAsThatSlot)
{
    auto& p = *processor;
    auto& layer = *q.editor->slotsA11y;
    auto& panel = *q.editor->slotsPanel;
    auto raw = [&] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };
    auto action = [&] (int slot, int kind) -> juce::Component& { return *layer.actions[(size_t) (slot * 5 + kind)]; };
    enum { store, recall };

    // "slotBank" names bank index 1 throughout; the host's "slotRecall" is moved to 14 (an empty
    // slot) before each action, so the action's slot is news to the host.
    constexpr int otherBank = 1, awaySlot = 13;
    auto moveHostAway = [&]
    {
        q.host.setParam (quirn::ids::slotBank, otherBank / 7.0);
        q.host.setParam (quirn::ids::slotRecall, awaySlot / 15.0);
        q.play (1);
        q.settle();
        ASSERT_EQ (raw (quirn::ids::slotBank), otherBank + 1.0f);
        ASSERT_EQ (raw (quirn::ids::slotRecall), awaySlot + 1.0f);
    };

    auto pressInTree = [&] (juce::Component& element)
    {
        auto* handler = inTree (*q.editor, element);
        ASSERT_NE (handler, nullptr);
        handler->getActions().invoke (juce::AccessibilityActionType::press);
    };
    auto showWithKeys = [&] (int bank)
    {
        layer.bankProxy->grabKeyboardFocus();
        ASSERT_TRUE (layer.bankProxy->hasKeyboardFocus (false));
        for (int presses = 0; presses < 8 && layer.selectedBank() < bank; ++presses)
            q.key (juce::KeyPress::upKey);
    };
    auto showWithReader = [&] (int bank)
    {
        auto* handler = inTree (*q.editor, *layer.bankProxy);
        ASSERT_NE (handler, nullptr);
        handler->getValueInterface()->setValue (bank + 1.0);
    };

    struct Case
    {
        const char* name;
        int kind, bank, slot;
        std::function<void (int bank)> show;
        std::function<void (int slot)> act;
    };
    const Case cases[] = {
        { "a click on a filled slot of the panel", recall, 3, 5,
          [&] (int bank) { q.click (panel, panel.bankRects[bank].getCentre().toFloat()); },
          [&] (int slot) { q.click (panel, panel.slotRects[slot].getCentre().toFloat()); } },
        { "the panel menu's Store", store, 2, 7,
          [&] (int bank) { q.click (panel, panel.bankRects[bank].getCentre().toFloat()); },
          [&] (int slot) { panel.handleMenuResult (1, panel.bankShown.bank(), slot); } },
        { "the keys: Space on the Slot 1 store stop", store, 4, 0,
          showWithKeys,
          [&] (int slot) {
              action (slot, store).grabKeyboardFocus();
              ASSERT_TRUE (action (slot, store).hasKeyboardFocus (false));
              q.key (juce::KeyPress::spaceKey);
          } },
        // Only the first action is a Tab stop; a key reaches the others as it reaches that one.
        { "the keys: Return on a recall", recall, 5, 9,
          showWithKeys,
          [&] (int slot) {
              juce::ModifierKeys::currentModifiers = {};
              EXPECT_TRUE (action (slot, recall).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
          } },
        { "a screen reader's store", store, 6, 12, showWithReader,
          [&] (int slot) { pressInTree (action (slot, store)); } },
        { "a screen reader's recall", recall, 7, 2, showWithReader,
          [&] (int slot) { pressInTree (action (slot, recall)); } },
    };

    if (! q.editor->slotsPanelOpen)
        q.editor->toggleSlotsPanel();
    q.host.pumpMainThreadFor (100);
    panel.repaint();
    q.host.pumpMainThreadFor (50);
    ASSERT_EQ (panel.bankRects.size(), 8);
    ASSERT_EQ (panel.slotRects.size(), 16);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The slot holds Type 4, the same slot of the bank "slotBank" names Type 9; a store
        // stores Type 6 in its place, a recall brings Type 4 back.
        p.setParameterValue (quirn::ids::type, 4.0f);
        p.storeSlot (c.bank, c.slot);
        p.setParameterValue (quirn::ids::type, 9.0f);
        p.storeSlot (otherBank, c.slot);
        const float expected = c.kind == store ? 6.0f : 4.0f;
        p.setParameterValue (quirn::ids::type, c.kind == store ? 6.0f : 12.0f);
        moveHostAway();
        ASSERT_EQ (panel.bankShown.bank(), otherBank);

        c.show (c.bank);
        ASSERT_EQ (panel.bankShown.bank(), c.bank);
        ASSERT_EQ (layer.selectedBank(), c.bank);
        ASSERT_EQ (raw (quirn::ids::slotBank), otherBank + 1.0f) << "looking is no edit";

        q.play (1);
        q.settle();
        q.host.clearOutputEvents();
        const int counter = p.slotChangeCounter.load();
        c.act (c.slot);
        q.play (1);
        q.settle();

        // Acted on the slot of the bank shown, and the host heard the bank, then the slot, within
        // the bank's gesture.
        EXPECT_GT (p.slotChangeCounter.load(), counter);
        EXPECT_EQ (p.lastSlotPosition().bank, c.bank);
        EXPECT_EQ (p.lastSlotPosition().slot, c.slot);
        EXPECT_EQ (raw (quirn::ids::type), expected);
        const SlotParametersTold heard (q.host);
        const std::vector<std::string> order { "bank begin", "bank " + std::to_string (c.bank + 1),
                                               "slot begin", "slot " + std::to_string (c.slot + 1),
                                               "slot end", "bank end" };
        EXPECT_EQ (heard.told, order);
        ASSERT_TRUE (heard.bank.has_value() && heard.slot.has_value());
        EXPECT_EQ (panel.bankShown.bank(), c.bank) << "the bank shown stays";

        // Replayed as the host recorded it, after the project moved elsewhere: that same slot.
        p.setParameterValue (quirn::ids::type, 12.0f);
        moveHostAway();
        ASSERT_EQ (raw (quirn::ids::type), 12.0f);
        q.host.setParam (quirn::ids::slotBank, *heard.bank);
        q.host.setParam (quirn::ids::slotRecall, *heard.slot);
        q.play (1);
        q.settle();
        EXPECT_EQ (p.lastSlotPosition().bank, c.bank);
        EXPECT_EQ (p.lastSlotPosition().slot, c.slot);
        EXPECT_EQ (raw (quirn::ids::type), expected);
    }
}

TEST_F (UnsavedChangesOfAPlayedProject, WhatTheHostsOwnParametersDoIsNoEditToTellItOf)
{
    auto& p = *processor;
    const int row = p.engineSettings.type - 1;
    const auto lfoStepValue = quirn::ids::lfo (1, quirn::ids::lfoStepValue);

    // The step cell and the LFO step the selectors point at are edited behind their windows,
    // which are read back only when a selector moves: each window now shows a value its cell
    // does not have, and that is the value the automation below writes first.
    const int shownNote = juce::roundToInt (p.parameters.getRawParameterValue (quirn::ids::seqNote)->load());
    const float shownLfoStep = p.parameters.getRawParameterValue (lfoStepValue)->load();
    p.setStepNote (EditView::lead(), 0, row, (shownNote + 5) % 12);
    p.setLfoStep (0, 0, shownLfoStep > 0.0f ? shownLfoStep - 60.0f : shownLfoStep + 60.0f);
    p.storeSlot (0, 1);
    q.settle();
    ASSERT_NE (p.getStepNote (p.editView.load(), 0, row), shownNote);
    ASSERT_NE (p.lfoStepTable[0][0].load(), shownLfoStep);
    const int start = q.host.markDirtyCount();

    // An automation lane of each kind, played for several passes: the step cell and the LFO step
    // the selectors point at, then a slot recalled and one stored.
    const int otherNote = (shownNote + 3) % 12;
    const float otherLfoStep = shownLfoStep > 0.0f ? shownLfoStep - 30.0f : shownLfoStep + 30.0f;
    for (int pass = 0; pass < 6; ++pass)
    {
        SCOPED_TRACE (pass);
        const bool odd = (pass & 1) != 0;
        const int note = odd ? otherNote : shownNote;
        const float lfoStep = odd ? otherLfoStep : shownLfoStep;
        q.host.setParam (quirn::ids::seqNote, note / 11.0);
        q.host.setParam (lfoStepValue.toStdString(), (lfoStep + 100.0) / 200.0);
        q.play (8);
        q.settle();
        EXPECT_EQ (p.getStepNote (p.editView.load(), 0, row), note) << "the host's note reached the cell";
        EXPECT_NEAR (p.lfoStepTable[0][0].load(), lfoStep, 0.01f) << "the host's value reached the LFO step";
    }

    for (int pass = 0; pass < 6; ++pass)
    {
        SCOPED_TRACE (pass);
        const bool odd = (pass & 1) != 0;
        q.host.setParam (quirn::ids::slotRecall, odd ? 0.0 : 1.0 / 15.0);
        q.host.setParam (quirn::ids::slotStore, odd ? 1.0 : 0.0);
        q.play (8);
        q.settle();
        EXPECT_EQ (p.lastSlotPosition().slot, odd ? 0 : 1) << "the host's slot was recalled";
    }

    EXPECT_EQ (q.host.markDirtyCount(), start);
}

TEST (UnsavedChanges, AProjectOpenedAgainIsUnmodifiedUntilTheUserEditsIt)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    // A project as a user leaves it: the selectors pointed at a step and an LFO step, whose
    // cells then changed (a generation, a grid edit) without a read-back; settings of the drawer
    // and sections changed; slots stored.
    std::vector<uint8_t> saved;
    {
        Project q;
        ASSERT_TRUE (q.open()) << q.host.lastError();
        auto& p = *q.processor;
        q.settle();
        q.play (20);
        q.host.setParam (quirn::ids::seqStepSelect, 4.0 / 15.0);
        q.host.setParam (quirn::ids::lfo (2, quirn::ids::lfoStepSelect).toStdString(), 6.0 / 15.0);
        q.host.setParam (quirn::ids::modTargetSelect, 3.0 / 9.0);
        q.play (2);
        q.settle();
        q.grid().requestGenerate();
        q.play (2);
        q.grid().setStepNote (4, (q.leadNote ((4 + (int) p.engineSettings.offset) % 16) + 5) % 12);
        p.setLfoStep (1, 6, -12.0f);
        p.setParameterValue (quirn::ids::midiOutChannel, 5.0f);
        p.setParameterValue (quirn::ids::slideCcNum, 74.0f);
        p.storeSlot (2, 3);
        q.editor->toggleSlotsPanel();
        q.editor->toggleModPanel();
        q.settle();
        const auto state = q.host.saveState();
        ASSERT_TRUE (state.has_value());
        saved = *state;
    }

    // Opened again, and left alone: played, its editor closed and opened, saved.
    Project q;
    ASSERT_TRUE (q.open (&saved)) << q.host.lastError();
    q.settle();
    EXPECT_EQ (q.editsTold(), std::make_pair (0, 0)) << "opened";
    q.play (40);
    q.settle();
    q.closeEditor();
    q.settle();
    q.openEditor();
    q.settle();
    const auto again = q.host.saveState();
    ASSERT_TRUE (again.has_value());
    q.settle();
    EXPECT_EQ (q.editsTold(), std::make_pair (0, 0)) << "played, its editor reopened, saved";

    // The first edit is told.
    q.grid().setStepNote (2, (q.leadNote ((2 + (int) q.processor->engineSettings.offset) % 16) + 1) % 12);
    q.settle();
    EXPECT_EQ (q.host.markDirtyCount(), 1);
}
// A project names an output port the system lacks when it is opened again (a synth unplugged):
// it stays unmodified and keeps naming the port, the drawer shows the port as not found, the
// notes go to the host until the port appears, then to the port, and only the user's choice of
// another output changes the project.
TEST (UnsavedChanges, AProjectKeepsTheOutputPortItNamesWhileTheSystemLacksIt)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    const juce::String synth = "Fake Synth Port 1", absent = "Fake Synth Port 1 (not found)";
    quirntest::FakeMidiOutputProvider ports;
    ports.addPort ("Midi Through Port-0");
    ports.addPort (synth);
    const QuirnMidiOut::ScopedMidiOutputProvider usePorts (ports);

    std::vector<uint8_t> saved;
    {
        Project q;
        ASSERT_TRUE (q.open()) << q.host.lastError();
        q.settle();
        q.editor->settingsPanel->midiOutputBox->box.setSelectedId (3, juce::sendNotificationSync);
        ASSERT_EQ (q.processor->midiOutName, synth);
        q.settle();
        const auto state = q.host.saveState();
        ASSERT_TRUE (state.has_value());
        saved = *state;
    }
    ASSERT_EQ (savedPort (saved), synth);

    ports.removeAllPorts();
    ports.addPort ("Midi Through Port-0");
    Project q;
    ASSERT_TRUE (q.open (&saved)) << q.host.lastError();
    auto& p = *q.processor;
    q.settle();
    EXPECT_EQ (q.editsTold(), std::make_pair (0, 0)) << "opened";
    EXPECT_EQ (p.midiOutName, synth);
    EXPECT_EQ (p.activeMidiOut.load(), nullptr);

    auto shownPort = [&] { return q.editor->settingsPanel->midiOutputBox->box.getText(); };
    auto spokenPort = [&]
    {
        auto& element = *q.editor->settingsA11y->proxies[6];
        return element.getTextFromValue (element.getValue());
    };
    EXPECT_EQ (shownPort(), absent);
    EXPECT_EQ (spokenPort(), absent);

    // Played and saved meanwhile: the host gets the notes (every step sounds), and the project
    // still names the port.
    for (auto& row : p.leadPattern.velocity)
        for (auto& cell : row)
            cell = 2;
    q.host.clearOutputEvents();
    q.play (50);
    EXPECT_GT (hostNoteOns (q.host), 0);
    const auto again = q.host.saveState();
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (savedPort (*again), synth);
    q.settle();
    EXPECT_EQ (q.editsTold(), std::make_pair (0, 0)) << "played and saved";

    // The synth plugged in while no editor is open: the port opens, and the notes go there.
    q.closeEditor();
    ports.addPort (synth);
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (p.activeMidiOut.load() == nullptr && juce::Time::getMillisecondCounter() < until)
        q.host.pumpMainThreadFor (20);
    ASSERT_NE (p.activeMidiOut.load(), nullptr);
    EXPECT_EQ (p.activeMidiOut.load()->name(), synth);

    const auto log = ports.lastOpeningOf (synth);
    q.host.clearOutputEvents();
    q.play (50);
    EXPECT_EQ (hostNoteOns (q.host), 0);
    auto portHasNoteOn = [&]
    {
        for (const auto& m : log->messages())
            if (m.message.isNoteOn())
                return true;
        return false;
    };
    const auto sendUntil = juce::Time::getMillisecondCounter() + 10000;
    while (! portHasNoteOn() && juce::Time::getMillisecondCounter() < sendUntil)
        q.host.pumpMainThreadFor (20);
    EXPECT_TRUE (portHasNoteOn());
    q.settle();
    EXPECT_EQ (q.editsTold(), std::make_pair (0, 0)) << "the port opened";

    q.openEditor();
    q.settle();
    EXPECT_EQ (shownPort(), synth);
    EXPECT_EQ (spokenPort(), synth);

    // The user sends the notes back to the host: an edit, and the project names no port.
    const int before = q.host.markDirtyCount();
    q.editor->settingsPanel->midiOutputBox->box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (p.activeMidiOut.load(), nullptr);
    q.host.advanceSimulatedTime (tick);
    EXPECT_EQ (q.host.markDirtyCount(), before + 1);
    const auto chosen = q.host.saveState();
    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (savedPort (*chosen), "");
    EXPECT_EQ (shownPort(), "Host");
}
} // namespace
