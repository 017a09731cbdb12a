#pragma once

// The editor's panels: the step grid with its strip and tabs, the modulation, slots and settings
// panels. What is here is what the editor sets, reads and calls; the panels' own drawing and
// editing are still to come.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The 16-step grid. */
class NewProjectAudioProcessorEditor::SequencerComponent : public juce::Component
{
public:
    explicit SequencerComponent (NewProjectAudioProcessor& processor);

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    bool counterpointDisplay = false;
    int editLane = 0;          // 0 note, 1 accent, 2 gate, 3 octave
    bool octaveLane = false;

    void setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);
};

/** The strip above the grid. */
class NewProjectAudioProcessorEditor::SegTrack : public juce::Component
{
public:
    SegTrack() = default;

    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
};

/** A step-lane or section tab, with an optional randomise switch. */
class NewProjectAudioProcessorEditor::EditTab : public juce::Component
{
public:
    EditTab (const juce::String& label, bool hasRandomizeToggle);
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onSelect;
    juce::String label;
    juce::String longName;
    std::unique_ptr<juce::ToggleButton> randomizeToggle;
    bool selected = false;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour secondaryColour { 177, 177, 177 };
};

/** The counterpoint voice tabs (Quirn, Chords, Bass), each with its randomise switch. */
class NewProjectAudioProcessorEditor::CpVoiceTabs : public juce::Component
{
public:
    CpVoiceTabs();
    void resized() override;

    juce::ToggleButton quirnToggle, chordsToggle, bassToggle;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    int selectedVoice = 0;
    std::function<void (int voice)> onVoice;
};

/** The MIDI-input switch of Algo mode. */
class NewProjectAudioProcessorEditor::PianoToggle : public juce::Component
{
public:
    PianoToggle();
    void resized() override;

    juce::ToggleButton button;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
};

/** The LFO and modulation panel. It shows the editor's auto-generate controls, which the editor
    hands it by pointer and still owns. */
class NewProjectAudioProcessorEditor::ModPanel : public juce::Component
{
public:
    ModPanel (NewProjectAudioProcessor& processor, NewProjectAudioProcessorEditor& editor);
    ~ModPanel() override;
    void resized() override;

    /** Removes the three controls from the panel and forgets them; their owner calls it before
        it destroys them, and the panel's destructor calls it too. */
    void releaseAutoGenControls();
    /** Makes the three controls children of the panel and lays it out again. */
    void adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption);
    /** Brings the LFO controls up to date with their parameters. */
    void refreshFromParameters();
    void setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);

    NewProjectAudioProcessor& processor;
    NewProjectAudioProcessorEditor& editor;
    TextToggle* autoGenToggle = nullptr;
    TransparentDropDown* autoGenDivDropDown = nullptr;
    juce::Label* autoGenCaption = nullptr;
    bool counterpointMode = false;
    bool algoMode = false;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    FillBarLookAndFeel fillBarLookAndFeel;
};

/** The preset slots of the current bank. */
class NewProjectAudioProcessorEditor::SlotsPanel : public juce::Component
{
public:
    explicit SlotsPanel (NewProjectAudioProcessor& processor);

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 220, 220, 220 };
    int shownBank = 0;
    int highlightBank = -1, highlightSlot = -1;
    bool accessibleTheme = false;
};

/** The settings overlay: theme, octave range, slide and tie, MIDI output and control surfaces.
    It slides in and out on its own timer. */
class NewProjectAudioProcessorEditor::SettingsPanel : public juce::Component, public juce::Timer
{
public:
    SettingsPanel();
    ~SettingsPanel() override;
    void resized() override;
    void timerCallback() override;

    /** Creates the rows with their accessible titles and descriptions. */
    void buildControls();
    /** Pushes the three theme colours into the rows and repaints them. */
    void setThemeColours();
    /** Places the rows for the current slide position; shows them only when almost fully in. */
    void layoutRows();

    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    std::function<juce::Font (float height)> fontProvider;

    std::function<void()> onOpenStateChanged, onHidden, onMonomeConnect, onMonomeRescan,
                          onLaunchpadConnect, onLaunchpadRescan;
    std::function<void (int)> onSurfaceTypeChanged, onRotationChanged, onBackgroundLevelChanged;
    std::function<void (bool)> onVariBrightChanged;
    std::function<void (int output, int value)> onVoiceChannelChanged, onVoiceTransposeChanged;
    std::function<void (int output, bool muted)> onVoiceMuteChanged;
    std::function<void (juce::String name)> onMidiOutputChosen;

    int shownSurface = 1;                       // 0 monome, 1 Launchpad
    bool monomeConnected = false, launchpadConnected = false;
    int rotation = 0;
    bool variBright = false;
    int backgroundLevel = 7;
    int gridWidth = 16, gridHeight = 8;
    int voiceChannels[4] { 1, 2, 3, 4 };
    int voiceTransposes[4] {};
    bool voiceMutes[4] {};
    juce::StringArray launchpadNames, launchpadIds, monomeDeviceIds;
    bool counterpointMode = false, outputChosen = false;
    juce::String statusText;
    bool open = false;
    int typingRow = -1;
    juce::String typedText;
    bool slideCcOn = false;
    float slidePosition = 1.0f;                 // 0 fully in, 1 fully out

    // The rows, made by buildControls.
    std::unique_ptr<TransparentDropDown> themeBox;
    std::unique_ptr<TransparentNumberBox> octaveLowBox, octaveHighBox;
    std::unique_ptr<TextToggle> slideCcToggle;
    std::unique_ptr<TransparentNumberBox> midiChannelBox, slideCcNumberBox;
    std::unique_ptr<TextToggle> tieToggle;
    std::unique_ptr<TransparentDropDown> surfaceDeviceBox;
    std::unique_ptr<TransparentDropDown> midiOutputBox;       // "Host" (id 1), then the ports from id 2
};
