// Colour themes: the fifteen built-ins, the user's own from the settings file, and applying one
// to the look-and-feel and every themed child.

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "editor/panels/ThemeEditor.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
struct BuiltInTheme
{
    const char* name;
    juce::uint32 primary, background, secondary;
};

constexpr BuiltInTheme builtInThemes[] = {
    { "Quirn", 0xFFFFB901, 0xFF242424, 0x80B1B1B1 },
    { "Marovein", 0xFFFF91C3, 0xFF121417, 0xFF93959C },
    { "Kestal", 0xFFEE8436, 0xFF262626, 0xFF7E949D },
    { "High Contrast", 0xFF00FF00, 0xFF000000, 0xFFFFFFFF },
    { "Deuteranopia", 0xFFFFA500, 0xFF222222, 0xFFFFFFFF },
    { "Tritanopia", 0xFFFF4500, 0xFF222222, 0xFFFFFFFF },
    { "Achromatopsia", 0xFFAAAAAA, 0xFF000000, 0xFFFFFFFF },
    { "Tovrin", 0xFF00BFFF, 0xFF0A0A23, 0xFFFFFFFF },
    { "Ruvo", 0xFF88BCB5, 0xFF212121, 0xFFC8C8C8 },
    { "Zepla", 0xFFF600FF, 0xFFFFCE66, 0xFFF600FF },
    { "Soft Pastels", 0xFF6495ED, 0xFFE5E5E5, 0xFF000000 },
    { "Soft Sepia", 0xFF5D4037, 0xFFF3E5AB, 0xFF000000 },
    { "Earthy Tones", 0xFF6B8E23, 0xFFEAE0C8, 0xFF000000 },
    { "Pastel Theme", 0xFF6C88C4, 0xFFD6C8E6, 0xFF000000 },
    { "Paper-Like", 0xFF001F3F, 0xFFFAF4D3, 0xFF000000 },
};

/** A colour from its hexadecimal digits; other characters are skipped, an empty field is 0, and
    of more than eight digits the last eight count. */
juce::Colour colourFromHex (const juce::String& token)
{
    return juce::Colour ((juce::uint32) token.getHexValue32());
}

juce::String colourToHex (juce::Colour colour)
{
    return juce::String::toHexString ((int) colour.getARGB());
}

/** Where `name` is among the user themes, compared ignoring case; -1 when it is not. A
    hand-edited file may hold a name twice: `likelyIndex` is taken first when the name is there. */
int findUserTheme (const std::vector<ThemeEntry>& list, const juce::String& name, int likelyIndex = -1)
{
    if (juce::isPositiveAndBelow (likelyIndex, (int) list.size()) && list[(size_t) likelyIndex].isUser
        && list[(size_t) likelyIndex].name.equalsIgnoreCase (name))
        return likelyIndex;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].isUser && list[i].name.equalsIgnoreCase (name))
            return (int) i;
    return -1;
}
} // namespace

//==================================================================================================
std::vector<ThemeEntry> Editor::parseUserThemes (const juce::String& text)
{
    std::vector<ThemeEntry> parsed;
    // Only a line feed ends a line (a carriage return just before it goes with it): a lone
    // carriage return is part of its line.
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});

    for (auto line : lines)
    {
        if (line.endsWithChar ('\r'))
            line = line.dropLastCharacters (1);
        if ((int) parsed.size() >= maxUserThemes)
            break;
        if (line.trim().isEmpty())
            continue;
        juce::StringArray tokens;
        tokens.addTokens (line, "|", {});
        if (tokens.size() != 4)
            continue;
        // A hand-edited name may be of any length; one paint of the dropdown lays every name out.
        // It is read as a saved name is written, without outer spaces, so that saving the themes
        // again leaves every theme as it was read (and a name is found again by that name).
        // A carriage return inside the name becomes a space, as it does when a name is saved.
        const auto name = tokens[0].replaceCharacter ('\r', ' ').trim().substring (0, maxThemeNameLength).trim();
        parsed.push_back ({ name, colourFromHex (tokens[1]), colourFromHex (tokens[2]), colourFromHex (tokens[3]), true });
    }
    return parsed;
}

juce::String Editor::formatUserThemes (const std::vector<ThemeEntry>& list)
{
    juce::StringArray lines;
    for (auto& theme : list)
    {
        if (! theme.isUser)
            continue;
        const auto name = theme.name.replaceCharacters ("|\n\r", "   ").trim();
        lines.add (name + "|" + colourToHex (theme.primary) + "|" + colourToHex (theme.background) + "|"
                   + colourToHex (theme.secondary));
    }
    return lines.joinIntoString ("\n");
}

