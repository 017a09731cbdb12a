// The editor's construction and destruction: what it builds, in which order, how each child is
// coloured and bound, and how it all comes apart again.

#include "editor/PluginEditor.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "core/ScaleTable.h"
#include "editor/ClickKeyboard.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** Calls `action` once at each of the given times after it starts (ms, rising), then stops. */
class DelayedRepeats final : public juce::Timer
{
public:
    // The times count from the start, not from one another; timerCallback turns them into
    // intervals. An empty list starts no timer, so the action does not run at all.
    DelayedRepeats (std::initializer_list<int> timesMs, std::function<void()> f)
        : times (timesMs), action (std::move (f))
    {
        if (! times.empty())
            startTimer (times.front());
    }

    void timerCallback() override
    {
        // The timer repeats at one interval, so it is restarted with the distance to the next
        // time: 250, 600, 1200 gives intervals of 250, 350 and 600 ms. Two equal times would give
        // 0, which jmax raises to 1. The index stays inside the list because the timer stops with
        // the last entry.
        const int previous = times[next];
        if (++next < times.size())
            startTimer (juce::jmax (1, times[next] - previous));
        else
            stopTimer();
        // Runs after the index and the timer have been moved on, so the last call finds the timer
        // already stopped.
        action();
    }

private:
    std::vector<int> times;
    size_t next = 0;
    std::function<void()> action;
};

// Reads the parameter in its own units, not as 0 to 1, and straight from the atomic that the
// parameter tree keeps. An unknown id reads as 0.
float rawValue (NewProjectAudioProcessor& p, const char* id)
{
    auto* value = p.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void initCaption (juce::Label& label, const juce::String& text, float fontHeight, juce::Colour colour,
                  juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (makeUiFont (fontHeight));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
}

/** A linear horizontal slider without text box, as the hidden mirror set keeps them. */
void initMirrorSlider (juce::Slider& slider, double minimum, double maximum, double value,
                       juce::NotificationType notification)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The range comes before the value, since a slider forces a value into the range it has at
    // that moment. With the order reversed, a transpose of 40 would be cut to the framework's
    // default maximum of 10.
    slider.setRange (minimum, maximum, 1.0);
    slider.setValue (value, notification);
}

// Left-justified to begin with; the theme, mode and clock labels change that right after the call.
void initMirrorLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (makeUiFont (16.0f));
    label.setJustificationType (juce::Justification::centredLeft);
}

void addDivisionNames (juce::ComboBox& box)
{
    // Item ids start at 1 because a combo box uses 0 for "nothing selected". Division i therefore
    // has id i + 1, the offset added wherever a division box is set here.
    for (int i = 0; i < quirn::ids::numDivisions; ++i)
        box.addItem (quirn::ids::divisionNames[i], i + 1);
}

/** A wrapper control that screen readers meet as one element: its inner framework widget is
    taken out of reach, the wrapper takes focus and rebuilds its handler. */
void speakThroughWrapper (juce::Component& wrapper, juce::Component& inner)
{
    // With the inner widget still accessible, a screen reader would meet the same control twice.
    // Dropping the handler makes the framework build a new one for the wrapper at the next
    // request; the callers set title and description before they come here.
    inner.setAccessible (false);
    inner.setWantsKeyboardFocus (false);
    wrapper.setWantsKeyboardFocus (true);
    wrapper.invalidateAccessibilityHandler();
}
} // namespace

