// The CLAP adapter in-process: entries made around small probe processors, driven through the
// headless host (and, where the host cannot express a case, through the plug-in's C tables).

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "clap/ClapAdapter.h"
#include "clap/StateChangeSource.h"
#include "tests/support/MinimalProcessor.h"
#include "tests/unit/AllocationCounter.h"
#include "tools/host/ClapHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

using namespace clapabi;
using quirnhost::ClapHost;
using quirnhost::OutputEvent;
using quirnhost::parameterIdHash;

namespace
{
// ----------------------------------------------------------------------------- probes
/** A parameter without a JUCE parameter ID (its CLAP id comes from its index). */
struct LegacyParameter final : juce::AudioProcessorParameter
{
    float value = 0.2f;
    std::function<void()> onSetValue;
    float getValue() const override { return value; }
    void setValue (float v) override
    {
        value = v;
        // The hook runs once and is cleared before it is called, so a setValue made from inside
        // the hook, even on another thread, finds none and cannot recurse.
        if (auto hook = std::exchange (onSetValue, nullptr))
            hook();
    }
    float getDefaultValue() const override { return 0.2f; }
    juce::String getName (int maximumLength) const override { return longName().substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    // 307 characters: the 7 of the prefix and 300 more, enough to overrun the host's name field.
    static juce::String longName() { return "Legacy " + juce::String::repeatedString ("x", 300); }
};

/** A pass-through processor with parameters of every JUCE kind; tests hook into its block. */
struct Probe : quirntest::MinimalProcessor
{
    // The order of the addParameter calls is part of the tests: the legacy parameter's id is
    // hashed from its index 5, and the tests ask for gain and mode at indices 0 and 2. A parameter
    // added before the last one would move them.
    explicit Probe (bool mpe = false)
        : MinimalProcessor (stereoInAndOut()),
          withMpe (mpe)
    {
        // The text ends in a character of two UTF-8 bytes, which lets the text tests see whether a
        // short buffer cuts it in half.
        auto gainText = juce::AudioParameterFloatAttributes()
                            .withStringFromValueFunction ([] (float v, int) { return juce::String (v, 1) + " \xc2\xb5s"; })
                            .withValueFromStringFunction ([] (const juce::String& t) { return t.getFloatValue(); });
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { 0.0f, 10.0f }, 2.5f, gainText));
        addParameter (on = new juce::AudioParameterBool ({ "on", 1 }, "On", true));
        addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "A", "B", "C" }, 1));
        addParameter (length = new juce::AudioParameterInt ({ "noteLength", 1 }, "Note length", 1, 16, 4));
        addParameter (fixed = new juce::AudioParameterFloat ({ "fixed", 1 }, "Fixed", { 0.0f, 1.0f }, 0.5f,
                                                             juce::AudioParameterFloatAttributes().withAutomatable (false)));
        addParameter (legacy = new LegacyParameter());
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double sr, int block) override { ++prepareCalls; preparedRate = sr; preparedBlock = block; }
    void releaseResources() override { ++releaseCalls; }
    void reset() override { ++resetCalls; }
    bool supportsMPE() const override { return withMpe; }

    // State goes through as raw bytes in both directions: a save hands out whatever the test put
    // into stateToSave, and each load is appended to loadedStates, so a test can tell no load from
    // one load or several.
    void getStateInformation (juce::MemoryBlock& block) override { block = stateToSave; }
    void setStateInformation (const void* data, int size) override { loadedStates.emplace_back (data, (size_t) size); }

    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        // Counted before the hook is called, so a hook sees 1 during the first block. Without a
        // hook the buffers are left as they came, which is what makes the probe a pass-through.
        ++blocks;
        if (onBlock)
            onBlock (audio, midi);
    }

    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> onBlock;
    // The processor owns its parameters from addParameter on; these pointers just keep their
    // concrete types within reach and are never deleted here.
    juce::AudioParameterFloat* gain;
    juce::AudioParameterBool* on;
    juce::AudioParameterChoice* mode;
    juce::AudioParameterInt* length;
    juce::AudioParameterFloat* fixed;
    LegacyParameter* legacy;
    bool withMpe;
    int prepareCalls = 0, releaseCalls = 0, resetCalls = 0, blocks = 0, preparedBlock = 0;
    double preparedRate = 0;
    juce::MemoryBlock stateToSave;
    std::vector<juce::MemoryBlock> loadedStates;
};

/** Counts JUCE timer ticks and async updates, and on which thread they ran. */
struct MessageProbe final : Probe, private juce::Timer, private juce::AsyncUpdater
{
    // Both start in the constructor, so messages are waiting before the host has made its first
    // call. The one async update must be delivered exactly once, however many timer ticks pass.
    MessageProbe() { startTimer (50); triggerAsyncUpdate(); }
    // Both are stopped while the object is still whole. Left to the base destructors, a tick or an
    // update could still be pending when the overrides are already gone.
    ~MessageProbe() override { stopTimer(); cancelPendingUpdate(); }

    // The comparison adds 0 or 1, so a tick on the wrong thread is counted instead of failing at
    // once, and the test looks at the sum when it is done.
    void timerCallback() override { ++ticks; offMainThread += std::this_thread::get_id() != createdOn; }
    void handleAsyncUpdate() override { ++updates; offMainThread += std::this_thread::get_id() != createdOn; }

    const std::thread::id createdOn = std::this_thread::get_id();   // the host's main thread
    std::atomic<int> ticks { 0 }, updates { 0 }, offMainThread { 0 };
};

// Function-local statics, because an entry and its hosts keep pointing at the descriptor and its
// strings after this call. The feature list ends with a null pointer, which is how a reader finds
// its length.
const PluginDescriptor& otherDescriptor()
{
    static const char* const features[] { "utility", nullptr };
    static const PluginDescriptor d { kVersion, "test.other", "Other", "Test", "", "", "", "0.1", "", features };
    return d;
}

// Ids a JUCE plug-in's parameters get (String::hashCode of the ID), measured with JUCE 7.0.5.
constexpr Id kGainId = 3165055u;
// The hash multiplies by 31 and adds each character: "gain" gives 103 * 29791 + 97 * 961 + 105 *
// 31 + 110 = 3165055. This longer name ends above 2^31, where the signed hash is negative, so the
// id is the same bits read as unsigned. Two literals hold the ids in place even if the helper used
// for the others changed together with the adapter.
constexpr Id kNoteLengthId = 3112933752u;
const Id kOnId = parameterIdHash ("on");
const Id kModeId = parameterIdHash ("mode");
const Id kFixedId = parameterIdHash ("fixed");
const Id kLegacyId = parameterIdHash ("5");   // no ID: its index

// Keeps the order in which the host received the events, which the tests rely on when they compare
// by index.
std::vector<OutputEvent> eventsOfType (const std::vector<OutputEvent>& all, std::initializer_list<uint16_t> types)
{
    std::vector<OutputEvent> out;
    for (const auto& e : all)
        if (std::find (types.begin(), types.end(), e.type) != types.end())
            out.push_back (e);
    return out;
}

// Values and gestures together, so that a stray gesture fails a test for silence just as a stray
// value does.
std::vector<OutputEvent> paramTraffic (const std::vector<OutputEvent>& all)
{
    return eventsOfType (all, { kEventParamValue, kEventParamGestureBegin, kEventParamGestureEnd });
}

// ----------------------------------------------------------------------------- fixture
class Adapter : public ::testing::Test
{
protected:
    /** Loads an entry whose processors are `Processor`s and creates one instance. */
    template <typename Processor = Probe, typename... Args>
    void open (Args... args)
    {
        // The creator runs when the host makes the plug-in, so probe is set by createPlugin and
        // not by makeEntry. The arguments are captured by value because they are used after the
        // parameter pack's own call would be the wrong place to hold references. The plug-in owns
        // the processor: probe must not be used once the plug-in is destroyed.
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [this, args...] {
            auto* p = new Processor (args...);
            probe = p;
            return p;
        });
        ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
    }

    // Most processing tests start here: 48 kHz and blocks of 1 to maxFrames frames. The rate
    // matters where a test turns seconds into samples.
    void openActive (uint32_t maxFrames = 512)
    {
        open();
        ASSERT_TRUE (host.activate (48000.0, 1, maxFrames)) << host.lastError();
    }

    const Plugin* plugin() const { return host.plugin(); }
    template <typename Ext> const Ext* ext (const char* id) const { return static_cast<const Ext*> (host.extension (id)); }

    void block (uint32_t frames = 64, const quirnhost::BlockInput& in = {}, quirnhost::TransportState t = {})
    {
        ASSERT_EQ (host.process (frames, t, in), kProcessContinue);
    }

    /** The messages the processor found in its MidiBuffer, with their positions. */
    std::vector<std::pair<int, std::vector<uint8_t>>> midiSeenByProcessor (uint32_t frames, const quirnhost::BlockInput& in)
    {
        // The hook writes into a local by reference, so it has to be removed before the function
        // returns; a later block would otherwise write into a dead vector. The bytes are copied
        // because the MidiBuffer's data is valid just for the length of the block.
        std::vector<std::pair<int, std::vector<uint8_t>>> seen;
        probe->onBlock = [&] (auto&, juce::MidiBuffer& midi) {
            for (const auto m : midi)
                seen.emplace_back (m.samplePosition, std::vector<uint8_t> (m.data, m.data + m.numBytes));
        };
        block (frames, in);
        probe->onBlock = nullptr;
        return seen;
    }

    ClapHost host;
    Probe* probe = nullptr;
};

