/*
 * Runs the modulation panel: a matrix of draggable amount cells beside two LFO strips. A dragged
 * cell moves a hidden slider, whose attachment carries the value to the parameter, and a host's
 * change returns through the same slider to the cell. Wave, division, sync, rate and shape are
 * bound by attachments too, while the retrigger button writes its parameter directly and step
 * values go to a table in the processor. refreshFromParameters() polls the rest, such as LFO level
 * and playing step. The constructor builds the controls first, because resized() and
 * setThemeColours() dereference them unchecked.
 */
#include "editor/panels/ModPanel.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/accessibility/A11yLayers.h"
#include "engine/Lfo.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** The retrigger icon, a circular arrow whose centre lies at (8.09, 16.88) in its own units. */
const char* const retrigIconPath = "M11.09 11.68 A6 6 0 1 1 4.65 11.97 L5.68 13.44 A4.2 4.2 0 1 0 10.19 13.24 Z "
                                   "M9.24 14.89 L12.04 10.04 L7.38 11.83 Z";

// A brightness of exactly 0.5 counts as dark. ModCell::paint() uses the answer to choose stronger
// bar opacities on a light background.
bool isLight (juce::Colour c) { return c.getPerceivedBrightness() > 0.5f; }
} // namespace

//==================================================================================================
// ModCell

int Editor::ModCell::shownValue (float amount, float targetRange) noexcept
{
    // Scales the percentage to the row's range: an amount of 50 on Scale, whose range is 35, gives
    // 17.5 and shows as 18.
    return quirn::roundedInt (amount * targetRange / 100.0f);
}

void Editor::ModCell::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Editor::ModCell::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Records where the press began. mouseDrag() measures from this fixed point rather than from the
// last event, so the slider's snapping to whole numbers does not add up over a long drag.
void Editor::ModCell::mouseDown (const juce::MouseEvent& e)
{
    dragStartY = e.position.y;
    dragStartAmount = amount;

    // The host sees the whole press as one touch of the parameter, as it does for its own knobs.
    if (onGestureBegin)
        onGestureBegin();
}

void Editor::ModCell::mouseDrag (const juce::MouseEvent& e)
{
    // Screen y grows downwards, hence start minus current. A press at y 40 on amount 10, dragged
    // to y 20, gives 20 * 1.5 + 10 = 40. Past a limit the pointer must travel back by the
    // overshoot before the amount moves again.
    const float v = juce::jlimit (-100.0f, 100.0f, (dragStartY - e.position.y) * 1.5f + dragStartAmount);
    // Stored before the callback, which may run the slider's handler synchronously and overwrite
    // it with the snapped value. Storing it afterwards would put the unsnapped value back.
    amount = v;
    if (onAmountChange)
        onAmountChange (v);
    repaint();
}

void Editor::ModCell::mouseUp (const juce::MouseEvent&)
{
    if (onGestureEnd)
        onGestureEnd();
}

void Editor::ModCell::mouseDoubleClick (const juce::MouseEvent&)
{
    // The framework sends the double-click after the second release: a gesture of its own.
    if (onGestureBegin)
        onGestureBegin();
    // The zero is sent between the begin and end callbacks, so the host receives the reset as one
    // complete change.
    amount = 0.0f;
    if (onAmountChange)
        onAmountChange (0.0f);
    if (onGestureEnd)
        onGestureEnd();
    repaint();
}