//==================================================================================================
Editor::NewProjectAudioProcessorEditor (NewProjectAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    auto& es = p.engineSettings;
    auto& parameters = p.parameters;

    // 2. Look-and-feel and themes.
    setLookAndFeel (&jakartaLookAndFeel);
    // The list has to exist before the mirror set and the settings panel fill their theme boxes
    // from it. The first theme colours the controls while they are built, and the saved one is
    // applied near the end of the constructor. With an empty list the colour members keep their
    // initial values.
    buildThemeList();
    if (! themes.empty())
    {
        themePrimary = themes.front().primary;
        themeBackground = themes.front().background;
        themeSecondary = themes.front().secondary;
    }
    const auto secondaryCaption = themeSecondary.withAlpha (0.55f);

    // 3. The sequencer grid.
    sequencer = std::make_unique<SequencerComponent> (p);
    sequencer->setColours (themePrimary, themeBackground, themeSecondary);
    // Mode 3 is Counterpoint, the fourth entry of the mode box, whose item ids are one higher than
    // the mode.
    sequencer->counterpointDisplay = es.mode == 3;
    addAndMakeVisible (*sequencer);

    // 4. The screen-reader layers.
    sequencerA11y = std::make_unique<SequencerA11yLayer> (sequencer.get());
    modMatrixA11y = std::make_unique<ModMatrixA11yLayer> (parameters);
    lfoA11y = std::make_unique<LfoA11yLayer> (parameters);
    genParamsA11y = std::make_unique<GenParamsA11yLayer> (parameters);
    // One ShownSlotBank serves both the screen-reader layer made next and the slots panel of step
    // 14, so it has to exist before either. Both refer to this object and follow the same bank.
    shownSlotBank = std::make_unique<ShownSlotBank> (p);
    slotsA11y = std::make_unique<SlotsA11yLayer> (p, *shownSlotBank);
    for (juce::Component* layer : { (juce::Component*) sequencerA11y.get(), (juce::Component*) modMatrixA11y.get(),
                                    (juce::Component*) lfoA11y.get(), (juce::Component*) genParamsA11y.get(),
                                    (juce::Component*) slotsA11y.get() })
        addAndMakeVisible (layer);

    // 5. The modulation panel.
    modPanel = std::make_unique<ModPanel> (p, *this);
    // Hidden for now: whether the panel was open is read from the processor in step 32, which then
    // sets its visibility.
    modPanel->setVisible (false);
    addChildComponent (*modPanel);

    // 6. The generate face.
    face = std::make_unique<FaceComponent> (p);
    // This slider links the face to the generate parameter: createAttachments binds it. It is
    // fully transparent and lets the mouse through, and the face takes the clicks itself without
    // passing them to its children.
    face->slider.setRange (0.0, 1.0, 0.01);
    face->slider.setValue (0.0, juce::dontSendNotification);
    face->slider.setAlpha (0.0f);
    face->slider.setInterceptsMouseClicks (false, false);
    face->setInterceptsMouseClicks (true, false);
    face->afterGenerate = [this]
    {
        sequencer->repaint();
        repaint();
    };
    // Two passes, density first and then type, give the face the engine's current values, held to
    // 1 to 16; a stored 0 becomes 1. A value that differs from the shown one starts the face's 60
    // Hz timer unless it is running already. setDialValue does the same for later changes.
    for (bool typeChanged : { false, true })
    {
        auto& shown = typeChanged ? face->shownType : face->shownDensity;
        const int v = juce::jlimit (1, 16, (int) (typeChanged ? es.type : es.density));
        if (shown != v)
        {
            shown = v;
            if (! face->isTimerRunning())
                face->startTimerHz (60);
            face->repaint();
        }
    }
    face->faceColour = themePrimary;
    face->repaint();
    addAndMakeVisible (*face);

    // 7, 8. The type and density dials.
    auto makeDial = [this] (const juce::String& name, bool glitch, const juce::String& description, double defaultValue,
                            bool isType)
    {
        auto dial = std::make_unique<ArcDial> (name, glitch);
        // The dial keeps a pointer to the editor's own glitchTexts, so a change to that member
        // reaches it without another call. The type dial gets it; the density dial does not.
        if (glitch)
            dial->glitchTexts = &glitchTexts;
        dial->description = description;
        dial->arcColour = themePrimary;
        dial->textColour = themePrimary;
        dial->fontHeight = 18.0f;
        dial->defaultValue = defaultValue;
        // isType is copied into the callback, so the two dials made by this lambda write to
        // different engine settings through the same setDialValue.
        dial->onValueChange = [this, isType] (int v) { setDialValue (isType, v); };
        addAndMakeVisible (*dial);
        return dial;
    };

    typeDial = makeDial ("Type", true, "Pattern type / algorithm", 11.0, true);
    initCaption (typeCaption, "Type", 13.0f, themeSecondary, juce::Justification::centred);
    addAndMakeVisible (typeCaption);

    densityDial = makeDial ("Density", false, "How many of the active steps play notes", 14.0, false);

    // 9, 10. Weight balance and harmonic density (Counterpoint only).
    weightBalance = std::make_unique<WeightBalance>();
    weightBalance->drawColour = themePrimary;
    // The balance is drawn into the grid's picture as well, so a change of the slider asks the
    // grid for a repaint.
    weightBalance->slider.onValueChange = [this] { sequencer->repaint(); };
    addChildComponent (*weightBalance);
    initCaption (weightCaption, "Weight", 11.5f, secondaryCaption, juce::Justification::centredLeft);
    addChildComponent (weightCaption);

    harmDial = std::make_unique<HarmDensityDial>();
    harmDial->drawColour = themePrimary;
    addChildComponent (*harmDial);
    initCaption (harmCaption, "Harm", 11.5f, secondaryCaption, juce::Justification::centredLeft);
    addChildComponent (harmCaption);
    initCaption (densityCaption, "Density", 13.0f, themeSecondary, juce::Justification::centred);
    addAndMakeVisible (densityCaption);

    // 11. The strip above the grid.
    segTrack = std::make_unique<SegTrack>();
    addAndMakeVisible (*segTrack);

    // 12. The six edit tabs.
    {
        const char* labels[] = { "Note", "Accent", "Gate", "Oct", "Mod", "Slots" };
        for (int i = 0; i < 6; ++i)
        {
            // The first four tabs carry a randomizeToggle. createAttachments binds these by index
            // to the note, velocity, gate and octave parameters, so the order of the labels has to
            // match the order there.
            auto tab = std::make_unique<EditTab> (labels[i], i < 4);
            // Tabs 0 to 4 select what the grid edits. The last one opens and closes the slots
            // panel instead, so it is not passed to selectEditTab.
            if (i < 5)
                tab->onSelect = [this, i] { selectEditTab (i); };
            else
                tab->onSelect = [this] { toggleSlotsTab(); };
            if (i == 3)
                tab->longName = "Octave";
            // Keyboard and screen-reader users reach the randomize switches through the separate
            // accessibilityToggles, which createAttachments binds to the same parameters. Leaving
            // the tabs accessible would present those switches twice.
            tab->setAccessible (false);
            tab->setWantsKeyboardFocus (false);
            if (tab->randomizeToggle != nullptr)
            {
                tab->randomizeToggle->setAccessible (false);
                tab->randomizeToggle->setWantsKeyboardFocus (false);
            }
            addAndMakeVisible (*tab);
            editTabs[(size_t) i] = std::move (tab);
        }
    }

    // 13. The counterpoint voice tabs.
    voiceTabs = std::make_unique<CpVoiceTabs>();
    voiceTabs->primaryColour = themePrimary;
    voiceTabs->backgroundColour = themeBackground;
    voiceTabs->secondaryColour = themeSecondary;
    voiceTabs->selectedVoice = juce::jlimit (0, 2, (int) es.cpView);
    voiceTabs->onVoice = [this] (int voice)
    {
        if (auto* parameter = processorRef.parameters.getParameter (quirn::ids::cpView))
        {
            // Begin and end mark the change as one user action, which a host needs to record or
            // undo it as a unit. The voice number is converted because the host side of a
            // parameter works in 0 to 1.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) voice));
            parameter->endChangeGesture();
        }
        // The grid shows the new voice at once, before the next block copies the parameter.
        processorRef.engineSettings.cpView = juce::jlimit (0, 2, voice);
        if (sequencer != nullptr)
            sequencer->repaint();
    };
    addChildComponent (*voiceTabs);

    // 14. The slots panel.
    slotsPanel = std::make_unique<SlotsPanel> (p, *shownSlotBank);
    slotsPanel->primaryColour = themePrimary;
    slotsPanel->backgroundColour = themeBackground;
    slotsPanel->secondaryColour = themeSecondary;
    addChildComponent (*slotsPanel);
    // Whichever side changes the bank, the panel and the screen-reader layer are both told here.
    // The callback uses both without a test, so it is installed once both exist.
    shownSlotBank->onChange = [this]
    {
        slotsPanel->repaint();
        slotsA11y->bankShownChanged();
    };

    // 15. The first part of the hidden mirror set.
    buildMirrorSet();

    // 16. The MIDI drag-out.
    midiDrag = std::make_unique<MidiDragComponent> (p);
    midiDrag->primaryColour = themePrimary;
    midiDrag->backgroundColour = themeBackground;
    midiDrag->secondaryColour = themeSecondary;
    addAndMakeVisible (*midiDrag);

    // 17 - 20. The visible controls of the header, the value columns and the bottom row.
    buildControls();

    // 21. The header buttons.
    auto makeButton = [this] (std::function<void()> onClick)
    {
        auto button = std::make_unique<ClickButton>();
        button->onClick = std::move (onClick);
        addAndMakeVisible (*button);
        return button;
    };
    expandButton = makeButton ([this] { toggleExpanded(); });
    expandButton->gridIcon = true;
    modPanelButton = makeButton ([this] { toggleModPanel(); });
    modPanelButton->waveIcon = true;
    // modPanelOpen and slotsPanelOpen still hold their initial values here. The state saved in the
    // processor is read in step 32, where the two buttons are set again.
    modPanelButton->active = modPanelOpen;
    slotsPanelButton = makeButton ([this] { toggleSlotsPanel(); });
    slotsPanelButton->slotsIcon = true;
    slotsPanelButton->active = slotsPanelOpen;
    for (auto* button : { expandButton.get(), modPanelButton.get(), slotsPanelButton.get() })
    {
        button->activeColour = themePrimary;
        button->fillColour = themeBackground;
        button->iconColour = themeSecondary;
    }
    settingsButton = makeButton ([this] { toggleSettings(); });
    settingsButton->label = "Settings";
    settingsButton->gearIcon = true;
    settingsButton->fillColour = themeBackground;
    settingsButton->iconColour = themePrimary;

    // 22 - 23. The settings panel, its rows and their attachments, the MIDI output list.
    settingsPanel = std::make_unique<SettingsPanel>();
    settingsPanel->primaryColour = themePrimary;
    settingsPanel->backgroundColour = themeBackground;
    settingsPanel->secondaryColour = themeSecondary;
    settingsPanel->setThemeColours();
    // The colours and the font source are in place before buildControls makes the rows, so they
    // are available while the rows are being built.
    settingsPanel->fontProvider = [] (float height) { return makeUiFont (height); };
    settingsPanel->buildControls();
    // The theme list is filled first; configureSettingsPanel then gives the box its onChange, and
    // it needs the rows that buildControls has made.
    populateThemeDropdown();
    configureSettingsPanel();
    fillMidiOutputBox();

    // 24 - 27. Control-surface status and device lists.
    installSurfaceHooks();
    applyInitialSurfaceState();
    // Refreshes the device list 250, 600 and 1200 ms after this point, then stops. The action uses
    // the editor directly, which is why the destructor drops this object at its start.
    deviceListRetries = std::make_unique<DelayedRepeats> (std::initializer_list<int> { 250, 600, 1200 },
                                                          [this] { refreshDeviceDropDown(); });

    // 28. The panel starts closed.
    settingsPanel->setVisible (false);
    addChildComponent (*settingsPanel);

    // 29. Its screen-reader layer.
    settingsA11y = std::make_unique<SettingsA11yLayer> (p, parameters);
    installSettingsA11yHooks();
    addAndMakeVisible (*settingsA11y);

    // 30. The surface type the connection manager applied reaches the panel on the message thread.
    p.onSurfaceTypeApplied = [weak = weakThis()] (int type)
    {
        // The lambda runs later from the message queue, and the editor may have been closed by
        // then. It holds a weak reference, which then yields null, and the cast of null is null
        // too, so the call ends without touching anything.
        juce::MessageManager::callAsync ([weak, type]
        {
            auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (weak.get());
            if (editor == nullptr || editor->settingsPanel == nullptr)
                return;
            editor->settingsPanel->shownSurface = juce::jlimit (0, 1, type);
            editor->settingsPanel->repaint();
        });
    };

    // 31. The remaining attachments and the accessibility toggles.
    createAttachments();

    // 32. The tail: saved scale and sections, pruning, focus order, size, resize limits, theme.
    uiScale = juce::jlimit (0.6f, 2.0f, p.editorScale);
    expanded = p.editorExpanded;
    modPanelOpen = p.modPanelOpen;
    slotsPanelOpen = p.slotsPanelOpen;
    anySectionOpen = expanded || modPanelOpen || slotsPanelOpen;

    // Buttons, panels and tabs were built closed, and each shows the open state on its own, so all
    // of them are brought in line with the flags just read. Tab 4 is Mod and tab 5 is Slots.
    modPanelButton->active = modPanelOpen;
    slotsPanelButton->active = slotsPanelOpen;
    modPanel->setVisible (modPanelOpen);
    slotsPanel->setVisible (slotsPanelOpen);
    editTabs[4]->selected = modPanelOpen;
    editTabs[5]->selected = slotsPanelOpen;

    // Taken after the open flags have been restored, since the window size below is worked out
    // from it.
    baseHeight = sectionHeight();

    // Both calls come after createAttachments, which makes the accessibility toggles.
    // assignFocusOrder passes over a control that does not exist, so an earlier call would leave
    // those toggles without a position.
    pruneAccessibility (*this);
    assignFocusOrder();

    // The saved scale, as saved, is the chosen one: not the scale its window's whole pixels give.
    // The project keeps it as it was until the user resizes, also one outside the range it is
    // restored within, and one the screen cannot hold: opening the editor changes nothing a
    // project keeps.
    const juce::Point<int> chosenWindow ((int) std::round ((float) designWidth * uiScale),
                                         (int) std::round ((float) baseHeight * uiScale));
    {
        // setSize calls resized() before it returns. The flag is up for just that time and marks
        // the size as the layout's own; the setter puts the old value back when the scope ends.
        const juce::ScopedValueSetter<bool> sizing (sizingToLayout, true);
        setSize (chosenWindow.x, chosenWindow.y);
    }
    rememberChoice (uiScale, chosenWindow);

    expandButton->chevronUp = expanded;
    expandButton->active = expanded;

    // The second argument adds the framework's corner resizer. It works but is not seen, because
    // JakartaLookAndFeel draws nothing for it.
    setResizable (true, true);
    setBaseHeight (baseHeight);   // the screen may hold less than the chosen scale

    {
        auto* settings = p.getSettingsFile();
        // The current index is the fallback when the setting is absent. A stored index beyond the
        // list falls back to the last theme: 9 with seven themes becomes 6.
        int index = NewProjectAudioProcessor::readSettingInt (*settings, "colorTheme", currentThemeIndex);
        if (index < 0)
            index = 0;
        if (index >= (int) themes.size())
            index = (int) themes.size() - 1;
        currentThemeIndex = index;
        // Comes after the controls have been built, because they still carry the colours of the
        // first theme in the list.
        applyTheme (index);
    }

    selectEditTab (0);
    clickKeyboard = std::make_unique<ClickKeyboard> (*this);
    // The tick arrives through the message loop, on the thread that builds the editor, so the
    // first one comes after the constructor has finished.
    startTimerHz (60);
}

