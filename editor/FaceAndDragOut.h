#pragma once

// The generate face and the MIDI drag-out icon.

#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The generate button: a face that asks for a new pattern when clicked inside its head. It also
    shows what the engine does: the mouth smiles with the density, the pupils grow with the type,
    it glitches on a generation, flashes a ring after an automatic one, turns once after an import
    and follows the played steps. Its timer runs only while something moves. */
class NewProjectAudioProcessorEditor::FaceComponent : public juce::Component, public juce::Timer
{
public:
    explicit FaceComponent (NewProjectAudioProcessor& processor);
    ~FaceComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What a click in the head, Space or Return and a screen reader's press do: the engine gets
        a request (the host is told of the project's change, not of a parameter's), then
        `afterGenerate` runs. */
    void requestGeneration();

    /** Restarts the glitch when the generate value crosses one half upwards. */
    void generateValueChanged();

    /** Radius of the head, the area that answers a click: 0.4 of the shorter side. */
    float headRadius() const noexcept { return 0.4f * (float) juce::jmin (getWidth(), getHeight()); }

    std::function<void()> afterGenerate;
    NewProjectAudioProcessor& processor;
    juce::Slider slider;
    float lastSliderValue = 0.0f;
    juce::Colour faceColour { juce::Colours::white };
    int shownDensity = 8, shownType = 8;
    float morphDensity = 8.0f, morphType = 8.0f;
    bool eyesClosed = false, jittering = false;
    bool flashing = false;
    float flashProgress = 0.0f;
    bool spinning = false;
    float spinAngle = 0.0f;
    double spinStartMs = 0.0;
    juce::Point<float> lookOffset, lookTarget;
    float tilt = 0.0f, tiltTarget = 0.0f;
    bool looking = false;
    int glitchTicks = 0;
    juce::Point<float> jitter;
};

/** The MIDI export icon: drag the pattern out as MIDI files, or (through its accessibility
    action) save it under a chosen name. The platform calls go through replaceable functions so
    that tests can stand in for the desktop's drag, the save dialog and the screen reader. */
class NewProjectAudioProcessorEditor::MidiDragComponent : public juce::Component,
                                                          public juce::SettableTooltipClient
{
public:
    explicit MidiDragComponent (NewProjectAudioProcessor& processor);
    ~MidiDragComponent() override;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Space or Return: what a screen reader's press does (`onExportRequested`). */
    bool keyPressed (const juce::KeyPress&) override;

    /** Asks for a file name (asynchronously) and writes the lead pattern there. */
    void exportToFile();

    /** Hands the written files to the desktop's drag; `onEnd` runs when that drag is over. False
        when no drag started. Default: the framework's external file drag, which on X11 returns
        at once and ends at the release. */
    std::function<bool (const juce::StringArray& files, std::function<void()> onEnd)> startExternalDrag;
    /** Asks where to save, starting at `initial`; `onChosen` gets the chosen file, or the empty
        file when the user cancelled. Default: the system's save dialog, which itself asks before
        replacing the file the user picked. */
    std::function<void (const juce::File& initial, std::function<void (const juce::File&)> onChosen)> chooseSaveFile;
    /** Asks whether `existing` may be replaced; asked when ".mid" was added to the chosen name
        and a file of that new name exists (the dialog only asked about the name it was given).
        Default: an asynchronous alert window. */
    std::function<void (const juce::File& existing, std::function<void (bool replace)> onAnswer)> askToReplace;
    /** Tells the screen reader the outcome. Default: an announcement through the component's
        accessibility handler, when it has one. */
    std::function<void (const juce::String& text)> announce;
    /** Tells the user that the chosen file could not be written (a screen reader's announcement
        is not spoken everywhere). Default: an asynchronous alert window. */
    std::function<void (const juce::File& target)> showExportFailure;
    /** Where the save dialog starts: the user's music folder, or the home folder where there is
        no music folder (a dialog started in a folder that does not exist saves nowhere). */
    static juce::File exportFolder();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    NewProjectAudioProcessor& processor;
    std::function<void()> onExportRequested;   // what a screen reader's press runs: the file export
    bool dragging = false;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };

    /** The current mouse press has already started its export: one drag, one export. */
    bool exportedThisPress = false;

private:
    void writeChosenFile (const juce::File& target, const juce::MemoryBlock& data);
};
