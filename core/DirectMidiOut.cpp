// The direct MIDI output as the processor drives it: choosing and opening the port on the
// message thread, and handing each block's MIDI to the sender on the audio thread.
//
// Hand-over between the two threads: the audio thread pushes into the sender's ring only inside
// a producer section, which it opens before it looks at activeMidiOut. openMidiOutput first
// clears activeMidiOut and then waits for any section still open to end, so once it touches the
// ring no push can be under way or begin: no event is torn, lost half-written or sent twice.
// The audio thread never waits for anything.

#include "core/PluginProcessor.h"

#include <optional>

namespace
{
constexpr double latestEventMs = 1.0e12;

bool isQueueableTime (double timeMs) noexcept { return timeMs > 0.0 && timeMs <= latestEventMs; }

/** A port being left or closed: every note the sender turned on there ends, then all notes off
    on every channel, for what a receiver may still hold. The sender is stopped. */
void silencePort (QuirnMidiOut::Sender& sender, QuirnMidiOut::MidiOutputPort& port)
{
    sender.releaseSoundingNotes (port);

    for (int channel = 1; channel <= 16; ++channel)
        port.sendMessageNow (juce::MidiMessage::allNotesOff (channel));
}

/** The identifier of the first port listed under exactly this name; none when no port has it. */
std::optional<juce::String> findMidiOutputIdentifier (const juce::String& name)
{
    for (const auto& device : QuirnMidiOut::getMidiOutputProvider().getAvailableDevices())
        if (device.name == name)
            return device.identifier;

    return std::nullopt;
}

/** Marks the audio thread's pushes into the sender's ring; see the note at the top. */
class ProducerSection
{
public:
    explicit ProducerSection (std::atomic<bool>& flagToUse) noexcept : flag (flagToUse) { flag.store (true); }
    ~ProducerSection() { flag.store (false); }

    ProducerSection (const ProducerSection&) = delete;
    ProducerSection& operator= (const ProducerSection&) = delete;

private:
    std::atomic<bool>& flag;
};
} // namespace

//==============================================================================
juce::StringArray NewProjectAudioProcessor::getMidiOutputNames() const
{
    juce::StringArray names;
    for (const auto& device : getMidiOutputDevices())
        names.add (device.name);
    return names;
}

void NewProjectAudioProcessor::detachMidiOutFromAudioThread()
{
    activeMidiOut.exchange (nullptr);

    // A block that saw the port before the exchange may still be queueing; it ends in well under
    // a millisecond.
    while (midiOutProducerActive.load())
        juce::Thread::yield();
}

void NewProjectAudioProcessor::openMidiOutput (const juce::String& name)
{
    // The port's name is saved with the project, and a host knows nothing of it: a change made
    // here (not by a load, which sets what the project holds) is counted as the project's own.
    const auto nameBefore = midiOutName;
    const struct CountChange
    {
        NewProjectAudioProcessor& p;
        const juce::String& before;
        ~CountChange()
        {
            if (p.midiOutName != before && ! p.isLoadingState.load())
                p.markStateChanged();
        }
    } countChange { *this, nameBefore };

    // From the next block on, block processing hands its MIDI to the host.
    detachMidiOutFromAudioThread();

    midiOutSender.stopSending();
    midiOutPredictedMs.store (0.0, std::memory_order_relaxed);

    // The port being left hears the end of everything it was playing.
    if (midiOutDevice != nullptr)
        silencePort (midiOutSender, *midiOutDevice);

    // The engine still holds those notes; the next block ends them.
    releaseNotesRequest.exchange (true);

    if (name.isEmpty())
    {
        midiOutDevice.reset();
        midiOutName.clear();
        return;
    }

    const auto identifier = findMidiOutputIdentifier (name);

    // A port the system lacks now (a synth unplugged, a port its host creates later) is still
    // the one asked for: the name is kept, so the project goes on naming it, and the port opens
    // when it appears. Meanwhile the notes go to the host.
    if (! identifier.has_value())
    {
        midiOutDevice.reset();
        midiOutName = name;
        return;
    }

    if (auto port = QuirnMidiOut::getMidiOutputProvider().openDevice (*identifier))
    {
        midiOutDevice = std::move (port);
        midiOutName = name;
    }
    else if (midiOutDevice == nullptr)
    {
        return;
    }
    // else: the new port would not open, so the old one stays in service.

    startSendingToPort();
}

bool NewProjectAudioProcessor::isMidiOutputWaiting() const
{
    return midiOutName.isNotEmpty() && midiOutDevice == nullptr;
}

