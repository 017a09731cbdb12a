// The per-user settings file (~/Pelmo/Quirn/Quirn.settings on Linux): the colour theme, the
// user's themes and the control-surface preferences, shared by every instance of the plug-in.

#include "core/CoreSupport.h"
#include "core/FileReading.h"
#include "core/ParameterClasses.h"
#include "core/PluginProcessor.h"
#include "core/Snapshot.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
/** Far more than the themes and preferences the file holds; a larger file is not ours. */
constexpr size_t maxSettingsFileBytes = size_t { 1 } << 20;

/** Whether the framework's reader may be given the file: there is none, or it is a regular file
    within the size limit holding well-formed UTF-8 XML text that isSafeToParse. The reader opens
    whatever is behind the name and reads it to its end (a pipe or a link to a device would hang
    or exhaust the instance), reads a file starting with its binary magic as binary, and recurses
    once per level of nesting. */
bool mayBeRead (const juce::File& file)
{
    juce::MemoryBlock data;
    const auto status = quirn::readRegularFile (file, maxSettingsFileBytes, data);
    if (status == quirn::FileReadStatus::missing)
        return true;
    if (status != quirn::FileReadStatus::ok)
        return false;

    const auto* bytes = static_cast<const char*> (data.getData());
    const size_t size = data.getSize();
    if (size == 0)
        return true;
    if (std::memchr (bytes, 0, size) != nullptr || ! quirn::isWellFormedUtf8 (bytes, size))
        return false;

    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    const auto withoutMark = text.startsWithChar (0xfeff) ? text.substring (1) : text;
    if (! withoutMark.trimStart().startsWithChar ('<') || ! quirn::format::isSafeToParse (text))
        return false;

    // The settings hold only texts and numbers. A value made of elements is none of ours, and the
    // framework's reader writes such a value out on one line through a null line ending (a crash).
    if (auto xml = juce::parseXML (text))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getFirstChildElement() != nullptr)
                return false;
    return true;
}

/** Checks the file before the framework's reader sees it. One that may not be read counts as
    unreadable: it is renamed beside itself (kept for the user to look at, never deleted), so the
    reader finds no file and the settings stay empty. False when such a file is still in place
    (it could not be renamed): then it must not be read at all. */
bool setAsideUnreadable (const juce::File& file)
{
    if (mayBeRead (file))
        return true;

    const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable").getNonexistentSibling (false);
    return std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
}

/** The surface preferences the file holds, each brought within its range as the parameters take
    it; a key the file lacks stays empty. */
struct StoredSurfaceSettings
{
    std::optional<int> type, rotation, level;
    std::optional<bool> bright;
};

StoredSurfaceSettings readStoredSurfaceSettings (const juce::PropertiesFile& settings)
{
    auto read = [&settings] (const char* key) -> std::optional<int>
    {
        if (! settings.containsKey (key))
            return std::nullopt;
        return NewProjectAudioProcessor::readSettingInt (settings, key, 0);
    };

    StoredSurfaceSettings stored;
    if (const auto type = read ("surfaceType"))
        stored.type = *type <= 0 ? 0 : 1;
    if (const auto rotation = read ("monomeRotation"))
        stored.rotation = juce::jlimit (0, 3, *rotation);
    if (const auto bright = read ("monomeBrightness"))
        stored.bright = *bright != 0;
    if (const auto level = read ("monomeBgLevel"))
        stored.level = juce::jlimit (1, 14, *level);
    return stored;
}

/** The lock every writer of the settings file takes around its reload, change and save, so that
    two processes writing at once (two hosts, a host and a plug-in scanner) never save over each
    other's keys. An flock on a file of its own beside the settings file: the settings file itself
    is replaced by a new one at every save, and an flock belongs to the open file, so it also
    keeps apart two instances within one process and goes with a process that dies holding it. */
class SettingsWriteLock
{
public:
    enum class Result
    {
        held,        // ours until destruction
        busy,        // another writer kept it for the whole wait
        unavailable  // no lock file can be had here: the write goes ahead without one
    };

    SettingsWriteLock (const juce::File& settingsFile, int waitMs)
    {
        if (settingsFile == juce::File())
            return;

        // Another process may be making the same folders at this moment, and the framework
        // reports a folder that appeared meanwhile as a failure: try again while that happens.
        // (Without its folder the lock file cannot be made, and the write would go ahead unlocked.)
        const auto folder = settingsFile.getParentDirectory();
        for (int attempt = 0; attempt < 4 && ! folder.isDirectory(); ++attempt)
            folder.createDirectory();

        const auto path = NewProjectAudioProcessor::getSettingsLockFile (settingsFile).getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        int error = 0;
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                result = Result::held;
                return;
            }
            error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        result = error == EWOULDBLOCK ? Result::busy : Result::unavailable;
        ::close (fd);
        fd = -1;
    }

    ~SettingsWriteLock()
    {
        if (fd >= 0)
            ::close (fd);   // releases the lock
    }

    Result result = Result::unavailable;

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingsWriteLock)
};
} // namespace

juce::PropertiesFile* NewProjectAudioProcessor::getSettingsFile()
{
    if (settingsFile == nullptr)
        settingsFile = createSettingsFile();

    return settingsFile.get();
}

