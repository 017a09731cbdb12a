// The live layer: overrides that a performance puts in place of parameters, and the gesture
// recorder that records what a performer does on a surface for some bars and replays it in a
// loop, in time with the host.
//
// Locking: the recorder's fields and the note sets are guarded by recorderLock. The surfaces'
// threads take it; the audio thread only ever tries it, and when a surface holds it the block
// leaves its part to the next block: bar-line transitions and replay wait one block (the state
// they depend on is compared, not consumed, so nothing is lost), a transport stop is remembered
// in recorderStopPending and served by the first block that gets the lock. Nothing the audio
// thread does here allocates: the recording, the note sets and the queue of replayed notes all
// have a fixed size.

#include "core/PluginProcessor.h"
#include "engine/EngineSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
using RecorderScopedLock = juce::SpinLock::ScopedLockType;

constexpr double beatTolerance = 0.000001;

/** The audio thread's hold on recorderLock: a try, never a wait. While it is held, the notes
    the recorder sends go to the replay queue the next block reads, not to the surfaces' queue. */
class AudioThreadRecorderLock
{
public:
    explicit AudioThreadRecorderLock (NewProjectAudioProcessor& p) noexcept
        : processor (p), held (p.recorderLock.tryEnter())
    {
        if (held)
            processor.recorderOnAudioThread = true;
    }

    ~AudioThreadRecorderLock()
    {
        if (held)
        {
            processor.recorderOnAudioThread = false;
            processor.recorderLock.exit();
        }
    }

    bool isHeld() const noexcept { return held; }

    AudioThreadRecorderLock (const AudioThreadRecorderLock&) = delete;
    AudioThreadRecorderLock& operator= (const AudioThreadRecorderLock&) = delete;

private:
    NewProjectAudioProcessor& processor;
    const bool held;
};

/** The override slot a value gesture replays into, or -1 for the other gesture types. */
int overrideSlotOf (int type) noexcept
{
    switch (type)
    {
        case GestureType::type:        return LiveOverrides::type;
        case GestureType::density:     return LiveOverrides::density;
        case GestureType::harmDensity: return LiveOverrides::harmDensity;
        case GestureType::weight:      return LiveOverrides::weight;
        case GestureType::root:        return LiveOverrides::root;
        case GestureType::stepCount:   return LiveOverrides::stepCount;
        case GestureType::accent:      return LiveOverrides::accent;
        case GestureType::gate:        return LiveOverrides::gate;
        default:                       return -1;
    }
}

/** A keyboard note of the live layer on channel 1. From the audio thread it joins the next
    block's input through the replay queue; from a surface thread it goes to the surfaces' queue. */
void sendLiveNote (NewProjectAudioProcessor& p, int note, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;

    const auto message = on ? juce::MidiMessage::noteOn (1, note, 0.8f)
                            : juce::MidiMessage::noteOff (1, note);

    if (p.recorderOnAudioThread)
    {
        const auto* data = message.getRawData();
        p.replayedNotes.push (data[0], data[1], data[2]);
        return;
    }

    auto stamped = message;
    stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    p.midiCollector.addMessageToQueue (stamped);
}

/** recordGestureEvent's work; the caller holds recorderLock. */
void appendGesture (NewProjectAudioProcessor& p, int type, int arg, int value) noexcept
{
    if (p.recorderState != RecorderState::Recording)
        return;

    const GestureEvent event { std::max (0.0, p.recorderBeat - p.recordStartBeat), type, arg, value };
    if (p.gestureEvents.append (event))
        p.recordedTypes |= uint32_t { 1 } << ((unsigned) type & 31u);
}

int roundedRaw (const std::atomic<float>* value, int lo, int hi) noexcept
{
    return juce::jlimit (lo, hi, (int) std::round (value->load (std::memory_order_relaxed)));
}

/** The notes sounding when a recording begins: the input notes the mode plays from, and the
    keys held on a surface. The input lists belong to the audio thread, which runs this. */
