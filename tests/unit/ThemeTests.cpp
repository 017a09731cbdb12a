// Colour themes without an X server: the "userThemes" text both ways, saving and deleting user
// themes in a settings file that other instances share, the stored "colorTheme", the preview,
// and the colours reaching every themed child and the painted canvas.

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/FaceAndDragOut.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "editor/panels/ThemeEditor.h"
#include "tests/unit/HeldSettingsLock.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::ScopedHome;

using quirntest::pump;

// Members are built in declaration order and destroyed in reverse, so the order is part of the
// fixture: JUCE is initialised before anything that needs its message thread and shut down last,
// and the home is in place before the processor is constructed and outlives it.
struct ThemeTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();

    // The first pump delivers messages that were queued while the processor was alive, and the
    // second drains what its destruction queued. Both have to run here, because the JUCE
    // initialiser goes away with the fixture after this method.
    void TearDown() override
    {
        pump();
        processor.reset();
        pump();
    }

    // createEditor hands back a raw base pointer that the caller owns, and the result takes it
    // over. A null pointer is reported with EXPECT because the ASSERT macros can only be used in
    // functions that return void.
    static std::unique_ptr<Editor> openEditor (NewProjectAudioProcessor& p)
    {
        auto* editor = dynamic_cast<Editor*> (p.createEditor());
        EXPECT_NE (editor, nullptr);
        return std::unique_ptr<Editor> (editor);
    }

    std::unique_ptr<Editor> openEditor() { return openEditor (*processor); }

    // The order matters: open menus go first because they can refer to the editor, then the
    // processor is told to forget its active editor, which JUCE requires before an editor is
    // destroyed, and only then is it deleted. The pump delivers what the closing queued. The
    // pointer comes in by reference and is left empty, so a test can assign a new editor to the
    // same variable.
    static void closeEditor (NewProjectAudioProcessor& p, std::unique_ptr<Editor>& editor)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        p.editorBeingDeleted (editor.get());
        editor.reset();
        pump();
    }

    void closeEditor (std::unique_ptr<Editor>& editor) { closeEditor (*processor, editor); }

    /** A key of the settings file as an independent reader finds it on disk. */
    juce::String stored (const char* key) { return home.readSettings()->getValue (key); }

    // Names come back in list order with the built-in themes left out, so a comparison checks the
    // order of the user themes as well as their presence.
    static juce::StringArray userNames (const Editor& e)
    {
        juce::StringArray names;
        for (auto& t : e.themes)
            if (t.isUser)
                names.add (t.name);
        return names;
    }
};

//==================================================================================================
TEST (ThemeText, UserThemeLinesAreReadFieldByField)
{
    // The name and the three colours describe only the first theme read, and they are ignored when
    // count is 0.
    struct Case
    {
        const char* what;
        const char* text;
        int count;
        const char* name;
        juce::uint32 primary, background, secondary;
    };
    // A line needs exactly four fields. Inside a colour field, characters that are not hex digits
    // are skipped and the rest is read as one number: "zzff8800" gives 0x00ff8800, with an alpha
    // of 0, and "0x12" gives 0x12. Of the digits in "1ff123456" only the low 32 bits remain,
    // 0xff123456.
    const Case cases[] = {
        { "a valid line", "Night|ff102030|ff000000|80ffffff", 1, "Night", 0xff102030, 0xff000000, 0x80ffffff },
        { "three fields", "Broken|ff000000|ff111111", 0, "", 0, 0, 0 },
        { "five fields", "a|b|ff000000|ff111111|ff222222", 0, "", 0, 0, 0 },
        { "stray characters", "Day|zzff8800|#FFEEEEEE|0x12", 1, "Day", 0xff8800, 0xffeeeeee, 0x12 },
        { "an empty field is 0", "Clear|ff010203||ff040506", 1, "Clear", 0xff010203, 0, 0xff040506 },
        { "CRLF line ends", "One|ff000001|ff000002|ff000003\r\nTwo|ff000004|ff000005|ff000006\r\n", 2, "One",
          0xff000001, 0xff000002, 0xff000003 },
        { "nine digits keep the low 32 bits", "Big|1ff123456|0|0", 1, "Big", 0xff123456, 0, 0 },
        { "blank lines are skipped", "\n   \n\t\nX|1|2|3\n\n", 1, "X", 1, 2, 3 },
        { "a name loses its outer spaces", "  Far  |ff000000|ff000000|ff000000", 1, "Far", 0xff000000, 0xff000000,
          0xff000000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parsed = Editor::parseUserThemes (c.text);
        // This has to be an ASSERT: the checks below index parsed[0], which does not exist if a
        // line was wrongly rejected.
        ASSERT_EQ ((int) parsed.size(), c.count);
        if (c.count == 0)
            continue;
        EXPECT_TRUE (parsed[0].isUser);
        EXPECT_EQ (parsed[0].name, c.name);
        EXPECT_EQ (parsed[0].primary.getARGB(), c.primary);
        EXPECT_EQ (parsed[0].background.getARGB(), c.background);
        EXPECT_EQ (parsed[0].secondary.getARGB(), c.secondary);
    }
}

TEST (ThemeText, OnlyALineFeedEndsALine)
{
    // Each case: the text, then the names of the themes read from it, in order.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "A|1|2|3\nB|4|5|6", { "A", "B" } },
        { "A|1|2|3\r\nB|4|5|6\r\n", { "A", "B" } },
        // A lone carriage return joins what is around it into one line: seven fields, no theme.
        { "A|1|2|3\rB|4|5|6", {} },
        { "A|1|2|3\rB|4|5|6\nC|7|8|9", { "C" } },
        // Inside a name it is a space, as a saved name has it; inside a colour it is no digit.
        { "Night\rOwl|1|2|3", { "Night Owl" } },
        { "Dusk|1|2|3\r", { "Dusk" } },
        { "A|1|2|3\r\r\n\rB|4|5|6", { "A", "B" } },
    };

    for (auto& [text, names] : cases)
    {
        // The control characters are spelled out, since a raw carriage return in a failure message
        // would garble the very text that tells the cases apart.
        SCOPED_TRACE (juce::String (text).replace ("\r", "<CR>").replace ("\n", "<LF>"));
        const auto parsed = Editor::parseUserThemes (text);
        juce::StringArray read;
        for (auto& theme : parsed)
            read.add (theme.name);
        // Joining the names compares their number, order and spelling in one step, and an empty
        // list becomes an empty string, which is what the rejected seven-field line has to give.
        EXPECT_EQ (read.joinIntoString (", ").toStdString(), names.joinIntoString (", ").toStdString());
    }

    // The colours of a line with a carriage return in its last field, and of the line after.
    const auto parsed = Editor::parseUserThemes ("A|ff000001|ff000002|ff000003\r\r\nB|4|5|ff000006\r");
    // The first line's last field is "ff000003" followed by carriage returns. They are not hex
    // digits, so they are skipped and do not turn the field into 0 or spoil the line.
    ASSERT_EQ (parsed.size(), 2u);
    EXPECT_EQ (parsed[0].secondary.getARGB(), 0xff000003u);
    EXPECT_EQ (parsed[1].secondary.getARGB(), 0xff000006u);
}

