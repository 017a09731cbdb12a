// Quirn as a host sees it: the built Quirn.clap loaded through clap_entry by our headless host.

#include "tests/clap/ClapTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace quirnhost;
using namespace quirntest;

// Drives the built plug-in through the CLAP interface and checks what a host can observe of it,
// from descriptor and ports to saved state, timers and several instances at once. The fixture
// supplies a host with the plug-in already created, and a test activates it only where it needs
// latency or audio. Parameter changes queue up in the host until a flush delivers them, and the
// plug-in's own writes come back as output events. A test that needs untouched defaults or some
// preparation before creation loads a further ClapHost. The last test has a separate program scan
// the same binary.
struct QuirnPlugin : QuirnThroughHost
{
    std::map<std::string, ParamDescription> paramsByName()
    {
        std::map<std::string, ParamDescription> byName;
        for (auto& p : host.params())
            byName[p.name] = p;
        return byName;
    }

    // Parameters are addressed by a number hashed from the text id, so a renamed text id would
    // also change the number the host knows.
    clapabi::Id id (const char* stringId) { return parameterIdHash (stringId); }
};

TEST_F (QuirnPlugin, DescriptorAndPorts)
{
    ASSERT_EQ (host.pluginCount(), 1u);
    auto* d = host.descriptor();
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "com.pelmo.quirn");
    EXPECT_STREQ (d->name, "Quirn");
    EXPECT_STREQ (d->vendor, "Pelmo");
    EXPECT_STREQ (d->version, "1.0.5");
    EXPECT_TRUE (clapabi::isCompatible (d->clapVersion));
    std::vector<std::string> features;
    // The feature list ends with a null pointer; the first condition also covers a descriptor that
    // has no list at all.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.push_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "note-effect", "midi" }));

    for (bool input : { true, false })
    {
        auto audio = host.audioPorts (input);
        // This must stop the test on failure, because the lines below index element 0.
        ASSERT_EQ (audio.size(), 1u) << input;
        EXPECT_EQ (audio[0].channelCount, 2u);
        EXPECT_TRUE (audio[0].flags & clapabi::kAudioPortIsMain);
        EXPECT_STREQ (audio[0].portType, clapabi::kPortStereo);

        auto notes = host.notePorts (input);
        ASSERT_EQ (notes.size(), 1u) << input;
        // The supported dialects are a bit mask, so equality means MIDI and nothing else; a port
        // that also offered another dialect would fail.
        EXPECT_EQ (notes[0].supportedDialects, clapabi::kNoteDialectMidi);
        EXPECT_EQ (notes[0].preferredDialect, clapabi::kNoteDialectMidi);
    }

    auto* latency = static_cast<const clapabi::PluginLatency*> (host.extension (clapabi::kExtLatency));
    // The extension is looked up before activation, but its latency is read only afterwards, when
    // CLAP allows the call.
    ASSERT_TRUE (host.activate (48000.0, 1, 512));
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (host.plugin()), 0u);
}

TEST_F (QuirnPlugin, UnknownPluginIdIsRefused)
{
    ClapHost other;
    ASSERT_TRUE (other.load (QUIRN_CLAP_PATH));
    // The load above succeeds, so the refusal can only come from asking for an id that the binary
    // does not offer.
    EXPECT_FALSE (other.createPlugin ("com.pelmo.other"));
}

