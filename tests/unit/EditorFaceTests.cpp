// The generate face and the MIDI drag-out icon without an X server: where a click generates, when
// the face's timer runs, what one drag-out writes (read back by mido) and where, and what an export
// to a chosen name writes and tells the screen reader. The platform's drag and dialogs are
// replaced through the component's own seams.

#include "core/ParameterIds.h"
#include "editor/EditorControls.h"
#include "editor/FaceAndDragOut.h"
#include "editor/panels/Panels.h"
#include "tests/unit/EngineTestSupport.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Editor = NewProjectAudioProcessorEditor;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, position != downAt);
}

/** Counts what the host would see of one parameter: value changes and gestures. */
struct HostSide : juce::AudioProcessorListener
{
    int index = -1, changes = 0, begins = 0, ends = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changes += i == index; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins += i == index; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends += i == index; }
};

struct FaceTest : quirntest::EngineFixture
{
};

//==================================================================================================
TEST_F (FaceTest, OnlyAClickInsideTheHeadGenerates)
{
    Editor::FaceComponent face (p());
    face.setSize (100, 100);   // head radius 40 about (50, 50)

    HostSide host;
    host.index = p().parameters.getParameter (quirn::ids::generate)->getParameterIndex();
    p().addListener (&host);
    int after = 0;
    face.afterGenerate = [&] { ++after; };

    struct Case { juce::Point<float> at; bool generates; };
    const Case cases[] = {
        { { 50.0f, 50.0f }, true },
        { { 89.0f, 50.0f }, true },     // 39 px right
        { { 50.0f, 11.0f }, true },     // 39 px up
        { { 91.0f, 50.0f }, false },    // 41 px
        { { 3.0f, 3.0f }, false },      // a corner of the component, outside the head
        { { 78.0f, 78.0f }, true },     // 39.6 px on the diagonal
        { { 79.0f, 79.0f }, false },    // 41.0 px
    };

    for (const auto& c : cases)
    {
        const int requests = p().generateRequestCount.load();
        const int afterBefore = after, beginsBefore = host.begins, endsBefore = host.ends;
        face.mouseDown (mouseAt (face, c.at, c.at));

        const bool expected = c.generates;
        EXPECT_EQ (p().generateRequestCount.load() - requests, expected ? 1 : 0) << c.at.toString();
        EXPECT_EQ (after - afterBefore, expected ? 1 : 0) << c.at.toString();
        // A click the host sees as one touch of the control.
        EXPECT_EQ (host.begins - beginsBefore, expected ? 1 : 0) << c.at.toString();
        EXPECT_EQ (host.ends - endsBefore, expected ? 1 : 0) << c.at.toString();
    }

    p().removeListener (&host);
}

TEST_F (FaceTest, TheTimerRunsOnlyWhileSomethingMoves)
{
    Editor::FaceComponent face (p());
    face.setSize (176, 192);
    face.slider.setRange (0.0, 1.0, 0.01);

    // The morph: type 8 to 16 eases in and snaps exactly, then the timer stops by itself.
    face.shownType = 16;
    face.startTimerHz (60);   // as the dial function does
    int ticks = 0;
    while (face.isTimerRunning() && ticks < 200)
    {
        face.timerCallback();
        ++ticks;
    }
    EXPECT_FALSE (face.isTimerRunning());
    EXPECT_EQ (face.morphType, 16.0f);
    EXPECT_EQ (face.morphDensity, 8.0f);
    EXPECT_GT (ticks, 10);
    EXPECT_LT (ticks, 40);

    // At rest, a tick of a timer someone left running stops it.
    face.startTimerHz (60);
    face.timerCallback();
    EXPECT_FALSE (face.isTimerRunning());

    // Ticks until each animation has stopped the timer, started as its writer starts it.
    struct Case { const char* name; std::function<void()> start; int ticks; };
    const Case cases[] = {
        { "glitch", [&] { face.slider.setValue (0.0, juce::sendNotificationSync); face.slider.setValue (1.0, juce::sendNotificationSync); }, 5 },
        { "flash", [&] { face.flashing = true; face.flashProgress = 0.0f; face.startTimerHz (30); }, 17 },
        { "look", [&] { face.looking = true; face.lookOffset = { 6.0f, 0.0f }; face.lookTarget = {}; face.startTimerHz (60); }, -1 },
    };

    for (const auto& c : cases)
    {
        c.start();
        ASSERT_TRUE (face.isTimerRunning()) << c.name;
        int n = 0;
        while (face.isTimerRunning() && n < 500)
        {
            face.timerCallback();
            ++n;
        }
        EXPECT_FALSE (face.isTimerRunning()) << c.name;
        if (c.ticks > 0)
        {
            EXPECT_EQ (n, c.ticks) << c.name;
        }
        EXPECT_FALSE (face.eyesClosed || face.jittering || face.flashing || face.looking) << c.name;
        EXPECT_EQ (face.jitter, juce::Point<float>()) << c.name;
        EXPECT_EQ (face.lookOffset, juce::Point<float>()) << c.name;
    }

    // A second generation during a glitch starts it again from its first frame.
    face.slider.setValue (0.0, juce::sendNotificationSync);
    face.slider.setValue (1.0, juce::sendNotificationSync);
    for (int i = 0; i < 3; ++i)
        face.timerCallback();
    face.slider.setValue (0.0, juce::sendNotificationSync);
    face.slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (face.glitchTicks, 0);
    for (int i = 0; i < 4; ++i)
        face.timerCallback();
    EXPECT_TRUE (face.eyesClosed);
    face.timerCallback();
    EXPECT_FALSE (face.eyesClosed);
    EXPECT_FALSE (face.isTimerRunning());

    // The spin is timed by the clock: a turn that started 600 ms ago is over at the next tick.
    face.spinning = true;
    face.spinStartMs = juce::Time::getMillisecondCounterHiRes() - 300.0;
    face.startTimerHz (60);
    face.timerCallback();
    EXPECT_TRUE (face.spinning);
    EXPECT_NEAR (face.spinAngle, juce::MathConstants<float>::pi, 0.3f);   // half way: half a turn
    face.spinStartMs -= 400.0;
    face.timerCallback();
    EXPECT_FALSE (face.spinning);
    EXPECT_EQ (face.spinAngle, 0.0f);
    EXPECT_FALSE (face.isTimerRunning());
}

