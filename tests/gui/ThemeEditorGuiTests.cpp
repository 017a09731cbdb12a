// The theme windows under a real X server: the delete confirmation of a user theme, and the theme
// editor with its live preview, driven through their native windows as a user would.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "editor/panels/Panels.h"
#include "editor/panels/ThemeEditor.h"
#include "tests/support/EditorWindowTest.h"

#include <functional>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::pumpFor;
using quirntest::pumpUntil;

// The key goes to the window's native peer, so JUCE's own focus routing picks the receiver; give
// the right component the focus first. Without a peer the assertion leaves just this helper, marks
// the test failed and lets the caller go on.
void pressKey (juce::Component& window, int keyCode)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (keyCode));
}

// Drives the real editor and its theme windows. Call open() before the other helpers, since they
// reach through `editor`. The pointers they hand out are borrowed: look them up again after a step
// that may delete a window or change the theme list.
struct ThemeWindows : quirntest::EditorWindowTest
{
    /** The editor of a processor that starts with these user themes and this theme chosen. */
    void open (const char* userThemes = "", int colorTheme = 0)
    {
        // The settings come first because the processor and editor that openEditor() brings up are
        // to start from them.
        home.writeSettings ({ { "userThemes", userThemes }, { "colorTheme", colorTheme } });
        openEditor();
    }

    // Item ids are the theme index plus one, because a ComboBox keeps 0 for "nothing selected":
    // theme 16 is item 17.
    juce::ComboBox& themeBox() { return editor->settingsPanel->themeBox->box; }

    // Reads the settings afresh, so a test sees what was stored and not what the editor remembers.
    // Values come back as text (theme 15 is "15"), and a missing key gives an empty string.
    juce::String stored (const char* key) { return home.readSettings()->getValue (key); }

    // The custom row of a menu item, found without opening the popup. Null if no item has this id
    // or if the item carries no ThemeMenuRow.
    ThemeMenuRow* row (int itemId)
    {
        for (juce::PopupMenu::MenuItemIterator it (*themeBox().getRootMenu()); it.next();)
            if (it.getItem().itemID == itemId)
                return dynamic_cast<ThemeMenuRow*> (it.getItem().customComponent.get());
        return nullptr;
    }

    /** Releases the mouse over the row's delete cross, as the open menu would deliver it. */
    void releaseOverCross (int itemId)
    {
        auto* r = row (itemId);
        ASSERT_NE (r, nullptr);
        // No popup has laid the row out, so it gets a size of its own before its delete box is
        // asked for.
        r->setSize (220, 26);
        const auto at = r->deleteBox().getCentre().toFloat();
        // Press and release share one position and one time, with a single click and no drag, so
        // the event reads as a plain click on the cross.
        const auto now = juce::Time::getCurrentTime();
        r->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, r, r, now, at, now, 1, false));
    }

    // Null while nothing is modal or while another kind of window is, so it can serve as the
    // condition of a pumpUntil.
    ThemeDeleteAlert* openAlert()
    {
        return dynamic_cast<ThemeDeleteAlert*> (juce::Component::getCurrentlyModalComponent());
    }

    // Counts on the desktop and not through `editor->themeWindow`, so a second window that the
    // editor's pointer doesn't hold would be found too.
    int themeWindowCount()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<Editor::ThemeWindow*> (desktop.getComponent (i)) != nullptr)
                ++count;
        return count;
    }

    // Null when no theme window is open or when its content is something else; a dynamic_cast of a
    // null pointer simply gives null.
    Editor::ThemeEditor* themeEditor()
    {
        auto* window = dynamic_cast<Editor::ThemeWindow*> (editor->themeWindow.get());
        return window != nullptr ? dynamic_cast<Editor::ThemeEditor*> (window->getContentComponent()) : nullptr;
    }

    // `where` is in the content's coordinates. The click helper wants the window's, which differ
    // by whatever frame and title bar lie around the content.
    void clickInThemeEditor (juce::Point<int> where)
    {
        auto* content = themeEditor();
        ASSERT_NE (content, nullptr);
        quirntest::clickInWindow (*editor->themeWindow, editor->themeWindow->getLocalPoint (content, where));
    }
};

