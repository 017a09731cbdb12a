// The headless host itself, driven against a small in-process plug-in that records what it is
// given and answers with output of its own; the MIDI file is read back by an independent reader.
#include "tests/clap/ClapTestSupport.h"
#include "tests/support/XServer.h"
#include "tools/host/ClapHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace clapabi;
using namespace quirnhost;
using quirntest::runCommand;

//==============================================================================
// A fake plug-in: two parameters, a state blob, two timers, a pipe it watches, and a process
// call that records its input and echoes every MIDI message one key higher.
std::vector<std::string> trace;   // entry and lifecycle calls, in order

// Ids are hashes of the string names, so a test can call setParam ("gain") on the host and then
// look the value up by kGainId.
const Id kGainId = parameterIdHash ("gain");
const Id kLengthId = parameterIdHash ("noteLength");

// Flat copy of one input event, kept so that tests can inspect it after the process or flush call
// has returned. Fields that the event's type does not carry stay zero, because apply() starts from
// a value-initialised record.
struct SeenEvent
{
    uint16_t type;
    uint32_t time, size;
    Id paramId;
    double value;
    const void* cookie;
    int32_t noteId;
    // For a raw MIDI message key holds the second message byte, so notes and MIDI can be checked
    // through the same field.
    int16_t port, channel, key;
};

// What one process call was given. The transport is copied by value because the block's own
// pointer belongs to the host's call; it stays all zero when hasTransport is false.
struct SeenBlock
{
    int64_t steadyTime;
    uint32_t frames;
    bool hasTransport;
    EventTransport transport;
    bool onAudioThread, onMainThread;
};

// One plug-in instance together with everything it records. The C struct `plugin` is embedded and
// its pluginData points back at this object, so both share one lifetime: createFake() allocates
// them and destroy() frees them.
struct Fake
{
    Plugin plugin {};
    const Host* host = nullptr;
    const HostTimerSupport* timers = nullptr;
    const HostPosixFdSupport* fdHost = nullptr;
    const HostParams* hostParams = nullptr;
    const HostThreadCheck* threadCheck = nullptr;
    const HostLog* log = nullptr;
    // Answer to each extension query made in init(): true when the host returned a non-null
    // pointer for that name.
    std::map<std::string, bool> hostOffers;
    bool initOnMainThread = false;

    // Filled in by the host during registerTimer; onTimer() counts under the same ids in
    // timerFires.
    Id fastTimer = 0, slowTimer = 0;
    std::map<Id, int> timerFires;
    // The read end [0] is registered with the host, and tests write to [1] to make it ready.
    int pipe[2] { -1, -1 };
    std::vector<std::pair<int, uint32_t>> fdCalls;

    // These start at the same values that paramInfo() reports as defaults. They change through
    // events in apply() and through load().
    double gain = 0.5, length = 4;
    std::vector<SeenEvent> seen;
    std::vector<SeenBlock> blocks;
    // When set, each process call asks the host for a flush from inside the call, which is how a
    // test provokes the misuse count.
    bool requestFlushInProcess = false;
    int flushes = 0, mainThreadCallbacks = 0;

    // Statistics on the stream calls, with sizes in bytes. They accumulate over several saves and
    // loads, so a test zeroes them before each measurement.
    size_t writeCalls = 0, largestWrite = 0, largestRead = 0;

    static Fake& of (const Plugin* p) { return *static_cast<Fake*> (p->pluginData); }

    // The exact blob that save() writes and load() accepts: a 4-byte tag, two doubles in native
    // byte order, then 300 filler bytes, 320 bytes in all with 8-byte doubles.
    std::vector<uint8_t> stateBytes() const
    {
        std::vector<uint8_t> b { 'F', 'A', 'K', 'E' };
        // The space must exist before the two memcpy calls below write into it.
        b.resize (4 + 2 * sizeof (double));
        std::memcpy (b.data() + 4, &gain, sizeof (double));
        std::memcpy (b.data() + 4 + sizeof (double), &length, sizeof (double));
        // The filler makes the blob long enough to need many short transfers, and its values
        // depend on the position (i = 37 gives 259, stored as 3), so a lost or swapped piece shows
        // up in a comparison.
        for (int i = 0; i < 300; ++i)
            b.push_back ((uint8_t) (i * 7));
        return b;
    }

    // Records one event and, for a parameter value, takes it over at once. Both process() and
    // flush() feed their input through here, so `seen` holds the events of both in arrival order.
    void apply (const EventHeader* h)
    {
        SeenEvent s {};
        s.type = h->type;
        s.time = h->time;
        s.size = h->size;
        // The type in the header decides which struct the pointer is cast to; this relies on the
        // header being the first member of every event struct.
        if (h->type == kEventParamValue)
        {
            const auto* p = reinterpret_cast<const EventParamValue*> (h);
            s.paramId = p->paramId;
            s.value = p->value;
            s.cookie = p->cookie;
            s.noteId = p->noteId;
            s.port = p->portIndex; s.channel = p->channel; s.key = p->key;
            (p->paramId == kGainId ? gain : length) = p->value;
        }
        else if (h->type == kEventNoteOn || h->type == kEventNoteOff)
        {
            const auto* n = reinterpret_cast<const EventNote*> (h);
            s.noteId = n->noteId;
            s.port = n->portIndex; s.channel = n->channel; s.key = n->key;
            // Velocity shares the value field with parameter values.
            s.value = n->velocity;
        }
        else if (h->type == kEventMidi)
        {
            s.key = reinterpret_cast<const EventMidi*> (h)->data[1];
        }
        seen.push_back (s);
    }

    // --- plug-in calls
    static bool init (const Plugin* p)
    {
        // Host extensions are fetched here and kept for the instance's life; the process, timer
        // and descriptor tests all go through these pointers.
        auto& f = of (p);
        trace.push_back ("init");
        // The last name is made up: it shows that the host answers null to what it does not know
        // instead of returning something for every query.
        for (const char* id : { kExtTimerSupport, kExtPosixFdSupport, kExtParams, kExtState, kExtLog, kExtThreadCheck,
                                kExtLatency, kExtAudioPorts, kExtNotePorts, kExtGui, "clap.bogus" })
            f.hostOffers[id] = f.host->getExtension (f.host, id) != nullptr;

        f.timers = static_cast<const HostTimerSupport*> (f.host->getExtension (f.host, kExtTimerSupport));
        f.fdHost = static_cast<const HostPosixFdSupport*> (f.host->getExtension (f.host, kExtPosixFdSupport));
        f.hostParams = static_cast<const HostParams*> (f.host->getExtension (f.host, kExtParams));
        f.threadCheck = static_cast<const HostThreadCheck*> (f.host->getExtension (f.host, kExtThreadCheck));
        f.log = static_cast<const HostLog*> (f.host->getExtension (f.host, kExtLog));
        // Both questions are asked, since one thread may be main and audio thread at once during a
        // process call; in init it must be the main thread and not the audio thread.
        f.initOnMainThread = f.threadCheck->isMainThread (f.host) && ! f.threadCheck->isAudioThread (f.host);

        // Periods are in milliseconds. The order matters to the test that expects timerPeriods()
        // to be 20, 50.
        f.timers->registerTimer (f.host, 20, &f.fastTimer);
        f.timers->registerTimer (f.host, 50, &f.slowTimer);
        // The pipe must be non-blocking because onFd() reads until nothing is left; on a blocking
        // pipe that last read would hang the test.
        if (::pipe2 (f.pipe, O_NONBLOCK) != 0 || ! f.fdHost->registerFd (f.host, f.pipe[0], kFdRead))
            return false;
        f.log->log (f.host, kLogWarning, "fake is up");
        return true;
    }

