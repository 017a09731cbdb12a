// The per-user settings file: what a state load takes from it, and writes that several instances
// make to the one file.

#include "surfaces/MonomeController.h"
#include "tests/support/MessagePump.h"
#include "tests/unit/HeldSettingsLock.h"
#include "tests/unit/StateTestSupport.h"

#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace quirntest;

using SettingsTest = StateFixture;

/** Loads a state whose surface parameters differ from every default, then runs the sync the
    timer would run. */
void loadThenSync (NewProjectAudioProcessor& p)
{
    auto source = StateFixture::makeProcessor();
    setParam (*source, "surfaceType", 0.0f);
    setParam (*source, "gridRotation", 3.0f);
    setParam (*source, "gridVariBright", 1.0f);
    setParam (*source, "gridBgLevel", 2.0f);
    setParam (*source, "surfaceDevIndex", 3.0f);
    setParam (*source, "surfaceConnect", 1.0f);

    ASSERT_TRUE (load (p, saveState (*source)));
    EXPECT_EQ (raw (p, "gridRotation"), 3.0f); // loaded, not yet synced
    ASSERT_TRUE (p.settingsSyncRequest.exchange (false));
    p.syncGlobalSettings();
}

TEST_F (SettingsTest, WithoutAFileTheLoadEndsOnTheDefaults)
{
    auto p = makeProcessor();
    loadThenSync (*p);

    EXPECT_EQ (raw (*p, "surfaceType"), 1.0f);
    EXPECT_EQ (raw (*p, "gridRotation"), 0.0f);
    EXPECT_EQ (raw (*p, "gridVariBright"), 0.0f);
    EXPECT_EQ (raw (*p, "gridBgLevel"), 7.0f);
    EXPECT_EQ (raw (*p, "midiOutIndex"), 0.0f);
    EXPECT_EQ (raw (*p, "surfaceDevIndex"), 0.0f);
    EXPECT_EQ (raw (*p, "surfaceConnect"), 0.0f);

    const auto& applied = p->appliedSurfaceSettings;
    EXPECT_EQ ((int) applied.surfaceType, 1);
    EXPECT_EQ ((int) applied.activeSurfaceType, 1);
    EXPECT_EQ ((int) applied.gridBgLevel, 7);
    EXPECT_FALSE ((bool) applied.surfaceConnect);

    // What it wrote is not a change of the user's for the connection manager.
    EXPECT_FALSE (p->surfaceManagerRequest.load());
    p->syncParameters();
    EXPECT_FALSE (p->surfaceManagerRequest.load());

    // The monome shows what the parameters now say (the settings drawer shows them), not the
    // defaults the constructor took from the missing keys; and reading wrote no file.
    EXPECT_EQ (p->getMonomeController()->getRotation(), 0);
    EXPECT_FALSE (p->getMonomeController()->getVariBright());
    EXPECT_EQ (p->getMonomeController()->getBgLevel(), 7);
    EXPECT_FALSE (home.settingsFile().existsAsFile());
}

TEST_F (SettingsTest, FileValuesOverrideTheLoadedSurfaceParametersWithinTheirRanges)
{
    struct Case { juce::var type, rotation, bright, level; float wantType, wantRotation; bool wantBright; float wantLevel; };
    const Case cases[] = {
        { 0, 2, true, 9, 0.0f, 2.0f, true, 9.0f },
        { 5, -1, false, 20, 1.0f, 0.0f, false, 14.0f },
        { -3, 7, true, 0, 0.0f, 3.0f, true, 1.0f },
        // Hand-edited numbers past the int range saturate rather than wrap into range (a switch
        // that wrapped to 0 would read as off).
        { "4294967296", "-2147483648", "4294967296", "4294967298", 1.0f, 0.0f, true, 14.0f },
        { " 12abc", "99999999999999999999", "-2147483648", "-4294967295", 1.0f, 3.0f, true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type.toString());
        home.writeSettings ({ { "surfaceType", c.type }, { "monomeRotation", c.rotation },
                              { "monomeBrightness", c.bright }, { "monomeBgLevel", c.level } });
        auto p = makeProcessor();
        loadThenSync (*p);

        EXPECT_EQ (raw (*p, "surfaceType"), c.wantType);
        EXPECT_EQ (raw (*p, "gridRotation"), c.wantRotation);
        EXPECT_EQ (raw (*p, "gridVariBright"), c.wantBright ? 1.0f : 0.0f);
        EXPECT_EQ (raw (*p, "gridBgLevel"), c.wantLevel);
        EXPECT_EQ ((int) p->appliedSurfaceSettings.gridRotation, (int) c.wantRotation);

        // And the grid shows them: a stored rotation the constructor took as its two lowest bits
        // (-1 as 3) is shown as the parameter holds it.
        EXPECT_EQ (p->getMonomeController()->getRotation(), (int) c.wantRotation);
        EXPECT_EQ (p->getMonomeController()->getVariBright(), c.wantBright);
        EXPECT_EQ (p->getMonomeController()->getBgLevel(), (int) c.wantLevel);
    }
}

