// The per-user settings file (~/Pelmo/Quirn/Quirn.settings on Linux): the colour theme, the
// user's themes and the control-surface preferences, shared by every instance of the plug-in.

#include "core/ParameterClasses.h"
#include "core/PluginProcessor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

namespace
{
/** Replaces the file object's keys with what is on disk now. Other instances write the same
    file, and each object otherwise keeps the keys it read when it was created. */
void reloadFromDisk (juce::PropertiesFile& file)
{
    const juce::ScopedLock lock (file.getLock());
    file.getAllProperties().clear();
    file.reload();
}
} // namespace

juce::PropertiesFile* NewProjectAudioProcessor::getSettingsFile()
{
    if (settingsFile == nullptr)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Quirn";
        options.filenameSuffix = "settings";
        options.folderName = "Pelmo/Quirn";
        options.osxLibrarySubFolder = "Application Support";
        settingsFile = std::make_unique<juce::PropertiesFile> (options);
    }

    return settingsFile.get();
}

void NewProjectAudioProcessor::writeSetting (const juce::String& key, const juce::var& value)
{
    auto* settings = getSettingsFile();
    reloadFromDisk (*settings);
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

int NewProjectAudioProcessor::readSettingInt (const juce::PropertiesFile& settings, const juce::String& key,
                                              int fallback)
{
    return settings.containsKey (key) ? quirn::leadingInt (settings.getValue (key)) : fallback;
}

void NewProjectAudioProcessor::syncGlobalSettings()
{
    auto* settings = getSettingsFile();
    reloadFromDisk (*settings);

    const int type = readSettingInt (*settings, "surfaceType", 1) <= 0 ? 0 : 1;
    const int rotation = juce::jlimit (0, 3, readSettingInt (*settings, "monomeRotation", 0));
    const bool bright = settings->getBoolValue ("monomeBrightness", false);
    const int level = juce::jlimit (1, 14, readSettingInt (*settings, "monomeBgLevel", 7));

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

    // These writes are not the user's: the connection manager must not act on them.
    surfaceManagerRequest.exchange (false);
}
