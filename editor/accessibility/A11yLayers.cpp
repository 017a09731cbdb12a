/*
 * Gives screen readers and the keyboard a set of invisible elements that stand in for the painted
 * controls, and takes the painted widgets out of their reach. Sequencer cells go to the
 * processor's pattern for each read and write, through the view from editorEditView, the rows from
 * currentRows and the cell from cellOf. The matrix, LFO and generation elements are bound to
 * parameters by attachments instead, which carry values both ways. What a listener hears is
 * composed in getTextFromValue, or in the title for toggles. Layers own their elements and
 * attachments, and let the attachments go first because those refer to the elements.
 */
#include "editor/accessibility/A11yLayers.h"

#include "core/CoreSupport.h"
#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::A11yToggle::A11yToggle (const juce::String& name, const juce::String& description) : toggleName (name)
{
    if (description.isNotEmpty())
        setDescription (description);
    // Transparent rather than hidden: JUCE gives no keyboard focus to a component that is not
    // visible.
    setAlpha (0.0f);
    setInterceptsMouseClicks (false, false);
    // The first title has to be set by hand, because onStateChange runs on later changes and not
    // for the initial state.
    updateTitle();
    onStateChange = [this] { updateTitle(); };
}

bool Editor::A11yToggle::keyPressed (const juce::KeyPress& key)
{
    // Not the framework button's own keys: it would take Return with any modifier held.
    if (! isPressKey (key))
        return false;
    // The click is posted as a message, so the toggle has not changed yet when this returns; the
    // new title follows through onStateChange.
    triggerClick();   // what Return and a screen reader's press do
    return true;
}

void Editor::A11yToggle::updateTitle()
{
    const auto title = toggleName + ", " + (getToggleState() ? "on" : "off");
    // Hovering and pressing also fire onStateChange, so many calls arrive with the same state and
    // stop here.
    if (getTitle() != title)
        setTitle (title);
}

// Walks the tree below parent and takes out widgets that would repeat what the purpose-built
// elements say. An exempt child is skipped with its whole subtree, while other children are
// searched further whether or not they were taken out themselves.
void Editor::pruneAccessibility (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (child == nullptr)
            continue;

        // The purpose-built elements keep what they have, with everything inside them.
        if (child == sequencer.get() || child == sequencerA11y.get() || child == modMatrixA11y.get()
            || child == lfoA11y.get() || child == genParamsA11y.get() || child == slotsA11y.get()
            || child == settingsA11y.get() || dynamic_cast<A11yToggle*> (child) != nullptr)
            continue;

        // A11yToggle is itself a juce::ToggleButton and would match here, so the exemption above
        // has to come first.
        const bool plainWidget = dynamic_cast<juce::Label*> (child) != nullptr
                              || dynamic_cast<juce::Slider*> (child) != nullptr
                              || dynamic_cast<juce::ToggleButton*> (child) != nullptr;
        // A titled combo box or text editor was named for screen readers on purpose.
        const bool untitledEntry = (dynamic_cast<juce::ComboBox*> (child) != nullptr
                                    || dynamic_cast<juce::TextEditor*> (child) != nullptr)
                                && child->getTitle().isEmpty();

        if (plainWidget || untitledEntry)
        {
            // Both calls are needed: the first removes the widget from the accessibility tree, the
            // second from the Tab order, where it would otherwise remain as a stop with nothing to
            // say.
            child->setAccessible (false);
            child->setWantsKeyboardFocus (false);
        }

        // The keyboard focus flag is not inherited, so the children of a widget just taken out,
        // such as a slider's text box, need the visit too.
        pruneAccessibility (*child);
    }
}

