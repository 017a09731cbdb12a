#pragma once

// What a host receives from a processor's parameters: value changes and change gestures, counted
// per parameter index.

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace quirntest
{
struct HostParameterCounts : juce::AudioProcessorListener
{
    std::map<int, int> changes, begins, ends;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    void clear()
    {
        changes.clear();
        begins.clear();
        ends.clear();
    }
};
} // namespace quirntest
