#pragma once

#include "core/BoundedMpscQueue.h"
#include "midi/MidiDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** True when a port name belongs to a supported Launchpad (X, Mini MK3, Pro MK3). */
bool isLaunchpadPortName (const juce::String& name);
/** True when a port name marks a Launchpad's DIN port. */
bool isLaunchpadDinPort (const juce::String& name);
/** The number after a "midiout"/"midiin" prefix of a port name; 1 when there is none. */
int launchpadPortNumber (const juce::String& name);
/** "pro", "mini", "x", or empty when the name names no model. */
juce::String launchpadModelFromName (const juce::String& name);

/** A Novation Launchpad (X, Mini MK3, Pro MK3) reached through a pair of MIDI ports: programmer
    mode, model detection through the device inquiry, pad and button input, LED colours.
    Building it opens nothing; ports open only in openById.

    Everything but the input port's callback runs on the message thread. The callback only
    queues what it received and wakes the message thread, which hands pads and buttons to the
    callbacks below and applies model changes; so no handler, hook or send ever runs on the MIDI
    input thread, and one thread at a time uses the output port. */
class LaunchpadGrid : public juce::MidiInputCallback,
                      private juce::AsyncUpdater
{
public:
    /** One paired Launchpad: the output port's name as listed and the two port identifiers
        (inputId empty when no input port qualifies). */
    struct PortPair
    {
        juce::String displayName;
        juce::String outputId;
        juce::String inputId;
    };

    /** A button colour as last sent; -1 when nothing was sent yet. */
    struct ButtonRgb
    {
        int r = -1, g = -1, b = -1;
        bool operator== (const ButtonRgb& o) const noexcept { return r == o.r && g == o.g && b == o.b; }
    };

    enum ModelKind { miniMk3 = 0, launchpadX = 1, proMk3 = 2 };

    /** Every accepted Launchpad output port, paired with an input port of the same device, in
        the order of the output list. The flag has no effect on the pairing. Message thread. */
    static std::vector<PortPair> findLaunchpadPorts (bool flag);

    /** Display names and "outputId|inputId" identifiers of the paired Launchpads. */
    static void listDevices (juce::StringArray& names, juce::StringArray& ids);

    /** Pad (x 0..7 from the left, y 0..7 from the top), other note or controller numbers, and
        connection changes. Message thread. */
    std::function<void (int x, int y, bool down)> onPad;
    std::function<void (int number, bool down)> onButton;
    std::function<void (bool connected)> onConnected;

    LaunchpadGrid();
    ~LaunchpadGrid() override;

    /** Opens one device by its port identifiers; false with a status text on failure. */
    bool openById (const juce::String& outputId, const juce::String& inputId);
    /** Closes, then opens the first paired Launchpad that no other grid holds. */
    bool rescanAndConnect();
    /** Live mode, both ports released, the registry entry dropped; queued input is discarded. */
    void close();

    void enterProgrammerMode();
    /** Sends one SysEx message (with or without its F0 and F7) when the output is open. */
    void sendSysEx (const uint8_t* bytes, size_t size);

    /** Lights one button, sending only a changed colour. Logical arrow numbers are moved to the
        Pro MK3's buttons. */
    void setButtonRgb (int number, int r, int g, int b);
    /** Sends one pad's colour from the pad tables, uncached. */
    void sendPadColour (int x, int y);

    /** Pad frames: between beginFrame and endFrame pad changes are only marked; endFrame sends
        all 64 pads in one message when any changed. Outside a frame setPad sends at once. */
    void beginFrame() noexcept;
    void setPad (int x, int y, int r, int g, int b);
    void endFrame();

    /** Forgets every pad and button colour, so that the next redraw sends everything. */
    void invalidateColourCaches();

    /** The MIDI input port's callback: queues, never acts. Any thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Hands the queued input to the callbacks now. Message thread; the asynchronous update
        does the same. */
    void dispatchPendingInput();

    bool isConnected() const noexcept { return connected; }
    bool hasSeenInput() const noexcept { return inputSeen.load(); }
    juce::uint32 getConnectTime() const noexcept { return openedAtMs; }
    juce::String getErrorText() const { return status; }
    int getModelKind() const noexcept { return modelKind; }
    uint8_t getSysexDeviceId() const noexcept { return sysexDeviceId; }

    /** True when the device has sent nothing for more than 2 s since it was opened: typically
        another program holds its input. The elapsed time is taken modulo 2^32, so the counter
        wrapping does not matter. */
    bool isInputSilent (juce::uint32 nowMs) const noexcept;

    /** The pad colour tables, index x + 8y, -1 when nothing was sent. */
    std::array<int, 3> getPadColour (int x, int y) const noexcept;

    static constexpr int inputQueueSize = 256;

private:
    struct InputEvent
    {
        int16_t number = 0;          // note or controller number, or the inquiry reply's family
        bool down = false;
        bool isInquiryReply = false;
    };

    /** The programmer-mode requests after an open, 60, 200 and 500 ms later: a device that was
        just plugged in may miss the first. Owned by the grid and stopped by close, so none can
        run once the grid is closed or gone. */
    class Resender : private juce::Timer
    {
    public:
        explicit Resender (LaunchpadGrid& g) : grid (g) {}
        ~Resender() override { stopTimer(); }

        void begin() { round = 0; startTimer (delaysMs[0]); }
        void end() { stopTimer(); }

    private:
        void timerCallback() override;

        static constexpr int delaysMs[3] = { 60, 200, 500 };
        LaunchpadGrid& grid;
        int round = 0;
    };

    void handleAsyncUpdate() override;
    void applyInquiryFamily (int family);
    void sendProgrammerModeMessages();
    void discardQueuedInput() noexcept;
    juce::String resolvePort (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& id) const;

    std::unique_ptr<QuirnMidiOut::MidiOutputPort> output;
    std::unique_ptr<QuirnMidiOut::MidiInputPort> input;
    bool connected = false;
    std::atomic<bool> inputSeen { false };
    juce::uint32 openedAtMs = 0;
    juce::String status;
    juce::String registeredPortId;
    std::array<int, 64> padRed {}, padGreen {}, padBlue {};
    bool batching = false;
    bool padsDirty = false;
    int modelKind = miniMk3;
    uint8_t sysexDeviceId = 0x0D;
    std::map<int, ButtonRgb> buttonColours;
    BoundedMpscQueue<InputEvent, (size_t) inputQueueSize> inputQueue;
    Resender resender { *this };

    JUCE_DECLARE_NON_COPYABLE (LaunchpadGrid)
};
