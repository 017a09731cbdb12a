// The editor's value controls and dials in-process, without an X server: what each mouse, wheel
// and key event does to the value, how many change gestures reach the host for it, and the few
// pixels that tell a face drawn right from one drawn wrong.

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "tests/support/HostParameterCounts.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

using quirntest::pump;

using HostSide = quirntest::HostParameterCounts;

// Builds an event by hand, at x = 10 and the given y in `c`'s own coordinates. The press position
// is fixed at (10, 100), so code that measures a drag from its start gets y - 100: an event at y =
// 40 is 60 px up. `c` must outlive the event, which keeps a pointer to it as both target and
// originator.
juce::MouseEvent mouseEvent (juce::Component& c, float y, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, y }, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { 10.0f, 100.0f }, now, clicks, false);
}

/** A press at y = 100, moves to each of `ys`, a release at the last. */
void dragThrough (juce::Component& c, std::initializer_list<float> ys, juce::ModifierKeys mods = {})
{
    // The button is held for the press and the moves. The release carries `mods` alone.
    const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseEvent (c, 100.0f, held));
    // Stays at the press position when `ys` is empty, so press and release then coincide and no
    // move is sent.
    float last = 100.0f;
    for (float y : ys)
        c.mouseDrag (mouseEvent (c, last = y, held));
    c.mouseUp (mouseEvent (c, last, mods));
}

void wheel (juce::Component& c, float deltaY)
{
    // Value-initialised, so deltaX is 0 and the reversed, smooth and inertial flags are false.
    // deltaY is then the one input that can have an effect.
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    c.mouseWheelMove (mouseEvent (c, 10.0f), details);
}

// Sets the character both as key code and as text character, so a control may read either. No
// modifiers are held.
juce::KeyPress key (juce::juce_wchar character)
{
    return juce::KeyPress (character, 0, character);
}

// Runs a real processor and editor, with a listener standing in for the host. Tests set a starting
// value, clear `host`, act, then compare the control, the parameter and the recorded gestures.
// Members are built in the order declared and destroyed in reverse: JUCE must be running before
// the processor exists, and until after it is gone.
struct EditorControlTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();
    std::unique_ptr<Editor> editor;
    HostSide host;

    // The fixture owns the editor that createEditor() returns. `host` is added last, after the
    // message queue has been pumped, so that notifications from building the editor are not
    // recorded.
    void SetUp() override
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        pump();
        processor->addListener (&host);
    }

    // The order matters: the listener goes first, so teardown records nothing, then open menus,
    // then the editor, which uses the processor and must die before it. The processor is told of
    // the deletion while the editor still exists. Pumping after each deletion delivers messages
    // still queued, the first time while the processor is alive.
    void TearDown() override
    {
        processor->removeListener (&host);
        juce::PopupMenu::dismissAllActiveMenus();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        pump();
        processor.reset();
        pump();
    }

    // Both helpers need an existing parameter id, since the lookup result is dereferenced
    // unchecked. The index selects the parameter's entry in the `host` counts. raw() reads in the
    // parameter's own units, not 0..1, so it compares directly with slider values.
    int index (const char* id) { return processor->parameters.getParameter (id)->getParameterIndex(); }
    float raw (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    /** Gestures of one parameter since the last clear: begins and ends must pair up. */
    int gestures (const char* id)
    {
        const int i = index (id);
        EXPECT_EQ (host.begins[i], host.ends[i]) << id;
        return host.begins[i];
    }
};

