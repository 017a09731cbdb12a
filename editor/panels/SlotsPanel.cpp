#include "editor/panels/SlotsPanel.h"

#include "editor/panels/ModPanel.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::SlotsPanel::SlotsPanel (NewProjectAudioProcessor& p) : processor (p)
{
    // The slots themselves are drawn: a listener stores and recalls through the slots layer.
    setTitle ("Slots panel");
    setDescription ("Eight banks of sixteen preset slots");
}

int Editor::SlotsPanel::slotAt (juce::Point<int> position) const
{
    for (int j = 0; j < slotRects.size(); ++j)
        if (slotRects.getReference (j).contains (position))
            return j;
    return -1;
}

void Editor::SlotsPanel::mouseMove (const juce::MouseEvent& e)
{
    const int slot = slotAt (e.getPosition());
    if (slot != hoveredSlot)
    {
        hoveredSlot = slot;
        repaint();
    }
}

void Editor::SlotsPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredSlot != -1)
    {
        hoveredSlot = -1;
        repaint();
    }
}

void Editor::SlotsPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();

    for (int i = 0; i < bankRects.size(); ++i)
    {
        if (! bankRects.getReference (i).contains (position))
            continue;

        // Looking at another bank changes nothing the project keeps, so nothing the host hears
        // of: "slotBank" stays (the bank its own slot parameters address), and the panel follows
        // it again only when it moves.
        shownBank = juce::jmin (i, 7);
        repaint();
        return;
    }

    const int slot = slotAt (position);
    if (slot < 0)
        return;

    if (e.mods.isRightButtonDown())
        showSlotMenu (slot);
    else if (processor.isSlotOccupied (shownBank, slot))
        recall (slot);
}

