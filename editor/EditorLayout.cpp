// The canvas: a fixed design 732 units wide whose height depends on the open sections, scaled
// uniformly into the window and centred, every child placed in canvas units.

#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
static_assert (Editor::designWidth == NewProjectAudioProcessor::editorDesignWidth, "the saved scale is of this width");

void place (juce::Component* c, int x, int y, int w, int h)
{
    if (c != nullptr)
        c->setBounds (x, y, w, h);
}

void park (juce::Component& c)
{
    c.setBounds (-100, 0, 0, 0);
}
} // namespace

int Editor::sectionHeight() const noexcept
{
    return defaultCanvasHeight + 213 * (expanded ? 1 : 0) + 230 * (modPanelOpen ? 1 : 0)
         + 136 * (slotsPanelOpen ? 1 : 0) + 30 * (expanded && currentMode == 3 ? 1 : 0);
}

void Editor::resized()
{
    const int hb = baseHeight > 0 ? baseHeight : defaultCanvasHeight;
    const int w = getWidth(), h = getHeight();

    if (w > 0 && h > 0)
    {
        const float s = juce::jmin ((float) h / (float) hb, (float) w / (float) designWidth);
        canvasOffsetX = std::round (((float) w - (float) designWidth * s) * 0.5f);
        canvasOffsetY = std::round (((float) h - (float) hb * s) * 0.5f);
        uiScale = s;

        // A new size that the layout did not set itself came from the user: the host resized
        // the window, the corner was dragged. A size fitted to a tall layout is no choice.
        const juce::Point<int> size { w, h };
        if (! sizingToLayout && size != laidOutSize)
            chooseScale (s);
        laidOutSize = size;
    }

    applyTransformToChildren();
    layoutChildren (hb);
}

void Editor::chooseScale (float scale)
{
    rememberChoice (scale, { getWidth(), getHeight() });
    processorRef.editorScale = scale;
}

void Editor::rememberChoice (float scale, juce::Point<int> size)
{
    chosenScale = scale;
    chosenSize = size;
    chosenBaseHeight = baseHeight > 0 ? baseHeight : defaultCanvasHeight;
}

std::optional<juce::Point<float>> Editor::screenRoom() const
{
    const auto screen = getScreenBounds();
    const juce::Point<int> centre (screen.getX() + screen.getWidth() / 2, screen.getY() + screen.getHeight() / 2);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (centre);
    if (display == nullptr || ! (display->scale > 0.0))
        return std::nullopt;

    // How many of the display's pixels one of ours takes: the host's scale (the editor's own
    // transform) and whatever the window system scales the window by, over the display's scale.
    const auto t = getTransform();
    const auto* peer = getPeer();
    const double windowScale = peer != nullptr ? peer->getPlatformScaleFactor() : display->scale;
    const double ratio = std::hypot ((double) t.mat00, (double) t.mat10) * windowScale / display->scale;
    if (! (ratio > 0.0) || ! std::isfinite (ratio))
        return std::nullopt;

    // A twentieth is left to the host's own frame around the window.
    const auto area = display->userArea;
    return juce::Point<float> ((float) (0.95 * area.getWidth() / ratio), (float) (0.95 * area.getHeight() / ratio));
}

void Editor::applyResizeLimits (const std::optional<juce::Point<float>>& room)
{
    const int maxWidth = room.has_value() ? juce::jlimit (1, 4 * designWidth, juce::roundToInt (room->x)) : 4 * designWidth;
    const int maxHeight = room.has_value() ? juce::jlimit (1, 100000, juce::roundToInt (room->y)) : 100000;

    // The design minimum of half the canvas width gives way to a screen too small for it.
    setResizeLimits (juce::jmin (designWidth / 2, maxWidth), 1, maxWidth, maxHeight);
    if (auto* constrainer = getConstrainer())
    {
        constrainer->setMinimumOnscreenAmounts (0, 0, 0, 0);
        constrainer->setFixedAspectRatio (0.0);
    }
}

void Editor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    setBaseHeight (baseHeight);
}

