#pragma once

// The MIDI output ports as the rest of the plug-in sees them: a port it can send through and a
// provider that lists the ports and opens one. The product's provider is the system's ALSA ports
// through the framework; a test installs a provider of its own, and nothing else can tell.

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace QuirnMidiOut
{
/** An open MIDI output port. Used by one thread at a time: the sender thread while it runs, the
    message thread while the sender is stopped. Closed when destroyed. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    virtual juce::String name() const = 0;

    /** Sends one message at once. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** Lists and opens MIDI output ports. Message thread. */
class MidiOutputProvider
{
public:
    virtual ~MidiOutputProvider() = default;

    /** The ports present now, in the system's order; enumerates on every call. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Opens the port with this identifier; null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) = 0;
};

/** The system's ports (ALSA on Linux), through juce::MidiOutput. */
MidiOutputProvider& getSystemMidiOutputProvider();

/** The provider every processor in the process uses: the system's unless one is installed. */
MidiOutputProvider& getMidiOutputProvider();

/** Installs a provider for the whole process; null goes back to the system's. The provider must
    outlive its installation. Message thread, while no port of the previous provider is open. */
void setMidiOutputProvider (MidiOutputProvider* provider) noexcept;

/** Installs a provider for the lifetime of this object. */
class ScopedMidiOutputProvider
{
public:
    explicit ScopedMidiOutputProvider (MidiOutputProvider& provider) noexcept { setMidiOutputProvider (&provider); }
    ~ScopedMidiOutputProvider() { setMidiOutputProvider (nullptr); }

    ScopedMidiOutputProvider (const ScopedMidiOutputProvider&) = delete;
    ScopedMidiOutputProvider& operator= (const ScopedMidiOutputProvider&) = delete;
};
} // namespace QuirnMidiOut

/** The MIDI output ports of the installed provider, in its order. Message thread. */
juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices();
