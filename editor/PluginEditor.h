#pragma once

#include "editor/UiFont.h"
#include "editor/panels/ThemeEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NewProjectAudioProcessor;

/** The plug-in window's content. It draws a fixed design canvas 732 units wide, scaled uniformly
    to the window, and owns every component in it: the generate face, the dials and value
    controls, the sequencer grid with its tabs, the modulation, slots and settings panels, the
    screen-reader layers and a hidden set of plain framework controls kept for their values.
    The controls, panels and layers are nested classes; their definitions live in
    editor/EditorControls.h, editor/panels/Panels.h and editor/accessibility/A11yLayers.h.
    Everything here runs on the message thread. */
class NewProjectAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Timer,
                                       public juce::DragAndDropContainer,
                                       public juce::FileDragAndDropTarget
{
public:
    // ------------------------------------------------------------------ nested classes
    class TransparentNumberBox;
    class TransparentDropDown;
    class DirectionDropDown;
    class PolyDropDown;
    class TextToggle;
    class ClickButton;
    class StepsUI;
    class OffsetUI;
    class AccentUI;
    class GateUI;
    class ArcDial;
    class WeightBalance;
    class HarmDensityDial;
    class FaceComponent;
    class MidiDragComponent;

    class SequencerComponent;
    class SegTrack;
    class EditTab;
    class CpVoiceTabs;
    class PianoToggle;
    class ModPanel;
    class SlotsPanel;
    class ShownSlotBank;
    class SettingsPanel;
    class ThemeWindow;

    class A11yToggle;
    class SequencerA11yLayer;
    class ModMatrixA11yLayer;
    class LfoA11yLayer;
    class GenParamsA11yLayer;
    class SlotsA11yLayer;
    class SettingsA11yLayer;

    /** The look-and-feel installed on the editor: the UI font for labels, combo boxes and menus,
        theme-coloured popup menus and combo boxes, and an invisible resize corner. */
    class JakartaLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        juce::Colour primaryColour { 255, 185, 1 };
        juce::Colour backgroundColour { 27, 27, 27 };
        juce::Colour secondaryColour { 177, 177, 177 };

        juce::Font getLabelFont (juce::Label&) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getPopupMenuFont() override;
        int getPopupMenuBorderSize() override;
        int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                                 const juce::PopupMenu::Options&) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                                bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                const juce::String& text, const juce::String& shortcutKeyText,
                                const juce::Drawable* icon, const juce::Colour* textColour) override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                           int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
        void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    };

    /** The look-and-feel of the modulation panel's fill-bar sliders: a thin vertical track and a
        flat thumb. */
    class FillBarLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        juce::Colour primaryColour { 255, 185, 1 };
        juce::Colour backgroundColour { 27, 27, 27 };

        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    };

    // ------------------------------------------------------------------ construction
    explicit NewProjectAudioProcessorEditor (NewProjectAudioProcessor&);
    ~NewProjectAudioProcessorEditor() override;

    // juce::AudioProcessorEditor
    /** The host's scale: each pixel of the editor now takes that much of the screen, so the
        canvas is fitted to the screen again. */
    void setScaleFactor (float newScale) override;

    // juce::Component
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    /** The keyboard has come into the editor or left it. */
    void focusOfChildComponentChanged (FocusChangeType) override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    // juce::Timer
    void timerCallback() override;

    // ------------------------------------------------------------------ layout
    /** Stores the canvas height, fits the scale to the screen, saves the section flags in the
        processor and resizes the window to the scaled canvas (or lays out again when the size
        does not change). */
    void setBaseHeight (int height);
    /** Makes the requested sections current and resizes to their canvas height. */
    void updateLayoutHeight();
    /** The canvas height of the current sections and mode. */
    int sectionHeight() const noexcept;
    /** Takes `scale` and the window's present size as the user's choice, and saves the scale. */
    void chooseScale (float scale);
    /** The largest window the screen holds, in the editor's own pixels: nineteen twentieths of
        the usable area of the display the editor is on, both ways, at the scale the host and the
        window system draw the editor. None without a display. */
    std::optional<juce::Point<float>> screenRoom() const;

    // ------------------------------------------------------------------ tabs, sections, mode
    void selectEditTab (int tab);
    void toggleExpanded();
    void toggleModPanel();
    void toggleSlotsPanel();
    void toggleSlotsTab();
    void toggleSettings();
    void closeSettings();
    void modeChanged();

    // ------------------------------------------------------------------ themes
    void buildThemeList();
    void loadUserThemes();
    void saveUserThemes();
    void populateThemeDropdown();
    void applyTheme (int index);
    void applyThemeColours();
    void updateDropdownColours();
    /** Colours the "scale" and "autoGenDiv" drop-downs after their switches whatever they showed
        before: for when something else has just given them the full colour. */
    void recolourSwitchedDropdowns();

    // ------------------------------------------------------------------ accessibility
    /** Takes the plain framework widgets under `parent` out of keyboard and screen-reader reach,
        leaving the grid, the layers and the accessibility toggles alone. */
    void pruneAccessibility (juce::Component& parent);

    // ------------------------------------------------------------------ state
    NewProjectAudioProcessor& processorRef;

    std::vector<ThemeEntry> themes;
    int currentThemeIndex = 0;
    int builtInThemeCount = 0;
    int pendingThemeDelete = -1;

    // Refresh state (the 60 Hz timer).
    juce::StringArray knownMidiOutputs, knownLaunchpadIds;
    /** The port the output waited for when the MIDI output box was last filled; empty none. */
    juce::String waitingOutputShown;
    int lastPlayStep = -1;
    int seenAutoGenCount = 0, seenGenerationCount = 0, seenSlotChangeCount = 0, seenImportCount = 0;
    int rescanCountdown = 0, rescanInterval = 30;
    bool rescanMidiNext = false;
    bool shownScaleEnabled = false, shownAutoGen = false;
    juce::Colour shownPrimary;

    // Sections and settings.
    bool modPanelOpen = false, slotsPanelOpen = false, expanded = false, anySectionOpen = false;
    bool requestedExpanded = false, requestedModPanel = false, requestedSlotsPanel = false;
    bool settingsOpen = false, layoutPending = false, dropHover = false;

    // The design canvas: a fixed width, and the height of the layout with every section closed.
    static constexpr int designWidth = 732;
    static constexpr int defaultCanvasHeight = 291;

    float uiScale = 1.0f, canvasOffsetX = 0.0f, canvasOffsetY = 0.0f;
    int baseHeight = defaultCanvasHeight;

    // The scale the user chose (a resize by the host or the corner, the double-click, the saved
    // state), kept apart from `uiScale`, which a tall layout or a small screen may have shrunk to
    // fit the screen: a layout the screen holds goes back to it. The window size and canvas
    // height it was chosen at give that layout its size back to the pixel. The processor saves
    // this scale once the user chooses one; until then it keeps the scale the project had.
    float chosenScale = 1.0f;
    juce::Point<int> chosenSize { -1, -1 };
    int chosenBaseHeight = 0;
    // Set while the layout sizes the window itself, so that size is not taken for a choice.
    bool sizingToLayout = false;
    juce::Point<int> laidOutSize { -1, -1 };   // the window size of the last layout

    // Theme editor.
    std::unique_ptr<juce::Component> themeWindow;
    ThemeEntry previewBackup;
    bool previewActive = false;

    JakartaLookAndFeel jakartaLookAndFeel;

    juce::Colour appliedPrimary { 255, 185, 1 }, appliedBackground { 27, 27, 27 }, appliedSecondary { 177, 177, 177 };
    juce::Colour themePrimary { 255, 185, 1 }, themeBackground { 27, 27, 27 }, themeSecondary { 177, 177, 177 };

    juce::StringArray glitchTexts { "RANDOM", "xANDOM", "RxNDOM", "RAxDOM", "RANxOM", "RANDxM", "RANDOx", "AANDxO",
                                    "ACNxOM", "ACxEOM", "AxEEOM", "xACEOM", "AxCEEM", "AAxIEM", "AACxxx", "xACIDx" };

    int currentMode = 0;
    int selectedLane = 0;

    // ------------------------------------------------------------------ children
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<FaceComponent> face;
    std::unique_ptr<SequencerComponent> sequencer;
    std::unique_ptr<SequencerA11yLayer> sequencerA11y;
    std::unique_ptr<ModMatrixA11yLayer> modMatrixA11y;
    std::unique_ptr<LfoA11yLayer> lfoA11y;
    std::unique_ptr<GenParamsA11yLayer> genParamsA11y;
    std::unique_ptr<ShownSlotBank> shownSlotBank;   // read by the slots layer and panel
    std::unique_ptr<SlotsA11yLayer> slotsA11y;
    std::unique_ptr<ArcDial> typeDial;
    std::unique_ptr<ArcDial> densityDial;
    std::unique_ptr<WeightBalance> weightBalance;
    juce::Label weightCaption;
    std::unique_ptr<HarmDensityDial> harmDial;
    juce::Label harmCaption;
    std::unique_ptr<SegTrack> segTrack;
    std::array<std::unique_ptr<EditTab>, 6> editTabs;   // Note, Accent, Gate, Oct, Mod, Slots
    std::unique_ptr<CpVoiceTabs> voiceTabs;
    std::unique_ptr<ModPanel> modPanel;
    std::unique_ptr<SlotsPanel> slotsPanel;

    // The hidden mirror set: plain framework controls that are never given a size.
    juce::Label themeLabel;
    juce::ComboBox themeBox;
    juce::Label modeLabel;
    juce::ComboBox modeBox;
    juce::ComboBox scaleBox;
    juce::ToggleButton scaleButton { "Scale" };
    juce::Label clockLabel;
    juce::ComboBox clockBox;
    juce::Slider rootSlider;
    juce::Label rootLabel;
    juce::Slider accentSlider;
    juce::Label accentLabel;
    juce::Slider gateSlider;
    juce::Label gateLabel;
    juce::ToggleButton tieButton { "Tie" };
    juce::Label divLabel;
    juce::ComboBox divBox;
    juce::Slider octaveLowSlider;
    juce::Label octaveLowLabel;
    juce::Slider octaveHighSlider;
    juce::Label octaveHighLabel;
    juce::Slider stepsSlider;
    juce::Label stepsLabel;
    juce::Slider offsetSlider;
    juce::Label offsetLabel;
    juce::Slider transposeSlider;
    juce::Label transposeLabel;
    juce::Slider swingSlider;
    juce::Label swingLabel;
    juce::Slider resetSlider;
    juce::Label resetLabel;
    juce::Label dirLabel;
    juce::ComboBox dirBox;
    juce::ToggleButton midiInButton { "MIDI In" };

    std::unique_ptr<MidiDragComponent> midiDrag;
    juce::TooltipWindow tooltipWindow { this, 600 };

    // Header row.
    std::unique_ptr<TransparentDropDown> modeDropDown;
    std::unique_ptr<PianoToggle> pianoToggle;
    std::unique_ptr<TransparentNumberBox> rootBox;
    std::unique_ptr<TextToggle> scaleToggle;
    std::unique_ptr<TransparentDropDown> scaleDropDown;
    std::unique_ptr<TransparentNumberBox> transposeBox;

    // Value columns.
    std::unique_ptr<StepsUI> stepsTwin;
    std::unique_ptr<OffsetUI> offsetTwin;
    std::unique_ptr<AccentUI> accentTwin;
    std::unique_ptr<GateUI> gateTwin;
    std::unique_ptr<TransparentNumberBox> stepCountBox;
    std::unique_ptr<TransparentNumberBox> offsetBox;
    std::unique_ptr<TransparentNumberBox> accentBox;
    std::unique_ptr<TransparentNumberBox> gateBox;

    // Captions of the middle area and the bottom row.
    juce::Label stepsCaption, offsetCaption, accentCaption, gateCaption, typeCaption, densityCaption;
    juce::Label divCaption, clockCaption, resetCaption, dirCaption, tieCaption, swingCaption;

    // Bottom row.
    std::unique_ptr<TransparentDropDown> beatDivisionDropDown;
    std::unique_ptr<TransparentDropDown> clockModeDropDown;
    std::unique_ptr<PolyDropDown> polyDropDown;
    std::unique_ptr<DirectionDropDown> directionDropDown;
    std::unique_ptr<TextToggle> tieToggle;
    std::unique_ptr<TransparentNumberBox> swingBox;

    // Auto generation and jitter (the modulation panel shows the first three).
    juce::Label autoGenCaption, jitterCaption;
    std::unique_ptr<TextToggle> autoGenToggle;
    std::unique_ptr<ButtonAttachment> autoGenAttachment;
    std::unique_ptr<TransparentDropDown> autoGenDivDropDown;
    std::unique_ptr<ComboBoxAttachment> autoGenDivAttachment;
    std::unique_ptr<TransparentNumberBox> jitterBox;
    std::unique_ptr<SliderAttachment> jitterAttachment;
    std::unique_ptr<TextToggle> lfoStepModeToggle;

    // Header buttons, settings panel and its screen-reader layer.
    std::unique_ptr<ClickButton> expandButton;
    std::unique_ptr<ClickButton> modPanelButton;
    std::unique_ptr<ClickButton> slotsPanelButton;
    std::unique_ptr<SettingsPanel> settingsPanel;
    std::unique_ptr<SettingsA11yLayer> settingsA11y;
    std::unique_ptr<ClickButton> settingsButton;

    // Attachments of the settings panel's rows, after the panel.
    std::unique_ptr<SliderAttachment> settingsOctaveLowAttachment, settingsOctaveHighAttachment;
    std::unique_ptr<ButtonAttachment> slideCcAttachment;
    std::unique_ptr<SliderAttachment> slideCcNumAttachment, midiOutChannelAttachment;

    juce::Label modeCaption, rootCaption, scaleCaption, transposeCaption;

    juce::StringArray noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Attachments, each after the control it binds.
    std::unique_ptr<ButtonAttachment> lfoStepModeAttachment;
    std::unique_ptr<ButtonAttachment> settingsTieAttachment;
    std::unique_ptr<SliderAttachment> rootAttachment, accentAttachment, gateAttachment;
    std::unique_ptr<ButtonAttachment> tieAttachment;
    std::unique_ptr<ComboBoxAttachment> beatDivisionAttachment;
    std::unique_ptr<SliderAttachment> mirrorOctaveLowAttachment, mirrorOctaveHighAttachment;
    std::unique_ptr<SliderAttachment> stepCountAttachment, offsetAttachment, transposeAttachment, swingAttachment;
    std::unique_ptr<SliderAttachment> polymeterResetAttachment;
    std::unique_ptr<ComboBoxAttachment> directionAttachment;
    std::unique_ptr<ButtonAttachment> midiInputAttachment;
    std::unique_ptr<ComboBoxAttachment> modeAttachment, scaleAttachment;
    std::unique_ptr<ButtonAttachment> scaleEnabledAttachment;
    std::unique_ptr<ComboBoxAttachment> clockModeAttachment;
    std::array<std::unique_ptr<ButtonAttachment>, 4> editTabAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, 3> voiceTabAttachments;

    std::array<std::unique_ptr<A11yToggle>, 7> accessibilityToggles;
    std::array<std::unique_ptr<ButtonAttachment>, 7> accessibilityToggleAttachments;

    std::unique_ptr<SliderAttachment> generateAttachment, typeAttachment, densityAttachment;
    std::unique_ptr<SliderAttachment> weightAttachment, harmDensityAttachment;

    // ------------------------------------------------------------------ refresh and window fitting
    // Last seen by the refresh: the inputs of the grid's picture at its last repaint (play step,
    // transport, the six effective values, tie, scale switch, effective scale, transpose, voice
    // view, effective root), starting with values no state has so the first tick repaints.
    std::array<int, 14> gridSnapshot { makeUnseenGridSnapshot() };
    // The connected flag of the chosen surface's controller at the last tick; "surfaceConnect"
    // follows its changes only, so a connection still waiting for its device is not undone.
    bool seenSurfaceConnected = isSurfaceControllerConnected();

    // Host window fitting: sizes of the native window and of the host window that holds it, in
    // physical pixels; (-1, -1) until seen.
    juce::Point<int> lastWindowSize { -1, -1 }, lastHostSize { -1, -1 }, followedHostSize { -1, -1 };
    bool hostResized = false, sizeMismatch = false;
    int hostStableTicks = 0;
    juce::Point<int> aspectReference { -1, -1 }, seenWindowSize { -1, -1 };
    int windowStableTicks = 0;
    juce::Point<int> aspectRequest { -1, -1 };
    int aspectRequestTicks = 0;
    juce::Point<int> aspectSettled { -1, -1 };

    static std::array<int, 14> makeUnseenGridSnapshot() noexcept;
    bool isSurfaceControllerConnected() const;
    /** The first steps of every tick: the host's display scale, host resizes and the window's
        proportion. */
    void fitToHostWindow();
    void applyHostDisplayScale();
    /** Follows a resize of the host window; true when it resized this tick. */
    bool followHostWindow (int w, int h, int pw, int ph, juce::Component& outer, bool clapHost);
    void keepWindowProportion (int w, int h, int pw, int ph, juce::Component& outer, bool clapHost);
    /** Resizes `target` (and the editor inside it) by the ratio of the host window to ours. */
    void scaleWindowTo (juce::Component& target, int w, int h, int pw, int ph);
    void refreshMode (int mode);
    void refreshEffectiveValues (int playStep);
    void refreshFaceLook (int playStep);
    void refreshSettingsPanelState();
    void followSurfaceConnection();
    void rescanDevices();


    // ------------------------------------------------------------------ controls, face, drag-out, file drop

    // ------------------------------------------------------------------ grid, tabs, modulation and slots panels
    // The modulation panel's parts (editor/panels/ModPanel.h).
    class ModCell;
    class RetrigButton;
    class LfoDisplay;
    class LfoWaveSelector;
    class LfoStepSequencer;

    // ------------------------------------------------------------------ settings drawer and actions
    // What the settings screen-reader layer asks for; each acts as the matching panel control.
    /** Shows page clamp(type, 0, 1) and switches the surface to `type`. */
    void settingsSurfaceTypeRequested (int type);
    /** Connects or disconnects the shown page's surface when it is not in the wanted state. */
    void settingsConnectRequested (bool wanted);
    /** Rescans the surface the connection manager has active. */
    void settingsRescanRequested();
    /** Selects device `choice` (1-based; 0 none); on the monome page also connects it. */
    void settingsSurfaceDeviceRequested (int choice);
    /** 0 or less: the host; 1..n: the n-th MIDI output port; larger: nothing. */
    void settingsMidiOutputRequested (int choice);
    void settingsRotationRequested (int rotation);
    void settingsVariBrightRequested (bool on);
    void settingsBackgroundLevelRequested (int level);
    /** The CC-on-slide toggle changed: recolours the slide CC and channel boxes. */
    void refreshSlideColours();
    /** Raised while a monome device-list refresh is posted, so a burst of reports refreshes once.
        Shared with the posted call, which may outlive the editor. */
    std::shared_ptr<std::atomic<bool>> monomeListRefreshPending = std::make_shared<std::atomic<bool>> (false);
    /** Refreshes the device drop-down a few times after opening, while devices still announce
        themselves. Owned, so it goes with the editor: a one-shot timer of the framework's would
        outlive an editor closed (or a plug-in unloaded) before it fired, and leak. */
    std::unique_ptr<juce::Timer> deviceListRetries;

    // ------------------------------------------------------------------ themes and theme editor
    class ThemeEditor;

    /** The user themes a "userThemes" text holds, in its order: lines "name|argb|argb|argb", each
        ended by a line feed or a carriage return and line feed; other lines are skipped, colours
        read from their hexadecimal digits. At most maxUserThemes are
        taken, names cut to maxThemeNameLength. */
    static std::vector<ThemeEntry> parseUserThemes (const juce::String& text);
    /** The "userThemes" text of the user themes among `list` (built-ins are left out). */
    static juce::String formatUserThemes (const std::vector<ThemeEntry>& list);
    /** A name as it is stored: separators and line breaks become spaces, trimmed, cut to the
        longest name, "Custom" when nothing is left. */
    static juce::String cleanThemeName (const juce::String& name);
    static constexpr int maxUserThemes = 1000;       // ids stay below the "+  New theme" id
    static constexpr int maxThemeNameLength = 64;
    static constexpr int newThemeItemId = 100000;

    /** Stores the colours under the name (a user theme of that name, in any letter case, takes
        them) and applies the theme. False when the list is full and the name is new: then
        nothing is stored or applied. */
    bool saveUserTheme (const juce::String& name, juce::Colour primary, juce::Colour background, juce::Colour secondary);
    /** Tells the user that a theme could not be saved because the list is full. */
    void showThemeListFull();
    void deleteUserTheme (int index);
    void confirmDeleteUserTheme (int index);
    /** The theme dropdown's choice: a theme, or "+  New theme". */
    void themeDropdownChanged();
    void beginThemePreview();
    void previewThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);
    void revertThemePreview();
    /** The dropdown's rows are made once per list: the current theme's row is marked anew. */
    void markCurrentThemeRow();
    void openThemeEditor();
    void closeThemeEditor();
    void cancelThemeEditor();

    /** An alert while it is open; deleted with the editor. */
    struct OpenAlert
    {
        juce::Component::SafePointer<juce::Component> window;
        ~OpenAlert() { delete window.getComponent(); }
    };
    OpenAlert themeDeleteAlert, themeListFullAlert;

    // ------------------------------------------------------------------ screen-reader layer
    /** Once the editor has a window, makes every element's handler at once: a handler sets its
        control up (keyboard focus among it) when first made, and Tab must reach the same stops
        whether or not a screen reader has asked yet. */
    void parentHierarchyChanged() override;
    /** The framework makes a new resize corner whenever the size limits change; each one is kept
        out of screen-reader reach, since a listener has no way to drag it. */
    void childrenChanged() override;


    // ------------------------------------------------------------------ keyboard after a click
    class ClickKeyboard;