// ============================================================================= entry, descriptor
TEST (AdapterEntry, QuirnDescriptor)
{
    const auto& d = quirnclap::quirnDescriptor();
    EXPECT_TRUE (isCompatible (d.clapVersion));
    EXPECT_STREQ (d.id, "com.pelmo.quirn");
    EXPECT_STREQ (d.name, "Quirn");
    EXPECT_STREQ (d.vendor, "Pelmo");
    EXPECT_STREQ (d.version, "1.0.5");
    EXPECT_STREQ (d.description, "Generative MIDI sequencer");
    for (const char* s : { d.url, d.manualUrl, d.supportUrl })
    {
        ASSERT_NE (s, nullptr);
        EXPECT_STREQ (s, "");
    }
    // The list is checked up to its terminating null, so an extra feature fails as well:
    // features[2] would then point to a string.
    ASSERT_NE (d.features, nullptr);
    EXPECT_STREQ (d.features[0], "note-effect");
    EXPECT_STREQ (d.features[1], "midi");
    EXPECT_EQ (d.features[2], nullptr);
}

TEST (AdapterEntry, FactoryOffersExactlyItsOnePlugin)
{
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new Probe(); });
    EXPECT_TRUE (isCompatible (entry.clapVersion));
    EXPECT_EQ (entry.getFactory ("clap.some-other-factory"), nullptr);
    EXPECT_EQ (entry.getFactory (nullptr), nullptr);

    ClapHost host;
    ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
    EXPECT_EQ (host.pluginCount(), 1u);
    // Compares addresses, not contents: the host is given the very descriptor the entry was made
    // with.
    EXPECT_EQ (host.descriptor (0), &quirnclap::quirnDescriptor());

    const auto* factory = static_cast<const PluginFactory*> (entry.getFactory (kPluginFactoryId));
    ASSERT_NE (factory, nullptr);
    // With one plug-in on offer, index 1 is the first one out of range.
    EXPECT_EQ (factory->getPluginDescriptor (factory, 1), nullptr);

    // A refused id must leave the host and the entry able to create the right one on the next
    // line.
    EXPECT_FALSE (host.createPlugin ("com.pelmo.quirn.nope"));
    EXPECT_TRUE (host.createPlugin ("com.pelmo.quirn")) << host.lastError();
}

TEST (AdapterEntry, CreatorReturningNullFailsCreation)
{
    // The cast gives the lambda a processor pointer as its return type; a bare nullptr would make
    // it return nullptr_t.
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return (juce::AudioProcessor*) nullptr; });
    ClapHost host;
    ASSERT_TRUE (host.loadEntry (&entry));
    EXPECT_FALSE (host.createPlugin());
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);   // JUCE went away again
}

TEST (AdapterEntry, RepeatedInitAndDeinitKeepTheEntryUsable)
{
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new Probe(); });
    for (int round = 0; round < 3; ++round)
    {
        // Two inits and three deinits. With a plain counter the third deinit would reach -1 and
        // the init of the host below just 0, so the entry would look uninitialised while a plug-in
        // is being created. Three rounds would also add up any count left over from the one
        // before.
        EXPECT_TRUE (entry.init ("a"));
        EXPECT_TRUE (entry.init ("a"));
        entry.deinit();
        entry.deinit();
        entry.deinit();   // one too many must be harmless

        ClapHost host;    // init, create, destroy, deinit
        ASSERT_TRUE (host.loadEntry (&entry));
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
        ASSERT_TRUE (host.activate (48000, 1, 64));
        EXPECT_EQ (host.process (64, {}), kProcessContinue);
    }
}

TEST (AdapterEntry, EntriesWithDifferentIdsCoexist)
{
    // The MPE flag serves as a mark: the two processors are otherwise alike, and the dialects of
    // the note ports show which creator ran.
    const auto& quirn = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new Probe (false); });
    const auto& other = quirnclap::makeEntry (otherDescriptor(), [] { return new Probe (true); });
    ASSERT_NE (&quirn, &other);

    ClapHost a, b;
    ASSERT_TRUE (a.loadEntry (&quirn) && a.createPlugin());
    ASSERT_TRUE (b.loadEntry (&other) && b.createPlugin());
    EXPECT_STREQ (b.descriptor()->id, "test.other");
    // Being loaded side by side does not merge the entries: each one offers its own id and refuses
    // the other's.
    EXPECT_FALSE (a.createPlugin ("test.other"));
    // each entry made its own processor kind (the MPE one announces the MPE dialect)
    EXPECT_EQ (a.notePorts (true).at (0).supportedDialects & kNoteDialectMidiMpe, 0u);
    EXPECT_NE (b.notePorts (true).at (0).supportedDialects & kNoteDialectMidiMpe, 0u);
}

// ============================================================================= ports, extensions
TEST_F (Adapter, AudioPortsAreOneStereoMainPairProcessedInPlace)
{
    open();
    const auto ins = host.audioPorts (true), outs = host.audioPorts (false);
    ASSERT_EQ (ins.size(), 1u);
    ASSERT_EQ (outs.size(), 1u);

    // The same checks run from both sides, each port with the opposite one as its partner, so the
    // in-place pairing has to hold in both directions.
    for (const auto& [port, name, other] : { std::tuple { ins[0], "Input", outs[0] }, std::tuple { outs[0], "Output", ins[0] } })
    {
        EXPECT_STREQ (port.name, name);
        EXPECT_EQ (port.flags, kAudioPortIsMain);   // no 64-bit support announced
        EXPECT_EQ (port.channelCount, 2u);
        ASSERT_NE (port.portType, nullptr);
        EXPECT_STREQ (port.portType, kPortStereo);
        EXPECT_EQ (port.inPlacePair, other.id);
    }
    EXPECT_NE (ins[0].id, outs[0].id);

    // The C table is called directly here for an index past the one port and for a null result
    // pointer, both of which must be refused.
    const auto* audio = ext<PluginAudioPorts> (kExtAudioPorts);
    AudioPortInfo info {};
    EXPECT_FALSE (audio->get (plugin(), 1, true, &info));
    EXPECT_FALSE (audio->get (plugin(), 0, true, nullptr));
}

TEST_F (Adapter, NotePortsSpeakMidi)
{
    // Each round needs a plug-in of its own kind, so the loop makes its own hosts and leaves the
    // fixture's unused.
    for (bool mpe : { false, true })
    {
        SCOPED_TRACE (mpe ? "MPE processor" : "plain processor");
        ClapHost h;
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [mpe] { return new Probe (mpe); });
        ASSERT_TRUE (h.loadEntry (&entry) && h.createPlugin());

        const auto ins = h.notePorts (true), outs = h.notePorts (false);
        ASSERT_EQ (ins.size(), 1u);
        ASSERT_EQ (outs.size(), 1u);
        EXPECT_STREQ (ins[0].name, "Note Input");
        EXPECT_STREQ (outs[0].name, "Note Output");
        EXPECT_NE (ins[0].id, outs[0].id);
        for (const auto& port : { ins[0], outs[0] })
        {
            // MPE support adds a dialect without replacing plain MIDI, which stays the preferred
            // one for both processors.
            EXPECT_EQ (port.supportedDialects, kNoteDialectMidi | (mpe ? kNoteDialectMidiMpe : 0u));
            EXPECT_EQ (port.preferredDialect, kNoteDialectMidi);
        }
    }
}

TEST_F (Adapter, OffersItsExtensionsAndNoEditorForAProcessorWithout)
{
    open();
    for (const char* id : { kExtAudioPorts, kExtNotePorts, kExtParams, kExtState, kExtLatency, kExtTimerSupport, kExtPosixFdSupport })
        EXPECT_NE (host.extension (id), nullptr) << id;
    // The third id begins with the whole name of a supported extension, so a comparison that
    // looked at the prefix alone would be caught.
    for (const char* id : { kExtGui, "clap.tail", "clap.audio-ports.x", "" })
        EXPECT_EQ (host.extension (id), nullptr) << id;
    EXPECT_EQ (plugin()->getExtension (plugin(), nullptr), nullptr);
}

TEST_F (Adapter, LatencyIsTheProcessors)
{
    openActive();
    const auto* latency = ext<PluginLatency> (kExtLatency);
    EXPECT_EQ (latency->get (plugin()), 0u);
    // The query must read the processor's present value: the change comes after activation and has
    // to show without activating again.
    probe->setLatencySamples (32);
    EXPECT_EQ (latency->get (plugin()), 32u);
}

