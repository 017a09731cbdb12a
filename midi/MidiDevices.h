#pragma once

// The MIDI ports as the rest of the plug-in sees them: an output port it can send through, an input
// port that delivers to a callback, and providers that list the ports and open one. The product's
// providers are the system's ALSA ports through the framework; a test installs providers of its
// own, and nothing else can tell.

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

namespace QuirnMidiOut
{
/** An open MIDI input port delivering to the callback it was opened with.

    Callbacks come on a thread of the provider, never the message thread, and may come as soon as
    start() was called. stop() only asks for them to end: one may still be running or come later.
    Once the port object is destroyed no callback runs or will run (the destructor waits for one
    in progress), so whatever the callback touches must outlive the port object, and a callback
    must never wait for the message thread. The callback's `source` argument may be null. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
};

/** Lists and opens MIDI input ports. Message thread. */
class MidiInputProvider
{
public:
    virtual ~MidiInputProvider() = default;

    /** The ports present now, in the system's order; enumerates on every call. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;

    /** Opens the port with this identifier, delivering to `callback`; null when it cannot be
        opened. Nothing is delivered before start(). */
    virtual std::unique_ptr<MidiInputPort> openDevice (const juce::String& identifier,
                                                       juce::MidiInputCallback& callback) = 0;
};

/** The system's input ports (ALSA on Linux), through juce::MidiInput. */
MidiInputProvider& getSystemMidiInputProvider();

/** The input provider every processor in the process uses: the system's unless one is installed. */
MidiInputProvider& getMidiInputProvider();

/** Installs an input provider for the whole process; null goes back to the system's. The provider
    must outlive its installation. Message thread, while no port of the previous provider is open. */
void setMidiInputProvider (MidiInputProvider* provider) noexcept;

/** Installs an input provider for the lifetime of this object. */
class ScopedMidiInputProvider
{
public:
    explicit ScopedMidiInputProvider (MidiInputProvider& provider) noexcept { setMidiInputProvider (&provider); }
    ~ScopedMidiInputProvider() { setMidiInputProvider (nullptr); }

    ScopedMidiInputProvider (const ScopedMidiInputProvider&) = delete;
    ScopedMidiInputProvider& operator= (const ScopedMidiInputProvider&) = delete;
};
} // namespace QuirnMidiOut

/** The MIDI output ports of the installed provider, in its order. Message thread. */
juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices();

/** The MIDI input ports of the installed input provider, in its order. Message thread. */
juce::Array<juce::MidiDeviceInfo> getMidiInputDevices();