//==================================================================================================
TEST_F (ThemeWindows, TheDeleteCrossAsksFirstEscapeKeepsReturnDeletes)
{
    // User themes follow the 15 built-in ones, so "A" is index 15 (item 16) and "B" is index 16
    // (item 17). Starting on "B" makes the deletion of "A" shift the current theme's index.
    open ("A|ff0000a0|ff000000|ff000000\nB|ff0000b0|ff000000|ff000000", 16);
    ASSERT_EQ (editor->currentThemeIndex, 16);

    // The default look-and-feel is shared by the whole process. Its colours are noted here to show
    // later that the alert's theming did not leak into it.
    auto& defaults = juce::LookAndFeel::getDefaultLookAndFeel();
    const int ids[] = { juce::AlertWindow::backgroundColourId, juce::AlertWindow::textColourId,
                        juce::AlertWindow::outlineColourId, juce::TextButton::buttonColourId,
                        juce::TextButton::textColourOffId };
    std::vector<juce::Colour> before;
    for (int id : ids)
        before.push_back (defaults.findColour (id));

    // Escape has to go first: it leaves both themes in place, so item 16 is still "A" when Return
    // has its turn.
    for (const int key : { (int) juce::KeyPress::escapeKey, (int) juce::KeyPress::returnKey })
    {
        SCOPED_TRACE (key);
        releaseOverCross (16);   // "A"
        // The click just notes the theme, as item 16 less one; the alert comes later from the
        // message loop, and by then the note is cleared to -1.
        EXPECT_EQ (editor->pendingThemeDelete, 15);
        ASSERT_TRUE (pumpUntil ([this] { return openAlert() != nullptr; }));
        auto* alert = openAlert();
        // The alert is deleted when dismissed. The SafePointer turns null at that moment, where
        // the raw pointer would dangle.
        juce::Component::SafePointer<juce::Component> alive (alert);
        EXPECT_EQ (editor->pendingThemeDelete, -1);
        // Still "B": a click on the cross of "A" does not select "A".
        EXPECT_EQ (themeBox().getSelectedId(), 17);
        EXPECT_EQ (alert->getName(), "Delete theme");

        // Drawn in the theme's colours, on a look-and-feel of its own.
        EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), editor->themeBackground);
        EXPECT_EQ (alert->findColour (juce::AlertWindow::textColourId), editor->themePrimary);
        EXPECT_NE (&alert->getLookAndFeel(), &defaults);
        for (size_t i = 0; i < std::size (ids); ++i)
            EXPECT_EQ (defaults.findColour (ids[i]), before[i]) << ids[i];

        // The keys reach the window, not a button that would take Return for itself.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), alert);
        pressKey (*alert, key);
        // The window goes away while the message loop runs, so its end is waited for; the short
        // pump after it lets queued work finish before the next pass or the final checks.
        ASSERT_TRUE (pumpUntil ([&] { return alive == nullptr; }));
        pumpFor (20);
    }

    // Escape kept both; Return deleted "A", and "B" stays the current theme.
    EXPECT_EQ (editor->themes.size(), 16u);
    EXPECT_EQ (editor->themes[15].name, "B");
    // "B" moved from index 16 to 15 when "A" left the list, and the current index moved with it.
    EXPECT_EQ (editor->currentThemeIndex, 15);
    EXPECT_EQ (stored ("userThemes"), "B|ff0000b0|ff000000|ff000000");
}