void collectRecordStartNotes (NewProjectAudioProcessor& p) noexcept
{
    auto& notes = p.recordStartNotes;
    notes.clear();

    const auto addNotes = [&notes] (const auto& list)
    {
        for (int i = 0; i < list.size(); ++i)
            notes.insert (list[i]);
    };

    // Pitch classes sound as the octave above middle C.
    const auto addPitchClasses = [&notes] (const auto& list)
    {
        for (int i = 0; i < list.size(); ++i)
            notes.insert (60 + quirn::pitchClassOf (list[i]));
    };

    switch ((int) p.engineSettings.mode)
    {
        case EngineMode::Bass:
            addNotes (p.heldInputNotes);
            addNotes (p.bassNotes);
            break;

        case EngineMode::Arp:
        case EngineMode::Counterpoint:
            addPitchClasses (p.heldPitchClasses);
            addPitchClasses (p.arpNotes);
            break;

        default:
            break;
    }

    p.surfaceHeldNotes.forEach ([&notes] (int n) { notes.insert (n); });
}

/** Armed to Recording, at the bar line `barStart`. The caller holds recorderLock. */
void startRecording (NewProjectAudioProcessor& p, double barStart) noexcept
{
    const auto& e = p.engineSettings;
    const auto& cache = p.paramCache;

    p.gestureEvents.clear();
    p.recordStartBeat = barStart;

    // What the loop restores at the start of every pass, in override slot order.
    p.startValues[LiveOverrides::type] = e.type;
    p.startValues[LiveOverrides::density] = e.density;
    p.startValues[LiveOverrides::harmDensity] = roundedRaw (cache.harmDensity, 1, 16);
    p.startValues[LiveOverrides::weight] = roundedRaw (cache.weight, 1, 16);
    p.startValues[LiveOverrides::root] = roundedRaw (cache.rootNote, 0, 11);
    p.startValues[LiveOverrides::stepCount] = e.stepCount;
    p.startValues[LiveOverrides::accent] = e.accent;
    p.startValues[LiveOverrides::gate] = e.gate;

    p.recordedTypes = 0;
    collectRecordStartNotes (p);
    p.surfaceLatchedNotes = p.recordStartNotes;
    p.recorderState = RecorderState::Recording;
}

/** Plays the events of the loop that are due at `beat`. The caller holds recorderLock. */
void replay (NewProjectAudioProcessor& p, double beat, bool jumpedBack) noexcept
{
    if (p.gestureEvents.empty() || ! (p.loopLengthBeats > 0.0))
        return;

    if (jumpedBack)
    {
        p.releaseLiveNotes();
        p.replayIndex = 0;
        p.loopStartBeat = beat;
    }

    double elapsed = beat - p.loopStartBeat;
    if (elapsed >= p.loopLengthBeats)
    {
        // A new pass: whatever the last one left sounding ends, and it starts from its restore
        // events again (however many passes the host skipped).
        p.releaseLiveNotes();
        p.replayIndex = 0;
        p.loopStartBeat += std::floor (elapsed / p.loopLengthBeats) * p.loopLengthBeats;
        elapsed = beat - p.loopStartBeat;
    }

    // At block granularity, never ahead of an event's beat.
    while (p.replayIndex < p.gestureEvents.size() && elapsed + 0.000000001 >= p.gestureEvents[p.replayIndex].beat)
        p.applyGestureEvent (p.gestureEvents[p.replayIndex++]);
}

/** stopGestureRecorder's work; the caller holds recorderLock. */
void stopRecorder (NewProjectAudioProcessor& p) noexcept
{
    p.recorderStopPending = false;
    p.releaseLiveNotes();

    const int state = p.recorderState;
    if (state == RecorderState::Playing || state == RecorderState::Cued)
        p.latchLiveOverrides();

    p.clearLiveOverrides();

    switch (state)
    {
        case RecorderState::Recording:
        case RecorderState::Closing:
            if (p.closeRecording (p.lastBarStart))
            {
                p.replayIndex = 0;
                p.recorderState = RecorderState::Stopped;
            }
            else
            {
                p.recorderState = RecorderState::Idle;
            }
            break;

        case RecorderState::Armed:
        case RecorderState::Playing:
        case RecorderState::Cued:
            p.recorderState = p.gestureEvents.empty() ? RecorderState::Idle : RecorderState::Stopped;
            break;

        default:
            break;
    }
}
} // namespace

//==================================================================================================
void NewProjectAudioProcessor::clearLiveOverrides() noexcept
{
    for (auto& slot : liveOverrides.slots)
        slot.exchange (-1);
}

