// The value controls and dials under a real X server, driven through the editor's window as the
// pointer and keyboard reach them: hit-testing, capture during a drag, double-click detection and
// keyboard focus are the framework's own. The keys every Tab stop takes, each change one gesture.
// And a step visual at rest draws nothing.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "core/ParameterIds.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "tests/support/MessagePump.h"
#include "tests/support/XServer.h"
#include "tests/support/HostParameterCounts.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <chrono>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

using HostSide = quirntest::HostParameterCounts;

/** Quirn's editor in a desktop window of its own, under the test's X server. */
struct OpenEditor
{
    quirntest::ScopedHome home;
    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> owned;
    Editor* editor = nullptr;
    juce::ComponentPeer* peer = nullptr;
    HostSide listener;

    bool open()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] {
            return processor = new NewProjectAudioProcessor();
        });
        if (! host.loadEntry (&entry) || ! host.createPlugin())
            return false;
        owned.reset (processor->createEditorIfNeeded());
        editor = dynamic_cast<Editor*> (owned.get());
        if (editor == nullptr)
            return false;
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        pump (100);
        peer = editor->getPeer();
        if (peer != nullptr)
            peer->grabFocus();
        pump (50);
        processor->addListener (&listener);
        return peer != nullptr;
    }

    ~OpenEditor()
    {
        if (processor != nullptr)
            processor->removeListener (&listener);
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor);
        owned.reset();
        pump (10);
    }

    void pump (int ms) { host.pumpMainThreadFor (ms); }

    int index (const char* id) { return processor->parameters.getParameter (id)->getParameterIndex(); }
    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    void clearCounts() { listener.clear(); }

    /** A point inside `c` as the window sees it. */
    juce::Point<float> inWindow (juce::Component& c, juce::Point<int> local)
    {
        return editor->getLocalPoint (&c, local).toFloat();
    }

    void mouse (juce::Point<float> at, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        pump (2);
    }

    void press (juce::Point<float> at, juce::ModifierKeys extra = {})
    {
        mouse (at, extra.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void release (juce::Point<float> at, juce::ModifierKeys extra = {}) { mouse (at, extra); }

    /** Press, move up by `pixels` in steps of 10, release. */
    void dragUp (juce::Point<float> from, int pixels, juce::ModifierKeys extra = {})
    {
        press (from, extra);
        for (int moved = 10; moved <= pixels; moved += 10)
            mouse (from.translated (0.0f, (float) -moved), extra.withFlags (juce::ModifierKeys::leftButtonModifier));
        release (from.translated (0.0f, (float) -pixels), extra);
    }

    /** A key as the window receives it, delivered to whatever holds the keyboard. */
    void key (const juce::KeyPress& k)
    {
        juce::ModifierKeys::currentModifiers = {};
        peer->handleKeyPress (k);
        pump (2);
    }
    void key (int code) { key (juce::KeyPress (code)); }
    void type (const char* text)
    {
        for (auto* c = text; *c != 0; ++c)
            key (juce::KeyPress (*c, 0, (juce::juce_wchar) *c));
    }

    void setRaw (const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        pump (5);
    }

    /** The gestures the host saw on a parameter since the counts were cleared. */
    std::pair<int, int> gestures (const juce::String& id)
    {
        const int i = processor->parameters.getParameter (id)->getParameterIndex();
        return { listener.begins[i], listener.ends[i] };
    }

    void wheel (juce::Point<float> at, float deltaY)
    {
        juce::ModifierKeys::currentModifiers = {};
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(),
                                details);
        pump (2);
    }
};

/** Every test here: the editor open under the test's X server, and no X error at the end that
    the test did not provoke. */
struct EditorControlInput : ::testing::Test
{
    quirntest::XServer server;   // first: DISPLAY is set before the framework's first X call
    const int errorsBefore = quirnhost::X11Session::errorCount();
    OpenEditor q;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        ASSERT_TRUE (q.open()) << q.host.lastError();
    }

    void TearDown() override { EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore); }
};