// ============================================================================= parameters: info, text
TEST_F (Adapter, ParameterInfoFollowsTheJuceParameters)
{
    open();
    // Defaults are in the host's range 0..1: gain is 2.5 of 0..10, so 0.25; mode is index 1 of
    // 0..2, so 0.5; note length is (4 - 1) / (16 - 1) = 0.2. A null name means the name is checked
    // separately below.
    struct Expected { Id id; uint32_t flags; double defaultValue; const char* name; };
    const Expected expected[] {
        { kGainId, kParamIsAutomatable, 0.25, "Gain" },
        { kOnId, kParamIsAutomatable | kParamIsStepped, 1.0, "On" },
        { kModeId, kParamIsAutomatable, 0.5, "Mode" },                    // choices are not stepped: 0..1
        { kNoteLengthId, kParamIsAutomatable, 3.0 / 15.0, "Note length" },
        { kFixedId, 0, 0.5, "Fixed" },
        { kLegacyId, kParamIsAutomatable, 0.2f, nullptr },
    };

    const auto params = host.params();
    ASSERT_EQ (params.size(), std::size (expected));

    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params[i].index, i);
        EXPECT_EQ (params[i].id, expected[i].id);
        EXPECT_EQ (params[i].flags, expected[i].flags);
        EXPECT_EQ (params[i].minValue, 0.0);
        EXPECT_EQ (params[i].maxValue, 1.0);
        // A tolerance is needed because JUCE holds the defaults as float while the host sees
        // double.
        EXPECT_NEAR (params[i].defaultValue, expected[i].defaultValue, 1e-6);
        EXPECT_EQ (params[i].module, "");
        if (expected[i].name != nullptr)
        {
            EXPECT_EQ (params[i].name, expected[i].name);
        }
        // Exact equality is possible here, since both sides are the same float widened to double.
        EXPECT_EQ (host.paramValue (params[i].id), std::optional<double> ((double) probe->getParameters()[(int) i]->getValue()));
    }

    // a name longer than the field is cut to fit, NUL included
    EXPECT_EQ (params.back().name, LegacyParameter::longName().substring (0, (int) kNameSize - 1).toStdString());

    // The count itself is the first index out of range.
    ParamInfo info {};
    const auto* p = ext<PluginParams> (kExtParams);
    EXPECT_FALSE (p->getInfo (plugin(), (uint32_t) params.size(), &info));
    EXPECT_EQ (host.paramValue (12345), std::nullopt);
}

TEST_F (Adapter, ValueToTextFitsTheHostsBuffer)
{
    open();
    // "5.0 µs": 7 bytes, the µ taking two
    EXPECT_EQ (host.valueToText (kGainId, 0.5), "5.0 \xc2\xb5s");
    EXPECT_EQ (host.valueToText (kModeId, 1.0), "C");
    EXPECT_EQ (host.valueToText (kOnId, 0.0), "Off");
    EXPECT_EQ (host.valueToText (99, 0.5), std::nullopt);

    // Capacity counts the NUL; nothing is written past it and no character is cut in half.
    const auto* p = ext<PluginParams> (kExtParams);
    // Four bytes precede the two-byte character. Capacity 6 leaves five bytes for text, enough for
    // half of that character, so the text stops at four as it does with capacity 5. Capacity 7
    // fits the whole character, and 8 also the final letter.
    struct Case { uint32_t capacity; const char* expected; };
    for (const auto& c : { Case { 1, "" }, Case { 4, "5.0" }, Case { 5, "5.0 " }, Case { 6, "5.0 " }, Case { 7, "5.0 \xc2\xb5" }, Case { 8, "5.0 \xc2\xb5s" } })
    {
        SCOPED_TRACE (c.capacity);
        char buffer[16];
        // The filler makes any byte written past the capacity visible, and a missing terminator
        // shows up in the string comparison.
        std::memset (buffer, 'X', sizeof (buffer));
        ASSERT_TRUE (p->valueToText (plugin(), kGainId, 0.5, buffer, c.capacity));
        EXPECT_STREQ (buffer, c.expected);
        for (size_t i = c.capacity; i < sizeof (buffer); ++i)
            EXPECT_EQ (buffer[i], 'X') << "written past the capacity at " << i;
    }

    // With capacity 0 there is no room even for the terminator, so the call has to fail and leave
    // the buffer as it was.
    char buffer[8] = "keep";
    EXPECT_FALSE (p->valueToText (plugin(), kGainId, 0.5, buffer, 0));
    EXPECT_STREQ (buffer, "keep");
    EXPECT_FALSE (p->valueToText (plugin(), kGainId, 0.5, nullptr, 8));
}

TEST_F (Adapter, TextToValueUsesTheParametersParser)
{
    open();
    // The fallback of -1 lies outside 0..1, so a missing result fails the comparison instead of
    // passing for a value. The parsed 7.5 is in the parameter's own range of 0..10 and comes back
    // as 0.75.
    EXPECT_NEAR (host.textToValue (kGainId, "7.5").value_or (-1), 0.75, 1e-6);
    EXPECT_NEAR (host.textToValue (kModeId, "C").value_or (-1), 1.0, 1e-6);
    EXPECT_NEAR (host.textToValue (kOnId, "off").value_or (-1), 0.0, 1e-6);
    EXPECT_EQ (host.textToValue (99, "1"), std::nullopt);

    // A failed conversion must not touch the result, which the sentinel shows.
    double out = -1;
    EXPECT_FALSE (ext<PluginParams> (kExtParams)->textToValue (plugin(), kGainId, nullptr, &out));
    EXPECT_EQ (out, -1);
}

// ============================================================================= parameters: host -> plug-in
struct ValueRecorder final : juce::AudioProcessorParameter::Listener
{
    // Every notification is kept, repeats included, so a test can tell one change from two that
    // carry the same value.
    std::vector<float> values;
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool) override {}
};

TEST_F (Adapter, HostValuesReachTheProcessorWithoutEcho)
{
    openActive();
    ValueRecorder recorder;
    probe->gain->addListener (&recorder);
    // AudioParameterFloat makes getValue private, hence the call through the base class. The value
    // is the default 0.25; the check below makes sure that the host's 0.75 is a real change, and
    // so is the way back at the end.
    const float initial = static_cast<juce::AudioProcessorParameter*> (probe->gain)->getValue();
    ASSERT_NE (initial, 0.75f);

    host.setParam ("gain", 0.75);
    block();
    // get() is in the parameter's own range: 0.75 of 0..10 is 7.5.
    EXPECT_FLOAT_EQ (probe->gain->get(), 7.5f);
    EXPECT_EQ (recorder.values, std::vector<float> { 0.75f });
    EXPECT_EQ (host.paramValue (kGainId), std::optional<double> (0.75));

    host.setParam ("gain", 0.75);    // unchanged: the listeners hear nothing
    host.setParam ("mode", 1.5);     // out of range: clamped
    host.setParamById (77, 0.5);     // unknown: ignored
    block();
    EXPECT_EQ (recorder.values, std::vector<float> { 0.75f });
    // 1.5 clamped to 1.0 selects the last of the three choices, index 2.
    EXPECT_EQ (probe->mode->getIndex(), 2);

    // A change made during one block goes out at the start of the next, so an echo of the host's
    // values would first show up in this extra block.
    block();
    EXPECT_TRUE (paramTraffic (host.outputEvents()).empty());
    EXPECT_EQ (host.requestFlushCount(), 0);
    probe->gain->removeListener (&recorder);

    // What the host set is what it now holds: the user moving the parameter back to where it was
    // before the host's value is news to the host.
    probe->gain->setValueNotifyingHost (initial);
    block();
    const auto traffic = paramTraffic (host.outputEvents());
    // Exactly one event: the listener's earlier notification was for the host's own value and must
    // not come out late together with this one.
    ASSERT_EQ (traffic.size(), 1u);
    EXPECT_EQ (traffic[0].paramId, kGainId);
    EXPECT_EQ (traffic[0].value, (double) initial);
}

TEST_F (Adapter, HostValuesArriveThroughFlushWhenInactive)
{
    open();
    host.setParam ("on", 0.0);
    host.flushParams();
    // The plug-in was never activated, so the flush is the one path by which this value can have
    // arrived.
    EXPECT_FALSE (probe->on->get());
    EXPECT_TRUE (paramTraffic (host.outputEvents()).empty());
}

/** A host change that makes the processor change another parameter: only the second one
    is news to the host. */
struct Follower final : juce::AudioProcessorParameter::Listener
{
    explicit Follower (Probe& p) : probe (p) {}
    // Runs inside the adapter's own application of the host's value and on the same thread. An
    // adapter that ignored every notification during that time would lose this one, so the echo
    // has to be recognised by its parameter too.
    void parameterValueChanged (int, float v) override { probe.fixed->setValueNotifyingHost (1.0f - v); }
    void parameterGestureChanged (int, bool) override {}
    Probe& probe;
};

