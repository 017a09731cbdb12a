#pragma once

// The settings drawer.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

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
