// The theme editor: a small window of its own with a name, three swatches and a colour picker,
// previewing every change on the whole editor; and the theme dropdown's rows with their delete
// cross and the confirmation that follows it.

#include "editor/panels/ThemeEditor.h"

#include "editor/panels/Panels.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
ThemeMenuRow::ThemeMenuRow (const juce::String& rowName, juce::Font rowFont, bool current, std::function<void()> deleter)
    : juce::PopupMenu::CustomComponent (false), name (rowName), font (rowFont), isCurrent (current),
      onDelete (std::move (deleter))
{
}

ThemeMenuRow::~ThemeMenuRow() = default;

// Gives one square at the right edge for both drawing the cross and testing the click, so the two
// cannot drift apart. The side is the row height, capped at 30, and the square is centred
// vertically: a row 200 wide and 26 high gives x 174, y 0 and side 26.
juce::Rectangle<int> ThemeMenuRow::deleteBox() const
{
    const int side = juce::jmin (getHeight(), 30);
    return { getWidth() - side, (getHeight() - side) / 2, side, side };
}

void ThemeMenuRow::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The 54 covers what paint takes from the width: 26 for the delete box at the ideal height and
    // 24 of margins, leaving the text about 4 pixels spare. Short names still get a row 170 wide.
    idealWidth = juce::jmax (170, (int) font.getStringWidthFloat (name) + 54);
    idealHeight = 26;
}

void ThemeMenuRow::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    const auto text = lf.findColour (juce::PopupMenu::textColourId);

    g.fillAll (lf.findColour (juce::PopupMenu::backgroundColourId));
    if (isItemHighlighted())
        g.fillAll (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));

    const auto cross = deleteBox();
    g.setFont (font);
    g.setColour (text.withAlpha (isCurrent ? 1.0f : 0.85f));
    // The minimum scale of 1.0 keeps the glyphs at full width, so a name too long for its single
    // line is cut short, not squeezed. The jmax keeps the width from going negative in a very
    // narrow row.
    g.drawFittedText (name, 12, 0, juce::jmax (getWidth() - cross.getWidth() - 24, 0), getHeight(),
                      juce::Justification::centredLeft, 1, 1.0f);

    const bool overCross = isMouseOver() && cross.contains (getMouseXYRelative());
    const auto centre = cross.toFloat().getCentre();
    g.setColour (text.withAlpha (overCross ? 1.0f : 0.4f));
    g.drawLine (centre.x - 4.5f, centre.y - 4.5f, centre.x + 4.5f, centre.y + 4.5f, 1.4f);
    g.drawLine (centre.x - 4.5f, centre.y + 4.5f, centre.x + 4.5f, centre.y - 4.5f, 1.4f);
}

// The row is built with automatic triggering off, so a release reaches this handler instead of
// choosing the item at once. That lets a release on the cross delete, while one elsewhere picks
// the row by hand.
void ThemeMenuRow::mouseUp (const juce::MouseEvent& e)
{
    if (deleteBox().contains (e.getPosition()) && onDelete != nullptr)
    {
        // Copied first: dismissing the menus deletes this row.
        auto deleter = onDelete;
        deleter();
        juce::PopupMenu::dismissAllActiveMenus();
        // The row may be gone by now, so no member is touched after this point, and the item is
        // not triggered as well.
        return;
    }
    triggerMenuItem();
}

//==================================================================================================
ThemeAlert::ThemeAlert (const juce::String& title, const juce::String& message, juce::Colour primary,
                        juce::Colour background, juce::Component* associated)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, associated)
{
    alertLookAndFeel.setColour (juce::AlertWindow::backgroundColourId, background);
    alertLookAndFeel.setColour (juce::AlertWindow::textColourId, primary);
    alertLookAndFeel.setColour (juce::AlertWindow::outlineColourId, primary.withAlpha (0.35f));
    alertLookAndFeel.setColour (juce::TextButton::buttonColourId, background.brighter (0.18f));
    alertLookAndFeel.setColour (juce::TextButton::textColourOffId, primary);
    // From here the window draws with these colours, so an alert matches the theme it was given
    // without altering the look and feel of other windows.
    setLookAndFeel (&alertLookAndFeel);
}