TEST_F (Adapter, ChangesCausedByAHostValueStillReachTheHost)
{
    for (bool active : { true, false })
    {
        SCOPED_TRACE (active ? "process" : "flush");
        // Both paths are tried on a fresh plug-in, because the first round leaves mode at 0 and a
        // second one would change nothing.
        ClapHost h;
        Probe* p = nullptr;
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [&p] { return p = new Probe(); });
        ASSERT_TRUE (h.loadEntry (&entry) && h.createPlugin());
        Follower follower (*p);
        p->mode->addListener (&follower);

        // Mode goes from 0.5 to 0, so the follower moves the other parameter from 0.5 to 1.0, the
        // value expected below.
        h.setParam ("mode", 0.0);
        if (active)
        {
            ASSERT_TRUE (h.activate (48000, 1, 64));
            h.process (64, {});
            h.process (64, {});   // the follower's change goes out at the start of the next block
        }
        else
        {
            h.flushParams();      // and within the same flush
        }

        const auto traffic = paramTraffic (h.outputEvents());
        ASSERT_EQ (traffic.size(), 1u);
        EXPECT_EQ (traffic[0].paramId, kFixedId);
        EXPECT_EQ (traffic[0].value, 1.0);
        EXPECT_EQ (h.requestFlushCount(), 0);
        // The follower is destroyed before the host and its plug-in, being declared later, so it
        // has to be taken off the parameter's list first.
        p->mode->removeListener (&follower);
    }
}

TEST_F (Adapter, AnotherThreadsChangeDuringAHostValueIsNotTakenForItsEcho)
{
    // While the host's value is being applied, an editor thread moves the same parameter:
    // that move is the user's, not the echo of the host's value, and must reach the host.
    openActive();
    // The thread is joined inside setValue, which fixes the order: the 0.4 arrives while the
    // host's 0.9 is still being applied. Here the parameter is the same and just the thread
    // differs. A lock held during the application and needed by the other thread's notification
    // would hang this test.
    probe->legacy->onSetValue = [this] { std::thread ([this] { probe->legacy->setValueNotifyingHost (0.4f); }).join(); };
    host.setParamById (kLegacyId, 0.9);
    // The first block applies the host's value and the second carries the other thread's change
    // out.
    block();
    block();

    const auto traffic = paramTraffic (host.outputEvents());
    ASSERT_EQ (traffic.size(), 1u);
    EXPECT_EQ (traffic[0].paramId, kLegacyId);
    // The host receives the float widened to double, which is not the double 0.4.
    EXPECT_EQ (traffic[0].value, (double) 0.4f);
}

// ============================================================================= parameters: plug-in -> host
TEST_F (Adapter, ChangesMadeInProcessGoOutInTheNextBlockWithoutAFlushRequest)
{
    openActive();
    probe->onBlock = [this] (auto&, auto&) {
        // The block counter is already 1 in the first call, so the gesture is made once and the
        // second block just delivers it.
        if (probe->blocks != 1)
            return;
        probe->gain->beginChangeGesture();
        probe->gain->setValueNotifyingHost (0.6f);
        probe->gain->endChangeGesture();
    };
    block();
    EXPECT_TRUE (paramTraffic (host.outputEvents()).empty());
    block();

    const auto traffic = paramTraffic (host.outputEvents());
    ASSERT_EQ (traffic.size(), 3u);
    // The value has to stay between the two ends of its gesture, so gestures and values must share
    // one order on their way out.
    EXPECT_EQ (traffic[0].type, kEventParamGestureBegin);
    EXPECT_EQ (traffic[1].type, kEventParamValue);
    EXPECT_EQ (traffic[1].value, (double) 0.6f);
    EXPECT_EQ (traffic[2].type, kEventParamGestureEnd);
    for (const auto& e : traffic)
    {
        EXPECT_EQ (e.paramId, kGainId);
        EXPECT_EQ (e.sample, 64);   // time 0 of the second block
    }
    EXPECT_EQ (host.requestFlushCount(), 0);
    EXPECT_EQ (host.requestFlushFromAudioThreadCount(), 0);
}

TEST_F (Adapter, ChangesMadeInTheLastBlockReachTheHostAfterDeactivation)
{
    openActive();
    // The change waits in the queue after its block, and because it was made in process no flush
    // has been asked for it.
    probe->onBlock = [this] (auto&, auto&) { probe->gain->setValueNotifyingHost (0.35f); };
    block();
    probe->onBlock = nullptr;
    EXPECT_EQ (host.requestFlushCount(), 0);

    // No further process call will carry the change: deactivation asks for a flush instead.
    host.deactivate();
    EXPECT_EQ (host.requestFlushCount(), 1);
    EXPECT_EQ (host.requestFlushFromAudioThreadCount(), 0);

    host.pumpMainThread();   // serves the flush request
    const auto values = eventsOfType (host.outputEvents(), { kEventParamValue });
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values[0].paramId, kGainId);
    EXPECT_EQ (values[0].value, (double) 0.35f);

    // With nothing waiting, deactivation asks for nothing.
    ASSERT_TRUE (host.activate (48000.0, 1, 512));
    block();
    host.deactivate();
    // Still the one request from the first deactivation.
    EXPECT_EQ (host.requestFlushCount(), 1);
}

TEST_F (Adapter, ChangesFromAnotherThreadAskForAFlush)
{
    open();
    std::thread editor ([this] {
        probe->length->beginChangeGesture();
        *probe->length = 9;
        probe->length->endChangeGesture();
    });
    editor.join();

    // Three changes may lead to one request or to several, depending on how they are gathered, so
    // just the lower bound is fixed. No event may have gone out yet: the other thread may ask for
    // a flush but not send anything itself.
    EXPECT_GE (host.requestFlushCount(), 1);
    EXPECT_EQ (host.requestFlushFromAudioThreadCount(), 0);
    EXPECT_TRUE (paramTraffic (host.outputEvents()).empty());

    host.pumpMainThread();   // serves the flush request
    const auto traffic = paramTraffic (host.outputEvents());
    ASSERT_EQ (traffic.size(), 3u);
    EXPECT_EQ (traffic[0].type, kEventParamGestureBegin);
    EXPECT_EQ (traffic[1].type, kEventParamValue);
    // Note length 9 in 1..16 is (9 - 1) / 15.
    EXPECT_NEAR (traffic[1].value, 8.0 / 15.0, 1e-6);
    EXPECT_EQ (traffic[2].type, kEventParamGestureEnd);
    for (const auto& e : traffic)
        EXPECT_EQ (e.paramId, kNoteLengthId);

    // a later change asks again
    const auto requests = host.requestFlushCount();
    std::thread ([this] { *probe->gain = 1.0f; }).join();
    EXPECT_GT (host.requestFlushCount(), requests);
}

TEST_F (Adapter, ConcurrentProducersLoseNothingAndKeepTheirOrder)
{
    open();
    // Four threads with 500 values each put 2000 changes into the queue before anything drains it,
    // so it must hold at least that many for the test's claim that nothing is lost.
    constexpr int kPerThread = 500;
    // One parameter per thread: the order between threads is open, but within a parameter it must
    // be the order of its producer. Mode and note length round what they store, yet their
    // listeners get the value as it was passed in, so exact fractions can be expected from all
    // four.
    std::vector<juce::RangedAudioParameter*> targets { probe->gain, probe->mode, probe->length, probe->fixed };
    std::vector<std::thread> threads;
    for (auto* target : targets)
        threads.emplace_back ([target] {
            for (int i = 1; i <= kPerThread; ++i)
                target->setValueNotifyingHost ((float) i / kPerThread);
        });
    for (auto& t : threads)
        t.join();

    host.flushParams();
    // Sorting by id separates the producers again and keeps each one's order of arrival.
    std::map<Id, std::vector<double>> byParam;
    for (const auto& e : eventsOfType (host.outputEvents(), { kEventParamValue }))
        byParam[e.paramId].push_back (e.value);

    ASSERT_EQ (byParam.size(), targets.size());
    for (auto& [id, values] : byParam)
    {
        SCOPED_TRACE (id);
        ASSERT_EQ (values.size(), (size_t) kPerThread);
        // Computed in float just as the producer does and then widened, which makes exact equality
        // right.
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ (values[(size_t) i], (double) ((float) (i + 1) / kPerThread));
    }
}

TEST_F (Adapter, AFullQueueDropsChangesInsteadOfBlocking)
{
    open();
    // Nobody drains the queue while the 20000 changes come in, ten times what the test above shows
    // to fit.
    std::thread ([this] {
        for (int i = 0; i < 20000; ++i)
            probe->gain->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    }).join();   // would hang here if a full queue blocked

    host.flushParams();
    // The two bounds say that some changes were kept and some dropped; the capacity itself is not
    // fixed here.
    const auto first = eventsOfType (host.outputEvents(), { kEventParamValue }).size();
    EXPECT_GT (first, 0u);
    EXPECT_LT (first, 20000u);

    // The old events are cleared so that the single change below can be counted by itself. It
    // arrives through the main thread's pump, which shows that the overflow did not leave the
    // flush request stuck either.
    host.clearOutputEvents();
    std::thread ([this] { probe->on->setValueNotifyingHost (0.0f); }).join();
    host.pumpMainThread();
    const auto after = eventsOfType (host.outputEvents(), { kEventParamValue });
    ASSERT_EQ (after.size(), 1u);   // drained queues take changes again
    EXPECT_EQ (after[0].paramId, kOnId);
}