TEST_F (ThemeWindows, AnEditorClosedWithTheConfirmationOpenTakesItAlong)
{
    open ("A|ff0000a0|ff000000|ff000000", 15);
    releaseOverCross (16);
    ASSERT_TRUE (pumpUntil ([this] { return openAlert() != nullptr; }));
    juce::Component::SafePointer<juce::Component> alive (openAlert());

    // The alert must be gone as soon as this returns, with no pumping in between. The pump further
    // down gives a late answer from the alert the chance to run without its editor; the stored
    // list shows that closing did not count as a yes.
    closeEditor();
    EXPECT_EQ (alive, nullptr);
    pumpFor (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (stored ("userThemes"), "A|ff0000a0|ff000000|ff000000");
}

TEST_F (ThemeWindows, NewThemeOpensOneWindowAndSaveStoresMyTheme)
{
    open ("", 2);
    // The synchronous notification runs the box's handler inside this call, so the window can be
    // checked without pumping.
    themeBox().setSelectedId (Editor::newThemeItemId, juce::sendNotificationSync);
    // "New theme" is an action, not a theme, so the box returns to item 3 (theme 2). That also
    // makes the next selection a real change; a ComboBox does not notify when the same item is set
    // again.
    EXPECT_EQ (themeBox().getSelectedId(), 3);
    auto* first = editor->themeWindow.get();
    ASSERT_NE (first, nullptr);
    themeBox().setSelectedId (Editor::newThemeItemId, juce::sendNotificationSync);
    pumpFor (50);
    EXPECT_EQ (editor->themeWindow.get(), first);
    EXPECT_EQ (themeWindowCount(), 1);
    EXPECT_TRUE (editor->previewActive);
    EXPECT_FALSE (editor->settingsOpen);

    auto* content = themeEditor();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 340);
    EXPECT_EQ (content->getHeight(), 464);
    ASSERT_NE (content->colourSelector, nullptr);
    EXPECT_EQ (content->saveArea, juce::Rectangle<int> (244, 422, 78, 28));

    // The editor's own look: background, swatches and the Save button in the working colours.
    const auto image = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (320, 100), editor->themes[2].background);
    // The swatches are 40 pixels apart; the samples fall at heights 90, 130 and 170.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (image.getPixelAt (140, 74 + 40 * i + 16), content->workingColours[i]) << i;
    EXPECT_EQ (image.getPixelAt (content->saveArea.getX() + 4, content->saveArea.getCentreY()), editor->themes[2].primary);

    clickInThemeEditor (content->saveArea.getCentre());
    ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow == nullptr; }));
    EXPECT_EQ (themeWindowCount(), 0);
    EXPECT_FALSE (editor->previewActive);
    ASSERT_EQ (editor->themes.size(), 16u);
    // The name field was left alone, so the theme gets the default name. It takes the first index
    // after the built-in themes, 15, and becomes the current one.
    EXPECT_EQ (editor->themes[15].name, "My theme");
    EXPECT_EQ (editor->currentThemeIndex, 15);
    EXPECT_EQ (editor->themes[15].background, editor->themes[2].background);
    EXPECT_EQ (stored ("colorTheme"), "15");
    EXPECT_TRUE (stored ("userThemes").startsWith ("My theme|"));
}

// The arrow keys go through the themes and may show "+  New theme", but only Space or Return on
// it opens the theme editor: the arrows alone never open a window or change the theme.
TEST_F (ThemeWindows, TheArrowsShowNewThemeAndSpaceOrReturnOnItOpensTheEditor)
{
    const int last = 14;   // the last built-in theme
    open ("", last);
    auto& drop = *editor->settingsPanel->themeBox;
    editor->toggleSettings();
    // A component can take the keyboard focus only while it is showing, so the drawer has to be
    // open before the box is used.
    ASSERT_TRUE (pumpUntil ([&drop] { return drop.isShowing(); }, 5000));
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // `c` is the character the key types, 0 for keys that type none. The pump after each key lets
    // changes that are delivered through the message loop arrive before the checks.
    auto key = [peer] (int code, juce::juce_wchar c = 0)
    {
        peer->handleKeyPress (juce::KeyPress (code, 0, c));
        pumpFor (20);
    };
    // Looks at the window, the theme in use and the stored setting, so a choice that got through
    // to just one of them still fails.
    auto nothingChosen = [&]
    {
        EXPECT_TRUE (editor->themeWindow == nullptr) << "a theme window opened";
        EXPECT_EQ (editor->currentThemeIndex, last);
        EXPECT_EQ (stored ("colorTheme"), juce::String (last));
    };

    for (const int press : { (int) juce::KeyPress::returnKey, (int) juce::KeyPress::spaceKey })
    {
        SCOPED_TRACE (press == juce::KeyPress::returnKey ? "Return" : "Space");
        // toggleSettings() would shut a drawer that is already open, so it is called only when the
        // box is out of sight, as it may be after the theme editor has opened.
        if (! drop.isShowing())
        {
            editor->toggleSettings();
            ASSERT_TRUE (pumpUntil ([&drop] { return drop.isShowing(); }, 5000));
        }
        drop.grabKeyboardFocus();
        ASSERT_TRUE (drop.hasKeyboardFocus (false));
        ASSERT_EQ (themeBox().getSelectedId(), last + 1);

        key (juce::KeyPress::upKey);
        EXPECT_EQ (themeBox().getSelectedId(), Editor::newThemeItemId);
        nothingChosen();
        // The list does not wrap round: a second Up stays on "New theme".
        key (juce::KeyPress::upKey);   // the end of the list
        EXPECT_EQ (themeBox().getSelectedId(), Editor::newThemeItemId);
        nothingChosen();
        key (juce::KeyPress::downKey);   // back to the theme on show: nothing chosen either
        EXPECT_EQ (themeBox().getSelectedId(), last + 1);
        nothingChosen();

        key (juce::KeyPress::upKey);
        key (press, press == juce::KeyPress::spaceKey ? ' ' : 0);
        ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow != nullptr; }));
        // Once the window is open, the box names the theme in use again, item 15.
        EXPECT_EQ (themeBox().getSelectedId(), last + 1);
        EXPECT_EQ (themeWindowCount(), 1);
        // Cancelled and waited for, so that the next pass starts without a window and its count of
        // one means a new window.
        editor->cancelThemeEditor();
        ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow == nullptr; }));
    }

    // Shown by the keys and then left: the box goes back to the theme in use.
    editor->toggleSettings();
    ASSERT_TRUE (pumpUntil ([&drop] { return drop.isShowing(); }, 5000));
    drop.grabKeyboardFocus();
    key (juce::KeyPress::upKey);
    ASSERT_EQ (themeBox().getSelectedId(), Editor::newThemeItemId);
    // Moving the focus to another box is what makes the theme box drop the unchosen item.
    editor->settingsPanel->octaveLowBox->grabKeyboardFocus();
    pumpFor (10);
    EXPECT_EQ (themeBox().getSelectedId(), last + 1);
    nothingChosen();
}