TEST_F (FaceTest, TabsAndModeChangesOutsideTheirRangeChangeNothing)
{
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (p().createEditor()));
    ASSERT_NE (editor, nullptr);

    editor->selectEditTab (2);
    for (int tab : { -1, 4, 5, 99 })
    {
        editor->selectEditTab (tab);
        EXPECT_EQ (editor->selectedLane, 2) << tab;
        EXPECT_EQ (editor->sequencer->editLane, 2) << tab;
        EXPECT_FALSE (editor->sequencer->octaveLane) << tab;
    }

    // A drop-down with nothing selected names no mode.
    const int mode = editor->currentMode, height = editor->baseHeight;
    editor->modeDropDown->box.setSelectedId (0, juce::dontSendNotification);
    editor->modeChanged();
    EXPECT_EQ (editor->currentMode, mode);
    EXPECT_EQ (editor->baseHeight, height);

    p().editorBeingDeleted (editor.get());
    editor.reset();
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

//==================================================================================================
// Drag-out and export through the seams.

struct MidoRead
{
    int format = -1, tracks = -1, ticksPerBeat = -1;
    std::string trackName;
};

/** What mido (an independent reader, under the system's Python) makes of each file. */
std::map<std::string, MidoRead> readWithMido (const juce::StringArray& paths)
{
    const auto script = juce::File::createTempFile (".py");
    script.replaceWithText ("import sys, mido\n"
                            "for path in sys.argv[1:]:\n"
                            "    f = mido.MidiFile(path)\n"
                            "    names = [m.name for m in f.tracks[0] if m.type == 'track_name'] if f.tracks else []\n"
                            "    print(path.split('/')[-1], f.type, len(f.tracks), f.ticks_per_beat, names[0] if names else '-')\n");

    std::string command = "/usr/bin/python3 " + script.getFullPathName().toStdString();
    for (const auto& path : paths)
        command += " '" + path.toStdString() + "'";
    const auto run = quirntest::runCommand (command + " 2>&1");
    script.deleteFile();
    EXPECT_TRUE (run.exited && run.exitCode == 0) << run.output;

    std::map<std::string, MidoRead> result;
    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream in (line);
        std::string name;
        MidoRead r;
        in >> name >> r.format >> r.tracks >> r.ticksPerBeat >> r.trackName;
        result[name] = r;
    }
    return result;
}

int permissions (const juce::File& f)
{
    struct stat st {};
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}

struct DragOutTest : quirntest::EngineFixture
{
    struct Drag
    {
        juce::StringArray files;
        std::function<void()> onEnd;
    };
    std::vector<Drag> drags;
    std::unique_ptr<Editor::MidiDragComponent> icon;

    void SetUp() override
    {
        EngineFixture::SetUp();
        runBlock();   // the first block carries out the first generation
        icon = makeIcon (p());
    }

    void TearDown() override { icon.reset(); }

