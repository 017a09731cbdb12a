// The host side of the CLAP binary interface: loading, the host extensions, event lists,
// state streams, the main-thread work (callbacks, timers, fds) and the simulated transport.
#include "tools/host/ClapHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <filesystem>
#include <poll.h>

namespace quirnhost
{
using namespace clapabi;

namespace
{
// Large enough for every core event the host sends or records.
struct EventSlot
{
    // The alignment of 8 lets the bytes be read back as an event struct holding doubles or
    // pointers. Without it, the cast in `header` and those in `recordOutput` could read misaligned
    // memory.
    alignas (8) unsigned char bytes[64];
    const EventHeader* header() const { return reinterpret_cast<const EventHeader*> (bytes); }
};

// Copies an event of whatever type into a slot of one fixed size, so that a single vector can hold
// mixed events and be sorted by value. An event type larger than the slot stops the build here
// instead of being cut short at run time.
template <typename Event>
EventSlot makeSlot (const Event& e)
{
    static_assert (sizeof (Event) <= sizeof (EventSlot::bytes));
    EventSlot slot {};
    std::memcpy (slot.bytes, &e, sizeof (Event));
    return slot;
}

// `size` must be the size of the whole event struct, not of the header, because a receiver uses it
// to know how many bytes belong to the event. The trailing 0 means no flags are set.
EventHeader makeHeader (uint32_t size, uint32_t time, uint16_t type)
{
    return { size, time, kCoreEventSpace, type, 0 };
}

// Gives the message length from its status byte. The mask 0xE0 drops the channel and the lowest
// type bit, so 0xC5 and 0xD3 both become 0xC0 and give 2, while 0x90 becomes 0x80 and gives 3.
// From 0xF0 upward the low bits are no longer a channel, so those values are told apart one by
// one.
int midiMessageSize (uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;      // program change, channel pressure: 2
    if (status == 0xF1 || status == 0xF3)
        return 2;
    return status == 0xF2 ? 3 : 1;
}

// Converts to the fixed-point integers CLAP uses for song positions, with `factor` units to one
// beat or one second. It rounds to the nearest unit rather than truncating, so a product that
// falls just short of a whole unit is not pushed down by one.
int64_t toFixed (double v, int64_t factor) { return std::llround (v * (double) factor); }
} // namespace

// Hashes code points, not bytes, as h = 31 * h + c with unsigned wrap-around at 32 bits. "ab"
// gives 97 * 31 + 98 = 3105. The result is the parameter id that `setParam` sends, so a change
// here makes string ids miss their parameters.
uint32_t parameterIdHash (const std::string& utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*> (utf8.data());
    const size_t n = utf8.size();
    uint32_t h = 0;

    for (size_t i = 0; i < n;)
    {
        uint32_t c = s[i];
        // The lead byte tells how many continuation bytes follow. The sequence counts as valid
        // only if they all lie inside the string and each has the form 10xxxxxx, so a lead byte at
        // the very end is never read past.
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        bool valid = i + extra < n;
        for (size_t k = 1; valid && k <= extra; ++k)
            valid = (s[i + k] & 0xC0) == 0x80;

        if (valid && extra > 0)
        {
            // Strips the length marker from the lead byte, then appends six bits from each
            // continuation byte. For C3 A9, `extra` is 1, the mask is 0x1F, c becomes 3, and 3 *
            // 64 + 0x29 gives 233, the code point of é.
            c &= 0x3Fu >> extra;
            for (size_t k = 1; k <= extra; ++k)
                c = (c << 6) | (s[i + k] & 0x3Fu);
        }
        else
        {
            extra = 0;   // a stray or truncated byte counts as itself
        }
        h = 31u * h + c;
        i += 1 + extra;
    }
    return h;
}

// Turns the recorded events into plain MIDI in the order they were recorded. Raw MIDI events are
// copied, and note-on and note-off events are translated. Chokes, note ends, parameter events and
// notes with a key outside 0 to 127 have no counterpart here and are dropped.
std::vector<TimedMidi> RunResult::midiOut() const
{
    std::vector<TimedMidi> out;
    for (const auto& e : events)
    {
        TimedMidi m;
        m.sample = e.sample;
        if (e.type == kEventMidi)
        {
            std::memcpy (m.bytes, e.midi, 3);
            m.size = midiMessageSize (e.midi[0]);
        }
        else if ((e.type == kEventNoteOn || e.type == kEventNoteOff) && e.key >= 0 && e.key < 128)
        {
            // A negative channel, CLAP's wildcard, is written as channel 0, since a status byte
            // has no way to say "any channel".
            m.bytes[0] = (uint8_t) ((e.type == kEventNoteOn ? 0x90 : 0x80) | (std::max<int16_t> (e.channel, 0) & 15));
            m.bytes[1] = (uint8_t) e.key;
            // Velocity goes from 0..1 to 0..127, so 0.5 gives 63.5 and rounds to 64. A note-on is
            // kept at 1 or more because MIDI reads a note-on with velocity 0 as a note-off, which
            // would turn a very soft note into a release.
            m.bytes[2] = (uint8_t) std::clamp ((int) std::lround (e.velocity * 127.0), e.type == kEventNoteOn ? 1 : 0, 127);
        }
        else
        {
            continue;
        }
        out.push_back (m);
    }
    return out;
}

//==============================================================================
struct ClapHost::Impl
{
    // Each timer keeps two clocks because `fireTimers` can run on either: `simulatedMs` gathers
    // the time handed to it, and `last` is compared with the steady clock. A pass on one clock
    // leaves the other untouched.
    struct Timer
    {
        Id id;
        uint32_t periodMs;
        double simulatedMs;                             // simulated time since the last firing
        std::chrono::steady_clock::time_point last;     // real time of the last firing
    };
    struct Fd { int fd; uint32_t flags; };

    // A list of events handed to the plug-in, sorted by time.
    struct InputList
    {
        std::vector<EventSlot> events;
        // The C interface carries `this` as its context, so an `InputList` must not be copied or
        // moved once built: the pointer would still lead to the old object. It stays put as a
        // member of the heap-allocated `Impl`.
        InputEvents list { this, &sizeOf, &get };

        static uint32_t sizeOf (const InputEvents* l) { return (uint32_t) self (l)->events.size(); }
        // Returns null for an index past the end. The pointer leads into `events`, so it holds
        // only until that vector is next changed, which is why the list is filled completely
        // before the plug-in is called.
        static const EventHeader* get (const InputEvents* l, uint32_t i)
        {
            auto* me = self (l);
            return i < me->events.size() ? me->events[i].header() : nullptr;
        }
        static InputList* self (const InputEvents* l) { return static_cast<InputList*> (l->ctx); }
    };

    // Collects what the plug-in pushes, positioned at `base` + header.time.
    struct OutputList
    {
        Impl* owner;
        // Must be set to the current sample position before each call that hands this list out, as
        // `process` and `flushParams` do. Otherwise events would be placed relative to an earlier
        // block.
        int64_t base = 0;
        OutputEvents list { this, &tryPush };