TEST_F (ThemeWindows, EveryWayOfCancellingRestoresTheExactColours)
{
    enum Way { cancelButton, escapeInField, closeButton };
    for (const Way way : { cancelButton, escapeInField, closeButton })
    {
        SCOPED_TRACE ((int) way);
        open ("", 9);
        // A copy, taken before the preview starts, to compare the restored colours with.
        const auto theme = editor->themes[9];

        themeBox().setSelectedId (Editor::newThemeItemId, juce::sendNotificationSync);
        auto* content = themeEditor();
        ASSERT_NE (content, nullptr);
        pumpFor (30);

        // Main, then the background through a click on its hex text: each previewed everywhere.
        content->colourSelector->setCurrentColour (juce::Colours::red);
        // The selector announces its colour through the message loop, so the preview is waited
        // for.
        ASSERT_TRUE (pumpUntil ([this] { return editor->themePrimary == juce::Colours::red; }));
        EXPECT_EQ (editor->face->faceColour, juce::Colours::red);
        // Height 130 is the middle of the second swatch's row (74 + 40 + 16), which is index 1,
        // the background.
        clickInThemeEditor ({ 200, 130 });
        EXPECT_EQ (content->selectedSwatch, 1);
        content->colourSelector->setCurrentColour (juce::Colours::darkgreen);
        ASSERT_TRUE (pumpUntil ([this] { return editor->themeBackground == juce::Colours::darkgreen; }));
        EXPECT_EQ (editor->sequencer->backgroundColour, juce::Colours::darkgreen);
        // The field's tint still follows the main colour while the background is being edited, so
        // the first change was kept when the swatch changed.
        EXPECT_EQ (content->nameEditor.findColour (juce::TextEditor::backgroundColourId),
                   juce::Colours::red.withAlpha (0.08f));

        if (way == cancelButton)
            clickInThemeEditor (content->cancelArea.getCentre());
        else if (way == escapeInField)
        {
            content->nameEditor.grabKeyboardFocus();
            // The field has the focus, so this covers an Escape typed while editing the name and
            // not just one sent to the window itself.
            pressKey (*editor->themeWindow, juce::KeyPress::escapeKey);
        }
        else
            dynamic_cast<Editor::ThemeWindow&> (*editor->themeWindow).closeButtonPressed();

        ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow == nullptr; }));
        EXPECT_FALSE (editor->previewActive);
        EXPECT_EQ (editor->themePrimary, theme.primary);
        EXPECT_EQ (editor->themeBackground, theme.background);
        EXPECT_EQ (editor->themeSecondary, theme.secondary);
        EXPECT_EQ (editor->sequencer->backgroundColour, theme.background);
        EXPECT_EQ (editor->face->faceColour, theme.primary);
        EXPECT_EQ (editor->themes.size(), 15u);
        EXPECT_EQ (stored ("colorTheme"), "9");
        // The processor goes as well, so that the next pass starts from the settings open() writes
        // and not from this pass's state. The editor must go first, because JUCE requires it to be
        // deleted before its processor.
        closeEditor();
        processor.reset();
    }
}

