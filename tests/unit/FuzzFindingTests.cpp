// What the fuzz targets found, kept as tests: each case is an input a target reported.
#include "editor/PluginEditor.h"
#include "editor/panels/ThemeEntry.h"

#include <gtest/gtest.h>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

TEST (FuzzFindings, UserThemesReadWrittenAndReadAgainAreTheSame)
{
    // Names with outer spaces, and names whose cut at the length limit ends in spaces, used to
    // come back from a save without those spaces: another theme than the one read.
    const juce::String texts[] = {
        "  Far  |ff000000|ff000000|ff000000",
        "\t Tab\t|1|2|3\nNext |4|5|6",
        "x" + juce::String::repeatedString (" ", Editor::maxThemeNameLength - 1) + "y|1|2|3",
        juce::String::repeatedString (" ", 100) + "|1|2|3",
    };
    for (auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto first = Editor::parseUserThemes (text);
        const auto again = Editor::parseUserThemes (Editor::formatUserThemes (first));
        ASSERT_EQ (again.size(), first.size());
        ASSERT_FALSE (first.empty());
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ (again[i].name, first[i].name);
            EXPECT_EQ (again[i].name, again[i].name.trim());
            EXPECT_EQ (again[i].primary, first[i].primary);
        }
    }
}
} // namespace