TEST_F (QuirnPlugin, PublishesTheParametersInCreationOrder)
{
    const auto params = host.params();
    // The rows below index up to 125, so a wrong count has to end the test here.
    ASSERT_EQ (params.size(), 126u);

    // Defaults are normalised. For "type", 10.0 / 15.0 is the eleventh of sixteen values, which
    // the text test below shows as "11".
    struct Row { uint32_t index; const char* stringId; const char* name; bool automatable; bool stepped; double defaultValue; };
    const Row rows[] = {
        { 0, "generate", "Generate", true, true, 0.0 },
        { 1, "type", "Type", true, false, 10.0 / 15.0 },
        { 7, "mode", "Mode", true, false, 0.0 },
        { 22, "midiOutChannel", "MIDI Output Channel", false, false, 0.0 },
        { 30, "surfaceType", "Control Surface Type", false, false, 1.0 },
        { 31, "gridRotation", "Grid Rotation", false, false, 0.0 },
        { 32, "gridVariBright", "Grid Variable Brightness", false, true, 0.0 },
        { 33, "gridBgLevel", "Grid Background Level", false, false, 6.0 / 13.0 },
        { 34, "midiOutIndex", "MIDI Output Device", false, false, 0.0 },
        { 35, "surfaceDevIndex", "Control Surface Device", false, false, 0.0 },
        { 36, "surfaceConnect", "Control Surface Connect", false, true, 0.0 },
        { 41, "cpChan3", "Chords Output Channel", true, false, 2.0 / 15.0 },
        { 52, "lfoStepMode", "LFO Step Mode", true, true, 0.0 },
        { 58, "modAmountSel", "Mod Selected Amount", true, false, 0.5 },
        { 59, "modTypeLfo1", "Mod Type Lfo1", true, false, 0.5 },
        { 98, "modHarmDensVel", "Mod HarmDens Vel", true, false, 0.5 },
        { 99, "lfo1Wave", "LFO1 Wave", true, false, 0.0 },
        { 108, "lfo2Wave", "LFO2 Wave", true, false, 0.0 },
        { 118, "slideCcNum", "Slide CC Number", false, false, 102.0 / 127.0 },
        { 124, "cpMute2", "Chords Mute", true, true, 0.0 },
        { 125, "cpMute3", "Bass Mute", true, true, 0.0 },
    };

    for (const auto& row : rows)
    {
        const auto& p = params[row.index];
        SCOPED_TRACE (row.stringId);
        EXPECT_EQ (p.id, id (row.stringId));
        EXPECT_EQ (p.name, row.name);
        EXPECT_EQ ((p.flags & clapabi::kParamIsAutomatable) != 0, row.automatable);
        EXPECT_EQ ((p.flags & clapabi::kParamIsStepped) != 0, row.stepped);
        // Masks out the two flags already compared; anything left over, such as a hidden or
        // read-only flag, is a failure.
        EXPECT_EQ (p.flags & ~(clapabi::kParamIsAutomatable | clapabi::kParamIsStepped), 0u);
        EXPECT_EQ (p.minValue, 0.0);
        EXPECT_EQ (p.maxValue, 1.0);
        EXPECT_NEAR (p.defaultValue, row.defaultValue, 1e-6);
        // Nothing has been set yet, so the current value must equal the default the plug-in
        // publishes.
        EXPECT_NEAR (*host.paramValue (p.id), row.defaultValue, 1e-6);
    }

    int notAutomatable = 0, stepped = 0;
    std::map<clapabi::Id, int> ids;
    for (const auto& p : params)
    {
        // Each comparison adds 0 or 1, which turns the sums into counts.
        notAutomatable += (p.flags & clapabi::kParamIsAutomatable) == 0;
        stepped += (p.flags & clapabi::kParamIsStepped) != 0;
        ++ids[p.id];
        EXPECT_NE (p.id, clapabi::kInvalidId);
    }
    // The table above already names all nine, so this total catches any other parameter that loses
    // its automatable flag.
    EXPECT_EQ (notAutomatable, 9);
    EXPECT_EQ (stepped, 16 + 2 + 7); // switches, non-automatable switches, two-state integers
    // Two parameters with the same hash would share one key and leave fewer than 126 entries.
    EXPECT_EQ (ids.size(), 126u) << "parameter ids collide";
}

