// What screen readers read and set, without a window: the value and phrase handlers, the controls'
// handlers, and the layer elements' values against their targets (parameters, pattern cells,
// request hooks), including values set elsewhere and values that are not numbers.

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <thread>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::ScopedHome;
// NaN compares false with every number, so a clamp built from < and > hands it on unchanged. The
// setters below must therefore catch it themselves, and each test that feeds it in expects the
// target to keep its former value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using quirntest::pump;

/** Begin and end of change gestures, as the host sees them. */
struct Gestures : juce::AudioProcessorListener
{
    // Keyed by parameter index. The first gesture of a parameter creates its entry at zero, and a
    // parameter nobody touched has none, so clear() is enough to start counting afresh between
    // cases.
    std::map<int, int> begins, ends;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ends[i]; }
    // Summed over all parameters on purpose: a total of 1 shows that one parameter was touched
    // once, and a stray gesture on some other parameter makes the check fail as well.
    int totalBegins() const { int n = 0; for (auto& [i, c] : begins) n += c; return n; }
    int totalEnds() const { int n = 0; for (auto& [i, c] : ends) n += c; return n; }
};

// Throws instead of handing back null, so a handler without a value interface fails its test with
// a message and does not crash the program. The reference belongs to the handler and dies with it:
// a temporary handler may be used within one expression, but must be kept in a variable for
// anything longer.
juce::AccessibilityValueInterface& valueOf (juce::AccessibilityHandler& handler)
{
    auto* value = handler.getValueInterface();
    if (value == nullptr)
        throw std::runtime_error ("no value interface");
    return *value;
}