void NewProjectAudioProcessor::latchLiveOverrides() noexcept
{
    for (int i = 0; i < LiveOverrides::numSlots; ++i)
        liveOverrides.latched[i].exchange (liveOverrides.slots[i].load());

    // Raised last, so the timer that sees the flag also sees the copies.
    liveOverrides.isLatched.exchange (true);
}

void NewProjectAudioProcessor::commitLatchedOverrides()
{
    for (int i = 0; i < LiveOverrides::numSlots; ++i)
    {
        const int32_t value = liveOverrides.latched[i].load();
        if (value >= 0)
            setParameterValue (LiveOverrides::parameterIds[i], (float) value);
    }
}

void NewProjectAudioProcessor::releaseLiveNotes() noexcept
{
    gestureNotes.forEach ([this] (int note) { sendLiveNote (*this, note, false); });
    gestureNotes.clear();
}

void NewProjectAudioProcessor::recordGestureEvent (int type, int arg, int value) noexcept
{
    const RecorderScopedLock lock (recorderLock);
    appendGesture (*this, type, arg, value);
}

void NewProjectAudioProcessor::applyGestureEvent (const GestureEvent& event) noexcept
{
    const int slot = overrideSlotOf (event.type);
    if (slot >= 0)
    {
        liveOverrides.slots[slot].exchange (event.arg);
        return;
    }

    if (event.type == GestureType::stepNote)
    {
        const int cell = quirn::wrapCell (engineSettings.offset, event.arg);
        // A surface edit replayed: it goes where the surfaces edit now. The replay is playback,
        // not an edit of the project (the edit itself was marked when the user made it).
        writeStepNote (editView.load(), cell, engineSettings.type - 1, juce::jlimit (0, 11, (int) event.value));
    }
    else if (event.type == GestureType::keyboardNote)
    {
        if (event.value == 1)
        {
            sendLiveNote (*this, event.arg, true);
            gestureNotes.insert (event.arg);
        }
        else if (event.value == 0)
        {
            sendLiveNote (*this, event.arg, false);
            gestureNotes.erase (event.arg);
        }
    }
}

//==================================================================================================
// The buttons. "Mark" remembers the bar in which the button was pressed, so that the change it
// asks for happens at the first block of a later bar.

namespace
{
// A button remembers the bar it was pressed in; the state it asks for starts at a later bar line.
void cueFromThisBar (NewProjectAudioProcessor& p, int state) noexcept
{
    p.cueBarStart = p.lastBarStart;
    p.recorderState = state;
}

// Leaving a replay ends its notes and its overrides; kept as latched values when asked.
void endReplay (NewProjectAudioProcessor& p, bool keepLatched) noexcept
{
    p.releaseLiveNotes();
    if (keepLatched)
        p.latchLiveOverrides();
    p.clearLiveOverrides();
}

// An armed recorder that never started goes back to where it came from.
int disarmed (bool hasEvents) noexcept
{
    return hasEvents ? RecorderState::Stopped : RecorderState::Idle;
}
} // namespace

void NewProjectAudioProcessor::recorderToggle() noexcept
{
    const RecorderScopedLock lock (recorderLock);
    const bool hasEvents = ! gestureEvents.empty();

    switch ((int) recorderState)
    {
        case RecorderState::Idle:
            cueFromThisBar (*this, RecorderState::Armed);
            break;

        case RecorderState::Armed:
            recorderState = disarmed (hasEvents);
            break;

        case RecorderState::Recording:
            cueFromThisBar (*this, RecorderState::Closing);
            break;

        case RecorderState::Closing:
            recorderState = RecorderState::Recording;
            break;

        case RecorderState::Playing:
            endReplay (*this, true);
            recorderState = RecorderState::Stopped;
            break;

        case RecorderState::Stopped:
            cueFromThisBar (*this, hasEvents ? RecorderState::Cued : RecorderState::Armed);
            break;

        case RecorderState::Cued:
            recorderState = RecorderState::Stopped;
            break;

        default:
            break;
    }
}

