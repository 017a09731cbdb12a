// See core/FileReading.h.

#include "core/FileReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quirn
{
namespace
{
/** Closes the descriptor on every way out. */
struct ScopedDescriptor
{
    int fd;
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

FileReadStatus readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();

    const auto path = file.getFullPathName();
    if (! path.startsWithChar ('/'))
        return FileReadStatus::notAbsolute;

    // Non-blocking, so that opening a pipe returns at once rather than waiting for a writer.
    const ScopedDescriptor descriptor { ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (descriptor.fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::missing : FileReadStatus::cannotOpen;

    struct stat info {};
    if (::fstat (descriptor.fd, &info) != 0)
        return FileReadStatus::readError;
    if (! S_ISREG (info.st_mode))
        return FileReadStatus::notRegularFile;
    if (info.st_size < 0 || (unsigned long long) info.st_size > (unsigned long long) maxBytes)
        return FileReadStatus::tooLarge;

    // Reading stops after one byte more than the limit: a file that grew since the check is
    // refused then, and nothing behind the name can make the read go on.
    size_t capacity = juce::jmin ((size_t) info.st_size, maxBytes) + 1;
    juce::MemoryBlock data (capacity);
    size_t total = 0;

    for (;;)
    {
        if (total == capacity)
        {
            if (capacity > maxBytes)
                return FileReadStatus::tooLarge;
            capacity = juce::jmin (capacity * 2, maxBytes + 1);
            data.setSize (capacity);
        }

        const auto n = ::read (descriptor.fd, static_cast<char*> (data.getData()) + total, capacity - total);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return FileReadStatus::readError;
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }

    data.setSize (total);
    out = std::move (data);
    return FileReadStatus::ok;
}
} // namespace quirn