//==================================================================================================
TEST_F (EditorControlTest, NumberBoxEventsSetTheValueInOneGestureEach)
{
    auto& box = *editor->swingBox;   // 0..100, bound to "swing"
    box.setBounds (0, 0, 60, 24);
    // Different from the 50 each case starts at, so a double-click that did nothing would show.
    box.defaultValue = 25.0;

    // One event sequence, with the value that slider and parameter must both end at and the
    // gestures the host must see for it.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        float expected;
        int gestures;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // Each case starts at 50. A drag of 150 px spans the range of 100, so 30 px down takes off 20
    // and gives 30. With shift the same 150 px add 10 and give 60. Without shift, 150 px up would
    // give 150 and stops at 100.
    const Case cases[] = {
        { "150 px up adds the whole range", [&] { dragThrough (box, { 40.0f, -50.0f }); }, 100.0f, 1 },
        { "150 px up with shift adds a tenth", [&] { dragThrough (box, { 40.0f, -50.0f }, shift); }, 60.0f, 1 },
        { "30 px down", [&] { dragThrough (box, { 130.0f }); }, 30.0f, 1 },
        { "a press without a move is still one gesture", [&] { dragThrough (box, {}); }, 50.0f, 1 },
        { "wheel up", [&] { wheel (box, 0.3f); }, 51.0f, 1 },
        { "wheel down", [&] { wheel (box, -0.3f); }, 49.0f, 1 },
        { "a wheel event without vertical movement", [&] { wheel (box, 0.0f); }, 50.0f, 0 },
        { "double-click", [&] { box.mouseDoubleClick (mouseEvent (box, 10.0f, {}, 2)); }, 25.0f, 1 },
        { "up arrow", [&] { EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); }, 51.0f, 1 },
        { "left arrow", [&] { EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::leftKey))); }, 49.0f, 1 },
        { "a letter is not used", [&] { EXPECT_FALSE (box.keyPressed (key ('x'))); }, 50.0f, 0 },
        { "typed 7, return",
          [&]
          {
              // The first character typed opens the text editor and becomes its text. The box's
              // own text is empty meanwhile, so the two are not drawn over each other.
              EXPECT_TRUE (box.keyPressed (key ('7')));
              EXPECT_TRUE (box.editor.isVisible());
              EXPECT_EQ (box.editor.getText(), "7");
              EXPECT_EQ (box.displayText(), "");
              box.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
              pump();   // the text editor posts its return and escape keys
              EXPECT_FALSE (box.editor.isVisible());
          },
          7.0f, 1 },
        { "typed 7, escape",
          [&]
          {
              // Escape closes the entry without touching the value, so the host sees no gesture at
              // all.
              box.keyPressed (key ('7'));
              box.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
              pump();
              EXPECT_FALSE (box.editor.isVisible());
          },
          50.0f, 0 },
        { "typed 250 is clamped",
          [&]
          {
              // The key opens the entry, then setText replaces what it typed. commitTypedText() is
              // called directly here, so no posted return key is involved.
              box.keyPressed (key ('2'));
              box.editor.setText ("250");
              box.commitTypedText();
          },
          100.0f, 1 },
        { "typed text that is no number commits 0",
          [&]
          {
              // A minus sign opens an entry just as a digit does. "abc" then reads as 0, which is
              // inside the range and is written as a normal change from 50.
              box.keyPressed (key ('-'));
              box.editor.setText ("abc");
              box.commitTypedText();
          },
          0.0f, 1 },
        { "an empty text commits nothing",
          [&]
          {
              // Blank text counts as empty: the entry closes and the value stays at 50, unlike
              // "abc" above, which is written as 0.
              box.keyPressed (key ('.'));
              box.editor.setText ("  ");
              box.commitTypedText();
              EXPECT_FALSE (box.editor.isVisible());
          },
          50.0f, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The synchronous notification carries the reset to the parameter inside this call, so the
        // clear that follows wipes its gesture too. Swapping the two lines would add the reset to
        // the case's count.
        box.slider.setValue (50.0, juce::sendNotificationSync);
        host.clear();
        c.act();
        // Delivers whatever the action left in the message queue before the results are read.
        pump();
        EXPECT_FLOAT_EQ ((float) box.slider.getValue(), c.expected);
        EXPECT_FLOAT_EQ (raw ("swing"), c.expected);
        EXPECT_EQ (gestures ("swing"), c.gestures);
    }
}