void NewProjectAudioProcessor::recorderRecord() noexcept
{
    const RecorderScopedLock lock (recorderLock);
    const bool hasEvents = ! gestureEvents.empty();

    switch ((int) recorderState)
    {
        case RecorderState::Idle:
        case RecorderState::Stopped:
            cueFromThisBar (*this, RecorderState::Armed);
            break;

        case RecorderState::Armed:
            recorderState = disarmed (hasEvents);
            break;

        case RecorderState::Recording:
        case RecorderState::Closing:
            cueFromThisBar (*this, RecorderState::Closing);
            break;

        case RecorderState::Playing:
        case RecorderState::Cued:
            endReplay (*this, false);
            cueFromThisBar (*this, RecorderState::Armed);
            break;

        default:
            break;
    }
}

void NewProjectAudioProcessor::recorderPlay() noexcept
{
    const RecorderScopedLock lock (recorderLock);
    const bool hasEvents = ! gestureEvents.empty();

    switch ((int) recorderState)
    {
        case RecorderState::Idle:
        case RecorderState::Stopped:
        case RecorderState::Cued:
            if (hasEvents)
                cueFromThisBar (*this, RecorderState::Cued);
            break;

        case RecorderState::Armed:
            recorderState = disarmed (hasEvents);
            break;

        case RecorderState::Recording:
        case RecorderState::Closing:
            cueFromThisBar (*this, RecorderState::Closing);
            break;

        case RecorderState::Playing:
            if (hasEvents)
            {
                endReplay (*this, true);
                recorderState = RecorderState::Stopped;
            }
            break;

        default:
            break;
    }
}

void NewProjectAudioProcessor::stopLivePerformance() noexcept
{
    const RecorderScopedLock lock (recorderLock);

    // The clear action drops the overrides without latching: the parameters keep their values.
    releaseLiveNotes();
    clearLiveOverrides();
    gestureEvents.clear();
    surfaceLatchedNotes.clear();
    recordStartNotes.clear();
    surfaceHeldNotes.clear();
    recorderState = RecorderState::Idle;
}

//==================================================================================================
bool NewProjectAudioProcessor::closeRecording (double endBeat) noexcept
{
    // Every pass begins by putting the recorded controls back where they stood when recording
    // began, and by pressing the keys that sounded then.
    GestureEvent restore[GestureList::restoreCapacity];
    size_t count = 0;

    for (int type : { GestureType::type, GestureType::density, GestureType::harmDensity, GestureType::weight,
                      GestureType::root, GestureType::stepCount, GestureType::accent, GestureType::gate })
        if ((recordedTypes & (uint32_t { 1 } << type)) != 0)
            restore[count++] = { 0.0, type, startValues[overrideSlotOf (type)], 0 };

    if ((recordedTypes & (uint32_t { 1 } << GestureType::keyboardNote)) != 0)
        recordStartNotes.forEach ([&] (int note) { restore[count++] = { 0.0, GestureType::keyboardNote, note, 1 }; });

    gestureEvents.prepend (restore, count);

    if (gestureEvents.empty())
        return false;

    // Whole bars, at least one; a length a hair above a bar line (beat arithmetic) stays on it.
    const double bar = barLengthBeats;
    const double bars = std::ceil (std::max (bar, endBeat - recordStartBeat) / bar - beatTolerance);
    loopLengthBeats = std::max (1.0, bars) * bar;
    replayIndex = 0;
    return true;
}

void NewProjectAudioProcessor::stopGestureRecorder() noexcept
{
    const AudioThreadRecorderLock lock (*this);
    if (! lock.isHeld())
    {
        recorderStopPending = true;
        return;
    }

    stopRecorder (*this);
}