void Editor::applyTransformToChildren()
{
    const auto transform = juce::AffineTransform::scale (uiScale).translated (canvasOffsetX, canvasOffsetY);

    for (auto* child : getChildren())
    {
        // The resize corner stays in the window's corner, and the tooltip window places itself in
        // window pixels: a canvas transform would put a tooltip uiScale times too far away.
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr
            || dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
            continue;
        child->setTransform (transform);
    }
}

void Editor::layoutChildren (int hb)
{
    const bool counterpoint = currentMode == 3;

    // Header row.
    place (&modeCaption, 20, 11, 38, 20);
    place (modeDropDown.get(), 60, 9, counterpoint ? 104 : 70, 22);
    place (&rootCaption, 161, 11, 35, 20);
    place (pianoToggle.get(), 198, 9, 32, 22);
    place (rootBox.get(), 235, 11, 30, 22);
    place (midiDrag.get(), 553, 9, 44, 22);
    place (expandButton.get(), 607, 10, 20, 20);
    place (modPanelButton.get(), 632, 10, 20, 20);
    place (slotsPanelButton.get(), 657, 10, 20, 20);
    place (settingsButton.get(), 685, 9, 30, 22);
    place (settingsPanel.get(), 0, 0, designWidth, hb);

    for (juce::Component* c : { (juce::Component*) &weightCaption, (juce::Component*) weightBalance.get(),
                                (juce::Component*) &harmCaption, (juce::Component*) harmDial.get() })
        if (c != nullptr)
            c->setVisible (counterpoint);
    for (juce::Component* c : { (juce::Component*) &scaleCaption, (juce::Component*) scaleToggle.get(),
                                (juce::Component*) scaleDropDown.get() })
        if (c != nullptr)
            c->setVisible (! counterpoint);

    if (counterpoint)
    {
        transposeCaption.setText ("Transpose", juce::dontSendNotification);
        place (&weightCaption, 170, 11, 50, 20);
        place (weightBalance.get(), 220, 5, 70, 30);
        place (&harmCaption, 310, 11, 42, 20);
        place (harmDial.get(), 352, 5, 60, 30);
        place (&transposeCaption, 434, 11, 62, 20);
        place (transposeBox.get(), 496, 11, 46, 22);
    }
    else
    {
        transposeCaption.setText ("Trans", juce::dontSendNotification);
        place (&scaleCaption, -200, 0, 0, 0);
        place (scaleToggle.get(), 296, 9, 32, 22);
        place (scaleDropDown.get(), 336, 9, 100, 22);
        place (&transposeCaption, 448, 11, 36, 20);
        place (transposeBox.get(), 484, 11, 50, 22);
    }

    // Middle area.
    place (face.get(), 278, 64, 176, 192);
    place (&typeCaption, 73, 90, 42, 22);
    place (typeDial.get(), 46, 114, 96, 96);
    place (&densityCaption, 184, 90, 60, 22);
    place (densityDial.get(), 166, 114, 96, 96);
    place (&stepsCaption, 473, 90, 42, 22);
    place (stepsTwin.get(), 470, 122, 48, 48);
    place (stepCountBox.get(), 470, 186, 48, 24);
    place (&offsetCaption, 527, 90, 46, 22);
    place (offsetTwin.get(), 526, 122, 48, 48);
    place (offsetBox.get(), 526, 186, 48, 24);
    place (&accentCaption, 580, 90, 52, 22);
    place (accentTwin.get(), 582, 122, 48, 48);
    place (accentBox.get(), 582, 186, 48, 24);
    place (&gateCaption, 643, 90, 37, 22);
    place (gateTwin.get(), 638, 122, 48, 48);
    place (gateBox.get(), 638, 186, 48, 24);

    // Bottom row.
    place (&clockCaption, 20, 266, 46, 20);
    place (clockModeDropDown.get(), 70, 267, 76, 19);
    place (beatDivisionDropDown.get(), 193, 267, 56, 19);
    place (lfoStepModeToggle.get(), 193, 267, 56, 19);
    place (&resetCaption, 296, 266, 40, 20);
    place (polyDropDown.get(), 336, 267, 30, 19);
    place (directionDropDown.get(), 394, 267, 46, 19);
    place (&swingCaption, 529, 266, 44, 20);
    place (swingBox.get(), 573, 267, 30, 19);
    place (&jitterCaption, 643, 266, 42, 20);
    place (jitterBox.get(), 685, 267, 30, 19);
    place (&divCaption, -200, 0, 0, 0);
    place (&dirCaption, -200, 0, 0, 0);
    place (&tieCaption, -200, 0, 0, 0);
    place (tieToggle.get(), -200, 0, 0, 0);

    // The hidden mirror set is parked; the two octave sliders and their labels are never placed.
    for (juce::Component* c : { (juce::Component*) &themeLabel, (juce::Component*) &themeBox,
                                (juce::Component*) &modeLabel, (juce::Component*) &modeBox,
                                (juce::Component*) &scaleBox, (juce::Component*) &scaleButton,
                                (juce::Component*) &clockLabel, (juce::Component*) &clockBox,
                                (juce::Component*) &rootSlider, (juce::Component*) &rootLabel,
                                (juce::Component*) &accentSlider, (juce::Component*) &accentLabel,
                                (juce::Component*) &gateSlider, (juce::Component*) &gateLabel,
                                (juce::Component*) &tieButton, (juce::Component*) &divLabel,
                                (juce::Component*) &divBox, (juce::Component*) &stepsSlider,
                                (juce::Component*) &stepsLabel, (juce::Component*) &offsetSlider,
                                (juce::Component*) &offsetLabel, (juce::Component*) &transposeSlider,
                                (juce::Component*) &transposeLabel, (juce::Component*) &swingSlider,
                                (juce::Component*) &swingLabel, (juce::Component*) &resetSlider,
                                (juce::Component*) &resetLabel, (juce::Component*) &dirLabel,
                                (juce::Component*) &dirBox, (juce::Component*) &midiInButton })
        park (*c);

    // Sections, stacked from y = 292: modulation panel, sequencer section, slots panel.
    int a = 292;
    if (modPanel != nullptr)
    {
        modPanel->setVisible (modPanelOpen);
        if (modPanelOpen)
        {
            modPanel->setBounds (10, 292, 712, 230);
            a = 530;
        }
    }
    else if (modPanelOpen)
    {
        a = 530;
    }

    for (juce::Component* c : { (juce::Component*) sequencer.get(), (juce::Component*) segTrack.get(),
                                (juce::Component*) editTabs[0].get(), (juce::Component*) editTabs[1].get(),
                                (juce::Component*) editTabs[2].get(), (juce::Component*) editTabs[3].get() })
        if (c != nullptr)
            c->setVisible (expanded);

    int u = a;
    if (expanded)
    {
        place (segTrack.get(), 10, a, 712, 26);
        for (int i = 0; i < 4; ++i)
        {
            const int x0 = 712 * i / 4, x1 = 712 * (i + 1) / 4;
            place (editTabs[(size_t) i].get(), 10 + x0, a, x1 - x0, 26);
        }
        place (sequencer.get(), 10, a + 26, 712, 170);
        u = a + (counterpoint ? 242 : 212);
    }

    place (editTabs[4].get(), -200, 0, 0, 0);
    place (editTabs[5].get(), -200, 0, 0, 0);

    if (voiceTabs != nullptr)
    {
        voiceTabs->setVisible (counterpoint && expanded);
        if (counterpoint && expanded)
            voiceTabs->setBounds (10, a + 196, 712, 24);
    }

    if (slotsPanel != nullptr)
    {
        slotsPanel->setVisible (slotsPanelOpen);
        if (slotsPanelOpen)
            slotsPanel->setBounds (10, u, 712, hb - u - 8);
    }

    // The screen-reader layers: thin strips along the top edge that nothing paints. They are
    // placed in canvas units like everything else, so they span the canvas, not the window: a
    // wider strip would reach past the window under the scale and lose its elements there.
    const int w = designWidth;
    place (sequencerA11y.get(), 0, 0, juce::jmax (w, 16), 4);
    for (size_t i = 0; i < accessibilityToggles.size(); ++i)
        place (accessibilityToggles[i].get(), 8 * (int) i, 4, 8, 4);
    place (settingsA11y.get(), 56, 0, 8, 40);
    place (modMatrixA11y.get(), 0, 8, juce::jmax (w, 32), 4);
    place (lfoA11y.get(), 0, 12, juce::jmax (w, 64), 32);
    place (genParamsA11y.get(), 0, 44, juce::jmax (w, 48), 24);
    place (slotsA11y.get(), 0, 48, juce::jmax (w, 120), 4);
}