void Editor::ModCell::paint (juce::Graphics& g)
{
    const auto local = getLocalBounds().toFloat();
    // Inset by one unit on each side. The floor at 0 keeps a cell under two units wide or high
    // from getting a negative size.
    const juce::Rectangle<float> r (local.getX() + 1.0f, local.getY() + 1.0f, juce::jmax (local.getWidth() - 2.0f, 0.0f),
                                    juce::jmax (local.getHeight() - 2.0f, 0.0f));
    const float cx = r.getX() + r.getWidth() / 2.0f;
    const bool light = isLight (backgroundColour);

    if (std::abs (amount) > 0.5f)
    {
        // A full amount reaches the edge. In a 46-wide cell the inset width is 44, so amount 50
        // gives a bar 11 wide: to the right of the centre when positive, ending at the centre when
        // negative.
        const float half = std::abs (amount) / 100.0f * r.getWidth() / 2.0f;
        const float x0 = amount > 0.0f ? cx : cx - half;
        g.setColour (primaryColour.withAlpha (light ? 0.35f : 0.22f));
        g.fillRect (juce::Rectangle<float> (x0, r.getY(), half, r.getHeight()));

        g.setColour (primaryColour.withAlpha (light ? 0.55f : 0.40f));
        g.drawLine (cx, r.getY(), cx, r.getBottom(), 1.0f);

        g.setColour (primaryColour);
        g.setFont (makeUiFont (12.0f));
        // The bar follows the amount and the text the row's units, so a small amount can show a
        // bar beside a 0: amount 1 on a range of 16 is 0.16.
        g.drawText (juce::String (shownValue (amount, targetRange)), getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    if (hovered)
    {
        g.setColour (primaryColour.withAlpha (0.06f));
        g.fillRect (r);
    }

    const float cy = r.getY() + r.getHeight() / 2.0f;
    g.setColour (secondaryColour.withAlpha (hovered ? 0.35f : 0.18f));
    // The tick spans 0.34 of the inset height, centred on the middle of the cell.
    g.drawLine (cx, cy - 0.17f * r.getHeight(), cx, cy + 0.17f * r.getHeight(), 1.0f);
}

//==================================================================================================
// RetrigButton

void Editor::RetrigButton::mouseDown (const juce::MouseEvent&)
{
    // Flips on the press, not the release, and flips before the callback so that the listener
    // receives the new state.
    on = ! on;
    if (onToggle)
        onToggle (on);
    repaint();
}

void Editor::RetrigButton::paint (juce::Graphics& g)
{
    // Parsed on the first paint and then shared by all the buttons, since the path does not depend
    // on size or colour.
    static const juce::Path icon = juce::Drawable::parseSVGPath (retrigIconPath);

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (on ? primaryColour : backgroundColour);
    g.fillRoundedRectangle (bounds, 3.0f);

    const auto outline = icon.getBounds();
    // The larger side of the icon decides the scale below. An empty path has no size to divide by,
    // so only the button's background is drawn then.
    const float larger = juce::jmax (outline.getWidth(), outline.getHeight());
    if (larger <= 0.0f)
        return;

    // Fits the icon's larger side to 0.68 of the button's smaller side: 12.24 units in an 18 by 18
    // button.
    const float scale = 0.68f * juce::jmin (bounds.getWidth(), bounds.getHeight()) / larger;
    const auto centre = bounds.getCentre();
    g.setColour (on ? backgroundColour : primaryColour.withAlpha (0.9f));
    // The circle's centre goes to the origin first, so scaling leaves it there and the last step
    // lands it on the button's centre. Centring the icon's bounding box instead would shift the
    // circle, because the arrowhead sticks out of it.
    g.fillPath (icon, juce::AffineTransform::translation (-8.09f, -16.88f).scaled (scale).translated (centre.x, centre.y));
}

//==================================================================================================
// ModPanel

Editor::ModPanel::ModPanel (NewProjectAudioProcessor& p, NewProjectAudioProcessorEditor& e)
    : counterpointMode (p.engineSettings.mode.load() == EngineMode::Counterpoint),
      algoMode (p.engineSettings.mode.load() == EngineMode::Algo),
      processor (p),
      editor (e)
{
    setTitle ("Modulation panel");
    setDescription ("The modulation matrix, the two LFOs and auto generation");

    // Children added later lie in front of earlier ones. The hidden sliders and cells come first,
    // then the source labels, the two strips and the strip labels.
    buildMatrix();

    for (int s = 0; s < numSources; ++s)
    {
        sourceLabels[(size_t) s].setText (sourceNames[s], juce::dontSendNotification);
        sourceLabels[(size_t) s].setJustificationType (juce::Justification::centred);
        sourceLabels[(size_t) s].setFont (makeUiFont (11.0f));
        addAndMakeVisible (sourceLabels[(size_t) s]);
    }

    buildStrip (0);
    buildStrip (1);

    for (int n = 0; n < 2; ++n)
    {
        auto& label = lfoLabels[(size_t) n];
        label.setText ("Lfo " + juce::String (n + 1), juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setFont (makeUiFont (13.0f));
        addAndMakeVisible (label);
    }
}

Editor::ModPanel::~ModPanel()
{
    // Closing the panel during a press still ends the host's gesture here, while the slider and
    // its attachment are alive to pass the end on.
    cellGesture.reset();

    // The look-and-feel is a member destroyed before the sliders that use it.
    for (auto& slider : shapeSliders)
        if (slider != nullptr)
            slider->setLookAndFeel (nullptr);

    releaseAutoGenControls();
}

// Builds one hidden slider, one cell and one attachment for each target and source pair, and wires
// them in a ring: the cell sets the slider, and the slider's handler sets the cell.
void Editor::ModPanel::buildMatrix()
{
    auto& parameters = processor.parameters;

    for (int t = 0; t < numTargets; ++t)
    {
        auto& label = targetLabels[(size_t) t];
        label.setText (targetNames[t], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setFont (makeUiFont (11.0f));
        addAndMakeVisible (label);

        for (int s = 0; s < numSources; ++s)
        {
            // Row by row, with four sources to a row: target 7 with source 2 is cell 30. resized()
            // finds cells by the same formula, so the two must change together.
            const auto index = (size_t) (t * numSources + s);
            const auto id = quirn::ids::modAmount (t, s);

            // The hidden value holder: never given a size, so never seen.
            auto* slider = (cellSliders[index] = std::make_unique<juce::Slider>()).get();
            slider->setRange (-100.0, 100.0, 1.0);
            addAndMakeVisible (slider);

            auto* cell = (cells[index] = std::make_unique<ModCell>()).get();
            cell->amount = juce::jlimit (-100.0f, 100.0f, rawValue (id));
            cell->targetRange = targetRanges[t];
            // Named as the matrix layer names the same amount, which is where a listener sets it.
            cell->setTitle (modAmountName (t, s));

            // Synchronously, so that the parameter moves inside the press's gesture.
            cell->onAmountChange = [slider] (float v) { slider->setValue (v, juce::sendNotificationSync); };
            // Writes the cell's amount directly and does not call onAmountChange, so the ring ends
            // here. It serves drags and host changes alike, and gives the cell the value as the
            // slider snapped it.
            slider->onValueChange = [cell, slider]
            {
                cell->amount = juce::jlimit (-100.0f, 100.0f, (float) slider->getValue());
                cell->repaint();
            };
            // The gesture is opened on the slider, which the cell does not know, so the cell's
            // index is captured for it.
            cell->onGestureBegin = [this, index] { beginCellGesture ((int) index); };
            cell->onGestureEnd = [this] { endCellGesture(); };

            addAndMakeVisible (cell);
            // Attached last, with the handlers in place, so the value the attachment sends on
            // creation already reaches the cell.
            cellAttachments[index] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, id, *slider);
        }
    }
}

// Builds the controls of LFO n, counted from 0 here and in the processor's step table but from 1
// in parameter ids and spoken names.
void Editor::ModPanel::buildStrip (int n)
{
    using namespace quirn::ids;
    auto& parameters = processor.parameters;
    const int number = n + 1;
    const auto i = (size_t) n;
    // Each control is named as the LFO layer names the setting it changes.
    const auto prefix = "LFO " + juce::String (number);

    // Looked up once and kept, so the 60 Hz refresh does no search by id. An unknown id gives
    // null, which stripValue() turns into its fallback.
    strips[i].wave = parameters.getRawParameterValue (lfo (number, lfoWave));
    strips[i].sync = parameters.getRawParameterValue (lfo (number, lfoSync));
    strips[i].shape = parameters.getRawParameterValue (lfo (number, lfoShape));
    strips[i].retrig = parameters.getRawParameterValue (lfo (number, lfoRetrig));

    // Wave selector: the panel's handler replaces the combo box's own once the attachment exists.
    auto& selector = *(waveSelectors[i] = std::make_unique<LfoWaveSelector>());
    // Combo box ids start at 1 because 0 means nothing is selected, so wave 3 is id 4.
    // waveChanged() takes the 1 off again.
    selector.comboBox.setSelectedId (quirn::truncatedInt (rawValue (lfo (number, lfoWave))) + 1, juce::dontSendNotification);
    selector.setTitle (prefix + " wave");
    selector.setDescription (prefix + " waveform");
    addAndMakeVisible (selector);
    waveAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        parameters, lfo (number, lfoWave), selector.comboBox);
    // The attachment listens to the box through a listener of its own, so taking over onChange
    // leaves the link to the parameter intact.
    selector.comboBox.onChange = [this, n] { waveChanged (n); };

    auto& division = *(divDropDowns[i] = std::make_unique<TransparentDropDown>());
    // The items go in before the attachment is made, because it maps the parameter's value onto
    // the items it finds in the box.
    for (int d = 0; d < numDivisions; ++d)
        division.box.addItem (divisionNames[d], d + 1);
    division.box.setSelectedId (quirn::truncatedInt (rawValue (lfo (number, lfoDiv))) + 1, juce::dontSendNotification);
    division.setTitle (prefix + " division");
    division.setDescription (prefix + " sync division");
    addAndMakeVisible (division);
    divAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        parameters, lfo (number, lfoDiv), division.box);

    auto& sync = *(syncToggles[i] = std::make_unique<TextToggle>());
    sync.onText = "Sync";
    sync.offText = "Free";
    sync.syncStyle = true;
    sync.accessibleTitle = prefix + " sync";
    sync.accessibleDescription = prefix + " tempo sync on or off";
    sync.button.setToggleState (rawValue (lfo (number, lfoSync)) > 0.5f, juce::dontSendNotification);
    addAndMakeVisible (sync);
    syncAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, lfo (number, lfoSync), sync.button);

    auto& rate = *(rateBoxes[i] = std::make_unique<TransparentNumberBox> (" Hz"));
    rate.slider.setRange (0.01, 30.0, 0.01);
    // A missing parameter reads as 1 Hz, since the usual fallback of 0 lies below the slider's
    // minimum of 0.01.
    rate.slider.setValue (rawValue (lfo (number, lfoRateHz), 1.0f), juce::dontSendNotification);
    rate.decimals = 2;
    rate.fontHeight = 12.0f;
    addAndMakeVisible (rate);
    rateAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, lfo (number, lfoRateHz), rate.slider);

    auto& display = *(lfoDisplays[i] = std::make_unique<LfoDisplay>());
    display.wave = quirn::truncatedInt (rawValue (lfo (number, lfoWave)));
    // A picture of the wave and shape that the wave and shape elements already speak.
    display.setAccessible (false);
    addAndMakeVisible (display);

    auto& steps = *(stepSequencers[i] = std::make_unique<LfoStepSequencer>());
    for (int s = 0; s < 16; ++s)
        steps.steps[s] = processor.lfoStepTable[n][s].load();
    steps.onStepChange = [this, n] (int step, float value) { stepChanged (n, step, value); };
    steps.onShape = [this, n] (int shape) { shapePresetChosen (n, shape); };
    steps.setTitle (prefix + " steps");
    steps.setDescription ("The sixteen step values " + prefix + " plays on the Sequencer wave");
    // Added without being shown: the step editor and the wave display share one place, and the
    // wave decides just below which of them is visible.
    addChildComponent (steps);
    const bool sequencer = display.wave == LfoWave::Sequencer;
    display.setVisible (! sequencer);
    steps.setVisible (sequencer);

    auto& shape = *(shapeSliders[i] = std::make_unique<juce::Slider>());
    shape.setSliderStyle (juce::Slider::LinearVertical);
    shape.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    shape.setRange (-100.0, 100.0, 1.0);
    shape.setValue (rawValue (lfo (number, lfoShape)), juce::dontSendNotification);
    // A double-click, or a single click with Alt held, returns the shape to 0.
    shape.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    shape.setLookAndFeel (&fillBarLookAndFeel);
    addAndMakeVisible (shape);
    shapeAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        parameters, lfo (number, lfoShape), shape);
    shape.onValueChange = [this, n] { shapeChanged (n); };
    // The handler above is set after the attachment, so the attachment's first value did not pass
    // through shapeChanged(). The display takes it by hand here.
    display.shape = (float) shape.getValue();

    auto& retrig = *(retrigButtons[i] = std::make_unique<RetrigButton>());
    retrig.on = rawValue (lfo (number, lfoRetrig)) > 0.5f;
    retrig.onToggle = [this, n] (bool on) { retrigToggled (n, on); };
    retrig.setTitle (prefix + " retrigger");
    retrig.setDescription (prefix + " retrigger on note on or off");
    addAndMakeVisible (retrig);
}

