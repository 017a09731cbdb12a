// One CLAP plug-in instance around one juce::AudioProcessor, plus the entry/factory tables.
//
// Threads: the host's main thread calls init/destroy/activate/params/state/timers/fds; the
// audio thread calls start/stop/reset/process (and params.flush while active). The processor
// may report parameter changes from any thread; those go through a lock-free queue that the
// audio thread (process) or whoever calls params.flush drains into the host's event list.
// Every GUI call is the main thread's; made from any other it is refused. A change to the state
// outside the parameters may be reported on any thread; the host hears of it (clap.state's
// mark_dirty) from the main-thread timer tick, once per tick at most.

#include "clap/ClapAdapter.h"
#include "clap/ClapX11.h"
#include "clap/ParameterWindows.h"
#include "clap/StateBlockLoader.h"
#include "clap/StateChangeSource.h"
#include "core/BoundedMpscQueue.h"
#include "core/CoreSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>   // the internal event-loop header below uses it without including it
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace juce
{
// Defined by juce_events on Linux; 7.0.5 has no public declaration. Runs the callbacks of every
// ready fd (the message queue's socket among them) and returns false once nothing was ready.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quirnclap
{
namespace
{
using namespace clapabi;

constexpr Id kAudioInputPortId = 0;
constexpr Id kAudioOutputPortId = 1;
constexpr Id kNoteInputPortId = 0;
constexpr Id kNoteOutputPortId = 1;
constexpr uint32_t kMessagePumpPeriodMs = 20;

// ----------------------------------------------------------------------------- event queue
/** A change the processor reported, waiting to be sent to the host. */
struct PendingParamEvent
{
    uint16_t type = kEventParamValue;   // value, gesture begin or gesture end
    uint32_t recordIndex = 0;
    float value = 0;
};

/** Pushing never allocates or blocks: a full queue drops the event. Each producer's events come
    out in the order it pushed them, which keeps gesture begin/value/end together. */
using ParamEventQueue = BoundedMpscQueue<PendingParamEvent, 4096>;

// ----------------------------------------------------------------------------- helpers
template <typename Ext>
const Ext* hostExtension (const Host* host, const char* id)
{
    return host->getExtension != nullptr ? static_cast<const Ext*> (host->getExtension (host, id)) : nullptr;
}

double fromBeatTime (int64_t t) { return (double) t / (double) kBeatTimeFactor; }

double fromSecTime (int64_t t)  { return (double) t / (double) kSecTimeFactor; }

/** Marks the calling thread as "inside an audio-thread callback" of one instance for a scope.
    Parameter changes reported on that thread are then delivered by the drain that follows
    instead of through request_flush, which the audio thread must not call. */
class AudioCallbackScope
{
public:
    explicit AudioCallbackScope (std::atomic<juce::Thread::ThreadID>& t) : thread (t)
    {
        thread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    }
    ~AudioCallbackScope() { thread.store (nullptr, std::memory_order_relaxed); }

private:
    std::atomic<juce::Thread::ThreadID>& thread;
};

/** The host's main thread runs JUCE's message loop (timer and fd callbacks), so it has to be
    JUCE's message thread. It normally already is (it called create_plugin); if a host created
    the instance elsewhere, adopt the main thread so MessageManagerLock cannot deadlock. */
void adoptMessageThread()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (! mm->isThisTheMessageThread())
            mm->setCurrentThreadAsMessageThread();
}

// ----------------------------------------------------------------------------- the instance
class ClapPlugin final : private juce::AudioProcessorListener,
                         private juce::AudioPlayHead,
                         private juce::LinuxEventLoopInternal::Listener
{
public:
    /** Null if the processor could not be made. */
    static const Plugin* create (const PluginDescriptor& descriptor, const ProcessorCreator& makeProcessor,
                                 const Host* host)
    {
        std::unique_ptr<ClapPlugin> instance (new ClapPlugin (descriptor, host));

        if (! instance->attach (makeProcessor ? makeProcessor() : nullptr))
            return nullptr;

        return &instance.release()->plugin;
    }

    ~ClapPlugin() override
    {
        // A host may destroy the instance with its editor still open; the editor refers to the
        // processor, so it goes first.
        destroyGui();

        if (listeningForFds)
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

        for (auto fd : fdsGivenToHost)
            hostFds->unregisterFd (host, fd);

        if (timerRegistered)
            hostTimers->unregisterTimer (host, timerId);

        if (processor != nullptr)
        {
            processor->removeListener (this);
            processor->setPlayHead (nullptr);
            processor.reset();
        }
    }

private:
    // The JUCE runtime (MessageManager, its event loop) must exist before the processor is made
    // and outlive everything else here: first member, so constructed first and destroyed last.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    struct ParamRecord
    {
        juce::AudioProcessorParameter* param = nullptr;
        Id id = 0;
        uint32_t index = 0;
        bool window = false;   // a window onto a value kept elsewhere: every host write reaches it
    };

    Plugin plugin {};
    const Host* const host;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<ParamRecord> records;                          // in JUCE parameter order
    std::vector<std::pair<Id, uint32_t>> recordsById;          // sorted, for lookups by id

    /** What the host has heard of one parameter, beside its record (which must stay copyable:
        the host holds pointers into the records as cookies). A host may count every value the
        plug-in reports as an edit of the project, and one that stores the value a gesture ended
        on reads a gesture without a value as a write of nothing (zero): so a value the host
        already has is not reported again, and a gesture is reported only once a value comes. */
    struct HostView
    {
        std::atomic<float> value { 0.0f };         // the last value the host set or was told
        std::atomic<bool> inGesture { false };     // the processor began a gesture...
        std::atomic<bool> gestureTold { false };   // ...and the host has been told of its begin
    };
    std::unique_ptr<HostView[]> hostView;

    HostView* hostViewOf (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, (int) records.size()) ? &hostView[(size_t) index] : nullptr;
    }

    // host extensions (set in init; params may be read from any thread)
    std::atomic<const HostParams*> hostParams { nullptr };
    const HostTimerSupport* hostTimers = nullptr;
    const HostPosixFdSupport* hostFds = nullptr;

    // processing state
    bool active = false;
    double sampleRate = 0;
    uint32_t maxFrames = 0;
    juce::MidiBuffer midi;
    size_t reservedMidiBytes = 0;       // the room reserved in midi at activation
    juce::AudioBuffer<float> scratch;   // stands in for channels the host did not provide
    juce::AudioBuffer<float> ioBuffer;  // refers to the host's (or scratch) channels, never owns
    EventTransport transport {};
    bool hasTransport = false;

    // plug-in -> host parameter traffic
    ParamEventQueue toHost;
    std::atomic<bool> flushRequested { false };
    std::atomic<juce::Thread::ThreadID> audioCallbackThread { nullptr };
    // The parameter the host is setting right now and on which thread: its synchronous echo
    // through the processor's listeners must not go back to the host.
    std::atomic<int> hostSetIndex { -1 };
    std::atomic<juce::Thread::ThreadID> hostSetThread { nullptr };
    // The thread loading a state the host gave (the main thread), while it does.
    std::atomic<juce::Thread::ThreadID> loadingStateOn { nullptr };

    // unsaved changes: the processor's count of them (when it keeps one) and JUCE's own report,
    // raised on whatever thread the processor reports from; the timer tick tells the host
    const HostState* hostState = nullptr;
    StateChangeSource* stateChanges = nullptr;
    ParameterWindows* windows = nullptr;   // set when the processor has window parameters
    uint32_t stateChangesSeen = 0;
    std::atomic<bool> nonParameterStateChanged { false };

    // message loop
    juce::Thread::ThreadID mainThread = nullptr;
    bool timerRegistered = false;
    Id timerId = kInvalidId;
    bool listeningForFds = false;
    std::vector<int> fdsGivenToHost;
    std::atomic<bool> fdResyncPending { false };

    // editor window
    /** What the host's window holds: the owner and parent of the editor, sized to the editor's
        bounds in it (which include the host scale the editor is drawn at). */
    struct GuiHolder final : juce::Component
    {
        explicit GuiHolder (ClapPlugin& o) : owner (o) {}

        void childBoundsChanged (juce::Component* child) override
        {
            if (editor != nullptr && child == editor.get())
                owner.editorBoundsChanged();
        }

        /** A press brings our window to the front just before JUCE turns the press's place in
            the window into a place on the screen, which it keeps for the whole gesture and maps
            back into the window at every drag. It maps through a screen position of the host's
            window that it reads again only on some events of our window, and a host that moves
            its window sends ours none of them: the press would be taken where the window had
            been, and once the first resize of a corner drag re-read the position, the drag
            would come out short or long by the distance moved (a menu would open where its
            control had been, two clicks would be too far apart for a double-click). So the
            position is read again here, before the press is. */
        void broughtToFront() override
        {
            if (auto* peer = getPeer(); peer != nullptr && hostWindow != 0)
                x11RereadHostWindowPosition (peer->getNativeHandle(), hostWindow);
        }

        ClapPlugin& owner;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        unsigned long hostWindow = 0;   // the host's window that holds ours (set_parent)
    };

    std::unique_ptr<GuiHolder> gui;
    const HostGui* hostGui = nullptr;
    double guiScale = 1.0;       // the host's scale (set_scale)
    bool fittingGui = false;     // the adapter is sizing holder or editor itself

    ClapPlugin (const PluginDescriptor& descriptor, const Host* h) : host (h)
    {
        plugin.desc = &descriptor;
        plugin.pluginData = this;
        plugin.init = [] (const Plugin* p) { return self (p).init(); };
        plugin.destroy = [] (const Plugin* p) { delete &self (p); };
        plugin.activate = [] (const Plugin* p, double sr, uint32_t minF, uint32_t maxF) { return self (p).activate (sr, minF, maxF); };
        plugin.deactivate = [] (const Plugin* p) { self (p).deactivate(); };
        plugin.startProcessing = [] (const Plugin* p) { return self (p).active; };
        plugin.stopProcessing = [] (const Plugin*) {};
        plugin.reset = [] (const Plugin* p) { self (p).reset(); };
        plugin.process = [] (const Plugin* p, const Process* pr) { return self (p).process (pr); };
        plugin.getExtension = [] (const Plugin* p, const char* id) { return self (p).extension (id); };
        plugin.onMainThread = [] (const Plugin* p) { self (p).onMainThread(); };
    }

    static ClapPlugin& self (const Plugin* p) { return *static_cast<ClapPlugin*> (p->pluginData); }

    bool attach (juce::AudioProcessor* newProcessor)
    {
        if (newProcessor == nullptr)
            return false;

        processor.reset (newProcessor);
        processor->setRateAndBufferSizeDetails (0, 0);
        processor->setPlayHead (this);

        const auto& params = processor->getParameters();
        windows = dynamic_cast<ParameterWindows*> (newProcessor);

        for (int i = 0; i < params.size(); ++i)
        {
            auto* param = params[i];
            // The numeric id is the string hash of the JUCE parameter ID, so it stays the same
            // across versions as long as the ID does; parameters without an ID use their index.
            const auto key = [&] {
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
                    return withId->paramID;
                return juce::String (i);
            }();
            const auto id = (Id) key.hashCode();
            records.push_back ({ param, id, (uint32_t) i, windows != nullptr && windows->isWindowParameter (i) });
            recordsById.emplace_back (id, (uint32_t) i);
        }

        hostView = std::make_unique<HostView[]> (records.size());
        for (const auto& r : records)
            hostView[r.index].value.store (r.param->getValue(), std::memory_order_relaxed);

        // Two IDs hashing alike would make one of them unreachable by id.
        std::sort (recordsById.begin(), recordsById.end());
        jassert (std::adjacent_find (recordsById.begin(), recordsById.end(),
                                     [] (auto& a, auto& b) { return a.first == b.first; }) == recordsById.end());

        stateChanges = dynamic_cast<StateChangeSource*> (processor.get());
        processor->addListener (this);
        return true;
    }

    // ------------------------------------------------------------------------- lifecycle
    bool init()
    {
        if (mainThread != nullptr)
            return true;   // a second init would register everything twice

        mainThread = juce::Thread::getCurrentThreadId();
        adoptMessageThread();
        hostParams.store (hostExtension<HostParams> (host, kExtParams));

        hostTimers = hostExtension<HostTimerSupport> (host, kExtTimerSupport);
        if (hostTimers != nullptr && hostTimers->registerTimer != nullptr && hostTimers->unregisterTimer != nullptr)
            timerRegistered = hostTimers->registerTimer (host, kMessagePumpPeriodMs, &timerId);

        hostGui = hostExtension<HostGui> (host, kExtGui);

        // What the processor did before the host could hear of it is part of the new instance.
        hostState = hostExtension<HostState> (host, kExtState);
        if (stateChanges != nullptr)
            stateChangesSeen = stateChanges->pollStateChangeCount();
        nonParameterStateChanged.store (false);

        hostFds = hostExtension<HostPosixFdSupport> (host, kExtPosixFdSupport);
        if (hostFds != nullptr && hostFds->registerFd != nullptr && hostFds->unregisterFd != nullptr)
        {
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            listeningForFds = true;
            syncFdsWithHost();   // the message queue's fd exists already; no change will announce it
        }

        return true;
    }

    bool activate (double newSampleRate, uint32_t, uint32_t newMaxFrames)
    {
        if (active || ! std::isfinite (newSampleRate) || newSampleRate <= 0 || newMaxFrames == 0)
            return false;

        sampleRate = newSampleRate;
        maxFrames = std::min<uint32_t> (newMaxFrames, (uint32_t) std::numeric_limits<int>::max());
        processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
        processor->prepareToPlay (sampleRate, (int) maxFrames);

        // Everything process needs is allocated here, so the audio thread never allocates.
        // The processor swaps its own output buffer with this one every block, so this one needs
        // the room the processor gives its own.
        reservedMidiBytes = std::max<size_t> (16384, 4 * (size_t) maxFrames);
        midi.ensureSize (reservedMidiBytes);
        scratch.setSize (2, (int) maxFrames, false, true, false);
        active = true;
        return true;
    }

    void deactivate()
    {
        active = false;   // the processor stays prepared

        // Changes the processor made in the last block wait for the next process; with none to
        // come, the host is asked to flush them now.
        const auto* params = hostParams.load();
        if (toHost.hasReadyItem() && params != nullptr && params->requestFlush != nullptr
            && ! flushRequested.exchange (true))
            params->requestFlush (host);
    }

    void reset()
    {
        const AudioCallbackScope scope (audioCallbackThread);
        midi.clear();
        processor->reset();
    }

    // ------------------------------------------------------------------------- process
    ProcessStatus process (const Process* p)
    {
        if (! active || p == nullptr || p->framesCount > maxFrames)
            return kProcessError;

        const AudioCallbackScope scope (audioCallbackThread);
        const juce::ScopedNoDenormals noDenormals;
        const auto frames = p->framesCount;

        sendQueuedChangesToHost (p->outEvents);

        hasTransport = p->transport != nullptr;
        if (hasTransport)
            transport = *p->transport;

        readInputEvents (p->inEvents, frames, true);
        prepareAudio (*p, frames);

        if (processor->isSuspended())
        {
            ioBuffer.clear();
            midi.clear();
        }
        else
        {
            processor->processBlock (ioBuffer, midi);
        }

        writeMidiOutput (p->outEvents, frames);
        midi.clear();
        return kProcessContinue;
    }

    /** Points ioBuffer at two output channels holding the input, copying only when the host
        did not process in place. Missing host channels are replaced by the scratch buffer. */
    void prepareAudio (const Process& p, uint32_t frames)
    {
        const auto hostChannel = [] (const AudioBuffer* buffers, uint32_t count, int ch) -> float* {
            if (buffers == nullptr || count == 0 || buffers->data32 == nullptr || (uint32_t) ch >= buffers->channelCount)
                return nullptr;
            return buffers->data32[ch];
        };

        float* channels[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = hostChannel (p.audioOutputs, p.audioOutputsCount, ch);
            const auto* in = hostChannel (p.audioInputs, p.audioInputsCount, ch);

            if (out == nullptr)
                out = scratch.getWritePointer (ch);

            if (in == nullptr)
                juce::FloatVectorOperations::clear (out, (int) frames);
            else if (in != out)
                juce::FloatVectorOperations::copy (out, in, (int) frames);

            channels[ch] = out;
        }

        ioBuffer.setDataToReferTo (channels, 2, (int) frames);
    }

    /** Host events into the MidiBuffer and parameters. `withNotes` is false for params.flush,
        which carries only parameter values. */
    void readInputEvents (const InputEvents* in, uint32_t frames, bool withNotes)
    {
        const auto count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0;

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* h = in->get (in, i);

            if (h == nullptr || h->spaceId != kCoreEventSpace)
                continue;

            const auto time = (int) std::min (h->time, frames > 0 ? frames - 1 : 0);

            if (h->type == kEventParamValue && h->size >= sizeof (EventParamValue))
                applyHostValue (*reinterpret_cast<const EventParamValue*> (h));
            else if (withNotes)
                addMidiInput (*h, time);
        }
    }

    void addMidiInput (const EventHeader& h, int time)
    {
        switch (h.type)
        {
            case kEventNoteOn:
            case kEventNoteOff:
            {
                if (h.size < sizeof (EventNote))
                    return;

                const auto& e = reinterpret_cast<const EventNote&> (h);

                if (! juce::isPositiveAndBelow (e.channel, 16) || ! juce::isPositiveAndBelow (e.key, 128))
                    return;

                if (h.type == kEventNoteOff)
                {
                    midi.addEvent (juce::MidiMessage::noteOff (e.channel + 1, e.key, (float) e.velocity), time);
                }
                else
                {
                    // A CLAP note-on is a note-on whatever its velocity; MIDI velocity 0 would
                    // turn it into a note-off, so the softest note-on is velocity 1.
                    const auto velocity = (juce::uint8) juce::jlimit (1, 127, juce::roundToInt (e.velocity * 127.0));
                    midi.addEvent (juce::MidiMessage::noteOn (e.channel + 1, e.key, velocity), time);
                }
                return;
            }

            case kEventMidi:
            {
                if (h.size < sizeof (EventMidi))
                    return;

                const auto& e = reinterpret_cast<const EventMidi&> (h);
                const auto status = e.data[0];

                // Data bytes (running status) and SysEx framing cannot stand alone in 3 bytes.
                if (status < 0x80 || status == 0xf0 || status == 0xf7)
                    return;

                midi.addEvent (e.data, juce::MidiMessage::getMessageLengthFromFirstByte (status), time);
                return;
            }

            case kEventMidiSysex:
            {
                if (h.size < sizeof (EventMidiSysex))
                    return;

                const auto& e = reinterpret_cast<const EventMidiSysex&> (h);

                // Only what fits the room reserved at activation: the buffer growing here would
                // allocate on the audio thread. A SysEx too long for it is dropped.
                if (e.buffer != nullptr && e.size > 0 && fitsReservedMidi (e.size))
                    midi.addEvent (e.buffer, (int) e.size, time);
                return;
            }

            default:
                return;   // choke, expression, MIDI 2, transport updates: not used by JUCE processors
        }
    }

    /** True when a message of `bytes` fits the room reserved at activation beside what the
        buffer holds already (a stored event is its bytes after a 4-byte position and a 2-byte
        length), so adding it cannot make the buffer grow. */
    bool fitsReservedMidi (uint32_t bytes) const noexcept
    {
        const auto used = (size_t) midi.data.size();
        return used <= reservedMidiBytes && (size_t) bytes + sizeof (int32_t) + sizeof (uint16_t) <= reservedMidiBytes - used;
    }

    /** Every 2- and 3-byte message goes out as raw MIDI in time order. SysEx and 1-byte
        system messages stay inside (hosts handle them inconsistently). */
    void writeMidiOutput (const OutputEvents* out, uint32_t frames)
    {
        if (out == nullptr || out->tryPush == nullptr)
            return;

        for (const auto meta : midi)
        {
            if ((meta.numBytes != 2 && meta.numBytes != 3) || meta.data[0] < 0x80 || meta.data[0] == 0xf0)
                continue;

            EventMidi e {};
            e.header.size = sizeof (EventMidi);
            e.header.time = (uint32_t) juce::jlimit (0, frames > 0 ? (int) frames - 1 : 0, meta.samplePosition);
            e.header.spaceId = kCoreEventSpace;
            e.header.type = kEventMidi;
            e.portIndex = 0;
            std::memcpy (e.data, meta.data, (size_t) meta.numBytes);
            out->tryPush (out, &e.header);
        }
    }

    // ------------------------------------------------------------------------- transport
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasTransport)
            return {};

        const auto& t = transport;
        PositionInfo info;

        if ((t.flags & kTransportHasTempo) != 0)
            info.setBpm (t.tempo);

        if ((t.flags & kTransportHasTimeSignature) != 0)
            info.setTimeSignature (TimeSignature { (int) t.tsigNum, (int) t.tsigDenom });

        if ((t.flags & kTransportHasBeatsTimeline) != 0)
        {
            info.setBarCount (t.barNumber);
            info.setPpqPosition (fromBeatTime (t.songPosBeats));
            info.setPpqPositionOfLastBarStart (fromBeatTime (t.barStart));
            info.setLoopPoints (LoopPoints { fromBeatTime (t.loopStartBeats), fromBeatTime (t.loopEndBeats) });
        }

        if ((t.flags & kTransportHasSecondsTimeline) != 0)
        {
            const auto seconds = fromSecTime (t.songPosSeconds);
            info.setTimeInSeconds (seconds);
            info.setTimeInSamples ((int64_t) std::llround (seconds * sampleRate));
        }

        info.setIsPlaying ((t.flags & kTransportIsPlaying) != 0);
        info.setIsRecording ((t.flags & kTransportIsRecording) != 0);
        info.setIsLooping ((t.flags & kTransportIsLoopActive) != 0);
        return info;
    }

    // ------------------------------------------------------------------------- parameters
    const ParamRecord* findRecord (Id id) const
    {
        const auto it = std::lower_bound (recordsById.begin(), recordsById.end(), std::make_pair (id, 0u));
        return it != recordsById.end() && it->first == id ? &records[it->second] : nullptr;
    }

    /** The host echoes our cookie (or passes null); trust it only if it is one of ours. */
    const ParamRecord* findRecord (const void* cookie, Id id) const
    {
        const auto offset = reinterpret_cast<std::uintptr_t> (cookie) - reinterpret_cast<std::uintptr_t> (records.data());

        if (cookie != nullptr && offset < records.size() * sizeof (ParamRecord) && offset % sizeof (ParamRecord) == 0)
        {
            const auto& r = records[offset / sizeof (ParamRecord)];
            if (r.id == id)
                return &r;
        }

        return findRecord (id);
    }

    void applyHostValue (const EventParamValue& e)
    {
        const auto* r = findRecord (e.cookie, e.paramId);
        if (r == nullptr)
            return;

        // NaN would be stored, handed back to the host and saved; infinity is no value either.
        if (! std::isfinite (e.value))
            return;

        // A value the parameter has already changes nothing, unless the parameter is a window
        // whose value may be older than what it shows: the host means what it writes there.
        const auto value = (float) juce::jlimit (0.0, 1.0, e.value);
        if (r->param->getValue() == value)
        {
            if (r->window)
                windows->applyWindowValueAgain ((int) r->index);
            return;
        }

        hostView[r->index].value.store (value, std::memory_order_relaxed);
        hostSetThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        hostSetIndex.store ((int) r->index, std::memory_order_relaxed);
        r->param->setValue (value);
        r->param->sendValueChangedMessageToListeners (value);
        hostSetIndex.store (-1, std::memory_order_relaxed);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == hostSetIndex.load (std::memory_order_relaxed)
            && hostSetThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
            return;   // our own echo of a host change

        auto* view = hostViewOf (index);
        if (view == nullptr)
            return;

        // A parameter set to the value the host already has changed nothing the host keeps.
        if (view->value.exchange (value, std::memory_order_relaxed) == value)
            return;

        if (loadingStateOn.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
            return;

        if (view->inGesture.load (std::memory_order_relaxed) && ! view->gestureTold.exchange (true))
            queueForHost (kEventParamGestureBegin, index, 0);

        queueForHost (kEventParamValue, index, value);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        // Told when its first value comes: a press that changes nothing is no edit.
        if (auto* view = hostViewOf (index))
        {
            view->gestureTold.store (false, std::memory_order_relaxed);
            view->inGesture.store (true, std::memory_order_relaxed);
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        auto* view = hostViewOf (index);
        if (view == nullptr)
            return;

        view->inGesture.store (false, std::memory_order_relaxed);
        if (view->gestureTold.exchange (false))
            queueForHost (kEventParamGestureEnd, index, 0);
    }

    /** Any thread: only raises a flag for the next timer tick. */
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            nonParameterStateChanged.store (true);
    }

    /** Main thread, once per timer tick: one mark_dirty for everything that changed since the
        last tick. A host without clap.state (or without mark_dirty) is simply not told. */
    void tellHostOfStateChanges()
    {
        bool changed = nonParameterStateChanged.exchange (false);

        if (stateChanges != nullptr)
        {
            const auto count = stateChanges->pollStateChangeCount();
            changed = changed || count != stateChangesSeen;
            stateChangesSeen = count;
        }

        if (changed && hostState != nullptr && hostState->markDirty != nullptr)
            hostState->markDirty (host);
    }

    /** Any thread. Never allocates or blocks. */
    void queueForHost (uint16_t type, int index, float value)
    {
        if (! juce::isPositiveAndBelow (index, (int) records.size()))
            return;

        if (! toHost.push ({ type, (uint32_t) index, value }))
            return;   // the host has not drained for 4096 changes: drop rather than block

        // Inside an audio callback the change goes out with this block's drain (next process or
        // flush). Anywhere else the host has to be asked to call us; once per drain is enough.
        if (audioCallbackThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
            return;

        const auto* params = hostParams.load();
        if (params != nullptr && params->requestFlush != nullptr && ! flushRequested.exchange (true))
            params->requestFlush (host);
    }

    void sendQueuedChangesToHost (const OutputEvents* out)
    {
        // Cleared before popping: a change queued after this point asks for a new flush.
        flushRequested.store (false);

        const auto canPush = out != nullptr && out->tryPush != nullptr;
        PendingParamEvent e;

        while (toHost.pop (e))
        {
            if (! canPush)
                continue;

            const auto& r = records[e.recordIndex];

            if (e.type == kEventParamValue)
            {
                const auto v = makeParamValueEvent (0, r.id, const_cast<ParamRecord*> (&r), e.value);
                out->tryPush (out, &v.header);
            }
            else
            {
                EventParamGesture g {};
                g.header = { sizeof (EventParamGesture), 0, kCoreEventSpace, e.type, 0 };
                g.paramId = r.id;
                out->tryPush (out, &g.header);
            }
        }
    }

    void flushParams (const InputEvents* in, const OutputEvents* out)
    {
        const AudioCallbackScope scope (audioCallbackThread);
        readInputEvents (in, 0, false);
        // What was waiting, and whatever the processor did in response to those values, goes
        // out now (in the order it was queued), not a block later.
        sendQueuedChangesToHost (out);
    }

    bool paramInfo (uint32_t index, ParamInfo* info) const
    {
        if (info == nullptr || index >= records.size())
            return false;

        const auto& r = records[index];
        *info = {};
        info->id = r.id;
        info->flags = (r.param->isAutomatable() ? kParamIsAutomatable : 0u)
                    | (r.param->isBoolean() ? kParamIsStepped : 0u);
        info->cookie = const_cast<ParamRecord*> (&r);
        r.param->getName ((int) kNameSize - 1).copyToUTF8 (info->name, kNameSize);
        info->minValue = 0.0;   // the host sees JUCE's normalised values
        info->maxValue = 1.0;
        info->defaultValue = r.param->getDefaultValue();
        return true;
    }

    bool valueToText (Id id, double value, char* out, uint32_t capacity) const
    {
        const auto* r = findRecord (id);
        if (r == nullptr || out == nullptr || capacity == 0 || ! std::isfinite (value))
            return false;

        // The parameters' text functions convert to whole numbers: only values in range reach them.
        value = juce::jlimit (0.0, 1.0, value);

        const auto maxLength = (int) std::min<uint32_t> (capacity - 1, (uint32_t) std::numeric_limits<int>::max());
        // copyToUTF8 counts bytes, cuts only between characters and always writes the NUL.
        r->param->getText ((float) value, maxLength).copyToUTF8 (out, capacity);
        return true;
    }

    bool textToValue (Id id, const char* text, double* out) const
    {
        const auto* r = findRecord (id);
        if (r == nullptr || text == nullptr || out == nullptr)
            return false;

        // The framework's strings keep malformed UTF-8 as it came and later read or write past
        // its end (an overlong form takes more bytes than the character it decodes to), so a
        // text that is not well-formed is refused.
        const auto length = std::strlen (text);
        if (length > (size_t) std::numeric_limits<int>::max() || ! quirn::isWellFormedUtf8 (text, length))
            return false;

        *out = r->param->getValueForText (juce::String::fromUTF8 (text, (int) length));
        return true;
    }

    // ------------------------------------------------------------------------- state
    bool saveState (const OStream* stream)
    {
        if (stream == nullptr || stream->write == nullptr)
            return false;

        juce::MemoryBlock block;
        processor->getStateInformation (block);

        const auto* data = static_cast<const char*> (block.getData());
        uint64_t written = 0;

        while (written < block.getSize())
        {
            const auto n = stream->write (stream, data + written, block.getSize() - written);
            if (n <= 0 || (uint64_t) n > block.getSize() - written)
                return false;
            written += (uint64_t) n;
        }

        return true;
    }

    bool loadState (const IStream* stream)
    {
        if (stream == nullptr || stream->read == nullptr)
            return false;

        juce::MemoryOutputStream data;
        char chunk[4096];

        for (;;)
        {
            const auto n = stream->read (stream, chunk, sizeof (chunk));
            if (n == 0)
                break;
            if (n < 0 || (uint64_t) n > sizeof (chunk))
                return false;
            data.write (chunk, (size_t) n);
        }

        if (data.getDataSize() == 0 || data.getDataSize() > (size_t) std::numeric_limits<int>::max())
            return false;

        return applyStateBlock (data.getData(), (int) data.getDataSize());
    }

    /** Hands a state block to the processor and says whether it was taken. JUCE's
        setStateInformation cannot report a block it could not read; a processor that implements
        StateBlockLoader can, and any other one has every block counted as taken. */
    bool applyStateBlock (const void* data, int size)
    {
        // The values a state brings are the host's own: it handed them over, and keeps its copy
        // of them with the project. Reported back, each would count as an edit of the project.
        loadingStateOn.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

        bool taken = true;
        if (auto* loader = dynamic_cast<StateBlockLoader*> (processor.get()))
            taken = loader->loadStateBlock (data, size);
        else
            processor->setStateInformation (data, size);

        loadingStateOn.store (nullptr, std::memory_order_relaxed);

        // Nor is the host asked to read them again (params.rescan): a host that compares them
        // with values it has not yet restored would take every difference for an edit too.
        return taken;
    }

    // ------------------------------------------------------------------------- message loop
    void pumpMessages()
    {
        adoptMessageThread();
        const juce::MessageManagerLock lock;   // JUCE's rule for running its loop; free on the message thread
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    void onFd (int fd)
    {
        adoptMessageThread();
        const juce::MessageManagerLock lock;
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }

    /** The host polls exactly the fds JUCE's run loop has now, for reading only (fds are
        level-triggered and nearly always writable). Main thread only. */
    void syncFdsWithHost()
    {
        for (auto fd : fdsGivenToHost)
            hostFds->unregisterFd (host, fd);

        fdsGivenToHost.clear();

        for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (hostFds->registerFd (host, fd, kFdRead))
                fdsGivenToHost.push_back (fd);
    }

    void fdCallbacksChanged() override
    {
        // JUCE registers fds on whichever thread opens them; the host only takes them on its
        // main thread, so from anywhere else the update waits for on_main_thread.
        if (juce::Thread::getCurrentThreadId() == mainThread)
        {
            syncFdsWithHost();
        }
        else if (! fdResyncPending.exchange (true) && host->requestCallback != nullptr)
        {
            host->requestCallback (host);
        }
    }

    void onMainThread()
    {
        if (listeningForFds && fdResyncPending.exchange (false))
            syncFdsWithHost();
    }

    // ------------------------------------------------------------------------- gui
    static bool isEmbeddedX11 (const char* api, bool floating)
    {
        return api != nullptr && std::strcmp (api, kWindowApiX11) == 0 && ! floating;
    }

    bool isMainThread() const
    {
        return mainThread != nullptr && juce::Thread::getCurrentThreadId() == mainThread;
    }

    bool guiAvailable() const { return gui != nullptr && isMainThread(); }

    /** What the window system scales the holder's window by; 1 until it has a window. */
    double peerScale() const
    {
        const auto* peer = gui != nullptr ? gui->getPeer() : nullptr;
        const auto s = peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
        return std::isfinite (s) && s > 0 ? s : 1.0;
    }

    /** Physical pixels per logical pixel of the editor: the host's scale, wherever it is applied. */
    double editorToPhysical() const
    {
        const auto& t = gui->editor->getTransform();
        return std::hypot ((double) t.mat00, (double) t.mat10) * peerScale();
    }

    bool createGui (const char* api, bool floating)
    {
        if (! isMainThread() || gui != nullptr || ! isEmbeddedX11 (api, floating) || ! processor->hasEditor())
            return false;

        adoptMessageThread();
        auto holder = std::make_unique<GuiHolder> (*this);
        holder->editor.reset (processor->createEditorIfNeeded());

        if (holder->editor == nullptr)
            return false;

        holder->editor->setTopLeftPosition (0, 0);
        gui = std::move (holder);
        {
            const juce::ScopedValueSetter<bool> fitting (fittingGui, true);
            gui->addAndMakeVisible (*gui->editor);
        }
        applyGuiScale();
        return true;
    }

    void destroyGui()
    {
        if (gui == nullptr)
            return;

        // A menu the editor opened would otherwise outlive it and call back into it.
        juce::PopupMenu::dismissAllActiveMenus();

        if (gui->editor != nullptr)
        {
            processor->editorBeingDeleted (gui->editor.get());
            gui->editor.reset();
        }

        gui.reset();   // takes its window off the host's
    }

    /** The editor drawn at the host's scale (less what the window system scales already), and
        the holder around it. */
    void applyGuiScale()
    {
        const juce::ScopedValueSetter<bool> fitting (fittingGui, true);
        gui->editor->setScaleFactor ((float) (guiScale / peerScale()));
        fitHolderToEditor();
    }

    void fitHolderToEditor()
    {
        const juce::ScopedValueSetter<bool> fitting (fittingGui, true);
        const auto bounds = gui->editor->getBoundsInParent();
        gui->setSize (bounds.getRight(), bounds.getBottom());
    }

    void fitEditorToHolder()
    {
        const juce::ScopedValueSetter<bool> fitting (fittingGui, true);
        const auto k = editorToPhysical() / peerScale();
        gui->editor->setSize (juce::roundToInt (gui->getWidth() / k), juce::roundToInt (gui->getHeight() / k));
    }

    uint32_t toPhysical (int logical) const { return (uint32_t) std::max (0, juce::roundToInt (logical * peerScale())); }

    /** The holder's room is more than the editor's limits let it take. */
    bool holderExceedsEditorLimits() const
    {
        const auto* limits = gui->editor->getConstrainer();
        if (limits == nullptr)
            return false;

        const auto k = editorToPhysical() / peerScale();
        return juce::roundToInt (gui->getWidth() / k) > limits->getMaximumWidth()
            || juce::roundToInt (gui->getHeight() / k) > limits->getMaximumHeight();
    }

    /** The editor changed its own size (a section opened, the corner was dragged, it shrank to
        the screen): the host is asked for the room. If it says no, the editor goes back to the
        room it has; a room larger than the editor can be (than the screen holds) it leaves, and
        the plug-in's window shrinks to the editor inside the host's. */
    void editorBoundsChanged()
    {
        if (fittingGui || gui == nullptr || gui->editor == nullptr)
            return;

        const auto wanted = gui->editor->getBoundsInParent();
        if (wanted.getRight() == gui->getWidth() && wanted.getBottom() == gui->getHeight())
            return;

        const auto granted = hostGui != nullptr && hostGui->requestResize != nullptr
                          && hostGui->requestResize (host, toPhysical (wanted.getRight()), toPhysical (wanted.getBottom()));

        if (gui == nullptr || gui->editor == nullptr)
            return;   // the host closed the editor from inside its answer

        if (granted || holderExceedsEditorLimits())
            fitHolderToEditor();
        else
            fitEditorToHolder();

        syncX11();
    }

    bool setGuiScale (double scale)
    {
        if (! guiAvailable() || ! std::isfinite (scale) || scale <= 0)
            return false;

        guiScale = scale;
        applyGuiScale();
        syncX11();
        return true;
    }

    bool getGuiSize (uint32_t* width, uint32_t* height) const
    {
        if (! guiAvailable() || width == nullptr || height == nullptr)
            return false;

        *width = toPhysical (gui->getWidth());
        *height = toPhysical (gui->getHeight());
        return true;
    }

    bool getResizeHints (GuiResizeHints* hints) const
    {
        if (! guiAvailable() || hints == nullptr)
            return false;

        const auto resizable = gui->editor->isResizable();
        *hints = {};
        hints->canResizeHorizontally = resizable;
        hints->canResizeVertically = resizable;
        hints->preserveAspectRatio = false;
        return true;
    }

    /** The nearest size within the editor's limits, in physical pixels: a size inside them is
        returned as it came, so adjusting twice changes nothing. */
    bool adjustGuiSize (uint32_t* width, uint32_t* height) const
    {
        if (! guiAvailable() || width == nullptr || height == nullptr)
            return false;

        auto& editor = *gui->editor;

        if (! editor.isResizable())
            return getGuiSize (width, height);

        if (const auto* limits = editor.getConstrainer())
        {
            const auto k = editorToPhysical();
            const auto clampAxis = [k] (uint32_t v, int lo, int hi) {
                const auto minimum = std::max (1.0, std::ceil (lo * k - 1.0e-6));
                const auto maximum = std::max (minimum, std::min (std::floor (hi * k + 1.0e-6), (double) std::numeric_limits<int>::max()));
                return (uint32_t) juce::jlimit (minimum, maximum, (double) v);
            };

            *width = clampAxis (*width, limits->getMinimumWidth(), limits->getMaximumWidth());
            *height = clampAxis (*height, limits->getMinimumHeight(), limits->getMaximumHeight());
        }

        return true;
    }

    bool setGuiSize (uint32_t width, uint32_t height)
    {
        if (! guiAvailable())
            return false;

        // Only sizes the editor can take; a host is meant to ask adjust_size first.
        auto w = width, h = height;
        if (! adjustGuiSize (&w, &h) || w != width || h != height)
            return false;

        const juce::ScopedValueSetter<bool> fitting (fittingGui, true);
        const auto k = peerScale();
        gui->setSize (juce::roundToInt (width / k), juce::roundToInt (height / k));
        fitEditorToHolder();
        syncX11();
        return true;
    }

    bool setGuiParent (const Window* window)
    {
        if (! guiAvailable() || window == nullptr || window->api == nullptr
            || std::strcmp (window->api, kWindowApiX11) != 0 || ! x11WindowExists (window->x11))
            return false;

        if (gui->isOnDesktop())
            gui->removeFromDesktop();

        // JUCE makes its X window a child of the host's and marks it for embedding.
        gui->setTopLeftPosition (0, 0);
        gui->hostWindow = window->x11;
        gui->addToDesktop (0, reinterpret_cast<void*> (window->x11));

        if (! gui->isOnDesktop())
            return false;

        applyGuiScale();   // the window system may scale the new window itself
        syncX11();
        return true;
    }

    bool setGuiVisible (bool visible)
    {
        if (! guiAvailable())
            return false;

        gui->setVisible (visible);
        syncX11();
        return true;
    }

    // ------------------------------------------------------------------------- extensions
    const void* extension (const char* id) const
    {
        static const PluginAudioPorts audioPorts {
            [] (const Plugin*, bool) -> uint32_t { return 1; },
            [] (const Plugin*, uint32_t index, bool isInput, AudioPortInfo* info) {
                if (index != 0 || info == nullptr)
                    return false;
                *info = {};
                info->id = isInput ? kAudioInputPortId : kAudioOutputPortId;
                std::strcpy (info->name, isInput ? "Input" : "Output");
                info->flags = kAudioPortIsMain;
                info->channelCount = 2;
                info->portType = kPortStereo;
                info->inPlacePair = isInput ? kAudioOutputPortId : kAudioInputPortId;
                return true;
            }
        };

        static const PluginNotePorts notePorts {
            [] (const Plugin*, bool) -> uint32_t { return 1; },
            [] (const Plugin* p, uint32_t index, bool isInput, NotePortInfo* info) {
                if (index != 0 || info == nullptr)
                    return false;
                *info = {};
                info->id = isInput ? kNoteInputPortId : kNoteOutputPortId;
                info->supportedDialects = kNoteDialectMidi | (self (p).processor->supportsMPE() ? kNoteDialectMidiMpe : 0u);
                info->preferredDialect = kNoteDialectMidi;
                std::strcpy (info->name, isInput ? "Note Input" : "Note Output");
                return true;
            }
        };

        static const PluginParams params {
            [] (const Plugin* p) { return (uint32_t) self (p).records.size(); },
            [] (const Plugin* p, uint32_t index, ParamInfo* info) { return self (p).paramInfo (index, info); },
            [] (const Plugin* p, Id id, double* out) {
                const auto* r = self (p).findRecord (id);
                if (r == nullptr || out == nullptr)
                    return false;
                *out = r->param->getValue();
                return true;
            },
            [] (const Plugin* p, Id id, double value, char* out, uint32_t capacity) { return self (p).valueToText (id, value, out, capacity); },
            [] (const Plugin* p, Id id, const char* text, double* out) { return self (p).textToValue (id, text, out); },
            [] (const Plugin* p, const InputEvents* in, const OutputEvents* out) { self (p).flushParams (in, out); }
        };

        static const PluginState state {
            [] (const Plugin* p, const OStream* s) { return self (p).saveState (s); },
            [] (const Plugin* p, const IStream* s) { return self (p).loadState (s); }
        };

        static const PluginLatency latency {
            [] (const Plugin* p) { return (uint32_t) std::max (0, self (p).processor->getLatencySamples()); }
        };

        static const PluginTimerSupport timers {
            [] (const Plugin* p, Id id) {
                if (self (p).timerRegistered && id == self (p).timerId)
                {
                    self (p).pumpMessages();
                    self (p).tellHostOfStateChanges();
                }
            }
        };

        static const PluginPosixFdSupport fds {
            [] (const Plugin* p, int fd, uint32_t) { self (p).onFd (fd); }
        };

        if (id == nullptr)
            return nullptr;

        const std::pair<const char*, const void*> table[] {
            { kExtAudioPorts, &audioPorts }, { kExtNotePorts, &notePorts }, { kExtParams, &params },
            { kExtState, &state },           { kExtLatency, &latency },     { kExtTimerSupport, &timers },
            { kExtPosixFdSupport, &fds },
        };

        for (const auto& [name, ext] : table)
            if (std::strcmp (id, name) == 0)
                return ext;

        if (std::strcmp (id, kExtGui) == 0 && processor->hasEditor())
            return &guiExtension();

        return nullptr;
    }

    static const PluginGui& guiExtension()
    {
        static const PluginGui gui {
            [] (const Plugin* p, const char* api, bool floating) { return self (p).isMainThread() && isEmbeddedX11 (api, floating); },
            [] (const Plugin* p, const char** api, bool* floating) {
                if (! self (p).isMainThread() || api == nullptr || floating == nullptr)
                    return false;
                *api = kWindowApiX11;
                *floating = false;
                return true;
            },
            [] (const Plugin* p, const char* api, bool floating) { return self (p).createGui (api, floating); },
            [] (const Plugin* p) { if (self (p).isMainThread()) self (p).destroyGui(); },
            [] (const Plugin* p, double scale) { return self (p).setGuiScale (scale); },
            [] (const Plugin* p, uint32_t* w, uint32_t* h) { return self (p).getGuiSize (w, h); },
            [] (const Plugin* p) { return self (p).guiAvailable() && self (p).gui->editor->isResizable(); },
            [] (const Plugin* p, GuiResizeHints* hints) { return self (p).getResizeHints (hints); },
            [] (const Plugin* p, uint32_t* w, uint32_t* h) { return self (p).adjustGuiSize (w, h); },
            [] (const Plugin* p, uint32_t w, uint32_t h) { return self (p).setGuiSize (w, h); },
            [] (const Plugin* p, const Window* window) { return self (p).setGuiParent (window); },
            [] (const Plugin*, const Window*) { return false; },   // embedded only: never a floating window
            [] (const Plugin*, const char*) {},
            [] (const Plugin* p) { return self (p).setGuiVisible (true); },
            [] (const Plugin* p) { return self (p).setGuiVisible (false); },
        };
        return gui;
    }
};

// ----------------------------------------------------------------------------- entry and factory
/** One plug-in entry: its own C functions (they take no context) and what they serve. */
struct EntrySlot;

/** The factory table with a way back to its slot (the factory functions get only this pointer). */
struct SlotFactory
{
    PluginFactory factory {};
    EntrySlot* slot = nullptr;
};

struct EntrySlot
{
    SlotFactory factory;
    PluginEntry entry {};
    std::atomic<const PluginDescriptor*> descriptor { nullptr };
    std::mutex createLock;             // guards `create`: makeEntry may replace it at any time
    ProcessorCreator create;
};

// A host may init and deinit an entry any number of times; nothing is held between the two.
bool initEntry (const char*) { return true; }
void deinitEntry() {}

constexpr size_t kMaxEntries = 16;

std::array<EntrySlot, kMaxEntries>& slots()
{
    static std::array<EntrySlot, kMaxEntries> s;
    return s;
}

const Plugin* createInstance (const PluginFactory* factory, const Host* host, const char* pluginId)
{
    auto& slot = *reinterpret_cast<const SlotFactory*> (factory)->slot;
    const auto* descriptor = slot.descriptor.load();

    if (host == nullptr || pluginId == nullptr || descriptor == nullptr
        || std::strcmp (pluginId, descriptor->id) != 0 || ! isCompatible (host->clapVersion))
        return nullptr;

    ProcessorCreator create;
    {
        const std::lock_guard<std::mutex> lock (slot.createLock);
        create = slot.create;
    }
    return ClapPlugin::create (*descriptor, create, host);
}

template <size_t N>
struct SlotFunctions
{
    static const void* getFactory (const char* id)
    {
        return id != nullptr && std::strcmp (id, kPluginFactoryId) == 0 ? &slots()[N].factory.factory : nullptr;
    }

    static void fill()
    {
        auto& slot = slots()[N];
        slot.entry = { kVersion, &initEntry, &deinitEntry, &getFactory };
        slot.factory.slot = &slot;
        slot.factory.factory.getPluginCount = [] (const PluginFactory*) -> uint32_t { return 1; };
        slot.factory.factory.getPluginDescriptor = [] (const PluginFactory* f, uint32_t index) -> const PluginDescriptor* {
            return index == 0 ? reinterpret_cast<const SlotFactory*> (f)->slot->descriptor.load() : nullptr;
        };
        slot.factory.factory.createPlugin = &createInstance;
    }
};

template <size_t... N>
void fillSlots (std::index_sequence<N...>) { (SlotFunctions<N>::fill(), ...); }

const PluginEntry& deadEntry()
{
    static const PluginEntry e { kVersion, [] (const char*) { return false; }, [] {}, [] (const char*) -> const void* { return nullptr; } };
    return e;
}

} // namespace

const PluginEntry& makeEntry (const PluginDescriptor& descriptor, ProcessorCreator create)
{
    static std::mutex lock;
    static const bool filled = (fillSlots (std::make_index_sequence<kMaxEntries>()), true);
    (void) filled;

    const std::lock_guard<std::mutex> guard (lock);

    for (auto& slot : slots())
    {
        const auto* current = slot.descriptor.load();

        if (current == nullptr || std::strcmp (current->id, descriptor.id) == 0)
        {
            const std::lock_guard<std::mutex> createGuard (slot.createLock);
            slot.create = std::move (create);
            slot.descriptor.store (&descriptor);
            return slot.entry;
        }
    }

    jassertfalse;   // more distinct plug-in ids than slots
    return deadEntry();
}

const PluginDescriptor& quirnDescriptor()
{
    static const char* const features[] { "note-effect", "midi", nullptr };
    static const PluginDescriptor d {
        kVersion,
        "com.pelmo.quirn",
        "Quirn",
        "Pelmo",
        "",   // url
        "",   // manual url
        "",   // support url
        "1.0.5",
        "Generative MIDI sequencer",
        features,
    };
    return d;
}

} // namespace quirnclap
