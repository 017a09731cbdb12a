// Files dropped on the editor and the pattern dragged out of it, with the editor on an X server
// (an Xvfb of the test's own): drops go through the window's peer as the desktop delivers them,
// pictures are read from snapshots at a few pixels, and one test drags with a real pointer.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "core/PluginProcessor.h"
#include "editor/FaceAndDragOut.h"
#include "tests/gui/EditorDragDropPointer.h"
#include "tests/gui/FrameworkXConnection.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

using quirntest::pump;

/** Sixteen eighth notes over two bars at 96 ticks per quarter: a file the import accepts. */
juce::MemoryBlock playableMidiFile()
{
    juce::MidiMessageSequence notes;
    for (int i = 0; i < 16; ++i)
    {
        const int key = 60 + (i % 4) * 2;
        notes.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), i * 48.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, key), i * 48.0 + 40.0);
    }
    notes.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    file.addTrack (notes);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

std::vector<int> leadNotes (NewProjectAudioProcessor& p)
{
    std::vector<int> cells;
    for (auto& row : p.leadPattern.notes)
        for (auto& cell : row)
            cells.push_back (cell);
    return cells;
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    auto near = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= 6; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue())
        && near (a.getAlpha(), b.getAlpha());
}

struct EditorOnScreen : ::testing::Test
{
    quirntest::XServer server;   // first: DISPLAY must name it before the framework opens X
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<Editor> editor;

    // The desktop's drag, replaced: what each drag carried and how to end it.
    std::vector<juce::StringArray> dragged;
    std::function<void()> endDrag;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        processor = std::make_unique<NewProjectAudioProcessor>();
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        pump (100);
        ASSERT_NE (editor->getPeer(), nullptr);

        editor->midiDrag->startExternalDrag = [this] (const juce::StringArray& files, std::function<void()> onEnd)
        {
            dragged.push_back (files);
            endDrag = std::move (onEnd);
            return true;
        };
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pump();
        processor.reset();
        pump();
    }

    /** The icon, with the framework's own drag in place of the recording one. */
    Editor::MidiDragComponent& useTheFrameworksDrag()
    {
        auto& icon = *editor->midiDrag;
        icon.startExternalDrag = [&icon] (const juce::StringArray& files, std::function<void()> onEnd)
        {
            return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &icon, std::move (onEnd));
        };
        return icon;
    }

    /** A point of a child in the window's (the peer's) coordinates. */
    juce::Point<float> inWindow (juce::Component& child, juce::Point<float> local)
    {
        return editor->getLocalPoint (&child, local);
    }

    juce::Point<float> faceCentre() { return inWindow (*editor->face, editor->face->getLocalBounds().getCentre().toFloat()); }

    /** The files dragged over the window at the face and, when `release`, dropped there. True
        when the editor took interest. */
    bool dragFiles (const juce::StringArray& files, bool release)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = faceCentre().roundToInt();
        auto* peer = editor->getPeer();
        bool interested = peer->handleDragMove (info);
        if (release)
        {
            interested = peer->handleDragDrop (info) && interested;
            peer->handleDragExit (info);   // the desktop's leave: a refused drag ends here too
        }
        pump (20);
        return interested;
    }

    void mouse (juce::Point<float> at, bool buttonDown)
    {
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    /** Press on the drag-out icon and `events` drag events to the right, 5 px apart. */
    void pressAndDragIcon (int events)
    {
        const auto start = inWindow (*editor->midiDrag, { 22.0f, 11.0f });
        mouse (start, true);
        for (int i = 1; i <= events; ++i)
            mouse (start + juce::Point<float> (5.0f * (float) i, 0.0f), true);
        pump();
    }

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& data)
    {
        const auto f = home.dir.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }
};

//==================================================================================================
TEST_F (EditorOnScreen, TheDropDiscShowsOverTheFaceWhileMidiHovers)
{
    const auto centre = faceCentre();
    const auto faceArea = editor->getLocalArea (editor->face.get(), editor->face->getLocalBounds());
    const float r = 0.4f * (float) juce::jmin (faceArea.getWidth(), faceArea.getHeight());
    // Inside the disc, clear of the face's strokes and of the disc's text.
    const juce::Point<float> probes[] = { centre + juce::Point<float> (-0.7f * r, -0.2f * r),
                                          centre + juce::Point<float> (0.7f * r, -0.2f * r) };

    auto colourAt = [&] (juce::Point<float> p)
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).getPixelAt (p.roundToInt().x, p.roundToInt().y);
    };

    for (auto p : probes)
        EXPECT_TRUE (sameColour (colourAt (p), editor->themeBackground)) << colourAt (p).toDisplayString (true).toStdString();

    EXPECT_TRUE (dragFiles ({ home.dir.getChildFile ("SONG.MID").getFullPathName() }, false));
    EXPECT_TRUE (editor->dropHover);
    for (auto p : probes)
        EXPECT_TRUE (sameColour (colourAt (p), editor->themePrimary)) << colourAt (p).toDisplayString (true).toStdString();

    juce::ComponentPeer::DragInfo gone;
    gone.files = { home.dir.getChildFile ("SONG.MID").getFullPathName() };
    editor->getPeer()->handleDragExit (gone);
    pump (20);
    EXPECT_FALSE (editor->dropHover);
    for (auto p : probes)
        EXPECT_TRUE (sameColour (colourAt (p), editor->themeBackground));
}

