#pragma once

// Quirn's editor on a real X window of its own (not embedded), driven as a host drives it: the
// message loop pumped, blocks processed between pumps while the transport plays, and every paint
// the window peer makes counted. A paint of any part of the window paints the holder around the
// editor, so counting the holder's paints counts the window's repaints.

#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace quirntest
{
/** Resident memory of this process in kB (VmRSS), or -1. */
inline long residentKb()
{
    long kb = -1;
    if (auto* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof line, f) != nullptr)
            if (std::strncmp (line, "VmRSS:", 6) == 0)
                kb = std::atol (line + 6);
        std::fclose (f);
    }
    return kb;
}

/** A host transport that plays on from beat 0 at 120 BPM, or stands. */
struct PlayingHead : juce::AudioPlayHead
{
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
};

/** Blocks of a processor, the play head moved on by each block's length while it plays. */
struct BlockRunner
{
    BlockRunner (NewProjectAudioProcessor& processor, int blockSize = 400) : p (processor), block (blockSize)
    {
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, block);
        audio.setSize (2, block);
        midi.ensureSize (4096);
    }

    ~BlockRunner() { p.setPlayHead (nullptr); }

    void run (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
        {
            midi.clear();
            p.processBlock (audio, midi);
            if (head.playing)
                head.ppq += block / 48000.0 * 2.0;
        }
    }

    NewProjectAudioProcessor& p;
    const int block;
    PlayingHead head;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

/** Counts the paints of the window it is the top of, and keeps the areas of the first few. */
struct PaintCountingHolder final : juce::Component
{
    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        if (areas.size() < 16)
            areas.push_back (g.getClipBounds());
    }

    /** The areas painted (the first few), each with the kind of the component at its centre:
        what repainted. */
    std::string describe()
    {
        std::string text;
        for (const auto& area : areas)
        {
            auto* c = getComponentAt (area.getCentre());
            text += area.toString().toStdString() + " " + (c != nullptr ? typeid (*c).name() : "?") + "; ";
        }
        return text;
    }

    int paints = 0;
    std::vector<juce::Rectangle<int>> areas;
};

/** The processor's editor in a counting holder on a desktop window of its own. Needs an X server. */
struct EditorOnScreen
{
    explicit EditorOnScreen (NewProjectAudioProcessor& processor) : p (processor)
    {
        editor.reset (p.createEditor());
        holder.setSize (editor->getWidth(), editor->getHeight());
        holder.addAndMakeVisible (*editor);
        holder.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        holder.setVisible (true);
    }

    ~EditorOnScreen()
    {
        holder.removeFromDesktop();
        p.editorBeingDeleted (editor.get());
        editor.reset();
        pumpFor (std::chrono::milliseconds (0));
    }

    /** Runs the message loop for `duration`, and `between` every millisecond or so. */
    template <typename Between>
    void pumpFor (std::chrono::milliseconds duration, Between&& between)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        do
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            between();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } while (std::chrono::steady_clock::now() < end);
    }

    void pumpFor (std::chrono::milliseconds duration)
    {
        pumpFor (duration, [] {});
    }

    NewProjectAudioProcessor& p;
    PaintCountingHolder holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace quirntest
