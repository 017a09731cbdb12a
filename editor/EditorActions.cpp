// The tabs, the section and settings buttons, the mode change, the editor's own painting and the
// drop of MIDI files.

#include "editor/PluginEditor.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
// Goes by the file name's ending alone, ignoring case, so "Loop.MID" passes; nothing is opened
// here, which keeps the test cheap enough to run while a drag hovers over the window.
bool isMidiFileName (const juce::String& name)
{
    return name.endsWithIgnoreCase (".mid") || name.endsWithIgnoreCase (".midi");
}

/** A dropped name worth trying: an absolute path (a drop may carry other URL schemes, passed
    through as they are) to a MIDI file that is not one of our own drag-out files (releasing a
    drag-out over the window must not import the pattern it carries). */
bool isImportableDrop (const juce::String& name, const juce::File& ownDragFolder)
{
    if (! name.startsWithChar ('/') || ! isMidiFileName (name))
        return false;
    // A default-constructed folder means there is no drag-out folder to compare with, so the path
    // passes. Otherwise isAChildOf also rejects files in subfolders of it, not just those directly
    // inside.
    return ownDragFolder == juce::File() || ! juce::File (name).isAChildOf (ownDragFolder);
}

// Takes null because callers pass the raw pointer of a button that may not exist; they need no
// check of their own.
void setActive (Editor::ClickButton* button, bool active)
{
    if (button != nullptr)
    {
        button->active = active;
        button->repaint();
    }
}

void setSelected (Editor::EditTab* tab, bool selected)
{
    if (tab != nullptr)
    {
        tab->selected = selected;
        tab->repaint();
    }
}
} // namespace

//==================================================================================================
void Editor::selectEditTab (int tab)
{
    // Only the four lanes choose one; anything else just brings the tabs up to date.
    if (tab >= 0 && tab <= 3)
    {
        if (sequencer != nullptr)
        {
            sequencer->editLane = tab;
            sequencer->repaint();
            sequencer->octaveLane = tab == 3;
            sequencer->repaint();
        }
        // Kept outside the sequencer check, so the tab highlight below follows the choice even
        // when there is no sequencer.
        selectedLane = tab;
    }

    if (modPanel != nullptr)
        modPanel->setVisible (modPanelOpen);

    // These are hidden on each call, whichever tab was asked for, so no lane brings them back.
    for (juce::Component* c : { (juce::Component*) &octaveLowSlider, (juce::Component*) &octaveHighSlider,
                                (juce::Component*) &octaveLowLabel, (juce::Component*) &octaveHighLabel,
                                (juce::Component*) &themeBox, (juce::Component*) &themeLabel })
        c->setVisible (false);

    // The first four tabs are exclusive and follow the lane, while tab 4 follows the modulation
    // panel, so a lane and tab 4 can be lit together. Tab 5 belongs to the slots panel and is set
    // in showPanelSection.
    for (int i = 0; i < 4; ++i)
        setSelected (editTabs[(size_t) i].get(), selectedLane == i);
    setSelected (editTabs[4].get(), modPanelOpen);
    setActive (modPanelButton.get(), modPanelOpen);

    resized();
}

void Editor::toggleExpanded()
{
    expanded = ! expanded;
    // Worked out again from all three flags, since closing the sequencer section may leave a panel
    // open. The flags are up to date before sectionHeight is asked for the new height.
    anySectionOpen = expanded || modPanelOpen || slotsPanelOpen;
    if (expandButton != nullptr)
        expandButton->chevronUp = expanded;
    setActive (expandButton.get(), expanded);
    if (sequencer != nullptr)
        sequencer->setVisible (expanded);
    setBaseHeight (sectionHeight());
    resized();
}

void Editor::toggleModPanel()
{
    modPanelOpen = ! modPanelOpen;
    // Remembers the user's own choice apart from the current state, which opening the settings
    // overrides.
    requestedModPanel = modPanelOpen;
    showPanelSection (modPanel.get(), editTabs[4].get(), modPanelButton.get(), modPanelOpen);
}