    // Frees the instance, including the struct that `p` points to, so neither `p` nor a test's
    // Fake pointer may be used afterwards. The trace is a global and outlives it.
    static void destroy (const Plugin* p)
    {
        trace.push_back ("destroy");
        auto* f = &of (p);
        ::close (f->pipe[0]);
        ::close (f->pipe[1]);
        delete f;
    }

    // The lifecycle calls do no work beyond leaving a name in the trace; the tests compare the
    // whole sequence, so an extra or missing call fails them.
    static bool activate (const Plugin*, double, uint32_t, uint32_t) { trace.push_back ("activate"); return true; }
    static void deactivate (const Plugin*) { trace.push_back ("deactivate"); }
    static bool startProcessing (const Plugin*) { trace.push_back ("start"); return true; }
    static void stopProcessing (const Plugin*) { trace.push_back ("stop"); }
    static void reset (const Plugin*) {}

    // Records the block first, then its events, and echoes MIDI while walking through the input,
    // so the output keeps the input's order.
    static ProcessStatus process (const Plugin* p, const Process* pr)
    {
        auto& f = of (p);
        SeenBlock b {};
        b.steadyTime = pr->steadyTime;
        b.frames = pr->framesCount;
        b.hasTransport = pr->transport != nullptr;
        // The pointer is null for a block without a transport, so it is tested before the copy.
        if (pr->transport != nullptr)
            b.transport = *pr->transport;
        // The thread questions have to be asked here, inside the call, because the host's answer
        // changes once process returns.
        b.onAudioThread = f.threadCheck->isAudioThread (f.host);
        b.onMainThread = f.threadCheck->isMainThread (f.host);
        f.blocks.push_back (b);

        for (uint32_t i = 0, n = pr->inEvents->size (pr->inEvents); i < n; ++i)
        {
            const auto* h = pr->inEvents->get (pr->inEvents, i);
            f.apply (h);
            if (h->type == kEventMidi)
            {
                // The input event is const, so a copy is altered. Its header is kept, and with it
                // the time: a note 60 at offset 5 comes back as 61 at offset 5.
                EventMidi echo = *reinterpret_cast<const EventMidi*> (h);
                echo.data[1] = (uint8_t) (echo.data[1] + 1);
                pr->outEvents->tryPush (pr->outEvents, &echo.header);
            }
        }
        // This runs while the host regards the calling thread as the audio thread.
        if (f.requestFlushInProcess)
            f.hostParams->requestFlush (f.host);
        return kProcessContinue;
    }

    static const void* getExtension (const Plugin*, const char* id);
    static void onMainThread (const Plugin* p) { ++of (p).mainThreadCallbacks; }

    // --- params
    static uint32_t paramCount (const Plugin*) { return 2; }
    // Index 0 is the gain from 0 to 1, index 1 the stepped length from 1 to 16. Any higher index
    // is refused before `info` is touched.
    static bool paramInfo (const Plugin*, uint32_t index, ParamInfo* info)
    {
        if (index > 1)
            return false;
        *info = {};
        info->id = index == 0 ? kGainId : kLengthId;
        info->flags = kParamIsAutomatable | (index == 1 ? kParamIsStepped : 0u);
        std::strcpy (info->name, index == 0 ? "Gain" : "Note length");
        std::strcpy (info->module, "main");
        info->minValue = index == 0 ? 0 : 1;
        info->maxValue = index == 0 ? 1 : 16;
        info->defaultValue = index == 0 ? 0.5 : 4;
        return true;
    }
    // An unknown id returns false and leaves `out` alone; the host turns that into an empty
    // optional.
    static bool paramValue (const Plugin* p, Id id, double* out)
    {
        if (id != kGainId && id != kLengthId)
            return false;
        *out = id == kGainId ? of (p).gain : of (p).length;
        return true;
    }
    static bool valueToText (const Plugin*, Id id, double v, char* out, uint32_t capacity)
    {
        if (id != kGainId && id != kLengthId)
            return false;
        // The gain is stored as a fraction and shown as a percentage: 0.25 prints as "25 %", and a
        // length of 12 as "12 steps". snprintf cuts the text off at the given capacity.
        std::snprintf (out, capacity, id == kGainId ? "%.0f %%" : "%.0f steps", id == kGainId ? v * 100 : v);
        return true;
    }
    // Inverse of valueToText(). strtod stops at the first character that is not part of the
    // number, so the unit may stay: "25 %" reads 25 and yields 0.25.
    static bool textToValue (const Plugin*, Id id, const char* text, double* out)
    {
        char* end = nullptr;
        const double v = std::strtod (text, &end);
        // When strtod reads no number it leaves `end` at the start of the text, which is how "no"
        // is refused rather than read as zero.
        if (end == text || (id != kGainId && id != kLengthId))
            return false;
        *out = id == kGainId ? v / 100 : v;
        return true;
    }
    // Takes over the queued events, then answers with one event of its own, so that a test can see
    // that the host also collects output from a flush.
    static void flush (const Plugin* p, const InputEvents* in, const OutputEvents* out)
    {
        auto& f = of (p);
        ++f.flushes;
        for (uint32_t i = 0, n = in->size (in); i < n; ++i)
            f.apply (in->get (in, i));

        EventParamValue e {};
        // The time of 3 is an arbitrary non-zero offset; the test expects it back as the sample
        // position of the collected event.
        e.header = { sizeof (EventParamValue), 3, kCoreEventSpace, kEventParamValue, 0 };
        e.paramId = kLengthId;
        e.value = f.length;
        out->tryPush (out, &e.header);
    }

    // --- state: one logical write, looping over short writes like a careful plug-in
    static bool save (const Plugin* p, const OStream* s)
    {
        auto& f = of (p);
        const auto bytes = f.stateBytes();
        // `done` advances by what the stream actually took, not by what was offered. With a limit
        // of 7 bytes the 320-byte blob takes 46 rounds: 45 of 7 bytes and one of 5.
        for (size_t done = 0; done < bytes.size();)
        {
            const auto n = s->write (s, bytes.data() + done, bytes.size() - done);
            // Zero counts as failure too; otherwise a stream that takes nothing would keep this
            // loop running forever.
            if (n <= 0)
                return false;
            ++f.writeCalls;
            f.largestWrite = std::max (f.largestWrite, (size_t) n);
            done += (size_t) n;
        }
        return true;
    }
    static bool load (const Plugin* p, const IStream* s)
    {
        auto& f = of (p);
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        // Reads until the stream returns zero or an error. The two look alike here, but an error
        // in mid-stream leaves too few bytes and is caught by the size check below.
        for (int64_t n; (n = s->read (s, buffer, sizeof (buffer))) > 0;)
        {
            f.largestRead = std::max (f.largestRead, (size_t) n);
            bytes.insert (bytes.end(), buffer, buffer + n);
        }
        // Checked before anything is copied, so a refused state leaves gain and length as they
        // were. The size test comes first and guarantees that the tag and both doubles are there
        // to read.
        if (bytes.size() != f.stateBytes().size() || std::memcmp (bytes.data(), "FAKE", 4) != 0)
            return false;
        std::memcpy (&f.gain, bytes.data() + 4, sizeof (double));
        std::memcpy (&f.length, bytes.data() + 4 + sizeof (double), sizeof (double));
        return true;
    }