TEST_F (SettingsTest, TheSyncReadsWhatAnotherInstanceSavedSinceThisOneStarted)
{
    auto p = makeProcessor();
    auto other = makeProcessor();
    other->writeSetting ("monomeRotation", 1);

    loadThenSync (*p);
    EXPECT_EQ (raw (*p, "gridRotation"), 1.0f);
}

TEST_F (SettingsTest, WritesKeepWhatOtherInstancesWrote)
{
    // Two instances, both created before either wrote: each file object starts empty.
    auto a = makeProcessor();
    auto b = makeProcessor();

    a->writeSetting ("userThemes", "Mine|ff000000|ff111111|ff222222");
    b->writeSetting ("colorTheme", 4);
    a->writeSetting ("surfaceType", 0);

    auto file = home.readSettings();
    auto& onDisk = *file;

    EXPECT_EQ (onDisk.getValue ("userThemes"), "Mine|ff000000|ff111111|ff222222");
    EXPECT_EQ (onDisk.getIntValue ("colorTheme", -1), 4);
    EXPECT_EQ (onDisk.getIntValue ("surfaceType", -1), 0);
    EXPECT_EQ (onDisk.getFile(), home.settingsFile());

    // Each instance's own object sees the others' keys after its next write.
    EXPECT_EQ (a->getSettingsFile()->getIntValue ("colorTheme", -1), 4);
    EXPECT_FALSE (a->getSettingsFile()->needsToBeSaved());
}

// Every block compares the surface parameters with what the connection manager applied last;
// once the timer has applied them, blocks with nothing changed must not ask for it again.
TEST_F (SettingsTest, OnceTheSurfaceSettingsAreAppliedUnchangedBlocksDoNotAskAgain)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    auto runBlock = [&] { midi.clear(); p->processBlock (audio, midi); };

    runBlock();
    ASSERT_TRUE (p->surfaceManagerRequest.load()) << "a new instance applies its settings once";

    pumpUntil ([&] { return ! p->surfaceManagerRequest.load(); }, 2000);
    ASSERT_FALSE (p->surfaceManagerRequest.load()) << "the timer never served the request";

    for (int block = 0; block < 4; ++block)
    {
        runBlock();
        EXPECT_FALSE (p->surfaceManagerRequest.load()) << "block " << block;
    }
}

// A new instance loads no state, so no sync follows; its first connection-manager run must still
// apply the user's stored surface values, not the parameters' defaults.
TEST_F (SettingsTest, ANewInstanceTakesTheStoredSurfaceValuesBeforeItsFirstConnectionRun)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<const char*, juce::var>> stored;
        float type, rotation, bright, level;
    };
    const Case cases[] = {
        { "every value stored", { { "surfaceType", 0 }, { "monomeRotation", 1 }, { "monomeBrightness", true }, { "monomeBgLevel", 3 } },
          0.0f, 1.0f, 1.0f, 3.0f },
        { "out of range, as a load brings them in", { { "surfaceType", 9 }, { "monomeRotation", 8 }, { "monomeBgLevel", 40 } },
          1.0f, 3.0f, 0.0f, 14.0f },
        // Where the file holds nothing, the parameters' defaults stay.
        { "rotation only", { { "monomeRotation", 3 } }, 1.0f, 3.0f, 0.0f, 7.0f },
        { "no file", {}, 1.0f, 0.0f, 0.0f, 7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.settingsFile().deleteFile();
        if (c.stored.size() > 0)
            home.writeSettings (c.stored);

        auto p = makeProcessor();
        EXPECT_EQ (raw (*p, "surfaceType"), c.type);
        EXPECT_EQ (raw (*p, "gridRotation"), c.rotation);
        EXPECT_EQ (raw (*p, "gridVariBright"), c.bright);
        EXPECT_EQ (raw (*p, "gridBgLevel"), c.level);
        EXPECT_FALSE (p->settingsSyncRequest.load());

        // The first run of the connection manager applies them to the grid.
        ASSERT_TRUE (p->surfaceManagerRequest.load());
        p->updateSurfaceConnections();
        EXPECT_EQ (p->getMonomeController()->getRotation(), (int) c.rotation);
        EXPECT_EQ (p->getMonomeController()->getBgLevel(), (int) c.level);
        EXPECT_EQ ((int) p->appliedSurfaceSettings.activeSurfaceType, (int) c.type);
    }
}

