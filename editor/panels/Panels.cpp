/*
 * Builds and lays out the panels around the step grid: tabs with embedded switches, a modulation
 * panel that borrows three controls from the editor, and a settings drawer that slides. The
 * drawer's look follows slidePosition: the timer moves it towards the value that open asks for,
 * and layoutRows turns it into pixel positions and row visibility. Controls are created in
 * buildControls, not in the constructor, so the layout and colour code tests pointers for null and
 * can run earlier. Borrowed controls must be released before the editor destroys them.
 */
#include "editor/panels/Panels.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::SequencerComponent::SequencerComponent (NewProjectAudioProcessor& p) : processor (p)
{
}

void Editor::SequencerComponent::setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;
    repaint();
}

//==================================================================================================
Editor::EditTab::EditTab (const juce::String& labelText, bool hasRandomizeToggle) : label (labelText), longName (labelText)
{
    // A tab without the switch leaves the pointer null, which resized() tests before placing it.
    if (hasRandomizeToggle)
    {
        randomizeToggle = std::make_unique<juce::ToggleButton>();
        makeInvisibleToggle (*randomizeToggle, *this);
        addAndMakeVisible (*randomizeToggle);
    }
}

void Editor::EditTab::resized()
{
    // The randomise switch is the square at the tab's right end.
    if (randomizeToggle != nullptr)
    {
        // The side is capped at 22 pixels and the square sits 2 pixels from the right edge. In a
        // 100 by 30 tab it lands at x 76, y 4.
        const int side = juce::jmin (getHeight(), 22);
        randomizeToggle->setBounds (getWidth() - side - 2, (getHeight() - side) / 2, side, side);
    }
}

void Editor::EditTab::mouseDown (const juce::MouseEvent&)
{
    // The callback is optional; a tab with none set ignores the press.
    if (onSelect)
        onSelect();
}

//==================================================================================================
Editor::CpVoiceTabs::CpVoiceTabs()
{
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
    {
        makeInvisibleToggle (*toggle, *this);
        addAndMakeVisible (*toggle);
    }
}

void Editor::CpVoiceTabs::resized()
{
    // Three equal tabs, each with its randomise switch at its right end.
    const int w = getWidth() / 3;
    // Each switch is a square ending 2 pixels before its tab's right edge. With 300 by 24 pixels
    // the tabs are 100 wide, the side is 20, and the switches start at x 78, 178 and 278.
    const int side = juce::jmin (getHeight(), 20);
    int i = 0;
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
    {
        toggle->setBounds (w * (i + 1) - side - 2, (getHeight() - side) / 2, side, side);
        ++i;
    }
}

//==================================================================================================
Editor::PianoToggle::PianoToggle()
{
    makeInvisibleToggle (button, *this);
    addAndMakeVisible (button);
}

void Editor::PianoToggle::resized()
{
    // The button covers the whole component, so a click anywhere on it reaches the button.
    button.setBounds (getLocalBounds());
}

//==================================================================================================
Editor::ModPanel::ModPanel (NewProjectAudioProcessor& p, NewProjectAudioProcessorEditor& e) : processor (p), editor (e)
{
}

Editor::ModPanel::~ModPanel()
{
    // Detaches whatever is still borrowed while the panel can still edit its child list. If the
    // editor released the controls earlier, the pointers are null and this does nothing.
    releaseAutoGenControls();
}

void Editor::ModPanel::releaseAutoGenControls()
{
    // The three controls belong to the editor: no pointer may outlive its control, and the
    // panel's child list must hold no dead one.
    for (auto* child : { (juce::Component*) autoGenToggle, (juce::Component*) autoGenDivDropDown,
                         (juce::Component*) autoGenCaption })
        if (child != nullptr)
            removeChildComponent (child);
    // Clearing the pointers makes resized() skip the controls and makes a second release harmless.
    autoGenToggle = nullptr;
    autoGenDivDropDown = nullptr;
    autoGenCaption = nullptr;
}

