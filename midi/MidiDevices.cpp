/*
 * Wraps the framework's MIDI devices in the port and provider interfaces, and keeps one
 * process-wide pointer per direction that selects the provider. A null pointer selects the
 * built-in one, so listing and opening need no setup. Output and input are independent: installing
 * a provider for one leaves the other unchanged.
 */
#include "midi/MidiDevices.h"

#include <atomic>

namespace QuirnMidiOut
{
namespace
{
// Needs a non-null device, because its methods dereference it unchecked; openDevice() below builds
// a port only after a successful open.
class SystemMidiOutputPort final : public MidiOutputPort
{
public:
    explicit SystemMidiOutputPort (std::unique_ptr<juce::MidiOutput> deviceToUse)
        : device (std::move (deviceToUse)) {}

    juce::String name() const override { return device->getName(); }
    void sendMessageNow (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

class SystemMidiOutputProvider final : public MidiOutputProvider
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        return juce::MidiOutput::getAvailableDevices();
    }

    std::unique_ptr<MidiOutputPort> openDevice (const juce::String& identifier) override
    {
        if (auto device = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemMidiOutputPort> (std::move (device));

        return nullptr;
    }
};

// Not owned. The atomic makes the swap indivisible but does not keep a provider alive for a caller
// already holding its reference.
std::atomic<MidiOutputProvider*> installedProvider { nullptr };

class SystemMidiInputPort final : public MidiInputPort
{
public:
    explicit SystemMidiInputPort (std::unique_ptr<juce::MidiInput> deviceToUse)
        : device (std::move (deviceToUse)) {}

    // Deleting the framework's input removes its ALSA port under the client's callback lock, so
    // after this destructor no callback runs; stop() alone would not give that.
    ~SystemMidiInputPort() override = default;

    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};

class SystemMidiInputProvider final : public MidiInputProvider
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        return juce::MidiInput::getAvailableDevices();
    }

    std::unique_ptr<MidiInputPort> openDevice (const juce::String& identifier,
                                               juce::MidiInputCallback& callback) override
    {
        // The callback is bound here, at opening, which is why start() takes no argument.
        if (auto device = juce::MidiInput::openDevice (identifier, &callback))
            return std::make_unique<SystemMidiInputPort> (std::move (device));

        return nullptr;
    }
};

std::atomic<MidiInputProvider*> installedInputProvider { nullptr };
} // namespace

MidiOutputProvider& getSystemMidiOutputProvider()
{
    // Built on the first call, with initialisation that is thread-safe by the language.
    static SystemMidiOutputProvider provider;
    return provider;
}

MidiOutputProvider& getMidiOutputProvider()
{
    // One load into a local, so the null test and the dereference use the same pointer even if
    // another store comes between them.
    if (auto* provider = installedProvider.load())
        return *provider;

    return getSystemMidiOutputProvider();
}

void setMidiOutputProvider (MidiOutputProvider* provider) noexcept
{
    installedProvider.store (provider);
}

MidiInputProvider& getSystemMidiInputProvider()
{
    static SystemMidiInputProvider provider;
    return provider;
}

MidiInputProvider& getMidiInputProvider()
{
    if (auto* provider = installedInputProvider.load())
        return *provider;

    return getSystemMidiInputProvider();
}

void setMidiInputProvider (MidiInputProvider* provider) noexcept
{
    // Replaces only the pointer: ports already open keep their own device.
    installedInputProvider.store (provider);
}
} // namespace QuirnMidiOut

juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices()
{
    return QuirnMidiOut::getMidiOutputProvider().getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> getMidiInputDevices()
{
    // Nothing is cached, so a list taken before a provider change may name ports the new provider
    // lacks.
    return QuirnMidiOut::getMidiInputProvider().getAvailableDevices();
}