TEST_F (EditorOnScreen, DropsImportTheFirstFileThatLoads)
{
    const auto playable = playableMidiFile();
    const auto goodText = writeFile ("pattern.txt", playable);
    const auto broken = writeFile ("broken.mid", juce::MemoryBlock ("MThd garbage", 12));
    const auto good = writeFile ("good.MID", playable);

    struct Case { const char* name; juce::StringArray files; bool interested; int imports; };
    const Case cases[] = {
        { "a MIDI file under another name", { goodText.getFullPathName() }, false, 0 },
        { "not a file path", { "http://example.com/good.mid" }, false, 0 },
        { "relative path", { "good.MID" }, false, 0 },
        { "one broken, one that loads", { goodText.getFullPathName(), broken.getFullPathName(), good.getFullPathName() }, true, 1 },
    };

    for (const auto& c : cases)
    {
        const int before = processor->importCounter.load();
        EXPECT_EQ (dragFiles (c.files, true), c.interested) << c.name;
        pump (50);
        EXPECT_EQ (processor->importCounter.load() - before, c.imports) << c.name;
        EXPECT_FALSE (editor->dropHover) << c.name;
    }
}

TEST_F (EditorOnScreen, PipesAndDevicesAreRefusedAtOnce)
{
    const auto fifo = home.dir.getChildFile ("pipe.mid");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = home.dir.getChildFile ("zero.mid");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);

    for (const auto& file : { fifo, zero })
    {
        const auto notes = leadNotes (*processor);
        const int before = processor->importCounter.load();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        dragFiles ({ file.getFullPathName() }, true);
        pump (20);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << file.getFileName();
        EXPECT_EQ (processor->importCounter.load(), before) << file.getFileName();
        EXPECT_EQ (leadNotes (*processor), notes) << file.getFileName();
    }
}

TEST_F (EditorOnScreen, DraggingShowsTheIconAndOwnFilesAreNotImported)
{
    auto& icon = *editor->midiDrag;
    const juce::Point<int> band (40, 4), noteHead (12, 11);   // clear of the strokes / on the note's head
    auto snapshot = [&] { return icon.createComponentSnapshot (icon.getLocalBounds(), true, 1.0f); };

    {
        const auto still = snapshot();
        EXPECT_EQ (still.getPixelAt (band.x, band.y).getAlpha(), 0);
        EXPECT_TRUE (sameColour (still.getPixelAt (noteHead.x, noteHead.y), icon.primaryColour));
    }

    // Twenty drag events through the window: one export, one drag, the icon drawn as dragging.
    pressAndDragIcon (20);
    ASSERT_EQ (dragged.size(), 1u);
    ASSERT_EQ (dragged[0].size(), 1);
    EXPECT_TRUE (icon.dragging);
    {
        const auto moving = snapshot();
        EXPECT_TRUE (sameColour (moving.getPixelAt (band.x, band.y), icon.primaryColour));
        EXPECT_TRUE (sameColour (moving.getPixelAt (noteHead.x, noteHead.y), icon.backgroundColour));
    }

    // Released over the own window: the drop of its own file changes nothing.
    const int imports = processor->importCounter.load();
    const auto notes = leadNotes (*processor);
    EXPECT_FALSE (dragFiles (dragged[0], true));
    editor->filesDropped (dragged[0], 10, 10);
    pump (50);
    EXPECT_EQ (processor->importCounter.load(), imports);
    EXPECT_EQ (leadNotes (*processor), notes);

    endDrag();
    mouse (inWindow (icon, { 122.0f, 11.0f }), false);
    pump();
    EXPECT_FALSE (icon.dragging);
    EXPECT_EQ (snapshot().getPixelAt (band.x, band.y).getAlpha(), 0);

    // The same file copied elsewhere is an ordinary MIDI file again.
    const auto copy = home.dir.getChildFile ("copied.mid");
    ASSERT_TRUE (juce::File (dragged[0][0]).copyFileTo (copy));
    EXPECT_TRUE (dragFiles ({ copy.getFullPathName() }, true));
    pump (50);
    EXPECT_EQ (processor->importCounter.load(), imports + 1);
}