juce::String Editor::cleanThemeName (const juce::String& name)
{
    const auto cleaned = name.replaceCharacters ("|\n\r", "   ").trim().substring (0, maxThemeNameLength).trim();
    return cleaned.isEmpty() ? juce::String ("Custom") : cleaned;
}

//==================================================================================================
void Editor::buildThemeList()
{
    themes.clear();
    for (auto& t : builtInThemes)
        themes.push_back ({ t.name, juce::Colour (t.primary), juce::Colour (t.background), juce::Colour (t.secondary), false });
    builtInThemeCount = (int) themes.size();
    loadUserThemes();
}

void Editor::loadUserThemes()
{
    themes.resize ((size_t) juce::jmin (builtInThemeCount, (int) themes.size()));

    // Other instances save their themes into the same file: read what is on disk now, under
    // this instance's own writes that have not reached it yet.
    for (auto& theme : parseUserThemes (processorRef.reloadSettings().getValue ("userThemes", {})))
        themes.push_back (std::move (theme));
}

void Editor::saveUserThemes()
{
    processorRef.writeSetting ("userThemes", formatUserThemes (themes));
}

bool Editor::saveUserTheme (const juce::String& name, juce::Colour primary, juce::Colour background,
                            juce::Colour secondary)
{
    const auto cleaned = cleanThemeName (name);

    // Another instance may have saved or deleted themes since this list was read: change the
    // themes on disk, not this editor's older copy of them.
    loadUserThemes();
    int index = findUserTheme (themes, cleaned);
    if (index >= 0)
    {
        auto& theme = themes[(size_t) index];
        theme.primary = primary;
        theme.background = background;
        theme.secondary = secondary;
    }
    else if ((int) themes.size() - builtInThemeCount < maxUserThemes)
    {
        themes.push_back ({ cleaned, primary, background, secondary, true });
        index = (int) themes.size() - 1;
    }

    // The dropdown lists the themes as they are on disk now, stored or not.
    populateThemeDropdown();
    if (index < 0)
        return false;   // the list is full and the name is new: nothing is stored or applied

    saveUserThemes();
    applyTheme (index);
    return true;
}

void Editor::showThemeListFull()
{
    // In the colours in force, not the ones being tried: those may not be readable.
    const auto primary = previewActive ? previewBackup.primary : themePrimary;
    const auto background = previewActive ? previewBackup.background : themeBackground;

    delete themeListFullAlert.window.getComponent();
    auto* near = themeWindow != nullptr ? themeWindow.get() : static_cast<juce::Component*> (this);
    auto* alert = new ThemeListFullAlert (primary, background, near);
    themeListFullAlert.window = alert;

    // Once it is read, the theme editor takes the keys again (Return saves, Escape cancels).
    juce::Component::SafePointer<Editor> safe (this);
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe] (int) {
                                if (safe == nullptr || safe->themeWindow == nullptr)
                                    return;
                                safe->themeWindow->toFront (true);
                                if (auto* window = dynamic_cast<juce::ResizableWindow*> (safe->themeWindow.get()))
                                    if (auto* content = window->getContentComponent())
                                        content->grabKeyboardFocus();
                            }),
                            true);
}

void Editor::deleteUserTheme (int index)
{
    if (index < builtInThemeCount || index >= (int) themes.size())
        return;

    const auto doomed = themes[(size_t) index].name;
    const auto current = juce::isPositiveAndBelow (currentThemeIndex, (int) themes.size())
                             ? themes[(size_t) currentThemeIndex] : ThemeEntry {};
    const bool deletingCurrent = index == currentThemeIndex;
    const int currentBefore = currentThemeIndex;

    // As in saveUserTheme: the change goes to the themes on disk, and the current theme is
    // found again by name, since other instances may have moved it.
    loadUserThemes();
    if (const int onDisk = findUserTheme (themes, doomed, index); onDisk >= 0)
    {
        themes.erase (themes.begin() + onDisk);
        saveUserThemes();
    }

    if (deletingCurrent)
        currentThemeIndex = 0;
    else if (current.isUser)
        currentThemeIndex = juce::jmax (0, findUserTheme (themes, current.name, currentBefore - (index < currentBefore ? 1 : 0)));
    else
        currentThemeIndex = juce::jlimit (0, builtInThemeCount - 1, currentThemeIndex);

    populateThemeDropdown();
    applyTheme (currentThemeIndex);
}