//==================================================================================================
std::unique_ptr<juce::AccessibilityHandler> A11yLayerBase::createAccessibilityHandler()
{
    // The ignored role drops the layer itself while its children attach to the nearest parent that
    // is not ignored. Making the layer inaccessible would hide the children as well.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void placeInRows (juce::Component& layer, const std::vector<juce::Component*>& elements)
{
    const int right = layer.getWidth();
    int x = 0, y = 0;
    for (auto* element : elements)
    {
        if (element == nullptr)
            continue;
        element->setBounds (x, y, 6, 4);
        x += 6;
        // True exactly when another 6 would cross the right edge. A width of 24 holds four
        // elements, since after the third x is 18 and the limit 19; a width of 23 holds three.
        // Below 12 there is a single column.
        if (x >= right - 5)
        {
            x = 0;
            y += 4;
        }
    }
}

void placeInGrid (juce::Component& layer, int columns, int rows,
                  const std::function<juce::Component* (int column, int row)>& elementAt)
{
    // A layer of no size still gives every element a place: 1 x 1 squares from the origin.
    const auto bounds = layer.getLocalBounds();
    float columnWidth = 1.0f;
    int rowHeight = 1, x = 0, y = 0;
    if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
    {
        // Kept as a fraction so that rounding does not add up across the columns. With a width of
        // 100 and 16 columns it is 6.25, and the last column starts at 94 and ends at 100; whole
        // widths of 6 would end at 96.
        columnWidth = (float) bounds.getWidth() / (float) columns;
        // Whole division leaves the remainder unused at the bottom: a height of 10 gives four rows
        // of 2. Below one pixel per row the minimum takes over, and the last rows run past the
        // layer's lower edge.
        rowHeight = juce::jmax (1, bounds.getHeight() / rows);
        x = bounds.getX();
        y = bounds.getY();
    }

    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < rows; ++row)
            if (auto* element = elementAt (column, row))
                element->setBounds (x + quirn::nearestInt (column * columnWidth), y + row * rowHeight,
                                    quirn::nearestInt (columnWidth), rowHeight);
}

//==================================================================================================
EditView editorEditView (const NewProjectAudioProcessor& processor)
{
    // Outside mode 3 the voice setting has no effect on the view.
    if ((int) processor.engineSettings.mode != 3)
        return EditView::lead();
    const int voice = juce::jlimit (0, 2, (int) processor.engineSettings.cpView);
    // Settings 0, 1 and 2 become quirn(), ofVoice (2) and ofVoice (3); the clamp sends anything
    // beyond to the nearest of these.
    return voice == 0 ? EditView::quirn() : EditView::ofVoice (voice + 1);
}

namespace
{
// The spoken name of a cell value and the slider range it moves in, both ends included.
struct CellKind
{
    const char* name;
    int minimum, maximum;
};

// The position in this table is the kind number, index % 4. The switches in readCell, writeCell
// and getTextFromValue depend on the same order, with octave as their default case.
constexpr CellKind cellKinds[] = { { "note", 0, 11 }, { "velocity", 0, 2 }, { "gate", 1, 3 }, { "octave", -1, 2 } };

const char* const pitchNames[] = { "C", "C sharp", "D", "D sharp", "E", "F",
                                   "F sharp", "G", "G sharp", "A", "A sharp", "B" };
const char* const levelNames[] = { "low", "medium", "high" };
// Gate classes run from 1 to 3, so the lookup subtracts 1; the velocity classes above start at 0
// and need no shift.
const char* const lengthNames[] = { "short", "medium", "long" };

// The two zero-based pattern rows in use. Notes are read from the row the type setting picks;
// velocity, gate and octave are read from the row the density setting picks.
struct Rows
{
    int note, rhythm;
};

Rows currentRows (const NewProjectAudioProcessor& p)
{
    // The settings count from 1 to 16, the rows from 0 to 15.
    return { juce::jlimit (1, 16, (int) p.engineSettings.type) - 1,
             juce::jlimit (1, 16, (int) p.engineSettings.density) - 1 };
}

// Turns a step as shown into the pattern cell behind it, wrapping at 16: with offset 3, step 14 is
// cell 1. The mask also handles a negative offset, so -1 acts as 15 and step 0 is cell 15.
int cellOf (const NewProjectAudioProcessor& p, int step)
{
    return (step + ((int) p.engineSettings.offset & 15)) & 15;
}

/** The octave a stored octave plays and shows in, within the octave range. */
int shownOctave (const NewProjectAudioProcessor& p, int stored)
{
    return quirn::octaveInRange (stored, p.engineSettings.octaveLow, p.engineSettings.octaveHigh);
}

/** The stored octave to write so that a cell shows `wanted` (kept within the octave range): the
    one it holds when that already shows so, else the nearest one that does. With the full range
    every octave shows as itself. */
int storedOctaveShowing (const NewProjectAudioProcessor& p, int wanted, int stored)
{
    // The two limits are set independently and may be the wrong way round, while jlimit needs the
    // lower one first.
    const int low = std::min ((int) p.engineSettings.octaveLow, (int) p.engineSettings.octaveHigh);
    const int high = std::max ((int) p.engineSettings.octaveLow, (int) p.engineSettings.octaveHigh);
    const int target = juce::jlimit (low, high, wanted);
    // Keeping the stored octave means that an edit which changes nothing on show also loses
    // nothing: widening the range later brings the stored octave back.
    if (shownOctave (p, stored) == target)
        return stored;

    // Octaves from -1 to 2 lie at most 3 apart, so the first candidate that shows as the target
    // beats the starting distance of 4. On a tie the lower octave stays, and with no match the
    // stored one is returned.
    int best = stored, bestDistance = 4;
    for (int candidate = -1; candidate <= 2; ++candidate)
    {
        if (shownOctave (p, candidate) == target && std::abs (candidate - target) < bestDistance)
        {
            best = candidate;
            bestDistance = std::abs (candidate - target);
        }
    }
    return best;
}
} // namespace

