#pragma once

// The LFO and modulation panel: the modulation matrix of forty amount cells, and per LFO its wave
// selector, sync, division or rate, retrigger, wave display or step editor and shape slider.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

#include <array>
#include <atomic>
#include <memory>

class NewProjectAudioProcessor;

/** An empty popup menu drawn with `owner`'s look-and-feel, after setting the popup colours the
    panels' menus share on it: background, primary text, primary highlight at a quarter. */
juce::PopupMenu makePanelMenu (juce::Component& owner, juce::Colour primary, juce::Colour background);

//==================================================================================================
/** One amount of the modulation matrix, -100..100: a bar from the centre, the amount in the row's
    own units as text. Dragging up raises it by 1.5 per unit of travel; a double-click zeroes it.
    The panel binds it to a hidden slider, which snaps the value and carries it to the parameter. */
class NewProjectAudioProcessorEditor::ModCell : public juce::Component
{
public:
    ModCell() = default;
    ~ModCell() override = default;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The amount as the cell shows it: in the row's units, halves away from zero. */
    static int shownValue (float amount, float targetRange) noexcept;

    std::function<void (float)> onAmountChange;
    /** A press and its release bracket the host's change gesture; the panel fills them. */
    std::function<void()> onGestureBegin, onGestureEnd;
    float amount = 0.0f;
    float targetRange = 100.0f;
    float dragStartY = 0.0f;
    bool hovered = false;
    float dragStartAmount = 0.0f;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour backgroundColour { 0xff1b1b1b };
    juce::Colour secondaryColour { 0xffb1b1b1 };
};

//==================================================================================================
/** The retrigger switch of an LFO: a circular-arrow icon, filled when on. */
class NewProjectAudioProcessorEditor::RetrigButton : public juce::Component
{
public:
    RetrigButton() = default;
    ~RetrigButton() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (bool)> onToggle;
    bool on = false;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour backgroundColour { 0xff1b1b1b };
};

//==================================================================================================
/** One period of an LFO's wave as the engine shapes it, and a dot that follows the LFO's level. */
class NewProjectAudioProcessorEditor::LfoDisplay : public juce::Component
{
public:
    LfoDisplay() = default;
    ~LfoDisplay() override = default;

    void paint (juce::Graphics&) override;

    /** The value -1..1 the display draws for a wave at phase 0..1 under a shape of -100..100. The
        Random and Drunk waves have no fixed curve in the engine: fixed stand-ins are drawn. */
    static float waveValue (int wave, float phase, float shape) noexcept;

    /** Where along the curve the plot for the current bounds puts phase u (0..1). */
    juce::Point<float> curvePoint (float u) const noexcept;
    /** The dot's centre: the curve at `markerPosition`, held at the curve's ends. */
    juce::Point<float> markerPoint() const noexcept;

    int wave = 0;
    float markerPosition = 0.0f;
    float shape = 0.0f;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour secondaryColour { 0xffb1b1b1 };
};

//==================================================================================================
/** The chosen wave as an icon with a drop-down arrow; a click offers the eight waves as a menu of
    icons. The hidden combo box holds the choice for the panel's parameter attachment. */
class NewProjectAudioProcessorEditor::LfoWaveSelector : public juce::Component
{
public:
    LfoWaveSelector();
    ~LfoWaveSelector() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** The menu a click shows; the popup colours are set on the look-and-feel first. */
    juce::PopupMenu buildMenu();
    /** What a closed menu does: a wave id (1..8) selects it, 0 (dismissed) changes nothing. */
    void handleMenuResult (int result);

    /** Draws the icon of wave k (0..7; anything else a flat line) into the box. */
    static void drawWaveIcon (juce::Graphics&, juce::Rectangle<float> box, int k, juce::Colour);

    class WaveMenuItem : public juce::PopupMenu::CustomComponent
    {
    public:
        WaveMenuItem (int index, juce::Colour primary, juce::Colour background);
        ~WaveMenuItem() override = default;
        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;

        int waveIndex = 0;
        juce::Colour primaryColour, backgroundColour;
    };

    juce::ComboBox comboBox;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour backgroundColour { 0xff1b1b1b };
};

//==================================================================================================
/** The sixteen step values of an LFO on the Sequencer wave, shown as stems and edited by click and
    drag; a right click offers three preset shapes. */
class NewProjectAudioProcessorEditor::LfoStepSequencer : public juce::Component
{
public:
    LfoStepSequencer() = default;
    ~LfoStepSequencer() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The step and value a pointer position edits, for a plot in `bounds`. No edit (valid false)
        while the plot has no width or no height to measure against. */
    struct StepEdit
    {
        bool valid = false;
        int step = 0;
        float value = 0.0f;
    };
    static StepEdit editAt (juce::Rectangle<int> bounds, juce::Point<float> position) noexcept;

    juce::PopupMenu buildMenu();
    /** A preset id (1..3) reports its shape (0..2); anything else changes nothing. */
    void handleMenuResult (int result);

    class ShapeItem : public juce::PopupMenu::CustomComponent
    {
    public:
        ShapeItem (int shapeIndex, juce::Colour primary, juce::Colour background);
        ~ShapeItem() override = default;
        void paint (juce::Graphics&) override;
        void getIdealSize (int& idealWidth, int& idealHeight) override;