    // operator[] creates the counter at zero on first use, so ids need no set-up.
    static void onTimer (const Plugin* p, Id id) { ++of (p).timerFires[id]; }
    static void onFd (const Plugin* p, int fd, uint32_t flags)
    {
        auto& f = of (p);
        f.fdCalls.push_back ({ fd, flags });
        char drain[64];
        // Emptying the pipe ends its readiness; with bytes left in it the next pump would report
        // the same fd again. The loop ends when the non-blocking read returns -1 for lack of data.
        while (::read (fd, drain, sizeof (drain)) > 0) {}
    }
};

// The tables are static because the host keeps using the returned pointers after this call.
const void* Fake::getExtension (const Plugin*, const char* id)
{
    static const PluginParams params { &paramCount, &paramInfo, &paramValue, &valueToText, &textToValue, &flush };
    static const PluginState state { &save, &load };
    static const PluginTimerSupport timer { &onTimer };
    static const PluginPosixFdSupport fd { &onFd };
    // As a std::string the id is compared by its characters; comparing the two C pointers would
    // depend on where each literal is stored.
    const std::string s = id;
    return s == kExtParams ? (const void*) &params : s == kExtState ? (const void*) &state
         : s == kExtTimerSupport ? (const void*) &timer : s == kExtPosixFdSupport ? (const void*) &fd : nullptr;
}

// The instance made most recently, which is how a test reaches behind the host to the fake it has
// just created. It is not cleared on destruction, so it must be read right after createPlugin().
Fake* lastFake = nullptr;
// The list ends with a null pointer, as CLAP feature lists do.
const char* const kFeatures[] = { "note-effect", nullptr };
const PluginDescriptor kDescriptor { kVersion, "org.quirn.test.fake", "Fake", "Pelmo", "", "", "", "0.1", "a fake", kFeatures };

// The factory's create call. It refuses every id but the fake's own and only stores the host
// pointer; talking to the host waits until init().
const Plugin* createFake (const PluginFactory*, const Host* host, const char* id)
{
    if (std::strcmp (id, kDescriptor.id) != 0)
        return nullptr;
    auto* f = new Fake;
    f->host = host;
    // The second member is pluginData, from which Fake::of() gets back to the object. The
    // functions follow in the order in which the struct declares them.
    f->plugin = { &kDescriptor, f, &Fake::init, &Fake::destroy, &Fake::activate, &Fake::deactivate,
                  &Fake::startProcessing, &Fake::stopProcessing, &Fake::reset, &Fake::process,
                  &Fake::getExtension, &Fake::onMainThread };
    lastFake = f;
    return &f->plugin;
}

// Offers exactly one plug-in; any index other than 0 gives null.
const PluginFactory kFactory { [] (const PluginFactory*) { return 1u; },
                               [] (const PluginFactory*, uint32_t i) { return i == 0 ? &kDescriptor : nullptr; },
                               &createFake };

bool entryInit (const char*) { trace.push_back ("entry.init"); return true; }
void entryDeinit() { trace.push_back ("entry.deinit"); }
// The factory is handed out under its own id alone; any other id gives null.
const void* entryFactory (const char* id) { return std::strcmp (id, kPluginFactoryId) == 0 ? &kFactory : nullptr; }

const PluginEntry kFakeEntry { kVersion, &entryInit, &entryDeinit, &entryFactory };

//==============================================================================
TEST (ParameterIdHash, MatchesTheStringHashOfTheUtf8CodePoints)
{
    // The values follow h = 31 * h + code point, starting from 0 and kept to 32 bits. For "gain"
    // this is ((103 * 31 + 97) * 31 + 105) * 31 + 110 = 3165055. An empty string therefore gives
    // 0, and a single character its own code point.
    const std::pair<std::string, uint32_t> cases[] = {
        { "", 0u },
        { "a", 97u },
        { "gain", 3165055u },
        { "noteLength", 3112933752u },          // wraps modulo 2^32
        { "\xC3\x84rger", 184508518u },         // "Ärger": one code point, not two bytes
        { "\xF0\x9F\x8E\xB5", 0x1F3B5u },       // a four-byte code point
        { "\xC3", 0xC3u },                      // a truncated sequence counts byte by byte
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ (parameterIdHash (text), hash) << "for \"" << text << "\"";
}

TEST (ClapHostLoad, FilesThatAreNotPluginsFailWithAReason)
{
    const std::string dir = ::testing::TempDir();
    const std::string textFile = dir + "not-a-plugin.clap";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the host tries to load it.
    std::ofstream (textFile) << "not an ELF file";

    // dladdr reports which file a function was loaded from, so the test finds a real shared
    // library without assuming where the system keeps it.
    Dl_info libc {};
    ASSERT_NE (dladdr ((void*) &::getpid, &libc), 0);   // a shared object without clap_entry

    const std::pair<std::string, std::string> cases[] = {
        { dir + "does-not-exist.clap", "cannot load" },
        { textFile, "cannot load" },
        { libc.dli_fname, "no clap_entry" },
    };
    for (const auto& [path, reason] : cases)
    {
        // A new host for each case, so that an error text or entry left by the previous one cannot
        // satisfy the checks.
        ClapHost host;
        EXPECT_FALSE (host.load (path));
        EXPECT_NE (host.lastError().find (path), std::string::npos) << host.lastError();
        EXPECT_NE (host.lastError().find (reason), std::string::npos) << host.lastError();
        EXPECT_EQ (host.pluginCount(), 0u);
        // Without a loaded entry there is no factory to create from, and the call must fail
        // instead of crashing.
        EXPECT_FALSE (host.createPlugin());

        // a failed load leaves the host usable
        EXPECT_TRUE (host.loadEntry (&kFakeEntry));
        EXPECT_TRUE (host.createPlugin());
    }
    std::remove (textFile.c_str());
}

// Leaves a trace although it refuses, so that the test can tell a refused init from one that was
// not called.
bool refuseInit (const char*) { trace.push_back ("entry.init"); return false; }
const void* noFactory (const char*) { return nullptr; }

TEST (ClapHostLoad, BadEntriesAreRejectedAndInitIsPairedWithDeinit)
{
    // `trace` here is the expected sequence for the case; inside the loop the plain name still
    // means the global one.
    struct Case { PluginEntry entry; const char* reason; std::vector<std::string> trace; };
    // An incompatible version is refused before init is called, so nothing is traced. A failed
    // init gets no deinit, while an init that succeeded is paired with one even though the factory
    // is missing.
    const Case cases[] = {
        { { { 0, 9, 0 }, &entryInit, &entryDeinit, &entryFactory }, "incompatible CLAP version 0.9.0", {} },
        { { kVersion, &refuseInit, &entryDeinit, &entryFactory }, "init failed", { "entry.init" } },
        { { kVersion, &entryInit, &entryDeinit, &noFactory }, "no plug-in factory", { "entry.init", "entry.deinit" } },
    };
    for (const auto& c : cases)
    {
        trace.clear();
        {
            // The inner scope destroys the host before the traces are compared, so a deinit made
            // on destruction, or one made twice, counts as well.
            ClapHost host;
            EXPECT_FALSE (host.loadEntry (&c.entry));
            EXPECT_NE (host.lastError().find (c.reason), std::string::npos) << host.lastError();
        }
        EXPECT_EQ (trace, c.trace) << c.reason;
    }

    ClapHost host;
    ASSERT_TRUE (host.loadEntry (&kFakeEntry));
    EXPECT_FALSE (host.createPlugin ("org.quirn.test.other"));
    EXPECT_NE (host.lastError().find ("org.quirn.test.other"), std::string::npos);
    // The entry is loaded but no plug-in exists, so processing reports an error.
    EXPECT_EQ (host.process (64, {}), kProcessError);
}

//==============================================================================
class FakePlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trace is global and would otherwise still hold the calls of earlier tests. It is
        // cleared before the entry is loaded, so every test's trace starts with "entry.init".
        trace.clear();
        host = std::make_unique<ClapHost>();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use `host`
        // and `fake` without checking them.
        ASSERT_TRUE (host->loadEntry (&kFakeEntry)) << host->lastError();
        ASSERT_TRUE (host->createPlugin()) << host->lastError();
        fake = lastFake;
    }

    // The host owns the plug-in: resetting this pointer runs Fake::destroy(), and `fake` dangles
    // from then on.
    std::unique_ptr<ClapHost> host;
    Fake* fake = nullptr;
};