// Reads a parameter in its own units rather than as 0..1. An id the processor does not know gives
// the fallback instead of a null access.
float Editor::ModPanel::rawValue (const juce::String& id, float fallback) const
{
    const auto* value = processor.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : fallback;
}

float Editor::ModPanel::stripValue (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load() : fallback;
}

//==================================================================================================
void Editor::ModPanel::releaseAutoGenControls()
{
    // The three controls belong to the editor: no pointer may outlive its control, and the
    // panel's child list must hold no dead one.
    for (auto* child : { (juce::Component*) autoGenToggle, (juce::Component*) autoGenDivDropDown,
                         (juce::Component*) autoGenCaption })
        if (child != nullptr)
            removeChildComponent (child);
    // With the pointers cleared, a second call does nothing, as when the destructor follows the
    // owner's own release.
    autoGenToggle = nullptr;
    autoGenDivDropDown = nullptr;
    autoGenCaption = nullptr;
}

void Editor::ModPanel::adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption)
{
    // Each of the three may be null; it is then skipped here, in the release and in resized().
    autoGenToggle = toggle;
    autoGenDivDropDown = division;
    autoGenCaption = caption;
    for (auto* child : { (juce::Component*) toggle, (juce::Component*) division, (juce::Component*) caption })
        if (child != nullptr)
            addAndMakeVisible (child);
    // Becoming a child gives a control no position, so the layout runs again to place it.
    resized();
}