bool NewProjectAudioProcessor::openWaitingMidiOutput()
{
    if (! isMidiOutputWaiting())
        return false;

    // Nothing changes until the port is there and opens: a port that is listed but will not
    // open is tried again later, without ending the notes the host is playing each time.
    const auto identifier = findMidiOutputIdentifier (midiOutName);
    if (! identifier.has_value())
        return false;

    auto port = QuirnMidiOut::getMidiOutputProvider().openDevice (*identifier);
    if (port == nullptr)
        return false;

    // The notes the engine holds were sent to the host; the next block ends them.
    releaseNotesRequest.exchange (true);
    midiOutDevice = std::move (port);
    startSendingToPort();

    // The project named this port all along (the name did not change, so nothing is counted
    // as an edit). The output index follows the port in use, recorded as applied first so that
    // the connection manager does not take it for a choice to act on.
    const int index = getMidiOutputNames().indexOf (midiOutName) + 1;
    appliedSurfaceSettings.midiOutIndex = index;
    setParameterValue ("midiOutIndex", (float) index);
    return true;
}

void NewProjectAudioProcessor::startSendingToPort()
{
    midiOutSender.startSending (*midiOutDevice);
    activeMidiOut.exchange (midiOutDevice.get());
}

void NewProjectAudioProcessor::closeMidiOutput()
{
    detachMidiOutFromAudioThread();
    midiOutSender.stopSending();

    // Nothing is left sounding on the hardware when the plug-in goes away.
    if (midiOutDevice != nullptr)
        silencePort (midiOutSender, *midiOutDevice);

    midiOutDevice.reset();
}

//==============================================================================
bool NewProjectAudioProcessor::queueMidiOut (juce::MidiBuffer& buffer, int numSamples, bool immediate, bool flushFirst) noexcept
{
    const ProducerSection section (midiOutProducerActive);

    // Looked at only inside the section: a port seen here stays attached until it ends. Without
    // one the ring is not ours, and the caller keeps the block for the host.
    if (activeMidiOut.load() == nullptr)
        return false;

    auto& sender = midiOutSender;
    const double sampleRate = getSampleRate();

    // Every path keeps the order of each key: a block may be due before what earlier blocks
    // queued (a block sent at once, or a timed block after the host's clock jumped back), and a
    // note-off the sender put before its note-on would leave the note sounding on the port.
    auto pushBuffer = [&] (auto timeOfSample)
    {
        for (const auto metadata : buffer)
        {
            // SysEx and anything longer than three bytes does not go this way.
            if (metadata.data == nullptr || metadata.numBytes < 1 || metadata.numBytes > 3)
                continue;

            const double timeMs = timeOfSample (metadata.samplePosition);
            if (isQueueableTime (timeMs))
                sender.pushMessageInKeyOrder (timeMs, metadata.data, metadata.numBytes);
        }
    };

    if (immediate || isNonRealtime() || ! (sampleRate > 0.0))
    {
        // Due at once: the flush marker first (a stopped transport), then the block's messages.
        // Without room for the marker nothing of the block goes, so no note-off can overtake it.
        // A block without a position follows timed blocks that may have queued note-ons ahead
        // of the clock: its notes wait for those of their key, so a note-off never passes its
        // note-on.
        if (! flushFirst || sender.pushFlush (blockStartMs))
            pushBuffer ([this] (int) { return blockStartMs; });

        midiOutPredictedMs.store (0.0, std::memory_order_relaxed);
        return true;
    }

    // Timed: the block's events keep their sample spacing, placed from a base time that follows
    // the block clock plus the lead through a slow tracker, so jitter in the host's block calls
    // does not reach the port. A jump by more than the lead is followed at once, backwards too
    // (a host running blocks ahead of real time); each key's notes still leave in their order.
    const double msPerSample = 1000.0 / sampleRate;
    const double target = blockStartMs + midiOutLeadMs;
    const double predicted = midiOutPredictedMs.load (std::memory_order_relaxed);

    double base = target;
    if (predicted > 0.0)
    {
        const double drift = target - predicted;
        if (drift >= -midiOutLeadMs && drift <= midiOutLeadMs)
            base = predicted + 0.02 * drift;
    }

    midiOutPredictedMs.store (base, std::memory_order_relaxed);
    pushBuffer ([base, msPerSample] (int position) { return base + position * msPerSample; });
    midiOutPredictedMs.store (base + numSamples * msPerSample, std::memory_order_relaxed);
    return true;
}

void NewProjectAudioProcessor::sendBlockMidiToPort (juce::MidiBuffer& midi, int numSamples,
                                                    bool timed, bool flushFirst) noexcept
{
    // A port detached at any moment before the sender took the block leaves it to the host.
    if (queueMidiOut (midi, numSamples, ! timed, flushFirst))
        midi.clear();
}
