#pragma once

// The writers' lock of the per-user settings file, held the way another process in the middle of
// a write holds it: an flock on the lock file beside the settings file, from an fd of its own.

#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quirntest
{
struct HeldSettingsLock
{
    explicit HeldSettingsLock (const ScopedHome& home)
    {
        home.settingsFile().getParentDirectory().createDirectory();
        const auto path = NewProjectAudioProcessor::getSettingsLockFile (home.settingsFile()).getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held = fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    }

    ~HeldSettingsLock() { release(); }

    void release()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd = -1;
    bool held = false;

    HeldSettingsLock (const HeldSettingsLock&) = delete;
    HeldSettingsLock& operator= (const HeldSettingsLock&) = delete;
};
} // namespace quirntest
