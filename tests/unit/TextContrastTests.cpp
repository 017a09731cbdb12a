// The contrast of text as the editor really draws it: the measuring context against components
// whose text, colours and backgrounds are known, and docs/contrast.md's list of what stands below 3:1
// against what quirn-contrast measures in the built editor.

#include "tests/unit/TestSupport.h"
#include "tools/contrast/TextContrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using namespace quirncontrast;

TEST (TextContrast, RatiosAreTheWcagOnes)
{
    struct Case
    {
        juce::uint32 a, b;
        double ratio;
    };
    // Published reference values of the WCAG 2 formula.
    const Case cases[] = {
        { 0xFFFFFFFF, 0xFF000000, 21.0 },
        { 0xFF767676, 0xFFFFFFFF, 4.54 },
        { 0xFF777777, 0xFFFFFFFF, 4.48 },
        { 0xFF808080, 0xFF808080, 1.0 },
    };
    for (auto& c : cases)
    {
        EXPECT_NEAR (contrastRatio (juce::Colour (c.a), juce::Colour (c.b)), c.ratio, 0.005) << std::hex << c.a;
        EXPECT_NEAR (contrastRatio (juce::Colour (c.b), juce::Colour (c.a)), c.ratio, 0.005) << std::hex << c.a;
    }
}

/** A component that paints what it is told. */
struct Painter : juce::Component
{
    std::function<void (juce::Graphics&)> draw;
    void paint (juce::Graphics& g) override
    {
        if (draw)
            draw (g);
    }
};

/** A window of known colours: a grey page, a blue card on it with half-white text (once by its
    colour's alpha, once by the drawing opacity), text that a later sibling covers, and text that
    falls outside its component. */
struct Fixture
{
    const juce::Colour page { 0xFF202020 }, card { 0xFF3060A0 }, halfWhite { 0x80FFFFFF };
    Painter root, cardPanel, covered, cover, outside;

    Fixture()
    {
        root.setSize (300, 200);
        root.draw = [this] (juce::Graphics& g) { g.fillAll (page); };

        cardPanel.setBounds (10, 10, 200, 60);
        cardPanel.draw = [this] (juce::Graphics& g)
        {
            g.fillAll (card);
            g.setFont (16.0f);
            g.setColour (halfWhite);
            g.drawText ("Two words", 4, 4, 190, 24, juce::Justification::centredLeft);
            g.setColour (juce::Colours::white);
            g.setOpacity (0.5f);
            g.drawText ("Faded", 4, 32, 190, 24, juce::Justification::centredLeft);
        };

        covered.setBounds (10, 100, 100, 40);
        covered.draw = [] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.setFont (16.0f);
            g.drawText ("Hidden", 0, 0, 100, 40, juce::Justification::centred);
        };
        cover.setBounds (5, 95, 120, 50);
        cover.draw = [this] (juce::Graphics& g) { g.fillAll (page); };

        outside.setBounds (200, 150, 40, 20);
        outside.draw = [] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.setFont (16.0f);
            g.drawSingleLineText ("Gone", 60, 15);
        };

        for (auto* c : { &cardPanel, &covered, &cover, &outside })
            root.addAndMakeVisible (c);
    }
};

TEST (TextContrast, EachTextIsMeasuredInItsOwnColourOverWhatItIsReallyDrawnOn)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Fixture f;
    const auto recording = recordText (f.root, juce::Colours::black);

    EXPECT_TRUE (recording.unmeasured.empty());
    std::vector<std::string> texts;
    for (auto& run : recording.runs)
        texts.push_back (run.text);
    // Covered and clipped text is not seen; the two words stay one text, with their space.
    EXPECT_EQ (texts, (std::vector<std::string> { "Two words", "Faded" }));

    const auto ink = f.card.overlaidWith (f.halfWhite);
    for (auto& run : recording.runs)
    {
        SCOPED_TRACE (run.text);
        EXPECT_EQ (run.component, &f.cardPanel);
        EXPECT_EQ (run.drawn, f.halfWhite);
        EXPECT_EQ (run.ground, f.card);   // the card under the glyphs, not the page around it
        EXPECT_EQ (run.ink, ink);
        EXPECT_NEAR (run.ratio, contrastRatio (ink, f.card), 1e-9);
        EXPECT_FLOAT_EQ (run.fontHeight, 16.0f);
    }
}

TEST (TextContrast, TextInsideAHalfTransparentComponentIsReportedAsNotMeasured)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Fixture f;
    f.cardPanel.setAlpha (0.5f);
    const auto recording = recordText (f.root, juce::Colours::black);

    EXPECT_TRUE (recording.runs.empty());
    EXPECT_FALSE (recording.unmeasured.empty());
}

//==================================================================================================
TEST (TextContrast, TheContrastPageListsWhatTheEditorReallyDrawsBelowThreeToOne)
{
    const auto run = quirntest::runCommand (std::string (QUIRN_CONTRAST_TOOL) + " 2>&1");
    // Every text the editor draws was measured and named by a rule.
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.output;
    ASSERT_NE (run.output.find ("- Quirn: "), std::string::npos) << run.output;

    juce::StringArray measured;
    measured.addLines (juce::String::fromUTF8 (run.output.c_str()));
    measured.removeEmptyStrings();

    // The page's list, line for line: no line missing, changed or added.
    juce::StringArray page;
    page.addLines (juce::File (QUIRN_SOURCE_DIR).getChildFile ("docs/contrast.md").loadFileAsString());
    juce::StringArray listed;
    for (const auto& line : page)
        if (line.startsWith ("- "))
            listed.add (line);

    EXPECT_EQ (listed, measured) << "docs/contrast.md's list:\n" << listed.joinIntoString ("\n")
                                 << "\nquirn-contrast's:\n" << run.output;
}
} // namespace
