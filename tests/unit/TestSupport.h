#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace quirntest
{
/** Points HOME at a fresh temporary folder for the lifetime of the object, so the per-user
    settings file of the processors under test is the test's own. */
struct ScopedHome
{
    juce::File dir;
    juce::String previous;
    bool hadPrevious = false;

    ScopedHome() : dir (makeUniqueFolder())
    {
        if (auto* old = std::getenv ("HOME"))
        {
            previous = old;
            hadPrevious = true;
        }
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (hadPrevious)
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        dir.deleteRecursively();
    }

    /** Test processes run in parallel: the folder must be created atomically with a unique name. */
    static juce::File makeUniqueFolder()
    {
        char pattern[] = "/tmp/quirn-home-XXXXXX";
        if (const char* made = mkdtemp (pattern))
            return juce::File (juce::String (made));

        auto fallback = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quirn-home", "", false);
        fallback.createDirectory();
        return fallback;
    }

    juce::File settingsFile() const { return dir.getChildFile ("Pelmo/Quirn/Quirn.settings"); }

    static juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Quirn";
        options.filenameSuffix = "settings";
        options.folderName = "Pelmo/Quirn";
        return options;
    }

    /** Writes the settings file the way the framework does, with the given keys. */
    void writeSettings (std::initializer_list<std::pair<const char*, juce::var>> values) const
    {
        settingsFile().deleteFile();
        juce::PropertiesFile file (settingsOptions());
        for (auto& [key, value] : values)
            file.setValue (key, value);
        file.saveIfNeeded();
    }

    /** The settings file as a reader of its own finds it on disk now. */
    std::unique_ptr<juce::PropertiesFile> readSettings() const
    {
        return std::make_unique<juce::PropertiesFile> (settingsOptions());
    }
};

/** How a shell command ended, and what it printed on its standard output. */
struct CommandResult
{
    bool started = false;   // the shell could be started at all
    bool exited = false;    // it ended by exiting, not by a signal
    int exitCode = -1;      // its exit status; -1 unless it exited
    std::string output;
};

inline CommandResult runCommand (const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen (command.c_str(), "r");
    if (pipe == nullptr)
        return result;

    result.started = true;
    char buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
        result.output.append (buffer, n);

    const int status = ::pclose (pipe);
    result.exited = WIFEXITED (status);
    if (result.exited)
        result.exitCode = WEXITSTATUS (status);
    return result;
}
} // namespace quirntest