TEST_F (ThemeWindows, AtTheCapSaveSaysSoAndKeepsTheEditorOpenWithItsColours)
{
    juce::StringArray lines;
    // toHexString does not pad with zeros. Counting from 0x100000 keeps six digits after the "ff",
    // as in "T7|ff100007".
    for (int i = 0; i < Editor::maxUserThemes; ++i)
        lines.add ("T" + juce::String (i) + "|ff" + juce::String::toHexString (0x100000 + i) + "|ff000000|ffffffff");
    const auto full = lines.joinIntoString ("\n");
    // The raw pointer looks into `full`, which must stay alive and unchanged during the call; it
    // is also compared with the stored list below.
    open (full.toRawUTF8(), 2);
    ASSERT_EQ ((int) editor->themes.size(), 15 + Editor::maxUserThemes);
    const auto before = editor->themes[2];

    themeBox().setSelectedId (Editor::newThemeItemId, juce::sendNotificationSync);
    auto* content = themeEditor();
    ASSERT_NE (content, nullptr);
    pumpFor (30);
    content->colourSelector->setCurrentColour (juce::Colours::red);
    ASSERT_TRUE (pumpUntil ([this] { return editor->themePrimary == juce::Colours::red; }));
    content->nameEditor.setText ("Brand new");

    // Save: nothing is stored, and an alert in the look of the theme in force says why.
    clickInThemeEditor (content->saveArea.getCentre());
    ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<ThemeListFullAlert*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
    auto* alert = dynamic_cast<ThemeListFullAlert*> (juce::Component::getCurrentlyModalComponent());
    juce::Component::SafePointer<juce::Component> alive (alert);
    EXPECT_EQ (alert->getName(), "Theme not saved");
    // The alert wears the colours of theme 2 as they were before the preview, although the editor
    // behind it is showing red.
    EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), before.background);
    EXPECT_EQ (alert->findColour (juce::AlertWindow::textColourId), before.primary);
    EXPECT_TRUE (alert->isAlwaysOnTop());
    EXPECT_EQ (stored ("userThemes"), full);
    EXPECT_EQ (stored ("colorTheme"), "2");
    EXPECT_EQ ((int) editor->themes.size(), 15 + Editor::maxUserThemes);
    EXPECT_EQ (editor->currentThemeIndex, 2);

    // Read and dismissed: the theme editor is still there with its name and colours, previewing.
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), alert);
    pressKey (*alert, juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return alive == nullptr; }));
    pumpFor (50);
    // The very same content object, not a reopened window, so the user's unsaved work was never
    // rebuilt.
    ASSERT_EQ (themeEditor(), content);
    EXPECT_EQ (themeWindowCount(), 1);
    EXPECT_TRUE (editor->previewActive);
    EXPECT_EQ (content->workingColours[0], juce::Colours::red);
    EXPECT_EQ (editor->themePrimary, juce::Colours::red);
    EXPECT_EQ (editor->face->faceColour, juce::Colours::red);
    EXPECT_EQ (content->nameEditor.getText(), "Brand new");

    // The name of one of the user's own themes (any letter case) still saves: it takes the colours.
    content->nameEditor.setText ("t7");
    clickInThemeEditor (content->saveArea.getCentre());
    ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow == nullptr; }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ ((int) editor->themes.size(), 15 + Editor::maxUserThemes);
    // "T7" sits at 15 + 7 = 22. It keeps its own spelling and its place, the list does not grow,
    // and it becomes the current theme.
    EXPECT_EQ (editor->themes[22].name, "T7");
    EXPECT_EQ (editor->themes[22].primary, juce::Colours::red);
    EXPECT_EQ (editor->currentThemeIndex, 22);
    EXPECT_FALSE (editor->previewActive);
}

TEST_F (ThemeWindows, ReturnInTheNameFieldSaves)
{
    open();
    themeBox().setSelectedId (Editor::newThemeItemId, juce::sendNotificationSync);
    auto* content = themeEditor();
    ASSERT_NE (content, nullptr);
    pumpFor (30);

    // The bar separates the fields of a stored theme, so a name must not contain one; it is saved
    // as a space.
    content->nameEditor.setText ("Dusk|Dawn");
    content->nameEditor.grabKeyboardFocus();
    pressKey (*editor->themeWindow, juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([this] { return editor->themeWindow == nullptr; }));
    ASSERT_EQ (editor->themes.size(), 16u);
    EXPECT_EQ (editor->themes[15].name, "Dusk Dawn");
    EXPECT_EQ (editor->currentThemeIndex, 15);
    EXPECT_TRUE (stored ("userThemes").startsWith ("Dusk Dawn|"));
}
} // namespace