ThemeAlert::~ThemeAlert()
{
    // A look and feel must not be destroyed while a component still uses it, so the window lets go
    // of it before the members are torn down.
    setLookAndFeel (nullptr);
}

ThemeDeleteAlert::ThemeDeleteAlert (const juce::String& themeName, juce::Colour primary, juce::Colour background,
                                    juce::Component* associated)
    : ThemeAlert ("Delete theme", "Delete \"" + themeName + "\"?\nThis cannot be undone.", primary, background,
                  associated)
{
    // Return deletes and Escape keeps, whatever the order of the buttons. The window takes the
    // keys itself when it opens: a focused button would take Return as a click on itself, and
    // the first button to get focus would be Cancel. (Each button added resets the window's own
    // wish for focus, so it comes last.)
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The number passed with each button is the window's modal result: 1 for Delete, 0 for Cancel.
    addButton ("Delete", 1, juce::KeyPress (juce::KeyPress::returnKey));
    setWantsKeyboardFocus (true);
}

ThemeListFullAlert::ThemeListFullAlert (juce::Colour primary, juce::Colour background, juce::Component* associated)
    : ThemeAlert ("Theme not saved",
                  "You already have " + juce::String (NewProjectAudioProcessorEditor::maxUserThemes)
                      + " themes of your own, the most there can be.\nDelete one to make room, or save under the "
                        "name of one of yours to give it these colours.",
                  primary, background, associated)
{
    // Both keys press the only button, so Return and Escape alike close the notice with result 0.
    addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    setWantsKeyboardFocus (true);
}

//==================================================================================================
Editor::ThemeEditor::ThemeEditor (Editor& editor) : owner (&editor)
{
    // The index order is main, background, text, and the labels in paint, the preview and the save
    // all rely on it. The colours are copied, so edits stay here until the preview or a save
    // passes them on.
    workingColours[0] = editor.themePrimary;
    workingColours[1] = editor.themeBackground;
    workingColours[2] = editor.themeSecondary;

    const auto P = workingColours[0];
    nameEditor.setFont (makeUiFont (16.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setInputRestrictions (maxNameLength);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, P.withAlpha (0.08f));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, P.withAlpha (0.5f));
    nameEditor.setColour (juce::TextEditor::textColourId, workingColours[2]);
    nameEditor.setColour (juce::TextEditor::highlightColourId, P.withAlpha (0.3f));
    // Set after the colours because a text editor gives its text colour to text as it is added.
    // The false keeps this default name from being announced as a change.
    nameEditor.setText ("My theme", false);
    // A focused text editor takes Return and Escape for itself; they still save and cancel.
    nameEditor.onReturnKey = [this] { dismiss (true); };
    nameEditor.onEscapeKey = [this] { dismiss (false); };
    addAndMakeVisible (nameEditor);

    setWantsKeyboardFocus (true);
    // Setting the size calls resized() at once, while there is still no colour selector, which is
    // why resized() tests for it.
    setSize (340, 464);
}

Editor::ThemeEditor::~ThemeEditor()
{
    if (colourSelector != nullptr)
        colourSelector->removeChangeListener (this);
    colourSelector.reset();
}

void Editor::ThemeEditor::makeColourSelector()
{
    // No alpha channel is among the flags, so the picked colours stay opaque. The new selector has
    // neither bounds nor the right colour yet: both callers set its colour and then call
    // resized().
    colourSelector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop
                                                                 | juce::ColourSelector::editableColour
                                                                 | juce::ColourSelector::showSliders
                                                                 | juce::ColourSelector::showColourspace,
                                                             4, 7);
    colourSelector->addChangeListener (this);
    addAndMakeVisible (*colourSelector);
}

void Editor::ThemeEditor::parentHierarchyChanged()
{
    // This runs on removal and on changes further up the hierarchy too, so the selector is made
    // just once, when there is a parent. Putting the content into its window is what first brings
    // that about.
    if (getParentComponent() == nullptr || colourSelector != nullptr)
        return;
    selectedSwatch = 0;
    makeColourSelector();
    // Loading the starting colour is no edit, so it must not reach changeListenerCallback.
    colourSelector->setCurrentColour (workingColours[0], juce::dontSendNotification);
    resized();
    repaint();
}