TEST_F (FakePlugin, OffersTheHostExtensionsTheEditorsWindowIncluded)
{
    const auto* h = fake->host;
    EXPECT_STREQ (h->name, "quirn-host");
    EXPECT_STREQ (h->vendor, "Pelmo");
    EXPECT_STREQ (h->version, "1.0.5");
    EXPECT_EQ (h->clapVersion.major, 1u);
    EXPECT_EQ (h->clapVersion.minor, 2u);
    EXPECT_EQ (h->clapVersion.revision, 10u);

    const std::map<std::string, bool> expected {
        { kExtTimerSupport, true }, { kExtPosixFdSupport, true }, { kExtParams, true }, { kExtState, true },
        { kExtLog, true }, { kExtThreadCheck, true }, { kExtLatency, true }, { kExtAudioPorts, true },
        { kExtNotePorts, true }, { kExtGui, true }, { "clap.bogus", false },
    };
    // Comparing whole maps also catches a query that is listed on one side and missing on the
    // other.
    EXPECT_EQ (fake->hostOffers, expected);
    EXPECT_TRUE (fake->initOnMainThread);
    // The host puts the severity in front of the text that init() logged.
    EXPECT_EQ (host->logMessages(), std::vector<std::string> { "warning: fake is up" });
}

TEST_F (FakePlugin, TimersFireBySimulatedTimeAndCarryTheRemainder)
{
    EXPECT_EQ (host->timerPeriods(), (std::vector<uint32_t> { 20, 50 }));

    // cumulative simulated ms -> expected firings of the 20 ms and the 50 ms timer
    const std::array<std::array<double, 3>, 4> steps { { { 100, 5, 2 }, { 30, 6, 2 }, { 20, 7, 3 }, { 9.5, 7, 3 } } };
    for (const auto& [ms, fast, slow] : steps)
    {
        host->advanceSimulatedTime (ms);
        EXPECT_EQ (fake->timerFires[fake->fastTimer], (int) fast) << "after +" << ms << " ms";
        EXPECT_EQ (fake->timerFires[fake->slowTimer], (int) slow) << "after +" << ms << " ms";
    }

    // an unregistered timer no longer fires
    fake->timers->unregisterTimer (fake->host, fake->fastTimer);
    // The total is now 259.5 ms, so the slow timer has passed 200 and 250 and stands at 5, while
    // the removed one stays at 7.
    host->advanceSimulatedTime (100);
    EXPECT_EQ (fake->timerFires[fake->fastTimer], 7);
    EXPECT_EQ (fake->timerFires[fake->slowTimer], 5);
    EXPECT_EQ (host->timerCount(), 1);
}

TEST_F (FakePlugin, ReadyFdsArePolledOnTheMainThreadWork)
{
    ASSERT_EQ (host->fdCount(), 1);
    // Nothing has been written yet; this first pump shows that registration alone does not trigger
    // a callback.
    host->pumpMainThread();
    EXPECT_TRUE (fake->fdCalls.empty()) << "an fd with nothing to read fired";

    ASSERT_EQ (::write (fake->pipe[1], "x", 1), 1);
    host->pumpMainThread();
    ASSERT_EQ (fake->fdCalls.size(), 1u);
    // The callback gets the fd itself and the readiness that was asked for.
    EXPECT_EQ (fake->fdCalls[0], std::make_pair (fake->pipe[0], kFdRead));

    host->advanceSimulatedTime (20);   // drained: nothing more
    EXPECT_EQ (fake->fdCalls.size(), 1u);

    ASSERT_EQ (::write (fake->pipe[1], "y", 1), 1);
    // Advancing simulated time polls the fds as well, so no explicit pump is needed.
    host->advanceSimulatedTime (20);
    EXPECT_EQ (fake->fdCalls.size(), 2u);

    // Unregistered before the last byte is written: the pipe then has data waiting, yet no
    // callback may come.
    fake->fdHost->unregisterFd (fake->host, fake->pipe[0]);
    ASSERT_EQ (::write (fake->pipe[1], "z", 1), 1);
    host->pumpMainThread();
    EXPECT_EQ (fake->fdCalls.size(), 2u);
    EXPECT_EQ (host->fdCount(), 0);
}

TEST_F (FakePlugin, StateStreamsHonourTheChunkLimit)
{
    const auto whole = host->saveState();
    ASSERT_TRUE (whole.has_value());
    ASSERT_EQ (*whole, fake->stateBytes());

    // The limits cover single bytes, a size that does not divide the 320-byte state, and one
    // larger than the whole state.
    for (size_t chunk : { size_t (1), size_t (7), size_t (100000) })
    {
        // Zeroed for each limit, since one large transfer in an earlier round would spoil the
        // maximum checks.
        fake->writeCalls = fake->largestWrite = fake->largestRead = 0;
        const auto saved = host->saveState (chunk);
        ASSERT_TRUE (saved.has_value());
        // Compared with the fake's present state and not with `whole`, because the loadState at
        // the end of the previous round has changed the gain.
        EXPECT_EQ (*saved, fake->stateBytes()) << "chunk " << chunk;
        EXPECT_LE (fake->largestWrite, chunk);
        // Length divided by limit, rounded up: 320 writes for 1, (320 + 6) / 7 = 46 for 7, and 1
        // for 100000. More writes would mean that the host took less than its limit allows.
        EXPECT_EQ (fake->writeCalls, (whole->size() + chunk - 1) / chunk);

        // a state with other values, read back in short pieces
        auto other = *whole;
        // Gives 0.125, 0.25 and 0 for the three limits. Each differs from the value before it, so
        // a load without effect is noticed, and multiples of an eighth are exact in binary, so
        // comparing for equality works.
        const double gain = 0.125 * (double) (chunk % 5);
        // Offset 4 skips the tag; the gain is the first of the two doubles.
        std::memcpy (other.data() + 4, &gain, sizeof (double));
        EXPECT_TRUE (host->loadState (other, chunk));
        EXPECT_EQ (host->paramValue (kGainId), gain);
        EXPECT_LE (fake->largestRead, chunk);
    }

    // One byte short, and read in pieces of 3: the fake refuses it by its size, and the host must
    // pass that refusal on.
    auto truncated = *whole;
    truncated.pop_back();
    EXPECT_FALSE (host->loadState (truncated, 3));
}