TEST (ThemeText, TheTextIsWrittenInLowerCaseHexWithoutLeadingZerosAndReadsBackTheSame)
{
    // The first entry is not a user theme and must be absent from the text. The third has a bar, a
    // carriage return and a line feed in its name, the characters that would otherwise split the
    // fields or the line when the text is read back.
    const std::vector<ThemeEntry> list = {
        { "Quirn", juce::Colour (0xffffb901), juce::Colour (0xff242424), juce::Colour (0x80b1b1b1), false },
        { "Dim", juce::Colour (0xFF242424), juce::Colour (0x00000001), juce::Colour (0x0A0B0C0D), true },
        { " a|b\r\nc ", juce::Colour (0xff000000), juce::Colour (0xffffffff), juce::Colour (0), true },
    };
    const auto text = Editor::formatUserThemes (list);
    // Each forbidden character becomes one space and the outer spaces are cut, so " a|b\r\nc "
    // turns into "a b  c" with two spaces before the c. Colours lose their leading zeros:
    // 0x0A0B0C0D is written as a0b0c0d, 0x00000001 as 1 and a zero colour as 0. A line feed stands
    // between lines, with none after the last.
    EXPECT_EQ (text, "Dim|ff242424|1|a0b0c0d\na b  c|ff000000|ffffffff|0");

    const auto back = Editor::parseUserThemes (text);
    // Three entries went in and two come back, because the built-in one was never written.
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0].name, "Dim");
    EXPECT_EQ (back[0].secondary, list[1].secondary);
    // The name equals the cleaned one, not list[2].name. Cleaning a name that is already clean
    // changes nothing, so further round trips keep it stable.
    EXPECT_EQ (back[1].name, "a b  c");
    EXPECT_EQ (back[1].background, list[2].background);
}

TEST (ThemeText, HandEditedFilesAreBounded)
{
    // More themes than the dropdown's ids leave room for, and a name far too long to lay out.
    juce::String text;
    // The names are numbered from T0, so the last one kept shows where reading stopped.
    for (int i = 0; i < 1200; ++i)
        text << "T" << i << "|ff000000|ff000000|ff000000\n";
    // This line comes after the cap has been reached, so it is dropped together with the surplus
    // themes. The clipping of a long name therefore needs the separate parse further down.
    text << juce::String::repeatedString ("x", 100000) << "|1|2|3";

    const auto parsed = Editor::parseUserThemes (text);
    ASSERT_EQ ((int) parsed.size(), Editor::maxUserThemes);
    // The first themes in the file are kept and the later ones dropped: T0 to T999 are the
    // thousand that fit.
    EXPECT_EQ (parsed.back().name, "T999");
    // A theme's dropdown id is its index plus one, so with 15 built-ins the highest id is 15 +
    // maxUserThemes. It must stay below newThemeItemId, or choosing the last user theme could not
    // be told from choosing that item. Raising the limit or adding built-ins has to respect this.
    EXPECT_LT (15 + Editor::maxUserThemes, Editor::newThemeItemId);

    // A name that is too long is cut to the limit and its theme is kept, unlike a line with the
    // wrong number of fields, which is dropped whole.
    const auto longName = Editor::parseUserThemes (juce::String::repeatedString ("y", 5000) + "|1|2|3");
    ASSERT_EQ (longName.size(), 1u);
    EXPECT_EQ (longName[0].name.length(), Editor::maxThemeNameLength);
}