// displayOverride changes the text shown while the slider keeps its value of 1. The root box turns
// 0..11 into note names, so 3 reads D# although the slider still stands at C#.
TEST_F (EditorControlTest, NumberBoxShowsNoteNamesAndTheOverride)
{
    auto& root = *editor->rootBox;
    root.slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (root.displayText(), "C#");
    root.displayOverride = 3;
    EXPECT_EQ (root.displayText(), "D#");
    root.displayOverride = 14;   // outside the names: the number
    EXPECT_EQ (root.displayText(), "14");
    root.displayOverride = 1;    // the slider's own value
    EXPECT_EQ (root.displayText(), "C#");

    auto& transpose = *editor->transposeBox;
    // The transpose box shows its number with a unit instead of a note name, and keeps the sign.
    transpose.slider.setValue (-5.0, juce::sendNotificationSync);
    EXPECT_EQ (transpose.displayText(), "-5 st");
}

//==================================================================================================
TEST_F (EditorControlTest, DropDownArrowKeysStopAtTheEndsAndStartFromNothing)
{
    // Without items there is nothing to step to, so the key is reported as unused.
    Editor::TransparentDropDown empty;
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));

    const juce::KeyPress up (juce::KeyPress::upKey), right (juce::KeyPress::rightKey), down (juce::KeyPress::downKey),
        left (juce::KeyPress::leftKey);

    // The key goes to `control`, while the selection is set and read on the combo box inside it.
    // `used` is the return value of keyPressed: a key that cannot move any further at an end is
    // still used, while a letter is not.
    struct Case
    {
        const char* what;
        juce::Component* control;
        juce::ComboBox* box;
        int startIndex;   // -1: nothing selected
        juce::KeyPress key;
        bool used;
        int expectedIndex;
    };
    auto* scale = editor->scaleDropDown.get();
    auto* direction = editor->directionDropDown.get();
    auto* poly = editor->polyDropDown.get();
    const int lastScale = scale->box.getNumItems() - 1;
    // Up and right add one to the index, down and left take one off, and the result stops at the
    // ends instead of wrapping. With nothing selected the first step enters from the matching
    // side: up gives index 0, left gives the last item.
    const Case cases[] = {
        { "nothing selected, up: first", scale, &scale->box, -1, up, true, 0 },
        { "nothing selected, left: last", scale, &scale->box, -1, left, true, lastScale },
        { "at the last, right: stays", scale, &scale->box, lastScale, right, true, lastScale },
        { "at the first, down: stays", scale, &scale->box, 0, down, true, 0 },
        { "middle, up", scale, &scale->box, 4, up, true, 5 },
        { "a letter is not used", scale, &scale->box, 4, key ('a'), false, 4 },
        { "direction at the end", direction, &direction->box, 2, up, true, 2 },
        { "direction back", direction, &direction->box, 2, down, true, 1 },
        { "reset from infinity", poly, &poly->box, 0, right, true, 1 },
        { "reset at 16", poly, &poly->box, 16, up, true, 16 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // JUCE reserves item id 0 for no selection, so setting it clears the box.
        if (c.startIndex < 0)
            c.box->setSelectedId (0, juce::sendNotificationSync);
        else
            c.box->setSelectedItemIndex (c.startIndex, juce::sendNotificationSync);
        EXPECT_EQ (c.control->keyPressed (c.key), c.used);
        EXPECT_EQ (c.box->getSelectedItemIndex(), c.expectedIndex);
    }

    // The reset drop-down writes its slider, and so its parameter, as one gesture per choice.
    poly->box.setSelectedId (6, juce::sendNotificationSync);
    // Cleared after the preparing choice, which writes the parameter as well. In this box the id
    // is the value plus one: id 6 stands for 5, so one step right gives id 7 and the value 6.
    host.clear();
    EXPECT_TRUE (poly->keyPressed (right));
    EXPECT_FLOAT_EQ ((float) poly->slider.getValue(), 6.0f);
    EXPECT_FLOAT_EQ (raw ("polymeterReset"), 6.0f);
    EXPECT_EQ (gestures ("polymeterReset"), 1);

    // Picking an item in the box itself takes the same path as the keys. Id 1 stands for the value
    // 0.
    host.clear();
    poly->box.setSelectedId (1, juce::sendNotificationSync);   // "∞"
    EXPECT_FLOAT_EQ (raw ("polymeterReset"), 0.0f);
    EXPECT_EQ (gestures ("polymeterReset"), 1);
}