//==================================================================================================
// Files the framework's reader must not be given: it reads whatever is behind the name to its
// end, and recurses once per level of nesting. Each is moved aside unread, when the instance
// creates its file object and again before a later reload, and the settings read as empty.

/** Every file in the settings folder but the settings file itself, by name. */
juce::StringArray setAside (const ScopedHome& home)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (home.settingsFile().getParentDirectory(), false, "*",
                                                             juce::File::findFilesAndDirectories))
        if (entry.getFile() != home.settingsFile())
            names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

TEST_F (SettingsTest, UnreadableFilesAreMovedAsideUnparsed)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                "<VALUE name=\"monomeRotation\" val=\"1\"/>\n";
    const juce::String deep = header + juce::String::repeatedString ("<a>", 200000);
    const juce::String large = header + "<VALUE name=\"userThemes\" val=\"" + juce::String::repeatedString ("x", 1 << 20)
                             + "\"/></PROPERTIES>";

    auto text = [] (const juce::String& t) { return std::string (t.toRawUTF8()); };
    const auto settingsPath = home.settingsFile().getFullPathName().toStdString();

    struct Case { const char* what; std::function<bool()> make; };
    const Case cases[] = {
        { "nested 200,000 levels deep", [&] { return home.settingsFile().replaceWithText (deep); } },
        { "larger than 1 MiB", [&] { return home.settingsFile().replaceWithText (large); } },
        { "an overlong form", [&] { const auto t = text (header) + "<VALUE name=\"a\" val=\"\xC0\xAF\"/></PROPERTIES>";
                                    return home.settingsFile().replaceWithData (t.data(), t.size()); } },
        { "the framework's binary form", [&] { const char bytes[] = "PROP\x01\0\0\0monomeRotation\0" "1";
                                               return home.settingsFile().replaceWithData (bytes, sizeof (bytes)); } },
        { "a value made of elements", [&] { return home.settingsFile().replaceWithText (
                                                header + "<VALUE name=\"a\"><b>text<c>more</c></b></VALUE></PROPERTIES>"); } },
        { "a pipe", [&] { return ::mkfifo (settingsPath.c_str(), 0600) == 0; } },
        { "a link to /dev/zero", [&] { return ::symlink ("/dev/zero", settingsPath.c_str()) == 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.settingsFile().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (c.make());

        // In a guarded child (which starts no thread): a reader that recursed, waited or read on
        // would stop it. The file object is made as a processor makes it, then reloaded as
        // before every sync and every write.
        const int result = runInGuardedChild ([&]
        {
            const auto settings = NewProjectAudioProcessor::createSettingsFile();
            if (settings->getAllProperties().size() != 0 || home.settingsFile().exists())
                return 2;

            if (! c.make())
                return 3;
            NewProjectAudioProcessor::reloadSettingsFile (*settings);
            if (settings->getAllProperties().size() != 0 || home.settingsFile().exists())
                return 4;
            return 0;
        });
        EXPECT_EQ (result, 0);

        // Renamed, not deleted: both files are kept beside it.
        EXPECT_FALSE (home.settingsFile().exists());
        EXPECT_EQ (setAside (home), juce::StringArray ({ "Quirn.settings.unreadable", "Quirn.settings2.unreadable" }));
    }

    // A whole instance, here: it starts on the defaults, and the file kept aside is not in the way
    // of the fresh one it writes.
    ASSERT_TRUE (home.settingsFile().replaceWithText (deep));
    auto p = makeProcessor();
    EXPECT_EQ (p->getMonomeController()->getRotation(), 2);
    EXPECT_FALSE (home.settingsFile().exists());
    p->writeSetting ("monomeRotation", 3);
    EXPECT_EQ (NewProjectAudioProcessor::readSettingInt (*p->getSettingsFile(), "monomeRotation", -1), 3);
    EXPECT_TRUE (home.settingsFile().existsAsFile());
}

//==================================================================================================
// Several processes write the one file (two hosts, a host and a plug-in scanner): each write
// reloads, sets and saves under a lock that every writer takes, so that none saves over a key
// another has saved in the meantime.

TEST_F (SettingsTest, WritesThatFindTheLockHeldAreSavedAtATickAfterItIsFree)
{
    auto p = makeProcessor();
    HeldSettingsLock other (home);
    ASSERT_TRUE (other.held);

    p->writeSetting ("monomeRotation", 1);
    p->writeSetting ("colorTheme", 3);
    p->writeSetting ("monomeRotation", 2);   // the newer value of a key still waiting wins

    // Several ticks try, and each finds the lock held: nothing is saved past it.
    pumpFor (300);
    EXPECT_TRUE (p->hasUnsavedSettings());
    EXPECT_FALSE (home.settingsFile().exists());

    // Meanwhile the instance reads what it wrote, a sync after a state load included (the state
    // holds rotation 3, a file without the key would give 0).
    EXPECT_EQ (NewProjectAudioProcessor::readSettingInt (*p->getSettingsFile(), "monomeRotation", -1), 2);
    loadThenSync (*p);
    EXPECT_EQ (raw (*p, "gridRotation"), 2.0f);

    // The holder saves a key of its own and lets go: a following tick saves ours beside it.
    home.writeSettings ({ { "surfaceType", 0 } });
    other.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! p->hasUnsavedSettings(); }, 5000));

    const auto onDisk = home.readSettings();
    EXPECT_EQ (onDisk->getIntValue ("surfaceType", -1), 0);
    EXPECT_EQ (onDisk->getIntValue ("monomeRotation", -1), 2);
    EXPECT_EQ (onDisk->getIntValue ("colorTheme", -1), 3);
    EXPECT_EQ (onDisk->getAllProperties().size(), 3);
}