        int shape = 0;
        juce::Colour primaryColour, backgroundColour;
    };

    std::function<void (int step, float value)> onStepChange;
    std::function<void (int shape)> onShape;
    float steps[16] {};
    int playingStep = -1;
    int activeStepCount = 16;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour backgroundColour { 0xff1b1b1b };
    juce::Colour secondaryColour { 0xffb1b1b1 };

private:
    void edit (const juce::MouseEvent&);
};

//==================================================================================================
/** The LFO and modulation panel. It shows the editor's auto-generate controls, which the editor
    hands it by pointer and still owns. Message thread only. */
class NewProjectAudioProcessorEditor::ModPanel : public juce::Component
{
public:
    ModPanel (NewProjectAudioProcessor& processor, NewProjectAudioProcessorEditor& editor);
    ~ModPanel() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Removes the three controls from the panel and forgets them; their owner calls it before
        it destroys them, and the panel's destructor calls it too. */
    void releaseAutoGenControls();
    /** Makes the three controls children of the panel and lays it out again. */
    void adoptAutoGenControls (TextToggle* toggle, TransparentDropDown* division, juce::Label* caption);
    /** Brings the LFO controls up to date with their parameters and the engine (60 Hz, while the
        panel is shown). */
    void refreshFromParameters();
    void setThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);

    /** Whether matrix row t (0..9) is shown in the current mode. */
    bool isRowShown (int target) const noexcept;
    /** The number of matrix rows the current mode shows. */
    int shownRowCount() const noexcept;

    static constexpr int numTargets = 10, numSources = 4, numCells = numTargets * numSources;

    bool counterpointMode = false;
    bool algoMode = true;
    NewProjectAudioProcessor& processor;
    NewProjectAudioProcessorEditor& editor;
    TextToggle* autoGenToggle = nullptr;
    TransparentDropDown* autoGenDivDropDown = nullptr;
    juce::Label* autoGenCaption = nullptr;
    juce::Colour primaryColour { 0xffffb901 };
    juce::Colour backgroundColour { 0xff1b1b1b };
    juce::Colour secondaryColour { 0xffb1b1b1 };

    std::array<std::unique_ptr<ModCell>, numCells> cells;
    std::array<std::unique_ptr<juce::Slider>, numCells> cellSliders;
    std::array<std::unique_ptr<LfoWaveSelector>, 2> waveSelectors;
    std::array<std::unique_ptr<TransparentDropDown>, 2> divDropDowns;
    std::array<std::unique_ptr<TextToggle>, 2> syncToggles;
    std::array<std::unique_ptr<TransparentNumberBox>, 2> rateBoxes;
    std::array<std::unique_ptr<LfoDisplay>, 2> lfoDisplays;
    std::array<std::unique_ptr<LfoStepSequencer>, 2> stepSequencers;
    std::array<std::unique_ptr<juce::Slider>, 2> shapeSliders;
    FillBarLookAndFeel fillBarLookAndFeel;
    std::array<std::unique_ptr<RetrigButton>, 2> retrigButtons;
    std::array<juce::Label, numTargets> targetLabels;
    std::array<juce::Label, numSources> sourceLabels;
    std::array<juce::Label, 2> lfoLabels;

    // Attachments come after what they bind, so they go first.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numCells> cellAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>, 2> waveAttachments, divAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 2> syncAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 2> rateAttachments, shapeAttachments;

    juce::StringArray targetNames { "Type", "Density", "Steps", "Offset", "Accent",
                                    "Gate", "Root", "Scale", "Weight", "Harm." };
    juce::StringArray sourceNames { "Lfo 1", "Lfo 2", "At", "Vel" };
    /** The width of each target's own range: what a full amount of 100 moves it by. */
    static constexpr float targetRanges[numTargets] = { 16.0f, 16.0f, 16.0f, 16.0f, 100.0f,
                                                        200.0f, 12.0f, 35.0f, 16.0f, 16.0f };

private:
    void buildMatrix();
    void buildStrip (int lfo);
    void waveChanged (int lfo);
    void shapeChanged (int lfo);
    void retrigToggled (int lfo, bool on);
    void stepChanged (int lfo, int step, float value);
    void shapePresetChosen (int lfo, int shape);
    void showSyncedControls (int lfo);
    float rawValue (const juce::String& id, float fallback = 0.0f) const;
    static float stripValue (const std::atomic<float>* value, float fallback = 0.0f) noexcept;
    void beginCellGesture (int index);
    void endCellGesture();

    /** The raw values of each strip's parameters that the refresh reads 60 times a second. */
    struct StripValues
    {
        std::atomic<float>* wave = nullptr;
        std::atomic<float>* sync = nullptr;
        std::atomic<float>* shape = nullptr;
        std::atomic<float>* retrig = nullptr;
    };
    std::array<StripValues, 2> strips;

    // The change gesture of the cell being pressed; last, so it ends before anything it touches goes.
    std::unique_ptr<juce::Slider::ScopedDragNotification> cellGesture;
};