        static bool tryPush (const OutputEvents* l, const EventHeader* e)
        {
            auto* me = static_cast<OutputList*> (l->ctx);
            // An event smaller than its own header can't be interpreted, so it is refused and the
            // plug-in is told so. Anything else is accepted, even types the recorder does not
            // decode.
            if (e == nullptr || e->size < sizeof (EventHeader))
                return false;
            me->owner->recordOutput (*e, me->base);
            return true;
        }
    };

    // lifetime
    void* library = nullptr;
    // Set only after the entry's init succeeded and a usable factory was found. Non-null therefore
    // means that `deinit` is still owed, and `unload` relies on this.
    const PluginEntry* entry = nullptr;
    const PluginFactory* factory = nullptr;
    std::string error;

    Host host {};
    const Plugin* plugin = nullptr;
    // The thread that called `createPlugin`. Main-thread checks compare against it, so the thread
    // that constructed the host plays no part.
    std::thread::id mainThread;
    bool active = false, processing = false;
    double sampleRate = 0;
    uint32_t maxFrames = 0;

    // the plug-in's extensions
    const PluginParams* params = nullptr;
    const PluginState* state = nullptr;
    const PluginTimerSupport* timerSupport = nullptr;
    const PluginPosixFdSupport* fdSupport = nullptr;
    const PluginAudioPorts* audioPorts = nullptr;
    const PluginNotePorts* notePorts = nullptr;
    const PluginGui* gui = nullptr;

    // the editor's window
    std::function<bool (uint32_t, uint32_t)> resizeHandler;
    int requestResize = 0;

    // main-thread services
    std::vector<Timer> timers;
    // Counts up and is not reset when the plug-in is destroyed, so a timer id is not handed out
    // again to a later instance of the same host.
    Id nextTimerId = 1;
    std::vector<Fd> fds;

    // requests, counted (any thread)
    std::atomic<int> requestFlush { 0 }, requestFlushFromAudio { 0 }, requestCallback { 0 },
        requestRestart { 0 }, requestProcess { 0 }, markDirty { 0 }, markDirtyOffMain { 0 }, latencyChanged { 0 },
        rescans { 0 };
    // Read when the plug-in asks for the state extension. Changing it later does not alter a
    // pointer the plug-in has already been given, so it should be set before `createPlugin`.
    StateSupport stateSupport = StateSupport::full;
    std::atomic<bool> callbackPending { false }, flushPending { false };

    mutable std::mutex lock;                            // guards pendingParams and logs
    std::vector<EventParamValue> pendingParams;
    std::vector<std::string> logs;

    // What a host that counts every reported value of an automatable parameter as an edit
    // would count (see projectEditsReported). Filled where the output is recorded.
    std::vector<Id> automatableIds;                     // sorted; read from the plug-in once
    bool automatableKnown = false;
    std::vector<Id> gesturesWithoutValue;               // begun, no value reported yet
    int projectEdits = 0;

    // process
    std::vector<OutputEvent> output;
    int64_t position = 0;
    InputList input;
    OutputList out { this };
    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<float*> inPointers, outPointers;

    // Marks the thread that is currently inside process (or another audio-thread call).
    static thread_local const Impl* audioThreadOwner;

    // Makes the current thread count as this host's audio thread for as long as the scope lives.
    // Restoring the previous owner, rather than null, lets scopes nest, also between two hosts
    // used on one thread.
    struct AudioThreadScope
    {
        explicit AudioThreadScope (const Impl* owner) : previous (audioThreadOwner) { audioThreadOwner = owner; }
        ~AudioThreadScope() { audioThreadOwner = previous; }
        const Impl* previous;
    };

    // Being the audio thread is a role held during a call, not a fixed thread. The same thread can
    // be the main thread before and after `process`, which lets a single-threaded tool run the
    // whole life cycle.
    bool isAudioThread() const { return audioThreadOwner == this; }

    static Impl* from (const Host* h) { return static_cast<Impl*> (h->hostData); }

    //==========================================================================
    bool fail (std::string message)
    {
        error = std::move (message);
        return false;
    }

    // Starts the entry and finds its factory. The version is checked before any function pointer
    // is used, since the layout of an incompatible entry can't be relied on. It does not take over
    // the library: on failure the caller still has to close it.
    bool attachEntry (const PluginEntry* e, const std::string& path)
    {
        if (entry != nullptr)
            return fail ("a plug-in is already loaded");
        if (e == nullptr)
            return fail ("no CLAP entry");
        if (! isCompatible (e->clapVersion))
            return fail ("incompatible CLAP version " + std::to_string (e->clapVersion.major) + "."
                         + std::to_string (e->clapVersion.minor) + "." + std::to_string (e->clapVersion.revision));
        if (e->init == nullptr || e->getFactory == nullptr || e->deinit == nullptr)
            return fail ("the CLAP entry is incomplete");
        if (! e->init (path.c_str()))
            return fail ("the plug-in's entry init failed for " + path);

        factory = static_cast<const PluginFactory*> (e->getFactory (kPluginFactoryId));
        if (factory == nullptr || factory->getPluginCount == nullptr || factory->getPluginDescriptor == nullptr
            || factory->createPlugin == nullptr)
        {
            factory = nullptr;
            // Init succeeded above, so it has to be balanced here. `entry` is not set yet, and
            // `unload` would therefore not do it later.
            e->deinit();
            return fail ("the plug-in has no plug-in factory");
        }
        entry = e;
        return true;
    }

    // The order is fixed: the instance goes before the entry is shut down, and the library is
    // closed last, because the code of `destroy` and `deinit` lives in it. `library` is null for
    // an entry given to `loadEntry`, and then nothing is closed. A second call finds everything
    // null and does nothing.
    void unload()
    {
        destroyPlugin();
        if (entry != nullptr)
            entry->deinit();
        entry = nullptr;
        factory = nullptr;
        if (library != nullptr)
            dlclose (library);
        library = nullptr;
    }

    // Brings the plug-in down through the states CLAP requires: stop processing, deactivate,
    // destroy. Timers and descriptors are cleared only after `destroy`, so the plug-in can still
    // unregister its own while it runs. The extension pointers belong to the instance and must not
    // outlive it.
    void destroyPlugin()
    {
        if (plugin == nullptr)
            return;
        deactivate();
        plugin->destroy (plugin);
        plugin = nullptr;
        params = nullptr; state = nullptr; timerSupport = nullptr; fdSupport = nullptr;
        audioPorts = nullptr; notePorts = nullptr; gui = nullptr;
        timers.clear();
        fds.clear();
        callbackPending = false;
        flushPending = false;
    }

    void deactivate()
    {
        // The inner block ends the audio-thread scope before `plugin->deactivate` is called. CLAP
        // wants stopProcessing on the audio thread and deactivate on the main thread, and a
        // plug-in that asks the host gets the matching answer for each.
        if (processing)
        {
            AudioThreadScope scope (this);
            plugin->stopProcessing (plugin);
            processing = false;
        }
        if (active)
            plugin->deactivate (plugin);
        active = false;
        sampleRate = 0;
        maxFrames = 0;
    }

    // Needs `plugin` to be set, and gives null otherwise. The cast is unchecked, so `T` has to be
    // the struct that belongs to `id`.
    template <typename T>
    const T* pluginExtension (const char* id) const
    {
        return plugin != nullptr ? static_cast<const T*> (plugin->getExtension (plugin, id)) : nullptr;
    }