void Editor::SequencerComponent::CellSlider::configure (SequencerComponent* owner, int index)
{
    grid = owner;
    // Four consecutive indices make up one step: index 13 is kind 1, velocity, of step 3, which is
    // spoken as step 4.
    kind = index % 4;
    step = index / 4;
    const auto& k = cellKinds[kind];
    // The range precedes resync because a slider confines the value it is given to its range;
    // resync in turn needs grid, kind and step set.
    setRange (k.minimum, k.maximum, 1.0);
    resync();
    setTitle ({});
}

int Editor::SequencerComponent::CellSlider::readCell() const
{
    if (grid == nullptr)
        return 0;

    auto& p = grid->processor;
    const auto view = editorEditView (p);
    const auto rows = currentRows (p);
    const int cell = cellOf (p, step);

    switch (kind)
    {
        // The second modulo brings negative results into 0 to 11, so -1 reads as 11.
        // getTextFromValue relies on this when it indexes pitchNames without a clamp.
        case 0: return ((p.getDisplayPitchClassAtCell (view, cell, rows.note) % 12) + 12) % 12;
        case 1: return p.getDisplayVelocityClassAtCell (view, cell, rows.rhythm);
        case 2: return p.getGateClassAtCell (view, cell, rows.rhythm);
        // The octave the grid shows and the step plays in: the stored one within the range.
        default: return shownOctave (p, p.getOctaveAtCell (view, cell, rows.rhythm));
    }
}

double Editor::SequencerComponent::CellSlider::readValue() const
{
    return readCell();
}

double Editor::SequencerComponent::CellSlider::arrowTarget (double current, int direction) const
{
    if (grid == nullptr || kind != 0)
        return ProxySlider::arrowTarget (current, direction);

    // A note the cell cannot show would be written and then shown as the one it holds already:
    // the scale moves every note to its nearest tone. The notes a cell can show are those that
    // show as themselves.
    auto& p = grid->processor;
    // Goes on in the given direction until a note shows as itself. In C major, up from F (5)
    // passes over 6 and lands on G (7). The direction must not be 0, or the search would stand
    // still.
    for (int note = quirn::nearestInt (current) + direction; note >= 0 && note <= 11; note += direction)
        if (p.getDisplayPitchClassOf (note) == note)
            return note;
    // Nothing further that way: the value stays put at the ends instead of wrapping from B to C.
    return current;
}