TEST_F (EditorControlInput, PointerWheelAndKeysReachTheControlsThroughTheWindow)
{

    // A 150 px drag on a 0..100 box covers the range in one gesture; with shift a tenth.
    auto& swing = *q.editor->swingBox;
    ASSERT_TRUE (swing.isShowing());
    const auto swingCentre = q.inWindow (swing, swing.getLocalBounds().getCentre());
    for (auto [shift, expected] : { std::pair { false, 100.0f }, std::pair { true, 10.0f } })
    {
        SCOPED_TRACE (shift ? "shift" : "plain");
        swing.slider.setValue (0.0, juce::sendNotificationSync);
        q.clearCounts();
        q.dragUp (swingCentre, 150, shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_FLOAT_EQ (q.raw ("swing"), expected);
        EXPECT_EQ (q.listener.begins[q.index ("swing")], 1);
        EXPECT_EQ (q.listener.ends[q.index ("swing")], 1);
    }

    // A wheel event that carries no vertical movement changes nothing; one that does, one step.
    swing.slider.setValue (40.0, juce::sendNotificationSync);
    q.clearCounts();
    q.wheel (swingCentre, 0.0f);
    EXPECT_FLOAT_EQ (q.raw ("swing"), 40.0f);
    EXPECT_EQ (q.listener.begins[q.index ("swing")], 0);
    q.wheel (swingCentre.translated (0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ (q.raw ("swing"), 41.0f);

    // Typed entry: the box has the focus, a digit opens its text editor, which takes the keys
    // that follow; return commits.
    swing.grabKeyboardFocus();
    q.pump (5);
    if (swing.hasKeyboardFocus (false))
    {
        q.peer->handleKeyPress (juce::KeyPress ('7', 0, '7'));
        q.pump (5);
        EXPECT_TRUE (swing.editor.isVisible());
        EXPECT_TRUE (swing.editor.hasKeyboardFocus (false));
        EXPECT_EQ (swing.editor.getText(), "7");
        q.peer->handleKeyPress (juce::KeyPress ('2', 0, '2'));
        q.pump (5);
        q.peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        q.pump (20);
        EXPECT_FALSE (swing.editor.isVisible());
        EXPECT_FLOAT_EQ (q.raw ("swing"), 72.0f);
    }
    else
    {
        ADD_FAILURE() << "the number box did not get the keyboard focus";
    }

    // The type dial takes its own clicks: a double-click restores 11, a drag goes through its
    // slider as one gesture.
    auto& dial = *q.editor->typeDial;
    ASSERT_TRUE (dial.isShowing());
    const auto dialCentre = q.inWindow (dial, dial.getLocalBounds().getCentre());
    dial.slider.setValue (3.0, juce::sendNotificationSync);
    q.press (dialCentre);
    q.release (dialCentre);
    q.press (dialCentre);
    q.release (dialCentre);
    q.pump (5);
    EXPECT_FLOAT_EQ (q.raw ("type"), 11.0f);

    q.pump (500);   // past the double-click time
    dial.slider.setValue (3.0, juce::sendNotificationSync);
    q.clearCounts();
    q.dragUp (dialCentre, 60);
    EXPECT_GT (q.raw ("type"), 3.0f);
    EXPECT_EQ (q.listener.begins[q.index ("type")], 1);
    EXPECT_EQ (q.listener.ends[q.index ("type")], 1);

    // The weight balance (Counterpoint only) drags one step per 10 px.
    auto& weight = *q.editor->weightBalance;
    weight.setVisible (true);
    weight.setBounds (300, 60, 60, 30);   // wherever the layout put it outside Counterpoint
    weight.toFront (false);
    q.pump (5);
    ASSERT_TRUE (weight.isShowing());
    weight.slider.setValue (4.0, juce::sendNotificationSync);
    q.clearCounts();
    q.dragUp (q.inWindow (weight, weight.getLocalBounds().getCentre()), 30);
    EXPECT_FLOAT_EQ (q.raw ("weight"), 7.0f);
    EXPECT_EQ (q.listener.begins[q.index ("weight")], 1);
    EXPECT_EQ (q.listener.ends[q.index ("weight")], 1);
}

/** The open popup menu (the modal component), after pumping until it shows; null if none did. */
juce::Component* openMenu (OpenEditor& q)
{
    for (int i = 0; i < 100 && juce::Component::getCurrentlyModalComponent() == nullptr; ++i)
        q.pump (5);
    return juce::Component::getCurrentlyModalComponent();
}

TEST_F (EditorControlInput, DropDownMenusChooseAsynchronouslyAndOutliveTheirControl)
{

    // A click opens the menu without blocking; a choice from it reaches the parameter.
    auto& scale = *q.editor->scaleDropDown;
    scale.box.setSelectedId (5, juce::sendNotificationSync);
    const auto at = q.inWindow (scale, scale.getLocalBounds().getCentre());
    q.press (at);
    q.release (at);
    auto* menu = openMenu (q);
    ASSERT_NE (menu, nullptr);
    EXPECT_FLOAT_EQ (q.raw ("scale"), 4.0f);   // nothing chosen yet
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    q.pump (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_NE (scale.box.getSelectedId(), 5);
    EXPECT_FLOAT_EQ (q.raw ("scale"), (float) (scale.box.getSelectedId() - 1));

    // A drop-down deleted while its menu is open: the menu still delivers the choice, which
    // must find nothing to write to.
    for (bool direction : { false, true })
    {
        SCOPED_TRACE (direction ? "direction" : "plain");
        std::unique_ptr<juce::Component> control;
        if (direction)
            control = std::make_unique<Editor::DirectionDropDown>();
        else
        {
            auto plain = std::make_unique<Editor::TransparentDropDown>();
            plain->box.addItemList ({ "one", "two", "three" }, 1);
            control = std::move (plain);
        }
        control->setBounds (10, 10, 80, 24);
        q.editor->addAndMakeVisible (*control);
        const auto centre = q.inWindow (*control, control->getLocalBounds().getCentre());
        q.press (centre);
        q.release (centre);
        auto* open = openMenu (q);
        ASSERT_NE (open, nullptr);
        control.reset();
        q.pump (5);
        auto* still = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (still, nullptr);   // the framework leaves it open
        still->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        still->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        q.pump (50);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        q.pump (10);
    }}

//==================================================================================================
// Keys. Each reaches the control through the window, as a user's key press does.

const std::pair<int, int> oneGesture { 1, 1 };
const std::pair<int, int> noGesture { 0, 0 };

TEST_F (EditorControlInput, StepColumnsTakeArrowsAndTypedDigitsAtTheirTabStops)
{
    auto& e = *q.editor;

    struct Column
    {
        const char* id;
        juce::Component& stop;   // the column's Tab stop: the visual above the box
        Editor::TransparentNumberBox& box;
        float start;
    };
    const Column columns[] = {
        { "stepCount", *e.stepsTwin, *e.stepCountBox, 5.0f },
        { "offset", *e.offsetTwin, *e.offsetBox, 5.0f },
        { "accent", *e.accentTwin, *e.accentBox, 5.0f },
        { "gate", *e.gateTwin, *e.gateBox, 5.0f },
    };

    for (auto& c : columns)
    {
        SCOPED_TRACE (c.id);
        ASSERT_TRUE (c.box.isShowing());
        q.setRaw (c.id, c.start);

        // A click on the box gives the keyboard to the column's stop, wherever it was before.
        e.face->grabKeyboardFocus();
        const auto boxCentre = q.inWindow (c.box, c.box.getLocalBounds().getCentre());
        q.press (boxCentre);
        q.release (boxCentre);
        q.pump (600);   // past the double-click time: the next click is a click of its own
        EXPECT_TRUE (c.stop.hasKeyboardFocus (false));
        EXPECT_FLOAT_EQ (q.raw (c.id), c.start);   // a click moves nothing

        // Arrows: one step, one gesture each.
        q.clearCounts();
        q.key (juce::KeyPress::upKey);
        EXPECT_FLOAT_EQ (q.raw (c.id), c.start + 1.0f);
        EXPECT_EQ (q.gestures (c.id), oneGesture);
        q.clearCounts();
        q.key (juce::KeyPress::downKey);
        q.key (juce::KeyPress::leftKey);
        EXPECT_FLOAT_EQ (q.raw (c.id), c.start - 1.0f);
        EXPECT_EQ (q.gestures (c.id), std::make_pair (2, 2));

        // Digits open the typed entry; Return commits it as one gesture and hands the keyboard
        // back to the stop, so the next arrow still reaches the value.
        q.clearCounts();
        q.type ("12");
        EXPECT_TRUE (c.box.editor.isVisible());
        EXPECT_EQ (q.gestures (c.id), noGesture);
        q.key (juce::KeyPress::returnKey);
        EXPECT_FALSE (c.box.editor.isVisible());
        EXPECT_FLOAT_EQ (q.raw (c.id), 12.0f);
        EXPECT_EQ (q.gestures (c.id), oneGesture);
        EXPECT_TRUE (c.stop.hasKeyboardFocus (false));
        q.key (juce::KeyPress::upKey);
        EXPECT_FLOAT_EQ (q.raw (c.id), 13.0f);

        // Escape drops an entry and keeps the stop.
        q.clearCounts();
        q.type ("3");
        q.key (juce::KeyPress::escapeKey);
        EXPECT_FALSE (c.box.editor.isVisible());
        EXPECT_FLOAT_EQ (q.raw (c.id), 13.0f);
        EXPECT_EQ (q.gestures (c.id), noGesture);
        EXPECT_TRUE (c.stop.hasKeyboardFocus (false));
    }}

TEST_F (EditorControlInput, ArrowsOnTheInvisibleStopsWriteAsAScreenReaderDoes)
{
    q.pump (1300);   // past the editor's delayed device-list refreshes, which reselect the device box
    auto& e = *q.editor;
    namespace ids = quirn::ids;

    auto& gen = e.genParamsA11y->focusList;
    auto& settings = e.settingsA11y->proxies;
    struct Stop
    {
        const char* what;
        juce::Component& element;
        juce::String id;
        float start, up;   // the value before, and after one Up
    };
    const Stop stops[] = {
        { "auto generate division", *gen[1], ids::autoGenDiv, 4.0f, 5.0f },
        { "step jitter", *gen[2], ids::stepJitter, 10.0f, 11.0f },
        { "octave low", *gen[3], ids::octaveLow, -1.0f, 0.0f },
        { "octave high", *gen[4], ids::octaveHigh, 1.0f, 2.0f },
        { "first matrix cell", *e.modMatrixA11y->cells[0], ids::modAmount (0, 0), 0.0f, 1.0f },
        { "LFO 1 wave", *e.lfoA11y->focusList[0], ids::lfo (1, ids::lfoWave), 2.0f, 3.0f },
        { "surface type", *settings[0], ids::surfaceType, 0.0f, 1.0f },
        { "surface device", *settings[1], ids::surfaceDevIndex, 1.0f, 2.0f },
        { "grid rotation", *settings[3], ids::gridRotation, 0.0f, 1.0f },
        { "background level", *settings[5], ids::gridBgLevel, 3.0f, 4.0f },
        { "Quirn A transpose", *settings[8], ids::cpTrans (1), 0.0f, 1.0f },
        { "Quirn A mute", *settings[9], ids::cpMute (0), 0.0f, 1.0f },
        { "octave high in the drawer", *settings[23], ids::octaveHigh, 1.0f, 2.0f },
    };

    auto& deviceBox = e.settingsPanel->surfaceDeviceBox->box;
    auto* file = q.processor->getSettingsFile();

    for (auto& s : stops)
    {
        SCOPED_TRACE (s.what);
        q.setRaw (s.id, s.start);
        s.element.grabKeyboardFocus();
        ASSERT_TRUE (s.element.hasKeyboardFocus (false));

        q.clearCounts();
        q.key (juce::KeyPress::upKey);
        EXPECT_FLOAT_EQ (q.raw (s.id), s.up);
        EXPECT_EQ (q.gestures (s.id), oneGesture);

        // At the top of the range (or at the next step) Down goes back, again one gesture.
        q.clearCounts();
        q.key (juce::KeyPress::downKey);
        EXPECT_FLOAT_EQ (q.raw (s.id), s.start);
        EXPECT_EQ (q.gestures (s.id), oneGesture);

        // The request hooks of the drawer ran as for a value set by a screen reader.
        if (s.id == juce::String (ids::surfaceType))
        {
            q.key (juce::KeyPress::upKey);
            EXPECT_EQ (file->getIntValue ("surfaceType", -1), 1);
            q.key (juce::KeyPress::downKey);
            EXPECT_EQ (file->getIntValue ("surfaceType", -1), 0);
        }
        if (s.id == juce::String (ids::surfaceDevIndex))
        {
            // The drawer's device list as a scan would have filled it.
            deviceBox.clear (juce::dontSendNotification);
            deviceBox.addItemList ({ "first grid", "second grid", "third grid" }, 1);
            q.key (juce::KeyPress::upKey);
            EXPECT_EQ (deviceBox.getSelectedId(), 2);
        }
    }

    // The preset bank only shows another bank, as a click on the slots panel's tab does: the
    // arrows move the bank shown and write no parameter.
    auto& bank = *e.slotsA11y->bankProxy;
    bank.grabKeyboardFocus();
    ASSERT_TRUE (bank.hasKeyboardFocus (false));
    q.clearCounts();
    q.key (juce::KeyPress::upKey);
    EXPECT_EQ (e.shownSlotBank->bank(), 1);
    q.key (juce::KeyPress::upKey);
    q.key (juce::KeyPress::downKey);
    EXPECT_EQ (e.shownSlotBank->bank(), 1);
    EXPECT_FLOAT_EQ (q.raw (ids::slotBank), 1.0f);
    EXPECT_EQ (q.gestures (ids::slotBank), noGesture);
    EXPECT_EQ (q.listener.changes[q.index (ids::slotBank)], 0);

    // At the end of its range a key changes nothing and opens no gesture.
    q.setRaw (ids::octaveLow, 2.0f);
    gen[3]->grabKeyboardFocus();
    q.clearCounts();
    q.key (juce::KeyPress::upKey);
    EXPECT_FLOAT_EQ (q.raw (ids::octaveLow), 2.0f);
    EXPECT_EQ (q.gestures (ids::octaveLow), noGesture);
}

TEST_F (EditorControlInput, SpaceAndReturnActOnEveryButtonAndSwitchStop)
{
    auto& e = *q.editor;
    auto& p = *q.processor;

    int exports = 0, rescans = 0;
    e.midiDrag->onExportRequested = [&] { ++exports; };
    e.settingsA11y->onRescanRequested = [&] { ++rescans; };

    struct Stop
    {
        const char* what;
        juce::Component& element;
        std::function<int()> count;   // goes up by one with every press
    };
    auto flips = [&] (const char* id)
    {
        // Counted as changes of the switch: one per press, whatever the start.
        return [&editor = q, id, last = q.raw (id) > 0.5f, n = 0] () mutable
        {
            const bool now = editor.raw (id) > 0.5f;
            n += now != last ? 1 : 0;
            last = now;
            return n;
        };
    };
    const Stop stops[] = {
        { "Generate", *e.face, [&] { return p.generateRequestCount.load(); } },
        { "Export MIDI", *e.midiDrag, [&] { return exports; } },
        { "Scale enable", *e.scaleToggle, flips ("scaleEnabled") },
        { "Tie mode", *e.tieToggle, flips ("tieMode") },
        { "Randomize notes", *e.accessibilityToggles[0], flips ("randomizeNotes") },
        { "Auto generate", *e.genParamsA11y->focusList[0], flips ("autoGen") },
        { "LFO 1 sync", *e.lfoA11y->focusList[4], flips ("lfo1Sync") },
        { "first slot action", *e.slotsA11y->actions[0], [&] { return p.slotChangeCounter.load(); } },
        { "Rescan", *e.settingsA11y->rescanElement, [&] { return rescans; } },
        { "Quirn A mute", *e.settingsA11y->proxies[9], flips ("cpMute0") },
    };

    for (auto& s : stops)
    {
        SCOPED_TRACE (s.what);
        s.element.grabKeyboardFocus();
        ASSERT_TRUE (s.element.hasKeyboardFocus (false));
        const int before = s.count();
        q.key (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '));
        q.pump (10);   // a framework button's click is posted
        EXPECT_EQ (s.count(), before + 1) << "Space";
        q.key (juce::KeyPress::returnKey);
        q.pump (10);
        EXPECT_EQ (s.count(), before + 2) << "Return";
        q.key (juce::KeyPress ('x', 0, 'x'));   // any other key does nothing
        q.pump (10);
        EXPECT_EQ (s.count(), before + 2) << "another key";
        EXPECT_TRUE (s.element.hasKeyboardFocus (false));
    }

    // A switch's press is one gesture; Space with a modifier is left to the host.
    e.scaleToggle->grabKeyboardFocus();
    const float scale = q.raw ("scaleEnabled");
    q.clearCounts();
    q.key (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '));
    EXPECT_NE (q.raw ("scaleEnabled"), scale);
    EXPECT_EQ (q.gestures ("scaleEnabled"), oneGesture);
    q.key (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, ' '));
    EXPECT_NE (q.raw ("scaleEnabled"), scale);
}

TEST_F (EditorControlInput, TheVoiceTabsTakeTheArrows)
{
    auto& e = *q.editor;

    q.setRaw ("mode", 3.0f);
    q.processor->engineSettings.mode = 3;
    if (! e.voiceTabs->isVisible())
        e.toggleExpanded();
    for (int i = 0; i < 50 && ! e.voiceTabs->isShowing(); ++i)
        q.pump (10);
    ASSERT_TRUE (e.voiceTabs->isShowing());
    q.setRaw ("cpView", 0.0f);
    e.voiceTabs->grabKeyboardFocus();
    ASSERT_TRUE (e.voiceTabs->hasKeyboardFocus (false));

    q.clearCounts();
    q.key (juce::KeyPress::rightKey);
    EXPECT_FLOAT_EQ (q.raw ("cpView"), 1.0f);
    EXPECT_EQ (e.voiceTabs->selectedVoice, 1);
    EXPECT_EQ (q.gestures ("cpView"), oneGesture);
    q.key (juce::KeyPress::upKey);
    q.key (juce::KeyPress::upKey);   // past the last voice: nothing
    EXPECT_FLOAT_EQ (q.raw ("cpView"), 2.0f);
    EXPECT_EQ (q.gestures ("cpView"), std::make_pair (2, 2));
    q.key (juce::KeyPress::leftKey);
    EXPECT_FLOAT_EQ (q.raw ("cpView"), 1.0f);
    EXPECT_EQ (q.processor->engineSettings.cpView, 1);
}

// One rule on every stop, and on the drawer cell a click chose: a key pressed with Ctrl, Alt or
// Shift held is the editor's on none of them. It moves no value, presses nothing, opens no
// gesture and is reported unused.
TEST_F (EditorControlInput, EveryStopLeavesAKeyWithAModifierAlone)
{
    auto& e = *q.editor;
    auto& p = *q.processor;

    // Counterpoint with the sequencer open, so the voice tabs and the balance are stops too.
    q.setRaw ("mode", 3.0f);
    p.engineSettings.mode = 3;
    if (! e.voiceTabs->isVisible())
        e.toggleExpanded();
    ASSERT_TRUE (quirntest::pumpUntil ([&] { return e.voiceTabs->isShowing() && e.weightBalance->isShowing(); },
                                       5000));
    q.pump (200);   // the editor's ticks count the opened section as an edit: before the keys

    int exports = 0, rescans = 0;
    e.midiDrag->onExportRequested = [&] { ++exports; };
    e.settingsA11y->onRescanRequested = [&] { ++rescans; };

    // A drawer cell takes the keyboard with a click, which chooses the cell its digits go to.
    auto& drawer = *e.settingsPanel;
    auto clickDrawerCell = [&]
    {
        if (! e.settingsOpen)
            e.toggleSettings();
        ASSERT_TRUE (quirntest::pumpUntil ([&] { return ! drawer.isTimerRunning() && ! drawer.channelAreas[1].isEmpty(); },
                                           5000));
        q.pump (200);   // the opened sections count as an edit on the editor's ticks: before the keys
        const auto cell = q.inWindow (drawer, drawer.channelAreas[1].getCentre());
        q.press (cell);
        q.release (cell);
    };

    struct Stop
    {
        const char* what;
        juce::Component& element;
        std::function<void()> take = {};   // how it gets the keyboard, when not by grabbing it
    };
    const Stop stops[] = {
        { "Generate", *e.face },
        { "Export MIDI", *e.midiDrag },
        { "Type (dial)", *e.typeDial },
        { "Step Count (column)", *e.stepsTwin },
        { "Swing (number box)", *e.swingBox },
        { "Polymeter Reset", *e.polyDropDown },
        { "Direction", *e.directionDropDown },
        { "Weight", *e.weightBalance },
        { "Tie mode (text switch)", *e.tieToggle },
        { "Randomize notes (invisible switch)", *e.accessibilityToggles[0] },
        { "Auto generate (invisible switch)", *e.genParamsA11y->focusList[0] },
        { "Step jitter (invisible value)", *e.genParamsA11y->focusList[2] },
        { "Counterpoint voice", *e.voiceTabs },
        { "Step 1 note", *e.sequencerA11y->cells[0] },
        { "Slot 1 store", *e.slotsA11y->actions[0] },
        { "Quirn A transpose (drawer value)", *e.settingsA11y->proxies[8] },
        { "Quirn A mute (drawer switch)", *e.settingsA11y->proxies[9] },
        { "Rescan", *e.settingsA11y->rescanElement },
        { "Quirn B channel (a drawer cell chosen with a click)", drawer, clickDrawerCell },
        { "Mode (drop-down)", *e.modeDropDown },   // last: a mode it moved to would hide stops
    };

    const std::pair<const char*, juce::ModifierKeys> modifiers[] = {
        { "Shift", juce::ModifierKeys::shiftModifier },
        { "Ctrl", juce::ModifierKeys::ctrlModifier },
        { "Alt", juce::ModifierKeys::altModifier },
    };

    auto parameterValues = [&]
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    };
    auto counters = [&]
    {
        return std::vector<int> { p.generateRequestCount.load(), p.slotChangeCounter.load(),
                                  (int) p.stateChangeCount.load(), exports, rescans };
    };

    auto restore = [&] (const std::vector<float>& values)
    {
        // What a key moved goes back, so each stop starts where the others did.
        auto parameters = p.getParameters();
        for (size_t i = 0; i < values.size(); ++i)
            if (parameters[(int) i]->getValue() != values[i])
                parameters[(int) i]->setValueNotifyingHost (values[i]);
        q.pump (5);
    };

    for (auto& s : stops)
    {
        SCOPED_TRACE (s.what);
        if (s.take)
            s.take();
        else
            s.element.grabKeyboardFocus();
        if (! s.element.hasKeyboardFocus (false))
        {
            ADD_FAILURE() << "the stop did not take the keyboard";
            continue;
        }

        for (auto& [name, mods] : modifiers)
        {
            SCOPED_TRACE (name);
            // The keys each stop takes plain, and a digit as Ctrl or Alt would not type it.
            const juce::KeyPress keys[] = {
                juce::KeyPress (juce::KeyPress::upKey, mods, 0),
                juce::KeyPress (juce::KeyPress::downKey, mods, 0),
                juce::KeyPress (juce::KeyPress::leftKey, mods, 0),
                juce::KeyPress (juce::KeyPress::rightKey, mods, 0),
                juce::KeyPress (juce::KeyPress::returnKey, mods, 0),
                juce::KeyPress (juce::KeyPress::spaceKey, mods, ' '),
                juce::KeyPress (juce::KeyPress::backspaceKey, mods, 0),
                juce::KeyPress ('5', mods, mods.isShiftDown() ? '%' : '5'),
            };

            const auto values = parameterValues();
            const auto before = counters();
            q.clearCounts();
            for (auto& k : keys)
            {
                juce::ModifierKeys::currentModifiers = mods;
                EXPECT_FALSE (q.peer->handleKeyPress (k)) << k.getTextDescription() << " was used";
                juce::ModifierKeys::currentModifiers = {};
                q.pump (2);
            }
            q.pump (20);   // a framework button's click would be posted

            EXPECT_EQ (parameterValues(), values);
            EXPECT_EQ (counters(), before);
            EXPECT_TRUE (q.listener.begins.empty());
            EXPECT_TRUE (q.listener.changes.empty());
            EXPECT_TRUE (s.element.hasKeyboardFocus (false));
            restore (values);
        }
    }

    // What Shift types is still read as what it types: a keyboard that needs Shift for a digit
    // types it into a value.
    e.typeDial->grabKeyboardFocus();
    q.setRaw ("type", 3.0f);
    q.clearCounts();
    q.key (juce::KeyPress ('7', juce::ModifierKeys::shiftModifier, '7'));
    EXPECT_FLOAT_EQ (q.raw ("type"), 7.0f);
    EXPECT_EQ (q.gestures ("type"), oneGesture);
}

// With the scale on, the step cell's note moves through the notes the cell can show, one per
// key, and stops at either end without writing anything.
TEST_F (EditorControlInput, TheStepNoteStopMovesThroughTheNotesTheScaleShows)
{
    auto& e = *q.editor;
    auto& p = *q.processor;
    auto& cell = *e.sequencerA11y->cells[0];

    struct Case
    {
        const char* what;
        int root, scale;   // scale -1: off
        std::vector<const char*> notes;   // every note the cell shows, from the bottom up
    };
    const Case cases[] = {
        { "C major", 0, 0, { "C", "D", "E", "F", "G", "A", "B" } },
        { "D minor pentatonic", 2, 11, { "C", "D", "F", "G", "A" } },
        { "scale off", 0, -1, { "C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B" } },
    };

    auto spoken = [&]
    {
        auto* handler = cell.getAccessibilityHandler();
        return handler != nullptr && handler->getValueInterface() != nullptr
                 ? handler->getValueInterface()->getCurrentValueAsString()
                 : juce::String ("(no value)");
    };
    auto marks = [&] { return p.stateChangeCount.load(); };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        q.setRaw ("scaleEnabled", c.scale >= 0 ? 1.0f : 0.0f);
        q.setRaw ("scale", (float) std::max (c.scale, 0));
        q.setRaw ("rootNote", (float) c.root);
        p.engineSettings.scaleEnabled = c.scale >= 0;
        p.engineSettings.scale = std::max (c.scale, 0);
        p.engineSettings.rootNote = c.root;
        p.modulatedRoot = c.root;   // what a block makes of the root in Algo mode
        p.engineSettings.offset = 0;
        p.setStepNote (EditView::lead(), 0, (int) p.engineSettings.type - 1, 0);   // C
        cell.grabKeyboardFocus();
        ASSERT_TRUE (cell.hasKeyboardFocus (false));
        ASSERT_EQ (spoken(), "Step 1 note, C");

        const int n = (int) c.notes.size();
        for (int i = 1; i < n; ++i)
        {
            const auto before = marks();
            q.key (juce::KeyPress::upKey);
            EXPECT_EQ (spoken(), juce::String ("Step 1 note, ") + c.notes[(size_t) i]) << "Up " << i;
            EXPECT_NE (marks(), before);
        }
        auto before = marks();
        q.key (juce::KeyPress::upKey);   // the top: nothing
        EXPECT_EQ (spoken(), juce::String ("Step 1 note, ") + c.notes.back());
        EXPECT_EQ (marks(), before);

        for (int i = n - 2; i >= 0; --i)
        {
            q.key (juce::KeyPress::leftKey);
            EXPECT_EQ (spoken(), juce::String ("Step 1 note, ") + c.notes[(size_t) i]) << "Left to " << i;
        }
        before = marks();
        q.key (juce::KeyPress::downKey);   // the bottom: nothing
        EXPECT_EQ (spoken(), "Step 1 note, C");
        EXPECT_EQ (marks(), before);
    }
}

TEST_F (EditorControlInput, ATextSwitchActsOnThePressOfARealClick)
{

    auto& toggle = *q.editor->scaleToggle;
    ASSERT_TRUE (toggle.isShowing());
    const auto centre = q.inWindow (toggle, toggle.getLocalBounds().getCentre());
    for (int click = 0; click < 2; ++click)
    {
        SCOPED_TRACE (click);
        const float before = q.raw ("scaleEnabled");
        q.clearCounts();
        q.press (centre);
        EXPECT_NE (q.raw ("scaleEnabled"), before) << "the press flips it";
        EXPECT_EQ (q.gestures ("scaleEnabled"), oneGesture);
        q.release (centre);
        EXPECT_NE (q.raw ("scaleEnabled"), before) << "the release leaves it";
        EXPECT_EQ (q.gestures ("scaleEnabled"), oneGesture);
        q.pump (600);   // past the double-click time
    }}

/** A step visual that counts its paints. */
struct CountingGate : Editor::GateUI
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        drawnShown = shown;
        GateUI::paint (g);
    }
    int paints = 0;
    float drawnShown = -1.0f;   // the `shown` its last picture had
};

TEST (EditorStepVisual, AtRestDrawsNothing)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    juce::ScopedJuceInitialiser_GUI juceInit;
    using quirntest::pumpFor;

    CountingGate gate;
    gate.setSize (60, 60);
    gate.value = 120.0f;
    gate.addToDesktop (0);
    gate.setVisible (true);

    // At rest once it has come within its settling distance of the value and drawn that.
    const auto atRest = [&gate] {
        return std::abs (gate.shown - gate.value) <= gate.settleDistance && gate.drawnShown == gate.shown;
    };
    ASSERT_TRUE (quirntest::pumpUntil (atRest, 20000));
    ASSERT_NEAR (gate.shown, 120.0f, gate.settleDistance);

    gate.paints = 0;
    pumpFor (400);
    EXPECT_EQ (gate.paints, 0);

    // A new value is drawn as it animates: many pictures on the way, not one at the end.
    gate.value = 60.0f;
    ASSERT_TRUE (quirntest::pumpUntil (atRest, 20000));
    EXPECT_GT (gate.paints, 3);

    gate.removeFromDesktop();
    pumpFor (10);
}
} // namespace
