/*
 * Walks a datagram from front to back with one cursor: the address, then the type tags, then one
 * argument for each tag after the comma. Each read checks the bytes left before it touches them
 * and moves the cursor only on success, so the first failed read ends the parse and no half-built
 * message gets out. The message copies the text and blobs it keeps, so the datagram may be reused
 * once the call returns.
 */
#include "surfaces/OscPacket.h"

#include "core/CoreSupport.h"

#include <cstdint>
#include <cstring>

namespace quirn::osc
{
namespace
{
struct Reader
{
    const char* data;
    size_t size;
    size_t at = 0;

    bool atEnd() const noexcept { return at >= size; }

    /** Whether the n bytes from `from` are all zero: what padding must hold. */
    bool zeros (size_t from, size_t n) const noexcept
    {
        for (size_t i = 0; i < n; ++i)
            if (data[from + i] != 0)
                return false;
        return true;
    }

    /** A zero-terminated string padded with zeros to four bytes. */
    bool string (const char*& text, size_t& length) noexcept
    {
        // At the end of the data there is no string to find, not even an empty one, which would
        // still take four zero bytes.
        if (at >= size)
            return false;
        const auto* end = static_cast<const char*> (std::memchr (data + at, 0, size - at));
        if (end == nullptr)
            return false;
        text = data + at;
        length = (size_t) (end - text);
        // Adding 4 before rounding down leaves room for the terminator: 3 characters take 4 bytes,
        // 4 characters take 8.
        const size_t padded = (length + 4) & ~(size_t) 3;
        if (padded > size - at || ! zeros (at + length, padded - length))
            return false;
        at += padded;
        return true;
    }

    bool int32 (int32_t& value) noexcept
    {
        // The first test keeps the unsigned subtraction from wrapping to a huge count of bytes
        // left.
        if (at > size || size - at < 4)
            return false;
        const auto* b = reinterpret_cast<const uint8_t*> (data + at);
        // OSC integers are big-endian. Shifting as unsigned keeps a top byte of 0x80 or more from
        // overflowing a signed int.
        value = (int32_t) ((uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | (uint32_t) b[3]);
        at += 4;
        return true;
    }
};

bool isAddress (const char* text, size_t length) noexcept
{
    if (length == 0 || text[0] != '/')
        return false;
    for (size_t i = 0; i < length; ++i)
        if ((unsigned char) text[i] < 0x21 || (unsigned char) text[i] > 0x7e)
            return false;
    return true;
}
} // namespace

std::optional<juce::OSCMessage> readMessage (const void* bytes, size_t size)
{
    Reader in { static_cast<const char*> (bytes), size };

    const char* address = nullptr;
    size_t addressLength = 0;
    if (! in.string (address, addressLength) || ! isAddress (address, addressLength))
        return std::nullopt;

    // The framework refuses some printable addresses (a '#', an unbalanced bracket) by throwing.
    std::optional<juce::OSCMessage> made;
    try
    {
        made.emplace (juce::OSCAddressPattern (juce::String (address, addressLength)));
    }
    catch (const juce::OSCFormatError&)
    {
        return std::nullopt;
    }
    auto& message = *made;

    if (in.atEnd())
        return made;        // no type tags: a message without arguments

    const char* tags = nullptr;
    size_t tagCount = 0;
    if (! in.string (tags, tagCount) || tagCount == 0 || tags[0] != ',')
        return std::nullopt;

    for (size_t i = 1; i < tagCount; ++i)
    {
        switch (tags[i])
        {
            case 'i':
            {
                int32_t v = 0;
                if (! in.int32 (v))
                    return std::nullopt;
                message.addInt32 (v);
                break;
            }
            case 'f':
            {
                int32_t v = 0;
                if (! in.int32 (v))
                    return std::nullopt;
                // The integer read has already put the bytes in host order, so its bits are the
                // float's.
                float f = 0.0f;
                std::memcpy (&f, &v, sizeof (f));
                message.addFloat32 (f);
                break;
            }
            case 's':
            {
                const char* text = nullptr;
                size_t length = 0;
                if (! in.string (text, length) || ! quirn::isWellFormedUtf8 (text, length))
                    return std::nullopt;
                message.addString (juce::String::fromUTF8 (text, (int) length));
                break;
            }
            case 'b':
            {
                int32_t length = 0;
                if (! in.int32 (length) || length < 0)
                    return std::nullopt;
                // A blob has a length instead of a terminator, so it rounds up plainly: 4 bytes
                // take 4, 5 take 8.
                const size_t padded = ((size_t) length + 3) & ~(size_t) 3;
                if (padded > in.size - in.at || ! in.zeros (in.at + (size_t) length, padded - (size_t) length))
                    return std::nullopt;
                message.addBlob (juce::MemoryBlock (in.data + in.at, (size_t) length));
                in.at += padded;
                break;
            }
            default:
                return std::nullopt;
        }
    }

    // The type tags name every argument: a byte left over means they do not match the message.
    if (! in.atEnd())
        return std::nullopt;

    return made;
}
} // namespace quirn::osc
