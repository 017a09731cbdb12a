#pragma once

// The settings drawer.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The settings overlay: theme, octave range, slide and tie, MIDI output, control surfaces and
    the counterpoint outputs. It slides in from the right on its own timer.

    Part of it is child controls that the editor binds to parameters; the rest it draws itself and
    hit-tests against the rectangles stored by the last paint. It never reaches the processor:
    every change leaves through one of the hooks below, and the editor's refresh writes the
    current values back into the mirror fields. Message thread only. */
class NewProjectAudioProcessorEditor::SettingsPanel : public juce::Component, public juce::Timer
{
public:
    SettingsPanel();
    ~SettingsPanel() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** Digits into the channel or transpose cell a click chose; no other key is the drawer's. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;

    /** Creates the rows with their accessible titles and descriptions. */
    void buildControls();
    /** Pushes the three theme colours into the rows and repaints them. */
    void setThemeColours();
    /** Places the rows for the current slide position; shows them only when almost fully in. */
    void layoutRows();

    /** What the drawer's opaque part hides of the siblings painted before the panel, in the
        parent's coordinates, kept a margin of `margin` units inside the drawer's edges (where a
        fractional scale puts an edge inside a pixel the siblings still paint); empty when
        nothing is hidden: the panel is hidden or see-through, or its background is. */
    juce::Rectangle<int> opaqueCover (int margin) const;

    /** Told by the parent from its paint, before its children paint: in the frame painted through
        `frame`, its canvas holds the opaque `colour` alone wherever no sibling lies, so the scrim
        there is one opaque colour. A null `frame` (the parent's paint is over) withdraws it. */
    void noteCanvasPainted (const juce::LowLevelGraphicsContext* frame, juce::Colour colour) noexcept;

    /** The font of every text the panel draws (the plain framework font when empty). */
    juce::Font font (float height) const;

    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    std::function<juce::Font (float height)> fontProvider;

    // Hooks, filled by the editor; an empty one is skipped (the panel's own change still happens).
    std::function<void()> onOpenStateChanged;       // the user asked to close the panel
    std::function<void()> onHidden;                 // the closing slide has finished
    std::function<void()> onMonomeConnect, onMonomeRescan, onLaunchpadConnect, onLaunchpadRescan;
    std::function<void (int)> onSurfaceTypeChanged, onRotationChanged, onBackgroundLevelChanged;
    std::function<void (bool)> onVariBrightChanged;
    std::function<void (int output, int value)> onVoiceChannelChanged, onVoiceTransposeChanged;
    std::function<void (int output, bool muted)> onVoiceMuteChanged;
    std::function<void (juce::String name)> onMidiOutputChosen;

    /** The clock of typed entry, in milliseconds; tests replace it. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    int shownSurface = 1;                       // 0 monome, 1 Launchpad
    bool monomeConnected = false, launchpadConnected = false;
    int rotation = 0;
    bool variBright = false;
    int backgroundLevel = 7;
    int gridWidth = 0, gridHeight = 0;          // 0 while the grid has not reported its size
    int voiceChannels[4] { 1, 2, 3, 4 };
    int voiceTransposes[4] {};
    bool voiceMutes[4] {};
    juce::StringArray launchpadNames, launchpadIds, monomeDeviceIds;
    bool counterpointMode = false, outputChosen = false;
    juce::String statusText;                    // the Launchpad page's status line
    bool open = false;                          // the slide's target
    bool scanning = false;                      // the Rescan pill is lit
    bool closeHover = false;
    bool slideCcOn = false;
    float slidePosition = 1.0f;                 // 0 fully in, 1 fully out

    // Typed entry into a counterpoint row's channel or transpose cell.
    int typingRow = -1;
    bool editIsTranspose = false;      // typed characters go to the transpose, else the channel
    juce::String typedText;
    double lastKeyTime = 0.0;

    // Drags.
    bool levelDragActive = false;
    int levelDragStart = 7;
    int channelDragVoice = -1, channelDragStart = 1;
    int transposeDragVoice = -1, transposeDragStart = 0;

    // Hit areas, stored by the last paint (empty until then).
    juce::Rectangle<int> closeArea, connectArea, rescanArea, checkBoxArea, levelArea;
    juce::Rectangle<int> monomePillArea, launchpadPillArea;
    juce::Rectangle<int> channelAreas[4], muteAreas[4], transposeAreas[4], rotationAreas[4];

    // The rows, made by buildControls.
    std::unique_ptr<TransparentDropDown> themeBox;
    std::unique_ptr<TransparentNumberBox> octaveLowBox, octaveHighBox;
    std::unique_ptr<TextToggle> slideCcToggle;
    std::unique_ptr<TransparentNumberBox> midiChannelBox, slideCcNumberBox;
    std::unique_ptr<TextToggle> tieToggle;
    std::unique_ptr<TransparentDropDown> surfaceDeviceBox;
    std::unique_ptr<TransparentDropDown> midiOutputBox;       // "Host" (id 1), then the ports from id 2

    /** The entry of midiOutputBox for a port the project names that the system lacks: shown,
        selected, and not to be chosen. */
    static constexpr int absentOutputId = 100000;
    static juce::String absentOutputText (const juce::String& portName) { return portName + " (not found)"; }