    //==========================================================================
    void recordOutput (const EventHeader& header, int64_t base)
    {
        EventSlot slot {};
        // The event belongs to the plug-in, so its bytes are copied. The copy stops at the slot's
        // 64 bytes for a longer event, and the zeroed slot gives a shorter one defined values in
        // the rest.
        std::memcpy (slot.bytes, &header, std::min<size_t> (header.size, sizeof (slot.bytes)));

        OutputEvent o;
        o.sample = base + header.time;
        o.type = header.type;
        o.flags = header.flags;

        if (header.spaceId == kCoreEventSpace)
        {
            switch (header.type)
            {
                case kEventMidi:
                    std::memcpy (o.midi, reinterpret_cast<const EventMidi*> (slot.bytes)->data, 3);
                    break;
                case kEventParamValue:
                {
                    const auto* p = reinterpret_cast<const EventParamValue*> (slot.bytes);
                    o.paramId = p->paramId;
                    o.value = p->value;
                    break;
                }
                case kEventParamGestureBegin:
                case kEventParamGestureEnd:
                    o.paramId = reinterpret_cast<const EventParamGesture*> (slot.bytes)->paramId;
                    break;
                case kEventNoteOn: case kEventNoteOff: case kEventNoteChoke: case kEventNoteEnd:
                {
                    const auto* n = reinterpret_cast<const EventNote*> (slot.bytes);
                    o.channel = n->channel;
                    o.key = n->key;
                    o.velocity = n->velocity;
                    break;
                }
                default:
                    break;
            }
        }
        output.push_back (o);

        if (header.spaceId == kCoreEventSpace)
            countProjectEdit (o);
    }

    // Reads the list of ids at the first question and answers later ones by binary search, which
    // is why the ids are sorted. While no parameters extension is available the answer is false
    // and the list stays unread, so a later call can still fill it.
    bool isAutomatable (Id id)
    {
        if (! automatableKnown && params != nullptr && plugin != nullptr)
        {
            for (uint32_t i = 0, n = params->count (plugin); i < n; ++i)
                if (ParamInfo info {}; params->getInfo (plugin, i, &info) && (info.flags & kParamIsAutomatable) != 0)
                    automatableIds.push_back (info.id);
            std::sort (automatableIds.begin(), automatableIds.end());
            automatableKnown = true;
        }
        return std::binary_search (automatableIds.begin(), automatableIds.end(), id);
    }

    // Counts values and empty gestures. Begin, value, value, end gives two edits, as the first
    // value removes the id from the open list. Begin followed directly by end gives one. For a
    // parameter that is not automatable both give none.
    void countProjectEdit (const OutputEvent& o)
    {
        const auto open = std::find (gesturesWithoutValue.begin(), gesturesWithoutValue.end(), o.paramId);

        switch (o.type)
        {
            case kEventParamGestureBegin:
                // A second begin for the same parameter adds nothing, so each id stands in the
                // list at most once and one erase is enough to remove it.
                if (open == gesturesWithoutValue.end())
                    gesturesWithoutValue.push_back (o.paramId);
                break;
            case kEventParamValue:
                if (open != gesturesWithoutValue.end())
                    gesturesWithoutValue.erase (open);
                if (isAutomatable (o.paramId))
                    ++projectEdits;
                break;
            case kEventParamGestureEnd:
                if (open != gesturesWithoutValue.end())
                {
                    gesturesWithoutValue.erase (open);
                    if (isAutomatable (o.paramId))
                        ++projectEdits;   // taken as a write of zero
                }
                break;
            default:
                break;
        }
    }

    // Moves the queued parameter changes to the front of the input list, at time 0.
    void takePendingParams()
    {
        // The lock is held just for the copying, never while the plug-in is called. `cbLog` takes
        // the same mutex, so a plug-in that logs from inside `process` or `flush` would otherwise
        // block itself.
        std::lock_guard<std::mutex> g (lock);
        for (const auto& p : pendingParams)
            input.events.push_back (makeSlot (p));
        pendingParams.clear();
    }

    // Delivers queued changes without processing audio. What the plug-in reports back is placed at
    // the current position, the start of the next block.
    void flushParams()
    {
        if (plugin == nullptr || params == nullptr || params->flush == nullptr)
            return;
        // Cleared before the call, so that a flush the plug-in requests while being flushed stays
        // pending for the next pass.
        flushPending = false;
        input.events.clear();
        takePendingParams();
        out.base = position;

        // flush runs on the audio thread while the plug-in is active
        const Impl* owner = active ? this : audioThreadOwner;
        // For an inactive plug-in, `owner` is whatever the thread already had, so the scope
        // changes nothing and the call still looks like one from the main thread.
        AudioThreadScope scope (owner);
        params->flush (plugin, &input.list, &out.list);
    }

    //==========================================================================
    void runMainThreadWork (double simulatedMs)
    {
        if (plugin == nullptr)
            return;

        // The flag is taken and cleared in one step before the call. A request made from inside
        // `onMainThread`, or by another thread meanwhile, is kept for the next pass instead of
        // being lost.
        if (callbackPending.exchange (false) && plugin->onMainThread != nullptr)
            plugin->onMainThread (plugin);

        // While the plug-in is active the request is left pending, because the next `process`
        // delivers the queued changes and clears it.
        if (flushPending && ! active)
            flushParams();

        fireTimers (simulatedMs);
        pollFds();
    }

    // simulatedMs < 0: by the steady clock.
    void fireTimers (double simulatedMs)
    {
        if (timerSupport == nullptr || timerSupport->onTimer == nullptr)
            return;

        // on_timer may register or unregister timers, so work from a snapshot of the ids
        std::vector<Id> ids;
        for (const auto& t : timers)
            ids.push_back (t.id);

        const auto now = std::chrono::steady_clock::now();
        for (Id id : ids)
        {
            // Looked up afresh for each id, since a callback run for an earlier timer may have
            // erased this one or made the vector move its contents. Timers registered during the
            // pass are not in the snapshot and wait for the next one.
            auto it = findTimer (id);
            if (it == timers.end())
                continue;

            int64_t count = 0;
            // A period of 0 is treated as 1 ms, which keeps the division below defined and the
            // number of firings finite.
            const double period = std::max<uint32_t> (it->periodMs, 1);
            if (simulatedMs >= 0)
            {
                // Keeps the remainder, so firings stay right on average. With a period of 30 ms
                // and steps of 20, the first step gives 20 and no firing, the second gives 40, one
                // firing and 10 left over, and the third gives 30, one firing and 0 left.
                it->simulatedMs += simulatedMs;
                count = (int64_t) std::floor (it->simulatedMs / period);
                it->simulatedMs -= (double) count * period;
            }
            else if (now - it->last >= std::chrono::milliseconds ((int64_t) period))
            {
                // On the real clock a late timer fires once and starts again from now; missed
                // periods are not made up. Both clocks are updated before the callback, as `it`
                // may be invalid after it.
                it->last = now;
                count = 1;
            }

            // A large simulated step can owe several firings. The timer is looked up before each,
            // so one that unregisters itself in its callback gets no further calls.
            for (int64_t k = 0; k < count && findTimer (id) != timers.end(); ++k)
                timerSupport->onTimer (plugin, id);
        }
    }

