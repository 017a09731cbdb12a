#pragma once

// The step grid, the strip above it and the edit and voice tabs. Message thread only.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"
#include "engine/PatternStore.h"

#include <vector>

class NewProjectAudioProcessor;

/** The sixteen-step grid: a piano roll of twelve pitch-class rows by sixteen step columns that
    shows every property of a step at once (the note as the bar's row, the gate as its width,
    the accent as its opacity, ties as bars across columns, and on the octave lane the octave in
    a strip under the roll). A press or drag edits the lane the edit tabs chose. In Counterpoint
    mode it shows and edits the voice the voice tabs chose.

    The grid reads and writes only through the processor's view-taking step accessors, always
    with its own view: what the editor shows never steers what the lead pattern plays. */
class NewProjectAudioProcessorEditor::SequencerComponent : public juce::Component
{
public:
    class CellSlider;
    explicit SequencerComponent (NewProjectAudioProcessor& processor);
    ~SequencerComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    /** What one column shows: the display pitch class 0..11, the accent class, the gate class
        and the display octave. */
    struct Column
    {
        int pitchClass = 0, velocityClass = 0, gateClass = 0, octave = 0;
    };

    /** A run of tied steps, drawn as one bar. */
    struct TieSpan
    {
        int start = 0, length = 0, pitchClass = 0, octave = 0;

        bool operator== (const TieSpan& o) const noexcept
        {
            return start == o.start && length == o.length && pitchClass == o.pitchClass && octave == o.octave;
        }
    };

    /** The grid's geometry at a size, and where a point lands in it. Every position becomes an
        index through a clamp in floating point first, so no position (far outside the grid, or
        on a grid of no size) can make an out-of-range conversion. */
    struct Geometry
    {
        float width = 0, height = 0;
        float strip = 0;     // the octave strip's height: 20 when shown, else 0
        float lane = 0;      // the roll's height
        float column = 0;    // width / 16
        float row = 0;       // lane / 12

        static Geometry of (float width, float height, bool octaveStrip) noexcept;

        /** The column 0..15 under x; -1 when the grid has no width. */
        int columnAt (float x) const noexcept;
        /** The pitch class 0..11 under y (C at the bottom row, B at the top); above the roll B,
            below it C; -1 when the roll has no height. */
        int pitchClassAt (float y) const noexcept;
        /** The accent class under y: the roll's lower third 0, its middle third 1, its upper
            third 2; -1 when the roll has no height. */
        int accentClassAt (float y) const noexcept;
        /** The gate value (30 short, 70 medium, 127 long) for x read within `columnIndex`;
            -1 when the grid has no width. */
        int gateValueAt (float x, int columnIndex) const noexcept;
        /** The octave the strip's four 5-unit bands read at y, top down +2, +1, 0, -1 (above the
            strip +2, below it -1). */
        int octaveAt (float y) const noexcept;
        /** True when a press at y lands on the octave strip (only while it is shown). */
        bool inOctaveStrip (float y) const noexcept;
    };

    /** The tied runs among the first `stepCount` columns: two or more neighbouring long (gate
        class 3), sounding steps of the same pitch class and octave. Empty with ties off. */
    static std::vector<TieSpan> computeTieSpans (const Column (&columns)[16], int stepCount, bool tieMode);

    /** Which of the twelve rows are drawn light: with the scale switch on, the tones of the
        scale `intervals` on `root` when they name at least one but not all twelve pitch
        classes; otherwise the white keys of a piano (every row but `blackKeys`). */
    static void lightRows (bool scaleEnabled, const std::vector<int>& intervals, int root, const int (&blackKeys)[5],
                           bool (&light)[12]) noexcept;

    /** The view the grid shows and edits: the lead pattern outside Counterpoint mode, else the
        voice the engine's voice selection names. */
    EditView currentView() const noexcept;

    /** Applies one press (isFirst) or drag event at a position in local coordinates to the
        pattern, then repaints. */
    void editAt (bool isFirst, juce::Point<float> position);