TEST (ThemeText, NamesAreCleanedOnceBeforeTheyAreCompared)
{
    // Bars and line breaks become spaces before the trimming, and the fallback name is chosen
    // after it. That is why "|\r\n" ends as "Custom": it first becomes three spaces and then
    // nothing.
    const std::pair<const char*, const char*> cases[] = {
        { "  ", "Custom" },         { "", "Custom" },     { "|\r\n", "Custom" },
        { " Night|Owl ", "Night Owl" }, { "a\nb", "a b" }, { "Plain", "Plain" },
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ (Editor::cleanThemeName (in), out) << "'" << in << "'";
    EXPECT_EQ (Editor::cleanThemeName (juce::String::repeatedString ("z", 300)).length(), Editor::maxThemeNameLength);
}

//==================================================================================================
TEST_F (ThemeTest, SavingByNameIgnoresCaseAndKeepsTheStoredName)
{
    auto editor = openEditor();
    // The built-in themes take indexes 0 to 14, so the first user theme is at 15. The fixed
    // indexes in the tests below rest on this count.
    ASSERT_EQ (editor->themes.size(), 15u);

    editor->saveUserTheme ("  ", juce::Colour (0xff111111), juce::Colour (0xff222222), juce::Colour (0xff333333));
    ASSERT_EQ (userNames (*editor), juce::StringArray ("Custom"));
    // Saving also selects: the new theme becomes the current one, its colours are applied and its
    // index is stored, with no separate applyTheme call.
    EXPECT_EQ (editor->currentThemeIndex, 15);
    EXPECT_EQ (editor->themePrimary, juce::Colour (0xff111111));
    EXPECT_EQ (stored ("colorTheme").getIntValue(), 15);

    // "custom" matches the existing "Custom", so the colours are replaced in place at index 15 and
    // the stored spelling of the name stays. No second entry appears.
    editor->saveUserTheme ("custom", juce::Colour (0xffaa0000), juce::Colour (0xff00aa00), juce::Colour (0xff0000aa));
    ASSERT_EQ (userNames (*editor), juce::StringArray ("Custom"));
    EXPECT_EQ (editor->themes[15].primary, juce::Colour (0xffaa0000));
    EXPECT_EQ (stored ("userThemes"), "Custom|ffaa0000|ff00aa00|ff0000aa");

    // A bar in the name: memory and file hold the same name, so it is found again after a reload.
    editor->saveUserTheme ("Night|Owl", juce::Colour (0xff010101), juce::Colour (0xff020202), juce::Colour (0xff030303));
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "Custom", "Night Owl" }));
    EXPECT_EQ (stored ("userThemes"), "Custom|ffaa0000|ff00aa00|ff0000aa\nNight Owl|ff010101|ff020202|ff030303");
    // The cleaned name "Night Owl" is what gets compared, so this overwrites the theme saved from
    // "Night|Owl".
    editor->saveUserTheme ("night owl", juce::Colour (0xff0a0a0a), juce::Colour (0xff020202), juce::Colour (0xff030303));
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "Custom", "Night Owl" }));

    // The dropdown lists the user themes as rows with a delete cross, below the built-ins.
    auto& box = editor->settingsPanel->themeBox->box;
    // The 18 items are the 15 built-ins, the two user themes and one further entry that is not a
    // theme.
    EXPECT_EQ (box.getNumItems(), 18);
    // Ids are one above the index, because JUCE reserves 0 for no selection: "Night Owl" at index
    // 16 has id 17.
    EXPECT_EQ (box.getSelectedId(), 17);
    int rows = 0;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (auto* row = dynamic_cast<ThemeMenuRow*> (it.getItem().customComponent.get()))
        {
            ++rows;
            EXPECT_EQ (row->isCurrent, it.getItem().itemID == 17) << row->name;
            // With automatic triggering off, the menu does not treat a click anywhere on the row
            // as a choice. The row handles the mouse itself, which lets its delete cross act
            // without selecting the theme.
            EXPECT_FALSE (row->isTriggeredAutomatically());
        }
    // Without this count the loop could pass by finding no rows at all.
    EXPECT_EQ (rows, 2);
    closeEditor (editor);
}