// Takes the controls as children without taking ownership; a null argument is allowed and leaves
// that place empty. releaseAutoGenControls() is the counterpart that must run before the controls
// die.
void Editor::ModPanel::adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption)
{
    autoGenToggle = toggle;
    autoGenDivDropDown = division;
    autoGenCaption = caption;
    for (auto* child : { (juce::Component*) toggle, (juce::Component*) division, (juce::Component*) caption })
        if (child != nullptr)
            addAndMakeVisible (child);
    // Adopting children does not change the panel's size, so JUCE would not ask for a layout by
    // itself.
    resized();
}

void Editor::ModPanel::resized()
{
    // The borrowed controls sit below the rows, and the two modes add one row apiece. Rows share
    // 160 pixels by whole division: 7 rows give height 22 and yb 188, 8 give 20 and 194, 9 give 17
    // and 187. A change of either mode therefore needs a new layout.
    const int rows = 7 + (algoMode ? 1 : 0) + (counterpointMode ? 1 : 0);
    const int rowHeight = 160 / rows;
    const int yb = 28 + rows * rowHeight + 6;

    if (autoGenCaption != nullptr)
        autoGenCaption->setBounds (8, yb, 112, 20);
    if (autoGenToggle != nullptr)
        autoGenToggle->setBounds (124, yb, 20, 20);
    if (autoGenDivDropDown != nullptr)
        autoGenDivDropDown->setBounds (158, yb, 48, 20);
}

void Editor::ModPanel::refreshFromParameters()
{
    // The LFO rows read their parameters here once they exist.
}

void Editor::ModPanel::setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;
    // The look-and-feel keeps its own copies of these two colours, so they must be updated
    // together with the panel's.
    fillBarLookAndFeel.primaryColour = primary;
    fillBarLookAndFeel.backgroundColour = background;
    repaint();
}

//==================================================================================================
Editor::SlotsPanel::SlotsPanel (NewProjectAudioProcessor& p) : processor (p)
{
}

//==================================================================================================
Editor::SettingsPanel::SettingsPanel()
{
    // Lets the panel itself hold keyboard focus; the title and description are what a screen
    // reader announces for it.
    setWantsKeyboardFocus (true);
    setTitle ("Settings");
    setDescription ("Theme, octave range, note tie, control surface, MIDI output device and the Counterpoint "
                    "per-voice output channels and transpose");
}

Editor::SettingsPanel::~SettingsPanel()
{
    // The callback moves the controls, so the timer is stopped before the members begin to be
    // destroyed.
    stopTimer();
}