std::unique_ptr<juce::PropertiesFile> NewProjectAudioProcessor::createSettingsFile()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quirn";
    options.filenameSuffix = "settings";
    options.folderName = "Pelmo/Quirn";
    options.osxLibrarySubFolder = "Application Support";

    // The framework reads the file as it creates the object. A file that could be neither read
    // nor moved aside leaves an object without a file: empty, and never saved.
    const auto file = options.getDefaultFile();
    return setAsideUnreadable (file) ? std::make_unique<juce::PropertiesFile> (options)
                                     : std::make_unique<juce::PropertiesFile> (juce::File(), options);
}

void NewProjectAudioProcessor::reloadSettingsFile (juce::PropertiesFile& file)
{
    const juce::ScopedLock lock (file.getLock());
    file.getAllProperties().clear();
    if (setAsideUnreadable (file.getFile()))
        file.reload();
}

juce::PropertiesFile& NewProjectAudioProcessor::reloadSettings()
{
    auto& settings = *getSettingsFile();
    reloadSettingsFile (settings);
    showPendingSettings (settings);
    return settings;
}

juce::File NewProjectAudioProcessor::getSettingsLockFile (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
}

void NewProjectAudioProcessor::writeSetting (const juce::String& key, const juce::var& value)
{
    // A key written again before its earlier value could be saved keeps only the newer value.
    auto same = [&key] (const PendingSetting& w) { return w.key == key; };
    if (auto known = std::find_if (pendingSettingWrites.begin(), pendingSettingWrites.end(), same);
        known != pendingSettingWrites.end())
        known->value = value;
    else
        pendingSettingWrites.push_back ({ key, value });

    saveSettingWrites (settingsLockWaitMs, false);
}

bool NewProjectAudioProcessor::saveSettingWrites (int waitMs, bool evenWithoutLock)
{
    if (pendingSettingWrites.empty())
        return true;

    auto* settings = getSettingsFile();
    const SettingsWriteLock lock (settings->getFile(), waitMs);

    if (lock.result == SettingsWriteLock::Result::busy && ! evenWithoutLock)
    {
        // Kept for the next timer tick; until then this instance reads what it wrote.
        showPendingSettings (*settings);
        return false;
    }

    reloadSettingsFile (*settings);
    for (const auto& write : pendingSettingWrites)
        settings->setValue (write.key, write.value);
    pendingSettingWrites.clear();
    settings->saveIfNeeded();
    return true;
}

void NewProjectAudioProcessor::showPendingSettings (juce::PropertiesFile& settings) const
{
    // Straight into the property set: a change through setValue would start the file object's
    // own timed save, which takes no lock.
    const juce::ScopedLock lock (settings.getLock());
    for (const auto& write : pendingSettingWrites)
        settings.getAllProperties().set (write.key, write.value.toString());
}

int NewProjectAudioProcessor::readSettingInt (const juce::PropertiesFile& settings, const juce::String& key,
                                              int fallback)
{
    return settings.containsKey (key) ? quirn::leadingInt (settings.getValue (key)) : fallback;
}

bool NewProjectAudioProcessor::readSettingBool (const juce::PropertiesFile& settings, const juce::String& key,
                                                bool fallback)
{
    return readSettingInt (settings, key, fallback ? 1 : 0) != 0;
}

void NewProjectAudioProcessor::syncGlobalSettings()
{
    const auto stored = readStoredSurfaceSettings (reloadSettings());
    const int type = stored.type.value_or (1);
    const int rotation = stored.rotation.value_or (0);
    const bool bright = stored.bright.value_or (false);
    const int level = stored.level.value_or (7);

    // A port the loaded project names may have appeared since the load looked for it. One that
    // is still missing has no position: 0, which the connection manager leaves alone.
    openWaitingMidiOutput();
    const int outputIndex = midiOutName.isEmpty() ? 0 : getMidiOutputNames().indexOf (midiOutName) + 1;

    const bool connected = type == 1 ? (launchpadController != nullptr && launchpadController->isConnected())
                                     : (monomeController != nullptr && monomeController->isConnected());

    setParameterValue ("surfaceType", (float) type);
    setParameterValue ("gridRotation", (float) rotation);
    setParameterValue ("gridVariBright", bright ? 1.0f : 0.0f);
    setParameterValue ("gridBgLevel", (float) level);
    setParameterValue ("midiOutIndex", (float) outputIndex);
    setParameterValue ("surfaceDevIndex", 0.0f);
    setParameterValue ("surfaceConnect", connected ? 1.0f : 0.0f);

    auto& applied = appliedSurfaceSettings;
    applied.surfaceType = type;
    applied.gridRotation = rotation;
    applied.gridVariBright = bright;
    applied.gridBgLevel = level;
    applied.midiOutIndex = outputIndex;
    applied.surfaceDevIndex = 0;
    applied.surfaceConnect = connected;
    applied.activeSurfaceType = type;

    // Recorded as applied, so the grid must show them now: the connection manager will not.
    showGridSettings (rotation, bright, level);

    // These writes are not the user's: the connection manager must not act on them.
    surfaceManagerRequest.exchange (false);
}

void NewProjectAudioProcessor::applyStoredSurfaceSettings()
{
    // Only what the file holds: where it holds nothing, the parameters keep their defaults.
    const auto stored = readStoredSurfaceSettings (*getSettingsFile());

    if (stored.type)
        setParameterValue ("surfaceType", (float) *stored.type);
    if (stored.rotation)
        setParameterValue ("gridRotation", (float) *stored.rotation);
    if (stored.bright)
        setParameterValue ("gridVariBright", *stored.bright ? 1.0f : 0.0f);
    if (stored.level)
        setParameterValue ("gridBgLevel", (float) *stored.level);
}