Editor::~NewProjectAudioProcessorEditor()
{
    // Both objects were given the editor itself, and the retries may still have a refresh pending.
    // They go while the members they use are still whole.
    clickKeyboard.reset();
    deviceListRetries.reset();

    // The hooks outside the editor go first: none may run into a half-destroyed editor. The
    // Launchpad hook stays; it holds only a weak reference, and the next editor replaces it.
    if (auto* monome = processorRef.getMonomeController())
    {
        monome->onConnectionChanged = nullptr;
        monome->onDevicesChanged = nullptr;
    }
    processorRef.onSurfaceTypeApplied = nullptr;

    // The modulation panel shows three controls that are destroyed before it: take them back first.
    if (modPanel != nullptr)
        modPanel->releaseAutoGenControls();

    // The look-and-feel is a member and dies before the component base class does. The framework
    // requires that no component still refers to a look-and-feel when it is destroyed.
    setLookAndFeel (nullptr);
    stopTimer();
}

//==================================================================================================
void Editor::buildMirrorSet()
{
    // These controls take their starting values from the engine's settings, here and in
    // buildMirrorRest. Of the whole mirror set, createAttachments binds just the two octave
    // sliders to parameters; the others are not kept in step by an attachment made there.
    auto& es = processorRef.engineSettings;

    initMirrorLabel (themeLabel, "Theme:");
    themeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (themeLabel);
    for (size_t i = 0; i < themes.size(); ++i)
        themeBox.addItem (themes[i].name, (int) i + 1);
    // Selected silently and before onChange is set, so building the box applies no theme.
    themeBox.setSelectedId (1, juce::dontSendNotification);
    themeBox.onChange = [this]
    {
        // Ids are one higher than the index. With nothing selected the id is 0 and the index -1,
        // which the range test turns away.
        const int index = themeBox.getSelectedId() - 1;
        if (index >= 0 && index < (int) themes.size())
            applyTheme (index);
    };
    addAndMakeVisible (themeBox);

    initMirrorLabel (modeLabel, "Mode:");
    modeLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (modeLabel);
    modeBox.addItem ("Algo", 1);
    modeBox.addItem ("Arp", 2);
    // The notification is asynchronous, so it is delivered after onChange below has been set, and
    // the callback runs once for the starting mode. The box has no items for Bass and
    // Counterpoint: for mode 3 the id would be 4, nothing is selected, and the callback treats it
    // as not Arp.
    modeBox.setSelectedId ((int) es.mode + 1, juce::sendNotificationAsync);
    modeBox.onChange = [this]
    {
        // Arp takes its notes from MIDI input, so here the switch is turned off with a
        // notification, for its listeners to hear, and then locked together with the root.
        const bool arp = modeBox.getSelectedId() == 2;
        if (arp)
            midiInButton.setToggleState (false, juce::sendNotification);
        midiInButton.setEnabled (! arp);
        rootSlider.setEnabled (! arp);
        rootLabel.setAlpha (arp ? 0.4f : 1.0f);
        repaint();
    };
    addAndMakeVisible (modeBox);

    for (int i = 0; i < quirn::numScales; ++i)
        scaleBox.addItem (quirn::scaleNames[(size_t) i], i + 1);
    scaleBox.setSelectedId ((int) es.scale + 1, juce::sendNotificationAsync);
    scaleBox.onChange = [this]
    {
        sequencer->repaint();
        repaint();
    };
    addAndMakeVisible (scaleBox);

    // Set without notification, since the grid already reads the same setting and needs no repaint
    // for it.
    scaleButton.setToggleState (es.scaleEnabled, juce::dontSendNotification);
    scaleButton.onClick = [this]
    {
        sequencer->repaint();
        repaint();
    };
    addAndMakeVisible (scaleButton);

    initMirrorLabel (clockLabel, "Clock:");
    clockLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (clockLabel);
    clockBox.addItem ("Pattern", 1);
    clockBox.addItem ("Song", 2);
    clockBox.addItem ("LFO1", 3);
    clockBox.addItem ("Gate", 4);
    // The item ids are one above the engine's clock mode: LFO1 has id 3 and clock mode 2.
    // buildControls relies on both numbers when it picks what the bottom row shows.
    clockBox.setSelectedId ((int) es.clockMode + 1, juce::sendNotificationAsync);
    clockBox.onChange = [this] { repaint(); };
    addAndMakeVisible (clockBox);
}