    std::vector<Timer>::iterator findTimer (Id id)
    {
        return std::find_if (timers.begin(), timers.end(), [id] (const Timer& t) { return t.id == id; });
    }

    std::vector<Fd>::iterator findFd (int fd)
    {
        return std::find_if (fds.begin(), fds.end(), [fd] (const Fd& f) { return f.fd == fd; });
    }

    void pollFds()
    {
        if (fds.empty() || fdSupport == nullptr || fdSupport->onFd == nullptr)
            return;

        std::vector<pollfd> polled;
        for (const auto& f : fds)
            polled.push_back ({ f.fd, (short) (((f.flags & kFdRead) ? POLLIN : 0) | ((f.flags & kFdWrite) ? POLLOUT : 0)), 0 });

        // The timeout of 0 makes this a check and not a wait, so pumping never blocks on a
        // descriptor. Zero means nothing is ready and a negative result is a failure; both end the
        // pass.
        if (poll (polled.data(), (nfds_t) polled.size(), 0) <= 0)
            return;

        for (const auto& p : polled)
        {
            // `poll` reports error, hang-up and invalid descriptor even if they were not asked
            // for. They reach the plug-in as one error flag, which can come together with read or
            // write.
            const uint32_t fired = ((p.revents & POLLIN) ? kFdRead : 0u) | ((p.revents & POLLOUT) ? kFdWrite : 0u)
                                 | ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? kFdError : 0u);
            if (fired != 0 && findFd (p.fd) != fds.end())   // an earlier callback may have dropped it
                fdSupport->onFd (plugin, p.fd, fired);
        }
    }

    //==========================================================================
    // The host extensions.
    static const void* getExtension (const Host*, const char* id);

    static void cbRequestRestart (const Host* h) { ++from (h)->requestRestart; }
    static void cbRequestProcess (const Host* h) { ++from (h)->requestProcess; }
    // Only notes the request, which may come from any thread; `runMainThreadWork` makes the call.
    // Several requests before the next pump raise the count each time but lead to one
    // `onMainThread`.
    static void cbRequestCallback (const Host* h)
    {
        ++from (h)->requestCallback;
        from (h)->callbackPending = true;
    }

    // Shared by the parameter, audio port and note port extensions, so `rescanCount` is the sum of
    // the three.
    static void cbRescan (const Host* h, uint32_t) { ++from (h)->rescans; }
    static void cbClear (const Host*, Id, uint32_t) {}
    // A request from the audio thread is counted separately but still honoured, so a test can see
    // the breach without the plug-in behaving differently afterwards.
    static void cbRequestFlush (const Host* h)
    {
        auto* me = from (h);
        ++me->requestFlush;
        if (me->isAudioThread())
            ++me->requestFlushFromAudio;   // a plug-in must not ask this from the audio thread
        me->flushPending = true;
    }

    static void cbMarkDirty (const Host* h)
    {
        auto* me = from (h);
        ++me->markDirty;
        // Both conditions are needed: when `process` is called from the thread that created the
        // plug-in, the thread id matches although the plug-in is inside an audio call.
        if (std::this_thread::get_id() != me->mainThread || me->isAudioThread())
            ++me->markDirtyOffMain;   // clap.state allows it on the main thread only
    }
    static void cbLatencyChanged (const Host* h) { ++from (h)->latencyChanged; }
    static bool cbRescanFlagSupported (const Host*, uint32_t) { return true; }
    static uint32_t cbSupportedDialects (const Host*) { return kNoteDialectClap | kNoteDialectMidi; }

    static void cbLog (const Host* h, int32_t severity, const char* message)
    {
        static const char* const names[] = { "debug", "info", "warning", "error", "fatal",
                                             "host-misbehaving", "plugin-misbehaving" };
        auto* me = from (h);
        std::lock_guard<std::mutex> g (me->lock);
        // A severity outside 0 to 6 is labelled "log" instead of indexing past the names, and a
        // null message becomes an empty one.
        me->logs.push_back (std::string (severity >= 0 && severity <= 6 ? names[severity] : "log") + ": "
                            + (message != nullptr ? message : ""));
    }

    static bool cbRequestResize (const Host* h, uint32_t width, uint32_t height)
    {
        auto* me = from (h);
        ++me->requestResize;
        // Without a handler the resize is accepted. With one, its answer goes back to the plug-in
        // unchanged.
        return me->resizeHandler == nullptr || me->resizeHandler (width, height);
    }

    static bool cbIsMainThread (const Host* h) { return std::this_thread::get_id() == from (h)->mainThread; }
    static bool cbIsAudioThread (const Host* h) { return from (h)->isAudioThread(); }

    static bool cbRegisterTimer (const Host* h, uint32_t periodMs, Id* timerId)
    {
        auto* me = from (h);
        if (timerId == nullptr)
            return false;
        *timerId = me->nextTimerId++;
        // The first period starts at registration on both clocks, so a new timer does not fire at
        // once. The push may move the vector, which is why `fireTimers` holds no iterator across a
        // callback.
        me->timers.push_back ({ *timerId, periodMs, 0.0, std::chrono::steady_clock::now() });
        return true;
    }

    static bool cbUnregisterTimer (const Host* h, Id timerId)
    {
        auto* me = from (h);
        auto it = me->findTimer (timerId);
        if (it == me->timers.end())
            return false;
        me->timers.erase (it);
        return true;
    }

    static bool cbRegisterFd (const Host* h, int fd, uint32_t flags)
    {
        auto* me = from (h);
        // A descriptor can be registered once; a second try is refused and has to go through
        // `cbModifyFd`. So `findFd` has a single match, and one unregister removes the descriptor
        // completely.
        if (fd < 0 || me->findFd (fd) != me->fds.end())
            return false;
        me->fds.push_back ({ fd, flags });
        return true;
    }

    static bool cbModifyFd (const Host* h, int fd, uint32_t flags)
    {
        auto it = from (h)->findFd (fd);
        if (it == from (h)->fds.end())
            return false;
        it->flags = flags;
        return true;
    }

    static bool cbUnregisterFd (const Host* h, int fd)
    {
        auto* me = from (h);
        auto it = me->findFd (fd);
        if (it == me->fds.end())
            return false;
        me->fds.erase (it);
        return true;
    }
};

// Starts as null on each thread, so no thread counts as an audio thread until an
// `AudioThreadScope` is opened on it.
thread_local const ClapHost::Impl* ClapHost::Impl::audioThreadOwner = nullptr;