// ============================================================================= state
TEST_F (Adapter, StateIsTheProcessorsBlockWhateverTheChunking)
{
    open();
    // A fixed seed gives the same bytes in each run. They are arbitrary binary data, so a path
    // that treated state as text would damage them. The size is no multiple of 7: chunks of 7 end
    // with a remainder of 4 bytes after 1429 full ones.
    std::mt19937 rng (7);
    probe->stateToSave.setSize (10007);
    for (size_t i = 0; i < probe->stateToSave.getSize(); ++i)
        probe->stateToSave[i] = (char) rng();
    const std::vector<uint8_t> expected (static_cast<const uint8_t*> (probe->stateToSave.getData()),
                                         static_cast<const uint8_t*> (probe->stateToSave.getData()) + probe->stateToSave.getSize());

    for (size_t chunk : { 0, 1, 7 })
    {
        SCOPED_TRACE (chunk);
        const auto saved = host.saveState (chunk);
        ASSERT_TRUE (saved.has_value());
        EXPECT_EQ (*saved, expected);

        // Cleared in each round, so the size check means one load per call and not one for each
        // chunk.
        probe->loadedStates.clear();
        ASSERT_TRUE (host.loadState (expected, chunk));
        ASSERT_EQ (probe->loadedStates.size(), 1u);
        EXPECT_EQ (probe->loadedStates[0], probe->stateToSave);
    }

    probe->loadedStates.clear();
    // An empty stream is refused before the processor hears of it, so its present state stays.
    EXPECT_FALSE (host.loadState ({}));
    EXPECT_TRUE (probe->loadedStates.empty());
}

TEST_F (Adapter, StreamFailuresFailSaveAndLoad)
{
    open();
    probe->stateToSave.setSize (100, true);
    const auto* state = ext<PluginState> (kExtState);

    // write results: accepted some bytes, then 0 or -1
    for (int64_t failure : { 0, -1 })
    {
        int calls = 0;
        struct Ctx { int* calls; int64_t failure; } ctx { &calls, failure };
        // The stream is a C table, so its function captures nothing and finds the counter and the
        // failure through ctx. It takes at most 10 of the 100 bytes and then fails, so a save has
        // to come back for the rest and stop at the first failure: two calls, not one and not
        // more.
        const OStream out { &ctx, [] (const OStream* s, const void*, uint64_t size) -> int64_t {
            auto* c = static_cast<Ctx*> (s->ctx);
            return (*c->calls)++ == 0 ? (int64_t) std::min<uint64_t> (size, 10) : c->failure;
        } };
        EXPECT_FALSE (state->save (plugin(), &out)) << failure;
        EXPECT_EQ (calls, 2);
    }

    // read: some bytes, then an error; nothing may reach the processor
    int reads = 0;
    const IStream in { &reads, [] (const IStream* s, void* buffer, uint64_t size) -> int64_t {
        if ((*static_cast<int*> (s->ctx))++ > 0)
            return -1;
        std::memset (buffer, 1, (size_t) std::min<uint64_t> (size, 10));
        return 10;
    } };
    EXPECT_FALSE (state->load (plugin(), &in));
    EXPECT_TRUE (probe->loadedStates.empty());
}

// ============================================================================= unsaved changes
/** A probe whose state holds more than its parameters: it counts its changes to the rest, and
    notes on which thread the adapter reads the count. */
struct CountingProbe final : Probe, quirnclap::StateChangeSource
{
    // Returns a running count and not a flag, so the reader must remember the last value it saw
    // and compare. Several changes between two polls then look like one, and reading does not
    // consume anything.
    uint32_t pollStateChangeCount() override
    {
        pollsOffMainThread += std::this_thread::get_id() != createdOn;
        return changes.load();
    }

    // The framework calls its listeners directly on the calling thread, so this report can reach
    // the adapter from any thread the test chooses.
    void reportNonParameterChange() { updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true)); }

    const std::thread::id createdOn = std::this_thread::get_id();   // the host's main thread
    std::atomic<uint32_t> changes { 0 };
    std::atomic<int> pollsOffMainThread { 0 };
};

TEST_F (Adapter, StateChangesReachTheHostOncePerTickFromTheMainThread)
{
    open<CountingProbe>();
    ASSERT_TRUE (host.activate (48000.0, 1, 512));
    auto& p = static_cast<CountingProbe&> (*probe);
    constexpr double tick = 20.0;   // the adapter's timer period

    // Fifty ticks without a change: the first count the adapter reads must not itself pass for
    // one.
    host.advanceSimulatedTime (50 * tick);
    EXPECT_EQ (host.markDirtyCount(), 0) << "at rest";

    // Runs a change inside processBlock for one block. The hook holds its own copy of the function
    // and is removed afterwards, so later blocks change nothing.
    auto inProcess = [this, &p] (std::function<void()> change) {
        p.onBlock = [change] (auto&, auto&) { change(); };
        block();
        p.onBlock = nullptr;
    };

    // The cases share one plug-in and run in order, so each is measured against the count just
    // before it. The last two expect no call: other reports do not concern the saved state, and a
    // parameter change has its own way to the host.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        int calls;   // in the tick that follows
    };
    const Case cases[] = {
        { "counted on the main thread", [&] { ++p.changes; }, 1 },
        { "counted three times in one tick", [&] { p.changes += 3; }, 1 },
        { "counted on another thread", [&] { std::thread ([&] { ++p.changes; }).join(); }, 1 },
        { "counted in process", [&] { inProcess ([&] { ++p.changes; }); }, 1 },
        { "reported the framework's way", [&] { p.reportNonParameterChange(); }, 1 },
        { "reported the framework's way in process", [&] { inProcess ([&] { p.reportNonParameterChange(); }); }, 1 },
        { "reported on another thread and counted", [&] { std::thread ([&] { p.reportNonParameterChange(); }).join(); ++p.changes; }, 1 },
        { "a report of anything else", [&] { p.updateHostDisplay(); p.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true)); }, 0 },
        { "a parameter change", [&] { p.gain->setValueNotifyingHost (0.7f); }, 0 },
    };

    // Each case is looked at three times: right after the change, when nothing may have been said
    // yet; after one tick, when the call is due; and twenty ticks later, to see that it was not
    // repeated. Time is simulated, so the loop does not wait for it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = host.markDirtyCount();
        c.change();
        EXPECT_EQ (host.markDirtyCount(), before) << "the host is told from its timer tick, not where the change happens";
        host.advanceSimulatedTime (tick);
        EXPECT_EQ (host.markDirtyCount(), before + c.calls);
        host.advanceSimulatedTime (20 * tick);
        EXPECT_EQ (host.markDirtyCount(), before + c.calls) << "once told, nothing more until the next change";
    }

    EXPECT_EQ (host.markDirtyOffMainThreadCount(), 0);
    EXPECT_EQ (p.pollsOffMainThread, 0);
}

TEST (AdapterUnsavedChanges, AHostThatCannotBeToldIsNotCalled)
{
    using Support = ClapHost::StateSupport;
    const struct
    {
        Support support;
        const char* name;
        int calls;
    } hosts[] = {
        { Support::full, "clap.state with mark_dirty", 1 },
        { Support::withoutMarkDirty, "clap.state with a null mark_dirty", 0 },
        { Support::none, "no clap.state", 0 },
    };

    for (const auto& h : hosts)
    {
        SCOPED_TRACE (h.name);
        CountingProbe* probe = nullptr;
        ClapHost host;
        // Set before the plug-in exists, so that whenever it asks for the host's extension it
        // finds this answer.
        host.setStateSupport (h.support);
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [&probe] { return probe = new CountingProbe(); });
        ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();

        // Changes of both kinds, then ticks: a null mark_dirty would be called (and crash) if the
        // adapter did not look first.
        ++probe->changes;
        // The counted change and the reported one both come before the first tick, so a host that
        // can be told hears of them in a single call. The 100 ms that follow cover five ticks of
        // the adapter's 20 ms timer.
        probe->reportNonParameterChange();
        host.advanceSimulatedTime (100);
        EXPECT_EQ (host.markDirtyCount(), h.calls);

        // The plug-in goes on working: its state saves, its ticks still run JUCE's messages.
        EXPECT_TRUE (host.saveState().has_value());
        // The flag is shared with the posted message because the message may outlive this scope if
        // it is never delivered; a reference to a local would then dangle.
        auto ran = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        host.advanceSimulatedTime (40);
        EXPECT_TRUE (*ran);
    }
}

// ============================================================================= audio
TEST_F (Adapter, AudioPassesBitForBit)
{
    openActive (512);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    // One frame, an odd length that does not fill whole vectors, and the largest block the plug-in
    // was activated for.
    for (uint32_t frames : { 1u, 63u, 512u })
    {
        SCOPED_TRACE (frames);
        std::vector<std::vector<float>> in (2, std::vector<float> (frames)), out;
        for (auto& ch : in)
            for (auto& s : ch)
                s = dist (rng);
        // values a careless conversion would alter
        in[0][0] = -0.0f;
        // A denormal turns to zero if the path does arithmetic with denormals flushed. The NaN
        // needs a second sample, which the one-frame block does not have.
        in[1][0] = std::numeric_limits<float>::denorm_min();
        if (frames > 1)
            in[1][1] = std::numeric_limits<float>::quiet_NaN();

        ASSERT_EQ (host.process (frames, {}, {}, &in, &out), kProcessContinue);
        ASSERT_EQ (out.size(), 2u);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_GE (out[(size_t) ch].size(), frames);
            // Compared as bytes, because with == a NaN differs from itself and -0.0 equals 0.0.
            EXPECT_EQ (std::memcmp (out[(size_t) ch].data(), in[(size_t) ch].data(), frames * sizeof (float)), 0) << "channel " << ch;
        }
    }
}

