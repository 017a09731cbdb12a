// The screen-fit rule under a real X server: however a size comes about (a project's saved
// scale, the host's scale, the host's window, the resize corner, a tall layout), the editor's
// window stays within nineteen twentieths of the screen's usable area, on a 1280 x 1024 and a
// 1366 x 768 screen. A fit is not the user's choice: the project keeps its scale and is not
// marked modified until the user resizes.
#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names
#include "tests/support/EmbeddedQuirn.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace clapabi;

namespace
{
using Size = quirntest::WindowSize;
using quirntest::EmbeddedQuirn;
using quirntest::savedEditorScale;

/** The usable area of the display the editor sits on. */
juce::Rectangle<int> usableArea (juce::Component& editor)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
        editor.getScreenBounds().getCentre());
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

/** The state the plug-in saves, with the editor's scale set to `scale`: a project saved at it. */
std::vector<uint8_t> projectSavedAt (quirnhost::ClapHost& host, double scale)
{
    const auto bytes = host.saveState();
    if (! bytes.has_value())
        return {};
    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes->data(), (int) bytes->size());
    if (xml == nullptr || xml->getChildByName ("editorUI") == nullptr)
        return {};
    xml->getChildByName ("editorUI")->setAttribute ("scale", scale);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return { (const uint8_t*) block.getData(), (const uint8_t*) block.getData() + block.getSize() };
}

/** Loads a project saved at `scale`, as a host opening it does before the editor opens. */
bool loadProjectSavedAt (quirnhost::ClapHost& host, double scale)
{
    const auto bytes = projectSavedAt (host, scale);
    return ! bytes.empty() && host.loadState (bytes);
}

bool within (Size size, juce::Rectangle<int> screen)
{
    // Nineteen twentieths of the screen, give or take the pixel a rounded size may add.
    return size.first <= 0.95 * screen.getWidth() + 1.0 && size.second <= 0.95 * screen.getHeight() + 1.0;
}

std::string text (Size s) { return std::to_string (s.first) + "x" + std::to_string (s.second); }

TEST (EditorScreenFit, AnEmbeddedCanvasShrinksToTheDisplay)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    quirntest::LoadedQuirn q;
    ASSERT_TRUE (q.load()) << q.host.lastError();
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
    q.host.pumpMainThreadFor (100);

    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (q.processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    const double screen = usableArea (*editor).getHeight();
    ASSERT_GT (screen, 0.0);

    // All three sections: 870 canvas units at scale 2 would be far taller than the display.
    ASSERT_GT (870.0 * 2.0, 0.95 * screen);
    editor->requestedExpanded = editor->requestedModPanel = editor->requestedSlotsPanel = true;
    editor->updateLayoutHeight();
    q.host.pumpMainThreadFor (50);

    EXPECT_EQ (editor->baseHeight, 870);
    EXPECT_NEAR (editor->uiScale, 0.95 * screen / 870.0, 1.0e-3);
    EXPECT_NEAR (editor->getHeight(), 0.95 * screen, 1.0);

    gui->destroy (p);
    q.host.pumpMainThreadFor (10);
    server.x().destroyWindow (parent);
}

TEST (EditorScreenFit, AWindowOfItsOwnIsFittedToo)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    quirntest::LoadedQuirn q;
    ASSERT_TRUE (q.load()) << q.host.lastError();
    q.processor->editorScale = 2.0f;

    std::unique_ptr<juce::AudioProcessorEditor> opened (q.processor->createEditorIfNeeded());
    auto* editor = dynamic_cast<NewProjectAudioProcessorEditor*> (opened.get());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    q.host.pumpMainThreadFor (100);

    editor->requestedExpanded = editor->requestedModPanel = editor->requestedSlotsPanel = true;
    editor->updateLayoutHeight();
    q.host.pumpMainThreadFor (50);

    const auto screen = usableArea (*editor);
    ASSERT_GT (1740, 0.95 * screen.getHeight()) << "scale 2 would not fit this screen";
    EXPECT_EQ (editor->baseHeight, 870);
    EXPECT_NEAR (editor->getHeight(), 0.95 * screen.getHeight(), 1.0);
    EXPECT_FLOAT_EQ (editor->chosenScale, 2.0f);

    q.processor->editorBeingDeleted (editor);
    opened.reset();
    q.host.pumpMainThreadFor (10);
}

/** A press on the resize corner, a drag by `by` in steps, a release: through the window's peer,
    as the pointer does it. */