//==================================================================================================
bool Editor::ModPanel::isRowShown (int target) const noexcept
{
    // Rows 0 to 5 appear in each mode. Root needs algo mode, Scale gives way in counterpoint mode,
    // and Weight and Harm. appear only there.
    switch (target)
    {
        case 6:  return algoMode;                        // Root
        case 7:  return ! counterpointMode;              // Scale
        case 8:                                          // Weight
        case 9:  return counterpointMode;                // Harmonic density
        default: return target >= 0 && target < 6;
    }
}

int Editor::ModPanel::shownRowCount() const noexcept
{
    // Must agree with isRowShown(). Algo mode has the six common rows, Root and Scale, which is 8;
    // counterpoint has the six, Weight and Harm., also 8; a mode that is neither has the six and
    // Scale, which is 7.
    return 7 + (algoMode ? 1 : 0) + (counterpointMode ? 1 : 0);
}

void Editor::ModPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void Editor::ModPanel::resized()
{
    const int rows = shownRowCount();
    // Whole units only: 8 rows get 20 each, while 7 get 22 and fill 154 of the 160. What lies
    // below is therefore placed from rows * rowHeight, not from 160.
    const int rowHeight = 160 / rows;

    for (int s = 0; s < numSources; ++s)
        sourceLabels[(size_t) s].setBounds (62 + 48 * s, 8, 48, 20);

    // t walks all the targets, while r counts only those shown, so a hidden row leaves no gap.
    for (int t = 0, r = 0; t < numTargets; ++t)
    {
        const bool shown = isRowShown (t);
        auto& label = targetLabels[(size_t) t];
        label.setVisible (shown);

        // A hidden row's cells still follow their parameters; they only cannot be reached.
        for (int s = 0; s < numSources; ++s)
            cells[(size_t) (t * numSources + s)]->setVisible (shown);

        if (! shown)
            continue;

        const int y = 28 + r * rowHeight;
        label.setBounds (8, y, 54, rowHeight);
        // Cells stand 48 apart but are 46 wide, and two short of the row's height, which leaves a
        // gap of two between neighbours.
        for (int s = 0; s < numSources; ++s)
            cells[(size_t) (t * numSources + s)]->setBounds (63 + 48 * s, y + 1, 46, rowHeight - 2);
        ++r;
    }

    const int yb = 28 + rows * rowHeight + 6;
    if (autoGenCaption != nullptr)
        autoGenCaption->setBounds (8, yb, 112, 20);
    if (autoGenToggle != nullptr)
        autoGenToggle->setBounds (124, yb, 20, 20);
    if (autoGenDivDropDown != nullptr)
        autoGenDivDropDown->setBounds (158, yb, 48, 20);

    // u is the width each strip gets once the fixed parts are taken off. At a panel width of 896
    // it is 300: strip 0 has b 308 and a 554, and strip 1 lies u + 14 = 314 further right, at 622
    // and 868.
    const int u = (getWidth() - 296) / 2;
    // Makes the plots end level with the auto-generate row. With 8 rows of 20, the plot runs from
    // 31 to 31 + 183 = 214, and that row from 194 to 214.
    const int stripHeight = rows * rowHeight + 23;

    for (int n = 0; n < 2; ++n)
    {
        const auto i = (size_t) n;
        const int b = 308 + n * (u + 14);
        const int a = 254 + u + n * (u + 14);

        lfoLabels[i].setBounds (b - 38, 8, 38, 20);
        waveSelectors[i]->setBounds (b, 8, 44, 20);
        syncToggles[i]->setBounds (b + 46, 8, 38, 20);
        // The division and the rate share one place; showSyncedControls() keeps exactly one of
        // them visible.
        divDropDowns[i]->setBounds (a - 66, 8, 56, 20);
        rateBoxes[i]->setBounds (a - 66, 8, 56, 20);
        showSyncedControls (n);
        retrigButtons[i]->setBounds (a - 1, 9, 18, 18);

        // Ends 10 units left of the shape slider. Below a panel width of 348 the width would turn
        // negative, so it is held at 0.
        const juce::Rectangle<int> plot (b - 38, 31, juce::jmax (0, u - 26), stripHeight);
        lfoDisplays[i]->setBounds (plot);
        stepSequencers[i]->setBounds (plot);
        shapeSliders[i]->setBounds (a, 31, 16, stripHeight);
    }
}