// The tables are static because the plug-in may keep the pointers. All hosts in the process can
// share them, as each callback finds its own `Impl` through the `Host` it is given. An unknown or
// null id gives null, which means "not supported".
const void* ClapHost::Impl::getExtension (const Host* h, const char* id)
{
    static const HostTimerSupport timer { &cbRegisterTimer, &cbUnregisterTimer };
    static const HostPosixFdSupport fd { &cbRegisterFd, &cbModifyFd, &cbUnregisterFd };
    static const HostParams params { &cbRescan, &cbClear, &cbRequestFlush };
    static const HostState state { &cbMarkDirty };
    static const HostState stateWithoutMarkDirty { nullptr };
    static const HostLog log { &cbLog };
    static const HostThreadCheck threadCheck { &cbIsMainThread, &cbIsAudioThread };
    static const HostLatency latency { &cbLatencyChanged };
    static const HostAudioPorts audioPorts { &cbRescanFlagSupported, &cbRescan };
    static const HostNotePorts notePorts { &cbSupportedDialects, &cbRescan };
    // The host's window is always shown while the editor is; the other calls have nothing to do.
    static const HostGui gui { [] (const Host*) {}, &cbRequestResize, [] (const Host*) { return true; },
                               [] (const Host*) { return true; }, [] (const Host*, bool) {} };

    static const std::pair<const char*, const void*> table[] = {
        { kExtTimerSupport, &timer }, { kExtPosixFdSupport, &fd }, { kExtParams, &params },
        { kExtState, &state }, { kExtLog, &log }, { kExtThreadCheck, &threadCheck },
        { kExtLatency, &latency }, { kExtAudioPorts, &audioPorts }, { kExtNotePorts, &notePorts },
        { kExtGui, &gui },
    };

    if (id == nullptr)
        return nullptr;

    // State is answered ahead of the table because it depends on this host's setting. `none` hides
    // the extension, `withoutMarkDirty` offers it with a null function pointer, and `full` leaves
    // the switch and is found in the table like the others.
    if (std::strcmp (id, kExtState) == 0)
    {
        switch (from (h)->stateSupport)
        {
            case StateSupport::none:             return nullptr;
            case StateSupport::withoutMarkDirty: return &stateWithoutMarkDirty;
            case StateSupport::full:             break;
        }
    }

    for (const auto& [name, ext] : table)
        if (std::strcmp (name, id) == 0)
            return ext;
    return nullptr;
}

//==============================================================================
ClapHost::ClapHost() : impl (std::make_unique<Impl>())
{
    auto& h = impl->host;
    h.clapVersion = kVersion;
    // The way back from the C callbacks to this object, used by `Impl::from`. It points at the
    // `Impl`, whose address does not change during the host's life.
    h.hostData = impl.get();
    h.name = "quirn-host";
    h.vendor = "Pelmo";
    h.url = "";
    h.version = "1.0.5";
    h.getExtension = &Impl::getExtension;
    h.requestRestart = &Impl::cbRequestRestart;
    h.requestProcess = &Impl::cbRequestProcess;
    h.requestCallback = &Impl::cbRequestCallback;
}

ClapHost::~ClapHost() { impl->unload(); }

