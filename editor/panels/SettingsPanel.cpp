#include "editor/panels/SettingsPanel.h"

#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::SettingsPanel::SettingsPanel()
{
    setWantsKeyboardFocus (true);
    setTitle ("Settings");
    setDescription ("Theme, octave range, note tie, control surface, MIDI output device and the Counterpoint "
                    "per-voice output channels and transpose");
}

Editor::SettingsPanel::~SettingsPanel()
{
    stopTimer();
}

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
    surfaceDeviceBox->setAccessible (false);
    surfaceDeviceBox->box.setAccessible (false);

    midiOutputBox = makeDropDown ("MIDI output device",
                                  "Sends the generated notes straight to this MIDI port instead of back to the host. In "
                                  "Counterpoint mode each voice is sent on its own MIDI channel");
    midiOutputBox->box.onChange = [this]
    {
        midiOutputBox->repaint();
        const int id = midiOutputBox->box.getSelectedId();
        if (onMidiOutputChosen)
            onMidiOutputChosen (id < 2 ? juce::String() : midiOutputBox->box.getItemText (midiOutputBox->box.getSelectedItemIndex()));
    };

    int order = 1;
    for (auto* child : { (juce::Component*) themeBox.get(), (juce::Component*) octaveLowBox.get(),
                         (juce::Component*) octaveHighBox.get(), (juce::Component*) tieToggle.get(),
                         (juce::Component*) midiOutputBox.get() })
        child->setExplicitFocusOrder (order++);
    octaveLowBox->setWantsKeyboardFocus (true);
    octaveHighBox->setWantsKeyboardFocus (true);

    setThemeColours();
    layoutRows();
}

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
    if (slideCcNumberBox != nullptr)
        slideCcNumberBox->applyColour (slideCcOn ? primaryColour : dimmed);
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
    const int off = juce::roundToInt (std::round ((float) (w - 432) * slidePosition));
    const int cx = off + 454;
    const int cw = juce::jmax (w - 476, 0);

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
    slidePosition += (target - slidePosition) * 0.28f;

    if (std::abs (target - slidePosition) < 0.01f)
    {
        slidePosition = target;
        stopTimer();
        if (! open)
        {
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