TEST_F (Adapter, SuspendedProcessorIsSilent)
{
    openActive();
    // The input is not zero, so audio passed through or left over would be seen. Silence has to
    // come from the adapter, since a suspended processor's block is not called.
    std::vector<std::vector<float>> in (2, std::vector<float> (64, 0.5f)), out;
    probe->suspendProcessing (true);
    ASSERT_EQ (host.process (64, {}, {}, &in, &out), kProcessContinue);
    EXPECT_EQ (probe->blocks, 0);
    for (const auto& ch : out)
        for (float s : ch)
            ASSERT_EQ (s, 0.0f);
}

TEST_F (Adapter, ProcessRefusesMoreFramesThanActivatedFor)
{
    openActive (128);
    // One frame more than agreed is refused before the processor is called, and the refusal must
    // not spoil the next block of the right size.
    EXPECT_EQ (host.process (129, {}), kProcessError);
    EXPECT_EQ (probe->blocks, 0);
    EXPECT_EQ (host.process (128, {}), kProcessContinue);
}

TEST_F (Adapter, LifecycleCallsReachTheProcessor)
{
    open();
    ASSERT_TRUE (host.activate (44100.0, 32, 256));
    EXPECT_EQ (probe->prepareCalls, 1);
    EXPECT_EQ (probe->preparedRate, 44100.0);
    // The processor is prepared for the largest block, 256, and not for the smallest, 32, because
    // it must be ready for any size in between.
    EXPECT_EQ (probe->preparedBlock, 256);
    EXPECT_EQ (probe->getSampleRate(), 44100.0);
    EXPECT_EQ (probe->getBlockSize(), 256);

    // Called through the C table, and counted apart from prepareToPlay, so a reset done by
    // preparing again would not pass.
    plugin()->reset (plugin());
    EXPECT_EQ (probe->resetCalls, 1);

    host.deactivate();
    EXPECT_EQ (probe->releaseCalls, 0);   // deliberately never released
    ASSERT_TRUE (host.activate (96000.0, 1, 64));
    EXPECT_EQ (probe->prepareCalls, 2);
    EXPECT_EQ (probe->getSampleRate(), 96000.0);
}

// ============================================================================= MIDI
TEST_F (Adapter, HostNotesAndMidiBecomeJuceMidi)
{
    openActive();
    // Velocities 0..1 become 1..127 for note-ons: 1.0 gives 127 and 0.5 gives 63.5, rounded to 64.
    // A velocity of 0 is raised to 1, because MIDI reads a note-on at 0 as a note-off.
    quirnhost::BlockInput in;
    in.notes = { { 0, true, 0, 60, 1.0 },     // full velocity
                 { 1, true, 15, 61, 0.0 },    // a note-on at velocity 0 stays a note-on
                 { 2, false, 2, 62, 0.5 },
                 { 3, true, 16, 63, 1.0 },    // channel out of range: dropped
                 { 1000, true, 1, 64, 0.5 } };   // past the block: at its last frame
    in.midi = { { 4, { 0xB1, 7, 100 }, 3 },
                { 5, { 0xC2, 5, 0x77 }, 2 },    // program change: 2 bytes whatever follows
                { 6, { 0xF8, 0x11, 0x22 }, 1 }, // clock: 1 byte
                { 7, { 0x40, 0x40, 0x40 }, 3 } };  // running status: not a message
    in.sysex = { { 8, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } } };

    const auto seen = midiSeenByProcessor (64, in);
    // Notes, short messages and sysex come from three lists of the host and must arrive in one
    // buffer in order of time. Channels count from 0, so 15 gives status 0x9F and 16 does not
    // exist. The note at 1000 lands on frame 63, the last of 64.
    const std::vector<std::pair<int, std::vector<uint8_t>>> expected {
        { 0, { 0x90, 60, 127 } },
        { 1, { 0x9F, 61, 1 } },
        { 2, { 0x82, 62, 64 } },
        { 4, { 0xB1, 7, 100 } },
        { 5, { 0xC2, 5 } },
        { 6, { 0xF8 } },
        { 8, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } },
        { 63, { 0x91, 64, 64 } },
    };
    EXPECT_EQ (seen, expected);
}

TEST_F (Adapter, ProcessorMidiGoesOutAsTwoAndThreeByteMessages)
{
    openActive();
    block();   // the host's position is now 64
    probe->onBlock = [] (auto&, juce::MidiBuffer& midi) {
        midi.clear();
        // Messages of one byte and sysex do not go out. The three-byte sysex is there because its
        // length alone would let it pass for a channel message.
        const uint8_t clock[] { 0xF8 }, program[] { 0xC0, 9 }, pressure[] { 0xD3, 0x30 }, shortSysex[] { 0xF0, 0x01, 0xF7 };
        midi.addEvent (clock, 1, 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 3);
        midi.addEvent (program, 2, 5);
        midi.addEvent (shortSysex, 3, 6);
        midi.addEvent (juce::MidiMessage::createSysExMessage ("\x01\x02\x03\x04", 4), 6);
        midi.addEvent (pressure, 2, 7);
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 2000);   // past the block
    };
    block();

    // The filter asks for every kind of note and MIDI event, so a message sent in another form
    // would be counted too.
    const auto midi = eventsOfType (host.outputEvents(), { kEventMidi, kEventMidiSysex, kEventNoteOn, kEventNoteOff });
    struct Expected { int64_t sample; uint8_t bytes[3]; };
    // Positions are the block's start at 64 plus the offset: 3 gives 67, and the one at 2000 is
    // held at the last frame, 64 + 63 = 127. Messages of two bytes are filled up with a zero,
    // since the event has room for three.
    const Expected expected[] { { 67, { 0x90, 64, 100 } }, { 69, { 0xC0, 9, 0 } }, { 71, { 0xD3, 0x30, 0 } }, { 127, { 0x80, 64, 0 } } };
    ASSERT_EQ (midi.size(), std::size (expected));
    for (size_t i = 0; i < midi.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (midi[i].type, kEventMidi);
        EXPECT_EQ (midi[i].sample, expected[i].sample);
        EXPECT_EQ (std::vector<uint8_t> (midi[i].midi, midi[i].midi + 3), std::vector<uint8_t> (expected[i].bytes, expected[i].bytes + 3));
    }

    // what went out is not fed back into the next block
    probe->onBlock = nullptr;
    EXPECT_TRUE (midiSeenByProcessor (64, {}).empty());
}

// ============================================================================= transport
TEST_F (Adapter, TransportBecomesThePlayHeadPosition)
{
    openActive();
    std::optional<juce::AudioPlayHead::PositionInfo> seen;
    bool sawNothing = false;
    probe->onBlock = [&] (auto&, auto&) {
        // The play head is asked inside the block, the one time its position is valid, and the
        // answer is copied out for the checks after it.
        const auto position = probe->getPlayHead()->getPosition();
        sawNothing = ! position.hasValue();
        seen = position.hasValue() ? std::optional (*position) : std::nullopt;
    };

    quirnhost::TransportState t;
    t.present = false;
    // Without a transport from the host the play head must report no position at all, which is
    // different from a stopped one at zero.
    block (64, {}, t);
    EXPECT_TRUE (sawNothing);

    // The first case has zeros for position, bar and loop: they must arrive as values that are
    // present, not as missing ones. In the second, two bars of 7/8 are 2 * 3.5 = 7 quarter notes,
    // where the current bar starts.
    struct Case { bool playing, recording, looping; double tempo, ppq, barStartPpq; int bar; uint16_t num, denom; double loopStart, loopEnd; };
    for (const auto& c : { Case { true, false, false, 120.0, 0.0, 0.0, 0, 4, 4, 0, 0 },
                           Case { true, true, true, 133.5, 9.5, 7.0, 2, 7, 8, 4.0, 12.0 },
                           Case { false, false, true, 60.0, 1001.25, 1000.0, 250, 3, 4, 996.0, 1004.0 } })
    {
        SCOPED_TRACE (c.ppq);
        t = {};
        t.playing = c.playing;
        t.recording = c.recording;
        t.looping = c.looping;
        t.tempo = c.tempo;
        t.ppq = c.ppq;
        // Seconds follow from the beats at a constant tempo: at 60 bpm, 1001.25 beats are 1001.25
        // s, and at 48 kHz the expected sample position is 48060000.
        t.seconds = c.ppq * 60.0 / c.tempo;
        t.barStartPpq = c.barStartPpq;
        t.barNumber = c.bar;
        t.tsigNum = c.num;
        t.tsigDenom = c.denom;
        t.loopStartPpq = c.loopStart;
        t.loopEndPpq = c.loopEnd;
        block (64, {}, t);

        ASSERT_TRUE (seen.has_value());
        EXPECT_EQ (seen->getIsPlaying(), c.playing);
        EXPECT_EQ (seen->getIsRecording(), c.recording);
        EXPECT_EQ (seen->getIsLooping(), c.looping);
        EXPECT_DOUBLE_EQ (*seen->getBpm(), c.tempo);
        // CLAP carries beats and seconds as fixed-point numbers in steps of 1 / 2^31, about
        // 4.7e-10, so these come back within 1e-9 but not exactly. The tempo is a plain double and
        // is compared more strictly.
        EXPECT_NEAR (*seen->getPpqPosition(), c.ppq, 1e-9);
        EXPECT_NEAR (*seen->getPpqPositionOfLastBarStart(), c.barStartPpq, 1e-9);
        EXPECT_EQ (*seen->getBarCount(), c.bar);
        EXPECT_EQ (seen->getTimeSignature()->numerator, c.num);
        EXPECT_EQ (seen->getTimeSignature()->denominator, c.denom);
        EXPECT_NEAR (seen->getLoopPoints()->ppqStart, c.loopStart, 1e-9);
        EXPECT_NEAR (seen->getLoopPoints()->ppqEnd, c.loopEnd, 1e-9);
        EXPECT_NEAR (*seen->getTimeInSeconds(), t.seconds, 1e-9);
        EXPECT_EQ (*seen->getTimeInSamples(), std::llround (t.seconds * 48000.0));
        EXPECT_FALSE (seen->getFrameRate().hasValue());
    }
}

