// The lock-free handover of surface notes into the block's MIDI input (see SurfaceNoteQueue.h).

#include "engine/SurfaceNoteQueue.h"

#include <algorithm>
#include <cmath>
#include <climits>

SurfaceNoteQueue::SurfaceNoteQueue() noexcept
{
    lastBlockMs = juce::Time::getMillisecondCounterHiRes();
}

void SurfaceNoteQueue::reset (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    Note discarded;
    while (posted.pop (discarded)) {}

    lastBlockMs = juce::Time::getMillisecondCounterHiRes();
}

void SurfaceNoteQueue::addMessageToQueue (const juce::MidiMessage& message) noexcept
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;

    Note note;
    note.seconds = message.getTimeStamp();
    note.size = (uint8_t) size;
    std::copy (message.getRawData(), message.getRawData() + size, note.bytes);
    posted.push (note);
}

void SurfaceNoteQueue::removeNextBlockOfMessages (juce::MidiBuffer& dest, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    const double previousBlockMs = lastBlockMs;
    lastBlockMs = nowMs;

    size_t count = 0;
    while (count < capacity && posted.pop (taken[count]))
        ++count;

    if (count == 0)
        return;

    // Each note's distance in samples from the previous block start.
    for (size_t i = 0; i < count; ++i)
    {
        const double samples = (taken[i].seconds - 0.001 * previousBlockMs) * sampleRate;
        positions[i] = (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (samples));
    }

    // Notes that waited over a second for a block go: a note is dropped when one posted at the
    // same time or later lies more than a second of samples beyond it (notes stamped before the
    // previous block start stay; they are placed at the block start).
    const int second = (int) sampleRate;
    int dropBelow = INT_MIN;
    for (size_t i = count; i-- > 0;)
    {
        if (positions[i] > second)
            dropBelow = std::max (dropBelow, positions[i] - second);

        if (positions[i] >= 0 && positions[i] < dropBelow)
            taken[i].size = 0;
    }

    // More time has passed than the block is long: the notes are squeezed into the block, and
    // only the last 32 blocks' worth of that time is kept. Otherwise they keep their distances
    // and sit towards the end of the block. The buffer orders notes of equal position as added,
    // which is the order they were posted in.
    int sourceSamples = std::max (1, juce::roundToInt ((nowMs - previousBlockMs) * 0.001 * sampleRate));

    if (sourceSamples > numSamples)
    {
        const int longest = numSamples << 5;
        int start = 0;

        if (sourceSamples > longest)
        {
            start = sourceSamples - longest;
            sourceSamples = longest;
        }

        const int scale = (numSamples << 10) / sourceSamples;

        for (size_t i = 0; i < count; ++i)
            if (taken[i].size > 0 && (start == 0 || positions[i] >= start))
                dest.addEvent (taken[i].bytes, taken[i].size,
                               juce::jlimit (0, numSamples - 1, (int) (((int64_t) (positions[i] - start) * scale) >> 10)));
    }
    else
    {
        const int start = numSamples - sourceSamples;

        for (size_t i = 0; i < count; ++i)
            if (taken[i].size > 0)
                dest.addEvent (taken[i].bytes, taken[i].size,
                               juce::jlimit (0, numSamples - 1, (int) std::min<int64_t> (INT_MAX, (int64_t) positions[i] + start)));
    }
}
