// Fuzzes the snapshot reader with arbitrary text. Besides "no crash, no sanitizer report",
// whatever state a text left behind must be a fixed point: writing it and reading that back
// changes nothing.

#include "fuzz/FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        auto& h = quirnfuzz::harness();
        folder.getChildFile ("fresh").replaceWithText (h.processor->writeSnapshot());
        h.fillForSeeds();
        folder.getChildFile ("filled").replaceWithText (h.processor->writeSnapshot());
        folder.getChildFile ("slot").replaceWithText (h.processor->getSlotText (7, 15));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    auto& h = quirnfuzz::harness();
    auto& p = *h.processor;

    p.readSnapshot (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
    h.exerciseReaders();

    const auto written = p.writeSnapshot();
    p.readSnapshot (written);
    if (p.writeSnapshot() != written)
        __builtin_trap();

    return 0;
}
