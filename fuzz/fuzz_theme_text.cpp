// Fuzzes the user-theme text of the settings file (one theme a line: name|primary|background|
// secondary) as a hand edit or another program may leave it. Besides "no crash, no sanitizer
// report": at most the dropdown's room of themes, names bounded and free of the separator and of
// line ends, and what is read, written and read again is what was read the first time (so saving
// the themes never changes a theme the user did not touch).

#include "editor/PluginEditor.h"
#include "editor/panels/ThemeEntry.h"
#include "fuzz/FuzzHarness.h"

#include <cstdint>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

[[noreturn]] void fail() { __builtin_trap(); }

void checkBounded (const std::vector<ThemeEntry>& list)
{
    if ((int) list.size() > Editor::maxUserThemes)
        fail();
    for (auto& theme : list)
        if (! theme.isUser || theme.name.length() > Editor::maxThemeNameLength
            || theme.name.containsAnyOf ("|\n\r"))
            fail();
}

bool same (const std::vector<ThemeEntry>& a, const std::vector<ThemeEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].primary != b[i].primary || a[i].background != b[i].background
            || a[i].secondary != b[i].secondary)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        folder.getChildFile ("two").replaceWithText ("Mine|ffff0000|ff000000|ff808080\nDay|ffeeeeee|1|a0b0c0d\n");
        folder.getChildFile ("odd").replaceWithText ("  Far  |zz12|#FFEEEEEE|\r\nBroken|1|2\n\n\t\nA|B|C|D|E\n");
        folder.getChildFile ("long").replaceWithText (juce::String::repeatedString ("y ", 80) + "|1|2|3");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;

    // Decoded as the settings file's reader decodes the file (UTF-8, else Windows-1252): the
    // framework's strings are never handed broken UTF-8.
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto first = Editor::parseUserThemes (text);
    checkBounded (first);

    const auto written = Editor::formatUserThemes (first);
    const auto again = Editor::parseUserThemes (written);
    checkBounded (again);
    if (! same (first, again) || Editor::formatUserThemes (again) != written)
        fail();
    return 0;
}