void Editor::toggleSlotsPanel()
{
    slotsPanelOpen = ! slotsPanelOpen;
    requestedSlotsPanel = slotsPanelOpen;
    showPanelSection (slotsPanel.get(), editTabs[5].get(), slotsPanelButton.get(), slotsPanelOpen);
}

// The common second half of the panel toggles. The caller must flip its member flag first:
// anySectionOpen is computed from the members, and `open` only drives the panel, its tab and its
// button.
void Editor::showPanelSection (juce::Component* panel, EditTab* tab, ClickButton* button, bool open)
{
    anySectionOpen = expanded || modPanelOpen || slotsPanelOpen;
    if (panel != nullptr)
        panel->setVisible (open);
    setSelected (tab, open);
    setActive (button, open);
    setBaseHeight (sectionHeight());
    resized();
}

void Editor::toggleSlotsTab()
{
    // Unlike the slots button, the tab leaves the requested choice alone.
    slotsPanelOpen = ! slotsPanelOpen;
    showPanelSection (slotsPanel.get(), editTabs[5].get(), slotsPanelButton.get(), slotsPanelOpen);
}

void Editor::toggleSettings()
{
    settingsOpen = ! settingsOpen;
    if (settingsPanel == nullptr)
        return;

    if (settingsOpen)
    {
        // Every section opens, so the window is tall enough for the panel; the choice comes back
        // when it closes.
        layoutPending = true;
        // The three flags must be saved before the next assignment sets them all to true, or the
        // layout the user had would be lost.
        requestedExpanded = expanded;
        requestedModPanel = modPanelOpen;
        requestedSlotsPanel = slotsPanelOpen;
        modPanelOpen = slotsPanelOpen = anySectionOpen = expanded = true;
        if (modPanel != nullptr)
            modPanel->setVisible (true);
        if (slotsPanel != nullptr)
            slotsPanel->setVisible (true);
        if (expandButton != nullptr)
            expandButton->chevronUp = true;
        setActive (expandButton.get(), true);
        setActive (modPanelButton.get(), true);
        setActive (slotsPanelButton.get(), true);
        setBaseHeight (sectionHeight());

        // Raised above its siblings without taking the keyboard focus.
        settingsPanel->toFront (false);
        settingsPanel->open = true;
        settingsPanel->setVisible (true);
        settingsPanel->layoutRows();
        settingsPanel->startTimerHz (60);
        return;
    }

    // Closing restores the sections saved when the panel opened, like the panel's own close.
    closeSettings();
}

// Also runs as the second half of toggleSettings, where the flag is already false; setting it
// again does no harm and lets the function be called directly.
void Editor::closeSettings()
{
    settingsOpen = false;
    if (settingsPanel != nullptr)
    {
        // Nothing here hides the panel: its open flag drops and its timer is started, and the rest
        // is left to the panel. A half-typed entry is discarded with the row it belonged to.
        settingsPanel->open = false;
        settingsPanel->typingRow = -1;
        settingsPanel->typedText.clear();
        settingsPanel->startTimerHz (60);
    }
    // Opening the settings sets layoutPending, so a close with no layout waiting leaves the window
    // height alone.
    if (layoutPending)
        updateLayoutHeight();
}

//==================================================================================================
void Editor::modeChanged()
{
    if (modeDropDown == nullptr)
        return;
    // Box ids start at 1 and 0 means no selection, so id 4 gives mode 3 and an empty box gives -1.
    const int m = modeDropDown->box.getSelectedId() - 1;
    if (m < 0)
        return;   // nothing selected: no mode to lay out for

    // The editor opens with the drop-down already on the parameter's mode; the notification that
    // selection posts must not be taken for a change (it would zero amounts the user set).
    const bool changed = m != currentMode;
    currentMode = m;

    // Negative modes have already returned, so this holds for mode 0 alone.
    const bool algoOnly = m <= 0;
    for (juce::Component* c : { (juce::Component*) pianoToggle.get(), (juce::Component*) rootBox.get(),
                                (juce::Component*) &rootCaption })
        if (c != nullptr)
            c->setVisible (algoOnly);

    resized();

    if (changed)
        zeroModAmountsForMode (m);

    showModeInPanels (m);
    setBaseHeight (sectionHeight());
    if (sequencer != nullptr)
        sequencer->repaint();
    repaint();
}