void dragCorner (EmbeddedQuirn& q, juce::Point<float> by)
{
    juce::Component* corner = nullptr;
    for (auto* child : q.editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);
    auto* peer = q.editor->getPeer();
    ASSERT_NE (peer, nullptr);

    const auto start = peer->getComponent().getLocalPoint (corner, corner->getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        q.host.pumpMainThread();
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    send (start, left);
    for (int i = 1; i <= 10; ++i)
    {
        send (start + by * (float) i / 10.0f, left);
        // The window never goes past the screen, not even while the button is held.
        EXPECT_TRUE (within ({ (uint32_t) q.editor->getWidth(), (uint32_t) q.editor->getHeight() }, usableArea (*q.editor)))
            << "step " << i << ": " << q.editor->getWidth() << "x" << q.editor->getHeight();
    }
    send (start + by, juce::ModifierKeys());
}

TEST (EditorScreenFit, EveryWayToASizeStopsAtTheScreen)
{
    struct Screen
    {
        const char* xvfb;
        juce::Rectangle<int> area;
    };
    const Screen screens[] { { "1280x1024x24", { 0, 0, 1280, 1024 } }, { "1366x768x24", { 0, 0, 1366, 768 } } };

    struct Case
    {
        const char* what;
        double hostScale;     // set_scale
        double savedScale;    // of the project the host loads before the editor opens; 0: none
        std::function<void (EmbeddedQuirn&)> act;
        Size settled[2];      // the plug-in's window once it rests, on each screen
        double keptScale;     // the scale the project then holds; 0: whatever the user chose
        int marks;            // mark_dirty calls the host then has had: a fit makes none, a
                              // section the user opens one; -1: a resize the user made, at
                              // least one
        bool grant = true;    // the host's answer to request_resize; when it refuses, its own
                              // window stays as the host made it
    };

    const auto hostResizes = [] (Size to) {
        return [to] (EmbeddedQuirn& q) {
            q.server.x().resizeWindow (q.parent, to.first, to.second);
            q.server.x().sync();
        };
    };
    // A host whose window moved to a screen of another scale: set_scale, get_size, and its window
    // takes that size.
    const auto hostScales = [] (double scale) {
        return [scale] (EmbeddedQuirn& q) {
            const auto* gui = q.host.gui();
            ASSERT_TRUE (gui->setScale (q.host.plugin(), scale));
            uint32_t w = 0, h = 0;
            ASSERT_TRUE (gui->getSize (q.host.plugin(), &w, &h));
            EXPECT_TRUE (within ({ w, h }, usableArea (*q.editor))) << "get_size said " << w << "x" << h;
            q.server.x().resizeWindow (q.parent, w, h);
            q.server.x().sync();
        };
    };
    // What qtractor does when its window is resized: adjust_size, set_size, and its window
    // takes the adjusted size.
    const auto hostSetsSize = [] (Size to) {
        return [to] (EmbeddedQuirn& q) {
            const auto* gui = q.host.gui();
            uint32_t w = to.first, h = to.second;
            ASSERT_TRUE (gui->adjustSize (q.host.plugin(), &w, &h));
            EXPECT_TRUE (within ({ w, h }, usableArea (*q.editor))) << "adjust_size gave " << w << "x" << h;
            ASSERT_TRUE (gui->setSize (q.host.plugin(), w, h));
            q.server.x().resizeWindow (q.parent, w, h);
            q.server.x().sync();
        };
    };

    // Canvas 732 x 291. The window's room is 1216 x 973 on the first screen, 1298 x 730 on the
    // second; a window the proportion keeper corrects is held to nine tenths of the screen.
    const std::vector<Case> cases {
        { "a project saved at scale 2, opened", 1.0, 2.0, {}, { { 1216, 483 }, { 1298, 516 } }, 2.0, 0 },
        { "the host's scale 4", 4.0, 0.0, {}, { { 1216, 484 }, { 1296, 516 } }, 1.0, 0 },
        { "the host's scale changed to 4 while the editor is open", 1.0, 0.0, hostScales (4.0),
          { { 1216, 484 }, { 1296, 516 } }, 1.0, 0 },
        { "the host's window resized in proportion to 2000x795", 1.0, 0.0, hostResizes ({ 2000, 795 }),
          { { 1216, 483 }, { 1298, 515 } }, 0.0, -1 },
        { "the host's window resized to 2000x795 by a host that refuses any other size", 1.0, 0.0,
          hostResizes ({ 2000, 795 }), { { 1216, 483 }, { 1298, 515 } }, 0.0, -1, false },
        { "the host's window set to 2000x795 through clap.gui", 1.0, 0.0, hostSetsSize ({ 2000, 795 }),
          { { 1152, 458 }, { 1229, 489 } }, 0.0, -1 },
        { "the resize corner dragged far past the screen", 1.0, 0.0,
          [] (EmbeddedQuirn& q) { dragCorner (q, { 3000.0f, 3000.0f }); }, { { 1152, 458 }, { 1229, 489 } }, 0.0, -1 },
        { "the slots panel opened on a project saved at scale 2", 1.0, 2.0,
          [] (EmbeddedQuirn& q) { ASSERT_TRUE (q.clickCanvas (667, 20)); }, { { 1216, 709 }, { 1251, 730 } }, 2.0, 1 },
        { "the settings drawer opened on a project saved at scale 2", 1.0, 2.0,
          [] (EmbeddedQuirn& q) { ASSERT_TRUE (q.clickCanvas (700, 20)); }, { { 818, 973 }, { 614, 730 } }, 2.0, 0 },
    };

    for (size_t s = 0; s < std::size (screens); ++s)
    {
        const auto& screen = screens[s];
        SCOPED_TRACE (screen.xvfb);
        quirntest::XServer server (screen.xvfb);
        ASSERT_TRUE (server.isOpen()) << server.problem();
        const int errorsBefore = quirnhost::X11Session::errorCount();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EmbeddedQuirn q (server);
            int marks = -1;   // once the project is loaded, before the editor opens
            ASSERT_TRUE (q.open (c.hostScale, [&] {
                const bool loaded = c.savedScale <= 0.0 || loadProjectSavedAt (q.host, c.savedScale);
                marks = q.host.markDirtyCount();
                return loaded;
            })) << q.host.lastError();
            q.grant = c.grant;
            if (usableArea (*q.editor) != screen.area)
                GTEST_SKIP() << "the X server in DISPLAY has another screen size";

            EXPECT_TRUE (within (q.sizeAtOpen, screen.area)) << "get_size said " << text (q.sizeAtOpen);
            const auto opened = q.pluginWindow();
            EXPECT_TRUE (within (opened, screen.area)) << "opened at " << text (opened);
            EXPECT_EQ (q.sizeOf (q.parent), opened);

            for (int i = 0; i < 5; ++i)
                q.tick();
            if (c.act)
                c.act (q);

            // Until both windows rest at their sizes for a while.
            std::pair<Size, Size> last {};
            int resting = 0;
            ASSERT_TRUE (q.tickUntil ([&] {
                const std::pair<Size, Size> now { q.pluginWindow(), q.sizeOf (q.parent) };
                resting = now == last && q.editor->aspectRequest.x < 1 ? resting + 1 : 0;
                last = now;
                return resting > 40;
            })) << "the windows never came to rest";

            EXPECT_EQ (q.pluginWindow(), c.settled[s]) << text (q.pluginWindow());
            if (c.grant)
            {
                EXPECT_EQ (q.sizeOf (q.parent), c.settled[s]) << text (q.sizeOf (q.parent));
            }
            EXPECT_TRUE (within (q.pluginWindow(), screen.area));
            for (const auto& asked : q.requests)
                EXPECT_TRUE (within (asked, screen.area)) << "the host was asked for " << text (asked);
            q.host.advanceSimulatedTime (100.0);   // the adapter's ticks, which tell the host
            if (c.marks >= 0)
            {
                EXPECT_EQ (q.host.markDirtyCount(), marks + c.marks) << "a fit modifies no project";
            }
            else
            {
                EXPECT_GT (q.host.markDirtyCount(), marks) << "the user's size is the project's";
            }
            if (c.keptScale > 0.0)
            {
                EXPECT_DOUBLE_EQ (savedEditorScale (q.host), c.keptScale) << "a fit is not the user's choice";
            }
        }

        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }
}
TEST (EditorScreenFit, OpeningAProjectChangesNothingItKeepsUntilTheUserResizes)
{
    quirntest::XServer server;
    ASSERT_TRUE (server.isOpen()) << server.problem();

    struct Case
    {
        const char* what;
        float savedScale;
        double hostScale;
    };
    const Case cases[] {
        { "a scale the screen cannot hold", 2.0f, 1.0 },
        { "a scale above the range restored, and the screen", 2.5f, 1.0 },
        { "a scale below the range restored", 0.3f, 1.0 },
        { "a scale whose window is whole pixels only near it, at a host's scale", 1.27f, 1.25 },
        { "a scale the screen cannot hold at the host's scale", 2.0f, 1.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EmbeddedQuirn q (server);
        int marks = -1;   // once the project is loaded, before the editor opens
        ASSERT_TRUE (q.open (c.hostScale, [&] {
            const bool loaded = loadProjectSavedAt (q.host, c.savedScale);
            marks = q.host.markDirtyCount();
            return loaded;
        })) << q.host.lastError();

        for (int i = 0; i < 10; ++i)
            q.tick();
        q.host.advanceSimulatedTime (100.0);
        EXPECT_EQ (q.host.markDirtyCount(), marks) << "opening the editor modified the project";
        EXPECT_DOUBLE_EQ (savedEditorScale (q.host), (double) c.savedScale) << "saved again, it holds its scale";

        // The user resizes the host's window: now the project has a new scale. (At a host's
        // scale that is not whole, the editor's own pixels may take a pixel less of it.)
        const Size chosen { 1000, 398 };
        server.x().resizeWindow (q.parent, chosen.first, chosen.second);
        server.x().sync();
        const auto near = [] (Size a, Size b) { return std::abs ((int) a.first - (int) b.first) <= 1 && std::abs ((int) a.second - (int) b.second) <= 1; };
        ASSERT_TRUE (q.tickUntil ([&] { return near (q.pluginWindow(), chosen) && q.pluginWindow() == q.sizeOf (q.parent); }))
            << text (q.pluginWindow());
        q.host.advanceSimulatedTime (100.0);
        EXPECT_GT (q.host.markDirtyCount(), marks);
        EXPECT_NEAR (savedEditorScale (q.host), chosen.first / 732.0 / c.hostScale, 0.01);
    }
}
} // namespace