void Editor::buildMirrorRest()
{
    auto& es = processorRef.engineSettings;
    const auto async = juce::sendNotificationAsync;

    initMirrorSlider (rootSlider, 0, 11, es.rootNote, async);
    rootSlider.setAlpha (0.0f);
    rootSlider.onValueChange = [this]
    {
        // Only the box follows: the engine's root is the audio thread's to write (in Algo mode it
        // holds the running block's modulated root).
        const int root = quirn::truncatedInt ((float) rootSlider.getValue()) % 12;
        // Without a notification neither the box's own callback nor the attachment on its slider
        // hears of the change, so the mirror moves the display and writes no parameter. The test
        // covers the time before the box exists.
        if (rootBox != nullptr)
            rootBox->slider.setValue (root, juce::dontSendNotification);
        sequencer->repaint();
    };
    addAndMakeVisible (rootSlider);
    // The root is held to 0 to 11 because it indexes the twelve note names; a value outside would
    // read past the table.
    initMirrorLabel (rootLabel, "Root: " + noteNames[juce::jlimit (0, 11, (int) es.rootNote)]);
    rootLabel.setAlpha (0.0f);
    addAndMakeVisible (rootLabel);

    initMirrorSlider (accentSlider, 0, 100, es.accent, async);
    addAndMakeVisible (accentSlider);
    initMirrorLabel (accentLabel, "Accent: " + juce::String ((int) es.accent));
    addAndMakeVisible (accentLabel);

    initMirrorSlider (gateSlider, 0, 200, es.gate, async);
    addAndMakeVisible (gateSlider);
    initMirrorLabel (gateLabel, "Gate: " + juce::String ((int) es.gate));
    addAndMakeVisible (gateLabel);

    tieButton.setToggleState (es.tieMode, juce::dontSendNotification);
    tieButton.onClick = [this] { sequencer->repaint(); };
    addAndMakeVisible (tieButton);

    initMirrorLabel (divLabel, "Div:");
    addAndMakeVisible (divLabel);
    addDivisionNames (divBox);
    divBox.setSelectedId ((int) es.beatDivision + 1, async);
    addAndMakeVisible (divBox);

    initMirrorSlider (octaveLowSlider, -1, 2, es.octaveLow, async);
    octaveLowSlider.onValueChange = [this]
    {
        // The mirror octave sliders are bound to parameters, so this text also follows a change
        // made in the settings panel or by the host.
        octaveLowLabel.setText ("Oct Lo: " + juce::String (quirn::truncatedInt ((float) octaveLowSlider.getValue())),
                                juce::dontSendNotification);
        sequencer->repaint();
    };
    addAndMakeVisible (octaveLowSlider);
    initMirrorLabel (octaveLowLabel, "Oct Lo: " + juce::String ((int) es.octaveLow));
    addAndMakeVisible (octaveLowLabel);

    initMirrorSlider (octaveHighSlider, -1, 2, es.octaveHigh, async);
    octaveHighSlider.onValueChange = [this]
    {
        octaveHighLabel.setText ("Oct Hi: " + juce::String (quirn::truncatedInt ((float) octaveHighSlider.getValue())),
                                 juce::dontSendNotification);
        sequencer->repaint();
    };
    addAndMakeVisible (octaveHighSlider);
    initMirrorLabel (octaveHighLabel, "Oct Hi: " + juce::String ((int) es.octaveHigh));
    addAndMakeVisible (octaveHighLabel);

    auto repaintGrid = [this] { sequencer->repaint(); };

    initMirrorSlider (stepsSlider, 1, 16, es.stepCount, async);
    stepsSlider.onValueChange = repaintGrid;
    addAndMakeVisible (stepsSlider);
    initMirrorLabel (stepsLabel, "Steps: " + juce::String ((int) es.stepCount));
    addAndMakeVisible (stepsLabel);

    initMirrorSlider (offsetSlider, 0, 15, es.offset, async);
    offsetSlider.onValueChange = repaintGrid;
    addAndMakeVisible (offsetSlider);
    initMirrorLabel (offsetLabel, "Offset: " + juce::String ((int) es.offset));
    addAndMakeVisible (offsetLabel);

    initMirrorSlider (transposeSlider, -36, 48, es.transpose, async);
    transposeSlider.onValueChange = repaintGrid;
    addAndMakeVisible (transposeSlider);
    initMirrorLabel (transposeLabel, "Trans: " + juce::String ((int) es.transpose));
    addAndMakeVisible (transposeLabel);

    initMirrorSlider (swingSlider, 0, 100, es.swing, async);
    addAndMakeVisible (swingSlider);
    initMirrorLabel (swingLabel, "Swing: " + juce::String ((int) es.swing));
    addAndMakeVisible (swingLabel);

    initMirrorSlider (resetSlider, 0, 16, es.polymeterReset, async);
    addAndMakeVisible (resetSlider);
    // 0 means the pattern is not reset after a number of steps, hence the word instead of a digit,
    // and the slider's range starts at 0 to allow it.
    initMirrorLabel (resetLabel, "Reset: " + (es.polymeterReset == 0 ? juce::String ("Inf")
                                                                     : juce::String ((int) es.polymeterReset)));
    addAndMakeVisible (resetLabel);

    initMirrorLabel (dirLabel, "Dir:");
    addAndMakeVisible (dirLabel);
    dirBox.addItem ("Fwd", 1);
    dirBox.addItem ("Bwd", 2);
    dirBox.addItem ("Pend", 3);
    dirBox.setSelectedId ((int) es.direction + 1, async);
    addAndMakeVisible (dirBox);

    midiInButton.setToggleState (es.midiInputEnabled, juce::dontSendNotification);
    // Mode 1 is Arp. This matches what the mode box's callback does when the mode changes later.
    midiInButton.setEnabled (es.mode != 1);
    addAndMakeVisible (midiInButton);
}

