// What the fuzz targets found, kept as tests: each case is an input a target reported.
#include "editor/PluginEditor.h"
#include "editor/accessibility/A11yCore.h"
#include "editor/panels/ThemeEntry.h"

#include <gtest/gtest.h>

#include <optional>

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

TEST (FuzzFindings, AScreenReadersNumberWithAHugeExponentReadsAsItsInfinityOrZero)
{
    // The framework's number reader kept the exponent in an int: ten digits overflowed it, and
    // 2147483648 came back negative (a huge number read as zero).
    juce::ScopedJuceInitialiser_GUI juceInit;
    struct Case { const char* text; double received; };
    const Case cases[] = {
        { "1e2147483648", 16.0 },
        { "1e+9999999999", 16.0 },
        { "-1e9999999999", 1.0 },
        { "1e-2147483648", 1.0 },
        { "12e0000000000000001", 16.0 },
        { "3e00", 3.0 },
        { "7", 7.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::Component component;
        std::optional<double> received;
        auto handler = QuirnA11y::interactiveValue (
            component, "Steps", [] { return 3.0; }, [&] (double v) { received = v; }, 1, 16, 1,
            [] { return juce::String ("3"); }, {}, juce::AccessibilityRole::slider);
        handler->getValueInterface()->setValueAsString (c.text);
        EXPECT_EQ (received, c.received);
    }
}
} // namespace