TEST_F (SettingsTest, TheTimersTriesForAHeldLockDoNotWait)
{
    auto p = makeProcessor();
    HeldSettingsLock other (home);
    ASSERT_TRUE (other.held);
    p->writeSetting ("monomeRotation", 1);   // the write itself waits a little, once
    ASSERT_TRUE (p->hasUnsavedSettings());

    // Each tick runs on the host's main thread: it tries the lock and leaves the write waiting.
    // The quickest of a few ticks shows what a tick costs, whatever else the machine is doing.
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        p->timerCallback();
        quickest = std::min (quickest, std::chrono::steady_clock::now() - start);
    }

    EXPECT_TRUE (p->hasUnsavedSettings());
    EXPECT_LT (quickest, std::chrono::milliseconds (NewProjectAudioProcessor::settingsLockWaitMs / 2));
}

TEST_F (SettingsTest, AWriteStillWaitingWhenTheInstanceGoesIsSavedAllTheSame)
{
    auto p = makeProcessor();
    HeldSettingsLock stuck (home);   // a writer that never lets go
    ASSERT_TRUE (stuck.held);

    p->writeSetting ("monomeBgLevel", 9);
    ASSERT_TRUE (p->hasUnsavedSettings());
    p.reset();

    EXPECT_EQ (home.readSettings()->getIntValue ("monomeBgLevel", -1), 9);
}

TEST_F (SettingsTest, TwoProcessesWritingAtOnceLoseNoKey)
{
    // Two writer programs, each writing keys of its own one after another ("a.0", "a.1", ... and
    // "b.0", ...), both starting once both are ready, so their writes overlap throughout.
    constexpr int keys = 150;
    const auto barrier = home.dir.getChildFile ("barrier");
    ASSERT_TRUE (barrier.createDirectory());

    auto start = [&] (const char* name)
    {
        return std::string ("'") + QUIRN_SETTINGS_WRITER + "' " + name + " " + std::to_string (keys) + " '"
             + barrier.getFullPathName().toStdString() + "' 2 & ";
    };
    const auto run = runCommand ("{ " + start ("a") + "a=$!; " + start ("b") + "b=$!; wait $a; ra=$?; wait $b; "
                                 "echo \"exits $ra $?\"; } 2>&1");
    ASSERT_TRUE (run.exited) << run.output;
    EXPECT_NE (run.output.find ("exits 0 0"), std::string::npos) << run.output;

    const auto onDisk = home.readSettings();
    juce::StringArray lost;
    for (const char* name : { "a", "b" })
        for (int i = 0; i < keys; ++i)
            if (const auto key = juce::String (name) + "." + juce::String (i); onDisk->getValue (key) != juce::String (i))
                lost.add (key);

    EXPECT_TRUE (lost.isEmpty()) << lost.size() << " keys lost, among them "
                                 << lost.joinIntoString (" ", 0, 10).toStdString();
}

TEST_F (SettingsTest, AnUnreadableBlockSchedulesNoSync)
{
    auto p = makeProcessor();
    EXPECT_FALSE (load (*p, frame ("not a document")));
    EXPECT_FALSE (p->settingsSyncRequest.load());
}
} // namespace