void Editor::setBaseHeight (int height)
{
    baseHeight = height;
    const int hb = height > 0 ? height : defaultCanvasHeight;

    // Every layout starts again from the chosen scale, so a short layout after a tall one that
    // had to shrink comes back to it, and so does a project opened on a screen large enough for
    // it again; only the fitting to this layout on this screen is redone.
    float scale = chosenScale;

    // The whole window on the screen, both ways. Half the design size is the least, unless the
    // screen cannot hold even that at the host's scale.
    const auto room = screenRoom();
    if (room.has_value())
    {
        const float fits = juce::jmin (room->x / (float) designWidth, room->y / (float) hb);
        scale = juce::jmax (juce::jmin (0.5f, fits), juce::jmin (scale, fits));
    }
    uiScale = scale;

    // The window sizes below are the layout's own, not the user's: the limits may clamp it, the
    // host may refuse the size and leave the editor to the room it has.
    const juce::ScopedValueSetter<bool> sizing (sizingToLayout, true);

    applyResizeLimits (room);

    // The sections the user chose: while the settings drawer holds every section open, the
    // ones it gives back when it closes. Opening the drawer changes nothing a project keeps.
    processorRef.editorExpanded = layoutPending ? requestedExpanded : expanded;
    processorRef.modPanelOpen = layoutPending ? requestedModPanel : modPanelOpen;
    processorRef.slotsPanelOpen = layoutPending ? requestedSlotsPanel : slotsPanelOpen;

    // Back at the canvas height the scale was chosen for, unshrunk: the window the user had, to
    // the pixel (it may be a little off the canvas proportion, which rounding would change).
    const bool asChosen = height == chosenBaseHeight && scale == chosenScale && chosenSize.x > 0 && chosenSize.y > 0;
    const int w = asChosen ? chosenSize.x : (int) std::round (scale * (float) designWidth);
    const int h = asChosen ? chosenSize.y : (int) std::round ((float) hb * scale);
    if (w == getWidth() && h == getHeight())
        resized();
    else
        setSize (w, h);
}

