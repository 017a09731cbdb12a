// A small headless CLAP host: loads a .clap through clap_entry, offers the host extensions
// a JUCE-based plug-in needs (timer, fd, params, state, log, thread-check) and drives it with a
// simulated transport. The quirn-host tool and the plug-in tests are built on it.
#pragma once

#include "clap/ClapAbi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quirnhost
{
/** The host's view of one parameter. */
struct ParamDescription
{
    uint32_t index = 0;
    clapabi::Id id = 0;
    uint32_t flags = 0;
    std::string name;
    std::string module;
    double minValue = 0, maxValue = 0, defaultValue = 0;
};

/** One MIDI message with its position: the sample offset inside a block for input,
    the absolute sample position since the start of the run for output. */
struct TimedMidi
{
    int64_t sample = 0;
    uint8_t bytes[3] {};
    int size = 3;
};

/** What the plug-in pushed to the host's output event list. */
struct OutputEvent
{
    int64_t sample = 0;           // absolute sample position (block start + header.time)
    uint16_t type = 0;            // clapabi::EventType
    uint32_t flags = 0;
    // kEventMidi
    uint8_t midi[3] {};
    // kEventParamValue / gesture begin / end
    clapabi::Id paramId = 0;
    double value = 0;
    // kEventNoteOn/Off (not expected from Quirn, but recorded when it happens)
    int16_t channel = -1, key = -1;
    double velocity = 0;
};

/** The simulated transport of one block. */
struct TransportState
{
    bool present = true;          // false: process->transport is null
    bool playing = true;
    bool recording = false;
    bool looping = false;
    double tempo = 120.0;
    double ppq = 0.0;             // song position in beats at the block start
    double seconds = 0.0;         // song position in seconds at the block start
    double barStartPpq = 0.0;
    int32_t barNumber = 0;
    uint16_t tsigNum = 4, tsigDenom = 4;
    double loopStartPpq = 0.0, loopEndPpq = 0.0;
};

/** Input events for one block. */
struct BlockInput
{
    std::vector<TimedMidi> midi;                    // sent as kEventMidi (sample = offset in block)
    struct Note { uint32_t time; bool on; int16_t channel; int16_t key; double velocity; };
    std::vector<Note> notes;                        // sent as kEventNoteOn / kEventNoteOff
    struct ParamChange { uint32_t time; clapabi::Id id; double value; };
    std::vector<ParamChange> params;                // sent as kEventParamValue
    struct Sysex { uint32_t time; std::vector<uint8_t> bytes; };
    std::vector<Sysex> sysex;                       // sent as kEventMidiSysex
};

/** The string hash a JUCE-based plug-in uses for its numeric parameter ids:
    h = 31 * h + code point, over the UTF-8 decoded code points, modulo 2^32. */
uint32_t parameterIdHash (const std::string& utf8);

class ClapHost
{
public:
    ClapHost();
    ~ClapHost();   // destroys the plug-in (deactivating first), then deinit + dlclose

    /** dlopen + clap_entry + init + factory. False with lastError() set on failure. */
    bool load (const std::string& clapPath);
    /** The same, for an entry linked into this process (tests of the adapter itself). */
    bool loadEntry (const clapabi::PluginEntry* entry, const std::string& pathForInit = "in-process");
    std::string lastError() const;

    const clapabi::PluginDescriptor* descriptor (uint32_t index = 0) const;
    uint32_t pluginCount() const;

    /** What the host offers of clap.state: all of it, the extension with a null mark_dirty
        (a host that cannot be told of changes), or nothing. Set before createPlugin. */
    enum class StateSupport { full, withoutMarkDirty, none };
    void setStateSupport (StateSupport support);

    /** create_plugin + init; the calling thread becomes the host's main thread. */
    bool createPlugin (const std::string& pluginId = {});
    void destroyPlugin();
    const clapabi::Plugin* plugin() const;
    const void* extension (const char* id) const;

    // ports
    std::vector<clapabi::AudioPortInfo> audioPorts (bool input) const;
    std::vector<clapabi::NotePortInfo> notePorts (bool input) const;

    // params (main thread)
    std::vector<ParamDescription> params() const;
    std::optional<double> paramValue (clapabi::Id id) const;
    std::optional<std::string> valueToText (clapabi::Id id, double value, uint32_t capacity = 256) const;
    std::optional<double> textToValue (clapabi::Id id, const std::string& text) const;
    /** Queues a normalised value for the next process/flush call, addressed by string ID. */
    void setParam (const std::string& stringId, double value);
    void setParamById (clapabi::Id id, double value);
    /** Calls params.flush with the queued changes (for use while not processing);
        output events it produces are appended to outputEvents(). */
    void flushParams();

    // state (main thread). maxChunk > 0 makes the host's streams transfer at most that many
    // bytes per call, to exercise a plug-in's handling of short reads and writes.
    std::optional<std::vector<uint8_t>> saveState (size_t maxChunk = 0);
    bool loadState (const std::vector<uint8_t>& bytes, size_t maxChunk = 0);

    // lifecycle
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    bool isActive() const;
    bool isProcessing() const;
    double activeSampleRate() const;           // 0 while inactive
    uint32_t activeMaxFrames() const;          // process rejects larger blocks

    /** Runs one process call. Audio: `channels` float buffers of `frames` samples are handed in
        as the stereo main input (and copied to `audioOut` when given). Output events are
        collected with absolute positions (the host keeps a running sample count). */
    clapabi::ProcessStatus process (uint32_t frames,
                                    const TransportState& transport,
                                    const BlockInput& input = {},
                                    const std::vector<std::vector<float>>* audioIn = nullptr,
                                    std::vector<std::vector<float>>* audioOut = nullptr);

    /** Runs the main-thread work the host owes: a requested on_main_thread callback, a requested
        params flush (only while inactive; an active plug-in is served by the next process call),
        due timers and ready fds. pumpMainThread judges timers by the steady clock;
        advanceSimulatedTime fires each timer floor(elapsed / period) times by a simulated clock
        (the remainder carries over to the next call). */
    void pumpMainThread();
    /** pumpMainThread every pauseMs for durationMs of real time, then once more. */
    void pumpMainThreadFor (int durationMs, int pauseMs = 2);
    void advanceSimulatedTime (double ms);

    std::vector<OutputEvent>& outputEvents();
    void clearOutputEvents();
    int64_t samplePosition() const;            // absolute position of the next block

    // what the plug-in asked of the host
    int timerCount() const;                    // registered timers
    std::vector<uint32_t> timerPeriods() const;
    int fdCount() const;                       // registered fds
    int requestFlushCount() const;                  // every call, whatever the thread
    int requestFlushFromAudioThreadCount() const;   // the subset made inside process (a plug-in bug)
    int requestCallbackCount() const;
    int requestRestartCount() const;
    int requestProcessCount() const;
    int markDirtyCount() const;
    /** The edits of the project that a strict host reads in the plug-in's parameter events: it
        takes every value reported for an automatable parameter as one (reported values pass
        through its own copy of them, which it saves), and stores the value a gesture ended on,
        so a gesture that ends without a value is one too, a write of zero. qtractor does both.
        Counted whatever clearOutputEvents does. */
    int projectEditsReported() const;
    int markDirtyOffMainThreadCount() const;        // made on another thread, or inside process
    int latencyChangedCount() const;
    int rescanCount() const;                        // params, audio-ports and note-ports rescans
    std::vector<std::string> logMessages() const;   // "severity: message"

    // editor (main thread)
    /** The plug-in's clap.gui, or null when it offers none. */
    const clapabi::PluginGui* gui() const;
    /** Answers the plug-in's request_resize: the host's window takes the size (in physical
        pixels) and true grants it. Without a handler every request is granted. */
    void setGuiResizeHandler (std::function<bool (uint32_t width, uint32_t height)> handler);
    int requestResizeCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** A simulated run: `bars` bars of 4/4 at `tempo` from `startPpq`, in blocks of `blockSize`,
    with MIDI input placed at absolute sample positions and parameter changes before the run.
    Main-thread work is pumped every 20 ms of simulated audio. */
struct RunSettings
{
    double sampleRate = 48000.0;
    uint32_t blockSize = 512;
    double tempo = 120.0;
    double bars = 4.0;
    double startPpq = 0.0;
    bool transportPresent = true;
    std::vector<TimedMidi> midiIn;                  // absolute sample positions
    bool stopAtEnd = false;                         // one more block with the transport stopped,
                                                    // as a host sends when the user presses stop
    // Positions as a real host may deliver them: the song position rounded to 2/15360 beat and
    // passed through a 32-bit float (what a host with a 960-tick grid and float positions
    // gives). Output positions stay exact sample counts.
    bool roundedPositions = false;
    // After the first block the song position starts again where it began, as a host that
    // plays a block and then restarts; the run then plays its bars from there.
    bool restartAfterFirstBlock = false;
};

/** The song position a host with a rounding timeline reports for an exact position. */
double roundedHostPosition (double ppq);

struct RunResult
{
    std::vector<OutputEvent> events;                // all output events, absolute positions
    int64_t restartSample = 0;                      // where the song position began again (0 without a restart)
    std::vector<TimedMidi> midiOut() const;         // only the MIDI messages
};

RunResult runTransport (ClapHost& host, const RunSettings& settings);

/** Writes MIDI messages (absolute sample positions) as a format-1 Standard MIDI File at
    480 ticks per quarter note, converting samples to ticks with the tempo and sample rate. */
bool writeMidiFile (const std::string& path, const std::vector<TimedMidi>& midi,
                    double sampleRate, double tempo);

/** One line per message: sample, beat, bar.beat.tick, channel, kind, key/controller, value. */
std::string describeMidi (const std::vector<TimedMidi>& midi, double sampleRate, double tempo);

} // namespace quirnhost
