#pragma once

// MIDI ports without hardware, both directions, and Launchpads behind them. A FakeMidiSystem
// installs itself as the process's output and input provider for its lifetime; plain ports list
// and open like any port, and a FakeLaunchpad adds one output port (what the plug-in writes) and
// one input port (what it reads) that behave as a Launchpad X, Mini MK3 or Pro MK3 does:
//
// - it answers the universal device inquiry from a thread of its own with the 17-byte reply of
//   its family (03 X, 13 Mini MK3, 23 Pro MK3);
// - it enters programmer or live mode only when the message carries its own device byte;
// - it decodes LED SysEx into a colour per pad and button number;
// - it records every message it receives with the thread that sent it;
// - press, release, button and raw send to the plug-in from its thread, as the ALSA input
//   thread would: never on the message thread, and never after the port object was deleted.

#include "midi/MidiDevices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quirntest
{
/** Where a fake input port delivers: the callback of the open port object, while started. */
struct FakeInputLine
{
    std::mutex mutex;                         // held while a callback runs
    juce::MidiInputCallback* callback = nullptr;
    bool started = false;
    int openings = 0;

    void deliver (const juce::MidiMessage& m)
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (callback != nullptr && started)
            callback->handleIncomingMidiMessage (nullptr, m);
    }
};

class FakeInputPort final : public QuirnMidiOut::MidiInputPort
{
public:
    explicit FakeInputPort (std::shared_ptr<FakeInputLine> l) : line (std::move (l)) {}

    // As the system's port: once deleted, no callback runs or will run.
    ~FakeInputPort() override
    {
        std::lock_guard<std::mutex> lock (line->mutex);
        line->callback = nullptr;
        line->started = false;
    }

    void start() override { std::lock_guard<std::mutex> lock (line->mutex); line->started = true; }
    // Like ALSA's: a callback already under way goes on.
    void stop() override { std::lock_guard<std::mutex> lock (line->mutex); line->started = false; }

private:
    std::shared_ptr<FakeInputLine> line;
};

/** A port that takes anything and keeps nothing. */
struct NullOutputPort final : QuirnMidiOut::MidiOutputPort
{
    juce::String portName;
    juce::String name() const override { return portName; }
    void sendMessageNow (const juce::MidiMessage&) override {}
};

class FakeMidiSystem
{
public:
    using OutputOpener = std::function<std::unique_ptr<QuirnMidiOut::MidiOutputPort>()>;
    using InputOpener = std::function<std::unique_ptr<QuirnMidiOut::MidiInputPort> (juce::MidiInputCallback&)>;

    FakeMidiSystem() : outputScope (outputs), inputScope (inputs) {}

    /** Adds an output port; returns its identifier ("client-port" as ALSA gives them). */
    juce::String addOutput (const juce::String& name, OutputOpener opener)
    {
        const auto id = nextIdentifier();
        outputs.entries.push_back ({ name, id, std::move (opener), nullptr });
        return id;
    }

    juce::String addInput (const juce::String& name, InputOpener opener)
    {
        const auto id = nextIdentifier();
        inputs.entries.push_back ({ name, id, nullptr, std::move (opener) });
        return id;
    }

    /** Ports that list and open but belong to no device. */
    juce::String addPlainOutput (const juce::String& name)
    {
        return addOutput (name, [name] { auto p = std::make_unique<NullOutputPort>(); p->portName = name; return p; });
    }

    juce::String addPlainInput (const juce::String& name)
    {
        return addInput (name, [] (juce::MidiInputCallback&) { return std::make_unique<FakeInputPort> (std::make_shared<FakeInputLine>()); });
    }

    /** Ports that list but cannot be opened, as when another program holds them. */
    juce::String addBusyOutput (const juce::String& name) { return addOutput (name, [] { return nullptr; }); }
    juce::String addBusyInput (const juce::String& name)
    {
        return addInput (name, [] (juce::MidiInputCallback&) { return std::unique_ptr<QuirnMidiOut::MidiInputPort>(); });
    }

    void removeAll() { outputs.entries.clear(); inputs.entries.clear(); }

    int enumerations() const { return outputs.enumerations + inputs.enumerations; }

private:
    struct Entry
    {
        juce::String name, identifier;
        OutputOpener openOutput;
        InputOpener openInput;
    };

    static juce::Array<juce::MidiDeviceInfo> listOf (const std::vector<Entry>& entries, int& enumerations)
    {
        ++enumerations;
        juce::Array<juce::MidiDeviceInfo> list;
        for (auto& e : entries)
            list.add ({ e.name, e.identifier });
        return list;
    }