TEST_F (QuirnPlugin, ValueTextsBothWays)
{
    // The capacity includes the closing zero, so 3 leaves room for two characters. The value is
    // mapped to the parameter's range first: 0.625 of -100 to 100 gives 25, shown with its sign as
    // "+25", while -0.4 rounds to a plain "0".
    struct ToText { const char* stringId; double normalised; const char* text; uint32_t capacity; };
    const ToText toText[] = {
        { "type", 10.0 / 15.0, "11", 256 },
        { "rootNote", 0.0, "C", 256 },
        { "rootNote", 1.0, "B", 256 },
        { "scale", 0.0, "Major", 256 },
        { "scale", 17.0 / 34.0, "Melodic Minor", 256 },
        { "scale", 13.0 / 34.0, "Ha", 3 },          // cut to the host's buffer
        { "cpView", 0.0, "Quirn", 256 },
        { "gridRotation", 1.0, "270 degrees", 256 },
        { "lfoStepMode", 0.0, "Fixed", 256 },
        { "lfo1Sync", 1.0, "Sync", 256 },
        { "lfo2Sync", 0.0, "Free", 256 },
        { "lfo1RateHz", 1.0, "30.00 Hz", 256 },
        { "lfo1Depth", 1.0, "100%", 256 },
        { "lfo1StepValue", 0.0, "-100", 256 },
        { "modAmountSel", 0.625, "+25", 256 },
        { "modAmountSel", 0.375, "-25", 256 },
        { "modDensityAT", 0.5625, "+13", 256 },     // 12.5 rounds away from zero
        { "modDensityAT", 0.498, "0", 256 },        // -0.4
        { "cpMute0", 0.0, "Unmuted", 256 },
        { "cpMute0", 1.0, "Muted", 256 },
        { "type", 1.7, "16", 256 },                 // out of range: clamped
        { "type", -0.2, "1", 256 },
    };
    for (const auto& c : toText)
        EXPECT_EQ (host.valueToText (id (c.stringId), c.normalised, c.capacity).value_or ("<none>"), c.text)
            << c.stringId << " " << c.normalised;

    // Names match in either case and with surrounding spaces, and numbers outside the range are
    // clamped, so "14" gives the last root note. Amounts map linearly: "+30" is (30 + 100) / 200 =
    // 0.65. The rate is skewed over 0.01 to 30 Hz: 1.5 Hz is about 0.0497 of the span, and raised
    // to 0.4 that is about 0.301.
    struct ToValue { const char* stringId; const char* text; double normalised; };
    const ToValue toValue[] = {
        { "rootNote", "c#", 1.0 / 11.0 },
        { "rootNote", "  B  ", 1.0 },
        { "rootNote", "14", 1.0 },
        { "rootNote", "-3", 0.0 },
        { "scale", "dorian", 2.0 / 34.0 },
        { "modAmountSel", "+30", 0.65 },
        { "modAmountSel", "30", 0.65 },
        { "cpView", "CHORDS", 0.5 },
        { "cpView", "bass", 1.0 },
        { "cpMute0", "muted", 1.0 },
        { "cpMute0", "UNMUTED", 0.0 },
        { "cpMute0", "yes", 1.0 },
        { "cpMute0", "2", 1.0 },
        { "cpMute0", "-1", 0.0 },
        { "cpMute0", "maybe", 0.0 },
        { "lfo1RateHz", "1.5 Hz", std::pow ((1.5 - 0.01) / 29.99, 0.4) },
        { "lfo1RateHz", "100", 1.0 },
        { "lfo1RateHz", "fast", 0.0 },
    };
    for (const auto& c : toValue)
    {
        auto value = host.textToValue (id (c.stringId), c.text);
        // Text that means nothing, such as "maybe" or "fast", must still convert, to 0.0, and not
        // be refused.
        ASSERT_TRUE (value.has_value()) << c.stringId << " '" << c.text << "'";
        EXPECT_NEAR (*value, c.normalised, 1e-4) << c.stringId << " '" << c.text << "'";
    }

    // An unknown parameter id, unlike unknown text, gives no result in either direction.
    EXPECT_FALSE (host.valueToText (12345, 0.5).has_value());
    EXPECT_FALSE (host.textToValue (12345, "1").has_value());
}

TEST_F (QuirnPlugin, AudioPassesThroughBitForBitAndMidiIsNeverEchoed)
{
    ASSERT_TRUE (host.activate (48000.0, 1, 256));
    ASSERT_TRUE (host.startProcessing());

    std::vector<std::vector<float>> in (2, std::vector<float> (256)), out;
    // The fixed seed gives the same samples on each run; the unsigned arithmetic wraps modulo 2^32
    // by definition.
    uint32_t noise = 12345;
    for (auto& channel : in)
        for (auto& sample : channel)
        {
            noise = noise * 1664525u + 1013904223u;
            std::memcpy (&sample, &noise, sizeof (float)); // every bit pattern, NaNs included
        }

    TransportState transport;
    transport.playing = false;
    BlockInput input;
    input.notes.push_back ({ 0, true, 0, 60, 0.8 });
    input.notes.push_back ({ 100, false, 0, 60, 0.0 });
    input.midi.push_back ({ 10, { 0xB0, 7, 100 }, 3 });
    // A program change has only two bytes, hence the length 2 beside the unused third byte.
    input.midi.push_back ({ 20, { 0xC0, 5, 0 }, 2 });
    input.sysex.push_back ({ 30, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 } });

    // Drops whatever was sent before, so that the check at the end is about these blocks.
    host.clearOutputEvents();
    for (int block = 0; block < 4; ++block)
    {
        // Only the first block carries events; the three empty ones give a delayed echo the chance
        // to appear.
        host.process (256, transport, block == 0 ? input : BlockInput {}, &in, &out);
        ASSERT_EQ (out.size(), 2u);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (in[ch].data(), out[ch].data(), 256 * sizeof (float)), 0) << "block " << block;
    }

    for (auto& e : host.outputEvents())
        EXPECT_NE (e.type, clapabi::kEventMidi) << "incoming MIDI came back out";
}