    std::unique_ptr<Editor::MidiDragComponent> makeIcon (NewProjectAudioProcessor& processor)
    {
        auto c = std::make_unique<Editor::MidiDragComponent> (processor);
        c->setSize (44, 22);
        c->startExternalDrag = [this] (const juce::StringArray& files, std::function<void()> onEnd)
        {
            drags.push_back ({ files, std::move (onEnd) });
            return true;   // like X11: the drag runs on after the call has returned
        };
        return c;
    }

    /** A press at the icon's centre and `events` drag events moving right, 5 px apart. */
    static void dragOut (Editor::MidiDragComponent& c, int events, float step = 5.0f)
    {
        const juce::Point<float> start (22.0f, 11.0f);
        c.mouseDown (mouseAt (c, start, start));
        for (int i = 1; i <= events; ++i)
            c.mouseDrag (mouseAt (c, start + juce::Point<float> (step * (float) i, 0.0f), start));
    }
};

TEST_F (DragOutTest, OneDragWritesOnceIntoAPrivateFolder)
{
    // 5 px or less starts nothing.
    dragOut (*icon, 1, 5.0f);
    EXPECT_TRUE (drags.empty());
    EXPECT_FALSE (icon->dragging);
    icon->mouseUp (mouseAt (*icon, {}, {}));

    // Twenty drag events of one press: one export, one drag, and the icon shows the drag until
    // the desktop reports its end.
    const int number = p().exportCounter;
    dragOut (*icon, 20);
    ASSERT_EQ (drags.size(), 1u);
    ASSERT_EQ (drags[0].files.size(), 1);
    EXPECT_EQ (p().exportCounter, number + 1);
    EXPECT_TRUE (icon->dragging);
    drags[0].onEnd();
    EXPECT_FALSE (icon->dragging);
    icon->mouseDrag (mouseAt (*icon, { 200.0f, 11.0f }, { 22.0f, 11.0f }));   // still the same press
    EXPECT_EQ (drags.size(), 1u);
    icon->mouseUp (mouseAt (*icon, {}, {}));

    const juce::File lead (drags[0].files[0]);
    const auto folder = lead.getParentDirectory();
    EXPECT_EQ (folder, p().dragFolder);
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (folder.getFileName().startsWith ("quirn-drag-")) << folder.getFullPathName();
    EXPECT_EQ (permissions (folder), 0700);
    EXPECT_EQ (lead.getFileName(), "Quirn_" + juce::String (number) + ".mid");

    auto read = readWithMido (drags[0].files);
    const auto& r = read[lead.getFileName().toStdString()];
    EXPECT_EQ (r.format, 1);
    EXPECT_EQ (r.tracks, 1);
    EXPECT_EQ (r.ticksPerBeat, 480);
    EXPECT_EQ (r.trackName, "Quirn_" + std::to_string (number + 1));

    // A second instance has a folder of its own; each folder goes with its processor.
    NewProjectAudioProcessor other;
    auto otherIcon = makeIcon (other);
    dragOut (*otherIcon, 20);
    ASSERT_EQ (drags.size(), 2u);
    const auto otherFolder = juce::File (drags[1].files[0]).getParentDirectory();
    EXPECT_NE (otherFolder, folder);
    EXPECT_EQ (permissions (otherFolder), 0700);
    otherIcon.reset();

    icon.reset();
    processor.reset();
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (otherFolder.isDirectory());
}

TEST_F (DragOutTest, CounterpointDragsTheFourVoicesOfOneNumber)
{
    set (quirn::ids::mode, 3.0f);
    runBlock();
    runBlock();

    const int number = p().exportCounter;
    dragOut (*icon, 20);
    ASSERT_EQ (drags.size(), 1u);
    ASSERT_EQ (drags[0].files.size(), 4);

    const auto n = std::to_string (number);
    auto read = readWithMido (drags[0].files);
    for (const std::string& track : { "Quirn_A_" + n, "Quirn_B_" + n, "Quirn_Chords_" + n, "Quirn_Bass_" + n })
    {
        const auto name = track + ".mid";
        ASSERT_EQ (read.count (name), 1u) << name;
        EXPECT_EQ (read[name].format, 1) << name;
        EXPECT_EQ (read[name].tracks, 1) << name;
        EXPECT_EQ (read[name].ticksPerBeat, 480) << name;
        EXPECT_EQ (read[name].trackName, track) << name;
    }
}

TEST_F (DragOutTest, NothingWrittenNothingDragged)
{
    // A folder where the next file would go: the write fails, and no drag starts with a name that
    // holds no file.
    const auto folder = p().getDragFolder();
    ASSERT_TRUE (folder.isDirectory());
    const auto inTheWay = folder.getChildFile ("Quirn_" + juce::String (p().exportCounter) + ".mid");
    ASSERT_TRUE (inTheWay.createDirectory());
    ASSERT_TRUE (inTheWay.getChildFile ("keep").replaceWithText ("x"));   // a folder that is not empty stays

    dragOut (*icon, 20);
    EXPECT_TRUE (drags.empty());
    EXPECT_FALSE (icon->dragging);
}

