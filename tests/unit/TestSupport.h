#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdlib.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

/** Runs `body` in a child process that is stopped after `seconds` and may grow by 1 GiB at most,
    for calls that, gone wrong, would block for ever or read without end: the test then fails
    instead of hanging or exhausting the machine. Returns what `body` returned (0..255), or -1
    when the child was stopped or crashed. */
inline int runInGuardedChild (const std::function<int()>& body, unsigned seconds = 10)
{
    std::fflush (stdout);
    std::fflush (stderr);

    const pid_t child = ::fork();
    if (child < 0)
        return -1;

    if (child == 0)
    {
        // Relative to what the child has mapped already (a sanitizer maps a great deal).
        unsigned long pages = 0;
        if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose (statm);
        }
        const rlim_t limit = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + (rlim_t { 1 } << 30);
        const rlimit memory { limit, limit };
        ::setrlimit (RLIMIT_AS, &memory);
        ::alarm (seconds);
        ::_exit (body() & 0xff);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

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