    struct Outputs final : QuirnMidiOut::MidiOutputProvider
    {
        std::vector<Entry> entries;
        int enumerations = 0;

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return listOf (entries, enumerations); }

        std::unique_ptr<QuirnMidiOut::MidiOutputPort> openDevice (const juce::String& id) override
        {
            for (auto& e : entries)
                if (e.identifier == id)
                    return e.openOutput();
            return nullptr;
        }
    };

    struct Inputs final : QuirnMidiOut::MidiInputProvider
    {
        std::vector<Entry> entries;
        int enumerations = 0;

        juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return listOf (entries, enumerations); }

        std::unique_ptr<QuirnMidiOut::MidiInputPort> openDevice (const juce::String& id, juce::MidiInputCallback& cb) override
        {
            for (auto& e : entries)
                if (e.identifier == id)
                    return e.openInput (cb);
            return nullptr;
        }
    };

    juce::String nextIdentifier() { return juce::String (20 + nextClient++) + "-0"; }

    Outputs outputs;
    Inputs inputs;
    QuirnMidiOut::ScopedMidiOutputProvider outputScope;
    QuirnMidiOut::ScopedMidiInputProvider inputScope;
    int nextClient = 0;
};

/** One message the fake received, with the thread that sent it. */
struct ReceivedMidi
{
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

class FakeLaunchpad
{
public:
    enum class Model { x, miniMk3, proMk3 };

    FakeLaunchpad (FakeMidiSystem& system, Model m, const juce::String& outputName, const juce::String& inputName)
        : state (std::make_shared<State>())
    {
        state->model = m;
        state->family = familyOf (m);
        state->deviceByte = deviceByteOf (m);
        outputId = system.addOutput (outputName, [s = state] { return std::make_unique<Port> (s); });
        inputId = system.addInput (inputName, [s = state] (juce::MidiInputCallback& cb)
        {
            std::lock_guard<std::mutex> lock (s->line->mutex);
            s->line->callback = &cb;
            s->line->started = false;
            ++s->line->openings;
            return std::make_unique<FakeInputPort> (s->line);
        });

        state->worker = std::thread ([s = state] { s->run(); });
    }

    ~FakeLaunchpad()
    {
        {
            std::lock_guard<std::mutex> lock (state->queueMutex);
            state->quit = true;
        }
        state->wake.notify_all();
        state->worker.join();
    }

    static uint8_t familyOf (Model m) { return m == Model::x ? 0x03 : m == Model::miniMk3 ? 0x13 : 0x23; }
    static uint8_t deviceByteOf (Model m) { return m == Model::x ? 0x0C : m == Model::miniMk3 ? 0x0D : 0x0E; }
    static int padNumber (int x, int y) { return 81 + x - 10 * y; }

    juce::String outputId, inputId;

    // ---------------------------------------------------------------- from the device
    void press (int x, int y) { send (juce::MidiMessage::noteOn (1, padNumber (x, y), (juce::uint8) 127)); }
    void release (int x, int y) { send (juce::MidiMessage::noteOn (1, padNumber (x, y), (juce::uint8) 0)); }
    void button (int number, bool down) { send (juce::MidiMessage::controllerEvent (1, number, down ? 127 : 0)); }
    void note (int number, int velocity) { send (juce::MidiMessage::noteOn (1, number, (juce::uint8) velocity)); }
    void raw (const std::vector<uint8_t>& bytes)
    {
        if (! bytes.empty())
            send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
    }
    void send (const juce::MidiMessage& m)
    {
        {
            std::lock_guard<std::mutex> lock (state->queueMutex);
            state->queue.push_back (m);
        }
        state->wake.notify_all();
    }

    /** Waits until everything sent so far (inquiry replies included) has been delivered. */
    void flush()
    {
        std::unique_lock<std::mutex> lock (state->queueMutex);
        state->idle.wait (lock, [this] { return state->queue.empty() && ! state->delivering; });
    }

    /** What the device answers to an inquiry: its own family unless set (0 = no answer). */
    void setReplyFamily (int family) { std::lock_guard<std::mutex> lock (state->mutex); state->family = family; }

    // ---------------------------------------------------------------- what the device saw
    std::vector<ReceivedMidi> received() const { std::lock_guard<std::mutex> lock (state->mutex); return state->log; }
    void clearReceived() { std::lock_guard<std::mutex> lock (state->mutex); state->log.clear(); }
    bool inProgrammerMode() const { std::lock_guard<std::mutex> lock (state->mutex); return state->programmerMode; }
    int outputOpenings() const { std::lock_guard<std::mutex> lock (state->mutex); return state->outputOpenings; }
    bool outputOpen() const { std::lock_guard<std::mutex> lock (state->mutex); return state->openOutputs > 0; }
    bool inputAttached() const { std::lock_guard<std::mutex> lock (state->line->mutex); return state->line->callback != nullptr; }

