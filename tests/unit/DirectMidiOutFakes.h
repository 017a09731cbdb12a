#pragma once

// MIDI output ports without hardware: a provider whose ports record every message with the
// clock time it was sent. Shared by the direct-output tests and the sender benchmark.

#include "midi/MidiDevices.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quirntest
{
struct SentMidi
{
    double sentMs = 0.0;              // juce::Time::getMillisecondCounterHiRes() at sending
    juce::MidiMessage message;
};

/** What one opening of a fake port received. Written by the sender thread, read by the test. */
class FakePortLog
{
public:
    void reserve (size_t n) { std::lock_guard<std::mutex> lock (mutex); sent.reserve (n); }

    void record (const juce::MidiMessage& message)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        std::lock_guard<std::mutex> lock (mutex);
        sent.push_back ({ now, message });
    }

    std::vector<SentMidi> messages() const { std::lock_guard<std::mutex> lock (mutex); return sent; }
    size_t size() const { std::lock_guard<std::mutex> lock (mutex); return sent.size(); }

    void markClosed() { std::lock_guard<std::mutex> lock (mutex); closed = true; }
    bool isClosed() const { std::lock_guard<std::mutex> lock (mutex); return closed; }

private:
    mutable std::mutex mutex;
    std::vector<SentMidi> sent;
    bool closed = false;
};

class FakeMidiOutputPort final : public QuirnMidiOut::MidiOutputPort
{
public:
    FakeMidiOutputPort (juce::String portName, std::shared_ptr<FakePortLog> logToUse)
        : portName (std::move (portName)), log (std::move (logToUse)) {}

    ~FakeMidiOutputPort() override { log->markClosed(); }

    juce::String name() const override { return portName; }
    void sendMessageNow (const juce::MidiMessage& message) override { log->record (message); }

private:
    juce::String portName;
    std::shared_ptr<FakePortLog> log;
};

/** A list of fake ports. Every opening gets a log of its own, so a test can tell what went to a
    port before it was re-opened from what went after. */
class FakeMidiOutputProvider final : public QuirnMidiOut::MidiOutputProvider
{
public:
    /** Adds a port; one that will not open is listed all the same. */
    void addPort (const juce::String& name, bool opens = true)
    {
        ports.push_back ({ name, "fake:" + juce::String ((int) ports.size()) + ":" + name, opens, {} });
    }

    void removeAllPorts() { ports.clear(); }

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> list;
        for (const auto& p : ports)
            list.add ({ p.name, p.identifier });
        return list;
    }

    std::unique_ptr<QuirnMidiOut::MidiOutputPort> openDevice (const juce::String& identifier) override
    {
        for (auto& p : ports)
        {
            if (p.identifier != identifier || ! p.opens)
                continue;

            auto log = std::make_shared<FakePortLog>();
            log->reserve (reserveMessages);
            p.openings.push_back (log);
            return std::make_unique<FakeMidiOutputPort> (p.name, log);
        }

        return nullptr;
    }

    /** The logs of every opening of the port with this name (the first such port), oldest first. */
    std::vector<std::shared_ptr<FakePortLog>> openingsOf (const juce::String& name) const
    {
        for (const auto& p : ports)
            if (p.name == name)
                return p.openings;
        return {};
    }

    /** The log of the latest opening of a port; never null (an empty log when never opened). */
    std::shared_ptr<FakePortLog> lastOpeningOf (const juce::String& name) const
    {
        auto all = openingsOf (name);
        return all.empty() ? std::make_shared<FakePortLog>() : all.back();
    }

    size_t reserveMessages = 0;

private:
    struct Port
    {
        juce::String name, identifier;
        bool opens = true;
        std::vector<std::shared_ptr<FakePortLog>> openings;
    };

    std::vector<Port> ports;
};
} // namespace quirntest