TEST_F (FakePlugin, ParametersRoundTripAndQueuedChangesArriveAsEvents)
{
    const auto params = host->params();
    ASSERT_EQ (params.size(), 2u);
    EXPECT_EQ (params[1].id, kLengthId);
    EXPECT_EQ (params[1].name, "Note length");
    EXPECT_EQ (params[1].module, "main");
    EXPECT_EQ (params[1].flags, kParamIsAutomatable | kParamIsStepped);
    EXPECT_EQ (params[1].maxValue, 16);

    EXPECT_EQ (host->valueToText (kGainId, 0.25), "25 %");
    EXPECT_EQ (host->textToValue (kGainId, "25 %"), 0.25);
    EXPECT_EQ (host->valueToText (kLengthId, 12), "12 steps");
    // The fake finds no number in the text, which must arrive as an empty optional and not as 0.
    EXPECT_EQ (host->textToValue (kLengthId, "no"), std::nullopt);
    EXPECT_EQ (host->paramValue (12345), std::nullopt);

    // while inactive, a flush delivers the queued changes and collects the plug-in's output
    host->setParam ("gain", 0.75);
    host->setParam ("noteLength", 9);
    host->flushParams();
    EXPECT_EQ (host->paramValue (kGainId), 0.75);
    EXPECT_EQ (host->paramValue (kLengthId), 9);
    // Two queued changes, two events: flushParams() adds nothing of its own.
    ASSERT_EQ (fake->seen.size(), 2u);
    for (const auto& e : fake->seen)
    {
        EXPECT_EQ (e.type, kEventParamValue);
        EXPECT_EQ (e.size, sizeof (EventParamValue));
        EXPECT_EQ (e.time, 0u);
        EXPECT_EQ (e.cookie, nullptr);
        EXPECT_EQ (e.noteId, -1);
        // In CLAP -1 is the wildcard: the change applies to the whole plug-in, not to one note,
        // port, channel or key.
        EXPECT_EQ (std::make_tuple (e.port, e.channel, e.key), std::make_tuple (-1, -1, -1));
    }
    ASSERT_EQ (host->outputEvents().size(), 1u);
    EXPECT_EQ (host->outputEvents()[0].type, kEventParamValue);
    EXPECT_EQ (host->outputEvents()[0].paramId, kLengthId);
    EXPECT_EQ (host->outputEvents()[0].value, 9);
    // Nothing has been processed yet, so the position equals the event's own time of 3.
    EXPECT_EQ (host->outputEvents()[0].sample, 3);

    // the queue is consumed: a second flush sends nothing
    host->flushParams();
    EXPECT_EQ (fake->seen.size(), 2u);
}

TEST_F (FakePlugin, ProcessSendsSortedEventsAndTheTransport)
{
    ASSERT_TRUE (host->activate (48000, 1, 512));
    // Queued outside the block's input, so it is expected at time 0, ahead of everything in the
    // block.
    host->setParam ("gain", 0.1);

    BlockInput in;
    // The input is filled in neither time order nor the expected order. The parameter and the MIDI
    // message both lie at 5, and the parameter must come first although it is added later.
    in.notes.push_back ({ 10, true, 2, 64, 0.5 });
    in.midi.push_back ({ 5, { 0x90, 60, 100 }, 3 });
    in.params.push_back ({ 5, kLengthId, 7 });
    in.sysex.push_back ({ 2, { 0xF0, 0x7E, 0xF7 } });
    // The key numbers serve as serial numbers: all 40 messages share time 20, so only their
    // original order can keep the keys ascending.
    for (uint8_t key = 0; key < 40; ++key)   // enough equal times to expose an unstable sort
        in.midi.push_back ({ 20, { 0x80, key, 0 }, 3 });

    TransportState t;
    t.tempo = 96;
    t.ppq = 6.5;
    // At 96 beats a minute, 6.5 beats last 6.5 * 60 / 96 = 4.0625 seconds.
    t.seconds = 6.5 * 60 / 96;
    // In 4/4 the position 6.5 lies in the bar that starts at beat 4, which is number 1 because
    // bars count from 0.
    t.barStartPpq = 4;
    t.barNumber = 1;
    t.looping = true;
    t.loopStartPpq = 4;
    t.loopEndPpq = 12;
    EXPECT_EQ (host->process (256, t, in), kProcessContinue);

    using Order = std::vector<std::pair<uint16_t, uint32_t>>;
    Order order;
    for (const auto& e : fake->seen)
        order.push_back ({ e.type, e.time });
    const Order expected {
        { kEventParamValue, 0 }, { kEventMidiSysex, 2 }, { kEventParamValue, 5 }, { kEventMidi, 5 }, { kEventNoteOn, 10 } };
    // Five distinct events plus the 40 at equal times. This must hold before the ranges below are
    // indexed.
    ASSERT_EQ (order.size(), expected.size() + 40);
    EXPECT_EQ (Order (order.begin(), order.begin() + 5), expected);
    for (int key = 0; key < 40; ++key)
        EXPECT_EQ (fake->seen[5 + (size_t) key].key, key) << "equal-time events were reordered";
    EXPECT_EQ (fake->seen[4].channel, 2);
    EXPECT_EQ (fake->seen[4].key, 64);
    EXPECT_EQ (fake->seen[4].value, 0.5);

    ASSERT_EQ (fake->blocks.size(), 1u);
    const auto& b = fake->blocks[0];
    ASSERT_TRUE (b.hasTransport);
    // An exact comparison: the expected set includes playing and an active loop, and any further
    // flag such as recording would fail it.
    EXPECT_EQ (b.transport.flags, kTransportHasTempo | kTransportHasBeatsTimeline | kTransportHasSecondsTimeline
                                      | kTransportHasTimeSignature | kTransportIsPlaying | kTransportIsLoopActive);
    EXPECT_EQ (b.transport.songPosBeats, 13LL << 30);               // 6.5 * 2^31
    // Beats and seconds are fixed-point numbers with 31 fractional bits, so one second is
    // 2147483648; llround matches the host's rounding to the nearest step.
    EXPECT_EQ (b.transport.songPosSeconds, std::llround (6.5 * 60 / 96 * 2147483648.0));
    EXPECT_EQ (b.transport.barStart, 4LL << 31);
    EXPECT_EQ (b.transport.barNumber, 1);
    EXPECT_EQ (b.transport.loopEndBeats, 12LL << 31);
    EXPECT_EQ (b.transport.tempo, 96);
    EXPECT_EQ (b.transport.tsigNum, 4);
    EXPECT_EQ (b.transport.tsigDenom, 4);
    EXPECT_EQ (b.transport.header.type, kEventTransport);

    // An absent transport must reach the plug-in as a null pointer, not as a zeroed struct.
    t.present = false;
    host->process (256, t);
    EXPECT_FALSE (fake->blocks.back().hasTransport);
}