//==================================================================================================
void Editor::buildControls()
{
    auto& p = processorRef;
    auto& es = p.engineSettings;
    auto& parameters = p.parameters;
    const auto secondaryCaption = themeSecondary.withAlpha (0.55f);
    const auto left = juce::Justification::centredLeft;

    auto makeNumberBox = [this] (const juce::String& suffix, double minimum, double maximum, double value,
                                 double defaultValue)
    {
        auto box = std::make_unique<TransparentNumberBox> (suffix);
        box->slider.setRange (minimum, maximum, 1.0);
        // The notification waits for the message loop, by which time the caller has set
        // onValueChange. The starting value thus reaches the callback too, which is how the twins
        // of the value columns get theirs.
        box->slider.setValue (value, juce::sendNotificationAsync);
        box->defaultValue = defaultValue;
        box->applyColour (themePrimary);
        addAndMakeVisible (*box);
        return box;
    };

    auto makeDropDown = [this]
    {
        // Unlike makeNumberBox, this lambda and makeToggle leave adding the control to the caller.
        // The caller decides whether it goes in visible or hidden, as the LFO step toggle does.
        auto dropDown = std::make_unique<TransparentDropDown>();
        dropDown->applyColours (themePrimary, themeBackground);
        return dropDown;
    };

    auto makeToggle = [this] (bool state)
    {
        auto toggle = std::make_unique<TextToggle>();
        toggle->button.setToggleState (state, juce::dontSendNotification);
        toggle->onColour = themePrimary;
        toggle->offColour = themeBackground;
        return toggle;
    };

    // 17. The header row. The mode is read from the parameter itself: the engine's copy lags it
    // until the next block, and the mode change must find nothing to do when the editor opens.
    initCaption (modeCaption, "Mode", 11.5f, secondaryCaption, left);
    addAndMakeVisible (modeCaption);
    // The parameter holds a float. It is cut to an integer and held to 0 to 3, the four modes the
    // box offers.
    const int mode = juce::jlimit (0, 3, quirn::truncatedInt (rawValue (p, quirn::ids::mode)));
    modeDropDown = makeDropDown();
    modeDropDown->box.addItem ("Algo", 1);
    modeDropDown->box.addItem ("Arp", 2);
    modeDropDown->box.addItem ("Bass", 3);
    modeDropDown->box.addItem ("Counterpoint", 4);
    modeDropDown->box.setSelectedId (mode + 1, juce::sendNotificationAsync);
    // Recorded at once, because the box's asynchronous notification ends in modeChanged, which
    // compares with it.
    currentMode = mode;
    modeDropDown->box.onChange = [this]
    {
        modeDropDown->repaint();
        modeChanged();
    };
    addAndMakeVisible (*modeDropDown);

    initCaption (rootCaption, "Root", 11.5f, secondaryCaption, left);
    addAndMakeVisible (rootCaption);
    pianoToggle = std::make_unique<PianoToggle>();
    pianoToggle->primaryColour = themePrimary;
    pianoToggle->backgroundColour = themeBackground;
    addAndMakeVisible (*pianoToggle);

    rootBox = makeNumberBox ({}, 0, 11, es.rootNote, 0);
    rootBox->showNoteName = true;
    rootBox->slider.onValueChange = [this]
    {
        rootBox->repaint();
        sequencer->repaint();
    };

    initCaption (scaleCaption, "Scale", 11.5f, secondaryCaption, left);
    addAndMakeVisible (scaleCaption);
    scaleToggle = makeToggle (es.scaleEnabled);
    scaleToggle->gridStyle = true;
    scaleToggle->button.onClick = [this]
    {
        scaleToggle->repaint();
        updateDropdownColours();
        sequencer->repaint();
        repaint();
    };
    addAndMakeVisible (*scaleToggle);

    scaleDropDown = makeDropDown();
    for (int i = 0; i < quirn::numScales; ++i)
        scaleDropDown->box.addItem (quirn::scaleNames[(size_t) i], i + 1);
    scaleDropDown->box.setSelectedId ((int) es.scale + 1, juce::sendNotificationAsync);
    scaleDropDown->box.onChange = [this]
    {
        scaleDropDown->repaint();
        sequencer->repaint();
        repaint();
    };
    addAndMakeVisible (*scaleDropDown);

    initCaption (transposeCaption, "Transpose", 11.5f, secondaryCaption, left);
    addAndMakeVisible (transposeCaption);
    transposeBox = makeNumberBox (" st", -36, 48, es.transpose, 0);

    // 18. The rest of the hidden mirror set.
    buildMirrorRest();

    // 19. The four value columns: caption, animated twin, number box, tied together both ways.
    struct Column
    {
        juce::Label& caption;
        const char* text;
        // A reference to the editor's own pointer: assigning column.box in the loop below stores
        // the new box in stepCountBox, offsetBox and so on, and the editor owns it after the table
        // is gone.
        std::unique_ptr<TransparentNumberBox>& box;
        double minimum, maximum, value, defaultValue;
    };

    stepsTwin = std::make_unique<StepsUI>();
    offsetTwin = std::make_unique<OffsetUI>();
    accentTwin = std::make_unique<AccentUI>();
    gateTwin = std::make_unique<GateUI>();
    // Paired with the columns below by index, so the two lists must keep the same order.
    StepVisualBase* twins[] = { stepsTwin.get(), offsetTwin.get(), accentTwin.get(), gateTwin.get() };

    Column columns[] = {
        { stepsCaption, "Steps", stepCountBox, 1, 16, (double) es.stepCount, 16 },
        { offsetCaption, "Offset", offsetBox, 0, 15, (double) es.offset, 0 },
        { accentCaption, "Accent", accentBox, 0, 100, (double) es.accent, 50 },
        { gateCaption, "Gate", gateBox, 1, 200, (double) es.gate, 100 },
    };

    for (size_t i = 0; i < 4; ++i)
    {
        auto& column = columns[i];
        auto* twin = twins[i];
        initCaption (column.caption, column.text, 13.0f, themeSecondary, juce::Justification::centred);
        addAndMakeVisible (column.caption);

        twin->accentColour = themePrimary;
        addAndMakeVisible (twin);

        column.box = makeNumberBox ({}, column.minimum, column.maximum, column.value, column.defaultValue);
        column.box->fontHeight = 18.0f;
        auto* box = column.box.get();
        // The way from twin to box: a drag on the visual sets the box's slider inside a gesture,
        // and the slider's attachment passes it on to the parameter. The pointers captured here
        // and below belong to the editor, and neither control is replaced once made.
        twin->onChange = [box] (float v) { setSliderValueAsGesture (box->slider, v); };
        // The visual is the column's Tab stop; its keys and the clicks on the box meet there.
        twin->setWantsKeyboardFocus (true);
        twin->entryBox = box;
        box->keyboardHome = twin;
        box->slider.onValueChange = [box, twin]
        {
            box->repaint();
            // The way back, which also carries changes from the host. It writes the twin's value
            // and does not call its onChange, so the round trip ends here.
            twin->value = (float) box->slider.getValue();
        };
    }

    // 20. The bottom row.
    initCaption (divCaption, "Div.", 11.5f, secondaryCaption, left);
    addAndMakeVisible (divCaption);
    beatDivisionDropDown = makeDropDown();
    addDivisionNames (beatDivisionDropDown->box);
    beatDivisionDropDown->box.setSelectedId ((int) es.beatDivision + 1, juce::sendNotificationAsync);
    addAndMakeVisible (*beatDivisionDropDown);

    initCaption (clockCaption, "Clock", 11.5f, secondaryCaption, left);
    addAndMakeVisible (clockCaption);
    clockModeDropDown = makeDropDown();
    // The count of items before the call, plus one, gives the ids 1 to 4 in the order of the
    // names.
    for (auto* name : { "Pattern", "Song", "LFO1", "Gate" })
        clockModeDropDown->box.addItem (name, clockModeDropDown->box.getNumItems() + 1);
    clockModeDropDown->box.setSelectedId ((int) es.clockMode + 1, juce::sendNotificationAsync);
    clockModeDropDown->box.onChange = [this]
    {
        clockModeDropDown->repaint();
        // Id 3 is LFO1. The beat division has no part in that clock, so the step mode toggle takes
        // its place; resized() lays the row out again because visibility alone moves nothing. The
        // toggle is tested because it is made after this callback.
        const bool lfoClock = clockModeDropDown->box.getSelectedId() == 3;
        beatDivisionDropDown->setVisible (! lfoClock);
        divCaption.setVisible (! lfoClock);
        if (lfoStepModeToggle != nullptr)
            lfoStepModeToggle->setVisible (lfoClock);
        resized();
    };
    clockModeDropDown->setTitle ("Clock");
    clockModeDropDown->setDescription ("Clock source for the sequencer");
    speakThroughWrapper (*clockModeDropDown, clockModeDropDown->box);
    addAndMakeVisible (*clockModeDropDown);

    // The same test as in the callback, on the engine's number, which is one below the id: 2 for
    // LFO1. It is applied directly, since the box's notification arrives after the editor has been
    // laid out for the first time.
    const bool lfoClock = es.clockMode == 2;
    beatDivisionDropDown->setVisible (! lfoClock);
    divCaption.setVisible (! lfoClock);

    lfoStepModeToggle = makeToggle (rawValue (p, quirn::ids::lfoStepMode) > 0.5f);
    lfoStepModeToggle->pillStyle = true;
    lfoStepModeToggle->pillText = lfoStepModeToggle->button.getToggleState() ? "POLY" : "FIXED";
    // Hangs on the state and not on the click alone, so the word on the pill follows a change that
    // arrives through the attachment as well. The colours are set anew each time from the theme
    // members, so they follow a theme change too.
    lfoStepModeToggle->button.onStateChange = [this]
    {
        if (lfoStepModeToggle == nullptr)
            return;
        lfoStepModeToggle->pillText = lfoStepModeToggle->button.getToggleState() ? "POLY" : "FIXED";
        lfoStepModeToggle->pillStyle = true;
        lfoStepModeToggle->onColour = themePrimary;
        lfoStepModeToggle->offColour = themeBackground;
        lfoStepModeToggle->repaint();
    };
    lfoStepModeToggle->button.onClick = [this] { lfoStepModeToggle->repaint(); };
    lfoStepModeToggle->accessibleTitle = "LFO step mode";
    lfoStepModeToggle->accessibleDescription = "Fixed plays steps at a constant rate and resets every N steps; Poly "
                                               "stretches the steps across the LFO cycle.";
    lfoStepModeToggle->setTitle (lfoStepModeToggle->accessibleTitle);
    lfoStepModeToggle->setDescription (lfoStepModeToggle->accessibleDescription);
    speakThroughWrapper (*lfoStepModeToggle, lfoStepModeToggle->button);
    lfoStepModeToggle->button.setTooltip ("LFO clock step mode. Fixed: steps play at the 16-step rate and reset every "
                                          "N steps. Poly: the N steps stretch across the LFO cycle.");
    addChildComponent (*lfoStepModeToggle);
    lfoStepModeAttachment = std::make_unique<ButtonAttachment> (parameters, quirn::ids::lfoStepMode,
                                                                lfoStepModeToggle->button);
    // The toggle was added hidden; it appears at once if the project was saved with the LFO clock.
    lfoStepModeToggle->setVisible (lfoClock);

    initCaption (resetCaption, "Reset", 11.5f, secondaryCaption, left);
    addAndMakeVisible (resetCaption);
    polyDropDown = std::make_unique<PolyDropDown>();
    // The slider carries the parameter's value and is what createAttachments binds; the box shows
    // it, with ids one higher: a reset of 0 selects id 1 and a reset of 16 selects id 17.
    polyDropDown->slider.setValue (es.polymeterReset, juce::dontSendNotification);
    polyDropDown->box.setSelectedId ((int) polyDropDown->slider.getValue() + 1, juce::dontSendNotification);
    polyDropDown->textColour = themePrimary;
    addAndMakeVisible (*polyDropDown);

    initCaption (dirCaption, "Dir.", 11.5f, secondaryCaption, left);
    addAndMakeVisible (dirCaption);
    directionDropDown = std::make_unique<DirectionDropDown>();
    directionDropDown->box.setSelectedId ((int) es.direction + 1, juce::sendNotificationAsync);
    directionDropDown->accentColour = themePrimary;
    directionDropDown->backgroundColour = themeBackground;
    addAndMakeVisible (*directionDropDown);

    initCaption (tieCaption, "Tie", 11.5f, secondaryCaption, left);
    addAndMakeVisible (tieCaption);
    tieToggle = makeToggle (es.tieMode);
    tieToggle->textColour = themePrimary;
    addAndMakeVisible (*tieToggle);

    initCaption (swingCaption, "Swing", 11.5f, secondaryCaption, left);
    addAndMakeVisible (swingCaption);
    swingBox = makeNumberBox ({}, 0, 100, es.swing, 0);
    swingBox->accessibleTitle = "Swing";
    swingBox->accessibleDescription = "Swing / shuffle amount";
    // The title and description were set after the box had been made and added, so a handler built
    // before that is dropped for a new one.
    swingBox->invalidateAccessibilityHandler();
    swingBox->fontHeight = 16.0f;

    autoGenToggle = makeToggle (rawValue (p, quirn::ids::autoGen) > 0.5f);
    autoGenToggle->autoStyle = true;
    autoGenToggle->accessibleTitle = "Auto generate";
    autoGenToggle->accessibleDescription = "Automatically regenerate the pattern every division";
    autoGenToggle->setTitle (autoGenToggle->accessibleTitle);
    autoGenToggle->setDescription (autoGenToggle->accessibleDescription);
    speakThroughWrapper (*autoGenToggle, autoGenToggle->button);
    autoGenToggle->button.onClick = [this]
    {
        autoGenToggle->repaint();
        updateDropdownColours();
    };
    addAndMakeVisible (*autoGenToggle);
    // Made here and not in createAttachments, after the button's callback is in place, because an
    // attachment sets the control to the parameter's value as it is made.
    autoGenAttachment = std::make_unique<ButtonAttachment> (parameters, quirn::ids::autoGen, autoGenToggle->button);

    autoGenDivDropDown = makeDropDown();
    addDivisionNames (autoGenDivDropDown->box);
    autoGenDivDropDown->box.setSelectedId (quirn::truncatedInt (rawValue (p, quirn::ids::autoGenDiv)) + 1,
                                           juce::sendNotificationAsync);
    // hasNoArrow in the look-and-feel reads this property: the box is drawn without a chevron and
    // its text gets the 16 units kept for one elsewhere.
    autoGenDivDropDown->box.getProperties().set ("compactNoArrow", true);
    autoGenDivDropDown->box.setJustificationType (juce::Justification::centred);
    autoGenDivDropDown->setTitle ("Auto generate division");
    autoGenDivDropDown->setDescription ("How often auto generate creates a new pattern");
    speakThroughWrapper (*autoGenDivDropDown, autoGenDivDropDown->box);
    addAndMakeVisible (*autoGenDivDropDown);
    autoGenDivAttachment = std::make_unique<ComboBoxAttachment> (parameters, quirn::ids::autoGenDiv,
                                                                 autoGenDivDropDown->box);

    jitterBox = makeNumberBox ({}, 0, 100, rawValue (p, quirn::ids::stepJitter), 0);
    jitterBox->fontHeight = 16.0f;
    jitterAttachment = std::make_unique<SliderAttachment> (parameters, quirn::ids::stepJitter, jitterBox->slider);

    initCaption (jitterCaption, "Jitter", 11.5f, secondaryCaption, left);
    addAndMakeVisible (jitterCaption);
    initCaption (autoGenCaption, "Auto Gen", 11.0f, themeSecondary.withAlpha (0.6f), left);
    addAndMakeVisible (autoGenCaption);

    // The panel receives plain pointers to show the three controls, while the editor goes on
    // owning them. The destructor has to call releaseAutoGenControls for that reason. The call
    // comes last because all three must exist.
    modPanel->adoptAutoGenControls (autoGenToggle.get(), autoGenDivDropDown.get(), &autoGenCaption);
}