void Editor::SlotsPanel::recall (int slot)
{
    highlightBank = shownBank;
    highlightSlot = slot;
    repaint();

    // The slot of the bank shown, which need not be the one "slotBank" addresses. The recall
    // shows its slot in "slotRecall", inside this gesture, so a host recording automation sees
    // the user's choice; a slot recalled again (edited since) is reloaded all the same.
    auto* parameter = processor.parameters.getParameter (quirn::ids::slotRecall);
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    processor.recallSlot (shownBank, slot);
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

//==================================================================================================
juce::PopupMenu Editor::SlotsPanel::buildMenu (int slot)
{
    const bool occupied = processor.isSlotOccupied (shownBank, slot);

    auto menu = makePanelMenu (*this, primaryColour, backgroundColour);
    menu.addItem (1, "Store", true);
    menu.addItem (2, "Copy", occupied);
    menu.addItem (3, "Paste", processor.hasClipboard());
    menu.addItem (4, "Delete", occupied);
    return menu;
}

void Editor::SlotsPanel::showSlotMenu (int slot)
{
    auto options = juce::PopupMenu::Options().withTargetComponent (this).withStandardItemHeight (22);
    if (juce::isPositiveAndBelow (slot, slotRects.size()))
        options = options.withTargetScreenArea (localAreaToGlobal (slotRects.getReference (slot)));

    // The bank and slot are those of the moment the menu opens; the panel may be gone when it closes.
    buildMenu (slot).showMenuAsync (options,
                                    [safe = juce::Component::SafePointer<SlotsPanel> (this), bank = shownBank, slot] (int result)
                                    {
                                        if (auto* panel = safe.getComponent())
                                            panel->handleMenuResult (result, bank, slot);
                                    });
}

void Editor::SlotsPanel::handleMenuResult (int result, int bank, int slot)
{
    switch (result)
    {
        case 1: processor.storeSlot (bank, slot); break;
        case 2: processor.copySlot (bank, slot); break;
        case 3: processor.pasteSlot (bank, slot); break;
        case 4: processor.clearSlot (bank, slot); break;
        default: return;
    }
    repaint();
}

//==================================================================================================
void Editor::SlotsPanel::paint (juce::Graphics& g)
{
    // Presses are tested against what this paint draws; nothing drawn, nothing to hit.
    slotRects.clearQuick();
    bankRects.clearQuick();

    const int x = 0, y = 0, w = getWidth(), h = getHeight();
    if (w <= 19 || h <= 19)
        return;

    const juce::Rectangle<float> frame ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (w - 1, 0),
                                        (float) juce::jmax (h - 1, 0));
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (frame, 6.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (frame, 6.0f);
        g.reduceClipRegion (clip);
        g.setColour (secondaryColour.withAlpha (0.03f));
        g.fillRect (juce::Rectangle<float> ((float) x + 0.5f, (float) y + 0.5f, (float) (w - 1), 30.0f));
    }
    g.setColour (secondaryColour.withAlpha (0.11f));
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);
    g.drawLine ((float) x + 0.5f, (float) y + 30.5f, (float) (x + w) - 0.5f, (float) y + 30.5f, 1.0f);

    if (w <= 77)
        return;

    const int bankWidth = (w - 62) >> 3, halfBank = (w - 62) >> 4, step = bankWidth + 6, firstX = x + 10;
    const int top = y + 5;

    g.setFont (makeUiFont (11.0f));
    for (int b = 0; b < 8; ++b)
    {
        const juce::Rectangle<int> r (firstX + b * step, top, bankWidth, 20);
        bankRects.add (r);

        bool filled = false;
        for (int s = 0; s < 16 && ! filled; ++s)
            filled = processor.isSlotOccupied (b, s);

        const bool selected = b == shownBank;
        if (selected)
        {
            g.setColour (primaryColour);
            g.fillRoundedRectangle (r.toFloat(), 4.0f);
            g.setColour (backgroundColour);
        }
        else
        {
            g.setColour (secondaryColour.withAlpha (filled ? 0.85f : 0.35f));
        }
        g.drawText (juce::String (b + 1), r, juce::Justification::centred, true);

        if (filled && ! selected)
        {
            g.setColour (primaryColour.withAlpha (0.75f));
            g.fillEllipse ((float) (firstX + b * step + halfBank) - 1.5f, (float) (top + 16), 3.0f, 3.0f);
        }
    }

    const int slotTop = y + juce::jmin (h, 38);
    const int below = h - juce::jmin (h, 38);
    const int area = below - juce::jmin (below, 8);
    const int slotHeight = area > 9 ? juce::jmin ((area - 6) >> 1, 34) : 2;
    const int rowStep = area > 9 ? slotHeight + 6 : 8;

    g.setFont (makeUiFont (16.0f));
    for (int s = 0; s < 16; ++s)
    {
        const juce::Rectangle<int> r (firstX + (s & 7) * step, slotTop + (s >> 3) * rowStep, bankWidth, slotHeight);
        slotRects.add (r);

        const bool occupied = processor.isSlotOccupied (shownBank, s);
        const bool hovered = s == hoveredSlot;
        const bool active = highlightBank == shownBank && highlightSlot == s;
        const juce::Rectangle<float> inset ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f,
                                            (float) juce::jmax (r.getWidth() - 1, 0), (float) juce::jmax (r.getHeight() - 1, 0));

        if (occupied)
        {
            g.setColour (primaryColour.withAlpha (active ? 0.92f : (hovered ? 0.68f : 0.5f)));
            g.fillRoundedRectangle (r.toFloat(), 5.0f);
            g.setColour (backgroundColour);
        }
        else
        {
            g.setColour (backgroundColour);
            g.fillRoundedRectangle (r.toFloat(), 5.0f);
            if (hovered)
            {
                g.setColour (primaryColour.withAlpha (0.14f));
                g.fillRoundedRectangle (r.toFloat(), 5.0f);
            }
            g.setColour (secondaryColour.withAlpha (hovered ? 0.34f : 0.2f));
            g.drawRoundedRectangle (inset, 5.0f, 1.0f);
            g.setColour (secondaryColour.withAlpha (accessibleTheme ? 1.0f : (hovered ? 0.55f : 0.38f)));
        }
        g.drawText (juce::String (s + 1), r, juce::Justification::centred, true);

        if (active)
        {
            g.setColour (primaryColour);
            g.drawRoundedRectangle (inset, 5.0f, 1.6f);
        }
    }
}
