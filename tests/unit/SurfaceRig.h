#pragma once

// The processor as a host with both surfaces plugged in and the editor open runs it: a monome
// 16 x 8 on a fake serialosc device over loopback UDP, a Launchpad X on a fake MIDI port pair,
// the editor open with its own timer stopped so the test ticks it, and (on request) the direct
// MIDI output open on a recording port behind the same fake port list. Each surface plays the
// first seven keys of its keyboard's bottom row (the monome's eighth there is no note) from a
// thread of its own; the message thread runs the
// framework's messages (surface input, every timer) and the editor's 60 Hz tick.

#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/LaunchpadGrid.h"
#include "surfaces/MonomeController.h"
#include "surfaces/MonomeGrid.h"
#include "tests/support/FakeLaunchpad.h"
#include "tests/support/MonomeFakes.h"
#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/EngineTestSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace quirntest
{
struct SurfaceRig : EngineFixture
{
    static constexpr int block = 64;

    FakeMidiSystem ports;
    std::unique_ptr<FakeLaunchpad> launchpad;
    std::unique_ptr<FakeGridDevice> grid;
    std::shared_ptr<FakePortLog> synth = std::make_shared<FakePortLog>();
    std::unique_ptr<NewProjectAudioProcessorEditor> editor;

    std::atomic<bool> playing { true };
    std::atomic<int> monomePresses { 0 }, launchpadPresses { 0 };
    /** The keys each controller handed on, counted on the message thread. */
    int monomeDowns = 0, monomeUps = 0, launchpadDowns = 0, launchpadUps = 0;
    int editorTicks = 0;
    /** Monome key messages the grid's full input ring dropped during the play. */
    int monomeDropped = 0;

    MonomeGrid& monomeGrid() { return p().getMonomeController()->grid; }

    void SetUp() override
    {
        prepare (48000.0, block);
        p().setRateAndBufferSizeDetails (48000.0, block);
        head.playing = true;
        head.bpm = 240.0;
        set (quirn::ids::density, 16.0f);
        set (quirn::ids::mode, (float) EngineMode::Arp);   // the keyboards play into the arpeggio

        // The engine takes the parameters at the start of a block, and the surfaces ask the
        // engine for the mode: without a block before the first key, a key handled before the
        // audio thread's first block counts as a root-note key of the Algo mode, not as a note.
        cleanBlock();
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            p().editorBeingDeleted (editor.get());
            editor.reset();
        }
        processor.reset();   // its ports close before the fakes behind them go
        grid.reset();
        launchpad.reset();
    }

    /** Both surfaces connected, the editor open, and the direct output open if asked. */
    void connect (bool directOutput)
    {
        // The connection manager's first run (device index 0) would close a Launchpad opened by hand.
        p().surfaceManagerRequest.exchange (false);
        p().updateSurfaceConnections();

        launchpad = std::make_unique<FakeLaunchpad> (ports, FakeLaunchpad::Model::x, "LPX MIDI", "LPX MIDI");
        ASSERT_TRUE (p().getLaunchpadController()->getGrid().openById (launchpad->outputId, launchpad->inputId));

        grid = std::make_unique<FakeGridDevice> (16, 8);
        auto& monome = *p().getMonomeController();
        monome.setRotation (0);   // keys arrive where the fake presses them
        monome.grid.receivePortFirst = freeUdpPort();
        ASSERT_TRUE (monome.grid.openReceivePort());
        monome.grid.selectDevice ({ "fake", "monome 128", grid->getPort() });
        ASSERT_TRUE (pumpUntil ([&] { return monome.isConnected(); }));

        if (directOutput)
        {
            ports.addOutput ("Synth A", [log = synth] { return std::make_unique<FakeMidiOutputPort> ("Synth A", log); });
            p().openMidiOutput ("Synth A");
            ASSERT_NE (p().activeMidiOut.load(), nullptr);
        }

        editor.reset (dynamic_cast<NewProjectAudioProcessorEditor*> (p().createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->stopTimer();
        pumpFor (50);

        auto monomePlay = monome.playNote;
        monome.playNote = [this, monomePlay] (int note, bool down) { ++(down ? monomeDowns : monomeUps); monomePlay (note, down); };
        auto& pad = *p().getLaunchpadController();
        auto padPlay = pad.playNote;
        pad.playNote = [this, padPlay] (int note, bool down) { ++(down ? launchpadDowns : launchpadUps); padPlay (note, down); };
    }

    /** Runs `audioThread` on a thread of its own and both surfaces' players for `ms` while this
        thread acts as the message thread; then waits until every key reached its controller.
        The monome grid's input ring holds 256 messages and drops what comes while it is full:
        at one key every 2 ms that takes the message thread stalling for half a second, which a
        loaded machine can do, so a key the grid counted as dropped is accounted for; any other
        key missing is lost. Returns whether every key arrived or was counted. */
    bool playTogether (int ms, const std::function<void()>& audioThread)
    {
        const auto droppedBefore = monomeGrid().droppedIncoming.load();
        auto player = [this] (std::atomic<int>& presses, const std::function<void (int x, bool down)>& key)
        {
            for (int i = 0; playing.load(); ++i)
            {
                key (i % 7, true);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                key (i % 7, false);
                ++presses;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        };

        std::thread audio (audioThread);
        std::thread monomeKeys ([&] { player (monomePresses, [&] (int x, bool down) { grid->press (x, 7, down ? 1 : 0); }); });
        std::thread launchpadPads ([&] { player (launchpadPresses, [&] (int x, bool down) { down ? launchpad->press (x, 7) : launchpad->release (x, 7); }); });

        auto nextTick = std::chrono::steady_clock::now();
        const auto end = nextTick + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            if (std::chrono::steady_clock::now() >= nextTick)
            {
                static_cast<juce::Timer&> (*editor).timerCallback();
                ++editorTicks;
                nextTick += std::chrono::milliseconds (16);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        playing.store (false);
        monomeKeys.join();
        launchpadPads.join();
        launchpad->flush();

        const bool allArrived = pumpUntil ([&]
        {
            monomeDropped = (int) (monomeGrid().droppedIncoming.load() - droppedBefore);
            const bool monomeKeys = monomeDropped == 0
                                        ? monomeDowns == monomePresses && monomeUps == monomePresses
                                        : monomeDowns + monomeUps + monomeDropped == 2 * monomePresses;
            return monomeKeys && launchpadDowns == launchpadPresses && launchpadUps == launchpadPresses;
        }, 5000);

        audio.join();
        return allArrived;
    }

    std::string keyCounts() const
    {
        return "monome " + std::to_string (monomePresses.load()) + " presses, " + std::to_string (monomeDowns) + " downs, "
             + std::to_string (monomeUps) + " ups, " + std::to_string (monomeDropped) + " dropped; Launchpad "
             + std::to_string (launchpadPresses.load()) + " presses, " + std::to_string (launchpadDowns) + " downs, "
             + std::to_string (launchpadUps) + " ups";
    }
};
} // namespace quirntest