    /** The LED colour last set for a pad or button number; {-1, -1, -1} when never set. */
    std::array<int, 3> colour (int number) const
    {
        std::lock_guard<std::mutex> lock (state->mutex);
        auto it = state->colours.find (number);
        return it == state->colours.end() ? std::array<int, 3> { -1, -1, -1 } : it->second;
    }

    std::array<int, 3> padColour (int x, int y) const { return colour (padNumber (x, y)); }

private:
    struct State
    {
        Model model = Model::x;
        int family = 0x03;
        uint8_t deviceByte = 0x0C;
        std::shared_ptr<FakeInputLine> line = std::make_shared<FakeInputLine>();

        mutable std::mutex mutex;                 // the log, the mode and the LED image
        std::vector<ReceivedMidi> log;
        bool programmerMode = false;
        int outputOpenings = 0, openOutputs = 0;
        std::map<int, std::array<int, 3>> colours;

        std::mutex queueMutex;                    // what goes to the plug-in
        std::condition_variable wake, idle;
        std::deque<juce::MidiMessage> queue;
        bool quit = false, delivering = false;
        std::thread worker;

        void run()
        {
            std::unique_lock<std::mutex> lock (queueMutex);
            for (;;)
            {
                wake.wait (lock, [this] { return quit || ! queue.empty(); });
                if (quit)
                    return;

                auto m = queue.front();
                queue.pop_front();
                delivering = true;
                lock.unlock();
                line->deliver (m);
                lock.lock();
                delivering = false;
                if (queue.empty())
                    idle.notify_all();
            }
        }

        void received (const juce::MidiMessage& m)
        {
            const auto* raw = m.getRawData();
            std::vector<uint8_t> bytes (raw, raw + m.getRawDataSize());
            bool inquiry = false;
            int replyFamily = 0;

            {
                std::lock_guard<std::mutex> lock (mutex);
                log.push_back ({ bytes, std::this_thread::get_id() });
                replyFamily = family;

                const bool novation = bytes.size() >= 8 && bytes[0] == 0xF0 && bytes[1] == 0x00 && bytes[2] == 0x20
                                   && bytes[3] == 0x29 && bytes[4] == 0x02 && bytes[5] == deviceByte;

                if (bytes == std::vector<uint8_t> { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 })
                    inquiry = true;
                else if (novation && bytes.size() == 9 && bytes[6] == 0x0E && bytes[8] == 0xF7)
                    programmerMode = bytes[7] == 0x01;
                else if (novation && bytes[6] == 0x03)
                    for (size_t i = 7; i + 5 <= bytes.size() - 1; i += 5)
                        if (bytes[i] == 0x03)
                            colours[bytes[i + 1]] = { bytes[i + 2], bytes[i + 3], bytes[i + 4] };
            }

            if (inquiry && replyFamily > 0)
            {
                const uint8_t reply[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, (uint8_t) replyFamily,
                                          0x01, 0x00, 0x00, 0x00, 0x04, 0x05, 0x01, 0xF7 };
                {
                    std::lock_guard<std::mutex> lock (queueMutex);
                    queue.push_back (juce::MidiMessage (reply, (int) sizeof (reply)));
                }
                wake.notify_all();
            }
        }
    };

    struct Port final : QuirnMidiOut::MidiOutputPort
    {
        explicit Port (std::shared_ptr<State> s) : state (std::move (s))
        {
            std::lock_guard<std::mutex> lock (state->mutex);
            ++state->outputOpenings;
            ++state->openOutputs;
        }

        ~Port() override
        {
            std::lock_guard<std::mutex> lock (state->mutex);
            --state->openOutputs;
        }

        juce::String name() const override { return "fake Launchpad"; }
        void sendMessageNow (const juce::MidiMessage& m) override { state->received (m); }

        std::shared_ptr<State> state;
    };

    std::shared_ptr<State> state;
};

/** The Novation header with a device byte, then the given bytes and F7. */
inline std::vector<uint8_t> novationSysEx (uint8_t deviceByte, std::initializer_list<uint8_t> body)
{
    std::vector<uint8_t> bytes;
    for (auto b : { (uint8_t) 0xF0, (uint8_t) 0x00, (uint8_t) 0x20, (uint8_t) 0x29, (uint8_t) 0x02, deviceByte })
        bytes.push_back (b);
    for (auto b : body)
        bytes.push_back (b);
    bytes.push_back (0xF7);
    return bytes;
}
} // namespace quirntest