TEST_F (FakePlugin, OutputEventsGetAbsolutePositions)
{
    ASSERT_TRUE (host->activate (48000, 1, 256));
    BlockInput in;
    in.midi.push_back ({ 5, { 0x91, 60, 100 }, 3 });
    // The same input goes into two blocks, so equal offsets must come out at different absolute
    // positions: 5 and 256 + 5 = 261.
    host->process (256, {}, in);
    host->process (256, {}, in);
    host->process (100, {});

    ASSERT_EQ (host->outputEvents().size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const auto& e = host->outputEvents()[(size_t) i];
        EXPECT_EQ (e.sample, 256 * i + 5);
        EXPECT_EQ (e.type, kEventMidi);
        EXPECT_EQ (e.midi[0], 0x91);
        EXPECT_EQ (e.midi[1], 61);
    }
    ASSERT_EQ (fake->blocks.size(), 3u);
    // The third block starts after two blocks of 256. Its 100 frames then bring the position to
    // 612.
    EXPECT_EQ (fake->blocks[2].steadyTime, 512);
    EXPECT_EQ (host->samplePosition(), 612);

    // a block larger than the activation allows never reaches the plug-in
    EXPECT_EQ (host->process (257, {}), kProcessError);
    // A refused block leaves the position alone too, so a caller can carry on with a smaller one.
    EXPECT_EQ (fake->blocks.size(), 3u);
    EXPECT_EQ (host->samplePosition(), 612);
}

TEST_F (FakePlugin, RunTransportReactivatesForAnotherRateOrLargerBlocks)
{
    // Both settings differ from the run's defaults of 48000 Hz and 512 frames, so the run has to
    // activate again.
    ASSERT_TRUE (host->activate (44100, 1, 64));
    RunSettings s;
    s.bars = 0.25;
    runTransport (*host, s);

    // There is no "start" or "stop" around the first activation, because processing starts with
    // the first block and none was played before the run.
    const std::vector<std::string> expected { "entry.init", "init", "activate", "deactivate", "activate", "start" };
    EXPECT_EQ (trace, expected);
    EXPECT_EQ (host->activeSampleRate(), 48000);
    EXPECT_EQ (host->activeMaxFrames(), 512u);
    ASSERT_FALSE (fake->blocks.empty());
    EXPECT_EQ (fake->blocks[0].frames, 512u);
}

TEST_F (FakePlugin, FlushRequestsAreServedLikeARealHostAndAudioThreadMisuseIsCounted)
{
    // inactive: the request is served by a flush on the next main-thread pass
    fake->hostParams->requestFlush (fake->host);
    // The request is merely noted; calling flush from within it would re-enter the plug-in.
    EXPECT_EQ (fake->flushes, 0);
    host->pumpMainThread();
    EXPECT_EQ (fake->flushes, 1);
    host->pumpMainThread();
    // Serving the request clears it, so a second pump does nothing.
    EXPECT_EQ (fake->flushes, 1);

    // active: the next process serves it, never a flush
    ASSERT_TRUE (host->activate (48000, 1, 64));
    fake->hostParams->requestFlush (fake->host);
    // While the plug-in is active this pump must leave the request alone; the process call after
    // it serves it, and the count of flushes stays at 1.
    host->pumpMainThread();
    host->process (64, {});
    host->pumpMainThread();
    EXPECT_EQ (fake->flushes, 1);
    EXPECT_EQ (host->requestFlushFromAudioThreadCount(), 0);

    fake->requestFlushInProcess = true;
    host->process (64, {});
    host->process (64, {});
    // One request while inactive, one while active and two from inside process. The last two are
    // also the ones counted as coming from the audio thread.
    EXPECT_EQ (host->requestFlushCount(), 4);
    EXPECT_EQ (host->requestFlushFromAudioThreadCount(), 2);
}

TEST_F (FakePlugin, TheAudioThreadIsWhicheverThreadIsInsideProcess)
{
    ASSERT_TRUE (host->activate (48000, 1, 64));
    std::thread audio ([this] { host->process (64, {}); });
    // Joined before the next block, so the two process calls cannot overlap and `blocks` needs no
    // lock.
    audio.join();
    host->process (64, {});

    ASSERT_EQ (fake->blocks.size(), 2u);
    EXPECT_TRUE (fake->blocks[0].onAudioThread);
    EXPECT_FALSE (fake->blocks[0].onMainThread);
    EXPECT_TRUE (fake->blocks[1].onAudioThread);
    EXPECT_TRUE (fake->blocks[1].onMainThread);   // the same thread may play both roles
    // Between process calls no thread is the audio thread, not even the one that has just played a
    // block.
    EXPECT_FALSE (fake->threadCheck->isAudioThread (fake->host));
}

TEST_F (FakePlugin, RequestedCallbacksRunOnceOnTheNextPump)
{
    fake->host->requestCallback (fake->host);
    // Two requests before one pump merge into a single callback, yet both are counted.
    fake->host->requestCallback (fake->host);
    EXPECT_EQ (fake->mainThreadCallbacks, 0);
    host->pumpMainThread();
    EXPECT_EQ (fake->mainThreadCallbacks, 1);
    host->advanceSimulatedTime (20);
    EXPECT_EQ (fake->mainThreadCallbacks, 1);
    EXPECT_EQ (host->requestCallbackCount(), 2);
}

TEST_F (FakePlugin, DestructionStopsDeactivatesDestroysThenDeinits)
{
    ASSERT_TRUE (host->activate (48000, 1, 64));
    host->process (64, {});
    // Destroys the fake as well, so from here on the test may look at the global trace but not at
    // `fake`.
    host.reset();
    const std::vector<std::string> expected { "entry.init", "init", "activate", "start", "stop", "deactivate",
                                              "destroy", "entry.deinit" };
    EXPECT_EQ (trace, expected);
}

TEST_F (FakePlugin, RunTransportPlaysTheBarsInBlocksAndPumpsEvery20Ms)
{
    RunSettings s;
    s.sampleRate = 48000;
    s.blockSize = 512;
    s.tempo = 120;
    s.bars = 1;
    s.startPpq = 6;
    // 1023 is the last sample of the second 512-frame block and 1024 the first of the third, so an
    // error of one at a block edge shows. The list is unsorted, and 96000 is exactly the length of
    // the run, just past its last sample.
    s.midiIn = { { 50000, { 0x90, 62, 90 }, 3 }, { 1000, { 0x90, 60, 80 }, 3 },
                 { 1023, { 0x80, 60, 0 }, 3 }, { 1024, { 0x80, 62, 0 }, 3 }, { 96000, { 0x90, 1, 1 }, 3 } };
    ASSERT_TRUE (host->activate (48000, 1, 512));
    // Moves the host's steady time to 100, which separates the run's own positions from the
    // absolute ones.
    host->process (100, {});   // the run's positions count from its own start

    const auto result = runTransport (*host, s);

    // 2 s of audio: 187 full blocks and one of 256
    ASSERT_EQ (fake->blocks.size(), 1u + 188u);
    EXPECT_EQ (fake->blocks.back().frames, 256u);
    for (size_t i = 1; i < fake->blocks.size(); ++i)
    {
        const auto& b = fake->blocks[i];
        // A beat is 24000 samples. Subtracting the 100 frames played earlier makes the first block
        // of the run start at 6.0.
        const double ppq = 6.0 + (double) (b.steadyTime - 100) / 24000.0;
        ASSERT_TRUE (b.hasTransport);
        EXPECT_EQ (b.transport.songPosBeats, std::llround (ppq * 2147483648.0)) << "block " << i;
        // The run starts in the middle of bar 1 (6 / 4 = 1.5) and enters bar 2 at beat 8, so both
        // the number and the start of the bar change on the way.
        EXPECT_EQ (b.transport.barNumber, (int) std::floor (ppq / 4));
        EXPECT_EQ (b.transport.barStart, (int64_t) std::floor (ppq / 4) * 4 * 2147483648LL);
    }

    // the echo comes back at the input's run position; the note at the very end lies outside
    std::vector<std::pair<int64_t, int>> echoes;
    for (const auto& m : result.midiOut())
        echoes.push_back ({ m.sample, m.bytes[1] });
    // Ascending although the input was not, with each key one higher through the echo.
    const std::vector<std::pair<int64_t, int>> expected { { 1000, 61 }, { 1023, 61 }, { 1024, 63 }, { 50000, 63 } };
    EXPECT_EQ (echoes, expected);

    // 2000 ms hold 100 periods of 20 ms and 40 of 50 ms. The half-length last block must count as
    // its true length for this to come out exactly.
    EXPECT_EQ (fake->timerFires[fake->fastTimer], 100);
    EXPECT_EQ (fake->timerFires[fake->slowTimer], 40);
}