// Modes 1 and 2 set neither the counterpoint nor the algo flag, so the modulation panel treats
// them as the remaining case.
void Editor::showModeInPanels (int m)
{
    if (modPanel != nullptr)
    {
        modPanel->counterpointMode = m == 3;
        modPanel->algoMode = m == 0;
        modPanel->resized();
    }
    if (sequencer != nullptr)
    {
        sequencer->counterpointDisplay = m == 3;
        sequencer->repaint();
    }
    if (voiceTabs != nullptr)
    {
        // The voice comes from the engine's copy of the setting and is limited to the three tabs,
        // 0 to 2.
        voiceTabs->selectedVoice = juce::jlimit (0, 2, (int) processorRef.engineSettings.cpView);
        voiceTabs->repaint();
    }
}

void Editor::zeroModAmountsForMode (int mode)
{
    // The chosen words are joined to each source word to form parameter ids, "mod" + "Weight" +
    // source for example. A mode outside 0 to 3 leaves the list empty and no amount is touched.
    std::vector<const char*> targets;
    if (mode == 0)
        targets = { "Weight", "HarmDens" };
    else if (mode == 1 || mode == 2)
        targets = { "Root", "Weight", "HarmDens" };
    else if (mode == 3)
        targets = { "Root", "Scale" };

    for (auto* target : targets)
        for (auto* source : quirn::ids::modSourceWords)
            setParameterInGesture (juce::String ("mod") + target + source, 0.0f);

    if (mode == 3)
    {
        auto* scaleEnabled = processorRef.parameters.getRawParameterValue (quirn::ids::scaleEnabled);
        // Written only when the switch is on, so the host sees no gesture for a value that is
        // already zero.
        if (scaleEnabled != nullptr && scaleEnabled->load() > 0.5f)
            setParameterInGesture (quirn::ids::scaleEnabled, 0.0f);
    }
}