// Creates the controls through three local factories, then wires the output list, sets the focus
// order, and finishes with colours and layout, because both of those work on the finished
// controls.
void Editor::SettingsPanel::buildControls()
{
    auto titled = [] (juce::Component& c, const juce::String& title, const juce::String& description)
    {
        c.setTitle (title);
        c.setDescription (description);
    };

    auto makeBox = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto box = std::make_unique<TransparentNumberBox> (juce::String());
        box->fontHeight = 14.0f;
        box->accessibleTitle = title;
        box->accessibleDescription = description;
        titled (*box, title, description);
        addAndMakeVisible (*box);
        return box;
    };

    auto makeDropDown = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto dropDown = std::make_unique<TransparentDropDown>();
        // With a title, the outer component stands for the control, and the inner box is taken out
        // of accessibility and focus so that it is not met twice. With no title both parts keep
        // their defaults.
        if (title.isNotEmpty())
        {
            titled (*dropDown, title, description);
            dropDown->box.setAccessible (false);
            dropDown->box.setWantsKeyboardFocus (false);
            dropDown->setWantsKeyboardFocus (true);
        }
        addAndMakeVisible (*dropDown);
        return dropDown;
    };

    auto makeToggle = [this, &titled] (const juce::String& title, const juce::String& description)
    {
        auto toggle = std::make_unique<TextToggle>();
        toggle->accessibleTitle = title;
        toggle->accessibleDescription = description;
        titled (*toggle, title, description);
        // As with the drop-downs, the wrapper takes the focus and the name, and the inner button
        // is hidden from both.
        toggle->button.setAccessible (false);
        toggle->button.setWantsKeyboardFocus (false);
        toggle->setWantsKeyboardFocus (true);
        addAndMakeVisible (*toggle);
        return toggle;
    };

    themeBox = makeDropDown ("Theme", "Colour theme for the plugin interface");
    octaveLowBox = makeBox ("Octave low", "Lowest octave the generated notes can use");
    octaveHighBox = makeBox ("Octave high", "Highest octave the generated notes can use");
    slideCcToggle = makeToggle ("CC on Slide",
                                "Sends a MIDI CC while generated notes slide (overlap into the next note), for hardware "
                                "that needs an explicit signal to glide. Applies to the Quirn voice only in Counterpoint mode");
    midiChannelBox = makeBox ("MIDI output channel",
                              "The channel the generated notes are sent on. Only used outside Counterpoint mode and when a "
                              "MIDI output device is selected; Counterpoint gives each voice its own channel, and host "
                              "output is routed by the host");
    slideCcNumberBox = makeBox ("Slide CC number",
                                "Which CC is sent when a note slides. 102 by default; CC 65 is the MIDI-standard Portamento On/Off");
    tieToggle = makeToggle ("Tie mode", "When on, repeated notes of the same pitch are joined into one held note");

    // The settings layer speaks for the device choice.
    surfaceDeviceBox = makeDropDown ({}, {});
    // The empty title skipped the accessibility setup in the factory, so the outer and inner parts
    // are both silenced here.
    surfaceDeviceBox->setAccessible (false);
    surfaceDeviceBox->box.setAccessible (false);

    midiOutputBox = makeDropDown ("MIDI output device",
                                  "Sends the generated notes straight to this MIDI port instead of back to the host. In "
                                  "Counterpoint mode each voice is sent on its own MIDI channel");
    midiOutputBox->box.onChange = [this]
    {
        midiOutputBox->repaint();
        // JUCE returns id 0 when nothing is selected. Ids 0 and 1 report an empty string to the
        // callback, while id 2 and above report the item's text.
        const int id = midiOutputBox->box.getSelectedId();
        if (onMidiOutputChosen)
            onMidiOutputChosen (id < 2 ? juce::String() : midiOutputBox->box.getItemText (midiOutputBox->box.getSelectedItemIndex()));
    };

    // Tab order is theme 1, octave low 2, octave high 3, tie 4, MIDI output 5. Counting starts at
    // 1 because JUCE treats 0 as no explicit order.
    int order = 1;
    for (auto* child : { (juce::Component*) themeBox.get(), (juce::Component*) octaveLowBox.get(),
                         (juce::Component*) octaveHighBox.get(), (juce::Component*) tieToggle.get(),
                         (juce::Component*) midiOutputBox.get() })
        child->setExplicitFocusOrder (order++);
    // makeBox does not switch keyboard focus on, unlike the other two factories, so these boxes
    // get it here.
    octaveLowBox->setWantsKeyboardFocus (true);
    octaveHighBox->setWantsKeyboardFocus (true);

    setThemeColours();
    layoutRows();
}