void Editor::SequencerComponent::CellSlider::resync()
{
    setValue (readCell(), juce::dontSendNotification);
}

void Editor::SequencerComponent::CellSlider::writeValue (double newValue)
{
    // Always written, even when the slider already holds the value: the slider is only a
    // remembered copy, and the cell beneath it may have changed since.
    writeCell (newValue);
    // Reads back what the cell really took, which can differ from newValue, as when the octave
    // range limits a requested octave.
    resync();
}

void Editor::SequencerComponent::CellSlider::writeCell (double newValue)
{
    // NaN has no nearest whole number, so nothing is written; the resync in writeValue then puts
    // the cell's own value back.
    if (grid == nullptr || std::isnan (newValue))
        return;

    auto& p = grid->processor;
    const auto view = editorEditView (p);
    const auto rows = currentRows (p);
    const int cell = cellOf (p, step);
    const int c = quirn::nearestInt (newValue);

    switch (kind)
    {
        case 0: p.setStepNote (view, cell, rows.note, juce::jlimit (0, 11, c)); break;
        case 1: p.setStepVelocity (view, cell, rows.rhythm, juce::jlimit (0, 2, c)); break;
        // A class is written as a gate amount, 30, 70 or 127, and read back through
        // getGateClassAtCell. Those amounts have to fall in classes 1, 2 and 3 there, or the
        // element would answer with another length than the one chosen.
        case 2: p.setStepGate (view, cell, rows.note, rows.rhythm, c <= 1 ? 30 : (c == 2 ? 70 : 127)); break;
        default:
            // Hands over the octave as stored, not as shown, so that storedOctaveShowing can tell
            // when it may be left alone.
            p.setStepOctave (view, cell, rows.note, rows.rhythm,
                             storedOctaveShowing (p, c, p.getOctaveAtCell (view, cell, rows.rhythm)));
            break;
    }

    grid->repaint();
}

// The argument is ignored in favour of the live cell, since the slider's own value may lag behind
// the pattern. A C sharp on the first step gives "Step 1 note, C sharp"; a stored step counts from
// 0, the spoken one from 1.
juce::String Editor::SequencerComponent::CellSlider::getTextFromValue (double)
{
    if (grid == nullptr)
        return {};

    // The text says the value a screen reader reads as the number: one reading of the cell.
    const int value = readCell();
    juce::String text;

    switch (kind)
    {
        case 0: text = pitchNames[value]; break;
        case 1: text = levelNames[juce::jlimit (0, 2, value)]; break;
        case 2: text = lengthNames[juce::jlimit (0, 2, value - 1)]; break;
        // The sign is spelled out as a word, so -1 becomes "minus 1".
        default: text = value < 0 ? "minus " + juce::String (-value) : juce::String (value); break;
    }

    return "Step " + juce::String (step + 1) + " " + cellKinds[kind].name + ", " + text;
}

Editor::SequencerA11yLayer::SequencerA11yLayer (SequencerComponent* gridToSpeakFor) : grid (gridToSpeakFor)
{
    for (int i = 0; i < 64; ++i)
    {
        auto cell = std::make_unique<SequencerComponent::CellSlider>();
        cell->configure (grid, i);
        // Counts from 1, because JUCE takes 0 to mean that no order was set. The four values of a
        // step come before those of the next step.
        cell->setExplicitFocusOrder (i + 1);
        // One Tab stop stands for the whole grid; otherwise Tab would have to pass 64 cells to get
        // by.
        cell->setWantsKeyboardFocus (i == 0);
        addAndMakeVisible (*cell);
        cells[(size_t) i] = std::move (cell);
    }

    setInterceptsMouseClicks (false, false);
    cells[0]->setDescription ("Sequencer. Sixteen steps, four values each: note, accent, gate, octave. Use the "
                              "screen reader's navigation keys to move between steps and values. Press Tab to "
                              "leave the sequencer.");
}

