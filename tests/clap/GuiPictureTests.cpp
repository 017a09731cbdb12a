// scripts/make-pictures.sh, the command that makes the README's pictures, run through the built
// quirn-host and Quirn.clap under the test's own X server: each of its three pictures is a whole
// editor at scale 1 drawn in the theme it was asked for, and the drawer picture shows the drawer.
#include "tests/clap/ClapTestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <set>

namespace
{
using quirntest::runCommand;

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= 2 && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= 2
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= 2;
}

/** The pixels of an area of the picture (in its own pixels) that are the colour. */
int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour);
    return count;
}

size_t distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

TEST (GuiPictures, TheScriptDrawsTheEditorInTwoThemesAndWithTheDrawerOpen)
{
    quirntest::XServer server;   // the script and quirn-host inherit its DISPLAY
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;
    const auto out = home.dir.getChildFile ("pictures");

    const auto run = runCommand (std::string ("QUIRN_HOST=") + QUIRN_HOST_TOOL + " QUIRN_CLAP=" + QUIRN_CLAP_PATH
                                 + " sh " + QUIRN_SOURCE_DIR + "/scripts/make-pictures.sh '"
                                 + out.getFullPathName().toStdString() + "' 2>&1");
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.output;

    const auto quirn = juce::ImageFileFormat::loadFrom (out.getChildFile ("editor-quirn.png"));
    const auto paper = juce::ImageFileFormat::loadFrom (out.getChildFile ("editor-paper-like.png"));
    const auto drawer = juce::ImageFileFormat::loadFrom (out.getChildFile ("editor-settings.png"));

    struct Picture
    {
        const char* name;
        const juce::Image& image;
        juce::Colour primary, background;
    };
    const Picture pictures[] = {
        { "Quirn", quirn, juce::Colour (0xFFFFB901), juce::Colour (0xFF242424) },
        { "Paper-Like", paper, juce::Colour (0xFF001F3F), juce::Colour (0xFFFAF4D3) },
        { "drawer", drawer, juce::Colour (0xFFFFB901), juce::Colour (0xFF242424) },
    };
    for (auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        ASSERT_TRUE (p.image.isValid());
        EXPECT_EQ (p.image.getWidth(), 732);   // scale 1: the canvas's own width
        EXPECT_GT (p.image.getHeight(), 200);
        // text, icons and patterns drawn anti-aliased, not a flat or half-drawn window
        EXPECT_GT (distinctColours (p.image), 200u);
        const auto all = p.image.getBounds();
        // the theme's background fills much of the editor, its primary colour marks the controls
        EXPECT_GT (pixelsOf (p.image, all, p.background), all.getWidth() * all.getHeight() / 5);
        EXPECT_GT (pixelsOf (p.image, all, p.primary), 500);
        // the corner beside the title is the background (the drawer dims the editor behind it)
        EXPECT_EQ (near (p.image.getPixelAt (3, 3), p.background), &p.image != &drawer);
    }

    EXPECT_FALSE (near (paper.getPixelAt (3, 3), quirn.getPixelAt (3, 3)));
    // The drawer opens every section (the window grows) and slides in over the right of the
    // editor: its surface buttons sit where the editor's own controls were, the first filled in
    // the primary colour (a drawer still sliding shows the editor there).
    EXPECT_GT (drawer.getHeight(), 2 * quirn.getHeight());
    const juce::Rectangle<int> launchpadButton { 464, 340, 84, 12 };
    EXPECT_GT (pixelsOf (drawer, launchpadButton, juce::Colour (0xFFFFB901)),
               launchpadButton.getWidth() * launchpadButton.getHeight() / 2);
}
} // namespace