void NewProjectAudioProcessor::advanceGestureRecorder (double beat, double barStart, double barLength) noexcept
{
    const AudioThreadRecorderLock lock (*this);
    if (! lock.isHeld())
        return;

    // A transport stop that found the lock held is served before anything moves on.
    if (recorderStopPending)
        stopRecorder (*this);

    const bool jumpedBack = recorderBeat - beatTolerance > beat;
    recorderBeat = beat;
    barLengthBeats = barLength > 0.0 ? barLength : 4.0;

    const bool newBar = std::abs (barStart - cueBarStart) > beatTolerance;

    if (jumpedBack || newBar)
    {
        switch ((int) recorderState)
        {
            case RecorderState::Armed:
                startRecording (*this, barStart);
                break;

            case RecorderState::Closing:
                if (jumpedBack || std::abs (barStart - recordStartBeat) > beatTolerance)
                {
                    if (closeRecording (barStart))
                    {
                        recorderState = RecorderState::Playing;
                        loopStartBeat = barStart;
                    }
                    else
                    {
                        recorderState = RecorderState::Idle;
                    }
                }
                break;

            case RecorderState::Cued:
                // The replay itself begins with the next block.
                recorderState = RecorderState::Playing;
                replayIndex = 0;
                loopStartBeat = barStart;
                break;

            case RecorderState::Playing:
                replay (*this, beat, jumpedBack);
                break;

            default:
                break;
        }
    }
    else if (recorderState == RecorderState::Playing)
    {
        replay (*this, beat, false);
    }

    lastBarStart = barStart;
}

//==================================================================================================
void NewProjectAudioProcessor::playSurfaceNote (int note, bool down) noexcept
{
    if (note < 0 || note > 127)
        return;

    // Outside Algo mode the surface keyboard feeds the held notes the modes play from: a chord
    // stays latched until the first key pressed after all keys were released.
    if (engineSettings.mode != EngineMode::Algo)
    {
        const RecorderScopedLock lock (recorderLock);

        if (down)
        {
            const bool noneHeld = surfaceHeldNotes.empty();
            surfaceHeldNotes.insert (note);

            if (noneHeld)
            {
                surfaceLatchedNotes.forEach ([this] (int latched) { appendGesture (*this, GestureType::keyboardNote, latched, 0); });
                surfaceLatchedNotes.clear();
            }

            surfaceLatchedNotes.insert (note);
            appendGesture (*this, GestureType::keyboardNote, note, 1);
        }
        else
        {
            surfaceHeldNotes.erase (note);
            appendGesture (*this, GestureType::keyboardNote, note, 0);
        }
    }

    auto message = down ? juce::MidiMessage::noteOn (1, note, 0.8f) : juce::MidiMessage::noteOff (1, note);
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    midiCollector.addMessageToQueue (message);
}

//==================================================================================================
void NewProjectAudioProcessor::followGestureBars() noexcept
{
    const auto& t = blockTransport;
    const double p = t.ppq;

    double barLength = t.hasTimeSignature ? 4.0 / std::max (t.denominator, 1) * t.numerator : 4.0;
    if (! (barLength > 0.0))
        barLength = 4.0;

    // Bars are counted from where the transport started; a host loop backwards adds its jump,
    // so the recorder's beat keeps running on.
    if (! gestureBarsFollowed)
    {
        gestureBarOrigin = t.hasLastBarStart ? t.lastBarStart : std::floor (p / barLength) * barLength;
        gestureJumpBeats = 0.0;
        gestureBarsFollowed = true;
    }
    else if (p < gestureLastPpq - beatTolerance)
    {
        gestureJumpBeats += gestureLastPpq - p;
    }

    gestureLastPpq = p;

    const double beat = gestureJumpBeats + p;
    const double barStart = gestureBarOrigin + std::floor ((beat - gestureBarOrigin) / barLength) * barLength;
    advanceGestureRecorder (beat, barStart, barLength);
}

void NewProjectAudioProcessor::takeReplayedNotes (juce::MidiBuffer& buffer) noexcept
{
    for (int i = 0; i < replayedNotes.size(); ++i)
    {
        const auto& m = replayedNotes[i];
        const juce::uint8 bytes[] = { m.status, m.note, m.velocity };
        buffer.addEvent (bytes, 3, 0);
    }

    replayedNotes.clear();
}

void NewProjectAudioProcessor::prepareLiveLayer()
{
    // A block takes at most a full queue of surface notes and a full queue of replayed notes
    // into this buffer, every one at most 3 bytes. The buffer stores each with its sample
    // position (int32) and size (uint16); with room for both queues full, and a little more in
    // case the framework's event header grows, the audio thread never grows it.
    constexpr size_t bytesPerNote = sizeof (int32_t) + sizeof (uint16_t) + 3;
    constexpr size_t notes = SurfaceNoteQueue::capacity + (size_t) ReplayedNoteQueue::capacity;
    constexpr size_t headroom = 256;
    collectorMessages.ensureSize (notes * bytesPerNote + headroom);
}