Editor::SequencerA11yLayer::~SequencerA11yLayer()
{
    // The test comes before the decrement, so the body sees 63 down to 0 and the unsigned index is
    // not used after it wraps.
    for (auto i = cells.size(); i-- > 0;)
        cells[i].reset();
}

// column * 4 + row has to match the way configure splits the index: column 3, row 1 is cell 13,
// the velocity of the fourth step.
void Editor::SequencerA11yLayer::resized()
{
    // Steps are columns, the four values rows.
    placeInGrid (*this, 16, 4, [this] (int column, int row) { return cells[(size_t) (column * 4 + row)].get(); });
}

//==================================================================================================
namespace
{
// These names and the sources below are indexed by the same numbers that select the parameter in
// quirn::ids::modAmount. Reordering them alone would make a cell speak for another amount.
const char* const targetNames[] = { "Type", "Density", "Steps", "Offset", "Accent",
                                    "Gate", "Root", "Scale", "Weight", "Harmonic density" };
const char* const sourceNames[] = { "LFO 1", "LFO 2", "aftertouch", "velocity" };
} // namespace

juce::String modAmountName (int target, int source)
{
    if (target < 0 || target >= 10 || source < 0 || source >= 4)
        return {};
    return juce::String (targetNames[target]) + " from " + sourceNames[source];
}

juce::String Editor::ModMatrixA11yLayer::MatrixCell::getTextFromValue (double value)
{
    // Rounding before looking at the sign makes -0.4 read as "zero" rather than "minus 0".
    const int n = quirn::nearestInt (value);
    return cellName + ", " + (n > 0 ? "plus " + juce::String (n) : n < 0 ? "minus " + juce::String (-n) : "zero");
}

Editor::ModMatrixA11yLayer::ModMatrixA11yLayer (juce::AudioProcessorValueTreeState& state)
{
    for (int t = 0; t < 10; ++t)
    {
        for (int s = 0; s < 4; ++s)
        {
            const int i = t * 4 + s;
            auto cell = std::make_unique<MatrixCell>();
            cell->cellName = modAmountName (t, s);
            cell->setRange (-100.0, 100.0, 1.0);
            cell->setExplicitFocusOrder (i + 1);
            cell->setWantsKeyboardFocus (i == 0);
            if (i == 0)
                cell->setDescription ("Modulation matrix. Ten targets, four sources each. Use the screen reader's "
                                      "navigation keys to move between cells. Press Tab to leave the matrix.");
            addAndMakeVisible (*cell);
            // The attachment loads the parameter's value and range into the cell and keeps a
            // reference to it. Moving the unique_ptr afterwards leaves the cell at the same
            // address, so that reference stays good.
            attachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                state, quirn::ids::modAmount (t, s), *cell);
            cells[(size_t) i] = std::move (cell);
        }
    }

    setInterceptsMouseClicks (false, false);
}

Editor::ModMatrixA11yLayer::~ModMatrixA11yLayer()
{
    // An attachment unregisters from its slider when it is destroyed, so the cells have to outlive
    // this loop.
    for (auto i = attachments.size(); i-- > 0;)
        attachments[i].reset();
    for (auto i = cells.size(); i-- > 0;)
        cells[i].reset();
}

// Uses the constructor's index, target * 4 + source: column 2, row 1 is cell 9, "Steps from LFO
// 2".
void Editor::ModMatrixA11yLayer::resized()
{
    // Targets are columns, sources rows.
    placeInGrid (*this, 10, 4, [this] (int column, int row) { return cells[(size_t) (column * 4 + row)].get(); });
}

//==================================================================================================
juce::String A11yChoiceProxy::getTextFromValue (double value)
{
    // With no choices the clamp below would have an upper limit of -1, so the name stands alone.
    if (choices.isEmpty())
        return name;
    // The value is an index into the list: 4 on the first LFO's wave gives "LFO 1 wave, Square".
    return name + ", " + choices[juce::jlimit (0, choices.size() - 1, quirn::nearestInt (value))];
}