void Editor::confirmDeleteUserTheme (int index)
{
    if (index < builtInThemeCount || index >= (int) themes.size())
        return;

    delete themeDeleteAlert.window.getComponent();
    auto* alert = new ThemeDeleteAlert (themes[(size_t) index].name, themePrimary, themeBackground, this);
    themeDeleteAlert.window = alert;

    juce::Component::SafePointer<Editor> safe (this);
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe, index] (int result) {
                                if (result == 1 && safe != nullptr)
                                    safe->deleteUserTheme (index);
                            }),
                            true);
}

void Editor::populateThemeDropdown()
{
    if (settingsPanel == nullptr || settingsPanel->themeBox == nullptr)
        return;

    auto& box = settingsPanel->themeBox->box;
    box.clear (juce::dontSendNotification);
    auto* menu = box.getRootMenu();
    menu->setLookAndFeel (&box.getLookAndFeel());

    for (int i = 0; i < builtInThemeCount && i < (int) themes.size(); ++i)
        box.addItem (themes[(size_t) i].name, i + 1);

    if ((int) themes.size() > builtInThemeCount)
    {
        box.addSeparator();
        for (int i = builtInThemeCount; i < (int) themes.size(); ++i)
        {
            juce::Component::SafePointer<Editor> safe (this);
            auto onDelete = [safe, i]
            {
                if (safe == nullptr)
                    return;
                // The menu is still closing around this click: the dropdown may report a change
                // meanwhile, which must not switch themes. The confirmation comes once it is shut.
                safe->pendingThemeDelete = i;
                juce::MessageManager::callAsync ([safe, i]
                {
                    if (safe == nullptr)
                        return;
                    safe->pendingThemeDelete = -1;
                    if (safe->settingsPanel != nullptr && safe->settingsPanel->themeBox != nullptr)
                        safe->settingsPanel->themeBox->box.setSelectedId (safe->currentThemeIndex + 1,
                                                                          juce::dontSendNotification);
                    safe->confirmDeleteUserTheme (i);
                });
            };
            menu->addCustomItem (i + 1,
                                 std::make_unique<ThemeMenuRow> (themes[(size_t) i].name, makeUiFont (16.0f),
                                                                 i == currentThemeIndex, std::move (onDelete)),
                                 nullptr, themes[(size_t) i].name);
        }
    }

    box.addSeparator();
    box.addItem ("+  New theme", newThemeItemId);
    box.setSelectedId (currentThemeIndex + 1, juce::dontSendNotification);
}

void Editor::themeDropdownChanged()
{
    if (pendingThemeDelete >= 0 || settingsPanel == nullptr || settingsPanel->themeBox == nullptr)
        return;

    auto& box = settingsPanel->themeBox->box;
    const int id = box.getSelectedId();
    if (id == newThemeItemId)
    {
        box.setSelectedId (currentThemeIndex + 1, juce::dontSendNotification);
        openThemeEditor();
        return;
    }
    applyTheme (id - 1);
}

void Editor::applyTheme (int index)
{
    if (index < 0 || index >= (int) themes.size())
        return;

    currentThemeIndex = index;
    const auto& theme = themes[(size_t) index];
    themePrimary = theme.primary;
    themeBackground = theme.background;
    themeSecondary = theme.secondary;

    // A theme chosen while the theme editor previews: its Cancel goes back to this one, not to
    // the colours that were in force when it opened.
    if (previewActive)
        previewBackup = { {}, themePrimary, themeBackground, themeSecondary, false };

    processorRef.writeSetting ("colorTheme", index);
    markCurrentThemeRow();
    applyThemeColours();
}

void Editor::markCurrentThemeRow()
{
    if (settingsPanel == nullptr || settingsPanel->themeBox == nullptr)
        return;
    for (juce::PopupMenu::MenuItemIterator it (*settingsPanel->themeBox->box.getRootMenu()); it.next();)
        if (auto* row = dynamic_cast<ThemeMenuRow*> (it.getItem().customComponent.get()))
            row->isCurrent = it.getItem().itemID == currentThemeIndex + 1;
}

void Editor::beginThemePreview()
{
    previewBackup = { {}, themePrimary, themeBackground, themeSecondary, false };
    previewActive = true;
}

void Editor::previewThemeColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    if (! previewActive)
        return;
    themePrimary = primary;
    themeBackground = background;
    themeSecondary = secondary;
    applyThemeColours();
}

void Editor::revertThemePreview()
{
    if (! previewActive)
        return;
    previewActive = false;
    themePrimary = previewBackup.primary;
    themeBackground = previewBackup.background;
    themeSecondary = previewBackup.secondary;
    applyThemeColours();
}

