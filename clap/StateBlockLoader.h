// A processor that can say whether it could read a state block. juce::AudioProcessor's
// setStateInformation returns nothing, so the adapter would have to report every load to the host
// as a success; a processor that also implements this interface lets it answer truthfully.
#pragma once

namespace quirnclap
{
struct StateBlockLoader
{
    virtual ~StateBlockLoader() = default;

    /** Applies a block written by getStateInformation. False when the block could not be read
        at all, in which case nothing was changed. Main thread. */
    virtual bool loadStateBlock (const void* data, int sizeInBytes) = 0;
};
} // namespace quirnclap