juce::String A11yValueProxy::getTextFromValue (double value)
{
    // Ranges that move in whole steps are spoken as whole numbers, finer ones with two decimals: a
    // rate of 0.5 with interval 0.01 reads "LFO 1 rate, 0.50 hertz". The suffix brings its own
    // leading space.
    const auto number = getInterval() >= 1.0 ? juce::String (quirn::nearestInt (value)) : juce::String (value, 2);
    return name + ", " + number + suffix;
}

A11yParameterLayer::~A11yParameterLayer()
{
    // The attachments refer to the elements and go first; focusList holds bare pointers to them
    // and is emptied before they are deleted.
    buttonAttachments.clear();
    sliderAttachments.clear();
    focusList.clear();
    for (auto& element : elements)
        element.reset();
}

// The common end of addChoice and addValue, which takes over the proxy. The order of the add calls
// becomes the order of focusList, and with it the focus order and the layout.
void A11yParameterLayer::addProxy (const juce::String& parameterId, std::unique_ptr<QuirnA11y::ProxySlider> proxy,
                                   const juce::String& description)
{
    if (description.isNotEmpty())
        proxy->setDescription (description);
    addAndMakeVisible (*proxy);
    sliderAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, *proxy));
    // The bare pointer has to be taken before the move below, which leaves proxy null.
    focusList.push_back (proxy.get());
    elements.push_back (std::move (proxy));
}

void A11yParameterLayer::addChoice (const juce::String& parameterId, const juce::String& name,
                                    const juce::String& description, const juce::StringArray& choices)
{
    auto proxy = std::make_unique<A11yChoiceProxy>();
    proxy->name = name;
    proxy->choices = choices;
    // The value is a position in choices, so the list must be in the parameter's own order. The
    // jmax keeps an empty list from giving a range that ends at -1.
    proxy->setRange (0.0, juce::jmax (0, choices.size() - 1), 1.0);
    addProxy (parameterId, std::move (proxy), description);
}

void A11yParameterLayer::addValue (const juce::String& parameterId, const juce::String& name,
                                   const juce::String& description, double minimum, double maximum, double step,
                                   const juce::String& suffix)
{
    auto proxy = std::make_unique<A11yValueProxy>();
    proxy->name = name;
    proxy->suffix = suffix;
    proxy->setRange (minimum, maximum, step);
    addProxy (parameterId, std::move (proxy), description);
}

void A11yParameterLayer::addToggle (const juce::String& parameterId, const juce::String& name,
                                    const juce::String& description)
{
    auto toggle = std::make_unique<Editor::A11yToggle> (name, description);
    addAndMakeVisible (*toggle);
    buttonAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, parameterId, *toggle));
    // Toggles join the same list as the sliders, so both kinds keep the order in which they were
    // added.
    focusList.push_back (toggle.get());
    elements.push_back (std::move (toggle));
}

namespace
{
juce::StringArray divisionChoices()
{
    juce::StringArray names;
    for (auto* name : quirn::ids::divisionNames)
        names.add (name);
    return names;
}
} // namespace