// Shows the division while the LFO is synced and the rate while it runs free. It runs on each
// refresh, so it touches visibility only where that differs. A missing sync parameter counts as
// free.
void Editor::ModPanel::showSyncedControls (int n)
{
    const bool synced = stripValue (strips[(size_t) n].sync) > 0.5f;
    auto& division = *divDropDowns[(size_t) n];
    auto& rate = *rateBoxes[(size_t) n];

    if (division.isVisible() != synced)
        division.setVisible (synced);
    if (rate.isVisible() == synced)
        rate.setVisible (! synced);
}

//==================================================================================================
void Editor::ModPanel::waveChanged (int n)
{
    const int id = waveSelectors[(size_t) n]->comboBox.getSelectedId();
    const bool isSequencer = id == LfoWave::Sequencer + 1;
    auto& display = *lfoDisplays[(size_t) n];

    // refreshFromParameters() may have stored the new wave already, so this test only saves a
    // repaint. The switch of visible component below stays outside it, because the refresh does
    // not make that switch.
    if (display.wave != id - 1)
    {
        display.wave = id - 1;
        display.repaint();
    }

    display.setVisible (! isSequencer);
    stepSequencers[(size_t) n]->setVisible (isSequencer);
    resized();
    repaint();
}

void Editor::ModPanel::shapeChanged (int n)
{
    const float value = (float) shapeSliders[(size_t) n]->getValue();
    auto& display = *lfoDisplays[(size_t) n];

    // Skips the repaint when the display already holds this shape.
    if (std::abs (value - display.shape) > 0.0001f)
    {
        display.shape = value;
        display.repaint();
    }
}