//==================================================================================================
TEST_F (EditorControlTest, DialDigitsDoubleClickAndKeysSetTheValue)
{
    // A key sequence for one of two dials, each starting at 5. `gestures` counts the whole
    // sequence, not a single key.
    struct Case
    {
        const char* what;
        bool typeDial;
        std::vector<juce::KeyPress> keys;
        int pauseBeforeKey;   // the key index before which 1300 ms pass, -1 none
        int expected;
        int gestures;
    };
    const juce::KeyPress backspace (juce::KeyPress::backspaceKey);
    // Every digit is applied as it is typed, in a gesture of its own. "1" sets 1, then "2" makes
    // the entry 12 and sets that, so two gestures. "9", "9" makes 99, which is clamped to 16.
    // Backspace shortens 12 to 1 and writes that as a third gesture. After the pause the old "1"
    // is dropped, so "2" stands alone.
    const std::vector<Case> cases = {
        { "1, 2", true, { key ('1'), key ('2') }, -1, 12, 2 },
        { "1, pause, 2", true, { key ('1'), key ('2') }, 1, 2, 2 },
        { "9, 9 clamps", true, { key ('9'), key ('9') }, -1, 16, 2 },
        { "1, 2, backspace", false, { key ('1'), key ('2'), backspace }, -1, 1, 3 },
        { "0 clamps to the minimum", false, { key ('0') }, -1, 1, 1 },
        { "minus is no digit here", true, { key ('-') }, -1, 5, 0 },
        { "up arrow", true, { juce::KeyPress (juce::KeyPress::upKey) }, -1, 6, 1 },
        { "down arrow", false, { juce::KeyPress (juce::KeyPress::downKey) }, -1, 4, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& dial = c.typeDial ? *editor->typeDial : *editor->densityDial;
        const char* id = c.typeDial ? "type" : "density";
        dial.slider.setValue (5.0, juce::sendNotificationSync);
        // The dials live as long as the editor, so digits left by the previous case would
        // otherwise become the start of this one's number.
        dial.typedDigits.clear();
        dial.lastKeyTime = 0.0;
        host.clear();

        for (size_t i = 0; i < c.keys.size(); ++i)
        {
            // Moving the stored key time back makes the next key look late without the test having
            // to sleep.
            if ((int) i == c.pauseBeforeKey)
                dial.lastKeyTime -= 1300.0;   // as if the pause had passed
            dial.keyPressed (c.keys[i]);
        }
        EXPECT_EQ (juce::roundToInt (dial.slider.getValue()), c.expected);
        EXPECT_FLOAT_EQ (raw (id), (float) c.expected);
        EXPECT_EQ (gestures (id), c.gestures);
    }

    // Return ends an entry and is used only when there was one.
    auto& type = *editor->typeDial;
    // Sets an entry directly, without a key. Return uses it up, so escape and backspace then find
    // no digits and report themselves unused, which leaves them free for other handlers.
    type.typedDigits = "3";
    EXPECT_TRUE (type.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (type.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (type.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));

    // Double-click restores each dial's own resting value; a press clears a typed entry.
    for (auto [dial, id, resting] : { std::tuple { editor->typeDial.get(), "type", 11 },
                                      std::tuple { editor->densityDial.get(), "density", 14 } })
    {
        SCOPED_TRACE (id);
        dial->setBounds (0, 0, 100, 100);
        dial->slider.setValue (3.0, juce::sendNotificationSync);
        dial->typedDigits = "3";
        host.clear();
        // Sends the events of the second click in the order JUCE delivers them: press, release,
        // then the double-click.
        dial->mouseDown (mouseEvent (*dial, 50.0f, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_TRUE (dial->typedDigits.isEmpty());
        dial->mouseUp (mouseEvent (*dial, 50.0f, {}, 2));
        dial->mouseDoubleClick (mouseEvent (*dial, 50.0f, {}, 2));
        EXPECT_FLOAT_EQ (raw (id), (float) resting);
        // Counts value changes, not gestures. The press and release must leave the value at 3, so
        // the one change is the jump to the resting value.
        EXPECT_EQ (host.changes[index (id)], 1);
    }
}

TEST_F (EditorControlTest, DialDragAndWheelGoThroughItsSliderAsOneGesture)
{
    auto& dial = *editor->typeDial;
    dial.setBounds (0, 0, 100, 100);
    dial.slider.setValue (8.0, juce::sendNotificationSync);

    // The slider under the dial takes no clicks: the dial gets them and hands them on.
    EXPECT_EQ (dial.getComponentAt (50, 50), &dial);

    // Three moves end 60 px above the press. Just the direction of the change is checked, not its
    // size, but all three must lie in the single gesture from press to release.
    host.clear();
    dragThrough (dial, { 80.0f, 60.0f, 40.0f });
    EXPECT_GT (raw ("type"), 8.0f);
    EXPECT_EQ (gestures ("type"), 1);

    dial.slider.setValue (8.0, juce::sendNotificationSync);
    host.clear();
    wheel (dial, 0.0f);
    EXPECT_FLOAT_EQ (raw ("type"), 8.0f);
    EXPECT_EQ (gestures ("type"), 0);
}

//==================================================================================================
TEST_F (EditorControlTest, WeightAndHarmonicDensityFollowDragsDigitsAndDoubleClicks)
{
    // `act` receives the control because the loop picks it by `weight`. Both kinds are driven
    // through their common base class.
    struct Case
    {
        const char* what;
        bool weight;
        std::function<void (CircleSliderBase&)> act;
        int expected;
        int gestures;
    };
    // Each case starts at 5, and 10 px are worth one step. 200 px up would give 25 and stops at
    // 16; 60 px down would give -1 and stops at 1. As on the dials, "1" and "2" are two gestures
    // that end at 12.
    const std::vector<Case> cases = {
        { "10 px up adds one", true, [] (CircleSliderBase& c) { dragThrough (c, { 95.0f, 90.0f }); }, 6, 1 },
        { "200 px up saturates", true, [] (CircleSliderBase& c) { dragThrough (c, { 50.0f, -100.0f }); }, 16, 1 },
        { "60 px down", false, [] (CircleSliderBase& c) { dragThrough (c, { 160.0f }); }, 1, 1 },
        { "1, 2", true, [] (CircleSliderBase& c) { c.keyPressed (key ('1')); c.keyPressed (key ('2')); }, 12, 2 },
        { "arrows are not used", false,
          [] (CircleSliderBase& c) { EXPECT_FALSE (c.keyPressed (juce::KeyPress (juce::KeyPress::upKey))); }, 5, 0 },
        { "double-click, weight", true, [] (CircleSliderBase& c) { c.mouseDoubleClick (mouseEvent (c, 5.0f)); }, 8, 1 },
        { "double-click, harmonic density", false,
          [] (CircleSliderBase& c) { c.mouseDoubleClick (mouseEvent (c, 5.0f)); }, 16, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cast gives both branches the base type, so the conditional yields a reference to the
        // control itself.
        CircleSliderBase& control = c.weight ? (CircleSliderBase&) *editor->weightBalance : *editor->harmDial;
        const char* id = c.weight ? "weight" : "harmDensity";
        control.setBounds (0, 0, 80, 40);
        control.slider.setValue (5.0, juce::sendNotificationSync);
        control.typedDigits.clear();
        host.clear();
        c.act (control);
        EXPECT_EQ (juce::roundToInt (control.slider.getValue()), c.expected);
        EXPECT_FLOAT_EQ (raw (id), (float) c.expected);
        EXPECT_EQ (gestures (id), c.gestures);
    }
}

TEST_F (EditorControlTest, TwinsSetTheirBoxOneGesturePerStepAndIgnoreAStillWheel)
{
    // The twin and the box show one value: setting the box's slider must reach `twin.value` before
    // the call returns, since nothing is pumped here.
    auto& twin = *editor->stepsTwin;
    twin.setBounds (0, 0, 60, 60);
    editor->stepCountBox->slider.setValue (8.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (twin.value, 8.0f);

    host.clear();
    // The press value is 8 and 10 px make a step. The moves to 100 and the repeated 90 and 80
    // leave the value as it was and must write nothing. The two real steps are a gesture each,
    // unlike a dial drag, which is one gesture from press to release.
    dragThrough (twin, { 100.0f, 90.0f, 90.0f, 80.0f, 80.0f });   // 8, 9, 9, 10, 10
    EXPECT_FLOAT_EQ (raw ("stepCount"), 10.0f);
    EXPECT_EQ (gestures ("stepCount"), 2);
    EXPECT_EQ (host.changes[index ("stepCount")], 2);

    host.clear();
    wheel (twin, 0.0f);
    wheel (*editor->stepCountBox, 0.0f);
    EXPECT_EQ (gestures ("stepCount"), 0);
    // Starts from the 10 the drag left, so one step down gives 9.
    wheel (twin, -1.0f);
    EXPECT_FLOAT_EQ (raw ("stepCount"), 9.0f);
    EXPECT_EQ (gestures ("stepCount"), 1);

    // Gate: the twin reaches 0, the box's range starts at 1.
    auto& gate = *editor->gateTwin;
    gate.setBounds (0, 0, 60, 60);
    editor->gateBox->slider.setValue (3.0, juce::sendNotificationSync);
    host.clear();
    // Moves 50 px down from 3. The twin may go to 0, but what reaches the parameter is the box's
    // minimum of 1, in one gesture.
    dragThrough (gate, { 150.0f });
    EXPECT_FLOAT_EQ (raw ("gate"), 1.0f);
    EXPECT_EQ (gestures ("gate"), 1);
}

// An offset of 16 is the same place as 0, so the short way from 15 to 0 goes forward over the
// wrap. Running back through 14, 13 and so on would fail inside the loop, at the first tick that
// leaves the allowed stretch.
TEST_F (EditorControlTest, OffsetAnimatesForwardAcrossTheWrap)
{
    Editor::OffsetUI offset;
    // With the timer stopped, the calls below are the only ticks, so the result does not depend on
    // real time.
    offset.stopTimer();
    offset.shown = 15.0f;
    offset.value = 0.0f;
    for (int tick = 0; tick < 200; ++tick)
    {
        offset.timerCallback();
        ASSERT_TRUE (offset.shown >= 15.0f || offset.shown < 1.0f) << "tick " << tick << ": " << offset.shown;
    }
    // The animation must end on the 0 side. Coming to rest just under 16 would look the same on a
    // circle but fails here.
    EXPECT_NEAR (offset.shown, 0.0f, 0.01f);

    // A step count does not wrap: 16 is a value of its own, so `shown` has to arrive there and not
    // at 0.
    Editor::StepsUI steps;
    steps.stopTimer();
    steps.shown = 1.0f;
    steps.value = 16.0f;
    for (int tick = 0; tick < 200; ++tick)
        steps.timerCallback();
    EXPECT_NEAR (steps.shown, 16.0f, 0.05f);
}

//==================================================================================================
/** The picture's alpha at a point (the snapshot starts transparent). */
float alphaAt (const juce::Image& image, float x, float y)
{
    // Rounds to the nearest pixel. JUCE returns a transparent colour for a point outside the
    // image, so a misplaced probe reads as 0 instead of failing.
    return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)).getFloatAlpha();
}

TEST_F (EditorControlTest, ArcDialDrawsItsValueArcInFloatingPoint)
{
    Editor::ArcDial dial ("Density", false);
    dial.setBounds (0, 0, 100, 100);
    dial.fontHeight = 18.0f;

    // Centre (50, 45.5), radius 30, stroke 11.25; angles clockwise from twelve o'clock.
    auto at = [] (float turnsOfPi)
    {
        // Sine goes to x and minus cosine to y because y grows downwards: 0 gives (50, 15.5), the
        // top, and half of pi gives (80, 45.5), the right. The points lie on the middle of the
        // stroke, away from its softened edges.
        const float a = turnsOfPi * juce::MathConstants<float>::pi;
        return juce::Point<float> (50.0f + 30.0f * std::sin (a), 45.5f - 30.0f * std::cos (a));
    };
    // Scale 1 makes image pixels and component coordinates the same.
    auto snapshot = [&] { return dial.createComponentSnapshot (dial.getLocalBounds(), true, 1.0f); };

    struct Case
    {
        const char* what;
        int value;
        bool animating;
        float shown;
        float angle;
        bool full;   // the value or cursor arc, else the track alone
    };
    // At 8 the arc ends at 1.95 pi. Its round cap adds half the stroke, 5.625 px, which at radius
    // 30 is about 0.06 pi, so 2.05 pi is clear of it. In the animating cases `value` and `shown`
    // differ on purpose: the cursor has to follow `shown`, and a value of 16 must not leave an arc
    // at 1.5 pi.
    const Case cases[] = {
        { "8: the value arc reaches 1.9 pi", 8, false, 0.0f, 1.9f, true },
        { "8: beyond 1.95 pi and its round cap only the track", 8, false, 0.0f, 2.05f, false },
        { "1: no value arc", 1, false, 0.0f, 1.4f, false },
        { "16: the arc covers the track", 16, false, 0.0f, 2.7f, true },
        { "animating at 8: the cursor", 3, true, 8.0f, 1.9f, true },
        { "animating at 8: no value arc behind it", 16, true, 8.0f, 1.5f, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Sent without notification, so no listener reacts to the new value. `animating` and
        // `shown` are then set by hand.
        dial.slider.setValue (c.value, juce::dontSendNotification);
        dial.animating = c.animating;
        dial.shown = c.shown;
        const auto p = at (c.angle);
        const float alpha = alphaAt (snapshot(), p.x, p.y);
        // The track alone is faint, about 0.22, and an arc is nearly opaque. A half-covered pixel
        // in between fails either check.
        if (c.full)
            EXPECT_GT (alpha, 0.9f);
        else
            EXPECT_NEAR (alpha, 0.22f, 0.05f);
    }
    dial.stopTimer();
}

TEST_F (EditorControlTest, GateAtTwoHundredIsAPillOfSixtyFiveHundredthsOfTheWidth)
{
    Editor::GateUI gate;
    gate.stopTimer();
    gate.setBounds (0, 0, 200, 100);

    // At 200 the pill is 0.25 w + 0.4 w = 130 px wide, from x 35 to 165 at mid height.
    struct Case { float shown; float leftEdge; float rightEdge; };
    // The width is 0.25 w at 100 and grows by 0.4 w up to 200, centred on x = 100. At 150 that is
    // 50 + 40 = 90 px, so the edges are at 55 and 145.
    for (auto c : { Case { 200.0f, 35.0f, 165.0f }, Case { 150.0f, 55.0f, 145.0f }, Case { 100.0f, 75.0f, 125.0f } })
    {
        SCOPED_TRACE (c.shown);
        // Setting both to the same number leaves the animation nothing to catch up on, so the
        // picture shows the final width.
        gate.shown = gate.value = c.shown;
        const auto image = gate.createComponentSnapshot (gate.getLocalBounds(), true, 1.0f);
        // The edges fall on the border between two pixels, so the outline may be stronger in
        // either one. The larger alpha of the two is taken.
        auto edgeAlpha = [&] (float x) { return juce::jmax (alphaAt (image, x - 1.0f, 50.0f), alphaAt (image, x, 50.0f)); };
        EXPECT_GT (edgeAlpha (c.leftEdge), 0.5f);
        EXPECT_GT (edgeAlpha (c.rightEdge), 0.5f);
        EXPECT_LT (alphaAt (image, c.leftEdge - 4.0f, 50.0f), 0.05f);
        EXPECT_LT (alphaAt (image, c.rightEdge + 4.0f, 50.0f), 0.05f);
        EXPECT_LT (alphaAt (image, 100.0f, 50.0f), 0.05f);   // an outline, hollow inside
    }
}
} // namespace

namespace
{
TEST_F (EditorControlTest, TogglesAndButtonsFillByStateInTheirOwnColours)
{
    // Two opaque colours far apart, compared exactly below. Each probe therefore has to lie on
    // solid fill or on untouched background, not on a softened edge.
    const juce::Colour on (200, 40, 40), off (30, 30, 200);
    auto colourAt = [] (juce::Component& c, int x, int y)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (x, y);
    };

    // `look` switches on one drawing style. A default Colour is transparent black, ARGB 0, which
    // is also what a snapshot pixel holds when nothing was painted there.
    struct Case
    {
        const char* what;
        std::function<void (Editor::TextToggle&)> look;
        bool state;
        juce::Point<int> probe;
        juce::Colour expected;   // transparent: nothing drawn there
    };
    const Case toggles[] = {
        { "pill on: filled", [] (Editor::TextToggle& t) { t.pillStyle = true; }, true, { 4, 12 }, on },
        { "pill off: hollow", [] (Editor::TextToggle& t) { t.pillStyle = true; }, false, { 4, 12 }, {} },
        { "face on: a filled disc", [] (Editor::TextToggle& t) { t.autoStyle = true; }, true, { 30, 12 }, on },
        { "face off: an outline", [] (Editor::TextToggle& t) { t.autoStyle = true; }, false, { 30, 12 }, {} },
        { "grid on: the square behind the cells", [] (Editor::TextToggle& t) { t.gridStyle = true; }, true, { 20, 2 }, on },
        { "grid off: no square", [] (Editor::TextToggle& t) { t.gridStyle = true; }, false, { 20, 2 }, {} },
    };
    for (auto& c : toggles)
    {
        SCOPED_TRACE (c.what);
        // A new toggle for each case, so a style flag set by an earlier one cannot carry over.
        Editor::TextToggle toggle;
        c.look (toggle);
        toggle.onColour = on;
        toggle.offColour = off;
        toggle.setBounds (0, 0, 60, 24);
        toggle.button.setToggleState (c.state, juce::dontSendNotification);
        EXPECT_EQ (colourAt (toggle, c.probe.x, c.probe.y).getARGB(), c.expected.getARGB());
    }

    // A click flips the toggle's state.
    Editor::TextToggle toggle;
    // The press alone flips the state, from the initial off to on. No release is sent.
    toggle.mouseDown (mouseEvent (toggle, 5.0f));
    EXPECT_TRUE (toggle.button.getToggleState());

    // Section buttons swap fill and ink when active; other buttons always fill with fillColour.
    struct ButtonCase { bool section; bool active; juce::Colour expected; };
    // `section` picks the wave icon, otherwise the button gets the gear. The third case is active
    // and has an activeColour, yet must still show fillColour, because `active` matters for
    // section buttons only.
    for (auto c : { ButtonCase { true, true, on }, ButtonCase { true, false, off }, ButtonCase { false, true, off } })
    {
        Editor::ClickButton button;
        button.waveIcon = c.section;
        button.gearIcon = ! c.section;
        button.active = c.active;
        button.activeColour = on;
        button.fillColour = off;
        button.setBounds (0, 0, 30, 24);
        EXPECT_EQ (colourAt (button, 15, 2).getARGB(), c.expected.getARGB()) << c.section << c.active;   // above the icon
    }
}
} // namespace
