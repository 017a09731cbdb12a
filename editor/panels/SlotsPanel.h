#pragma once

// The preset slots panel.

#include "editor/EditorControls.h"
#include "editor/PluginEditor.h"

class NewProjectAudioProcessor;

/** The slot bank the editor shows, one for the slots panel and the slots layer: a bank chosen in
    either is the one the other shows, and the one both act on. The editor keeps it whether the
    panel is open or not, so the layer's actions address the same bank while the panel is closed.
    Looking at a bank is no edit and writes nothing; "slotBank" (the bank the host's slot
    parameters address) moving by itself, by the host or a surface, shows its bank. A store or
    recall of a slot in a bank "slotBank" does not name writes "slotBank" first, inside the same
    gesture as the slot's own parameter, so a host recording automation keeps the bank and then
    the slot, and replays that slot. Message thread only. */
class NewProjectAudioProcessorEditor::ShownSlotBank
{
public:
    /** Shows the bank "slotBank" names. */
    explicit ShownSlotBank (NewProjectAudioProcessor& processor);

    int bank() const noexcept { return shown; }
    /** Shows `bank` (clamped to 0..7) and tells `onChange` when that is another bank. */
    void show (int bank);
    /** Shows the bank "slotBank" names once it has moved since the last time it was followed;
        the editor's refresh calls it on every tick. */
    void followSlotBank();

    /** Stores into, or recalls, a slot of `bank`, telling the host the bank first (see above). */
    void store (int bank, int slot);
    void recall (int bank, int slot);

    /** Called after the bank shown changed. */
    std::function<void()> onChange;

private:
    void actForHost (int bank, const std::function<void()>& action);
    int slotBankParameter() const;

    NewProjectAudioProcessor& processor;
    int shown = 0;
    int followed = 0;   // "slotBank" - 1 as it was last followed or written here
};

/** The eight banks of sixteen snapshot slots: bank buttons in the header band, two rows of slot
    buttons below. A click on a bank shows it, a click on a filled slot recalls that slot of the
    bank shown, a right click on a slot offers Store, Copy, Paste and Delete. The panel holds no
    slot data: it asks the processor on every paint, and tests presses against the rectangles of
    the last paint. Message thread only. */
class NewProjectAudioProcessorEditor::SlotsPanel : public juce::Component
{
public:
    SlotsPanel (NewProjectAudioProcessor& processor, ShownSlotBank& bankShown);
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
    ShownSlotBank& bankShown;
    juce::Colour primaryColour { 255, 185, 1 };
    juce::Colour backgroundColour { 27, 27, 27 };
    juce::Colour secondaryColour { 220, 220, 220 };
    int hoveredSlot = -1;
    int highlightBank = -1, highlightSlot = -1; // the slot marked active; -1 none
    juce::Array<juce::Rectangle<int>> slotRects;
    bool accessibleTheme = false;
    juce::Array<juce::Rectangle<int>> bankRects;

private:
    void recall (int slot);
    int slotAt (juce::Point<int> position) const;
};