bool ClapHost::load (const std::string& clapPath)
{
    // `attachEntry` makes the same check, but here it comes before dlopen, so a refused second
    // load does not run the library's start-up code.
    if (impl->entry != nullptr)
        return impl->fail ("a plug-in is already loaded");

    // Clears an error left by an earlier call, so the text read after a failing dlopen belongs to
    // that dlopen.
    dlerror();
    // dlopen searches the library path for a bare name; a plug-in file is always a path.
    std::error_code ignored;
    const auto absolutePath = std::filesystem::absolute (clapPath, ignored).string();
    // RTLD_NOW resolves undefined functions here, so a missing one shows up as a load error and
    // not as a crash in a later call. RTLD_LOCAL keeps the plug-in's symbols from being used for
    // libraries loaded afterwards.
    void* lib = dlopen (absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
    {
        const char* why = dlerror();
        return impl->fail ("cannot load " + clapPath + ": " + (why != nullptr ? why : "unknown error"));
    }

    const auto* entry = static_cast<const PluginEntry*> (dlsym (lib, "clap_entry"));
    if (entry == nullptr)
    {
        dlclose (lib);
        return impl->fail (clapPath + " is not a CLAP plug-in (no clap_entry symbol)");
    }

    if (! impl->attachEntry (entry, clapPath))
    {
        dlclose (lib);
        return false;
    }
    // Ownership passes to the host only now; until this point each failing path has closed the
    // library itself.
    impl->library = lib;
    return true;
}

// For an entry already present in the program. No library is recorded, so `unload` calls `deinit`
// but closes nothing, and the entry must stay valid until then.
bool ClapHost::loadEntry (const PluginEntry* entry, const std::string& pathForInit)
{
    return impl->attachEntry (entry, pathForInit);
}

std::string ClapHost::lastError() const { return impl->error; }

uint32_t ClapHost::pluginCount() const
{
    return impl->factory != nullptr ? impl->factory->getPluginCount (impl->factory) : 0;
}

const PluginDescriptor* ClapHost::descriptor (uint32_t index) const
{
    // The comparison also covers the case of no factory: the count is then 0, no index is below
    // it, and the null factory is not touched.
    return index < pluginCount() ? impl->factory->getPluginDescriptor (impl->factory, index) : nullptr;
}

// An empty id picks the first plug-in the factory lists. The instance is stored only after its
// `init` succeeded; one that fails is destroyed here and the host stays without a plug-in.
bool ClapHost::createPlugin (const std::string& pluginId)
{
    if (impl->factory == nullptr)
        return impl->fail ("no plug-in is loaded");
    if (impl->plugin != nullptr)
        return impl->fail ("a plug-in instance already exists");

    std::string id = pluginId;
    if (id.empty())
    {
        const auto* d = descriptor (0);
        if (d == nullptr || d->id == nullptr)
            return impl->fail ("the factory offers no plug-in");
        id = d->id;
    }

    // Has to come before the factory call, since the plug-in may ask from there or from `init`
    // whether it is on the main thread.
    impl->mainThread = std::this_thread::get_id();
    const Plugin* p = impl->factory->createPlugin (impl->factory, &impl->host, id.c_str());
    if (p == nullptr)
        return impl->fail ("the factory could not create plug-in " + id);
    if (! p->init (p))
    {
        p->destroy (p);
        return impl->fail ("plug-in " + id + " failed to initialise");
    }

    // Must precede the lines below, as `pluginExtension` returns null while `plugin` is unset. The
    // extensions are asked for after `init`, the point from which CLAP allows it.
    impl->plugin = p;
    impl->params = impl->pluginExtension<PluginParams> (kExtParams);
    impl->state = impl->pluginExtension<PluginState> (kExtState);
    impl->timerSupport = impl->pluginExtension<PluginTimerSupport> (kExtTimerSupport);
    impl->fdSupport = impl->pluginExtension<PluginPosixFdSupport> (kExtPosixFdSupport);
    impl->audioPorts = impl->pluginExtension<PluginAudioPorts> (kExtAudioPorts);
    impl->notePorts = impl->pluginExtension<PluginNotePorts> (kExtNotePorts);
    impl->gui = impl->pluginExtension<PluginGui> (kExtGui);
    return true;
}

void ClapHost::destroyPlugin() { impl->destroyPlugin(); }
const Plugin* ClapHost::plugin() const { return impl->plugin; }
const void* ClapHost::extension (const char* id) const { return impl->pluginExtension<void> (id); }

// A port whose `get` fails is left out, so a position in the result equals the plug-in's port
// index only when all calls succeeded.
std::vector<AudioPortInfo> ClapHost::audioPorts (bool input) const
{
    std::vector<AudioPortInfo> ports;
    if (const auto* ext = impl->audioPorts)
        for (uint32_t i = 0, n = ext->count (impl->plugin, input); i < n; ++i)
            if (AudioPortInfo info {}; ext->get (impl->plugin, i, input, &info))
                ports.push_back (info);
    return ports;
}

std::vector<NotePortInfo> ClapHost::notePorts (bool input) const
{
    std::vector<NotePortInfo> ports;
    if (const auto* ext = impl->notePorts)
        for (uint32_t i = 0, n = ext->count (impl->plugin, input); i < n; ++i)
            if (NotePortInfo info {}; ext->get (impl->plugin, i, input, &info))
                ports.push_back (info);
    return ports;
}

//==============================================================================
std::vector<ParamDescription> ClapHost::params() const
{
    std::vector<ParamDescription> result;
    const auto* ext = impl->params;
    if (ext == nullptr)
        return result;

    for (uint32_t i = 0, n = ext->count (impl->plugin); i < n; ++i)
    {
        ParamInfo info {};
        if (! ext->getInfo (impl->plugin, i, &info))
            continue;
        // Forces both fixed-size texts to end, so that a plug-in which filled them to the last
        // byte can't make the string conversion below run past them.
        info.name[kNameSize - 1] = 0;
        info.module[kPathSize - 1] = 0;
        // Stores the plug-in's own index `i`, because parameters skipped above would make the
        // position in the result differ from it.
        result.push_back ({ i, info.id, info.flags, info.name, info.module,
                            info.minValue, info.maxValue, info.defaultValue });
    }
    return result;
}

std::optional<double> ClapHost::paramValue (Id id) const
{
    double v = 0;
    if (impl->params != nullptr && impl->params->getValue (impl->plugin, id, &v))
        return v;
    return std::nullopt;
}

std::optional<std::string> ClapHost::valueToText (Id id, double value, uint32_t capacity) const
{
    if (impl->params == nullptr || capacity == 0)
        return std::nullopt;
    // One byte more than the plug-in is told about. It stays zero, so the text ends even if the
    // plug-in fills its whole capacity without a terminator.
    std::vector<char> text (capacity + 1, 0);
    if (! impl->params->valueToText (impl->plugin, id, value, text.data(), capacity))
        return std::nullopt;
    return std::string (text.data());
}

std::optional<double> ClapHost::textToValue (Id id, const std::string& text) const
{
    double v = 0;
    if (impl->params != nullptr && impl->params->textToValue (impl->plugin, id, text.c_str(), &v))
        return v;
    return std::nullopt;
}

void ClapHost::setParam (const std::string& stringId, double value) { setParamById (parameterIdHash (stringId), value); }

// Only queues the change, from whichever thread. It reaches the plug-in at time 0 of the next
// `process` or flush, in the order of the calls, and does not itself ask for a flush.
void ClapHost::setParamById (Id id, double value)
{
    std::lock_guard<std::mutex> g (impl->lock);
    impl->pendingParams.push_back (makeParamValueEvent (0, id, nullptr, value));
}

void ClapHost::flushParams() { impl->flushParams(); }

//==============================================================================
std::optional<std::vector<uint8_t>> ClapHost::saveState (size_t maxChunk)
{
    if (impl->state == nullptr || impl->state->save == nullptr)
        return std::nullopt;

    struct Sink { std::vector<uint8_t> bytes; size_t maxChunk; } sink { {}, maxChunk };
    OStream stream { &sink, [] (const OStream* s, const void* buffer, uint64_t size) -> int64_t {
        auto* k = static_cast<Sink*> (s->ctx);
        const size_t n = k->maxChunk > 0 ? std::min<uint64_t> (size, k->maxChunk) : (size_t) size;
        const auto* b = static_cast<const uint8_t*> (buffer);
        k->bytes.insert (k->bytes.end(), b, b + n);
        return (int64_t) n;
    } };

    if (! impl->state->save (impl->plugin, &stream))
        return std::nullopt;
    return std::move (sink.bytes);
}

bool ClapHost::loadState (const std::vector<uint8_t>& bytes, size_t maxChunk)
{
    if (impl->state == nullptr || impl->state->load == nullptr)
        return false;

    struct Source { const std::vector<uint8_t>& bytes; size_t pos; size_t maxChunk; } source { bytes, 0, maxChunk };
    IStream stream { &source, [] (const IStream* s, void* buffer, uint64_t size) -> int64_t {
        auto* k = static_cast<Source*> (s->ctx);
        // Never hands out more than is left, so at the end n is 0, which a CLAP stream reads as
        // end of file. `maxChunk` then shortens the reads in the same way as the writes in
        // `saveState`.
        size_t n = std::min<uint64_t> (size, k->bytes.size() - k->pos);
        if (k->maxChunk > 0)
            n = std::min (n, k->maxChunk);
        std::memcpy (buffer, k->bytes.data() + k->pos, n);
        k->pos += n;
        return (int64_t) n;
    } };

    return impl->state->load (impl->plugin, &stream);
}

//==============================================================================
bool ClapHost::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    if (impl->plugin == nullptr)
        return impl->fail ("no plug-in instance");
    if (impl->active)
        return impl->fail ("the plug-in is already active");
    if (! impl->plugin->activate (impl->plugin, sampleRate, minFrames, maxFrames))
        return impl->fail ("the plug-in refused to activate");
    // Recorded only after the plug-in agreed. `maxFrames` is the upper limit that `process`
    // enforces for each block.
    impl->active = true;
    impl->sampleRate = sampleRate;
    impl->maxFrames = maxFrames;
    return true;
}

void ClapHost::deactivate()
{
    if (impl->plugin != nullptr)
        impl->deactivate();
}

bool ClapHost::startProcessing()
{
    if (impl->plugin == nullptr || ! impl->active)
        return impl->fail ("the plug-in is not active");
    // Already processing counts as success, so callers need not check first. `process` and
    // `runTransport` both rely on this being the place where processing starts.
    if (impl->processing)
        return true;
    Impl::AudioThreadScope scope (impl.get());
    impl->processing = impl->plugin->startProcessing (impl->plugin);
    return impl->processing || impl->fail ("the plug-in refused to start processing");
}

void ClapHost::stopProcessing()
{
    if (impl->plugin == nullptr || ! impl->processing)
        return;
    Impl::AudioThreadScope scope (impl.get());
    impl->plugin->stopProcessing (impl->plugin);
    impl->processing = false;
}

bool ClapHost::isActive() const { return impl->active; }
bool ClapHost::isProcessing() const { return impl->processing; }
double ClapHost::activeSampleRate() const { return impl->sampleRate; }
uint32_t ClapHost::activeMaxFrames() const { return impl->maxFrames; }

