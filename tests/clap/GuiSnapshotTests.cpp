// quirn-host --gui-snapshot: the built Quirn.clap's editor embedded in the tool's own X window and
// grabbed from the X server; the PNG is read back with JUCE's reader.
#include "tests/clap/ClapTestSupport.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace
{
using quirntest::runCommand;

/** The picture quirn-host saved of the editor at `scale`. */
juce::Image snapshot (const juce::File& dir, const std::string& scale)
{
    const auto png = dir.getChildFile ("editor-" + juce::String (scale) + ".png");
    const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH + " --gui-snapshot '"
                                 + png.getFullPathName().toStdString() + "' --gui-scale " + scale + " 2>&1");
    EXPECT_TRUE (run.exited && run.exitCode == 0) << run.output;
    return juce::ImageFileFormat::loadFrom (png);
}

/** Caption text is drawn in the theme's grey (secondary) on the dark background: the bright,
    colourless pixels of a region of the design canvas, scaled as the picture is. */
int captionPixels (const juce::Image& image, juce::Rectangle<float> canvasArea)
{
    const auto k = (float) image.getWidth() / 732.0f;   // the canvas is 732 units wide
    const auto area = (canvasArea * k).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto high = std::max ({ c.getRed(), c.getGreen(), c.getBlue() });
            const auto low = std::min ({ c.getRed(), c.getGreen(), c.getBlue() });
            count += high > 90 && high - low < 24;
        }
    }

    return count;
}

TEST (GuiSnapshotTool, DrawsTheCaptionsWhereTheLayoutPutsThemAtEveryScale)
{
    quirntest::XServer server;   // quirn-host inherits its DISPLAY
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;

    const auto one = snapshot (home.dir, "1");
    const auto two = snapshot (home.dir, "2");
    ASSERT_TRUE (one.isValid());
    ASSERT_TRUE (two.isValid());
    EXPECT_EQ (two.getWidth(), 2 * one.getWidth());
    EXPECT_EQ (two.getHeight(), 2 * one.getHeight());

    for (const auto* image : { &one, &two })
    {
        SCOPED_TRACE (image->getWidth());
        const auto k = image->getWidth() / 732.0;
        // "Type" inside its caption box, in enough pixels to be a word at that scale
        EXPECT_GT (captionPixels (*image, { 73, 90, 42, 22 }), 20 * k * k);
        // nothing where "Weight" sits, hidden outside Counterpoint (the part its neighbours leave free)
        EXPECT_EQ (captionPixels (*image, { 198, 11, 22, 20 }), 0);
    }
}

TEST (GuiSnapshotTool, WithoutAnXServerItSaysSoAndWritesNothing)
{
    quirntest::ScopedHome home;
    const auto png = home.dir.getChildFile ("editor.png");
    const auto run = runCommand ("env -u DISPLAY " + std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH
                                 + " --gui-snapshot '" + png.getFullPathName().toStdString() + "' 2>&1");
    EXPECT_TRUE (run.exited);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.output.find ("no X display"), std::string::npos) << run.output;
    EXPECT_FALSE (png.exists());
}
} // namespace