//==============================================================================
TEST (RunResultMidi, NoteEventsBecomeMidiAndOtherEventsAreLeftOut)
{
    RunResult r;
    OutputEvent midi;
    midi.sample = 10;
    midi.type = kEventMidi;
    // The high half of 0xC3 marks a program change, the low half channel 3.
    midi.midi[0] = 0xC3; midi.midi[1] = 5;
    OutputEvent noteOn;
    noteOn.sample = 20;
    noteOn.type = kEventNoteOn;
    noteOn.channel = 9; noteOn.key = 36; noteOn.velocity = 1.0;
    OutputEvent param;
    param.type = kEventParamValue;
    // The parameter event stands between the other two, so leaving it out must not disturb its
    // neighbours.
    r.events = { midi, param, noteOn };

    const auto out = r.midiOut();
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].size, 2);   // program change has one data byte
    EXPECT_EQ (out[1].sample, 20);
    // Channel 9 goes into the low half of the note-on status, giving 0x99, and the velocity of 1.0
    // is scaled to 127.
    EXPECT_EQ (std::vector<int> (out[1].bytes, out[1].bytes + 3), (std::vector<int> { 0x99, 36, 127 }));
}

TEST (MidiFile, IsReadBackByAnIndependentReader)
{
    // at 90 bpm and 48 kHz one quarter note is 32000 samples = 480 ticks
    const std::vector<TimedMidi> midi {
        { 32000, { 0x80, 60, 0 }, 3 },       // given out of order: the writer sorts
        { 0, { 0x90, 60, 100 }, 3 },
        { 1000, { 0xB1, 7, 64 }, 3 },        // 15 ticks
        { 1100, { 0xC1, 3, 0 }, 2 },         // 16.5 ticks, rounds to 17
        { 200000, { 0x9F, 127, 1 }, 3 },     // 3000 ticks
    };
    const std::string file = ::testing::TempDir() + "host-tool-test.mid";
    const std::string script = ::testing::TempDir() + "host-tool-test.py";
    ASSERT_TRUE (writeMidiFile (file, midi, 48000, 90));

    // MIDI files store the distance between events, so the script adds the times up and prints
    // absolute ticks. It sorts each message's fields to make the text independent of their order
    // in the dictionary.
    std::ofstream (script) << "import sys, mido\n"
                              "f = mido.MidiFile(sys.argv[1])\n"
                              "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
                              "t = 0\n"
                              "for m in f.tracks[0]:\n"
                              "    t += m.time\n"
                              "    d = m.dict(); d.pop('time'); kind = d.pop('type')\n"
                              "    print(t, kind, *sorted('%s=%s' % kv for kv in d.items()))\n";
    // Error output is captured too, so a missing interpreter or mido module is named in the
    // failure message.
    const auto reader = runCommand ("/usr/bin/python3 " + script + " " + file + " 2>&1");
    ASSERT_EQ (reader.exitCode, 0) << reader.output;
    const std::string& out = reader.output;

    // The tempo is in microseconds per quarter note: 60000000 / 90 = 666666.67, rounded to 666667.
    // Being one exact text, this also rules out extra tracks and events.
    EXPECT_EQ (out, "1 480 1\n"
                    "0 track_name name=quirn-host\n"
                    "0 set_tempo tempo=666667\n"
                    "0 note_on channel=0 note=60 velocity=100\n"
                    "15 control_change channel=1 control=7 value=64\n"
                    "17 program_change channel=1 program=3\n"
                    "480 note_off channel=0 note=60 velocity=0\n"
                    "3000 note_on channel=15 note=127 velocity=1\n"
                    "3000 end_of_track\n");
    std::remove (file.c_str());
    std::remove (script.c_str());

    // The directory does not exist, so the file cannot be opened, and the writer must report that.
    EXPECT_FALSE (writeMidiFile (::testing::TempDir() + "no/such/dir/x.mid", midi, 48000, 90));
}

TEST (DescribeMidi, OneReadableLinePerMessage)
{
    // 120 bpm at 48 kHz: a beat is 24000 samples
    const std::vector<TimedMidi> midi {
        { 0, { 0x90, 60, 100 }, 3 },
        { 102000, { 0x99, 63, 0 }, 3 },        // beat 4.25 = bar 2, beat 1, tick 120; velocity 0
        { 36000, { 0xB3, 74, 127 }, 3 },
        { 48000, { 0xE0, 0, 0 }, 3 },
    };
    std::vector<std::string> lines;
    std::stringstream text (describeMidi (midi, 48000, 120));
    for (std::string line; std::getline (text, line);)
        lines.push_back (line);
    // Must hold before `expected` is indexed by line.
    ASSERT_EQ (lines.size(), 4u);

    // Only fragments are compared, so column spacing may change. Bars and beats count from 1 and a
    // beat has 480 ticks: sample 36000 is beat 1.5, hence 1.2.240. A pitch bend with both data
    // bytes 0 is the lowest value, 0 - 8192.
    const std::vector<std::vector<std::string>> expected {
        { "0", "beat     0.000", "1.1.000", "ch   1", "note-on", "C4 (60)", "vel 100" },
        { "102000", "beat     4.250", "2.1.120", "ch  10", "note-off", "D#4 (63)", "vel 0" },
        { "36000", "beat     1.500", "1.2.240", "ch   4", "cc 74", "value 127" },
        { "48000", "2.000", "1.3.000", "pitch-bend", "value -8192" },
    };
    for (size_t i = 0; i < lines.size(); ++i)
        for (const auto& part : expected[i])
            EXPECT_NE (lines[i].find (part), std::string::npos) << "line " << i << ": '" << lines[i] << "' lacks " << part;
}