TEST_F (DragOutTest, ExportToAChosenFile)
{
    const auto dir = home.dir.getChildFile ("exports");
    ASSERT_TRUE (dir.createDirectory());
    const auto blocker = dir.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    std::vector<juce::String> announced;
    icon->announce = [&] (const juce::String& text) { announced.push_back (text); };
    std::vector<juce::File> failures;
    icon->showExportFailure = [&] (const juce::File& target) { failures.push_back (target); };
    juce::File initial;
    int asked = 0;
    bool answer = false;
    icon->askToReplace = [&] (const juce::File&, std::function<void (bool)> onAnswer)
    {
        ++asked;
        onAnswer (answer);
    };

    auto exportAs = [&] (const juce::File& chosen)
    {
        announced.clear();
        icon->chooseSaveFile = [&, chosen] (const juce::File& start, std::function<void (const juce::File&)> onChosen)
        {
            initial = start;
            onChosen (chosen);
        };
        icon->exportToFile();
    };

    struct Case { const char* chosen; const char* written; };
    const Case cases[] = {
        { "song", "song.mid" },
        { "LOUD.MID", "LOUD.MID" },
        { "notes.txt", "notes.mid" },
        { "take.midi", "take.mid" },
    };
    // The dialog starts in the music folder, or at home until there is one.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (music.isAChildOf (home.dir));
    ASSERT_FALSE (music.exists());
    for (const auto& c : cases)
    {
        if (&c == &cases[2])
        {
            ASSERT_TRUE (music.createDirectory());
        }
        const int number = p().exportCounter;
        exportAs (dir.getChildFile (c.chosen));
        const auto target = dir.getChildFile (c.written);
        EXPECT_EQ (initial, (music.isDirectory() ? music : home.dir).getChildFile ("Quirn_" + juce::String (number) + ".mid"))
            << c.chosen;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (target.loadFileAsData (bytes)) << c.chosen;
        EXPECT_TRUE (bytes.toString().startsWith ("MThd")) << c.chosen;
        EXPECT_EQ (announced, std::vector<juce::String> { "MIDI exported to " + target.getFullPathName() }) << c.chosen;
    }
    EXPECT_FALSE (dir.getChildFile ("notes.txt").exists());
    EXPECT_EQ (asked, 0);

    // Cancelled: nothing written, nothing said; the number is spent all the same.
    const auto before = dir.findChildFiles (juce::File::findFiles, false).size();
    const int number = p().exportCounter;
    exportAs (juce::File());
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false).size(), before);
    EXPECT_TRUE (announced.empty());
    EXPECT_EQ (p().exportCounter, number + 1);

    // A place that cannot be written is reported as a failure, to the user as well as to a
    // screen reader, and not as an export.
    EXPECT_TRUE (failures.empty());
    const auto unwritable = blocker.getChildFile ("x.mid");
    exportAs (unwritable);
    EXPECT_EQ (announced, std::vector<juce::String> { "MIDI export failed: " + unwritable.getFullPathName() });
    EXPECT_EQ (failures, std::vector<juce::File> { unwritable });

    // ".mid" turns "song" into a file that exists: asked first; "no" keeps it.
    const auto song = dir.getChildFile ("song.mid");
    ASSERT_TRUE (song.replaceWithText ("keep me"));
    answer = false;
    exportAs (dir.getChildFile ("song"));
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (song.loadFileAsString(), "keep me");
    EXPECT_TRUE (announced.empty());

    answer = true;
    exportAs (dir.getChildFile ("song"));
    EXPECT_EQ (asked, 2);
    EXPECT_TRUE (song.loadFileAsString().startsWith ("MThd"));
    EXPECT_EQ (announced, std::vector<juce::String> { "MIDI exported to " + song.getFullPathName() });

    // A name the user picked as it is was asked about by the dialog itself: no second question.
    exportAs (song);
    EXPECT_EQ (asked, 2);
}

TEST_F (DragOutTest, AnAnswerAfterTheIconIsGoneWritesNothing)
{
    std::function<void (const juce::File&)> pending;
    icon->chooseSaveFile = [&] (const juce::File&, std::function<void (const juce::File&)> onChosen) { pending = std::move (onChosen); };
    icon->exportToFile();
    ASSERT_TRUE (pending != nullptr);

    icon.reset();
    const auto target = home.dir.getChildFile ("late.mid");
    pending (target);
    EXPECT_FALSE (target.exists());
}
} // namespace