//==================================================================================================
void Editor::configureSettingsPanel()
{
    // Rows that the panel did not build are skipped. Where two controls belong to one setting,
    // they are tested together and bound together.
    auto& panel = *settingsPanel;
    auto& es = processorRef.engineSettings;
    auto& parameters = processorRef.parameters;

    if (auto* theme = panel.themeBox.get())
    {
        // Installed after populateThemeDropdown has filled the box.
        theme->box.onChange = [this] { themeDropdownChanged(); };
        theme->actionItemId = newThemeItemId;   // it opens the theme editor: not for the arrows
        theme->setTitle ("Theme");
        theme->setDescription ("selects the colour theme");
        speakThroughWrapper (*theme, theme->box);
    }

    auto repaintPanel = [this]
    {
        if (settingsPanel != nullptr)
            settingsPanel->repaint();
    };

    if (panel.octaveLowBox != nullptr && panel.octaveHighBox != nullptr)
    {
        for (auto* box : { panel.octaveLowBox.get(), panel.octaveHighBox.get() })
        {
            const bool low = box == panel.octaveLowBox.get();
            box->slider.setRange (-1.0, 2.0, 1.0);
            box->slider.setValue (low ? es.octaveLow : es.octaveHigh, juce::dontSendNotification);
            // The defaults are the two ends of the range, so resetting both boxes opens the full
            // span from -1 to 2.
            box->defaultValue = low ? -1.0 : 2.0;
            box->slider.onValueChange = [box, repaintPanel]
            {
                box->repaint();
                repaintPanel();
            };
        }
        // The same parameters are bound to the hidden octave sliders in createAttachments. Each
        // pair stays equal through the parameter; the controls do not know of one another.
        settingsOctaveLowAttachment = std::make_unique<SliderAttachment> (parameters, quirn::ids::octaveLow,
                                                                          panel.octaveLowBox->slider);
        settingsOctaveHighAttachment = std::make_unique<SliderAttachment> (parameters, quirn::ids::octaveHigh,
                                                                           panel.octaveHighBox->slider);
    }

    if (panel.slideCcNumberBox != nullptr && panel.slideCcToggle != nullptr)
    {
        // 0 to 127 is the range of a MIDI controller number.
        panel.slideCcNumberBox->slider.setRange (0.0, 127.0, 1.0);
        panel.slideCcNumberBox->defaultValue = 102.0;
        slideCcAttachment = std::make_unique<ButtonAttachment> (parameters, quirn::ids::slideCc,
                                                                panel.slideCcToggle->button);
        slideCcNumAttachment = std::make_unique<SliderAttachment> (parameters, quirn::ids::slideCcNum,
                                                                   panel.slideCcNumberBox->slider);
    }
    if (panel.midiChannelBox != nullptr)
    {
        // Channels are counted from 1 here, as musicians and hosts show them; in the MIDI message
        // itself they run from 0 to 15.
        panel.midiChannelBox->slider.setRange (1.0, 16.0, 1.0);
        panel.midiChannelBox->defaultValue = 1.0;
        midiOutChannelAttachment = std::make_unique<SliderAttachment> (parameters, quirn::ids::midiOutChannel,
                                                                       panel.midiChannelBox->slider);
    }

    if (auto* tie = panel.tieToggle.get())
    {
        tie->pillStyle = true;
        tie->pillText = "TIE";
        tie->onColour = themePrimary;
        tie->offColour = themeBackground;
        tie->accessibleTitle = "Tie";
        tie->accessibleDescription = "Tie repeated notes together";
        tie->setTitle (tie->accessibleTitle);
        tie->setDescription (tie->accessibleDescription);
        speakThroughWrapper (*tie, tie->button);
        // Captures the toggle itself, which owns the button, so the pointer is valid whenever the
        // button can call back.
        tie->button.onClick = [tie] { tie->repaint(); };
        // A second control on the tie parameter: the toggle in the bottom row is bound to it too,
        // so switching either one moves the other.
        settingsTieAttachment = std::make_unique<ButtonAttachment> (parameters, quirn::ids::tieMode, tie->button);
    }

    installSettingsHooks();
}

