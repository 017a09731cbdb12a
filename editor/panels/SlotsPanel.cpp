#include "editor/panels/SlotsPanel.h"

#include "editor/panels/ModPanel.h"

#include "core/CoreSupport.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::ShownSlotBank::ShownSlotBank (NewProjectAudioProcessor& p) : processor (p)
{
    shown = followed = slotBankParameter();
}

int Editor::ShownSlotBank::slotBankParameter() const
{
    const float raw = processor.parameters.getRawParameterValue (quirn::ids::slotBank)->load();
    return juce::jlimit (0, 7, quirn::truncatedInt (raw) - 1);
}

void Editor::ShownSlotBank::show (int bank)
{
    bank = juce::jlimit (0, 7, bank);
    if (bank == shown)
        return;
    shown = bank;
    if (onChange)
        onChange();
}

void Editor::ShownSlotBank::followSlotBank()
{
    // Only a move: a bank the user looks at stays until "slotBank" itself changes.
    const int bank = slotBankParameter();
    if (bank == followed)
        return;
    followed = bank;
    show (bank);
}

void Editor::ShownSlotBank::actForHost (int bank, const std::function<void()>& action)
{
    auto* bankParameter = processor.parameters.getParameter (quirn::ids::slotBank);
    auto* slotParameter = processor.parameters.getParameter (quirn::ids::slotRecall);

    // One gesture over both: the host hears the bank, then the slot the action writes into
    // "slotRecall", and a host replaying them recalls this bank's slot. A bank "slotBank" names
    // already is not written, so the host hears of it only when it changes.
    if (bankParameter != nullptr)
        bankParameter->beginChangeGesture();
    if (slotParameter != nullptr)
        slotParameter->beginChangeGesture();

    if (bankParameter != nullptr && juce::isPositiveAndBelow (bank, 8) && bank != slotBankParameter())
    {
        // Taken as followed: the bank shown stays what the user looks at, whatever this writes.
        followed = bank;
        bankParameter->setValueNotifyingHost (bankParameter->convertTo0to1 ((float) (bank + 1)));
    }

    action();

    if (slotParameter != nullptr)
        slotParameter->endChangeGesture();
    if (bankParameter != nullptr)
        bankParameter->endChangeGesture();
}

void Editor::ShownSlotBank::store (int bank, int slot)
{
    actForHost (bank, [&] { processor.storeSlot (bank, slot); });
}

void Editor::ShownSlotBank::recall (int bank, int slot)
{
    // A recall of an empty slot changes nothing, so it tells the host nothing either.
    if (! processor.isSlotOccupied (bank, slot))
        return;
    actForHost (bank, [&] { processor.recallSlot (bank, slot); });
}

//==================================================================================================
Editor::SlotsPanel::SlotsPanel (NewProjectAudioProcessor& p, ShownSlotBank& shownSlotBank)
    : processor (p), bankShown (shownSlotBank)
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
        // of: "slotBank" stays (the bank its own slot parameters address) until a slot of the
        // bank shown is stored or recalled.
        bankShown.show (i);
        repaint();
        return;
    }

    const int slot = slotAt (position);
    if (slot < 0)
        return;

    if (e.mods.isRightButtonDown())
        showSlotMenu (slot);
    else if (processor.isSlotOccupied (bankShown.bank(), slot))
        recall (slot);
}

void Editor::SlotsPanel::recall (int slot)
{
    highlightBank = bankShown.bank();
    highlightSlot = slot;
    repaint();

    // The host hears the bank and the slot, so its automation recalls the same one; a slot
    // recalled again (edited since) is reloaded all the same.
    bankShown.recall (bankShown.bank(), slot);
}

//==================================================================================================
juce::PopupMenu Editor::SlotsPanel::buildMenu (int slot)
{
    const bool occupied = processor.isSlotOccupied (bankShown.bank(), slot);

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
                                    [safe = juce::Component::SafePointer<SlotsPanel> (this), bank = bankShown.bank(), slot] (int result)
                                    {
                                        if (auto* panel = safe.getComponent())
                                            panel->handleMenuResult (result, bank, slot);
                                    });
}

void Editor::SlotsPanel::handleMenuResult (int result, int bank, int slot)
{
    switch (result)
    {
        case 1: bankShown.store (bank, slot); break;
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

        const bool selected = b == bankShown.bank();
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

        const bool occupied = processor.isSlotOccupied (bankShown.bank(), s);
        const bool hovered = s == hoveredSlot;
        const bool active = highlightBank == bankShown.bank() && highlightSlot == s;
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