TEST_F (QuirnPlugin, StateSavesTheSameBytesItLoads)
{
    host.setParam ("type", 4.0 / 15.0);
    host.setParam ("lfo2RateHz", 0.3);
    // The plug-in is not processing here, so without a flush the two changes would still be
    // waiting when the state is saved.
    host.flushParams();
    // The rate is stored snapped to its 0.01 Hz interval, so compare with what the plug-in holds.
    const double rate = *host.paramValue (id ("lfo2RateHz"));
    EXPECT_NEAR (rate, 0.3, 1e-3);

    auto first = host.saveState (7);
    ASSERT_TRUE (first.has_value());
    ASSERT_GT (first->size(), 16u);

    // The framework's block: magic, length, XML text, a zero byte.
    const auto& bytes = *first;
    // Little-endian. The top byte is widened to unsigned first, since shifting a value of 128 or
    // more by 24 would overflow an int.
    const uint32_t magic = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t) bytes[3] << 24;
    const uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | (uint32_t) bytes[7] << 24;
    EXPECT_EQ (magic, 0x21324356u);
    // The 9 bytes beyond the text are the two four-byte header fields and the closing zero.
    EXPECT_EQ (length + 9, bytes.size());
    EXPECT_EQ (bytes.back(), 0);
    const std::string xml (bytes.begin() + 8, bytes.end() - 1);
    EXPECT_NE (xml.find ("<QuirnState"), std::string::npos);
    EXPECT_NE (xml.find ("<Parameters"), std::string::npos);

    // A new instance starts from defaults, so the values checked below can only have come from the
    // loaded state.
    ClapHost other;
    ASSERT_TRUE (other.load (QUIRN_CLAP_PATH));
    ASSERT_TRUE (other.createPlugin());
    ASSERT_TRUE (other.loadState (*first, 1));
    EXPECT_NEAR (*other.paramValue (id ("type")), 4.0 / 15.0, 1e-6);
    // Compared exactly: the rate was already snapped before saving, so writing it as text and
    // reading it back must not shift it.
    EXPECT_EQ (*other.paramValue (id ("lfo2RateHz")), rate);

    auto second = other.saveState();
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (*first, *second);
}