//==================================================================================================
void Editor::paint (juce::Graphics& g)
{
    // Scaling comes first, then the offset: with a scale of 1.5 and an x offset of 10, canvas x
    // 100 lands at 160.
    const auto canvas = juce::AffineTransform::scale (uiScale).translated (canvasOffsetX, canvasOffsetY);

    // The settings drawer's opaque body paints over the background at once: leave it out, kept a
    // physical pixel inside the body's edges and rounded inwards to whole units.
    if (settingsPanel != nullptr)
    {
        // Physical pixels per canvas unit. The margin is the whole number of units that spans at
        // least one pixel: 1.5 gives 1, 0.5 gives 2. The 0.05 limit rules out a division by zero
        // and keeps the margin to 20 units or so.
        const float pixels = g.getInternalContext().getPhysicalPixelScaleFactor() * uiScale;
        const auto cover = pixels > 0.05f ? settingsPanel->opaqueCover ((int) std::ceil (1.0f / pixels)).toFloat().transformedBy (canvas)
                                          : juce::Rectangle<float>();
        // Left and top round up, right and bottom round down, so 10.2 to 50.7 becomes 11 to 50 and
        // the excluded area never reaches past the body. A sliver can end up with no area, hence
        // the second emptiness test.
        const auto inner = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (cover.getX()), (int) std::ceil (cover.getY()),
                                                                     (int) std::floor (cover.getRight()), (int) std::floor (cover.getBottom()));
        if (! cover.isEmpty() && ! inner.isEmpty())
            g.excludeClipRegion (inner);
    }

    // Filled before the canvas transform is added, so the margins around the scaled canvas get the
    // background too.
    g.fillAll (themeBackground);
    // During a drop hover the panel gets no context, because the import disc is still to be
    // painted over this plain background.
    if (settingsPanel != nullptr)
        settingsPanel->noteCanvasPainted (dropHover ? nullptr : &g.getInternalContext(), themeBackground);
    g.addTransform (canvas);

    // The hidden mirror labels keep up with the engine.
    auto& es = processorRef.engineSettings;
    // Setting text from inside paint is tolerable because a label repaints only when its text
    // differs, and no listener is notified.
    auto text = [] (juce::Label& label, const juce::String& value) { label.setText (value, juce::dontSendNotification); };
    // The limit keeps the root a valid index into the twelve note names.
    text (rootLabel, "Root: " + noteNames[juce::jlimit (0, 11, (int) es.rootNote)]);
    text (accentLabel, "Accent: " + juce::String ((int) es.accent));
    text (gateLabel, "Gate: " + juce::String ((int) es.gate));
    text (octaveLowLabel, "Oct Lo: " + juce::String ((int) es.octaveLow));
    text (octaveHighLabel, "Oct Hi: " + juce::String ((int) es.octaveHigh));
    text (stepsLabel, "Steps: " + juce::String ((int) es.stepCount));
    text (offsetLabel, "Offset: " + juce::String ((int) es.offset));
    text (transposeLabel, "Trans: " + juce::String ((int) es.transpose));
    text (swingLabel, "Swing: " + juce::String ((int) es.swing));
    // A reset of 0 is shown as "Inf".
    text (resetLabel, "Reset: " + (es.polymeterReset == 0 ? juce::String ("Inf") : juce::String ((int) es.polymeterReset)));

    for (auto* label : { &rootLabel, &accentLabel, &gateLabel, &octaveLowLabel, &octaveHighLabel, &stepsLabel,
                         &offsetLabel, &transposeLabel, &swingLabel, &resetLabel, &modeLabel, &clockLabel,
                         &divLabel, &dirLabel, &themeLabel })
        label->setColour (juce::Label::textColourId, themeSecondary);

    if (dropHover)
    {
        // Used when there is no face: centre (366, 160), radius 70.4. With a face the radius is
        // 0.4 of its shorter side, so a side of 176 gives the same size.
        juce::Rectangle<float> disc (295.6f, 89.6f, 140.8f, 140.8f);
        if (face != nullptr)
        {
            const auto bounds = face->getBounds().toFloat();
            const float r = 0.4f * juce::jmin (bounds.getWidth(), bounds.getHeight());
            disc = { bounds.getCentreX() - r, bounds.getCentreY() - r, 2.0f * r, 2.0f * r };
        }
        g.setColour (themePrimary);
        g.fillEllipse (disc);
        g.setColour (themeBackground);
        g.setFont (makeUiFont (18.0f));
        g.drawText ("Import MIDI", disc, juce::Justification::centred, true);
    }
}

void Editor::paintOverChildren (juce::Graphics&)
{
    // Runs after the children have painted and withdraws the context handed over in paint, which
    // is valid only during that paint.
    if (settingsPanel != nullptr)
        settingsPanel->noteCanvasPainted (nullptr, {});
}

//==================================================================================================
bool Editor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One importable name is enough to accept the drag; filesDropped sorts out the rest of a mixed
    // selection.
    for (auto& name : files)
        if (isImportableDrop (name, processorRef.dragFolder))
            return true;
    return false;
}

void Editor::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void Editor::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

// Tries the names in order and stops at the first that loads. One that fails the name test or the
// load is passed over, so at most one file is imported per drop.
void Editor::filesDropped (const juce::StringArray& files, int, int)
{
    // Cleared before any loading, so the import disc goes away even when no file can be used.
    dropHover = false;
    // loadMidiFile refuses pipes, devices and oversized files without blocking on them.
    for (auto& name : files)
        if (isImportableDrop (name, processorRef.dragFolder) && processorRef.loadMidiFile (juce::File (name)))
            break;
    repaint();
}