// Pushes the stored colours into the controls that exist. The dimming below depends on slideCcOn,
// counterpointMode and outputChosen, so this must run again after any of them changes.
void Editor::SettingsPanel::setThemeColours()
{
    for (auto* toggle : { tieToggle.get(), slideCcToggle.get() })
    {
        if (toggle == nullptr)
            continue;
        toggle->pillStyle = true;
        toggle->pillText = toggle == tieToggle.get() ? "Tie" : "Slide";
        toggle->onColour = primaryColour;
        toggle->offColour = backgroundColour;
        toggle->repaint();
    }

    const auto dimmed = primaryColour.withAlpha (0.28f);
    if (octaveLowBox != nullptr)
        octaveLowBox->applyColour (primaryColour);
    if (octaveHighBox != nullptr)
        octaveHighBox->applyColour (primaryColour);
    // Dimming shows that a value has no effect at present; it changes the colour and does not
    // disable the box.
    if (slideCcNumberBox != nullptr)
        slideCcNumberBox->applyColour (slideCcOn ? primaryColour : dimmed);
    // The channel box is bright under one condition: Counterpoint is off and an output device is
    // chosen.
    if (midiChannelBox != nullptr)
        midiChannelBox->applyColour (! counterpointMode && outputChosen ? primaryColour : dimmed);

    for (auto* dropDown : { themeBox.get(), surfaceDeviceBox.get(), midiOutputBox.get() })
        if (dropDown != nullptr)
            dropDown->applyColours (primaryColour, backgroundColour);

    repaint();
}

void Editor::SettingsPanel::resized()
{
    layoutRows();
}

void Editor::SettingsPanel::layoutRows()
{
    const int w = getWidth();
    // The offset is 0 when open and w - 432 when closed. At width 900 and position 1 it is 468,
    // which puts cx at 922, past the right edge; at position 0 cx is 454.
    const int off = juce::roundToInt (std::round ((float) (w - 432) * slidePosition));
    const int cx = off + 454;
    // A panel narrower than 476 pixels would give a negative width, so it is held at 0.
    const int cw = juce::jmax (w - 476, 0);

    // Skipping null pointers lets resized() arrive before buildControls() has run.
    auto place = [] (juce::Component* c, int x, int y, int width, int height)
    {
        if (c != nullptr)
            c->setBounds (x, y, width, height);
    };

    place (themeBox.get(), cx, 125, cw, 26);
    place (octaveLowBox.get(), off + 526, 214, 44, 22);
    place (octaveHighBox.get(), off + 590, 214, 44, 22);
    place (tieToggle.get(), off + 526, 246, 44, 22);
    place (surfaceDeviceBox.get(), cx, 367, cw, 24);
    place (midiOutputBox.get(), cx, 520, cw, 24);
    place (midiChannelBox.get(), off + 526, 554, 44, 22);
    place (slideCcToggle.get(), off + 526, 586, 44, 22);
    place (slideCcNumberBox.get(), off + 610, 586, 44, 22);

    // The rows drawn over the drawer vanish as soon as it starts to slide; the tie toggle slides with it.
    const bool rowsShown = isVisible() && slidePosition < 0.06f;
    // Closing hides the rows on the first tick, when the position jumps from 0 to 0.28. Opening
    // from 1 shows them on the ninth tick, at about 0.052.
    for (auto* c : { (juce::Component*) themeBox.get(), (juce::Component*) octaveLowBox.get(),
                     (juce::Component*) octaveHighBox.get(), (juce::Component*) surfaceDeviceBox.get(),
                     (juce::Component*) midiOutputBox.get(), (juce::Component*) midiChannelBox.get(),
                     (juce::Component*) slideCcToggle.get(), (juce::Component*) slideCcNumberBox.get() })
        if (c != nullptr)
            c->setVisible (rowsShown);
}

void Editor::SettingsPanel::timerCallback()
{
    const float target = open ? 0.0f : 1.0f;
    // Covers 28 percent of the remaining distance per tick, so the slide starts fast and eases
    // out. A change of open in mid-slide simply turns it round from where it is.
    slidePosition += (target - slidePosition) * 0.28f;

    // The easing would creep towards the target without landing on it, so it snaps once within
    // 0.01. A full slide takes 15 ticks.
    if (std::abs (target - slidePosition) < 0.01f)
    {
        slidePosition = target;
        stopTimer();
        if (! open)
        {
            // When closed, the panel hides itself first, so that layoutRows sees it invisible, and
            // the callback runs last, with the slide finished.
            setVisible (false);
            layoutRows();
            if (onHidden)
                onHidden();
            return;
        }
    }

    layoutRows();
    repaint();
}