void Editor::ThemeEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    nameEditor.setBounds (18, 30, w - 36, 26);
    if (colourSelector != nullptr)
    {
        colourSelector->setVisible (true);
        colourSelector->setBounds (18, 202, w - 36, 210);
    }
    // At the width of 340, Cancel spans x 162 to 236 and Save 244 to 322: a gap of 8 between them
    // and the usual margin of 18 on the right. mouseDown tests these same rectangles.
    cancelArea = { w - 178, h - 42, 74, 28 };
    saveArea = { w - 96, h - 42, 78, 28 };
}

void Editor::ThemeEditor::paint (juce::Graphics& g)
{
    // The surroundings use the editor's live theme, while the swatches below show the working
    // colours.
    const auto P = owner->themePrimary, B = owner->themeBackground, S = owner->themeSecondary;
    const int w = getWidth();
    g.fillAll (B);

    g.setFont (makeUiFont (13.0f));
    g.setColour (S.withAlpha (0.6f));
    g.drawText ("Name", nameEditor.getX(), nameEditor.getY() - 16, w - 36, 14, juce::Justification::bottomLeft);

    static const char* const labels[] = { "Main", "Background", "Text" };
    for (int i = 0; i < 3; ++i)
    {
        // The rows start at 74, 114 and 154 and are 32 high. mouseDown repeats these numbers, so a
        // change here has to be made there too.
        const int top = 74 + 40 * i;
        g.setFont (makeUiFont (16.0f));
        g.setColour (S.withAlpha (0.75f));
        g.drawText (labels[i], 18, top, 110, 32, juce::Justification::centredLeft);

        g.setColour (workingColours[i]);
        g.fillRoundedRectangle (134.0f, (float) top + 4.0f, 40.0f, 24.0f, 3.0f);
        g.setColour (S.withAlpha (0.3f));
        g.drawRoundedRectangle (134.5f, (float) top + 4.5f, 39.0f, 23.0f, 3.0f, 1.0f);

        g.setFont (makeUiFont (13.0f));
        g.setColour (S.withAlpha (0.55f));
        // The false leaves the alpha digits out, giving six hex digits after the hash.
        g.drawText ("#" + workingColours[i].toDisplayString (false), 184, top, 70, 32,
                    juce::Justification::centredLeft);
    }

    g.setColour (P);
    g.fillRoundedRectangle (saveArea.toFloat(), 3.0f);
    g.setColour (B);
    g.setFont (makeUiFont (15.0f));
    g.drawText ("Save", saveArea, juce::Justification::centred);

    const auto cancel = cancelArea.toFloat();
    g.setColour (P.withAlpha (0.5f));
    g.drawRoundedRectangle (cancel.getX() + 0.5f, cancel.getY() + 0.5f, juce::jmax (0.0f, cancel.getWidth() - 1.0f),
                            juce::jmax (0.0f, cancel.getHeight() - 1.0f), 3.0f, 1.0f);
    g.setColour (P);
    g.drawText ("Cancel", cancelArea, juce::Justification::centred);
}

void Editor::ThemeEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    if (saveArea.contains (pos))
    {
        dismiss (true);
        return;
    }
    if (cancelArea.contains (pos))
    {
        dismiss (false);
        return;
    }
    if (pos.x <= 17 || pos.x >= getWidth() - 18)
        return;
    // The whole row selects, not just its swatch. Both ends are inclusive, so row 0 takes y 74 to
    // 105, and the gap from 106 to 113 selects nothing.
    for (int i = 0; i < 3; ++i)
        if (pos.y >= 74 + 40 * i && pos.y <= 105 + 40 * i)
            selectSwatch (i);
}

void Editor::ThemeEditor::selectSwatch (int index)
{
    if (index < 0 || index > 2)
        return;
    selectedSwatch = index;
    if (colourSelector == nullptr)
        makeColourSelector();
    // The selector is loaded silently: picking a swatch to edit does not change its colour, so
    // nothing should be previewed.
    colourSelector->setCurrentColour (workingColours[index], juce::dontSendNotification);
    resized();
    repaint();
}