TEST_F (EditorOnScreen, AnExportThatCannotBeWrittenSaysSoOnTheScreen)
{
    // A file inside a plain file: no folder to write it in.
    const auto blocker = home.dir.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto target = blocker.getChildFile ("take.mid");

    auto& icon = *editor->midiDrag;
    auto exportTo = [&icon] (const juce::File& chosen)
    {
        icon.chooseSaveFile = [chosen] (const juce::File&, std::function<void (const juce::File&)> onChosen) { onChosen (chosen); };
        icon.exportToFile();
        pump();
    };

    // Written: nothing to say but the file.
    const auto written = home.dir.getChildFile ("take.mid");
    exportTo (written);
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    exportTo (target);

    // The framework's own alert, in a window of its own: what the user sees.
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (quirntest::pumpUntil ([&] {
        alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        return alert != nullptr;
    }, 10000));
    EXPECT_TRUE (alert->isOnDesktop());
    EXPECT_TRUE (alert->isShowing());
    EXPECT_EQ (alert->getName(), "Export MIDI file");
    EXPECT_FALSE (target.exists());

    // Its one button closes it.
    alert->exitModalState (0);
    EXPECT_TRUE (quirntest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 10000));
}

//==================================================================================================
// The real thing: the desktop's own drag, started by a pointer the X server moves.
TEST_F (EditorOnScreen, ARealDragExportsOnceAndDoesNotImportItself)
{
    ASSERT_TRUE (quirntest::hasFakePointer()) << "the X server has no XTest extension";

    auto& icon = useTheFrameworksDrag();

    const auto start = icon.localPointToGlobal (juce::Point<int> (22, 11));
    using Step = quirntest::PointerStep;
    std::vector<Step> steps { { Step::move, start.x, start.y, 150 }, { Step::press, 0, 0, 100 } };
    for (int dx = 10; dx <= 100; dx += 10)
        steps.push_back ({ Step::move, start.x + dx, start.y, 30 });
    for (int dx = 90; dx >= 0; dx -= 10)
        steps.push_back ({ Step::move, start.x + dx, start.y, 30 });
    steps.push_back ({ Step::release, 0, 0, 300 });

    const int exports = processor->exportCounter;
    const int imports = processor->importCounter.load();
    const auto notes = leadNotes (*processor);

    std::atomic<bool> played { false }, done { false };
    std::thread pointer ([&] {
        played = quirntest::playPointer (steps);
        done = true;
    });
    while (! done)
        pump (5);
    pointer.join();
    // The drag ends when the framework has seen the release, later on a loaded machine.
    for (int waited = 0; waited < 5000 && icon.dragging; waited += 20)
        pump (20);
    pump (200);

    ASSERT_TRUE (played);
    EXPECT_EQ (processor->exportCounter, exports + 1);
    ASSERT_NE (processor->dragFolder, juce::File());
    EXPECT_EQ (processor->dragFolder.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_EQ (processor->importCounter.load(), imports);
    EXPECT_EQ (leadNotes (*processor), notes);
    EXPECT_FALSE (icon.dragging);
}

// The X library reads every event that has arrived whenever it waits for a reply, and keeps them
// in a queue of its own; the framework's loop only looks at the connection, which that left
// empty. A release read ahead like that by any request the plug-in or the framework makes (a
// pointer query, a window's geometry) must still end the drag, not wait for the next event.
TEST_F (EditorOnScreen, AReleaseTheXLibraryReadAheadStillEndsTheDrag)
{
    ASSERT_TRUE (quirntest::hasFakePointer()) << "the X server has no XTest extension";

    auto& icon = useTheFrameworksDrag();

    const auto start = icon.localPointToGlobal (juce::Point<int> (22, 11));
    using Step = quirntest::PointerStep;
    std::vector<Step> steps { { Step::move, start.x, start.y, 50 }, { Step::press, 0, 0, 50 } };
    for (int dx = 10; dx <= 60; dx += 10)
        steps.push_back ({ Step::move, start.x + dx, start.y, 20 });

    std::atomic<bool> played { false }, done { false };
    std::thread pointer ([&] {
        played = quirntest::playPointer (steps);
        done = true;
    });
    ASSERT_TRUE (quirntest::pumpUntil ([&] { return done.load() && icon.dragging; }, 20000));
    pointer.join();
    ASSERT_TRUE (played);
    ASSERT_TRUE (quirntest::pumpUntil ([&] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown()
                                                 && juce::Desktop::getInstance().getMainMouseSource().isDragging(); }));

    // The window left to come to rest first: any event still to come (a picture's completion, a
    // drag message to itself) would wake the framework's loop and hide the fault. The release
    // then reaches this process's connection (the server has made it once the pointer's own
    // connection is in sync); a wait for a reply on the framework's connection reads it, and
    // whatever else the server had sent, into the X library's queue.
    quirntest::pumpFor (500);
    editor->getPeer()->performAnyPendingRepaintsNow();
    ASSERT_TRUE (quirntest::playPointer ({ { Step::release, 0, 0, 0 } }));
    quirntest::syncFrameworkXConnection();

    EXPECT_TRUE (quirntest::pumpUntil ([&] { return ! icon.dragging; }, 5000));
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}
} // namespace