void Editor::updateLayoutHeight()
{
    layoutPending = false;
    modPanelOpen = requestedModPanel;
    slotsPanelOpen = requestedSlotsPanel;
    expanded = requestedExpanded;
    anySectionOpen = expanded || modPanelOpen || slotsPanelOpen;

    if (modPanel != nullptr)
        modPanel->setVisible (modPanelOpen);
    if (slotsPanel != nullptr)
        slotsPanel->setVisible (slotsPanelOpen);

    if (editTabs[4] != nullptr)
    {
        editTabs[4]->selected = modPanelOpen;
        editTabs[4]->repaint();
    }
    if (editTabs[5] != nullptr)
    {
        editTabs[5]->selected = slotsPanelOpen;
        editTabs[5]->repaint();
    }

    if (expandButton != nullptr)
    {
        expandButton->chevronUp = expanded;
        expandButton->active = expanded;
        expandButton->repaint();
    }
    if (modPanelButton != nullptr)
    {
        modPanelButton->active = modPanelOpen;
        modPanelButton->repaint();
    }
    if (slotsPanelButton != nullptr)
    {
        slotsPanelButton->active = slotsPanelOpen;
        slotsPanelButton->repaint();
    }

    setBaseHeight (sectionHeight());
}

void Editor::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Only a double-click on the background, not one that a child passed up.
    if (event.eventComponent != this)
        return;

    // The design size is the choice, saved; a screen too small for it still holds the window.
    const int hb = baseHeight > 0 ? baseHeight : defaultCanvasHeight;
    rememberChoice (1.0f, { designWidth, hb });
    processorRef.editorScale = 1.0f;
    setBaseHeight (baseHeight);
}