TEST_F (ThemeTest, DeletingFallsBackToTheFirstThemeOrKeepsTheSelectedOne)
{
    // The fixture's processor already exists when this file is written, so the test relies on the
    // themes being picked up when the editor opens. "A", "B" and "C" land at 15, 16 and 17, and
    // the stored 17 selects "C".
    home.writeSettings ({ { "userThemes", "A|ff0000a0|ff000000|ff000000\nB|ff0000b0|ff000000|ff000000\n"
                                          "C|ff0000c0|ff000000|ff000000" },
                          { "colorTheme", 17 } });
    auto editor = openEditor();
    ASSERT_EQ (editor->currentThemeIndex, 17);
    // Returning every marked row, not just the first, catches a mark left behind on the old row as
    // well as a missing one.
    auto currentRows = [&editor]
    {
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (*editor->settingsPanel->themeBox->box.getRootMenu()); it.next();)
            if (auto* row = dynamic_cast<ThemeMenuRow*> (it.getItem().customComponent.get()); row != nullptr && row->isCurrent)
                names.add (row->name);
        return names;
    };
    EXPECT_EQ (currentRows(), juce::StringArray ("C"));   // the stored theme, chosen after the list was made
    // The dropdown takes an id and applyTheme an index, so the same number means different themes:
    // id 17 is index 16, "B", while applyTheme (17) goes back to "C".
    editor->settingsPanel->themeBox->box.setSelectedId (17, juce::sendNotificationSync);
    EXPECT_EQ (currentRows(), juce::StringArray ("B"));
    editor->applyTheme (17);

    // Built-ins and indexes past the end are left alone.
    for (int index : { -1, 0, 14, 18, INT_MAX })
        editor->deleteUserTheme (index);
    // INT_MAX is among the indexes tried, so the range check has to hold without computing a value
    // past it.
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "A", "B", "C" }));

    // One before the current theme: "C" stays chosen at its new index.
    editor->deleteUserTheme (15);
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "B", "C" }));
    // Removing index 15 moves "C" from 17 to 16. The index has to follow, in memory and on disk,
    // or it would point past the end of the list while the colours still looked right.
    EXPECT_EQ (editor->currentThemeIndex, 16);
    EXPECT_EQ (editor->themes[16].name, "C");
    EXPECT_EQ (editor->themePrimary, juce::Colour (0xff0000c0));
    EXPECT_EQ (stored ("colorTheme").getIntValue(), 16);

    // The current one: back to the first theme.
    editor->deleteUserTheme (16);
    EXPECT_EQ (userNames (*editor), juce::StringArray ("B"));
    // The fallback is index 0, not the neighbour "B" that moved closer, and the colours and the
    // stored index change with it.
    EXPECT_EQ (editor->currentThemeIndex, 0);
    EXPECT_EQ (editor->themePrimary, juce::Colour (0xffffb901));
    EXPECT_EQ (stored ("userThemes"), "B|ff0000b0|ff000000|ff000000");
    EXPECT_EQ (stored ("colorTheme").getIntValue(), 0);
    closeEditor (editor);
}

TEST_F (ThemeTest, TheStoredThemeIsReadWithinTheList)
{
    struct Case
    {
        juce::var value;
        int theme;
    };
    // There are no user themes here, so the valid range is 0 to 14 and other values are clamped to
    // its nearer end. "2147483648" is one above the largest int and must give 14; wrapped to a
    // negative number it would give 0. Text is read as a leading number, so " 3 apples" is 3 and
    // "junk" is 0.
    const Case cases[] = {
        { -5, 0 },    { 99, 14 },          { "-2147483648", 0 }, { "2147483648", 14 }, { "99999999999999999999", 14 },
        { "7", 7 },   { " 3 apples", 3 },  { "junk", 0 },         { juce::var(), 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString());
        // A void value stands for a settings file that has no "colorTheme" key.
        if (c.value.isVoid())
            home.writeSettings ({});
        else
            home.writeSettings ({ { "colorTheme", c.value } });
        // A new processor for each case keeps settings held in memory from the previous case out
        // of this one.
        processor = std::make_unique<NewProjectAudioProcessor>();
        auto editor = openEditor();
        EXPECT_EQ (editor->currentThemeIndex, c.theme);
        EXPECT_EQ (editor->themeBackground, editor->themes[(size_t) c.theme].background);
        // Opening the editor writes the corrected index back, so the 99 on disk has become 14 by
        // now.
        EXPECT_EQ (stored ("colorTheme").getIntValue(), c.theme);
        closeEditor (editor);
    }
}