void Editor::applyThemeColours()
{
    const auto P = themePrimary, B = themeBackground, S = themeSecondary;
    appliedPrimary = P;
    appliedBackground = B;
    appliedSecondary = S;

    auto& lf = jakartaLookAndFeel;
    lf.primaryColour = P;
    lf.backgroundColour = B;
    lf.secondaryColour = S;
    lf.setColour (juce::TooltipWindow::backgroundColourId, B);
    lf.setColour (juce::TooltipWindow::textColourId, P);
    lf.setColour (juce::TooltipWindow::outlineColourId, P.withAlpha (0.4f));
    lf.setColour (juce::PopupMenu::backgroundColourId, B);
    lf.setColour (juce::PopupMenu::textColourId, P);
    lf.setColour (juce::PopupMenu::highlightedBackgroundColourId, P.withAlpha (0.25f));
    lf.setColour (juce::PopupMenu::highlightedTextColourId, P);

    tooltipWindow.setColour (juce::TooltipWindow::backgroundColourId, B);
    tooltipWindow.setColour (juce::TooltipWindow::textColourId, P);
    tooltipWindow.setColour (juce::TooltipWindow::outlineColourId, P.withAlpha (0.4f));

    if (face != nullptr)
    {
        face->faceColour = P;
        face->repaint();
    }
    if (sequencer != nullptr)
        sequencer->setColours (P, B, S);
    if (modPanel != nullptr)
        modPanel->setThemeColours (P, B, S);
    if (midiDrag != nullptr)
    {
        midiDrag->primaryColour = P;
        midiDrag->backgroundColour = B;
        midiDrag->secondaryColour = S;
        midiDrag->repaint();
    }
    for (auto* dial : { typeDial.get(), densityDial.get() })
        if (dial != nullptr)
        {
            dial->arcColour = P;
            dial->textColour = P;
            dial->repaint();
        }
    for (CircleSliderBase* control : { (CircleSliderBase*) weightBalance.get(), (CircleSliderBase*) harmDial.get() })
        if (control != nullptr)
        {
            control->drawColour = P;
            control->secondaryColour = S;
            control->repaint();
        }
    for (auto& tab : editTabs)
        if (tab != nullptr)
        {
            tab->primaryColour = P;
            tab->secondaryColour = S;
            tab->repaint();
        }
    if (segTrack != nullptr)
    {
        segTrack->backgroundColour = B;
        segTrack->secondaryColour = S;
        segTrack->repaint();
    }
    if (voiceTabs != nullptr)
    {
        voiceTabs->primaryColour = P;
        voiceTabs->secondaryColour = S;
        voiceTabs->repaint();
    }
    if (slotsPanel != nullptr)
    {
        slotsPanel->primaryColour = P;
        slotsPanel->backgroundColour = B;
        slotsPanel->secondaryColour = S;
        slotsPanel->accessibleTheme = currentThemeIndex >= 3 && currentThemeIndex <= 6;
        slotsPanel->repaint();
    }
    if (settingsPanel != nullptr)
    {
        settingsPanel->primaryColour = P;
        settingsPanel->backgroundColour = B;
        settingsPanel->secondaryColour = S;
        settingsPanel->setThemeColours();
        if (settingsPanel->themeBox != nullptr)
            settingsPanel->themeBox->box.setSelectedId (currentThemeIndex + 1, juce::dontSendNotification);
    }
    for (auto* button : { expandButton.get(), modPanelButton.get(), slotsPanelButton.get() })
        if (button != nullptr)
        {
            button->activeColour = P;
            button->fillColour = B;
            button->iconColour = S;
            button->repaint();
        }
    if (settingsButton != nullptr)
    {
        settingsButton->fillColour = B;
        settingsButton->iconColour = P;
        settingsButton->repaint();
    }
    if (pianoToggle != nullptr)
    {
        pianoToggle->primaryColour = P;
        pianoToggle->backgroundColour = B;
        pianoToggle->repaint();
    }
    for (auto* box : { rootBox.get(), transposeBox.get(), stepCountBox.get(), offsetBox.get(), accentBox.get(),
                       gateBox.get(), swingBox.get(), jitterBox.get() })
        if (box != nullptr)
            box->applyColour (P);
    for (auto* dropDown : { modeDropDown.get(), scaleDropDown.get(), beatDivisionDropDown.get(),
                            clockModeDropDown.get(), autoGenDivDropDown.get() })
        if (dropDown != nullptr)
            dropDown->applyColours (P, B);
    for (auto* toggle : { scaleToggle.get(), autoGenToggle.get(), lfoStepModeToggle.get() })
        if (toggle != nullptr)
        {
            toggle->onColour = P;
            toggle->offColour = B;
            toggle->repaint();
        }
    // Each of the three in its own themed look.
    if (scaleToggle != nullptr)
        scaleToggle->gridStyle = true;
    if (autoGenToggle != nullptr)
        autoGenToggle->autoStyle = true;
    if (lfoStepModeToggle != nullptr)
        lfoStepModeToggle->pillStyle = true;
    if (lfoStepModeToggle != nullptr)
        lfoStepModeToggle->pillText = lfoStepModeToggle->button.getToggleState() ? "POLY" : "FIXED";
    if (tieToggle != nullptr)
    {
        tieToggle->textColour = P;
        tieToggle->repaint();
    }
    if (polyDropDown != nullptr)
    {
        polyDropDown->textColour = P;
        polyDropDown->repaint();
    }
    if (directionDropDown != nullptr)
    {
        directionDropDown->accentColour = P;
        directionDropDown->backgroundColour = B;
        directionDropDown->repaint();
    }
    StepVisualBase* twins[] = { stepsTwin.get(), offsetTwin.get(), accentTwin.get(), gateTwin.get() };
    for (auto* twin : twins)
        if (twin != nullptr)
        {
            twin->accentColour = P;
            twin->repaint();
        }

    for (auto* caption : { &typeCaption, &densityCaption, &stepsCaption, &offsetCaption, &accentCaption, &gateCaption })
        caption->setColour (juce::Label::textColourId, S);
    autoGenCaption.setColour (juce::Label::textColourId, S.withAlpha (0.6f));
    for (auto* caption : { &weightCaption, &harmCaption, &modeCaption, &rootCaption, &scaleCaption, &transposeCaption,
                           &divCaption, &clockCaption, &resetCaption, &dirCaption, &tieCaption, &swingCaption,
                           &jitterCaption })
        caption->setColour (juce::Label::textColourId, S.withAlpha (0.55f));

    // The seven controls a screen reader meets first speak their own titles.
    struct Spoken { juce::Component* control; juce::Component* inner; const char* title; const char* description; };
    const Spoken spoken[] = {
        { rootBox.get(), nullptr, "Root note", "Root note of the pattern" },
        { transposeBox.get(), nullptr, "Transpose", "Transpose output in semitones" },
        { modeDropDown.get(), modeDropDown != nullptr ? &modeDropDown->box : nullptr, "Mode",
          "Pattern generation mode. Four modes: Algorithmic builds patterns from the root note and scale; Arp "
          "arpeggiates incoming chords; Bass generates a bass line around the detected chord root; Counterpoint plays "
          "four independent voices (Quirn, Chords, Bass) on separate channels, with a weight balance and per-voice "
          "sequencers." },
        { scaleDropDown.get(), scaleDropDown != nullptr ? &scaleDropDown->box : nullptr, "Scale",
          "Musical scale used to constrain notes" },
        { scaleToggle.get(), scaleToggle != nullptr ? &scaleToggle->button : nullptr, "Scale enable",
          "Constrain notes to the selected scale" },
        { beatDivisionDropDown.get(), beatDivisionDropDown != nullptr ? &beatDivisionDropDown->box : nullptr,
          "Division", "Step length as a beat division" },
        { tieToggle.get(), tieToggle != nullptr ? &tieToggle->button : nullptr, "Tie mode",
          "Tie repeated notes into sustained notes" },
    };
    for (auto& s : spoken)
    {
        if (s.control == nullptr)
            continue;
        if (auto* box = dynamic_cast<TransparentNumberBox*> (s.control))
        {
            box->accessibleTitle = s.title;
            box->accessibleDescription = s.description;
        }
        if (auto* toggle = dynamic_cast<TextToggle*> (s.control))
        {
            toggle->accessibleTitle = s.title;
            toggle->accessibleDescription = s.description;
        }
        s.control->setTitle (s.title);
        s.control->setDescription (s.description);
        if (s.inner != nullptr)
        {
            s.inner->setAccessible (false);
            s.inner->setWantsKeyboardFocus (false);
            s.control->setWantsKeyboardFocus (true);
        }
        s.control->invalidateAccessibilityHandler();
    }

    // The two switched drop-downs were just given the full colour with the others: dim them
    // again whatever colouring they showed before, even under the same primary colour.
    recolourSwitchedDropdowns();
    repaint();
}
