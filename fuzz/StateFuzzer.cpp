// Fuzzes the plug-in state reader. The first input byte picks the form: odd, the rest is a
// document's text and is framed the way the framework frames it (so the fuzzer explores the
// document); even, the rest is handed over as the raw block (so it explores the framing).
// Besides "no crash, no sanitizer report", a block the plug-in wrote must always read back.

#include "fuzz/FuzzHarness.h"

#include <cstring>

namespace
{
juce::MemoryBlock frameText (const uint8_t* text, size_t size)
{
    juce::MemoryBlock block (size + 9, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    const uint32_t magic = 0x21324356, length = (uint32_t) size;
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = (uint8_t) (magic >> (8 * i));
        bytes[4 + i] = (uint8_t) (length >> (8 * i));
    }
    if (size > 0)
        std::memcpy (bytes + 8, text, size);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        auto& h = quirnfuzz::harness();
        auto writeSeed = [&folder] (const char* name, const juce::MemoryBlock& block, bool asText)
        {
            juce::MemoryBlock seed;
            seed.append (asText ? "\x01" : "\x00", 1);
            if (asText)
                seed.append (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
            else
                seed.append (block.getData(), block.getSize());
            folder.getChildFile (name).replaceWithData (seed.getData(), seed.getSize());
        };

        juce::MemoryBlock fresh;
        h.processor->getStateInformation (fresh);
        writeSeed ("fresh-block", fresh, false);
        writeSeed ("fresh-text", fresh, true);

        h.fillForSeeds();
        juce::MemoryBlock filled;
        h.processor->getStateInformation (filled);
        writeSeed ("filled-text", filled, true);

        const auto bare = h.processor->parameters.copyState().createXml()->toString();
        writeSeed ("bare-parameters", frameText ((const uint8_t*) bare.toRawUTF8(), bare.getNumBytesAsUTF8()), true);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;

    auto& h = quirnfuzz::harness();
    auto& p = *h.processor;

    if ((data[0] & 1) != 0)
    {
        const auto block = frameText (data + 1, size - 1);
        p.loadStateBlock (block.getData(), (int) block.getSize());
    }
    else
    {
        p.loadStateBlock (data + 1, (int) (size - 1));
    }

    h.exerciseReaders();

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (! p.loadStateBlock (saved.getData(), (int) saved.getSize()))
        __builtin_trap();

    h.exerciseReaders();
    return 0;
}
