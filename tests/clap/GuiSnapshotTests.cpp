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
    quirntest::XServer server ("2560x1600x24");   // quirn-host inherits its DISPLAY; a screen that holds scale 2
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

TEST (GuiSnapshotTool, AtTheHostsScale4TheEditorStaysOnTheScreen)
{
    struct Screen
    {
        const char* xvfb;
        int width, height;
    };
    for (const auto& screen : { Screen { "1280x1024x24", 1280, 1024 }, Screen { "1366x768x24", 1366, 768 } })
    {
        SCOPED_TRACE (screen.xvfb);
        quirntest::XServer server (screen.xvfb);
        ASSERT_TRUE (server.isOpen()) << server.problem();
        quirntest::ScopedHome home;

        const auto four = snapshot (home.dir, "4");
        ASSERT_TRUE (four.isValid());
        EXPECT_LE (four.getWidth(), 0.95 * screen.width + 1.0);
        EXPECT_LE (four.getHeight(), 0.95 * screen.height + 1.0);
        // The whole canvas in it, in its proportion: the width bound it on both screens.
        EXPECT_NEAR (four.getWidth(), 0.95 * screen.width, 4.0);
        EXPECT_NEAR ((double) four.getWidth() / four.getHeight(), 732.0 / 291.0, 0.02);
        const auto k = four.getWidth() / 732.0;
        EXPECT_GT (captionPixels (four, { 73, 90, 42, 22 }), 20 * k * k) << "\"Type\" where the layout puts it";
    }
}

/** A picture quirn-host saved with `options`, and what it printed. */
struct Picture
{
    juce::Image image;
    std::string output;
};

Picture snapshotWith (const juce::File& dir, const std::string& name, const std::string& options)
{
    const auto png = dir.getChildFile (juce::String (name) + ".png");
    const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH + " " + options
                                 + " --gui-snapshot '" + png.getFullPathName().toStdString() + "' 2>&1");
    EXPECT_TRUE (run.exited && run.exitCode == 0) << run.output;
    return { juce::ImageFileFormat::loadFrom (png), run.output };
}

/** Pixels of a region of the design canvas in the first theme's bright amber (its primary
    colour at full strength; the dimmed drop-downs are far darker). */
int brightPrimaryPixels (const juce::Image& image, juce::Rectangle<float> canvasArea)
{
    const auto k = (float) image.getWidth() / 732.0f;
    const auto area = (canvasArea * k).getSmallestIntegerContainer().getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += c.getRed() > 200 && c.getGreen() > 120 && c.getBlue() < 90;
        }
    return count;
}

TEST (GuiSnapshotTool, SetValuesReachTheEditorBeforeItOpens)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;

    // The header differs by mode: in Counterpoint the weight caption and the harmonic density
    // dial stand where Algo shows the piano switch and the dimmed scale drop-down.
    const juce::Rectangle<float> weightCaption { 198, 11, 22, 20 }, harmDial { 352, 5, 60, 30 };

    const auto algo = snapshotWith (home.dir, "algo", "");
    ASSERT_TRUE (algo.image.isValid());
    EXPECT_EQ (captionPixels (algo.image, weightCaption), 0);
    EXPECT_EQ (brightPrimaryPixels (algo.image, harmDial), 0);

    for (const auto* set : { "--set mode=Counterpoint", "--set-normalised mode=1" })
    {
        SCOPED_TRACE (set);
        const auto counterpoint = snapshotWith (home.dir, "counterpoint", set);
        ASSERT_TRUE (counterpoint.image.isValid());
        EXPECT_GT (captionPixels (counterpoint.image, weightCaption), 20);
        EXPECT_GT (brightPrimaryPixels (counterpoint.image, harmDial), 40);
    }
}

TEST (GuiSnapshotTool, ASizeTheEditorDoesNotTakeIsReportedWithTheSizeTaken)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;

    const auto own = snapshotWith (home.dir, "own", "");
    ASSERT_TRUE (own.image.isValid());
    EXPECT_EQ (own.output.find ("asked"), std::string::npos) << own.output;

    // Its own size is taken as it stands: nothing to report.
    const auto ownSize = std::to_string (own.image.getWidth()) + "x" + std::to_string (own.image.getHeight());
    const auto same = snapshotWith (home.dir, "same", "--gui-size " + ownSize);
    ASSERT_TRUE (same.image.isValid());
    EXPECT_EQ (same.image.getBounds(), own.image.getBounds());
    EXPECT_EQ (same.output.find ("asked"), std::string::npos) << same.output;

    // Far wider than its proportions: the size asked and the size of the picture, on the terminal.
    const auto wide = snapshotWith (home.dir, "wide", "--gui-size 1000x300");
    ASSERT_TRUE (wide.image.isValid());
    EXPECT_FALSE (wide.image.getWidth() == 1000 && wide.image.getHeight() == 300);
    const auto taken = std::to_string (wide.image.getWidth()) + "x" + std::to_string (wide.image.getHeight());
    EXPECT_NE (wide.output.find ("editor size 1000x300 asked, " + taken + " taken"), std::string::npos) << wide.output;
}

/** The command the README gives for a picture without a display of one's own: the text between
    backticks that starts with "xvfb-run" and asks for --gui-snapshot; empty when there is none. */
std::string readmeSnapshotCommand()
{
    const auto readme = juce::File (QUIRN_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    int start = readme.indexOf ("`xvfb-run ");
    while (start >= 0)
    {
        const int end = readme.indexOfChar (start + 1, '`');
        const auto command = readme.substring (start + 1, end);
        if (end > start && command.contains ("--gui-snapshot") && ! command.containsChar ('\n'))
            return command.toStdString();
        start = readme.indexOf (start + 1, "`xvfb-run ");
    }
    return {};
}

TEST (GuiSnapshotTool, TheReadmesCommandDrawsTheEditorWithoutADisplayOfOnesOwn)
{
    const auto command = readmeSnapshotCommand();
    ASSERT_FALSE (command.empty()) << "README.md gives no `xvfb-run ... --gui-snapshot ...` command";

    // Run word for word, as a reader runs it from the top of a checkout whose build/ is this
    // build, with no DISPLAY: only xvfb-run can give the tool a display (and xvfb-run needs xauth).
    quirntest::ScopedHome home;
    const auto checkout = home.dir.getChildFile ("checkout");
    ASSERT_TRUE (checkout.createDirectory());
    ASSERT_TRUE (juce::File (QUIRN_HOST_TOOL).getParentDirectory().createSymbolicLink (checkout.getChildFile ("build"), false));

    const auto words = juce::StringArray::fromTokens (juce::String (command), " ", {});
    const auto picture = checkout.getChildFile (words[words.indexOf ("--gui-snapshot") + 1]);

    // xvfb-run -a picks the first display number without a lock file and cannot take it when
    // another server claims that number first; only that is tried again.
    quirntest::CommandResult run;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        run = runCommand ("cd '" + checkout.getFullPathName().toStdString() + "' && env -u DISPLAY " + command + " 2>&1");
        if (run.output.find ("Xvfb failed to start") == std::string::npos)
            break;
    }
    ASSERT_TRUE (run.exited && run.exitCode == 0) << command << "\n" << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid()) << picture.getFullPathName();
    EXPECT_EQ (image.getWidth(), 732);   // the editor at scale 1, the canvas's own width
    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), 0xFF242424u) << "the default theme's background";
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