TEST_F (ThemeTest, ADeeplyNestedSettingsFileGivesTheDefaults)
{
    auto file = home.settingsFile();
    // The file is written by hand here, so its folder has to be created first.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>");
    // The elements are balanced and the two values at the end are valid, so nothing but the depth
    // of the nesting stands in the way. A parser that calls itself for each level could run out of
    // stack on it.
    text << juce::String::repeatedString ("<a>", 100000) << juce::String::repeatedString ("</a>", 100000)
         << "<VALUE name=\"colorTheme\" val=\"5\"/><VALUE name=\"userThemes\" val=\"X|1|2|3\"/></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithText (text));

    processor = std::make_unique<NewProjectAudioProcessor>();
    auto editor = openEditor();
    // Had the file been parsed, the list would hold 16 themes with "X" as the last and index 5
    // would be current.
    EXPECT_EQ (editor->themes.size(), 15u);
    EXPECT_EQ (editor->currentThemeIndex, 0);

    // A theme saved now goes into a fresh file; the unreadable one is kept aside, not parsed.
    editor->saveUserTheme ("Fresh", juce::Colour (0xff123456), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    EXPECT_EQ (stored ("userThemes"), "Fresh|ff123456|ff000000|ffffffff");
    closeEditor (editor);
}

TEST_F (ThemeTest, TwoInstancesSharingOneHomeKeepEachOthersSettings)
{
    auto& a = *processor;
    auto editorA = openEditor (a);           // A has read the file before B writes to it

    // A second processor in the same process stands for another plugin instance. It shares the
    // settings file with the first but has its own copy of the settings in memory.
    NewProjectAudioProcessor b;
    auto editorB = openEditor (b);
    editorB->saveUserTheme ("Bee", juce::Colour (0xff0000bb), juce::Colour (0xff000000), juce::Colour (0xffffffff));

    // A changes a surface setting and opens another editor (which stores "colorTheme").
    a.writeSetting ("monomeBgLevel", 9);
    closeEditor (a, editorA);
    editorA = openEditor (a);
    // A's copy of the settings dates from before "Bee" existed. Writing that whole copy back would
    // have erased the theme, so only the changed keys may reach the file.
    EXPECT_EQ (stored ("userThemes"), "Bee|ff0000bb|ff000000|ffffffff");
    EXPECT_EQ (stored ("monomeBgLevel"), "9");
    EXPECT_EQ (userNames (*editorA), juce::StringArray ("Bee"));

    // A saves a theme of its own while B adds another: each save starts from the file.
    editorB->saveUserTheme ("Bee2", juce::Colour (0xff0000b2), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    editorA->saveUserTheme ("Ay", juce::Colour (0xffaa0000), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    // A never saw "Bee2" in its own list. The save takes the list from the file and appends to it,
    // so the other instance's theme appears before A's own.
    EXPECT_EQ (userNames (*editorA), juce::StringArray ({ "Bee", "Bee2", "Ay" }));
    EXPECT_EQ (editorA->themes[(size_t) editorA->currentThemeIndex].name, "Ay");

    // B, still listing only two, deletes "Bee": "Ay" survives, and A's choice is found by name.
    editorB->deleteUserTheme (15);
    // "Bee2" and "Ay" remain, now at 15 and 16 on disk, while A's list still has "Bee", "Bee2" and
    // "Ay" at 15, 16 and 17.
    EXPECT_EQ (Editor::parseUserThemes (stored ("userThemes")).size(), 2u);
    // A deletes "Bee2" by the place it has in A's older list: the name finds it on disk.
    editorA->deleteUserTheme (16);
    // Index 16 is "Bee2" in A's list but "Ay" on disk. Deleting by number in the file would have
    // removed A's current theme.
    EXPECT_EQ (stored ("userThemes"), "Ay|ffaa0000|ff000000|ffffffff");
    EXPECT_EQ (editorA->themes[(size_t) editorA->currentThemeIndex].name, "Ay");
    EXPECT_EQ (editorA->themePrimary, juce::Colour (0xffaa0000));
    EXPECT_EQ (stored ("monomeBgLevel"), "9");

    // The second processor is local to the test and is destroyed when the body ends, before
    // TearDown, so its editor has to be closed here.
    closeEditor (b, editorB);
    closeEditor (a, editorA);
}

TEST_F (ThemeTest, ThemesSavedOrDeletedWhileAnotherWriterHoldsTheLockAreAllKept)
{
    // The editor opens before the lock is taken, so the index stored on opening is not among the
    // writes that have to wait.
    auto editor = openEditor();
    quirntest::HeldSettingsLock other (home);
    // If the lock were not held, the saves would go straight to disk and the rest would prove
    // nothing.
    ASSERT_TRUE (other.held);

    // Each save reads the themes on disk again: the ones still waiting for the lock are among
    // them, so the next save does not write them away.
    editor->saveUserTheme ("First", juce::Colour (0xff111111), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    editor->saveUserTheme ("Second", juce::Colour (0xff222222), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    editor->saveUserTheme ("Third", juce::Colour (0xff333333), juce::Colour (0xff000000), juce::Colour (0xffffffff));
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "First", "Second", "Third" }));
    editor->deleteUserTheme (16);   // "Second"
    EXPECT_EQ (userNames (*editor), juce::StringArray ({ "First", "Third" }));
    // This confirms that the saves and the delete really are waiting, so the file contents checked
    // below come from the writes made after the release.
    ASSERT_TRUE (processor->hasUnsavedSettings());

    other.release();
    // The waiting settings are written while messages are being dispatched, so the test pumps
    // until nothing is left unsaved instead of reading the file straight away.
    ASSERT_TRUE (quirntest::pumpUntil ([&] { return ! processor->hasUnsavedSettings(); }, 5000));
    EXPECT_EQ (stored ("userThemes"), "First|ff111111|ff000000|ffffffff\nThird|ff333333|ff000000|ffffffff");
    closeEditor (editor);
}

TEST_F (ThemeTest, APreviewIsUndoneExactlyAndAThemeChosenMeanwhileReplacesItsBackup)
{
    auto editor = openEditor();
    editor->applyTheme (2);
    // This is a copy, so the expected colours do not depend on what later happens to the list.
    const auto before = editor->themes[2];

    // Nothing happens outside a preview.
    editor->previewThemeColours (juce::Colours::red, juce::Colours::green, juce::Colours::blue);
    // previewThemeColours has no effect until beginThemePreview has been called, since there would
    // be no backup to go back to.
    EXPECT_EQ (editor->themePrimary, before.primary);

    editor->beginThemePreview();
    editor->previewThemeColours (juce::Colours::red, juce::Colours::green, juce::Colours::blue);
    EXPECT_EQ (editor->themePrimary, juce::Colours::red);
    EXPECT_EQ (editor->sequencer->backgroundColour, juce::Colours::green);
    EXPECT_EQ (stored ("colorTheme").getIntValue(), 2);   // a preview stores nothing
    editor->revertThemePreview();
    EXPECT_FALSE (editor->previewActive);
    EXPECT_EQ (editor->themePrimary, before.primary);
    EXPECT_EQ (editor->themeSecondary, before.secondary);
    // Checking a child as well as the editor's own fields shows that the revert went through the
    // whole theme and did not just restore three colours.
    EXPECT_EQ (editor->sequencer->backgroundColour, before.background);

    // A theme chosen during the preview is what the preview's end goes back to.
    editor->beginThemePreview();
    editor->previewThemeColours (juce::Colours::red, juce::Colours::green, juce::Colours::blue);
    editor->applyTheme (7);
    editor->previewThemeColours (juce::Colours::red, juce::Colours::green, juce::Colours::blue);
    editor->revertThemePreview();
    // applyTheme (7) replaced the backup taken under theme 2 and left the preview running, which
    // is why the second preview call still works and the revert ends at 7.
    EXPECT_EQ (editor->themePrimary, editor->themes[7].primary);
    EXPECT_EQ (editor->face->faceColour, editor->themes[7].primary);
    closeEditor (editor);
}

TEST_F (ThemeTest, TheSwitchedDropdownsStayDimmedAcrossThemesOfTheSamePrimaryColour)
{
    // Two user themes that share the primary colour of "Keep", the current one.
    const juce::Colour P (0xffee8436);
    // "Keep" is at index 15 and "Doomed" at 16, so a stored 15 selects the first and
    // deleteUserTheme (16) removes the other one without changing the current theme.
    const juce::String keep = "Keep|ffee8436|ff262626|ff7e949d", doomed = "Doomed|ff102030|ff000000|ffffffff";

    struct Case
    {
        const char* what;
        std::function<void (Editor&)> apply;
    };
    // Each action reapplies colours while the primary stays P. Code that watches only for a
    // changed primary would see no difference and would not dim the dropdowns again. The first two
    // cases leave their preview open.
    const std::vector<Case> cases {
        { "a preview of the background",
          [P] (Editor& e) { e.beginThemePreview(); e.previewThemeColours (P, juce::Colour (0xff003300), e.themeSecondary); } },
        { "a preview of the secondary",
          [P] (Editor& e) { e.beginThemePreview(); e.previewThemeColours (P, e.themeBackground, juce::Colour (0xff3355ff)); } },
        { "saving a user theme",
          [P] (Editor& e) { e.saveUserTheme ("Saved", P, juce::Colour (0xff111111), juce::Colour (0xffeeeeee)); } },
        { "deleting a user theme", [] (Editor& e) { e.deleteUserTheme (16); } },
        { "cancelling a preview",
          [P] (Editor& e) {
              e.beginThemePreview();
              e.previewThemeColours (P, juce::Colour (0xff000044), juce::Colour (0xff444400));
              e.revertThemePreview();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Two of the actions change the stored themes, so the file is written afresh for each
        // case, before the processor and editor that read it.
        home.writeSettings ({ { "userThemes", keep + "\n" + doomed }, { "colorTheme", 15 } });
        processor = std::make_unique<NewProjectAudioProcessor>();
        auto editor = openEditor();
        // With the real timer stopped, only the explicit ticks below run, and each check knows
        // exactly how many updates came before it.
        editor->stopTimer();
        // The call goes through the Timer base, where timerCallback is public whatever access the
        // editor gives its override.
        auto tick = [&editor] { static_cast<juce::Timer&> (*editor).timerCallback(); };
        ASSERT_EQ (editor->themePrimary, P);

        auto expectColour = [&editor] (juce::Colour scale, juce::Colour autoGen)
        {
            const std::pair<Editor::TransparentDropDown*, juce::Colour> dropDowns[] = {
                { editor->scaleDropDown.get(), scale }, { editor->autoGenDivDropDown.get(), autoGen } };
            for (auto& [dropDown, colour] : dropDowns)
            {
                // The wrapper keeps its own text colour and the JUCE box holds separate ones for
                // text and arrow. All three must agree, or part of the control would look enabled
                // and the rest dimmed.
                EXPECT_EQ (dropDown->textColour, colour);
                EXPECT_EQ (dropDown->box.findColour (juce::ComboBox::textColourId), colour);
                EXPECT_EQ (dropDown->box.findColour (juce::ComboBox::arrowColourId), colour);
            }
        };

        // Both switches off: dimmed, before and after the theme is applied again, and for good.
        tick();
        const auto dimmed = P.withAlpha (0.28f);
        expectColour (dimmed, dimmed);
        c.apply (*editor);
        // This guards the case itself: if the action changed the primary colour, the comparison
        // with dimmed would mean something else.
        ASSERT_EQ (editor->themePrimary, P);
        // No tick has run since the action, so the dimming has to survive the reapplied theme by
        // itself and not be repaired a moment later.
        expectColour (dimmed, dimmed);
        for (int i = 0; i < 5; ++i)
            tick();
        expectColour (dimmed, dimmed);

        // The condition ends: each turns bright on its own.
        auto& scaleSwitch = *processor->parameters.getParameter ("scaleEnabled");
        // The host-facing value is normalised from 0 to 1, so 1.0f switches the parameter on. Only
        // the scale dropdown may brighten at the next tick, because each one follows its own
        // switch.
        scaleSwitch.setValueNotifyingHost (1.0f);
        tick();
        expectColour (P, dimmed);
        processor->parameters.getParameter ("autoGen")->setValueNotifyingHost (1.0f);
        tick();
        expectColour (P, P);

        closeEditor (editor);
        // The processor goes once its editor is closed, so none is alive when the next case
        // rewrites the settings file.
        processor.reset();
    }
}

TEST_F (ThemeTest, TheDropdownIgnoresChoicesWhileADeleteIsPending)
{
    auto editor = openEditor();
    auto& box = editor->settingsPanel->themeBox->box;

    // The field is set directly, without opening a confirmation. The value 15 names no existing
    // theme here, which does not matter, since the dropdown is blocked while a delete is pending
    // and -1 means that none is.
    editor->pendingThemeDelete = 15;
    box.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (editor->currentThemeIndex, 0);

    editor->pendingThemeDelete = -1;
    // The second choice uses a different id on purpose: JUCE sends no change when the id is
    // already selected, so repeating 5 could pass unnoticed. Id 6 is index 5.
    box.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (editor->currentThemeIndex, 5);
    EXPECT_EQ (stored ("colorTheme").getIntValue(), 5);
    closeEditor (editor);
}

//==================================================================================================
/** Every colour id of the framework widgets that someone set explicitly. */
std::vector<std::pair<juce::Component*, juce::Colour>> widgetColours (juce::Component& root)
{
    std::vector<std::pair<juce::Component*, juce::Colour>> found;
    // A lambda cannot call itself by name, so it is held in a std::function that it captures by
    // reference.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        // For any other kind of component the list stays empty, but its children are still
        // visited, so widgets nested in custom panels are found.
        std::vector<int> ids;
        if (dynamic_cast<juce::Label*> (&c) != nullptr)
            ids = { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId,
                    juce::Label::textWhenEditingColourId };
        else if (dynamic_cast<juce::ComboBox*> (&c) != nullptr)
            ids = { juce::ComboBox::textColourId, juce::ComboBox::backgroundColourId, juce::ComboBox::arrowColourId,
                    juce::ComboBox::outlineColourId, juce::ComboBox::buttonColourId,
                    juce::ComboBox::focusedOutlineColourId };
        else if (dynamic_cast<juce::TextEditor*> (&c) != nullptr)
            ids = { juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId,
                    juce::TextEditor::highlightColourId, juce::TextEditor::highlightedTextColourId,
                    juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId };
        // findColour falls back to the look-and-feel when a component has no colour of its own.
        // Asking isColourSpecified first limits the result to colours that were set on the widget
        // and can therefore go stale.
        for (int id : ids)
            if (c.isColourSpecified (id))
                found.emplace_back (&c, c.findColour (id));
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return found;
}

// Only red, green and blue are compared, so 0x40ffb901 matches 0xffffb901. A fully transparent
// first colour never matches, because it shows nothing whatever its other channels hold.
bool sameHue (juce::Colour a, juce::Colour b)
{
    return a.getAlpha() != 0 && (a.getARGB() & 0xffffff) == (b.getARGB() & 0xffffff);
}

TEST_F (ThemeTest, EveryThemedChildTakesTheNewColours)
{
    auto editor = openEditor();
    auto& e = *editor;
    // Theme 1 is applied first so that its colours reach the children. Any widget that theme 2
    // misses then still holds one of them and is caught by the search below.
    editor->applyTheme (1);
    editor->applyTheme (2);
    const auto P = e.themes[2].primary, B = e.themes[2].background, S = e.themes[2].secondary;
    const auto old = e.themes[1];

    // No framework widget is left with a colour of the theme before, at any opacity.
    for (auto& [component, colour] : widgetColours (e))
        for (auto stale : { old.primary, old.background, old.secondary })
            EXPECT_FALSE (sameHue (colour, stale)) << component->getName() << " " << component->getTitle() << " holds "
                                                   << colour.toDisplayString (true);

    // The look-and-feel and the tooltips.
    auto& lf = e.jakartaLookAndFeel;
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), B);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), P.withAlpha (0.25f));
    EXPECT_EQ (lf.findColour (juce::TooltipWindow::outlineColourId), P.withAlpha (0.4f));
    EXPECT_EQ (e.tooltipWindow.findColour (juce::TooltipWindow::textColourId), P);

    // The target table, child by child.
    EXPECT_EQ (e.face->faceColour, P);
    EXPECT_EQ (e.sequencer->primaryColour, P);
    EXPECT_EQ (e.sequencer->backgroundColour, B);
    EXPECT_EQ (e.sequencer->secondaryColour, S);
    EXPECT_EQ (e.modPanel->primaryColour, P);
    EXPECT_EQ (e.modPanel->secondaryColour, S);
    EXPECT_EQ (e.midiDrag->backgroundColour, B);
    for (auto* dial : { e.typeDial.get(), e.densityDial.get() })
        EXPECT_EQ (dial->arcColour, P);
    // The two dials have different types, so both are cast to their common base to fit in one
    // list.
    for (CircleSliderBase* dial : { (CircleSliderBase*) e.weightBalance.get(), (CircleSliderBase*) e.harmDial.get() })
    {
        EXPECT_EQ (dial->drawColour, P);
        EXPECT_EQ (dial->secondaryColour, S);
    }
    for (auto& tab : e.editTabs)
        EXPECT_EQ (tab->secondaryColour, S);
    EXPECT_EQ (e.segTrack->backgroundColour, B);
    EXPECT_EQ (e.voiceTabs->primaryColour, P);
    EXPECT_EQ (e.slotsPanel->backgroundColour, B);
    // Theme 2 is not an accessibility theme. Together with the check after applyTheme (5) at the
    // end, this shows that the flag is set from the theme and not left at a fixed value.
    EXPECT_FALSE (e.slotsPanel->accessibleTheme);
    EXPECT_EQ (e.settingsPanel->secondaryColour, S);
    // The dropdown follows a theme applied from code as well: index 2 is id 3.
    EXPECT_EQ (e.settingsPanel->themeBox->box.getSelectedId(), 3);
    for (auto* button : { e.expandButton.get(), e.modPanelButton.get(), e.slotsPanelButton.get() })
        EXPECT_EQ (button->fillColour, B);
    EXPECT_EQ (e.pianoToggle->backgroundColour, B);
    for (auto* box : { e.rootBox.get(), e.transposeBox.get(), e.stepCountBox.get(), e.offsetBox.get(),
                       e.accentBox.get(), e.gateBox.get(), e.swingBox.get(), e.jitterBox.get() })
    {
        EXPECT_EQ (box->textColour, P);
        EXPECT_EQ (box->editor.findColour (juce::TextEditor::highlightColourId), P.withAlpha (0.3f));
    }
    for (auto* dropDown : { e.modeDropDown.get(), e.scaleDropDown.get(), e.beatDivisionDropDown.get(),
                            e.clockModeDropDown.get(), e.autoGenDivDropDown.get() })
    {
        // The scale and auto-generate divisions are dimmed while their switches are off.
        EXPECT_TRUE (sameHue (dropDown->textColour, P));
        EXPECT_EQ (dropDown->box.findColour (juce::ComboBox::backgroundColourId), B);
    }
    // Applying a theme must leave each toggle with its own drawing style, so three toggles with
    // three different styles are checked along with the colours.
    EXPECT_TRUE (e.scaleToggle->gridStyle);
    EXPECT_TRUE (e.autoGenToggle->autoStyle);
    EXPECT_TRUE (e.lfoStepModeToggle->pillStyle);
    EXPECT_EQ (e.autoGenToggle->offColour, B);
    EXPECT_EQ (e.tieToggle->textColour, P);
    EXPECT_EQ (e.polyDropDown->textColour, P);
    EXPECT_EQ (e.directionDropDown->backgroundColour, B);
    EXPECT_EQ (e.gateTwin->accentColour, P);
    // The two captions differ on purpose: the weight caption has the secondary colour at 55
    // percent opacity and the type caption has it in full.
    EXPECT_EQ (e.weightCaption.findColour (juce::Label::textColourId), S.withAlpha (0.55f));
    EXPECT_EQ (e.typeCaption.findColour (juce::Label::textColourId), S);

    // An accessibility theme tells the slots panel.
    e.applyTheme (5);
    EXPECT_TRUE (e.slotsPanel->accessibleTheme);
    closeEditor (editor);
}

TEST_F (ThemeTest, TheCanvasIsPaintedInEachTheme)
{
    auto editor = openEditor();
    for (int index = 0; index < (int) editor->builtInThemeCount; ++index)
    {
        editor->applyTheme (index);
        // A scale of 1.0f makes one image pixel equal one component unit, so the coordinates below
        // can be taken straight from the editor's size.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // Left of the face and above the grid, where nothing but the canvas is drawn.
        const auto expected = editor->themes[(size_t) index].background;
        EXPECT_EQ (image.getPixelAt (3, editor->getHeight() - 3).getARGB(), expected.getARGB())
            << editor->themes[(size_t) index].name;
    }
    closeEditor (editor);
}
} // namespace