    static constexpr int drawerLeft = 432;      // the drawer's left edge when fully in
    static constexpr double typingPauseMs = 1200.0;
    static constexpr int rescanLitMs = 150;

    /** Puts the Rescan pill out rescanLitMs after a press. The panel owns it, so a panel closed
        (or a plug-in unloaded) within the delay leaves no callback queued behind it. The
        framework's timer can come early on a busy machine (by as long as its thread slept before
        the start), so the light waits out whatever is left of the delay. */
    struct RescanLight final : public juce::Timer
    {
        std::function<void()> goOut;
        double outAt = 0.0;   // on the framework's millisecond counter

        void light()
        {
            outAt = juce::Time::getMillisecondCounterHiRes() + rescanLitMs;
            startTimer (rescanLitMs);
        }

        void timerCallback() override
        {
            const double left = outAt - juce::Time::getMillisecondCounterHiRes();
            if (left > 0.5)
            {
                startTimer ((int) left + 1);
                return;
            }
            stopTimer();
            if (goOut)
                goOut();
        }
    };
    RescanLight rescanLight;

    /** The rotation that rotation box `index` stands for, -1 for a box not drawn. */
    int rotationOfBox (int index) const noexcept;
    bool squareOrUnknownGrid() const noexcept { return gridWidth == gridHeight || gridWidth == 0; }

private:
    /** Filled in the primary colour when active, else a thin outline: pills, check box, rotation boxes. */
    void drawFrame (juce::Graphics&, juce::Rectangle<float> area, bool active) const;
    void drawPill (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, bool active) const;
    juce::Rectangle<int> drawSectionHeader (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& title) const;
    void drawRowLabel (juce::Graphics&, juce::Rectangle<int> row, const juce::String& text, float alpha) const;
    void drawSurfaceRow (juce::Graphics&, juce::Rectangle<int> row);
    void applyTyped();
    void setChannel (int voice, int channel);
    void setTranspose (int voice, int semitones);
    /** How far the drawer is slid out of view, in canvas units (0 fully in). */
    int slideOffset() const noexcept;
    /** The scrim over `area`: blended, except where the canvas is known to be plain. */
    void paintScrim (juce::Graphics&, juce::Rectangle<int> area, juce::Colour scrim) const;
    /** Lets the siblings below the panel skip painting under its opaque cover while it shows. */
    void coverSiblings (bool cover);

    class CoveredSibling;
    std::vector<juce::Component::SafePointer<juce::Component>> coveredSiblings;
    const juce::LowLevelGraphicsContext* plainCanvasFrame = nullptr;
    juce::Colour plainCanvasColour;

    JUCE_DECLARE_NON_COPYABLE (SettingsPanel)
};