// Sends a click to the parameter as a complete gesture of begin, value and end, since this button
// has no attachment to do it. The button itself has already flipped.
void Editor::ModPanel::retrigToggled (int n, bool on)
{
    auto* parameter = processor.parameters.getParameter (quirn::ids::lfo (n + 1, quirn::ids::lfoRetrig));
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

// Step values are held in the processor's table rather than in a parameter, so no change gesture
// surrounds the edit.
void Editor::ModPanel::stepChanged (int n, int step, float value)
{
    processor.setLfoStep (n, step, value);
}

// Fills all sixteen steps with a preset: 0 rises, 1 falls, and any other value gives a rise and
// fall. The step editor is not touched here; it receives its values when refreshFromParameters()
// copies the table.
void Editor::ModPanel::shapePresetChosen (int n, int shape)
{
    if (n < 0 || n > 1)
        return;

    for (int i = 0; i < 16; ++i)
    {
        float value;
        // Step 3 of the rising ramp is 3 / 15 * 200 - 100 = -60, and +60 on the falling one. The
        // last shape counts 0 to 7 and back to 0, so steps 7 and 8 both reach 100 and both ends
        // are at -100.
        if (shape == 0)
            value = (float) i / 15.0f * 200.0f - 100.0f;
        else if (shape == 1)
            value = 100.0f - (float) i / 15.0f * 200.0f;
        else
            value = (float) (i <= 7 ? i : 15 - i) / 7.0f * 200.0f - 100.0f;

        processor.setLfoStep (n, i, value);
    }
}

//==================================================================================================
void Editor::ModPanel::beginCellGesture (int index)
{
    // An open gesture is ended before the next begins. Assigning over it would construct the new
    // one first and send its begin ahead of the old one's end. An index out of range leaves none
    // open.
    cellGesture.reset();
    if (index >= 0 && index < numCells)
        cellGesture = std::make_unique<juce::Slider::ScopedDragNotification> (*cellSliders[(size_t) index]);
}

void Editor::ModPanel::endCellGesture()
{
    // Does nothing when no gesture is open, so a release without a matching press does no harm.
    cellGesture.reset();
}

//==================================================================================================
void Editor::ModPanel::refreshFromParameters()
{
    const bool running = processor.transportRunning.load();

    for (int n = 0; n < 2; ++n)
    {
        const auto i = (size_t) n;
        const auto& strip = strips[i];
        auto& display = *lfoDisplays[i];

        // Maps the LFO's -1..1 onto 0..1, so a level of 0.5 becomes 0.75. A move of 0.001 or less
        // is not redrawn.
        const float marker = (processor.lfoValue[n].load() + 1.0f) * 0.5f;
        if (std::abs (marker - display.markerPosition) > 0.001f)
        {
            display.markerPosition = marker;
            display.repaint();
        }

        const int wave = quirn::truncatedInt (stripValue (strip.wave));
        // Updates only the picture; waveChanged() switches between the display and the step
        // editor.
        if (wave != display.wave)
        {
            display.wave = wave;
            display.repaint();
        }

        auto& steps = *stepSequencers[i];
        // A hidden step editor is left as it was and catches up on the first refresh after it is
        // shown.
        if (steps.isVisible())
        {
            bool changed = false;
            for (int s = 0; s < 16; ++s)
            {
                const float value = processor.lfoStepTable[n][s].load();
                // The loop does not stop at the first difference, as each value must still be
                // copied. Exact comparison suits values that are plain copies of the table's.
                changed = changed || value != steps.steps[s];
                steps.steps[s] = value;
            }

            const int count = quirn::sequencerStepCount (stripValue (strip.shape));
            // The step index and the count are read separately, so an index may lie past a count
            // just reduced: index 11 with 8 steps is held at 7. A stopped transport gives -1,
            // which is no step.
            const int playing = running ? juce::jlimit (0, count - 1, (int) processor.lfoStepIndex[n].load()) : -1;
            changed = changed || count != steps.activeStepCount || playing != steps.playingStep;
            steps.activeStepCount = count;
            steps.playingStep = playing;

            if (changed)
                steps.repaint();
        }

        showSyncedControls (n);

        // The button has no attachment: a host's change reaches it only here.
        const bool retrigOn = stripValue (strip.retrig) > 0.5f;
        auto& retrig = *retrigButtons[i];
        if (retrig.on != retrigOn)
        {
            // Set directly rather than through onToggle, so a host's change is not sent back to it
            // as a new edit.
            retrig.on = retrigOn;
            retrig.repaint();
        }
    }
}

// Each child keeps its own copy of the colours, so a theme change is pushed to them one by one and
// each is repainted or told through its own colour call.
void Editor::ModPanel::setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;

    for (auto& cell : cells)
    {
        cell->primaryColour = primary;
        cell->backgroundColour = background;
        cell->secondaryColour = secondary;
        cell->repaint();
    }
    for (auto& label : targetLabels)
        label.setColour (juce::Label::textColourId, secondary.withAlpha (0.6f));
    for (auto& label : sourceLabels)
        label.setColour (juce::Label::textColourId, primary);

    for (int n = 0; n < 2; ++n)
    {
        const auto i = (size_t) n;

        auto& selector = *waveSelectors[i];
        selector.primaryColour = primary;
        selector.backgroundColour = background;
        selector.repaint();

        divDropDowns[i]->applyColours (primary, background);

        syncToggles[i]->textColour = primary;
        syncToggles[i]->onColour = primary;
        syncToggles[i]->repaint();

        auto& rate = *rateBoxes[i];
        rate.applyColour (primary);
        // The rate box gets its spoken name here rather than in buildStrip(), so this method has
        // to run before a screen reader can announce it.
        rate.accessibleTitle = "LFO " + juce::String (n + 1) + " rate";
        rate.accessibleDescription = "LFO rate in Hertz";
        // Discards the accessibility handler made with the earlier texts, so that the next one is
        // built from these.
        rate.invalidateAccessibilityHandler();

        auto& display = *lfoDisplays[i];
        display.primaryColour = primary;
        display.secondaryColour = secondary;
        display.repaint();

        auto& steps = *stepSequencers[i];
        steps.primaryColour = primary;
        steps.backgroundColour = background;
        steps.secondaryColour = secondary;
        steps.repaint();

        auto& retrig = *retrigButtons[i];
        retrig.primaryColour = primary;
        retrig.backgroundColour = background;
        retrig.repaint();

        lfoLabels[i].setColour (juce::Label::textColourId, primary);
    }

    fillBarLookAndFeel.primaryColour = primary;
    fillBarLookAndFeel.backgroundColour = background;
    // Changing the fields of the shared look-and-feel notifies no one, so both sliders are
    // repainted by hand.
    for (auto& slider : shapeSliders)
        slider->repaint();

    repaint();
}