Editor::LfoA11yLayer::LfoA11yLayer (juce::AudioProcessorValueTreeState& state) : A11yParameterLayer (state)
{
    namespace ids = quirn::ids;
    // Each name's position is the wave value it is spoken for, so the order matters as much as the
    // words.
    const juce::StringArray waves { "Sine", "Ramp Up", "Ramp Down", "Triangle", "Square", "Random", "Drunk", "Sequencer" };
    const auto divisions = divisionChoices();

    for (int n = 1; n <= 2; ++n)
    {
        const auto p = "LFO " + juce::String (n);
        addChoice (ids::lfo (n, ids::lfoWave), p + " wave", p + " waveform", waves);
        addChoice (ids::lfo (n, ids::lfoDiv), p + " division", p + " sync division", divisions);
        addValue (ids::lfo (n, ids::lfoRateHz), p + " rate", p + " free rate in hertz", 0.01, 30.0, 0.01, " hertz");
        addValue (ids::lfo (n, ids::lfoShape), p + " shape", p + " waveform shape", -100.0, 100.0, 1.0, {});
        addToggle (ids::lfo (n, ids::lfoSync), p + " sync", p + " tempo sync on or off");
        addToggle (ids::lfo (n, ids::lfoRetrig), p + " retrigger", p + " retrigger on note on or off");
        addValue (ids::lfo (n, ids::lfoStepSelect), p + " step select",
                  p + " selects which step sequencer slot to edit", 1.0, 16.0, 1.0, {});
        addValue (ids::lfo (n, ids::lfoStepValue), p + " step value",
                  p + " value of the selected step sequencer slot", -100.0, 100.0, 1.0, {});
    }

    // Each LFO adds eight elements, so the second LFO's wave is ninth in the order.
    for (size_t i = 0; i < focusList.size(); ++i)
        focusList[i]->setExplicitFocusOrder ((int) i + 1);
    // Only the first proxy is a Tab stop; the toggles keep the focus buttons take by default.
    focusList.front()->setWantsKeyboardFocus (true);
    // Replaces the description the first wave element got from addChoice, so that entering the
    // layer introduces all of it.
    focusList.front()->setDescription ("LFO parameters. Two LFOs, each with wave, division, rate, shape, sync, "
                                       "retrigger, and a sixteen-step sequencer. Use the screen reader's navigation "
                                       "keys to move between them; press Tab to leave.");
    setInterceptsMouseClicks (false, false);
}

void Editor::LfoA11yLayer::resized()
{
    placeInRows (*this, focusList);
}

Editor::GenParamsA11yLayer::GenParamsA11yLayer (juce::AudioProcessorValueTreeState& state) : A11yParameterLayer (state)
{
    namespace ids = quirn::ids;
    addToggle (ids::autoGen, "Auto generate", "Automatically generate a new pattern on the chosen division");
    addChoice (ids::autoGenDiv, "Auto generate division", "How often auto generate creates a new pattern",
               divisionChoices());
    addValue (ids::stepJitter, "Step jitter", "Random timing variation applied to the steps", 0.0, 100.0, 1.0,
              " percent");
    // Both limits accept the full range independently, so low may end up above high;
    // storedOctaveShowing sorts them for that reason.
    addValue (ids::octaveLow, "Octave low", "Lowest octave used when generating", -1.0, 2.0, 1.0, {});
    addValue (ids::octaveHigh, "Octave high", "Highest octave used when generating", -1.0, 2.0, 1.0, {});

    for (size_t i = 0; i < focusList.size(); ++i)
    {
        focusList[i]->setExplicitFocusOrder ((int) i + 1);
        // Unlike the sequencer, matrix and LFO layers, this one makes each element a Tab stop.
        focusList[i]->setWantsKeyboardFocus (true);
    }
    setInterceptsMouseClicks (false, false);
}

void Editor::GenParamsA11yLayer::resized()
{
    // A single row without wrapping: the five elements need a layer 30 wide to lie within it.
    for (size_t i = 0; i < focusList.size(); ++i)
        focusList[i]->setBounds (6 * (int) i, 0, 6, 4);
}

//==================================================================================================
void Editor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    // JUCE makes no accessibility handlers for a component without a native window, so there is
    // nothing to do until the editor is in one.
    if (getPeer() == nullptr)
        return;

    // A std::function captured by reference, because a plain lambda has no name by which to call
    // itself.
    std::function<void (juce::Component&)> makeHandlers = [&makeHandlers] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Called for its side effect: JUCE creates a handler when it is first asked for, and
            // the result is not needed here.
            child->getAccessibilityHandler();
            makeHandlers (*child);
        }
    };
    makeHandlers (*this);
}

void Editor::childrenChanged()
{
    juce::AudioProcessorEditor::childrenChanged();
    // The base class adds the resize corner as a child by itself, so it is caught on arrival. The
    // isAccessible test makes later child changes pass without repeating the work.
    if (resizableCorner != nullptr && resizableCorner->isAccessible())
        resizableCorner->setAccessible (false);
}