// Rebuilds the list from the ports present now and selects in this order: the port the project
// names, the entry shown before, Host. The selection is made silently throughout, so a refresh
// does not change the output the project uses.
void Editor::fillMidiOutputBox()
{
    if (settingsPanel == nullptr || settingsPanel->midiOutputBox == nullptr)
        return;

    auto& box = settingsPanel->midiOutputBox->box;
    const auto saved = processorRef.midiOutName;
    const auto names = processorRef.getMidiOutputNames();
    // Read before the box is cleared, which also empties its text.
    const auto previous = box.getText();

    box.clear (juce::dontSendNotification);
    box.addItem ("Host", 1);
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 2);

    // Host has id 1 and port i has id i + 2; 0 stands for "not found". The loop runs to the end,
    // so of two ports with the saved name the later one is taken: A, B, A with A saved gives id 4.
    int id = 0;
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == saved)
            id = i + 2;

    // The port the project names but the system lacks keeps its place in the list, as not
    // available, until it appears or the user picks another output.
    if (id == 0 && saved.isNotEmpty())
    {
        id = SettingsPanel::absentOutputId;
        box.addItem (SettingsPanel::absentOutputText (saved), id);
        // Disabling keeps the user from picking the entry; the call at the end can still select
        // it.
        box.setItemEnabled (id, false);
    }
    waitingOutputShown = processorRef.isMidiOutputWaiting() ? saved : juce::String();

    // Reached when the project names no port. What the box showed is kept if it still exists: B in
    // the list A, B has index 1 and gets id 3. Anything else, an absent port's text included,
    // falls back to Host.
    if (id == 0)
    {
        const int match = previous.isEmpty() || previous == "Host" ? -1 : names.indexOf (previous);
        id = match >= 0 ? match + 2 : 1;
    }

    box.setSelectedId (id, juce::dontSendNotification);
}

