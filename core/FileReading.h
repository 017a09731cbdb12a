#pragma once

// Reading a whole file whose name came from outside (a dropped file, the user's settings file)
// without trusting the name: whatever sits behind it is opened without blocking and checked as
// it is open, so a pipe, a device or a link to one is refused instead of hanging the thread or
// reading without end.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace quirn
{
enum class FileReadStatus
{
    ok,
    notAbsolute,        // the name is not an absolute path
    missing,            // nothing of that name (or a link that leads nowhere)
    cannotOpen,         // there, but not to be opened for reading
    notRegularFile,     // a directory, pipe, socket or device, or a link to one
    tooLarge,           // more than the caller's limit, when opened or while read
    readError
};

/** Reads the regular file `file` into `out`, at most `maxBytes` of it: opened non-blocking and
    close-on-exec, checked through the open descriptor (so what is checked is what is read), and
    read for at most maxBytes + 1 bytes, so a file that grows past the limit is refused too.
    `out` holds the file only when the result is ok. */
FileReadStatus readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out);
} // namespace quirn