//==============================================================================
TEST (QuirnHostTool, WrongOptionsAndMissingPluginsFailWithAMessage)
{
    // The first --note case lacks its fourth field, the second has all four but no valid note
    // name. The temporary directory in the last case does exist, so it gets past the check for a
    // missing plug-in and fails on loading.
    const std::pair<std::string, std::string> cases[] = {
        { "--bogus", "unknown option '--bogus'" },
        { "--tempo", "--tempo needs a value" },
        { "--block-size 0", "bad value for --block-size" },
        { "--note 1:C4:100", "bad value for --note" },
        { "--note 1:H4:100:1", "bad value for --note" },
        { "--set gain", "bad value for --set" },
        { "--plugin /nonexistent/x.clap", "no plug-in at /nonexistent/x.clap" },
        { "--plugin " + ::testing::TempDir(), "cannot load" },
    };
    for (const auto& [args, message] : cases)
    {
        // The order of the redirections matters: error output first joins the captured pipe, then
        // standard output is discarded. The other way round both would be lost.
        const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " " + args + " 2>&1 >/dev/null");
        EXPECT_TRUE (run.started && run.exitCode != 0) << args;
        const std::string& err = run.output;
        EXPECT_NE (err.find (message), std::string::npos) << args << " printed: " << err;
    }
}

TEST (QuirnHostTool, HelpFitsAnEightyColumnTerminal)
{
    const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " --help");
    ASSERT_TRUE (run.exited && run.exitCode == 0);
    std::istringstream lines (run.output);
    int count = 0;
    for (std::string line; std::getline (lines, line); ++count)
        EXPECT_LE (line.size(), 80u) << line;
    // Without this an empty help text would pass, as the loop would have no line to complain
    // about.
    EXPECT_GT (count, 20);
}

/** The lines of `text` that begin with `prefix`. */
std::vector<std::string> linesStartingWith (const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
        if (line.rfind (prefix, 0) == 0)
            found.push_back (line);
    return found;
}

TEST (QuirnHostTool, TheSoundLibrarysErrorsBecomeOneLineOfItsOwn)
{
    // Must stay alive until the tool has run, since the editor needs a display to open on.
    quirntest::XServer server;   // quirn-host inherits its DISPLAY
    ASSERT_TRUE (server.isOpen()) << server.problem();
    quirntest::ScopedHome home;

    // An empty configuration has no sequencer to open, so the library reports errors whether or
    // not this machine has a sequencer device: each listing of the MIDI ports as the editor opens.
    const auto config = home.dir.getChildFile ("alsa.conf");
    ASSERT_TRUE (config.replaceWithText ({}));
    const auto png = home.dir.getChildFile ("editor.png").getFullPathName().toStdString();
    // The variable is set for this one command and does not leak into the second run below. The
    // quotes keep paths with spaces together.
    const auto run = runCommand ("ALSA_CONFIG_PATH='" + config.getFullPathName().toStdString() + "' "
                                 + QUIRN_HOST_TOOL + " --plugin " + QUIRN_CLAP_PATH + " --gui-snapshot '" + png
                                 + "' 2>&1 >/dev/null");
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.output;

    // The library starts its own messages with this prefix; none of them may get through to the
    // user.
    EXPECT_TRUE (linesStartingWith (run.output, "ALSA lib").empty()) << run.output;
    const auto own = linesStartingWith (run.output, "quirn-host: ALSA: ");
    // Several errors are expected from the library, yet they must be merged into a single line.
    ASSERT_EQ (own.size(), 1u) << run.output;
    EXPECT_NE (own[0].find ("Unknown SEQ default"), std::string::npos) << own[0];
    EXPECT_NE (own[0].find ("the plug-in finds no MIDI ports"), std::string::npos) << own[0];

    // A run that meets no error says nothing of the library.
    const auto quiet = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH
                                   + " --bars 0.25 2>&1 >/dev/null");
    // Checked first, because a run that failed to start would also print nothing about the
    // library.
    ASSERT_TRUE (quiet.exited && quiet.exitCode == 0) << quiet.output;
    EXPECT_EQ (quiet.output.find ("ALSA"), std::string::npos) << quiet.output;
}

TEST (QuirnHostTool, SetTakesAnIdOrANameAndRefusesWhatThePluginCannotRead)
{
    struct Case
    {
        std::string set;
        bool accepted;
        std::string expected;   // in the saved state when accepted, in the error when not
    };
    // Choices are stored by their index, so "arp", second after "Algo", becomes 1. Ids, display
    // names and choice texts match regardless of case. The expected texts leave out the closing
    // quote, so a value written with decimals, such as 80.0, matches as well.
    const Case cases[] = {
        { "mode=Banana", false, "accepts one of: Algo, Arp, Bass, Counterpoint" },
        { "mode=arp", true, "<PARAM id=\"mode\" value=\"1" },
        { "Clock Mode=Song", true, "<PARAM id=\"clockMode\" value=\"1" },
        { "CLOCKMODE=song", true, "<PARAM id=\"clockMode\" value=\"1" },
        { "gate=80", true, "<PARAM id=\"gate\" value=\"80" },
        { "gate=500", false, "accepts a number from 1 to 200" },
        { "gate=loud", false, "accepts a number from 1 to 200" },
        { "Scale Enabled=On", true, "<PARAM id=\"scaleEnabled\" value=\"1" },
        { "noSuchThing=1", false, "unknown parameter 'noSuchThing'" },
    };
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time from sharing a state file.
    const auto dir = fs::path (::testing::TempDir()) / ("quirn-set-" + std::to_string (::getpid()));
    fs::create_directories (dir);
    const auto stateFile = (dir / "state.bin").string();

    for (const auto& c : cases)
    {
        // A file left by the previous case would otherwise hide that a rejected run wrote one, or
        // an accepted run did not.
        fs::remove (stateFile);
        // The setting is quoted for the shell because names such as "Clock Mode" contain a space.
        const auto run = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH
                                     + " --bars 0.25 --out-list /dev/null --save-state " + stateFile + " --set '"
                                     + c.set + "' 2>&1 >/dev/null");
        ASSERT_TRUE (run.started) << c.set;
        if (c.accepted)
        {
            EXPECT_EQ (run.exitCode, 0) << c.set << ": " << run.output;
            std::ifstream in (stateFile, std::ios::binary);
            // Read as binary into a string, because the state is a blob in which the searched text
            // is embedded.
            const std::string state ((std::istreambuf_iterator<char> (in)), {});
            EXPECT_NE (state.find (c.expected), std::string::npos) << c.set;
        }
        else
        {
            // Exactly 2, so a crash or another kind of failure does not pass for a refused value.
            EXPECT_EQ (run.exitCode, 2) << c.set;
            EXPECT_NE (run.output.find (c.expected), std::string::npos) << c.set << " printed: " << run.output;
            EXPECT_FALSE (fs::exists (stateFile)) << c.set << ": the run must stop before playing";
        }
    }
    fs::remove_all (dir);

    // --info shows the ID that --set takes next to the display name
    const auto info = runCommand (std::string (QUIRN_HOST_TOOL) + " --plugin " + QUIRN_CLAP_PATH + " --info");
    EXPECT_NE (info.output.find ("] clockMode  \"Clock Mode\"  id "), std::string::npos) << info.output;
    // The id is the hash of "mode": ((109 * 31 + 111) * 31 + 100) * 31 + 101 = 3357091. Projects
    // refer to parameters by such ids, so the number is pinned here.
    EXPECT_NE (info.output.find ("] mode  \"Mode\"  id 3357091"), std::string::npos);
}

} // namespace