TEST_F (QuirnPlugin, HostTimerDrivesTheProcessorTimer)
{
    // After a state load the processor's 50 ms timer copies the per-user surface settings over
    // the loaded surface parameters. That timer only runs when the host pumps the plug-in's
    // message loop, and the parameter writes reach the host as output events.
    const auto settings = home.settingsFile();
    // The settings must be on disk before the instance below is created; the fixture's own plug-in
    // already exists by now.
    settings.getParentDirectory().createDirectory();
    std::ofstream (settings.getFullPathName().toStdString())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
           "<VALUE name=\"monomeRotation\" val=\"1\"/><VALUE name=\"monomeBgLevel\" val=\"20\"/></PROPERTIES>\n";

    ClapHost plugin;
    ASSERT_TRUE (plugin.load (QUIRN_CLAP_PATH));
    ASSERT_TRUE (plugin.createPlugin());
    EXPECT_GE (plugin.timerCount(), 1);

    // Starts from 270 degrees, well away from the stored rotation 1, which is 1.0 / 3.0 on the 0
    // to 3 scale, so the later change is unmistakable.
    plugin.setParam ("gridRotation", 1.0);
    plugin.flushParams();
    auto state = plugin.saveState();
    ASSERT_TRUE (state.has_value());
    ASSERT_TRUE (plugin.loadState (*state));
    EXPECT_NEAR (*plugin.paramValue (id ("gridRotation")), 1.0, 1e-6); // loaded, not yet synced

    plugin.clearOutputEvents();
    // Waits up to about a second, 50 rounds of 20 ms, and stops as soon as the value arrives.
    // Sleeping alone would change nothing, as the timer callback runs inside the pump.
    for (int i = 0; i < 50 && std::abs (*plugin.paramValue (id ("gridRotation")) - 1.0 / 3.0) > 1e-6; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        plugin.pumpMainThread();
    }
    // Gives the plug-in an opportunity to hand its parameter writes to the host before the output
    // events are searched.
    plugin.flushParams();

    EXPECT_NEAR (*plugin.paramValue (id ("gridRotation")), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR (*plugin.paramValue (id ("gridBgLevel")), 1.0, 1e-6); // 20 clamps to 14
    bool told = false;
    for (auto& e : plugin.outputEvents())
        told |= e.type == clapabi::kEventParamValue && e.paramId == id ("gridRotation") && std::abs (e.value - 1.0 / 3.0) < 1e-6;
    EXPECT_TRUE (told) << "the host never heard of the synced surface setting";
    // CLAP forbids requesting a flush from the audio thread, so the timer's writes must not cause
    // one there.
    EXPECT_EQ (plugin.requestFlushFromAudioThreadCount(), 0);
}

TEST_F (QuirnPlugin, ManyInstancesSeveralAlive)
{
    for (int round = 0; round < 3; ++round)
    {
        // Leaving the round destroys the remaining instances, so the next round loads and creates
        // afresh.
        std::vector<std::unique_ptr<ClapHost>> alive;
        for (int i = 0; i < 5; ++i)
        {
            alive.push_back (std::make_unique<ClapHost>());
            ASSERT_TRUE (alive.back()->load (QUIRN_CLAP_PATH));
            ASSERT_TRUE (alive.back()->createPlugin());
            ASSERT_TRUE (alive.back()->activate (44100.0, 1, 128));
            ASSERT_TRUE (alive.back()->startProcessing());
            alive.back()->process (128, TransportState {});
        }
        // Removes instances 1 and 3 while they are still active: after the first erase the list is
        // 0, 2, 3, 4, so position 2 holds number 3. Instances 0, 2 and 4 remain, with destroyed
        // neighbours between them.
        alive.erase (alive.begin() + 1);
        alive.erase (alive.begin() + 2);
        for (auto& h : alive)
        {
            // The survivors must keep working, which would fail if a destroyed instance took down
            // something they share.
            h->pumpMainThread();
            EXPECT_EQ (h->params().size(), 126u);
        }
    }
}

TEST (QtractorScanner, ReadsQuirn)
{
    // The scanner lives in the architecture's library folder: ask the package where it put it.
    auto listed = runCommand ("dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n 1").output;
    // The shell output ends in a line break, which would otherwise become part of the path.
    while (! listed.empty() && (listed.back() == '\n' || listed.back() == '\r'))
        listed.pop_back();
    ASSERT_FALSE (listed.empty()) << "qtractor's scanner is missing; set-up installs qtractor";
    const std::string scanner = listed;
    ASSERT_TRUE (fs::exists (scanner)) << scanner;

    ScopedHome home;
    // The scanner reads its request from standard input. The path is in single quotes so that
    // spaces survive the shell, and error output is dropped to keep it out of the parsed text.
    const std::string command = std::string ("printf 'CLAP:%s\\n' '") + QUIRN_CLAP_PATH + "' | " + scanner + " 2>/dev/null";
    const std::string output = runCommand (command).output;

    // CLAP|name|audio in:out|midi in:out|params in:out|flags|file|index|id
    const auto line = output.substr (0, output.find ('\n'));
    ASSERT_EQ (line.rfind ("CLAP|Quirn|", 0), 0u) << "scanner said: " << output;
    std::vector<std::string> fields;
    for (size_t start = 0;;)
    {
        const auto bar = line.find ('|', start);
        // For the last field no bar is found; the huge count that results is cut by substr to the
        // end of the line, so that field is kept too.
        fields.push_back (line.substr (start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Guards the fixed field positions read below.
    ASSERT_GE (fields.size(), 7u);
    EXPECT_EQ (fields[2], "2:2");
    EXPECT_EQ (fields[3], "1:1");
    EXPECT_EQ (fields[4], "126:0");
    EXPECT_NE (fields[5].find ("EXT"), std::string::npos); // state save and load are offered
}
} // namespace
