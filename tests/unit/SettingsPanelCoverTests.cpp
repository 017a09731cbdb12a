// The settings drawer hides what lies under its opaque body, so the siblings painted before it
// and the editor's background skip painting there. The frame must not change by a pixel: each
// frame is compared with one painted the plain way (the editor with the drawer hidden, every
// sibling whole, then the drawer painted over it as the framework paints a child), at whole and
// fractional scales, with the canvas centred in a wider window, in each built-in theme, with the
// drawer open and mid-slide.

#include "core/PluginProcessor.h"
#include "editor/panels/Panels.h"
#include "tests/support/MonomeFakes.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using Panel = Editor::SettingsPanel;

juce::Image paintFrame (Editor& editor)
{
    juce::Image frame (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (frame);
    editor.paintEntireComponent (g, false);
    return frame;
}

/** The frame painted the plain way: the editor with the drawer and what lies in front of it
    hidden (so every sibling below is painted whole), then those painted over it in their order,
    as the framework paints a transformed child. */
juce::Image paintPlainFrame (Editor& editor, Panel& panel)
{
    std::vector<juce::Component*> over;
    for (int i = editor.getIndexOfChildComponent (&panel); i < editor.getNumChildComponents(); ++i)
        if (auto* c = editor.getChildComponent (i); c->isVisible())
            over.push_back (c);
    for (auto* c : over)
        c->setVisible (false);
    auto frame = paintFrame (editor);
    for (auto* c : over)
        c->setVisible (true);

    juce::Graphics g (frame);
    for (auto* c : over)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (c->getTransform());
        if (g.reduceClipRegion (c->getBounds()))
        {
            g.setOrigin (c->getPosition());
            c->paintEntireComponent (g, false);
        }
    }
    return frame;
}

/** The first pixel where the two differ, as text; empty when they are the same. */
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return "sizes differ";
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return "(" + std::to_string (x) + ", " + std::to_string (y) + "): "
                     + da.getPixelColour (x, y).toDisplayString (true).toStdString() + " against "
                     + db.getPixelColour (x, y).toDisplayString (true).toStdString();
    return {};
}

struct DrawerCoverTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->stopTimer();
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        quirntest::pumpFor (1300);      // the editor's delayed refreshes run, and find it gone
        processor.reset();
    }

    /** The drawer opened (every section with it) and slid all the way in. */
    Panel& openDrawer()
    {
        editor->toggleSettings();
        auto& panel = *editor->settingsPanel;
        for (int tick = 0; tick < 200 && panel.isTimerRunning(); ++tick)
            panel.timerCallback();
        EXPECT_EQ (panel.slidePosition, 0.0f);
        return panel;
    }
};

TEST_F (DrawerCoverTest, TheFrameIsThePlainOnePixelForPixel)
{
    auto& e = *editor;
    auto& panel = openDrawer();

    struct Window { float scale; int extraWidth; };
    for (const Window window : { Window { 1.0f, 0 }, Window { 2.0f, 0 }, Window { 1.5f, 0 }, Window { 0.75f, 0 },
                                 Window { 1.3f, 61 } })
    {
        e.setSize (juce::roundToInt (732.0f * window.scale) + window.extraWidth,
                   juce::roundToInt ((float) e.sectionHeight() * window.scale));

        for (int theme = 0; theme < (int) e.builtInThemeCount; ++theme)
        {
            e.applyTheme (theme);
            for (const float slide : { 0.0f, 0.37f })
            {
                SCOPED_TRACE ("scale " + std::to_string (window.scale) + ", window " + std::to_string (e.getWidth()) + " x "
                              + std::to_string (e.getHeight()) + ", theme " + std::to_string (theme) + ", slide "
                              + std::to_string (slide));
                panel.slidePosition = slide;
                panel.layoutRows();

                // The cover is in force: the drawer's body hides something, and the siblings
                // below the drawer paint through it.
                ASSERT_FALSE (panel.opaqueCover (1).isEmpty());
                int covered = 0;
                for (auto* child : e.getChildren())
                    covered += child != &panel && child->getCachedComponentImage() != nullptr ? 1 : 0;
                EXPECT_GT (covered, 20);

                const auto frame = paintFrame (e);
                EXPECT_EQ (firstDifference (frame, paintPlainFrame (e, panel)), "");
            }
        }
    }
}

TEST_F (DrawerCoverTest, ASiblingBroughtInFrontOfTheDrawerAndAClosedDrawerHideNothing)
{
    auto& e = *editor;
    auto& panel = openDrawer();
    e.setSize (732, e.sectionHeight());

    // The settings button lies under the drawer's body; brought to the front (still holding the
    // cover the drawer gave it while it lay below) it paints over the drawer, and whole.
    ASSERT_TRUE (panel.opaqueCover (1).contains (e.settingsButton->getBounds()));
    e.settingsButton->toFront (false);
    ASSERT_NE (e.settingsButton->getCachedComponentImage(), nullptr);
    const auto frame = paintFrame (e);
    EXPECT_EQ (firstDifference (frame, paintPlainFrame (e, panel)), "");

    // Closed, the drawer covers nothing and leaves nothing installed in its siblings.
    panel.setVisible (false);
    EXPECT_TRUE (panel.opaqueCover (1).isEmpty());
    for (auto* child : e.getChildren())
        EXPECT_EQ (child->getCachedComponentImage(), nullptr) << child->getTitle();
}
} // namespace