private:
    void buildControls();
    void buildMirrorSet();
    void buildMirrorRest();
    void configureSettingsPanel();
    void fillMidiOutputBox();
    void installSettingsHooks();
    void installSurfaceHooks();
    void applyInitialSurfaceState();
    void refreshDeviceDropDown();
    void listMonomeDevices();
    void listLaunchpadPairs (juce::StringArray& names, juce::StringArray& ids);
    void connectMonomeDevice (const juce::String& id);
    void fillDeviceBox (const juce::StringArray& names);
    void installSettingsA11yHooks();
    void createAttachments();
    void assignFocusOrder();
    void setDialValue (bool typeDialChanged, int value);
    void zeroModAmountsForMode (int mode);
    /** Tells the modulation panel, the grid and the voice tabs which mode the editor shows. */
    void showModeInPanels (int mode);
    void setParameterInGesture (const juce::String& id, float value);
    void layoutChildren (int canvasHeight);
    /** Half to four times the design width, and no more than `room` where there is one: the
        resize corner and a host's size stop at the screen. */
    void applyResizeLimits (const std::optional<juce::Point<float>>& room);
    /** Remembers a scale as the user's choice, with the window size and canvas height it goes
        with, without saving it. */
    void rememberChoice (float scale, juce::Point<int> size);
    void showPanelSection (juce::Component* panel, EditTab* tab, ClickButton* button, bool open);
    void applyTransformToChildren();

    juce::WeakReference<juce::Component> weakThis() { return juce::WeakReference<juce::Component> (this); }

    // Last: it watches the children, so it goes before any of them.
    std::unique_ptr<ClickKeyboard> clickKeyboard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewProjectAudioProcessorEditor)
};

/** Reads the size of the editor's native window and of the host window that holds it (how: see
    editor/HostWindowGeometry.h). False when there is no peer, no X server, no such window or no
    host parent (the window sits on the root window). */
bool queryHostWindowGeometry (juce::ComponentPeer* peer, int& width, int& height, int& parentWidth,
                              int& parentHeight);
