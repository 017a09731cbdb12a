#pragma once

// The preset slots panel.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The eight banks of sixteen snapshot slots: bank buttons in the header band, two rows of slot
    buttons below. A click on a bank shows it, a click on a filled slot recalls that slot of the
    bank shown, a right click on a slot offers Store, Copy, Paste and Delete. The panel holds no
    slot data: it asks the processor on every paint, and tests presses against the rectangles of
    the last paint. Message thread only. */
class NewProjectAudioProcessorEditor::SlotsPanel : public juce::Component
{
public:
    explicit SlotsPanel (NewProjectAudioProcessor& processor);
    ~SlotsPanel() override = default;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Opens the menu of a slot of the bank shown now; its choice acts on that bank and slot even
        when the bank shown has changed by the time it is made. */
    void showSlotMenu (int slot);
    /** The menu of a slot of the bank shown, with its items' enabled states. */
    juce::PopupMenu buildMenu (int slot);
    /** What a closed menu does: 1 Store, 2 Copy, 3 Paste, 4 Delete on (bank, slot); else nothing. */
    void handleMenuResult (int result, int bank, int slot);

    NewProjectAudioProcessor& processor;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 220, 220, 220 };
    int shownBank = 0;                          // the bank shown, 0..7
    int followedBank = -1;                      // "slotBank" - 1 as the panel last followed it
    int hoveredSlot = -1;
    int highlightBank = -1, highlightSlot = -1; // the slot marked active; -1 none
    juce::Array<juce::Rectangle<int>> slotRects;
    bool accessibleTheme = false;
    juce::Array<juce::Rectangle<int>> bankRects;

private:
    void recall (int slot);
    int slotAt (juce::Point<int> position) const;
};