// Handles the keys when the name field does not have the focus; the field's own callbacks lead to
// the same dismiss().
bool Editor::ThemeEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss (false);
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        dismiss (true);
        return true;
    }
    return false;
}

void Editor::ThemeEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (colourSelector == nullptr || source != colourSelector.get())
        return;

    // The selector serves all three colours, and selectedSwatch says which one this change belongs
    // to.
    workingColours[selectedSwatch] = colourSelector->getCurrentColour();
    // The live preview writes straight into the editor's theme fields. With the preview off, the
    // change shows only in this window.
    if (owner->previewActive)
    {
        owner->themePrimary = workingColours[0];
        owner->themeBackground = workingColours[1];
        owner->themeSecondary = workingColours[2];
        owner->applyThemeColours();
    }
    followWorkingColours();
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setBackgroundColour (workingColours[1]);
    repaint();
}

void Editor::ThemeEditor::followWorkingColours()
{
    const auto P = workingColours[0], S = workingColours[2];
    nameEditor.setColour (juce::TextEditor::textColourId, S);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, P.withAlpha (0.08f));
    nameEditor.setColour (juce::TextEditor::highlightColourId, P.withAlpha (0.3f));
    // Changing the text colour id affects only text added later, so the name already typed has to
    // be recoloured explicitly.
    nameEditor.applyColourToAllText (S, true);
}

void Editor::ThemeEditor::dismiss (bool save)
{
    // Return in the field and a click on Save may both arrive before the window has gone.
    if (dismissed)
        return;
    dismissed = true;

    if (save)
    {
        // The preview ends before the save, so the colours are stored as a real theme; a refused
        // save turns it back on.
        owner->previewActive = false;
        if (! owner->saveUserTheme (nameEditor.getText(), workingColours[0], workingColours[1], workingColours[2]))
        {
            // Nothing was stored: the window stays, still previewing its colours, and says why.
            owner->previewActive = true;
            // Without this reset, the guard at the top would ignore every later Save or Cancel in
            // the window that stays open.
            dismissed = false;
            owner->showThemeListFull();
            return;
        }
    }
    else
    {
        owner->revertThemePreview();
    }
    // The close is deferred, so this object outlives the handler that called dismiss().
    owner->closeThemeEditor();
}

//==================================================================================================
Editor::ThemeWindow::ThemeWindow (Editor& editor, juce::Colour background)
    : juce::DocumentWindow ("New theme", background, juce::DocumentWindow::closeButton, true), owner (&editor)
{
}

// Closing by the title bar counts as Cancel: the previewed colours are reverted before the window
// goes.
void Editor::ThemeWindow::closeButtonPressed()
{
    if (owner != nullptr)
        owner->cancelThemeEditor();
}

//==================================================================================================
void Editor::openThemeEditor()
{
    // There is at most one theme window, so asking again brings the open one forward with its
    // unsaved colours intact.
    if (themeWindow != nullptr)
    {
        themeWindow->toFront (true);
        return;
    }

    closeSettings();

    // The content copies the current theme colours in its constructor, so it is made before the
    // preview begins.
    auto content = std::make_unique<ThemeEditor> (*this);
    beginThemePreview();

    auto window = std::make_unique<ThemeWindow> (*this, themeBackground);
    window->setUsingNativeTitleBar (true);
    // The window takes ownership, hence the release, and the true fits it to the size the content
    // gave itself. Centring comes afterwards because it needs that final size.
    window->setContentOwned (content.release(), true);
    window->setResizable (false, false);
    window->centreAroundComponent (this, window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->setAlwaysOnTop (true);
    themeWindow = std::move (window);
}

void Editor::closeThemeEditor()
{
    // Never inside the caller's own event handling: the caller may be the window's content.
    juce::Component::SafePointer<Editor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        // The editor may have been destroyed before this message is delivered.
        if (safe == nullptr)
            return;
        // Moved out first, so themeWindow is already null while the window is being destroyed. If
        // two closes were queued, the second finds null and does nothing.
        auto window = std::move (safe->themeWindow);
        window.reset();
    });
}

void Editor::cancelThemeEditor()
{
    revertThemePreview();
    closeThemeEditor();
}