// Runs one block: gathers the events, fills the buffers and transport, calls the plug-in as its
// audio thread and moves the position on. It needs an active plug-in and 1 to `maxFrames` frames,
// and starts processing by itself if needed. Refused calls return an error before queued parameter
// changes are taken, so those are not lost.
ProcessStatus ClapHost::process (uint32_t frames, const TransportState& transport, const BlockInput& input,
                                 const std::vector<std::vector<float>>* audioIn,
                                 std::vector<std::vector<float>>* audioOut)
{
    auto& m = *impl;
    if (m.plugin == nullptr || ! m.active)
    {
        m.fail ("process needs an active plug-in");
        return kProcessError;
    }
    if (frames == 0 || frames > m.maxFrames)
    {
        m.fail ("process with " + std::to_string (frames) + " frames outside the activated 1.."
                + std::to_string (m.maxFrames));
        return kProcessError;
    }
    if (! m.processing && ! startProcessing())
        return kProcessError;

    // events: queued changes first, then the block's own, stable-sorted by time
    m.input.events.clear();
    m.takePendingParams();
    // Reset before the plug-in runs, so a flush it requests during this block stays pending.
    m.flushPending = false;   // this call serves a pending flush request
    for (const auto& p : input.params)
        m.input.events.push_back (makeSlot (makeParamValueEvent (p.time, p.id, nullptr, p.value)));
    for (const auto& n : input.notes)
    {
        EventNote e {};
        e.header = makeHeader (sizeof (EventNote), n.time, n.on ? kEventNoteOn : kEventNoteOff);
        // In CLAP, -1 means that no note id is given; the plug-in then matches notes by port,
        // channel and key.
        e.noteId = -1;
        e.portIndex = 0;
        e.channel = n.channel;
        e.key = n.key;
        e.velocity = n.velocity;
        m.input.events.push_back (makeSlot (e));
    }
    for (const auto& mm : input.midi)
    {
        EventMidi e {};
        // Event times are unsigned, so a negative sample is raised to 0. Cast directly, -1 would
        // become a time far beyond the block.
        e.header = makeHeader (sizeof (EventMidi), (uint32_t) std::max<int64_t> (mm.sample, 0), kEventMidi);
        std::memcpy (e.data, mm.bytes, 3);
        m.input.events.push_back (makeSlot (e));
    }
    for (const auto& s : input.sysex)
    {
        EventMidiSysex e {};
        e.header = makeHeader (sizeof (EventMidiSysex), s.time, kEventMidiSysex);
        // The slot holds a pointer to the caller's bytes, not a copy. `input` must stay unchanged
        // until the plug-in's process call has returned.
        e.buffer = s.bytes.data();
        e.size = (uint32_t) s.bytes.size();
        m.input.events.push_back (makeSlot (e));
    }
    // CLAP requires events in order of time. Stability settles ties by the order of insertion: at
    // the same time, queued changes come first, then the block's parameters, notes, MIDI and
    // sysex. A plain sort could let a note overtake the parameter change meant for it.
    std::stable_sort (m.input.events.begin(), m.input.events.end(),
                      [] (const EventSlot& a, const EventSlot& b) { return a.header()->time < b.header()->time; });

    // audio: one stereo main bus each way
    const size_t inChannels = audioIn != nullptr ? std::max<size_t> (audioIn->size(), 1) : 2;
    m.inBuffers.resize (inChannels);
    m.outBuffers.resize (2);
    m.inPointers.clear();
    m.outPointers.clear();
    for (size_t c = 0; c < inChannels; ++c)
    {
        auto& b = m.inBuffers[c];
        // Each channel starts silent at exactly `frames` samples, so input that is too short is
        // padded with zeros and longer input is cut. The pointer is taken after this line because
        // `assign` may move the storage.
        b.assign (frames, 0.0f);
        if (audioIn != nullptr && c < audioIn->size())
            std::copy_n ((*audioIn)[c].begin(), std::min<size_t> (frames, (*audioIn)[c].size()), b.begin());
        m.inPointers.push_back (b.data());
    }
    for (auto& b : m.outBuffers)
    {
        // Clearing the outputs keeps the last block's sound from showing up again where the
        // plug-in writes nothing.
        b.assign (frames, 0.0f);
        m.outPointers.push_back (b.data());
    }
    AudioBuffer inBus { m.inPointers.data(), nullptr, (uint32_t) inChannels, 0, 0 };
    AudioBuffer outBus { m.outPointers.data(), nullptr, 2, 0, 0 };

    EventTransport t {};
    if (transport.present)
    {
        t.header = makeHeader (sizeof (EventTransport), 0, kEventTransport);
        t.flags = kTransportHasTempo | kTransportHasBeatsTimeline | kTransportHasSecondsTimeline
                | kTransportHasTimeSignature | (transport.playing ? kTransportIsPlaying : 0u)
                | (transport.recording ? kTransportIsRecording : 0u) | (transport.looping ? kTransportIsLoopActive : 0u);
        t.songPosBeats = toFixed (transport.ppq, kBeatTimeFactor);
        t.songPosSeconds = toFixed (transport.seconds, kSecTimeFactor);
        t.tempo = transport.tempo;
        t.loopStartBeats = toFixed (transport.loopStartPpq, kBeatTimeFactor);
        t.loopEndBeats = toFixed (transport.loopEndPpq, kBeatTimeFactor);
        // Seconds follow from beats only with a positive tempo: a loop end at 4 beats and 120 bpm
        // lies at 4 * 60 / 120 = 2 seconds. Otherwise the loop seconds stay 0 and no division by
        // zero happens.
        if (transport.tempo > 0)
        {
            t.loopStartSeconds = toFixed (transport.loopStartPpq * 60.0 / transport.tempo, kSecTimeFactor);
            t.loopEndSeconds = toFixed (transport.loopEndPpq * 60.0 / transport.tempo, kSecTimeFactor);
        }
        t.barStart = toFixed (transport.barStartPpq, kBeatTimeFactor);
        t.barNumber = transport.barNumber;
        t.tsigNum = transport.tsigNum;
        t.tsigDenom = transport.tsigDenom;
    }

    Process p {};
    p.steadyTime = m.position;
    p.framesCount = frames;
    // A null transport is CLAP's way of saying the host has none, which differs from one that is
    // stopped.
    p.transport = transport.present ? &t : nullptr;
    p.audioInputs = &inBus;
    p.audioOutputs = &outBus;
    p.audioInputsCount = 1;
    p.audioOutputsCount = 1;
    p.inEvents = &m.input.list;
    p.outEvents = &m.out.list;
    m.out.base = m.position;

    ProcessStatus status;
    {
        // Held just for the plug-in's own call, so the code after it runs as an ordinary thread
        // again.
        Impl::AudioThreadScope scope (impl.get());
        status = m.plugin->process (m.plugin, &p);
    }
    // Moved on after the call, because `steadyTime` and the output base both have to name the
    // block's first sample.
    m.position += frames;

    if (audioOut != nullptr)
        *audioOut = m.outBuffers;
    return status;
}

// The negative value selects the steady clock in `fireTimers`.
void ClapHost::pumpMainThread() { impl->runMainThreadWork (-1.0); }

void ClapHost::pumpMainThreadFor (int durationMs, int pauseMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (durationMs);
    while (std::chrono::steady_clock::now() < end)
    {
        pumpMainThread();
        std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
    }
    // One more pass after the time is up, so work that arrived during the last sleep is still
    // served and a duration of 0 pumps once.
    pumpMainThread();
}
// Clamped to 0 because a negative value would switch the timers to the real clock. With 0 the
// callbacks, flushes and descriptors are served and simulated time stands still.
void ClapHost::advanceSimulatedTime (double ms) { impl->runMainThreadWork (std::max (ms, 0.0)); }

std::vector<OutputEvent>& ClapHost::outputEvents() { return impl->output; }
// Empties the recorded list only; the sample position and the count of project edits go on from
// where they were.
void ClapHost::clearOutputEvents() { impl->output.clear(); }
int64_t ClapHost::samplePosition() const { return impl->position; }

