#pragma once

// The screen-reader layer: the invisible randomise toggles and the overlay layers that carry the
// sequencer, modulation-matrix, LFO, generation-parameter, slots and settings elements. Each
// layer is a thin strip along the top of the canvas that nothing paints and that lets every click
// through to the controls beneath; its elements are invisible proxies in a fixed focus order.

#include "editor/PluginEditor.h"
#include "editor/accessibility/A11yCore.h"
#include "editor/panels/SequencerPanels.h"

#include <array>

#include <functional>
#include <memory>
#include <vector>

class NewProjectAudioProcessor;
struct EditView;

/** An invisible toggle for assistive technology: titled with its name and its state. */
class NewProjectAudioProcessorEditor::A11yToggle : public juce::ToggleButton
{
public:
    A11yToggle (const juce::String& name, const juce::String& description);
    ~A11yToggle() override = default;

    /** Space or Return, with no modifier held, clicks the toggle. */
    bool keyPressed (const juce::KeyPress&) override;

    juce::String toggleName;

private:
    void updateTitle();
};

/** What every layer shares: a plain component that takes no clicks and that screen readers do
    not meet as an element of its own (its proxies are the elements). */
class A11yLayerBase : public juce::Component
{
public:
    A11yLayerBase() { setInterceptsMouseClicks (false, false); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

/** Places elements 6 x 4 in reading order from the top-left corner, wrapping before the right
    edge; missing elements take no place. */
void placeInRows (juce::Component& layer, const std::vector<juce::Component*>& elements);

/** Places elements in a grid of equal columns across the layer and rows of equal whole height
    (at least 1); elementAt may give null for an element that is missing. */
void placeInGrid (juce::Component& layer, int columns, int rows,
                  const std::function<juce::Component* (int column, int row)>& elementAt);

//==================================================================================================
/** One value of one step (note, velocity, gate or octave). Its value is the live pattern cell,
    not a copy: the pattern changes under it (generations, the grid, surfaces, the offset). */
class NewProjectAudioProcessorEditor::SequencerComponent::CellSlider : public QuirnA11y::ProxySlider
{
public:
    CellSlider() = default;

    /** Binds the cell to the grid and to its index (step index / 4, kind index % 4). */
    void configure (SequencerComponent* grid, int index);

    juce::String getTextFromValue (double) override;
    double readValue() const override;
    void writeValue (double newValue) override;
    /** For the note, the next note the cell can show: with the scale on, the next note of the
        scale. */
    double arrowTarget (double current, int direction) const override;

    /** Puts the live cell into the slider without telling anyone. */
    void resync();

    int kind = 0;
    int step = 0;
    SequencerComponent* grid = nullptr;

private:
    int readCell() const;
    void writeCell (double newValue);
};

class NewProjectAudioProcessorEditor::SequencerA11yLayer : public A11yLayerBase
{
public:
    explicit SequencerA11yLayer (SequencerComponent* gridToSpeakFor);
    ~SequencerA11yLayer() override;
    void resized() override;

    SequencerComponent* grid = nullptr;
    std::array<std::unique_ptr<SequencerComponent::CellSlider>, 64> cells;
};

/** The view the editor's grid edits: the lead pattern, or in Counterpoint mode the voice the
    voice tabs show. */
EditView editorEditView (const NewProjectAudioProcessor& processor);

//==================================================================================================
/** What a listener calls the amount of target t (0..9) on source s (0..3), on the layer and on
    the modulation panel's drawn cell alike: "Type from LFO 1", "Harmonic density from velocity". */
juce::String modAmountName (int target, int source);

class NewProjectAudioProcessorEditor::ModMatrixA11yLayer : public A11yLayerBase
{
public:
    class MatrixCell : public QuirnA11y::ProxySlider
    {
    public:
        ~MatrixCell() override = default;
        juce::String getTextFromValue (double value) override;

        juce::String cellName;
    };

    explicit ModMatrixA11yLayer (juce::AudioProcessorValueTreeState& state);
    ~ModMatrixA11yLayer() override;
    void resized() override;

    std::array<std::unique_ptr<MatrixCell>, 40> cells;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 40> attachments;
};

//==================================================================================================
/** The two proxy kinds of the LFO and generation-parameter layers. */
class A11yChoiceProxy : public QuirnA11y::ProxySlider
{
public:
    juce::String getTextFromValue (double value) override;

    juce::String name;
    juce::StringArray choices;
};

class A11yValueProxy : public QuirnA11y::ProxySlider
{
public:
    juce::String getTextFromValue (double value) override;

    juce::String name;
    juce::String suffix;
};

/** A layer whose elements are each bound to one parameter. */
class A11yParameterLayer : public A11yLayerBase
{
public:
    explicit A11yParameterLayer (juce::AudioProcessorValueTreeState& state) : parameters (state) {}
    ~A11yParameterLayer() override;

    juce::AudioProcessorValueTreeState& parameters;
    std::vector<std::unique_ptr<juce::Component>> elements;
    std::vector<juce::Component*> focusList;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

protected:
    void addChoice (const juce::String& parameterId, const juce::String& name, const juce::String& description,
                    const juce::StringArray& choices);
    void addValue (const juce::String& parameterId, const juce::String& name, const juce::String& description,
                   double minimum, double maximum, double step, const juce::String& suffix);
    void addToggle (const juce::String& parameterId, const juce::String& name, const juce::String& description);

private:
    void addProxy (const juce::String& parameterId, std::unique_ptr<QuirnA11y::ProxySlider> proxy,
                   const juce::String& description);
};

class NewProjectAudioProcessorEditor::LfoA11yLayer : public A11yParameterLayer
{
public:
    using ChoiceProxy = A11yChoiceProxy;
    using ValueProxy = A11yValueProxy;

    explicit LfoA11yLayer (juce::AudioProcessorValueTreeState& state);
    void resized() override;
};

class NewProjectAudioProcessorEditor::GenParamsA11yLayer : public A11yParameterLayer
{
public:
    using ChoiceProxy = A11yChoiceProxy;
    using ValueProxy = A11yValueProxy;

    explicit GenParamsA11yLayer (juce::AudioProcessorValueTreeState& state);
    void resized() override;
};

//==================================================================================================
class NewProjectAudioProcessorEditor::SlotsA11yLayer : public A11yLayerBase
{
public:
    /** The bank shown, which the panel shows too: setting it only looks at another bank, as a
        click on the panel's tab does, and writes no parameter. */
    class BankProxy : public QuirnA11y::ProxySlider
    {
    public:
        juce::String getTextFromValue (double value) override;
        double readValue() const override;
        void writeValue (double newValue) override;

        SlotsA11yLayer* layer = nullptr;
    };

    class SlotAction : public juce::Component
    {
    public:
        SlotAction (SlotsA11yLayer& owner, int slotIndex, int kindIndex);
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        /** Space or Return carries the action out, as a screen reader's press does. */
        bool keyPressed (const juce::KeyPress&) override;

        /** "Slot 3 recall, filled". */
        juce::String phrase() const;

        SlotsA11yLayer* layer = nullptr;
        int slot = 0;
        int kind = 0;
    };

    SlotsA11yLayer (NewProjectAudioProcessor& p, ShownSlotBank& bankShown);
    ~SlotsA11yLayer() override;
    void resized() override;

    /** Carries the action out on the selected bank and announces the result. */
    void performSlotAction (SlotAction& action);
    /** The selected bank 0..7: the bank shown. */
    int selectedBank() const;
    /** Every action's filled or empty state may have changed. */
    void refreshActionTitles();
    /** The bank shown changed: the bank element reads it, every action addresses it. */
    void bankShownChanged();

    NewProjectAudioProcessor& processor;
    ShownSlotBank& bankShown;
    std::unique_ptr<BankProxy> bankProxy;
    std::array<std::unique_ptr<SlotAction>, 80> actions;
};

//==================================================================================================
class NewProjectAudioProcessorEditor::SettingsA11yLayer : public A11yLayerBase
{
public:
    class ParamProxy : public juce::Slider
    {
    public:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        juce::String getTextFromValue (double value) override;
        /** The arrow keys step the value through `setFromUser`. */
        bool keyPressed (const juce::KeyPress&) override;

        /** Sets the value as a screen reader does: one change gesture, then the user hook. */
        void setFromUser (double value);

        juce::String proxyTitle;
        std::function<juce::String (double)> valueText;
        std::function<void (double)> onUserChange;
    };

    class ToggleProxy : public ParamProxy
    {
    public:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        /** Space or Return presses it; the arrows step it like any other element. */
        bool keyPressed (const juce::KeyPress&) override;
        void press();
    };

    class ActionProxy : public juce::Component
    {
    public:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        /** Space or Return runs the action, as a screen reader's press does. */
        bool keyPressed (const juce::KeyPress&) override;

        std::function<void()> action;
    };

    SettingsA11yLayer (NewProjectAudioProcessor& p, juce::AudioProcessorValueTreeState& state);
    ~SettingsA11yLayer() override;
    void resized() override;

    ParamProxy& addParamProxy (const juce::String& parameterId, const juce::String& title,
                               const juce::String& description, std::function<juce::String (double)> valueText,
                               double minimum, double maximum, double step);

    /** The text of the device element and of the MIDI output element for a value. */
    juce::String deviceText (double value) const;
    juce::String portText (double value) const;

    std::function<void()> onRescanRequested;
    std::vector<std::unique_ptr<ParamProxy>> proxies;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
    std::unique_ptr<ActionProxy> rescanElement;
    int rescanPosition = 3;
    NewProjectAudioProcessor& processor;
    std::function<void (int)> onSurfaceTypeRequested;
    std::function<void (bool)> onConnectRequested;
    std::function<void (int)> onSurfaceDeviceRequested;
    std::function<void (int)> onMidiOutputRequested;
    std::function<void (int)> onRotationRequested;
    std::function<void (bool)> onVariBrightRequested;
    std::function<void (int)> onBackgroundLevelRequested;

private:
    juce::AudioProcessorValueTreeState& parameters;
    int nextFocusOrder = 1;

    ParamProxy& addProxy (std::unique_ptr<ParamProxy> proxy, const juce::String& parameterId,
                          const juce::String& title, const juce::String& description,
                          std::function<juce::String (double)> valueText, double minimum, double maximum,
                          double step);
};
