// The screen-fit rule under a real X server: a canvas that would not fit the display shrinks to
// 95 % of its usable height while the editor sits embedded in a host window, and is left alone
// when the editor has a window of its own.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "clap/ClapAdapter.h"
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <chrono>
#include <thread>

using namespace clapabi;

namespace
{
struct EmbeddedQuirn
{
    quirntest::ScopedHome home;
    quirnhost::ClapHost host;
    NewProjectAudioProcessor* processor = nullptr;

    bool open()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this] {
            return processor = new NewProjectAudioProcessor();
        });
        return host.loadEntry (&entry) && host.createPlugin() && host.gui() != nullptr;
    }

    void pump (std::chrono::milliseconds duration) { host.pumpMainThreadFor ((int) duration.count()); }
};

/** The usable height of the display the editor sits on. */
double usableHeight (juce::Component& editor)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
        editor.getScreenBounds().getCentre());
    return display != nullptr ? display->userArea.getHeight() : 0.0;
}

TEST (EditorScreenFit, AnEmbeddedCanvasShrinksToTheDisplay)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    EmbeddedQuirn q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    q.processor->editorScale = 2.0f;

    const auto* gui = q.host.gui();
    const auto* p = q.host.plugin();
    ASSERT_TRUE (gui->create (p, kWindowApiX11, false));
    ASSERT_TRUE (gui->setScale (p, 1.0));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->getSize (p, &w, &h));

    const auto parent = server.x().createParentWindow (w, h);
    Window window {};
    window.api = kWindowApiX11;
    window.x11 = parent;
    ASSERT_TRUE (gui->setParent (p, &window));
    ASSERT_TRUE (gui->show (p));
    q.pump (std::chrono::milliseconds (100));

    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (q.processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    const double screen = usableHeight (*editor);
    ASSERT_GT (screen, 0.0);

    // All three sections: 870 canvas units at scale 2 would be far taller than the display.
    ASSERT_GT (870.0 * 2.0, 0.95 * screen);
    editor->requestedExpanded = editor->requestedModPanel = editor->requestedSlotsPanel = true;
    editor->updateLayoutHeight();
    q.pump (std::chrono::milliseconds (50));

    EXPECT_EQ (editor->baseHeight, 870);
    EXPECT_NEAR (editor->uiScale, 0.95 * screen / 870.0, 1.0e-3);
    EXPECT_NEAR (editor->getHeight(), 0.95 * screen, 1.0);

    gui->destroy (p);
    q.pump (std::chrono::milliseconds (10));
    server.x().destroyWindow (parent);
}

TEST (EditorScreenFit, AWindowOfItsOwnKeepsItsScale)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    EmbeddedQuirn q;
    ASSERT_TRUE (q.open()) << q.host.lastError();
    q.processor->editorScale = 2.0f;

    std::unique_ptr<juce::AudioProcessorEditor> opened (q.processor->createEditorIfNeeded());
    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (opened.get());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    q.pump (std::chrono::milliseconds (100));

    editor->requestedExpanded = editor->requestedModPanel = editor->requestedSlotsPanel = true;
    editor->updateLayoutHeight();
    q.pump (std::chrono::milliseconds (50));

    EXPECT_EQ (editor->baseHeight, 870);
    EXPECT_FLOAT_EQ (editor->uiScale, 2.0f);
    EXPECT_EQ (editor->getHeight(), 1740);

    q.processor->editorBeingDeleted (editor);
    opened.reset();
    q.pump (std::chrono::milliseconds (10));
}
} // namespace
