// The subset of the CLAP 1.2 binary interface that Quirn and its headless host use.
// Written from the published ABI facts (layouts, ids and constants); every layout is
// checked below with static_asserts so a wrong field order fails the build, not a host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clapabi
{
// ----------------------------------------------------------------------------- basics
struct Version
{
    // Three 32-bit fields make 12 bytes with 4-byte alignment. A struct that starts with a Version
    // and continues with a pointer therefore has 4 bytes of padding, and that pointer lands at
    // offset 16.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The version this header's layouts describe, as major, minor and revision.
constexpr Version kVersion { 1, 2, 10 };
// Only the major number decides: 1.0.0 passes whatever its minor and revision, 0.26.0 fails, and
// so would any other 0.x. There is no upper bound, so 2.0.0 passes too.
inline bool isCompatible (const Version& v) { return v.major >= 1; }

using Id = uint32_t;
// All 32 bits set, which leaves 0 usable as an ordinary id. A zeroed struct therefore does not
// hold "no id"; the constant has to be written explicitly.
constexpr Id kInvalidId = 0xFFFFFFFFu;
// Part of the binary layout, because the name arrays sit inside the info structs. In AudioPortInfo
// the name starts at 4, so the next field is at 4 + 256 = 260; another size would move everything
// after it.
constexpr uint32_t kNameSize = 256;
// Also fixed by the layout: ParamInfo's module starts at 272, which puts minValue at 272 + 1024 =
// 1296.
constexpr uint32_t kPathSize = 1024;
// EventType numbers have their meaning only in this space. A reader has to compare the header's
// spaceId with it before trusting the type, since another space can reuse the same numbers.
constexpr uint16_t kCoreEventSpace = 0;
// Beat positions are fixed-point integers with 31 fractional bits: 2.5 beats is stored as 2.5 *
// 2147483648 = 5368709120. The 1 is widened to 64 bits before the shift because 2^31 does not fit
// a signed 32-bit int.
constexpr int64_t kBeatTimeFactor = int64_t (1) << 31;
// The same scale for positions in seconds: 1.5 s is stored as 3221225472. Divide by the factor as
// a double, or the fraction is lost.
constexpr int64_t kSecTimeFactor = int64_t (1) << 31;

// Declared ahead of their definitions because the factory below refers to both by pointer.
struct Host;
struct Plugin;

// ----------------------------------------------------------------------------- entry, factory
struct PluginEntry
{
    Version clapVersion;
    // Runs before any factory is requested, and deinit ends that use of the library. A false
    // return means that the library cannot be used.
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    // The result is untyped: the caller casts it to the struct that belongs to the id it passed,
    // and gets null for an id the library does not know.
    const void* (*getFactory) (const char* factoryId);
};

// Ids cross between two separately built binaries, so they have to be compared by their
// characters, not by pointer.
constexpr const char* kPluginFactoryId = "clap.plugin-factory";

struct PluginDescriptor
{
    Version clapVersion;
    // The string that createPlugin takes to select this plugin.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    // An array of C strings ended by a null pointer; there is no separate count.
    const char* const* features;
};

struct PluginFactory
{
    uint32_t (*getPluginCount) (const PluginFactory*);
    // Valid indices run from 0 to getPluginCount() - 1.
    const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory*, uint32_t index);
    // Only builds the instance. The host still has to call the plugin's own init before using it,
    // and releases it through the plugin's destroy.
    const Plugin* (*createPlugin) (const PluginFactory*, const Host* host, const char* pluginId);
};

// ----------------------------------------------------------------------------- events
enum EventType : uint16_t
{
    // These numbers are stored in EventHeader::type and read by the other binary, so they cannot
    // be renumbered or reordered. The 16-bit underlying type matches that field.
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    // Travels from the plugin to the host, to report that a voice has finished; a note off only
    // says that the key was released.
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    // Begin and end both use EventParamGesture and are told apart by the header's type alone.
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

constexpr uint32_t kEventIsLive = 1u << 0;
constexpr uint32_t kEventDontRecord = 1u << 1;

struct EventHeader
{
    // Bytes in the whole event, this 16-byte header included: 40 for an EventNote. It lets a
    // reader copy or store an event whose type it does not know.
    uint32_t size;
    // Offset in samples from the start of the current block, not a running clock.
    uint32_t time;
    uint16_t spaceId;
    uint16_t type;
    uint32_t flags;
};

struct EventNote
{
    EventHeader header;
    // Signed, as are the three fields below, because -1 stands for "unspecified" or "any", while 0
    // is a real id, port, channel or key.
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    // The key ends at byte 26, and the double's 8-byte alignment moves this to 32.
    double velocity;
};

struct EventParamValue
{
    EventHeader header;
    Id paramId;
    // The pointer the plugin published in ParamInfo::cookie, handed back so that it can reach the
    // parameter without searching by id. Only the plugin knows what it points to.
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double value;
};

/** A parameter value event addressed to no particular note, port, channel or key. */
inline EventParamValue makeParamValueEvent (uint32_t time, Id paramId, void* cookie, double value) noexcept
{
    // The empty braces zero every field, so nothing uninitialised crosses the interface.
    EventParamValue e {};
    // The values follow the field order of EventHeader: size, time, spaceId, type, flags. The size
    // is that of the full event, 56 bytes, not of the header.
    e.header = { sizeof (EventParamValue), time, kCoreEventSpace, kEventParamValue, 0 };
    e.paramId = paramId;
    e.cookie = cookie;
    // These have to be set explicitly: the zeros left by the initialiser would address note 0 on
    // port 0, channel 0, key 0.
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.value = value;
    return e;
}

struct EventParamGesture
{
    EventHeader header;
    Id paramId;
};

enum TransportFlags : uint32_t
{
    // The first four flags tell which fields of EventTransport carry a value. A reader tests the
    // flag before using the tempo, a position or the time signature; the rest describe the
    // transport's state.
    kTransportHasTempo = 1u << 0,
    kTransportHasBeatsTimeline = 1u << 1,
    kTransportHasSecondsTimeline = 1u << 2,
    kTransportHasTimeSignature = 1u << 3,
    kTransportIsPlaying = 1u << 4,
    kTransportIsRecording = 1u << 5,
    kTransportIsLoopActive = 1u << 6,
    kTransportIsWithinPreRoll = 1u << 7,
};

struct EventTransport
{
    EventHeader header;
    uint32_t flags;
    // Fixed point, scaled by kBeatTimeFactor, as are the loop points in beats and barStart. The
    // fields in seconds use kSecTimeFactor.
    int64_t songPosBeats;
    int64_t songPosSeconds;
    double tempo;
    // Tempo change per sample, which describes a ramp inside the block; 0 means a steady tempo.
    double tempoInc;
    int64_t loopStartBeats;
    int64_t loopEndBeats;
    int64_t loopStartSeconds;
    int64_t loopEndSeconds;
    int64_t barStart;
    int32_t barNumber;
    uint16_t tsigNum;
    uint16_t tsigDenom;
};

struct EventMidi
{
    EventHeader header;
    uint16_t portIndex;
    // Raw MIDI bytes, status first. They occupy offsets 18 to 20, and 3 bytes of padding bring the
    // struct to 24.
    uint8_t data[3];
};

struct EventMidiSysex
{
    EventHeader header;
    uint16_t portIndex;
    // Copying the event's 40 bytes copies this address and not the message. Code that keeps a
    // sysex event beyond the call has to copy the bytes as well.
    const uint8_t* buffer;
    // Length of the buffer in bytes, separate from header.size, which covers only this struct.
    uint32_t size;
};

struct InputEvents
{
    // Belongs to whoever fills in the struct. The callbacks receive the struct's own pointer, so
    // they reach their state through this field.
    void* ctx;
    uint32_t (*size) (const InputEvents*);
    // Events come in time order, so a block can be processed in slices by walking the index
    // upwards. The pointer leads to a header; cast it to the full event only after checking space
    // and type.
    const EventHeader* (*get) (const InputEvents*, uint32_t index);
};

struct OutputEvents
{
    void* ctx;
    // Returns false when the event was not accepted, for instance because the queue is full.
    // Events are to be pushed in time order.
    bool (*tryPush) (const OutputEvents*, const EventHeader* event);
};

// ----------------------------------------------------------------------------- process
using ProcessStatus = int32_t;
// Error is 0, so a status left at zero reads as a failure and not as success.
constexpr ProcessStatus kProcessError = 0;
constexpr ProcessStatus kProcessContinue = 1;
constexpr ProcessStatus kProcessContinueIfNotQuiet = 2;
constexpr ProcessStatus kProcessTail = 3;
constexpr ProcessStatus kProcessSleep = 4;

struct AudioBuffer
{
    // One pointer per channel, channelCount of them. A buffer carries its samples through either
    // this or data64, so check which one is set before reading.
    float** data32;
    double** data64;
    uint32_t channelCount;
    uint32_t latency;
    // Bit n says that channel n holds one value for the whole block, so 3 marks both channels of a
    // stereo buffer. It is a hint: the samples still have to be filled in.
    uint64_t constantMask;
};

struct Process
{
    // A running sample count across blocks, or -1 when the host has none.
    int64_t steadyTime;
    uint32_t framesCount;
    // Null when the host has no transport to report, so test it before reading the flags.
    const EventTransport* transport;
    // The const covers the AudioBuffer structs only. The channel pointers inside lead to writable
    // floats, so the compiler does not stop a write to an input.
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// ----------------------------------------------------------------------------- plugin, host
struct Plugin
{
    const PluginDescriptor* desc;
    // The plugin's own state. Each callback gets the Plugin pointer and finds its object through
    // this.
    void* pluginData;
    // The calls nest: init, activate, startProcessing, process any number of times, then
    // stopProcessing, deactivate, destroy.
    bool (*init) (const Plugin*);
    void (*destroy) (const Plugin*);
    // Each later process call keeps framesCount between the two limits until deactivate, so
    // buffers can be allocated here for maxFrames.
    bool (*activate) (const Plugin*, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void (*deactivate) (const Plugin*);
    bool (*startProcessing) (const Plugin*);
    void (*stopProcessing) (const Plugin*);
    void (*reset) (const Plugin*);
    ProcessStatus (*process) (const Plugin*, const Process*);
    const void* (*getExtension) (const Plugin*, const char* id);
    // The host's answer to Host::requestCallback: a way to move work from another thread to the
    // main one.
    void (*onMainThread) (const Plugin*);
};

struct Host
{
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Looks up the host's half of an extension, and returns null when the host lacks it. Test the
    // result before calling through it.
    const void* (*getExtension) (const Host*, const char* extensionId);
    void (*requestRestart) (const Host*);
    void (*requestProcess) (const Host*);
    void (*requestCallback) (const Host*);
};

// ----------------------------------------------------------------------------- extension ids
constexpr const char* kExtAudioPorts = "clap.audio-ports";
constexpr const char* kExtNotePorts = "clap.note-ports";
// One id names two structs: asking the plugin for it yields PluginParams, asking the host yields
// HostParams. Casting to the wrong half would call unrelated functions.
constexpr const char* kExtParams = "clap.params";
constexpr const char* kExtState = "clap.state";
constexpr const char* kExtGui = "clap.gui";
constexpr const char* kExtLatency = "clap.latency";
constexpr const char* kExtTimerSupport = "clap.timer-support";
constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
constexpr const char* kExtThreadCheck = "clap.thread-check";
constexpr const char* kExtLog = "clap.log";

// ----------------------------------------------------------------------------- audio ports
constexpr const char* kPortMono = "mono";
constexpr const char* kPortStereo = "stereo";
constexpr uint32_t kAudioPortIsMain = 1u << 0;

struct AudioPortInfo
{
    Id id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channelCount;
    const char* portType;
    // Id of the opposite-direction port that may share this one's buffer, or kInvalidId for none.
    // Leaving it 0 could name a real port.
    Id inPlacePair;
};

struct PluginAudioPorts
{
    uint32_t (*count) (const Plugin*, bool isInput);
    // Inputs and outputs are numbered separately, each from 0, so the same index with the other
    // isInput is a different port.
    bool (*get) (const Plugin*, uint32_t index, bool isInput, AudioPortInfo* info);
};

struct HostAudioPorts
{
    bool (*isRescanFlagSupported) (const Host*, uint32_t flag);
    void (*rescan) (const Host*, uint32_t flags);
};

// ----------------------------------------------------------------------------- note ports
constexpr uint32_t kNoteDialectClap = 1u << 0;
constexpr uint32_t kNoteDialectMidi = 1u << 1;
constexpr uint32_t kNoteDialectMidiMpe = 1u << 2;
constexpr uint32_t kNoteDialectMidi2 = 1u << 3;

struct NotePortInfo
{
    Id id;
    // A mask of the dialect bits above: CLAP and MIDI together give 1 | 2 = 3. preferredDialect
    // holds a single one of those bits.
    uint32_t supportedDialects;
    uint32_t preferredDialect;
    char name[kNameSize];
};

struct PluginNotePorts
{
    uint32_t (*count) (const Plugin*, bool isInput);
    bool (*get) (const Plugin*, uint32_t index, bool isInput, NotePortInfo* info);
};

struct HostNotePorts
{
    uint32_t (*supportedDialects) (const Host*);
    void (*rescan) (const Host*, uint32_t flags);
};

// ----------------------------------------------------------------------------- params
constexpr uint32_t kParamIsStepped = 1u << 0;
constexpr uint32_t kParamIsPeriodic = 1u << 1;
constexpr uint32_t kParamIsHidden = 1u << 2;
constexpr uint32_t kParamIsReadonly = 1u << 3;
constexpr uint32_t kParamIsBypass = 1u << 4;
constexpr uint32_t kParamIsAutomatable = 1u << 5;
// Bits 6 to 9 are skipped: the standard uses them for finer-grained automation flags, and bits 11
// to 14 for modulation. A flag's position here therefore cannot be derived from its neighbour.
constexpr uint32_t kParamIsModulatable = 1u << 10;
constexpr uint32_t kParamRequiresProcess = 1u << 15;
constexpr uint32_t kParamIsEnum = 1u << 16;

struct ParamInfo
{
    // Values and events refer to a parameter by this id, while getInfo takes an index. The two
    // need not be equal.
    Id id;
    uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct PluginParams
{
    uint32_t (*count) (const Plugin*);
    bool (*getInfo) (const Plugin*, uint32_t paramIndex, ParamInfo* info);
    bool (*getValue) (const Plugin*, Id paramId, double* out);
    bool (*valueToText) (const Plugin*, Id paramId, double value, char* out, uint32_t capacity);
    bool (*textToValue) (const Plugin*, Id paramId, const char* text, double* out);
    // Carries parameter events both ways while process is not running; during processing they
    // travel in the block's event lists.
    void (*flush) (const Plugin*, const InputEvents* in, const OutputEvents* out);
};

constexpr uint32_t kParamRescanValues = 1u << 0;
constexpr uint32_t kParamRescanText = 1u << 1;
constexpr uint32_t kParamRescanInfo = 1u << 2;
constexpr uint32_t kParamRescanAll = 1u << 3;

struct HostParams
{
    void (*rescan) (const Host*, uint32_t flags);
    void (*clear) (const Host*, Id paramId, uint32_t flags);
    void (*requestFlush) (const Host*);
};

// ----------------------------------------------------------------------------- state
struct IStream
{
    void* ctx;
    // Returns the bytes read, 0 at the end and a negative number on error. It can deliver less
    // than was asked for, so a caller loops until it has everything.
    int64_t (*read) (const IStream*, void* buffer, uint64_t size);
};

struct OStream
{
    void* ctx;
    // Can also accept fewer bytes than offered. Continue from the returned count, and treat a
    // negative result as failure.
    int64_t (*write) (const OStream*, const void* buffer, uint64_t size);
};

struct PluginState
{
    bool (*save) (const Plugin*, const OStream* stream);
    bool (*load) (const Plugin*, const IStream* stream);
};

struct HostState
{
    void (*markDirty) (const Host*);
};

// ----------------------------------------------------------------------------- gui
constexpr const char* kWindowApiX11 = "x11";

struct Window
{
    const char* api;
    // The members share offset 8, and the api string says which one is valid. Compare it before
    // reading one.
    union
    {
        void* cocoa;
        void* uikit;
        // X11 window ids are unsigned long, 8 bytes on 64-bit Linux, so the member fills the union
        // there.
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct GuiResizeHints
{
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    // The three bools take bytes 0 to 2, and one byte of padding puts this at 4.
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

struct PluginGui
{
    bool (*isApiSupported) (const Plugin*, const char* api, bool isFloating);
    bool (*getPreferredApi) (const Plugin*, const char** api, bool* isFloating);
    bool (*create) (const Plugin*, const char* api, bool isFloating);
    void (*destroy) (const Plugin*);
    bool (*setScale) (const Plugin*, double scale);
    bool (*getSize) (const Plugin*, uint32_t* width, uint32_t* height);
    bool (*canResize) (const Plugin*);
    bool (*getResizeHints) (const Plugin*, GuiResizeHints* hints);
    // Both arguments are read and written: the proposed size goes in, and the nearest size the
    // plugin can use comes out.
    bool (*adjustSize) (const Plugin*, uint32_t* width, uint32_t* height);
    bool (*setSize) (const Plugin*, uint32_t width, uint32_t height);
    bool (*setParent) (const Plugin*, const Window* window);
    bool (*setTransient) (const Plugin*, const Window* window);
    void (*suggestTitle) (const Plugin*, const char* title);
    bool (*show) (const Plugin*);
    bool (*hide) (const Plugin*);
};

struct HostGui
{
    void (*resizeHintsChanged) (const Host*);
    bool (*requestResize) (const Host*, uint32_t width, uint32_t height);
    bool (*requestShow) (const Host*);
    bool (*requestHide) (const Host*);
    void (*closed) (const Host*, bool wasDestroyed);
};

// ----------------------------------------------------------------------------- latency
struct PluginLatency
{
    uint32_t (*get) (const Plugin*);
};

struct HostLatency
{
    void (*changed) (const Host*);
};

// ----------------------------------------------------------------------------- timers and fds
struct PluginTimerSupport
{
    void (*onTimer) (const Plugin*, Id timerId);
};

struct HostTimerSupport
{
    // The id comes back through timerId. Keep it: onTimer reports it, and unregisterTimer needs
    // it.
    bool (*registerTimer) (const Host*, uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer) (const Host*, Id timerId);
};

constexpr uint32_t kFdRead = 1u << 0;
constexpr uint32_t kFdWrite = 1u << 1;
constexpr uint32_t kFdError = 1u << 2;

struct PluginPosixFdSupport
{
    void (*onFd) (const Plugin*, int fd, uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*registerFd) (const Host*, int fd, uint32_t flags);
    // Replaces the set of kFd flags being watched for a descriptor that is already registered.
    bool (*modifyFd) (const Host*, int fd, uint32_t flags);
    bool (*unregisterFd) (const Host*, int fd);
};

// ----------------------------------------------------------------------------- thread check, log
struct HostThreadCheck
{
    bool (*isMainThread) (const Host*);
    bool (*isAudioThread) (const Host*);
};

enum LogSeverity : int32_t
{
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogHostMisbehaving = 5,
    kLogPluginMisbehaving = 6,
};

struct HostLog
{
    void (*log) (const Host*, int32_t severity, const char* message);
};

// ----------------------------------------------------------------------------- layout checks
#define QUIRN_CHECK_LAYOUT(type, field, offset) \
    static_assert (offsetof (type, field) == (offset), #type "::" #field " is at the wrong offset")

// The offsets from here on assume 8-byte pointers, so a 32-bit build stops at these checks.
static_assert (sizeof (Version) == 12 && alignof (Version) == 4);
static_assert (sizeof (PluginEntry) == 40);
QUIRN_CHECK_LAYOUT (PluginEntry, init, 16);
QUIRN_CHECK_LAYOUT (PluginEntry, deinit, 24);
QUIRN_CHECK_LAYOUT (PluginEntry, getFactory, 32);

// Fields at offset 0 need no check, since the first member of such a struct starts where the
// struct does.
static_assert (sizeof (PluginFactory) == 24);
QUIRN_CHECK_LAYOUT (PluginFactory, getPluginDescriptor, 8);
QUIRN_CHECK_LAYOUT (PluginFactory, createPlugin, 16);

static_assert (sizeof (PluginDescriptor) == 88);
QUIRN_CHECK_LAYOUT (PluginDescriptor, id, 16);
QUIRN_CHECK_LAYOUT (PluginDescriptor, name, 24);
QUIRN_CHECK_LAYOUT (PluginDescriptor, vendor, 32);
QUIRN_CHECK_LAYOUT (PluginDescriptor, url, 40);
QUIRN_CHECK_LAYOUT (PluginDescriptor, manualUrl, 48);
QUIRN_CHECK_LAYOUT (PluginDescriptor, supportUrl, 56);
QUIRN_CHECK_LAYOUT (PluginDescriptor, version, 64);
QUIRN_CHECK_LAYOUT (PluginDescriptor, description, 72);
QUIRN_CHECK_LAYOUT (PluginDescriptor, features, 80);

// Twelve pointers of 8 bytes, with no padding.
static_assert (sizeof (Plugin) == 96);
QUIRN_CHECK_LAYOUT (Plugin, pluginData, 8);
QUIRN_CHECK_LAYOUT (Plugin, init, 16);
QUIRN_CHECK_LAYOUT (Plugin, destroy, 24);
QUIRN_CHECK_LAYOUT (Plugin, activate, 32);
QUIRN_CHECK_LAYOUT (Plugin, deactivate, 40);
QUIRN_CHECK_LAYOUT (Plugin, startProcessing, 48);
QUIRN_CHECK_LAYOUT (Plugin, stopProcessing, 56);
QUIRN_CHECK_LAYOUT (Plugin, reset, 64);
QUIRN_CHECK_LAYOUT (Plugin, process, 72);
QUIRN_CHECK_LAYOUT (Plugin, getExtension, 80);
QUIRN_CHECK_LAYOUT (Plugin, onMainThread, 88);

static_assert (sizeof (Host) == 88);
QUIRN_CHECK_LAYOUT (Host, hostData, 16);
QUIRN_CHECK_LAYOUT (Host, name, 24);
QUIRN_CHECK_LAYOUT (Host, vendor, 32);
QUIRN_CHECK_LAYOUT (Host, url, 40);
QUIRN_CHECK_LAYOUT (Host, version, 48);
QUIRN_CHECK_LAYOUT (Host, getExtension, 56);
QUIRN_CHECK_LAYOUT (Host, requestRestart, 64);
QUIRN_CHECK_LAYOUT (Host, requestProcess, 72);
QUIRN_CHECK_LAYOUT (Host, requestCallback, 80);

static_assert (sizeof (Process) == 64);
QUIRN_CHECK_LAYOUT (Process, framesCount, 8);
QUIRN_CHECK_LAYOUT (Process, transport, 16);
QUIRN_CHECK_LAYOUT (Process, audioInputs, 24);
QUIRN_CHECK_LAYOUT (Process, audioOutputs, 32);
QUIRN_CHECK_LAYOUT (Process, audioInputsCount, 40);
QUIRN_CHECK_LAYOUT (Process, audioOutputsCount, 44);
QUIRN_CHECK_LAYOUT (Process, inEvents, 48);
QUIRN_CHECK_LAYOUT (Process, outEvents, 56);

static_assert (sizeof (AudioBuffer) == 32);
QUIRN_CHECK_LAYOUT (AudioBuffer, data64, 8);
QUIRN_CHECK_LAYOUT (AudioBuffer, channelCount, 16);
QUIRN_CHECK_LAYOUT (AudioBuffer, latency, 20);
QUIRN_CHECK_LAYOUT (AudioBuffer, constantMask, 24);

static_assert (sizeof (EventHeader) == 16 && alignof (EventHeader) == 4);
QUIRN_CHECK_LAYOUT (EventHeader, time, 4);
QUIRN_CHECK_LAYOUT (EventHeader, spaceId, 8);
QUIRN_CHECK_LAYOUT (EventHeader, type, 10);
QUIRN_CHECK_LAYOUT (EventHeader, flags, 12);

static_assert (sizeof (EventNote) == 40);
QUIRN_CHECK_LAYOUT (EventNote, noteId, 16);
QUIRN_CHECK_LAYOUT (EventNote, portIndex, 20);
QUIRN_CHECK_LAYOUT (EventNote, channel, 22);
QUIRN_CHECK_LAYOUT (EventNote, key, 24);
QUIRN_CHECK_LAYOUT (EventNote, velocity, 32);

static_assert (sizeof (EventParamValue) == 56);
QUIRN_CHECK_LAYOUT (EventParamValue, paramId, 16);
QUIRN_CHECK_LAYOUT (EventParamValue, cookie, 24);
QUIRN_CHECK_LAYOUT (EventParamValue, noteId, 32);
QUIRN_CHECK_LAYOUT (EventParamValue, portIndex, 36);
QUIRN_CHECK_LAYOUT (EventParamValue, channel, 38);
QUIRN_CHECK_LAYOUT (EventParamValue, key, 40);
QUIRN_CHECK_LAYOUT (EventParamValue, value, 48);

static_assert (sizeof (EventParamGesture) == 20);
QUIRN_CHECK_LAYOUT (EventParamGesture, paramId, 16);

// The two 16-bit fields at 100 and 102 end exactly at 104, so there is no tail padding.
static_assert (sizeof (EventTransport) == 104);
QUIRN_CHECK_LAYOUT (EventTransport, flags, 16);
QUIRN_CHECK_LAYOUT (EventTransport, songPosBeats, 24);
QUIRN_CHECK_LAYOUT (EventTransport, songPosSeconds, 32);
QUIRN_CHECK_LAYOUT (EventTransport, tempo, 40);
QUIRN_CHECK_LAYOUT (EventTransport, tempoInc, 48);
QUIRN_CHECK_LAYOUT (EventTransport, loopStartBeats, 56);
QUIRN_CHECK_LAYOUT (EventTransport, loopEndBeats, 64);
QUIRN_CHECK_LAYOUT (EventTransport, loopStartSeconds, 72);
QUIRN_CHECK_LAYOUT (EventTransport, loopEndSeconds, 80);
QUIRN_CHECK_LAYOUT (EventTransport, barStart, 88);
QUIRN_CHECK_LAYOUT (EventTransport, barNumber, 96);
QUIRN_CHECK_LAYOUT (EventTransport, tsigNum, 100);
QUIRN_CHECK_LAYOUT (EventTransport, tsigDenom, 102);

static_assert (sizeof (EventMidi) == 24 && alignof (EventMidi) == 4);
QUIRN_CHECK_LAYOUT (EventMidi, portIndex, 16);
QUIRN_CHECK_LAYOUT (EventMidi, data, 18);

static_assert (sizeof (EventMidiSysex) == 40);
QUIRN_CHECK_LAYOUT (EventMidiSysex, portIndex, 16);
QUIRN_CHECK_LAYOUT (EventMidiSysex, buffer, 24);
QUIRN_CHECK_LAYOUT (EventMidiSysex, size, 32);

static_assert (sizeof (InputEvents) == 24);
QUIRN_CHECK_LAYOUT (InputEvents, size, 8);
QUIRN_CHECK_LAYOUT (InputEvents, get, 16);
static_assert (sizeof (OutputEvents) == 16);
QUIRN_CHECK_LAYOUT (OutputEvents, tryPush, 8);

// The last field ends at 284, and the 8-byte alignment from portType rounds the size up to 288.
static_assert (sizeof (AudioPortInfo) == 288);
QUIRN_CHECK_LAYOUT (AudioPortInfo, name, 4);
QUIRN_CHECK_LAYOUT (AudioPortInfo, flags, 260);
QUIRN_CHECK_LAYOUT (AudioPortInfo, channelCount, 264);
QUIRN_CHECK_LAYOUT (AudioPortInfo, portType, 272);
QUIRN_CHECK_LAYOUT (AudioPortInfo, inPlacePair, 280);
static_assert (sizeof (PluginAudioPorts) == 16);
static_assert (sizeof (HostAudioPorts) == 16);

// Without pointers or doubles the alignment stays 4, so 12 + 256 = 268 needs no rounding.
static_assert (sizeof (NotePortInfo) == 268 && alignof (NotePortInfo) == 4);
QUIRN_CHECK_LAYOUT (NotePortInfo, supportedDialects, 4);
QUIRN_CHECK_LAYOUT (NotePortInfo, preferredDialect, 8);
QUIRN_CHECK_LAYOUT (NotePortInfo, name, 12);
static_assert (sizeof (PluginNotePorts) == 16);
static_assert (sizeof (HostNotePorts) == 16);

static_assert (sizeof (ParamInfo) == 1320);
QUIRN_CHECK_LAYOUT (ParamInfo, flags, 4);
QUIRN_CHECK_LAYOUT (ParamInfo, cookie, 8);
QUIRN_CHECK_LAYOUT (ParamInfo, name, 16);
QUIRN_CHECK_LAYOUT (ParamInfo, module, 272);
QUIRN_CHECK_LAYOUT (ParamInfo, minValue, 1296);
QUIRN_CHECK_LAYOUT (ParamInfo, maxValue, 1304);
QUIRN_CHECK_LAYOUT (ParamInfo, defaultValue, 1312);
static_assert (sizeof (PluginParams) == 48);
static_assert (sizeof (HostParams) == 24);

static_assert (sizeof (IStream) == 16 && sizeof (OStream) == 16);
QUIRN_CHECK_LAYOUT (IStream, read, 8);
QUIRN_CHECK_LAYOUT (OStream, write, 8);
static_assert (sizeof (PluginState) == 16 && sizeof (HostState) == 8);

static_assert (sizeof (Window) == 16);
QUIRN_CHECK_LAYOUT (Window, x11, 8);
static_assert (sizeof (GuiResizeHints) == 12);
QUIRN_CHECK_LAYOUT (GuiResizeHints, canResizeVertically, 1);
QUIRN_CHECK_LAYOUT (GuiResizeHints, preserveAspectRatio, 2);
QUIRN_CHECK_LAYOUT (GuiResizeHints, aspectRatioWidth, 4);
QUIRN_CHECK_LAYOUT (GuiResizeHints, aspectRatioHeight, 8);
// Fifteen function pointers of 8 bytes each. Inserting one in the middle would shift all later
// calls to the wrong function.
static_assert (sizeof (PluginGui) == 120);
QUIRN_CHECK_LAYOUT (PluginGui, getPreferredApi, 8);
QUIRN_CHECK_LAYOUT (PluginGui, create, 16);
QUIRN_CHECK_LAYOUT (PluginGui, destroy, 24);
QUIRN_CHECK_LAYOUT (PluginGui, setScale, 32);
QUIRN_CHECK_LAYOUT (PluginGui, getSize, 40);
QUIRN_CHECK_LAYOUT (PluginGui, canResize, 48);
QUIRN_CHECK_LAYOUT (PluginGui, getResizeHints, 56);
QUIRN_CHECK_LAYOUT (PluginGui, adjustSize, 64);
QUIRN_CHECK_LAYOUT (PluginGui, setSize, 72);
QUIRN_CHECK_LAYOUT (PluginGui, setParent, 80);
QUIRN_CHECK_LAYOUT (PluginGui, setTransient, 88);
QUIRN_CHECK_LAYOUT (PluginGui, suggestTitle, 96);
QUIRN_CHECK_LAYOUT (PluginGui, show, 104);
QUIRN_CHECK_LAYOUT (PluginGui, hide, 112);
static_assert (sizeof (HostGui) == 40);
QUIRN_CHECK_LAYOUT (HostGui, requestResize, 8);
QUIRN_CHECK_LAYOUT (HostGui, requestShow, 16);
QUIRN_CHECK_LAYOUT (HostGui, requestHide, 24);
QUIRN_CHECK_LAYOUT (HostGui, closed, 32);

static_assert (sizeof (PluginLatency) == 8 && sizeof (HostLatency) == 8);
static_assert (sizeof (PluginTimerSupport) == 8 && sizeof (HostTimerSupport) == 16);
static_assert (sizeof (PluginPosixFdSupport) == 8 && sizeof (HostPosixFdSupport) == 24);
static_assert (sizeof (HostThreadCheck) == 16 && sizeof (HostLog) == 8);

#undef QUIRN_CHECK_LAYOUT
} // namespace clapabi