int ClapHost::timerCount() const { return (int) impl->timers.size(); }

std::vector<uint32_t> ClapHost::timerPeriods() const
{
    std::vector<uint32_t> periods;
    for (const auto& t : impl->timers)
        periods.push_back (t.periodMs);
    return periods;
}

int ClapHost::fdCount() const { return (int) impl->fds.size(); }
int ClapHost::requestFlushCount() const { return impl->requestFlush; }
int ClapHost::requestFlushFromAudioThreadCount() const { return impl->requestFlushFromAudio; }
int ClapHost::requestCallbackCount() const { return impl->requestCallback; }
int ClapHost::requestRestartCount() const { return impl->requestRestart; }
int ClapHost::requestProcessCount() const { return impl->requestProcess; }
int ClapHost::markDirtyCount() const { return impl->markDirty; }
int ClapHost::projectEditsReported() const { return impl->projectEdits; }
int ClapHost::markDirtyOffMainThreadCount() const { return impl->markDirtyOffMain; }
void ClapHost::setStateSupport (StateSupport support) { impl->stateSupport = support; }
int ClapHost::latencyChangedCount() const { return impl->latencyChanged; }
int ClapHost::rescanCount() const { return impl->rescans; }

const PluginGui* ClapHost::gui() const { return impl->gui; }
void ClapHost::setGuiResizeHandler (std::function<bool (uint32_t, uint32_t)> handler) { impl->resizeHandler = std::move (handler); }
int ClapHost::requestResizeCount() const { return impl->requestResize; }

std::vector<std::string> ClapHost::logMessages() const
{
    // Plug-ins may log from another thread, so the list is copied under the lock and the caller
    // gets a snapshot.
    std::lock_guard<std::mutex> g (impl->lock);
    return impl->logs;
}

//==============================================================================
double roundedHostPosition (double ppq)
{
    constexpr double grid = 15360.0 / 2.0;   // steps per beat
    return (double) (float) (std::round (ppq * grid) / grid);
}

// Plays `bars` bars of 4/4 through the host in blocks and returns the events the plug-in sent,
// timed from the start of the run. Settings that can't be played, or a plug-in that won't start,
// give an empty result. The host's position and recorded events carry on from earlier calls, so
// several runs can follow one another.
RunResult runTransport (ClapHost& host, const RunSettings& s)
{
    RunResult result;
    if (host.plugin() == nullptr || s.sampleRate <= 0 || s.tempo <= 0 || s.blockSize == 0)
        return result;
    // An activation with the same rate and a larger maximum is kept, along with the plug-in's
    // running state; only a different rate or too small a maximum forces a new one.
    if (host.isActive() && (host.activeSampleRate() != s.sampleRate || host.activeMaxFrames() < s.blockSize))
        host.deactivate();   // a real host re-activates when the rate or block size changes
    if (! host.isActive() && ! host.activate (s.sampleRate, 1, s.blockSize))
        return result;
    if (! host.startProcessing())
        return result;

    auto midiIn = s.midiIn;
    // The block loop walks this list once with `nextMidi` and never goes back, so an unsorted
    // event would end up in the wrong block or be skipped. Stability keeps messages at the same
    // sample in the order given.
    std::stable_sort (midiIn.begin(), midiIn.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

    // Both marks are taken before the first block: the index separates this run's events from
    // older ones, and the sample turns absolute times into times within the run.
    const auto firstOutput = host.outputEvents().size();
    const int64_t runStart = host.samplePosition();
    const double samplesPerBeat = s.sampleRate * 60.0 / s.tempo;
    // With a restart the first block plays twice over: once before it, once after.
    const int64_t restartAt = s.restartAfterFirstBlock ? std::min<int64_t> (s.blockSize, (int64_t) std::llround (s.bars * 4.0 * samplesPerBeat)) : 0;
    // One bar at 120 bpm and 48000 Hz is 4 * 24000 = 96000 samples. With a restart after a block
    // of 512 the run lasts 96512, so the song is still played in full after the jump back.
    const auto total = restartAt + (int64_t) std::llround (s.bars * 4.0 * samplesPerBeat);
    const double pumpInterval = s.sampleRate * 0.020;
    double nextPump = pumpInterval;
    size_t nextMidi = 0;

    // Four beats to the bar, the position counted from the run's start.
    auto transportAt = [&s, samplesPerBeat, restartAt] (int64_t position, bool playing)
    {
        TransportState t;
        t.present = s.transportPresent;
        t.playing = playing;
        t.tempo = s.tempo;
        // Makes the song jump back while the samples run on. With `restartAt` 512, samples 0 to
        // 511 map to themselves and sample 512 is song sample 0 again. Without a restart the value
        // is 0 and nothing changes.
        const auto songSample = position >= restartAt ? position - restartAt : position;
        t.ppq = s.startPpq + (double) songSample / samplesPerBeat;
        // Comes before the lines below, so seconds and bar are derived from the rounded position
        // and agree with it.
        if (s.roundedPositions)
            t.ppq = roundedHostPosition (t.ppq);
        t.seconds = t.ppq * 60.0 / s.tempo;
        // Floor, not truncation, keeps a count-in before beat 0 right: -1 beats lies in bar -1,
        // which starts at -4. Position 9 lies in bar 2, which starts at 8.
        t.barNumber = (int32_t) std::floor (t.ppq / 4.0);
        t.barStartPpq = t.barNumber * 4.0;
        return t;
    };

    BlockInput block;
    for (int64_t pos = 0; pos < total;)
    {
        const auto frames = (uint32_t) std::min<int64_t> (s.blockSize, total - pos);

        const auto t = transportAt (pos, true);

        block.midi.clear();
        // Takes the events from `pos` up to but not including the block's end and makes them
        // relative to it. With blocks of 512, a message at sample 512 opens the second block at 0.
        // Messages at or after the run's end are not sent.
        for (; nextMidi < midiIn.size() && midiIn[nextMidi].sample < pos + frames; ++nextMidi)
        {
            if (midiIn[nextMidi].sample < pos)
                continue;   // before the run
            TimedMidi m = midiIn[nextMidi];
            m.sample -= pos;
            block.midi.push_back (m);
        }

        host.process (frames, t, block);
        pos += frames;

        // Keeps main-thread time in step with the audio, 20 ms at a time. At 48000 Hz a step is
        // 960 samples: blocks of 512 give no pump after the first and one after the second, at
        // 1024. A block longer than a step gives several in a row, and no step is lost.
        for (; (double) pos >= nextPump; nextPump += pumpInterval)
            host.advanceSimulatedTime (20.0);
    }

    if (s.stopAtEnd)
    {
        // One extra block with the transport stopped, beyond the run's length, gives the plug-in
        // the chance to react to the stop, for instance by ending held notes. Its events are part
        // of the result.
        host.process (std::min<uint32_t> (s.blockSize, host.activeMaxFrames()), transportAt (total, false));
    }

    result.restartSample = restartAt;
    const auto& all = host.outputEvents();
    // The events are copied, so the shift below leaves the host's own list with its absolute
    // positions.
    result.events.assign (all.begin() + (std::ptrdiff_t) firstOutput, all.end());
    for (auto& e : result.events)
        e.sample -= runStart;
    return result;
}

} // namespace quirnhost