//==================================================================================================
void Editor::createAttachments()
{
    // Making an attachment sets its control to the parameter's current value and may run the
    // control's callbacks, so this is called after the controls and callbacks exist. From then on
    // changes travel both ways. An attachment must be destroyed before its control.
    auto& parameters = processorRef.parameters;
    namespace ids = quirn::ids;

    rootAttachment = std::make_unique<SliderAttachment> (parameters, ids::rootNote, rootBox->slider);
    accentAttachment = std::make_unique<SliderAttachment> (parameters, ids::accent, accentBox->slider);
    gateAttachment = std::make_unique<SliderAttachment> (parameters, ids::gate, gateBox->slider);
    tieAttachment = std::make_unique<ButtonAttachment> (parameters, ids::tieMode, tieToggle->button);
    beatDivisionAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::beatDivision, beatDivisionDropDown->box);
    mirrorOctaveLowAttachment = std::make_unique<SliderAttachment> (parameters, ids::octaveLow, octaveLowSlider);
    mirrorOctaveHighAttachment = std::make_unique<SliderAttachment> (parameters, ids::octaveHigh, octaveHighSlider);
    stepCountAttachment = std::make_unique<SliderAttachment> (parameters, ids::stepCount, stepCountBox->slider);
    offsetAttachment = std::make_unique<SliderAttachment> (parameters, ids::offset, offsetBox->slider);
    transposeAttachment = std::make_unique<SliderAttachment> (parameters, ids::transpose, transposeBox->slider);
    swingAttachment = std::make_unique<SliderAttachment> (parameters, ids::swing, swingBox->slider);
    polymeterResetAttachment = std::make_unique<SliderAttachment> (parameters, ids::polymeterReset, polyDropDown->slider);
    directionAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::direction, directionDropDown->box);
    midiInputAttachment = std::make_unique<ButtonAttachment> (parameters, ids::midiInputEnabled, pianoToggle->button);
    modeAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::mode, modeDropDown->box);
    scaleAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::scale, scaleDropDown->box);
    scaleEnabledAttachment = std::make_unique<ButtonAttachment> (parameters, ids::scaleEnabled, scaleToggle->button);
    clockModeAttachment = std::make_unique<ComboBoxAttachment> (parameters, ids::clockMode, clockModeDropDown->box);

    // The order is that of the first four edit tabs. The tab labelled Accent switches the
    // parameter named for velocity.
    const char* laneIds[] = { ids::randomizeNotes, ids::randomizeVel, ids::randomizeGate, ids::randomizeOctave };
    for (size_t i = 0; i < 4; ++i)
        editTabAttachments[i] = std::make_unique<ButtonAttachment> (parameters, laneIds[i],
                                                                    *editTabs[i]->randomizeToggle);

    struct ToggleSpec { const char* name; const char* description; const char* parameter; };
    // The last three entries of the table hold a voice name in place of a description, and
    // makeToggle puts it where the %s stands. Their order must be that of voiceButtons below,
    // which reads the same entries from index 4 on.
    static constexpr const char* voiceNote =
        "Only applies in Counterpoint mode. When off, the %s voice keeps its current pattern through the next generation";
    const ToggleSpec specs[] = {
        { "Randomize notes", "Randomize the note of every step", ids::randomizeNotes },
        { "Randomize accent", "Randomize the accent of every step", ids::randomizeVel },
        { "Randomize gate", "Randomize the gate of every step", ids::randomizeGate },
        { "Randomize octave", "Randomize the octave of every step", ids::randomizeOctave },
        { "Randomize Quirn voice", "Quirn", ids::randomizeCpQuirn },
        { "Randomize Chords voice", "Chords", ids::randomizeCpChords },
        { "Randomize Bass voice", "Bass", ids::randomizeCpBass },
    };

    auto makeToggle = [this, &specs] (size_t i)
    {
        const auto& toggle = specs[i];
        // For index 6 the text reads "... the Bass voice keeps its current pattern ...". It is a
        // plain text replacement, not a printf format.
        const auto description = i < 4 ? juce::String (toggle.description)
                                       : juce::String (voiceNote).replace ("%s", toggle.description);
        accessibilityToggles[i] = std::make_unique<A11yToggle> (toggle.name, description);
        addAndMakeVisible (*accessibilityToggles[i]);
    };

    for (size_t i = 0; i < 4; ++i)
        makeToggle (i);
    // The randomize switches on the tabs are bound to these parameters as well. The visible switch
    // and the one for screen readers agree because both follow the parameter.
    for (size_t i = 0; i < 4; ++i)
        accessibilityToggleAttachments[i] = std::make_unique<ButtonAttachment> (parameters, specs[i].parameter,
                                                                                *accessibilityToggles[i]);

    juce::ToggleButton* voiceButtons[] = { &voiceTabs->quirnToggle, &voiceTabs->chordsToggle, &voiceTabs->bassToggle };
    // i + 4 skips the four lane entries: the Quirn, Chords and Bass buttons take entries 4, 5 and
    // 6.
    for (size_t i = 0; i < 3; ++i)
        voiceTabAttachments[i] = std::make_unique<ButtonAttachment> (parameters, specs[i + 4].parameter, *voiceButtons[i]);

    for (size_t i = 4; i < 7; ++i)
    {
        makeToggle (i);
        accessibilityToggleAttachments[i] = std::make_unique<ButtonAttachment> (parameters, specs[i].parameter,
                                                                                *accessibilityToggles[i]);
    }

    generateAttachment = std::make_unique<SliderAttachment> (parameters, ids::generate, face->slider);
    typeAttachment = std::make_unique<SliderAttachment> (parameters, ids::type, typeDial->slider);
    densityAttachment = std::make_unique<SliderAttachment> (parameters, ids::density, densityDial->slider);
    weightAttachment = std::make_unique<SliderAttachment> (parameters, ids::weight, weightBalance->slider);
    harmDensityAttachment = std::make_unique<SliderAttachment> (parameters, ids::harmDensity, harmDial->slider);
}

// Gives the Tab key and screen readers one path through the editor that does not depend on where
// the controls lie. A control left out of this list has no number and comes after the numbered
// ones, in the order the framework derives from its position.
void Editor::assignFocusOrder()
{
    // Transpose, weight and harmonic density share 13. Among equal numbers the framework goes by
    // position on the screen, from top to bottom and then left to right.
    std::vector<std::pair<juce::Component*, int>> order {
        { face.get(), 1 }, { midiDrag.get(), 2 }, { modeDropDown.get(), 3 }, { typeDial.get(), 4 },
        { densityDial.get(), 5 }, { stepsTwin.get(), 6 }, { offsetTwin.get(), 7 }, { accentTwin.get(), 8 },
        { gateTwin.get(), 9 }, { rootBox.get(), 10 }, { scaleToggle.get(), 11 }, { scaleDropDown.get(), 12 },
        { transposeBox.get(), 13 }, { weightBalance.get(), 13 }, { harmDial.get(), 13 },
        { clockModeDropDown.get(), 14 }, { beatDivisionDropDown.get(), 15 }, { polyDropDown.get(), 16 },
        { directionDropDown.get(), 17 }, { swingBox.get(), 18 }, { tieToggle.get(), 19 },
        { accessibilityToggles[0].get(), 20 }, { accessibilityToggles[1].get(), 21 },
        { accessibilityToggles[2].get(), 22 }, { accessibilityToggles[3].get(), 23 }, { voiceTabs.get(), 24 },
        { accessibilityToggles[4].get(), 25 }, { accessibilityToggles[5].get(), 26 },
        { accessibilityToggles[6].get(), 27 }, { sequencerA11y.get(), 28 }, { genParamsA11y.get(), 29 },
        { modMatrixA11y.get(), 30 }, { lfoA11y.get(), 31 }, { slotsA11y.get(), 32 }, { settingsA11y.get(), 33 },
    };

    // Entries whose control was not made are passed over, so the list can name controls that are
    // optional.
    for (auto& [component, position] : order)
        if (component != nullptr)
            component->setExplicitFocusOrder (position);
}

// Called by the two dials when their value changes. It brings the engine's copy, the face and the
// grid up to date and leaves the parameter alone, which the attachment on the dial's slider
// writes.
void Editor::setDialValue (bool isType, int value)
{
    const int v = juce::jlimit (1, 16, value);

    // The engine sees the dial at once, ahead of the next block's copy of the parameters.
    auto& es = processorRef.engineSettings;
    (isType ? es.type : es.density) = v;

    if (face != nullptr)
    {
        auto& shown = isType ? face->shownType : face->shownDensity;
        // An unchanged value neither wakes the face's timer nor repaints it. A timer that is
        // already running is left to run, because starting it again would reset its interval.
        if (shown != v)
        {
            shown = v;
            if (! face->isTimerRunning())
                face->startTimerHz (60);
            face->repaint();
        }
    }

    if (sequencer != nullptr)
        sequencer->repaint();
}

// Sets a parameter from a value in its own units, such as 0 to 100, as one complete user action.
// An id the parameter tree does not know is ignored.
void Editor::setParameterInGesture (const juce::String& id, float value)
{
    if (auto* parameter = processorRef.parameters.getParameter (id))
    {
        const float normalised = parameter->convertTo0to1 (value);
        // Compared as 0 to 1, where one step of a 0 to 100 parameter is 0.01, far above the
        // tolerance, so a real step passes and rounding noise does not. Returning before the
        // gesture opens keeps the host from recording an action that changes nothing.
        if (std::abs (parameter->getValue() - normalised) < 1.0e-6f)
            return;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}