// ============================================================================= message loop
/** Repeats pumpOnce until done() holds (true) or timeoutMs of real time have passed (false).
    JUCE's own timer thread posts the ticks the probes count, and on a busy machine it may run
    late: the tests wait for the ticks rather than count what a fixed time brought. */
bool pumpUntil (const std::function<void()>& pumpOnce, const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // The condition is tested before the clock, so one that already holds needs no pump, and one
    // fulfilled by the last pump still counts even if the time has run out meanwhile.
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pumpOnce();
    }
    return true;
}

/** The host's timer: 10 ms of real time, then 10 ms on its simulated clock. */
std::function<void()> hostTimerStep (ClapHost& host)
{
    // Both clocks have to move: JUCE's timer thread runs on real time, while the host's timers
    // follow the simulated one. With the adapter's period of 20 ms, every second step brings a
    // tick. The function refers to the host and must not outlive it.
    return [&host]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        host.advanceSimulatedTime (10);
    };
}

TEST_F (Adapter, JuceTimersAndAsyncUpdatesRunOnlyWhenTheHostPumps)
{
    open<MessageProbe>();
    auto& messages = static_cast<MessageProbe&> (*probe);
    EXPECT_EQ (host.timerPeriods(), std::vector<uint32_t> { 20 });
    EXPECT_GE (host.fdCount(), 1);   // JUCE's message queue

    // Long enough in real time for a 50 ms timer to fall due three times, so counts of zero mean
    // that the messages are waiting and not that none were due.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (messages.ticks, 0);   // nothing runs JUCE's loop behind the host's back
    EXPECT_EQ (messages.updates, 0);

    EXPECT_TRUE (pumpUntil (hostTimerStep (host), [&] { return messages.ticks >= 3 && messages.updates >= 1; }))
        << messages.ticks << " ticks, " << messages.updates << " updates";
    // The constructor triggered one update, and it must not be delivered again by later ticks.
    EXPECT_EQ (messages.updates, 1);
    EXPECT_EQ (messages.offMainThread, 0);
}

TEST_F (Adapter, OnFdAloneDrivesJuceMessages)
{
    open<MessageProbe>();
    auto& messages = static_cast<MessageProbe&> (*probe);
    const auto* fds = ext<PluginPosixFdSupport> (kExtPosixFdSupport);

    // only on_fd for JUCE's fds (readable or not), no timer involved
    const auto onFdOnly = [&]
    {
        // The list of descriptors is fetched anew in each round, as it may change. They are
        // reported as readable without a check, so the adapter's handler must return when there is
        // nothing to read instead of blocking.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds->onFd (plugin(), fd, kFdRead);
    };
    EXPECT_TRUE (pumpUntil (onFdOnly, [&] { return messages.ticks >= 2 && messages.updates >= 1; }))
        << messages.ticks << " ticks, " << messages.updates << " updates";
    EXPECT_EQ (messages.updates, 1);
    EXPECT_EQ (messages.offMainThread, 0);
}

TEST_F (Adapter, FdsJuceOpensLaterReachTheHost)
{
    open();
    // JUCE's own descriptors are already registered, so the test counts from here and does not
    // assume how many there are.
    const int before = host.fdCount();
    int pipeFds[2];
    ASSERT_EQ (pipe (pipeFds), 0);
    std::atomic<int> reads { 0 };
    std::thread::id readOn;

    // registered from another thread: the host hears of it on its main thread
    std::thread ([&] {
        juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [&] (int fd) {
            char c;
            reads += (int) ::read (fd, &c, 1);
            readOn = std::this_thread::get_id();
        });
    }).join();
    // The count may not change yet: the registration came from another thread, and the adapter can
    // just ask the host for a callback there. The next pump serves it and the descriptor is added.
    EXPECT_EQ (host.fdCount(), before);
    EXPECT_GE (host.requestCallbackCount(), 1);
    host.pumpMainThread();
    EXPECT_EQ (host.fdCount(), before + 1);

    // One byte makes the pipe readable, so the pump has to find the new descriptor and pass it on
    // to JUCE's callback, which reads it on this thread.
    ASSERT_EQ (::write (pipeFds[1], "x", 1), 1);
    host.pumpMainThread();
    EXPECT_EQ (reads, 1);
    EXPECT_EQ (readOn, std::this_thread::get_id());

    // Unregistered before the pipe is closed, so the host never polls a closed descriptor, and
    // before the test ends, because the callback refers to its locals.
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);   // on the main thread: at once
    EXPECT_EQ (host.fdCount(), before);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}

TEST (AdapterInstances, ManyInstancesComeAndGo)
{
    std::vector<MessageProbe*> probes;
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [&probes] {
        auto* p = new MessageProbe();
        probes.push_back (p);
        return p;
    });

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // The pointers of the round before belong to destroyed plug-ins, and the new ones have to
        // start at index 0 to match the hosts.
        probes.clear();
        std::vector<std::unique_ptr<ClapHost>> hosts;
        for (int i = 0; i < 4; ++i)
        {
            hosts.push_back (std::make_unique<ClapHost>());
            ASSERT_TRUE (hosts.back()->loadEntry (&entry) && hosts.back()->createPlugin()) << hosts.back()->lastError();
            ASSERT_TRUE (hosts.back()->activate (48000, 1, 64));
            EXPECT_EQ (hosts.back()->process (64, {}), kProcessContinue);
        }

        // destroying some leaves the others' message loop working
        hosts[1].reset();
        // From here on probes[1] and probes[2] dangle, so just 0 and 3 are used below.
        hosts[2].reset();
        const int ticks0 = probes[0]->ticks, ticks3 = probes[3]->ticks;
        // Only the last host is pumped, yet the first one's probe must tick as well: the instances
        // share one JUCE message loop, and whichever host pumps runs the messages of all of them.
        EXPECT_TRUE (pumpUntil (hostTimerStep (*hosts[3]), [&] { return probes[0]->ticks > ticks0 && probes[3]->ticks > ticks3; }))
            << probes[0]->ticks - ticks0 << " and " << probes[3]->ticks - ticks3 << " new ticks";
        EXPECT_GE (hosts[0]->fdCount(), 1);
        EXPECT_EQ (hosts[0]->timerCount(), 1);

        // With the last instance gone JUCE must be shut down, and the next round shows that it can
        // be started again.
        hosts.clear();
        EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);   // JUCE shut down
    }
}

// ============================================================================= real-time safety
/** Minimal event lists and buffers owned by the test, for calling process directly: only the
    adapter's work happens inside the call, and events can carry what the host never sends. */
struct FixedInput
{
    // Each event has a byte vector of its own, so events of different types and sizes can stand in
    // one list. The table below points back to this object through ctx, so it must stay where it
    // was built and not be copied.
    std::vector<std::vector<unsigned char>> events;
    InputEvents list { this,
                       [] (const InputEvents* l) { return (uint32_t) static_cast<FixedInput*> (l->ctx)->events.size(); },
                       [] (const InputEvents* l, uint32_t i) {
                           return reinterpret_cast<const EventHeader*> (static_cast<FixedInput*> (l->ctx)->events[i].data());
                       } };
    template <typename E> void add (const E& e)
    {
        // Copies the event's bytes, which is right for plain C structs like these; the caller's
        // event need not stay alive.
        events.emplace_back (reinterpret_cast<const unsigned char*> (&e), reinterpret_cast<const unsigned char*> (&e) + sizeof (E));
    }
    // Overwrites the bytes in place without allocating. The new event must be of the same type as
    // the last one added, since the size is not checked.
    template <typename E> void replaceLast (const E& e) { std::memcpy (events.back().data(), &e, sizeof (E)); }
};

struct CountingOutput
{
    int pushed = 0;
    // Accepts every event and just counts it, so that the test's own side allocates nothing during
    // the call.
    OutputEvents list { this, [] (const OutputEvents* l, const EventHeader*) { ++static_cast<CountingOutput*> (l->ctx)->pushed; return true; } };
};