// The member order matters: the framework is up and the ScopedHome in place before the processor
// is constructed, and members are destroyed in the reverse order.
struct AccessibilityValues : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();

    // The raw value is in the parameter's own units, such as 12 for twelve percent, not in the
    // host's 0..1. An unknown id yields a null pointer here, so the ids in the tests must match
    // exactly.
    float param (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    // Plays the part of the host changing a parameter. The host's scale is 0..1, so the value is
    // converted first: on a linear range of -100 to 100, -40 becomes 0.3. No gesture is begun or
    // ended, so a Gestures listener counts nothing for it.
    void setParam (const juce::String& id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Runs after the test body has returned, when its controls, layers and handlers are already
    // gone. The first pump() handles messages still queued while the processor exists, the second
    // those its destruction leaves behind.
    void TearDown() override
    {
        pump();
        processor.reset();
        pump();
    }
};

//==================================================================================================
TEST_F (AccessibilityValues, LambdaValueClampsIgnoresNotANumberAndSpeaksTheTitleWithTheValue)
{
    struct Case
    {
        const char* what;
        double minimum, maximum;
        std::function<void (juce::AccessibilityValueInterface&)> act;
        // An empty optional means the setter must not run at all, which a plain 0 could not be
        // told from.
        std::optional<double> received;   // what the setter gets, or nothing
        bool hasRange;
    };
    // Both helpers return an action that holds its argument by value, so it is still valid when
    // the loop runs it later. The text pointers refer to string literals, which live as long as
    // the program.
    auto set = [] (double v) { return [v] (juce::AccessibilityValueInterface& i) { i.setValue (v); }; };
    auto text = [] (const char* t) { return [t] (juce::AccessibilityValueInterface& i) { i.setValueAsString (t); }; };

    // Clamping comes before the setter: -3 arrives as 1 and 40 as 16. The step of 5 does not
    // round, so 7.5 stays 7.5. "abc" parses as 0 and is then raised to 1. With 0..0 there is no
    // range to report, yet a set still delivers 0; with 0..-1, a maximum below the minimum,
    // nothing is delivered.
    const Case cases[] = {
        { "below the minimum", 1, 16, set (-3), 1.0, true },
        { "above the maximum", 1, 16, set (40), 16.0, true },
        { "between steps passes unchanged", 1, 16, set (7.5), 7.5, true },
        { "not a number", 1, 16, set (nan), std::nullopt, true },
        { "text that is no number reads as zero", 1, 16, text ("abc"), 1.0, true },
        { "the text nan", 1, 16, text ("nan"), std::nullopt, true },
        { "text inside the range", 1, 16, text ("12"), 12.0, true },
        { "one item: no range, its one value", 0, 0, set (5), 0.0, false },
        { "no item: nothing to set", 0, -1, set (0), std::nullopt, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component component;
        std::optional<double> received;
        // The getter and the text function are fixed at 3, so the spoken "Gate, 3" checked below
        // must come from them, whatever number the case has just set.
        auto handler = QuirnA11y::interactiveValue (
            component, "Gate", [] { return 3.0; }, [&] (double v) { received = v; }, c.minimum, c.maximum, 5.0,
            [] { return juce::String ("3"); }, "a description", juce::AccessibilityRole::slider);
        auto& value = valueOf (*handler);
        c.act (value);
        EXPECT_EQ (received, c.received);
        EXPECT_EQ (value.getRange().isValid(), c.hasRange);
        EXPECT_FALSE (value.isReadOnly());
        EXPECT_EQ (value.getCurrentValueAsString(), "Gate, 3");
        // The name is already part of the value string. A title of its own would let a screen
        // reader speak it twice.
        EXPECT_EQ (handler->getTitle(), "");
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        // These two are side effects on the component passed in: making the handler also gives the
        // component its description and lets the keyboard reach it.
        EXPECT_EQ (component.getDescription(), "a description");
        EXPECT_TRUE (component.getWantsKeyboardFocus());
    }

    // No setter: read-only, and nothing happens. An empty value text leaves the title alone.
    juce::Component component;
    auto handler = QuirnA11y::interactiveValue (component, "Swing", {}, {}, 0, 100, 1, [] { return juce::String(); },
                                                {}, juce::AccessibilityRole::slider);
    auto& value = valueOf (*handler);
    EXPECT_TRUE (value.isReadOnly());
    // The getter and the setter are both empty std::functions, and calling one throws
    // std::bad_function_call. The handler has to test for them: the set is dropped, and reading
    // gives 0, not the 5 just passed.
    value.setValue (5);
    EXPECT_EQ (value.getCurrentValue(), 0.0);
    EXPECT_EQ (value.getCurrentValueAsString(), "Swing");
    // A read-only value still reports its full range and step, so a reader can tell where the
    // value lies.
    const auto range = value.getRange();
    EXPECT_EQ (range.getMinimumValue(), 0.0);
    EXPECT_EQ (range.getMaximumValue(), 100.0);
    EXPECT_EQ (range.getInterval(), 1.0);
}

TEST_F (AccessibilityValues, PhraseHandlersPressOnceAndComposeTheirPhraseEachTime)
{
    juce::Component component;
    int presses = 0;
    juce::String state = "off";
    // The phrase function captures `state` by reference and is run again for every getTitle(), so
    // one handler follows the change from off to on without being made anew.
    QuirnA11y::PhraseHandler handler (component, juce::AccessibilityRole::toggleButton, [&] { ++presses; },
                                      [&] { return "Thing, " + state; });
    EXPECT_EQ (handler.getTitle(), "Thing, off");
    state = "on";
    EXPECT_EQ (handler.getTitle(), "Thing, on");
    EXPECT_TRUE (handler.getActions().invoke (juce::AccessibilityActionType::press));
    // Press is the one action that works here. The unregistered toggle returns false and leaves
    // the count at 1; if it ran the same callback, the count would be 2.
    EXPECT_FALSE (handler.getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (presses, 1);
    // The state is spoken in the title, so there is no value that a reader could announce a second
    // time.
    EXPECT_EQ (handler.getValueInterface(), nullptr);
}

//==================================================================================================
TEST_F (AccessibilityValues, ValueControlsReadAndSetWhatTheyShow)
{
    // Gate: the shown value takes the set value as it is; the change callback the nearest integer.
    Editor::GateUI gate;
    gate.value = 100.0f;
    std::vector<float> changes;
    gate.onChange = [&] (float v) { changes.push_back (v); };
    auto gateHandler = gate.createAccessibilityHandler();
    auto& gateValue = valueOf (*gateHandler);
    struct GateCase { double set; float shown; std::optional<float> change; const char* text; };
    // The rows run in order on one control. 7.4 is shown as it is but reported and spoken as 7;
    // 250 is held at 200 and 0 at 1. The NaN row expects the 1 left by the row before it and no
    // callback, so moving it changes what it has to expect.
    const GateCase gateCases[] = {
        { 7.4, 7.4f, 7.0f, "Gate, 7" },
        { 250, 200.0f, 200.0f, "Gate, 200" },
        { 0, 1.0f, 1.0f, "Gate, 1" },   // the parameter's own minimum
        { nan, 1.0f, std::nullopt, "Gate, 1" },
    };
    for (auto& c : gateCases)
    {
        SCOPED_TRACE (c.set);
        changes.clear();
        gateValue.setValue (c.set);
        EXPECT_FLOAT_EQ (gate.value, c.shown);
        // An empty list becomes an empty optional, which keeps "no callback" apart from any
        // number. Where there were callbacks, the last one is compared.
        EXPECT_EQ (changes.empty() ? std::optional<float>() : std::optional<float> (changes.back()), c.change);
        EXPECT_EQ (gateValue.getCurrentValueAsString(), c.text);
    }
    EXPECT_EQ (gateValue.getRange().getMinimumValue(), 1.0);
    // The interval is the step offered to a reader, not a grid: the 7.4 set above was kept
    // although steps are 5 wide.
    EXPECT_EQ (gateValue.getRange().getInterval(), 5.0);

    // Polymeter reset: 0 is infinite.
    Editor::PolyDropDown poly;
    auto polyHandler = poly.createAccessibilityHandler();
    auto& polyValue = valueOf (*polyHandler);
    EXPECT_EQ (polyValue.getCurrentValueAsString(), "Polymeter Reset, infinite");
    polyValue.setValue (4.4);
    EXPECT_EQ (poly.slider.getValue(), 4.0);
    EXPECT_EQ (polyValue.getCurrentValueAsString(), "Polymeter Reset, 4");
    // The parts inside the control are hidden from readers, so the control is met as one element
    // instead of three that speak the same number.
    EXPECT_FALSE (poly.slider.isAccessible());
    EXPECT_FALSE (poly.box.isAccessible());

    // Direction: three items, 0..2; beyond selects the last.
    Editor::DirectionDropDown direction;
    auto directionHandler = direction.createAccessibilityHandler();
    auto& directionValue = valueOf (*directionHandler);
    // Values are item indices from 0, so three items give a maximum of 2. Setting 5 is clamped to
    // that index and selects the last item instead of being refused.
    EXPECT_EQ (directionValue.getRange().getMaximumValue(), 2.0);
    directionValue.setValue (5);
    EXPECT_EQ (direction.box.getSelectedItemIndex(), 2);
    EXPECT_EQ (directionValue.getCurrentValueAsString(), "Direction, Pendulum");

    // A titled drop-down with one item has no range; with none a set changes nothing.
    Editor::TransparentDropDown single;
    // The title has to be there before the handler is made, because a drop-down without one gets
    // the framework's handler, which has no value interface; valueOf would then throw.
    single.setTitle ("Output");
    single.box.addItem ("Host", 1);
    auto singleHandler = single.createAccessibilityHandler();
    EXPECT_FALSE (valueOf (*singleHandler).getRange().isValid());
    // One item makes the limits 0 and 0, so 3 is clamped to index 0. Adding an item does not
    // select it, so it is this call that selects Host.
    valueOf (*singleHandler).setValue (3);
    EXPECT_EQ (single.box.getSelectedItemIndex(), 0);
    EXPECT_EQ (valueOf (*singleHandler).getCurrentValueAsString(), "Output, Host");
    Editor::TransparentDropDown empty;
    empty.setTitle ("Device");
    auto emptyHandler = empty.createAccessibilityHandler();
    valueOf (*emptyHandler).setValue (0);
    // -1 is the framework's index for no selection. With no items the highest index is also -1,
    // below the minimum of 0, so the set is dropped.
    EXPECT_EQ (empty.box.getSelectedItemIndex(), -1);

    // Voice tabs: named voices; beyond the last selects Bass and tells the owner.
    Editor::CpVoiceTabs tabs;
    tabs.selectedVoice = 1;
    // -1 is no voice's index, so a callback that never came would show up in the check. Voice 1 is
    // Chords and voice 2 is Bass; the 3 set below is clamped to 2 before the owner is told.
    int told = -1;
    tabs.onVoice = [&] (int v) { told = v; };
    auto tabsHandler = tabs.createAccessibilityHandler();
    EXPECT_EQ (valueOf (*tabsHandler).getCurrentValueAsString(), "Counterpoint voice, Chords");
    valueOf (*tabsHandler).setValue (3);
    EXPECT_EQ (tabs.selectedVoice, 2);
    EXPECT_EQ (told, 2);
    EXPECT_FALSE (tabs.bassToggle.isAccessible());

    // Number box: the suffix follows the number, halves go to the even neighbour.
    Editor::TransparentNumberBox box (" st");
    box.accessibleTitle = "Transpose";
    // Half steps are allowed here, so 2.5 is a legal value and gets stored. Only the spoken number
    // is rounded, and 2.5 goes to 2, the even neighbour.
    box.slider.setRange (-36, 48, 0.5);
    box.slider.setValue (12);
    auto boxHandler = box.createAccessibilityHandler();
    EXPECT_EQ (valueOf (*boxHandler).getCurrentValueAsString(), "Transpose, 12 st");
    valueOf (*boxHandler).setValue (2.5);
    EXPECT_EQ (valueOf (*boxHandler).getCurrentValueAsString(), "Transpose, 2 st");
    valueOf (*boxHandler).setValueAsString ("nan");
    // Still 2.5 and not 2: the text "nan" wrote nothing, and the rounding heard in "2 st" never
    // reached the slider.
    EXPECT_EQ (box.slider.getValue(), 2.5);
    EXPECT_FALSE (box.editor.isAccessible());

    // A box that shows decimals speaks them: an LFO rate of a quarter hertz is not "0 Hz".
    Editor::TransparentNumberBox rate (" Hz");
    rate.accessibleTitle = "LFO 2 rate";
    rate.slider.setRange (0.01, 30.0, 0.01);
    rate.decimals = 2;
    rate.slider.setValue (0.25);
    auto rateHandler = rate.createAccessibilityHandler();
    EXPECT_EQ (valueOf (*rateHandler).getCurrentValueAsString(), "LFO 2 rate, 0.25 Hz");
    // Cutting off the title leaves "0.25 Hz", which must equal the text the box draws. This ties
    // the spoken and the visible number together, so a change to the formatting of one alone
    // fails.
    EXPECT_EQ (valueOf (*rateHandler).getCurrentValueAsString().fromFirstOccurrenceOf (", ", false, false),
               rate.displayText());

    // The type dial speaks its value names, the density dial its number.
    const juce::StringArray names { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P" };
    // Dial positions count from 1, so position 3 is the third name, "C", at index 2 of the array.
    // The dial keeps a pointer to the array, which therefore has to outlive it.
    Editor::ArcDial type ("Type", true);
    type.glitchTexts = &names;
    type.slider.setValue (3);
    Editor::ArcDial density ("Density", false);
    density.slider.setValue (3);
    auto typeHandler = type.createAccessibilityHandler();
    auto densityHandler = density.createAccessibilityHandler();
    EXPECT_EQ (valueOf (*typeHandler).getCurrentValueAsString(), "Type, C");
    EXPECT_EQ (valueOf (*densityHandler).getCurrentValueAsString(), "Density, 3");
    valueOf (*densityHandler).setValue (20);
    // The density dial ends at 16, so 20 is held there.
    EXPECT_EQ (density.slider.getValue(), 16.0);

    Editor::HarmDensityDial harm;
    auto harmHandler = harm.createAccessibilityHandler();
    // 0.2 ends at 1 instead of being rounded to 0, so a reader cannot set a density of zero here.
    valueOf (*harmHandler).setValue (0.2);
    EXPECT_EQ (harm.slider.getValue(), 1.0);
    EXPECT_EQ (valueOf (*harmHandler).getCurrentValueAsString(), "Harmonic density, 1");
}

TEST_F (AccessibilityValues, PhraseControlsFlipAndUnnamedControlsKeepTheFrameworkHandler)
{
    Editor::TextToggle toggle;
    toggle.accessibleTitle = "LFO step mode";
    toggle.onText = "POLY";
    toggle.offText = "FIXED";
    auto handler = toggle.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "LFO step mode, FIXED");
    // The press goes through to the real button, whose state is checked next. The handler made
    // before the press must then speak the new state.
    handler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_TRUE (toggle.button.getToggleState());
    EXPECT_EQ (handler->getTitle(), "LFO step mode, POLY");

    Editor::PianoToggle piano;
    auto pianoHandler = piano.createAccessibilityHandler();
    EXPECT_EQ (pianoHandler->getTitle(), "MIDI input, off");
    pianoHandler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (pianoHandler->getTitle(), "MIDI input, on");

    int clicks = 0;
    Editor::ClickButton button;
    // Set before the handler is made: with this flag the button speaks as the modulation panel.
    // Its press runs onClick, leaving the owner to open anything.
    button.waveIcon = true;
    button.onClick = [&] { ++clicks; };
    auto buttonHandler = button.createAccessibilityHandler();
    EXPECT_EQ (buttonHandler->getTitle(), "Modulation panel, closed");
    buttonHandler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (clicks, 1);

    // Unnamed: the framework's own handlers; an unnamed number box is not accessible at all.
    Editor::TextToggle unnamedToggle;
    Editor::TransparentDropDown unnamedDropDown;
    Editor::TransparentNumberBox unnamedBox ({});
    // The cast gives null for any handler that is not a PhraseHandler, which is how the
    // framework's own is recognised. The temporary handler lives to the end of the expression,
    // long enough for the cast.
    EXPECT_EQ (dynamic_cast<QuirnA11y::PhraseHandler*> (unnamedToggle.createAccessibilityHandler().get()), nullptr);
    EXPECT_EQ (unnamedDropDown.createAccessibilityHandler()->getValueInterface(), nullptr);
    // The returned handler is thrown away. What counts is the state of the box after one has been
    // asked for: hidden from readers and out of the keyboard's reach.
    unnamedBox.createAccessibilityHandler();
    EXPECT_FALSE (unnamedBox.isAccessible());
    EXPECT_FALSE (unnamedBox.getWantsKeyboardFocus());
}

TEST_F (AccessibilityValues, GeneratePressRaisesTheRequestAndTouchesTheParameterOnce)
{
    Editor::FaceComponent face (*processor);
    int after = 0;
    face.afterGenerate = [&] { ++after; };
    Gestures host;
    processor->addListener (&host);
    // The check is made against this count and not against 1, so requests raised while the
    // processor was set up do not matter.
    const int before = processor->generateRequestCount.load();
    auto handler = face.createAccessibilityHandler();
    EXPECT_EQ (handler->getTitle(), "Generate");
    handler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (processor->generateRequestCount.load(), before + 1);
    EXPECT_EQ (after, 1);
    // One begin with one matching end. A begin without its end would leave the host believing that
    // the control is still being held.
    EXPECT_EQ (host.totalBegins(), 1);
    EXPECT_EQ (host.totalEnds(), 1);
    // The listener is a local of this test while the processor lives on until TearDown, so it has
    // to be removed or the processor would keep a dangling pointer.
    processor->removeListener (&host);

    Editor::MidiDragComponent drag (*processor);
    int exports = 0;
    drag.onExportRequested = [&] { ++exports; };
    // For readers and the keyboard a press stands in for the drag: it asks for the export through
    // the hook.
    drag.createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (exports, 1);
}

//==================================================================================================
TEST_F (AccessibilityValues, SequencerCellsAreTheLivePatternThroughTheOffset)
{
    auto& es = processor->engineSettings;
    es.mode = 0;
    es.type = 5;
    es.density = 9;
    // The grid is shifted by three cells: step 1 shows pattern cell 3 and step 2 cell 4. That is
    // why the pattern calls below use 3 for what is spoken as step 1.
    es.offset = 3;
    es.octaveLow = -1;
    es.octaveHigh = 2;
    // With the scale off, the expected names are plain semitones counted from C: 2 is D, 4 is E, 7
    // is G.
    es.scaleEnabled = false;
    // Rows count from 0 while type and density count from 1: type 5 reads note row 4, density 9
    // reads rhythm row 8. Change the settings above and these must follow.
    const int noteRow = 4, rhythmRow = 8;
    const auto lead = EditView::lead();

    Editor::SequencerComponent grid (*processor);
    Editor::SequencerA11yLayer layer (&grid);
    // Each step has four cells in the order note, velocity, gate, octave, so a cell's index is
    // step * 4 + kind, with steps from 0. Cell 7 is the octave of step 2, and cell 63 the octave
    // of step 16.
    auto& noteCell = *layer.cells[0];   // step 1 note
    auto handler = noteCell.createAccessibilityHandler();
    auto& value = valueOf (*handler);

    processor->setStepNote (lead, 3, noteRow, 2);
    noteCell.resync();
    EXPECT_EQ (value.getCurrentValueAsString(), "Step 1 note, D");

    value.setValue (4);
    EXPECT_EQ (processor->getStepNote (lead, 3, noteRow), 4);
    EXPECT_EQ (value.getCurrentValueAsString(), "Step 1 note, E");

    // Changed elsewhere: the value is the cell, and setting the slider's old value still writes.
    processor->setStepNote (lead, 3, noteRow, 7);
    EXPECT_EQ (value.getCurrentValue(), 7.0);
    EXPECT_EQ (value.getCurrentValueAsString(), "Step 1 note, G");
    // The slider behind the element still holds 4 from the earlier set, while the cell now holds
    // 7. A slider reports only a changed value, so without a fresh comparison with the cell this 4
    // would count as no change and be lost.
    value.setValue (4);
    EXPECT_EQ (processor->getStepNote (lead, 3, noteRow), 4);
    processor->setStepNote (lead, 3, noteRow, 7);
    // One up from the cell's 7 is 8. Counting from the slider's stale 4 would have written 5.
    EXPECT_TRUE (noteCell.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));   // counts from the cell
    EXPECT_EQ (processor->getStepNote (lead, 3, noteRow), 8);

    value.setValue (nan);
    value.setValueAsString ("nan");
    EXPECT_EQ (processor->getStepNote (lead, 3, noteRow), 8);

    // The other kinds, each through its setter and back.
    struct Case { int index; double set; int stored; const char* text; };
    // Velocity, gate and octave store small whole numbers, so 0.6 is rounded to gate class 1 and
    // 2.4 to octave 2. The octave range set above spans -1 to 2, so each stored octave is also the
    // one spoken.
    const Case cases[] = {
        { 1, 0, 0, "Step 1 velocity, low" },
        { 1, 2, 2, "Step 1 velocity, high" },
        { 2, 2, 2, "Step 1 gate, medium" },
        { 2, 0.6, 1, "Step 1 gate, short" },
        { 3, -1, -1, "Step 1 octave, minus 1" },
        { 3, 0, 0, "Step 1 octave, 0" },
        { 7, 2.4, 2, "Step 2 octave, 2" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& cell = *layer.cells[(size_t) c.index];
        auto h = cell.createAccessibilityHandler();
        valueOf (*h).setValue (c.set);
        // The offset of 3 plus the step: index 7 gives 3 + 7 / 4 = 4, the pattern cell of step 2.
        // The remainder, 7 % 4 = 3, then picks the octave to read back.
        const int target = 3 + c.index / 4;
        const int stored = c.index % 4 == 1 ? processor->getVelocityClassAtCell (lead, target, rhythmRow)
                         : c.index % 4 == 2 ? processor->getGateClassAtCell (lead, target, rhythmRow)
                                            : processor->getOctaveAtCell (lead, target, rhythmRow);
        EXPECT_EQ (stored, c.stored);
        EXPECT_EQ (valueOf (*h).getCurrentValueAsString(), c.text);
    }

    // Only the first cell is a Tab stop; a layer of no size lays 1 x 1 squares from the origin.
    EXPECT_TRUE (layer.cells[0]->getWantsKeyboardFocus());
    EXPECT_FALSE (layer.cells[1]->getWantsKeyboardFocus());
    // Counted from 1, because the framework takes an order of 0 to mean that none was given.
    EXPECT_EQ (layer.cells[63]->getExplicitFocusOrder(), 64);
    layer.setBounds (0, 0, 0, 4);
    EXPECT_EQ (layer.cells[5]->getBounds(), juce::Rectangle<int> (1, 1, 1, 1));
    layer.setBounds (0, 0, 732, 4);
    // Sixteen columns cut down to 45 pixels each would end at 720. The last cell has to reach 732,
    // so the remainder must be shared out among the columns.
    EXPECT_EQ (layer.cells[63]->getBounds().getRight(), 732);
}

TEST_F (AccessibilityValues, SequencerCellsWriteTheVoiceTheGridShows)
{
    auto& es = processor->engineSettings;
    es.mode = 3;
    es.cpView = 1;   // Chords
    es.type = 1;
    es.density = 1;
    es.offset = 0;
    Editor::SequencerComponent grid (*processor);
    Editor::SequencerA11yLayer layer (&grid);
    // Both voices start from the same 1, so a write that went to the lead, or to both, would show
    // in the checks at the end.
    processor->setStepNote (EditView::lead(), 2, 0, 1);
    processor->setStepNote (EditView::ofVoice (CounterpointVoice::Chords), 2, 0, 1);
    auto handler = layer.cells[8]->createAccessibilityHandler();   // step 3 note
    valueOf (*handler).setValue (9);
    EXPECT_EQ (processor->getStepNote (EditView::ofVoice (CounterpointVoice::Chords), 2, 0), 9);
    EXPECT_EQ (processor->getStepNote (EditView::lead(), 2, 0), 1);
}

TEST_F (AccessibilityValues, AnOctaveCellReadsAndStepsTheOctaveTheGridShows)
{
    auto& es = processor->engineSettings;
    es.mode = 0;
    es.type = 1;
    es.density = 1;
    es.offset = 0;
    const auto lead = EditView::lead();
    Editor::SequencerComponent grid (*processor);
    Editor::SequencerA11yLayer layer (&grid);
    auto& cell = *layer.cells[3];   // step 1 octave
    auto handler = cell.createAccessibilityHandler();
    auto& value = valueOf (*handler);
    auto spoken = [] (int octave)
    {
        return "Step 1 octave, " + (octave < 0 ? "minus " + juce::String (-octave) : juce::String (octave));
    };

    // What the grid shows for each stored octave -1..2, with the range's bounds either way round.
    struct Range
    {
        int low, high;
        // Indexed by stored octave + 1, since the lowest stored octave is -1.
        int shown[4];
    };
    // The four stored octaves are spread over the range, not clamped to it. In 0..2 they fall at
    // 0, 0.67, 1.33 and 2, rounded to 0, 1, 1, 2; clamping would show a stored 0 as 0. The last
    // row has its bounds swapped and expects the same as 0..2.
    const Range ranges[] = {
        { -1, 2, { -1, 0, 1, 2 } }, { 0, 1, { 0, 0, 1, 1 } }, { 1, 2, { 1, 1, 2, 2 } },
        { -1, 0, { -1, -1, 0, 0 } }, { 0, 2, { 0, 1, 1, 2 } }, { 1, 1, { 1, 1, 1, 1 } },
        { 2, 0, { 0, 1, 1, 2 } },
    };
    for (auto& r : ranges)
    {
        SCOPED_TRACE (juce::String (r.low) + ".." + juce::String (r.high));
        es.octaveLow = r.low;
        es.octaveHigh = r.high;

        // The number and the text are one reading, and it is the grid's.
        for (int stored = -1; stored <= 2; ++stored)
        {
            processor->setStepOctave (lead, 0, 0, 0, stored);
            const int shown = r.shown[stored + 1];
            // An ASSERT, unlike the two checks after it: if the grid itself shows something else,
            // comparing the element with this number says nothing, so the test stops here.
            ASSERT_EQ (processor->getDisplayOctave (lead, 0, 0), shown) << "stored " << stored;
            EXPECT_EQ (value.getCurrentValue(), (double) shown) << "stored " << stored;
            EXPECT_EQ (value.getCurrentValueAsString(), spoken (shown)) << "stored " << stored;
        }

        // The arrows walk every octave of the range up and back down, one step per key; setting
        // a shown octave shows it.
        const int low = std::min (r.low, r.high), high = std::max (r.low, r.high);
        // The lowest stored octave shows the lower bound in every range, which gives the walk a
        // known start.
        processor->setStepOctave (lead, 0, 0, 0, -1);
        EXPECT_EQ (value.getCurrentValue(), (double) low);
        // Goes one key past the end to show that it stops there: 0..2 gives 1, 2, 2. The step has
        // to be taken on the shown octave. Stepping the stored one from -1 to 0 would still show 0
        // in the range 0..1, and the key would seem dead.
        for (int expected = low + 1; expected <= high + 1; ++expected)
        {
            cell.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
            EXPECT_EQ (processor->getDisplayOctave (lead, 0, 0), std::min (expected, high));
        }
        // The same walk back, again with one key too many: from 2 in the range 0..2 it gives 1, 0,
        // 0.
        for (int expected = high - 1; expected >= low - 1; --expected)
        {
            cell.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            EXPECT_EQ (processor->getDisplayOctave (lead, 0, 0), std::max (expected, low));
        }
        // A set has to find a stored octave that is shown as the wanted one, the reverse of the
        // table above. In 0..1, for instance, a wanted 1 needs a stored 1 or 2.
        for (int wanted = low; wanted <= high; ++wanted)
        {
            value.setValue (wanted);
            EXPECT_EQ (processor->getDisplayOctave (lead, 0, 0), wanted);
            EXPECT_EQ (value.getCurrentValueAsString(), spoken (wanted));
        }
    }
}

//==================================================================================================
TEST_F (AccessibilityValues, MatrixAndLfoProxiesAreTheirParameters)
{
    Editor::ModMatrixA11yLayer matrix (processor->parameters);
    Editor::LfoA11yLayer lfo (processor->parameters);
    Gestures host;
    processor->addListener (&host);

    // Four sources per target, so an index is target * 4 + source: 4 is the second target from LFO
    // 1, and 39 = 9 * 4 + 3 the tenth target from velocity.
    EXPECT_EQ (matrix.cells[1]->cellName, "Type from LFO 2");
    EXPECT_EQ (matrix.cells[4]->cellName, "Density from LFO 1");
    EXPECT_EQ (matrix.cells[39]->cellName, "Harmonic density from velocity");
    // Halves go away from zero here: 0.5 is spoken as plus 1 and -0.5 as minus 1, while 0.4 is
    // zero. The number box above rounds halves to the even neighbour instead.
    for (auto [v, text] : std::initializer_list<std::pair<double, const char*>> {
             { 0.4, "Type from LFO 1, zero" }, { 0.5, "Type from LFO 1, plus 1" },
             { -0.5, "Type from LFO 1, minus 1" }, { -100, "Type from LFO 1, minus 100" } })
        EXPECT_EQ (matrix.cells[0]->getTextFromValue (v), text);

    struct Case
    {
        const char* what;
        // Held as the common base class, as the two layers list their elements under different
        // types. The cast in the loop throws if an element is not a ProxySlider.
        juce::Component& proxy;
        const char* parameter;
        double set;
        float expected;
        const char* text;
    };
    // The order matters, since a NaN row expects what the row before it left behind: 100 after the
    // clamp, 0.25 after the rate. A division is set by its index in the list of choices, so 9 is
    // spoken as 1/4.
    const Case cases[] = {
        { "matrix cell", *matrix.cells[0], "modTypeLfo1", 30, 30.0f, "Type from LFO 1, plus 30" },
        { "matrix clamps", *matrix.cells[0], "modTypeLfo1", 400, 100.0f, "Type from LFO 1, plus 100" },
        { "matrix ignores nan", *matrix.cells[0], "modTypeLfo1", nan, 100.0f, "Type from LFO 1, plus 100" },
        { "division", *lfo.focusList[1], "lfo1Div", 9, 9.0f, "LFO 1 division, 1/4" },
        { "rate", *lfo.focusList[10], "lfo2RateHz", 0.25, 0.25f, "LFO 2 rate, 0.25 hertz" },
        { "rate ignores nan", *lfo.focusList[10], "lfo2RateHz", nan, 0.25f, "LFO 2 rate, 0.25 hertz" },
        { "shape", *lfo.focusList[3], "lfo1Shape", -20, -20.0f, "LFO 1 shape, -20" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.begins.clear();
        host.ends.clear();
        auto handler = dynamic_cast<QuirnA11y::ProxySlider&> (c.proxy).createAccessibilityHandler();
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        valueOf (*handler).setValue (c.set);
        // The value passes through the host's 0..1 scale and back in single precision, so 0.25 may
        // return with a tiny error.
        EXPECT_NEAR (param (c.parameter), c.expected, 1.0e-3);
        EXPECT_EQ (valueOf (*handler).getCurrentValueAsString(), c.text);
        // A value that is not a number must not even open a gesture, as the host would then see an
        // edit in which nothing changed.
        const int gestures = std::isnan (c.set) ? 0 : 1;
        EXPECT_EQ (host.totalBegins(), gestures);
        EXPECT_EQ (host.totalEnds(), gestures);
    }
    processor->removeListener (&host);

    // Changed by the host on another thread: the proxy reads it once the message loop has run.
    std::thread ([this] { setParam ("modTypeLfo1", -40.0f); }).join();
    pump();
    EXPECT_EQ (valueOf (*matrix.cells[0]->createAccessibilityHandler()).getCurrentValueAsString(),
               "Type from LFO 1, minus 40");

    // Tab reaches LFO 1 wave and the four toggles; 64 wide: ten in the first row.
    int tabStops = 0;
    for (auto* element : lfo.focusList)
        tabStops += element->getWantsKeyboardFocus() ? 1 : 0;
    EXPECT_EQ (tabStops, 5);
    lfo.setBounds (0, 0, 64, 32);
    // 64 / 10 gives columns of 6 pixels, so the tenth starts at 9 * 6 = 54 and the 4 pixels left
    // over stay empty at the right. The eleventh element begins the next row.
    EXPECT_EQ (lfo.focusList[9]->getBounds(), juce::Rectangle<int> (54, 0, 6, 4));
    EXPECT_EQ (lfo.focusList[10]->getBounds(), juce::Rectangle<int> (0, 4, 6, 4));
}

TEST_F (AccessibilityValues, GenerationParametersAreFiveTabStopsInOrder)
{
    Editor::GenParamsA11yLayer gen (processor->parameters);
    // An ASSERT because the loop below indexes five elements; a shorter list would be read past
    // its end.
    ASSERT_EQ (gen.focusList.size(), 5u);
    const char* first[] = { "Auto generate", "Auto generate division", "Step jitter", "Octave low", "Octave high" };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (gen.focusList[i]->getWantsKeyboardFocus());
        EXPECT_EQ (gen.focusList[i]->getExplicitFocusOrder(), (int) i + 1);
        auto* proxy = dynamic_cast<QuirnA11y::ProxySlider*> (gen.focusList[i]);
        // A toggle is not a ProxySlider, so the cast is null and its title is what it speaks. A
        // slider speaks its name together with its value.
        const auto spoken = proxy == nullptr ? gen.focusList[i]->getTitle()
                                             : valueOf (*proxy->createAccessibilityHandler()).getCurrentValueAsString();
        // Only the names are compared, so the default values of the parameters can change without
        // touching this test.
        EXPECT_TRUE (spoken.startsWith (first[i])) << spoken;
    }
    auto handler = dynamic_cast<QuirnA11y::ProxySlider&> (*gen.focusList[2]).createAccessibilityHandler();
    valueOf (*handler).setValue (12);
    EXPECT_EQ (valueOf (*handler).getCurrentValueAsString(), "Step jitter, 12 percent");
    EXPECT_EQ (param ("stepJitter"), 12.0f);

    // A toggle renews its title when the host changes its parameter.
    auto& toggle = *gen.focusList[0];
    // The title is read from the component itself, with no handler composing it on demand. It is
    // renewed by a message after the parameter changes, hence the pump() before each check.
    setParam ("autoGen", 1.0f);
    pump();
    EXPECT_EQ (toggle.getTitle(), "Auto generate, on");
    setParam ("autoGen", 0.0f);
    pump();
    EXPECT_EQ (toggle.getTitle(), "Auto generate, off");
}

//==================================================================================================
TEST_F (AccessibilityValues, SettingsElementsWriteTheirParametersAndRequestThroughTheHooks)
{
    Editor::SettingsA11yLayer layer (*processor, processor->parameters);
    // Each hook writes its name and argument into one list, so a single comparison shows that the
    // right hook ran, with the right argument, and once.
    std::vector<juce::String> calls;
    layer.onSurfaceTypeRequested = [&] (int t) { calls.push_back ("type " + juce::String (t)); };
    layer.onConnectRequested = [&] (bool c) { calls.push_back (juce::String ("connect ") + (c ? "1" : "0")); };
    layer.onSurfaceDeviceRequested = [&] (int d) { calls.push_back ("device " + juce::String (d)); };
    layer.onMidiOutputRequested = [&] (int p) { calls.push_back ("port " + juce::String (p)); };
    layer.onRotationRequested = [&] (int r) { calls.push_back ("rotation " + juce::String (r)); };
    layer.onVariBrightRequested = [&] (bool b) { calls.push_back (juce::String ("bright ") + (b ? "1" : "0")); };
    layer.onBackgroundLevelRequested = [&] (int l) { calls.push_back ("level " + juce::String (l)); };

    ASSERT_EQ (layer.proxies.size(), 24u);
    EXPECT_EQ (layer.rescanElement->getExplicitFocusOrder(), 4);
    // The rescan element sits between the third and the fourth proxy. Proxies 0 to 2 therefore
    // have orders 1 to 3, rescan has 4, and proxy 3 goes on at 3 + 2 = 5.
    for (size_t i = 0; i < layer.proxies.size(); ++i)
        EXPECT_EQ (layer.proxies[i]->getExplicitFocusOrder(), (int) i + (i < 3 ? 1 : 2));

    Gestures host;
    processor->addListener (&host);
    struct Case
    {
        size_t proxy;
        double set;
        const char* parameter;
        float expected;
        const char* text;
        const char* call;   // null: no hook runs
    };
    // Values are made whole and clamped before they are written, and the hook gets the same
    // result: 0.7 becomes type 1 and 20 becomes level 14. Index 0 of the device and output lists
    // stands for None and Host, so a first real device has index 1. Rows without a hook change
    // their parameter alone.
    const Case cases[] = {
        { 0, 0.7, "surfaceType", 1.0f, "Control surface type, Launchpad", "type 1" },
        { 1, 0, "surfaceDevIndex", 0.0f, "Control surface device, None", "device 0" },
        { 1, 5, "surfaceDevIndex", 5.0f, "Control surface device, Device 5", "device 5" },
        { 2, 1, "surfaceConnect", 1.0f, "Control surface connect, Connected", "connect 1" },
        { 3, 3, "gridRotation", 3.0f, "Grid rotation, 270 degrees", "rotation 3" },
        { 4, 0, "gridVariBright", 0.0f, "Grid variable brightness, Off", "bright 0" },
        { 5, 20, "gridBgLevel", 14.0f, "Grid background level, 14", "level 14" },
        { 6, 0, "midiOutIndex", 0.0f, "MIDI output device, Host", "port 0" },
        { 11, -12, "cpTrans2", -12.0f, "Quirn B transpose, -12 semitones", nullptr },
        { 10, 9, "cpChan2", 9.0f, "Quirn B output channel, 9", nullptr },
        { 22, -1, "octaveLow", -1.0f, "Octave low, -1", nullptr },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        calls.clear();
        host.begins.clear();
        host.ends.clear();
        auto handler = layer.proxies[c.proxy]->createAccessibilityHandler();
        valueOf (*handler).setValue (c.set);
        EXPECT_EQ (param (c.parameter), c.expected);
        EXPECT_EQ (valueOf (*handler).getCurrentValueAsString(), c.text);
        // The whole list is compared, so a hook called twice fails just as a missing one does.
        EXPECT_EQ (calls, c.call != nullptr ? std::vector<juce::String> { c.call } : std::vector<juce::String> {});
        EXPECT_EQ (host.totalBegins(), 1);
        EXPECT_EQ (host.totalEnds(), 1);

        // Not a number: nothing is written and no hook runs.
        calls.clear();
        valueOf (*handler).setValueAsString ("nan");
        EXPECT_EQ (param (c.parameter), c.expected);
        EXPECT_TRUE (calls.empty());
    }

    // The mute of Bass: a toggle phrase whose press flips "cpMute3" as one gesture.
    auto& mute = *layer.proxies[18];   // the fourth line's mute
    auto muteHandler = mute.createAccessibilityHandler();
    EXPECT_EQ (muteHandler->getTitle(), "Bass mute, off");
    host.begins.clear();
    host.ends.clear();
    muteHandler->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (param ("cpMute3"), 1.0f);
    // No pump() comes between the press and this check: a change made through the element itself
    // has to be heard at once, unlike one made by the host.
    EXPECT_EQ (muteHandler->getTitle(), "Bass mute, on");
    EXPECT_EQ (host.totalBegins(), 1);
    EXPECT_EQ (host.totalEnds(), 1);
    processor->removeListener (&host);

    // Rescan: nothing without a hook, the hook once with one.
    auto rescan = layer.rescanElement->createAccessibilityHandler();
    EXPECT_EQ (rescan->getTitle(), "Rescan control surface devices");
    // The hook is still an empty std::function, which throws when called, so the element has to
    // test it before use.
    rescan->getActions().invoke (juce::AccessibilityActionType::press);
    int rescans = 0;
    // Assigned after the handler was made and used by that same handler, so the hook must be
    // looked up at each press and not copied beforehand.
    layer.onRescanRequested = [&] { ++rescans; };
    rescan->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (rescans, 1);

    // Laid out in 25 rows, the rescan element fourth.
    layer.setBounds (0, 0, 8, 50);
    EXPECT_EQ (layer.rescanElement->getY(), 6);
    EXPECT_EQ (layer.proxies[3]->getY(), 8);
    EXPECT_EQ (layer.proxies[23]->getBounds(), juce::Rectangle<int> (0, 48, 8, 2));
}
} // namespace