    void setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary);
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    bool counterpointDisplay = false;   // the processor is in Counterpoint mode (set by the editor)
    int editLane = 0;                   // 0 note, 1 accent, 2 gate, 3 octave
    bool octaveLane = false;            // the octave strip is shown (with lane 3)

    /** The Quirn voice's columns as one consistent snapshot, [value kind][column] with the kinds
        pitch class, velocity class, gate class, octave; valid only while a paint holds it. */
    int stepCache[4][16] {};
    bool stepCacheValid = false;

    int dragMode = 0;          // 0 none, 1 lane edit, 2 octave-strip edit
    bool mouseIsDown = false;
    int dragColumn = -1;       // where the gesture began (accent, gate and strip keep editing it)
    int lastColumn = -1;       // the previous event's column of a note drag
    int blackKeys[5] { 1, 3, 6, 8, 10 };

    /** Fills stepCache with the sixteen columns of the Quirn voice and sets stepCacheValid when
        no counterpoint generation began or ended during the copy (up to eight attempts); false,
        with stepCacheValid left false, when generations kept writing. */
    bool takeQuirnSnapshot (int noteRow, int rhythmRow);

private:
    /** The grid's view, stored also as the processor's shared view so that the surfaces and the
        host's step selectors follow the voice the editor shows. */
    EditView chooseView();
    /** The sixteen columns as the paint shows them: the snapshot when one is held, else the
        processor's display queries in `view`. */
    void readColumns (EditView view, int noteRow, int rhythmRow, Column (&columns)[16]) const;
    void drawNoteLane (juce::Graphics&, const Geometry&, const Column (&columns)[16], int stepCount,
                       int playStep, bool showPlay);
    void drawOctaveStrip (juce::Graphics&, const Geometry&, const Column (&columns)[16], int stepCount);
    void drawBar (juce::Graphics&, juce::Rectangle<float> bar, int velocityClass, bool insideStepCount,
                  bool playing) const;
};

/** The strip behind the lane tabs: the rounded top of the grid's frame. */
class NewProjectAudioProcessorEditor::SegTrack : public juce::Component
{
public:
    SegTrack() = default;
    ~SegTrack() override;
    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    juce::Colour secondaryColour { juce::Colours::transparentBlack };
};

/** A step-lane or section tab, with an optional randomise dot that shows and flips its row's
    randomise switch. */
class NewProjectAudioProcessorEditor::EditTab : public juce::Component
{
public:
    EditTab (const juce::String& label, bool hasRandomizeToggle);
    ~EditTab() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onSelect;
    juce::String label;
    juce::String longName;
    std::unique_ptr<juce::ToggleButton> randomizeToggle;
    bool selected = false;
    float dotX = 0.0f;          // the dot's centre, as last laid out or painted
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour secondaryColour { 177, 177, 177 };

private:
    void placeDot();
};

/** The counterpoint voice tabs (Quirn, Chords, Bass), each with its randomise dot. */
class NewProjectAudioProcessorEditor::CpVoiceTabs : public juce::Component
{
public:
    CpVoiceTabs();
    ~CpVoiceTabs() override;
    void mouseDown (const juce::MouseEvent&) override;
    /** Up or right picks the next voice, down or left the previous one. */
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Shows and edits a voice (clamped to 0..2), as a click on its tab and a screen reader do. */
    void selectVoice (int voice);

    juce::ToggleButton quirnToggle, chordsToggle, bassToggle;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 177, 177, 177 };
    int selectedVoice = 0;
    std::function<void (int voice)> onVoice;
    float dotX[3] {};           // the dots' centres, as last laid out or painted

    juce::ToggleButton& toggleOf (int voice) noexcept;

private:
    void placeDots();
};

/** The MIDI-input switch of Algo mode, drawn as a small keyboard. */
class NewProjectAudioProcessorEditor::PianoToggle : public juce::Component
{
public:
    PianoToggle();
    ~PianoToggle() override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::ToggleButton button;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
};