struct DirectBlock
{
    // The channels get opposite signs, so swapped or doubled channels can be told apart.
    explicit DirectBlock (uint32_t frames) : l (frames, 0.25f), r (frames, -0.25f), outL (frames), outR (frames)
    {
        // -1 is CLAP's value for a host without a steady sample clock.
        process.steadyTime = -1;
        process.framesCount = frames;
        process.audioInputs = &inBus;
        process.audioOutputs = &outBus;
        process.audioInputsCount = process.audioOutputsCount = 1;
        process.inEvents = &in.list;
        process.outEvents = &out.list;
    }

    ProcessStatus run (const Plugin* plugin) { return plugin->process (plugin, &process); }

    FixedInput in;
    CountingOutput out;
    std::vector<float> l, r, outL, outR;
    // These pointers are taken from the vectors, which are declared above and so are built first.
    // Moving these members up would read vectors that do not exist yet, and a copy of the whole
    // struct would still point into the original.
    float* ins[2] { l.data(), r.data() };
    float* outs[2] { outL.data(), outR.data() };
    AudioBuffer inBus { ins, nullptr, 2, 0, 0 }, outBus { outs, nullptr, 2, 0, 0 };
    Process process {};
};

EventParamValue paramValue (Id id, void* cookie, double value)
{
    return makeParamValueEvent (0, id, cookie, value);
}

TEST_F (Adapter, CookiesAreTrustedOnlyWhenTheyMatchTheId)
{
    openActive();
    // The direct calls bypass the host's own process, which would otherwise see to this step.
    ASSERT_TRUE (host.startProcessing());
    const auto* params = ext<PluginParams> (kExtParams);
    ParamInfo gainInfo {}, modeInfo {};
    ASSERT_TRUE (params->getInfo (plugin(), 0, &gainInfo) && params->getInfo (plugin(), 2, &modeInfo));
    ASSERT_NE (gainInfo.cookie, nullptr);
    // Its address serves as a cookie that the adapter never gave out; reading through it as if it
    // were a parameter record would go wrong.
    int notOurs = 0;

    DirectBlock b (32);
    b.in.add (paramValue (kGainId, gainInfo.cookie, 0.1));       // the right cookie
    b.in.add (paramValue (kModeId, gainInfo.cookie, 0.0));       // someone else's cookie: the id wins
    b.in.add (paramValue (kOnId, &notOurs, 0.0));                // not a cookie of ours
    b.in.add (paramValue (kFixedId, (char*) modeInfo.cookie + 1, 0.0));   // inside our records, misaligned
    ASSERT_EQ (b.run (plugin()), kProcessContinue);

    // Every value differs from its default, so an ignored event would show. The second event
    // carried gain's cookie and the value 0 after gain was set to 0.1; gain still at 1.0 of 10
    // shows that it went by the id.
    EXPECT_NEAR (probe->gain->get(), 1.0f, 1e-5);
    EXPECT_EQ (probe->mode->getIndex(), 0);
    EXPECT_FALSE (probe->on->get());
    EXPECT_EQ (probe->fixed->get(), 0.0f);
}

TEST_F (Adapter, MissingHostChannelsAreStoodInFor)
{
    openActive (64);
    std::vector<std::vector<float>> seen;
    probe->onBlock = [&] (juce::AudioBuffer<float>& audio, auto&) {
        seen.clear();
        // Copied inside the block, because the buffer belongs to the adapter and is gone or reused
        // afterwards.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            seen.emplace_back (audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples());
    };

    DirectBlock b (64);
    b.process.audioOutputsCount = 0;   // nowhere to write: the processor still gets its input
    ASSERT_EQ (b.run (plugin()), kProcessContinue);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], b.l);
    EXPECT_EQ (seen[1], b.r);

    b.process.audioOutputsCount = 1;
    b.process.audioInputsCount = 0;    // no input: silence, not stale output
    // Audio is processed in place in the output channels, so these would still hold the nines if a
    // missing input were not replaced by zeros.
    std::fill (b.outL.begin(), b.outL.end(), 9.0f);
    ASSERT_EQ (b.run (plugin()), kProcessContinue);
    ASSERT_EQ (seen.size(), 2u);
    for (const auto& ch : seen)
        EXPECT_EQ (ch, std::vector<float> (64, 0.0f));
}

TEST_F (Adapter, ProcessAllocatesNothing)
{
#ifdef QUIRN_TSAN
    GTEST_SKIP() << "the thread sanitizer's runtime owns malloc, so this build counts no allocations";
#endif
    openActive (256);
    ASSERT_TRUE (host.startProcessing());

    DirectBlock b (256);
    EventNote note {};
    note.header = { sizeof (EventNote), 3, kCoreEventSpace, kEventNoteOn, 0 };
    note.key = 60;
    note.velocity = 0.8;
    b.in.add (note);
    EventMidi cc {};
    cc.header = { sizeof (EventMidi), 4, kCoreEventSpace, kEventMidi, 0 };
    cc.data[0] = 0xB0; cc.data[1] = 1; cc.data[2] = 2;
    b.in.add (cc);
    // Added last because replaceLast changes it for each block. Its null cookie sends the adapter
    // through the lookup by id, which must not allocate either.
    b.in.add (paramValue (kGainId, nullptr, 0.0));

    EventTransport transport {};
    transport.flags = kTransportHasTempo | kTransportHasBeatsTimeline | kTransportIsPlaying;
    transport.tempo = 120;
    b.process.transport = &transport;

    // the processor reads the play head, sends MIDI and a parameter change
    probe->onBlock = [this] (auto&, juce::MidiBuffer& midi) {
        (void) probe->getPlayHead()->getPosition();
        // This happens inside the measured call, so the MIDI buffer must already have room for
        // what a processor adds.
        midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 90), 10);
        // Switches between low and high so that each block makes a real change: from 4 it goes to
        // 0.9, which is above 8, then to 0.1, which is below.
        probe->length->setValueNotifyingHost (probe->length->get() > 8 ? 0.1f : 0.9f);
    };

    for (int i = 0; i < 3; ++i)
    {
        // Prepared before the counting starts. The count is also stopped before the assertions,
        // whose messages may allocate.
        b.in.replaceLast (paramValue (kGainId, nullptr, i * 0.25));
        quirntest::ScopedAllocationCount allocations;
        const auto status = b.run (plugin());
        const auto allocated = allocations.stop();
        ASSERT_EQ (status, kProcessContinue);
        EXPECT_EQ (allocated, 0u) << "block " << i;
    }
    // Each block sends the incoming note, the controller and the processor's own note, 3 * 3 = 9.
    // The parameter change goes out one block after it was made, so three blocks deliver two: 11
    // in all. The host's gain values do not come back.
    EXPECT_EQ (b.out.pushed, 3 * 3 + 2);   // three MIDI messages a block; the change from the second on
}

// ============================================================================= foreign threads
/** Just enough host for one case the headless host cannot make: create_plugin on a worker
    thread, everything else on the main thread. */
const HostTimerSupport miniTimers { [] (const Host*, uint32_t, Id* id) { *id = 7; return true; },
                                    [] (const Host*, Id) { return true; } };

TEST (AdapterThreads, CreatedOnAWorkerThreadStillPumpsOnTheMainThread)
{
    Host host {};
    host.clapVersion = kVersion;
    host.name = "mini";
    host.version = "1";
    // Timers are the one thing this host offers, so everything JUCE has to deliver must come
    // through the timer call.
    host.getExtension = [] (const Host*, const char* id) -> const void* { return std::strcmp (id, kExtTimerSupport) == 0 ? &miniTimers : nullptr; };
    // Calls without effect and not null, because a plug-in may make these requests at any time.
    host.requestRestart = host.requestProcess = host.requestCallback = [] (const Host*) {};

    static MessageProbe* probe = nullptr;
    const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return probe = new MessageProbe(); });
    ASSERT_TRUE (entry.init ("mini"));
    const auto* factory = static_cast<const PluginFactory*> (entry.getFactory (kPluginFactoryId));

    const Plugin* plugin = nullptr;
    // The worker has ended before init is called, so JUCE's message thread cannot stay the one it
    // was started on; the main thread has to take over.
    std::thread ([&] { plugin = factory->createPlugin (factory, &host, quirnclap::quirnDescriptor().id); }).join();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->init (plugin));
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    // MessageManagerLock in on_timer would wait forever for the worker if JUCE still took it
    // for its message thread.
    const auto* timers = static_cast<const PluginTimerSupport*> (plugin->getExtension (plugin, kExtTimerSupport));
    const auto onTimer = [&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        // 7 is the id that the host's register function handed out.
        timers->onTimer (plugin, 7);
    };
    EXPECT_TRUE (pumpUntil (onTimer, [&] { return probe->ticks >= 2 && probe->updates >= 1; }))
        << probe->ticks << " ticks, " << probe->updates << " updates";
    // The probe's count of calls off the main thread is not used here: it was built on the worker,
    // so that is the thread it compares with.
    EXPECT_EQ (probe->updates, 1);

    // The plug-in goes before the entry is closed, and with both gone nothing of JUCE may be left
    // running.
    plugin->destroy (plugin);
    entry.deinit();
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

} // namespace
