#include "midi/MidiDevices.h"

#include <atomic>

namespace QuirnMidiOut
{
namespace
{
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

std::atomic<MidiOutputProvider*> installedProvider { nullptr };
} // namespace

MidiOutputProvider& getSystemMidiOutputProvider()
{
    static SystemMidiOutputProvider provider;
    return provider;
}

MidiOutputProvider& getMidiOutputProvider()
{
    if (auto* provider = installedProvider.load())
        return *provider;

    return getSystemMidiOutputProvider();
}

void setMidiOutputProvider (MidiOutputProvider* provider) noexcept
{
    installedProvider.store (provider);
}
} // namespace QuirnMidiOut

juce::Array<juce::MidiDeviceInfo> getMidiOutputDevices()
{
    return QuirnMidiOut::getMidiOutputProvider().getAvailableDevices();
}
