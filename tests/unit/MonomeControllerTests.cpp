// The monome controller: key input against recording hooks and a small parameter tree, and the
// LED pages as a fake grid device shows them after real ticks.

#include "core/PluginProcessor.h"
#include "surfaces/MonomeController.h"
#include "tests/support/MinimalProcessor.h"
#include "tests/support/MonomeFakes.h"
#include "tests/unit/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace quirntest;

namespace
{
/** The six parameters the fader page writes, with a log of every change and its gesture. */
struct TreeProcessor : MinimalProcessor, juce::AudioProcessorParameter::Listener
{
    TreeProcessor() : tree (*this, nullptr, "Parameters", layout())
    {
        for (auto* p : getParameters())
            p->addListener (this);
    }

    ~TreeProcessor() override
    {
        for (auto* p : getParameters())
            p->removeListener (this);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        for (auto* id : { "type", "density", "weight", "harmDensity", "stepCount" })
            l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, id, 1, 16, 8));
        l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "rootNote", 1 }, "rootNote", 0, 11, 0));
        return l;
    }

    const juce::String getName() const override { return "Tree"; }

    void parameterValueChanged (int index, float) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[index]);
        log.push_back ((gestureOpen ? "param " : "param outside gesture ") + p->getParameterID().toStdString() + "="
                       + std::to_string ((int) p->convertFrom0to1 (p->getValue())));
    }

    void parameterGestureChanged (int, bool starting) override { gestureOpen = starting; }

    juce::AudioProcessorValueTreeState tree;
    std::vector<std::string> log;
    bool gestureOpen = false;
};

struct Model
{
    int mode = 0;
    bool counterpoint = false, altPage = false, playing = false;
    int transpose = 0, accent = 50, offset = 0, gate = 100, swing = 0, direction = 0;
    int type = 12, density = 4, stepCount = 16, root = 0, playStep = -1, beatDivision = 4;
    int recorderState = 0, generation = 0, slotChanges = 0, activeBank = -1, activeSlot = -1;
    bool randomize[7] {}, mutes[4] {};
    std::vector<int> pitchClasses;
    double beatPhase = 0.25;
};

struct MonomeControllerTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    TreeProcessor processor;
    Model m;
    std::vector<std::string>& log = processor.log;
    double now = 1000.0;
    std::unique_ptr<MonomeController> c = std::make_unique<MonomeController> (processor.tree);

    void SetUp() override
    {
        auto note = [this] (const std::string& s) { log.push_back (s); };
        auto two = [note] (const char* name) { return [note, name] (int a, int b) { note (std::string (name) + " " + std::to_string (a) + " " + std::to_string (b)); }; };
        auto one = [note] (const char* name) { return [note, name] (int a) { note (std::string (name) + " " + std::to_string (a)); }; };
        auto none = [note] (const char* name) { return [note, name] { note (name); }; };

        c->clock = [this] { return now; };
        c->setRotation (0); // the device shows the pages as drawn
        c->isPlaying = [this] { return m.playing; };
        c->getPlayStep = [this] { return m.playStep; };
        c->getMode = [this] { return m.mode; };
        c->getRootNote = [this] { return m.root; };
        c->getType = [this] { return m.type; };
        c->getDensity = [this] { return m.density; };
        c->getStepCount = [this] { return m.stepCount; };
        c->getWeight = [] { return 3; };
        c->getHarmDensity = [] { return 2; };
        c->getActivePitchClasses = [this] { return m.pitchClasses; };
        c->playNote = [note] (int n, bool down) { note ("playNote " + std::to_string (n) + (down ? " on" : " off")); };
        c->storeSlot = two ("storeSlot");
        c->recallSlot = two ("recallSlot");
        c->clearSlot = two ("clearSlot");
        c->copySlot = two ("copySlot");
        c->pasteSlot = two ("pasteSlot");
        c->isSlotOccupied = [] (int, int slot) { return slot < 4; };
        c->getSlotChangeCount = [this] { return m.slotChanges; };
        c->requestGenerate = none ("requestGenerate");
        c->getActiveSlotBank = [this] { return m.activeBank; };
        c->getActiveSlot = [this] { return m.activeSlot; };
        c->getSlotBank = [] { return 0; };
        c->setSlotBank = one ("setSlotBank");
        c->clearQueuedSlots = none ("clearQueuedSlots");
        c->queueSlot = two ("queueSlot");
        c->recallQueuedSlot = none ("recallQueuedSlot");
        c->clearQueuePending = none ("clearQueuePending");
        c->isQueuePending = [] { return false; };
        c->setQueueMode = [note] (bool on) { note (on ? "setQueueMode 1" : "setQueueMode 0"); };
        c->getGenerationCount = [this] { return m.generation; };
        c->getStepPitchClass = [] (int) { return 4; };
        c->setStepNote = two ("setStepNote");
        c->getStepVelocity = [] (int) { return 1; };
        c->setStepVelocity = two ("setStepVelocity");
        c->getStepGate = [] (int) { return 2; };
        c->setStepGate = two ("setStepGate");
        c->getStepOctave = [] (int) { return 1; };
        c->setStepOctave = two ("setStepOctave");
        c->isCounterpointMode = [this] { return m.counterpoint; };
        c->setVoiceView = one ("setVoiceView");
        c->getVoiceView = [] { return 1; };
        c->setAltPage = [this, note] (bool on) { m.altPage = on; note (on ? "setAltPage 1" : "setAltPage 0"); };
        c->getAltPage = [this] { return m.altPage; };
        c->getRandomize = [this] (int i) { return m.randomize[juce::jlimit (0, 6, i)]; };
        c->setRandomize = [note] (int i, bool on) { note ("setRandomize " + std::to_string (i) + (on ? " 1" : " 0")); };
        c->getVoiceMute = [this] (int v) { return m.mutes[juce::jlimit (0, 3, v)]; };
        c->setVoiceMute = [note] (int v, bool on) { note ("setVoiceMute " + std::to_string (v) + (on ? " 1" : " 0")); };
        c->getTranspose = [this] { return m.transpose; };
        c->setTranspose = one ("setTranspose");
        c->getDirection = [this] { return m.direction; };
        c->setDirection = one ("setDirection");
        c->getBeatDivision = [this] { return m.beatDivision; };
        c->setBeatDivision = one ("setBeatDivision");
        c->getSwing = [this] { return m.swing; };
        c->setSwing = one ("setSwing");
        c->getAccent = [this] { return m.accent; };
        c->setAccent = one ("setAccent");
        c->getGate = [this] { return m.gate; };
        c->setGate = one ("setGate");
        c->getOffset = [this] { return m.offset; };
        c->setOffset = one ("setOffset");
        c->recorderRecord = none ("recorderRecord");
        c->recorderPlay = none ("recorderPlay");
        c->recorderClear = none ("recorderClear");
        c->getRecorderState = [this] { return m.recorderState; };
        c->getBeatPhase = [this] { return m.beatPhase; };
        c->recordEvent = [note] (int t, int a, int v) { note ("recordEvent " + std::to_string (t) + " " + std::to_string (a) + " " + std::to_string (v)); };
    }

    void key (int x, int y, bool down) { c->handleGridKey (x, y, down); }
    void tap (int x, int y) { key (x, y, true); key (x, y, false); }
    /** Ticks by hand, each given a moment so the fake device's socket never overflows. */
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            c->runTickForTesting();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    /** Connects the grid to the fake device; from then on only the test ticks. */
    bool connectOnly (FakeGridDevice& device)
    {
        c->grid.receivePortFirst = freeUdpPort();
        if (! c->grid.openReceivePort())
            return false;
        c->grid.selectDevice ({ "fake", "monome 128", device.getPort() });
        if (! pumpUntil ([&] { return c->isConnected(); }))
            return false;
        c->stopTimer();
        return true;
    }

    std::vector<std::string> take()
    {
        auto out = log;
        log.clear();
        return out;
    }

    /** Connects the controller's grid to a fake device and plays out the intro. */
    bool connectTo (FakeGridDevice& device)
    {
        if (! connectOnly (device))
            return false;
        ticks (28);
        return true;
    }

    /** One tick, then the message loop for a moment so the device takes what the tick sent. */
    void tickAndSettle()
    {
        c->runTickForTesting();
        pumpFor (20);
    }

    /** What one tick did at the device: its LED messages and the cells they changed (device
        coordinates, each with its new level). */
    struct TickAtDevice
    {
        std::vector<OscRecord> leds;
        std::map<std::pair<int, int>, int> changed;
    };

    /** Ticks `count` times with nothing touched. After each tick the device sends itself a
        marker: a loopback datagram is queued at its receiver before its send returns, so every
        message of the tick is logged before the marker, and waiting for it splits the log. The
        first tick's part also holds what the device logged before the call. */
    std::vector<TickAtDevice> idleTicks (FakeGridDevice& device, int count)
    {
        auto image = [&]
        {
            std::vector<int> cells;
            for (int y = 0; y < device.height; ++y)
                for (int x = 0; x < device.width; ++x)
                    cells.push_back (device.level (x, y));
            return cells;
        };

        std::vector<TickAtDevice> ticks;
        auto before = image();

        for (int i = 0; i < count; ++i)
        {
            c->runTickForTesting();
            device.sendTo (device.getPort(), juce::OSCMessage ("/test/tick", i));
            EXPECT_TRUE (pumpUntil ([&] { return ! device.receivedWithAddress ("/test/tick").empty(); }));

            TickAtDevice tick;
            tick.leds = device.ledMessages();
            device.clearReceived();

            const auto after = image();
            for (size_t k = 0; k < after.size(); ++k)
                if (after[k] != before[k])
                    tick.changed[{ (int) k % device.width, (int) k / device.width }] = after[k];
            before = after;
            ticks.push_back (std::move (tick));
        }

        return ticks;
    }
};

using Cells = std::set<std::pair<int, int>>;

/** Idle ticks send only where the slow blink changes phase (every eighth tick), only the device
    blocks that show a blinking cell, each block once, and every cell they change is one of
    `blinking`, all of them going on (`onLevel`) or off (`offLevel`) together, in turn. With no
    blinking cell nothing at all is sent. */
void expectOnlyBlinkPhases (const std::vector<MonomeControllerTest::TickAtDevice>& ticks, const Cells& blinking,
                            int onLevel, int offLevel)
{
    Cells blinkingBlocks;
    for (auto& cell : blinking)
        blinkingBlocks.insert ({ cell.first / 8 * 8, cell.second / 8 * 8 });

    int lastSending = -1, sending = 0, lastLevel = -1;
    for (int i = 0; i < (int) ticks.size(); ++i)
    {
        auto& tick = ticks[(size_t) i];
        if (tick.leds.empty())
        {
            EXPECT_TRUE (tick.changed.empty()) << "tick " << i;
            continue;
        }

        SCOPED_TRACE ("tick " + std::to_string (i));
        ++sending;
        if (lastSending >= 0)
        {
            EXPECT_EQ (i - lastSending, 8) << "a send between two phase changes of the slow blink";
        }
        lastSending = i;

        Cells changed, blocksSent;
        for (auto& [cell, level] : tick.changed)
        {
            changed.insert (cell);
            EXPECT_TRUE (level == onLevel || level == offLevel) << cell.first << "," << cell.second << " at " << level;
            EXPECT_EQ (level, tick.changed.begin()->second) << "blinking cells out of phase";
        }
        EXPECT_EQ (changed, blinking);
        if (! tick.changed.empty())
        {
            EXPECT_NE (tick.changed.begin()->second, lastLevel) << "the blink did not change phase";
            lastLevel = tick.changed.begin()->second;
        }

        for (auto& m : tick.leds)
        {
            EXPECT_TRUE (m.address.endsWith ("/grid/led/map") || m.address.endsWith ("/grid/led/level/map")) << m.address;
            ASSERT_GE (m.ints.size(), 2u);
            EXPECT_TRUE (blocksSent.insert ({ m.ints[0], m.ints[1] }).second) << "a block sent twice in one tick";
        }
        EXPECT_EQ (blocksSent, blinkingBlocks);
    }

    if (blinking.empty())
    {
        EXPECT_EQ (sending, 0);
    }
    else
    {
        EXPECT_GE (sending, (int) ticks.size() / 8 - 1);
    }
}

using Steps = std::vector<std::tuple<int, int, bool>>;
using Log = std::vector<std::string>;
} // namespace

TEST_F (MonomeControllerTest, KeysOnASixteenColumnGrid)
{
    struct Case
    {
        const char* name;
        std::function<void (Model&)> setup;
        Steps keys;
        Log expected;
    };

    const Case cases[] {
        { "type fader, inside a gesture", {}, { { 3, 1, true }, { 3, 1, false } },
          { "recordEvent 0 12 0", "param type=12" } },
        { "density fader", {}, { { 0, 2, true } }, { "recordEvent 1 1 0", "param density=1" } },
        { "alternate page: weight and harmonic density", [] (Model& m) { m.counterpoint = m.altPage = true; },
          { { 7, 0, true }, { 1, 3, true } }, { "recordEvent 3 8 0", "param weight=8", "recordEvent 2 10 0", "param harmDensity=10" } },
        { "step tap sets the step count", {}, { { 4, 5, true }, { 4, 5, false } },
          { "recordEvent 6 13 0", "param stepCount=13" } },
        { "shift: beat division, releases ignored", {},
          { { 7, 6, true }, { 0, 4, true }, { 0, 4, false }, { 7, 5, true }, { 7, 6, false } },
          { "setBeatDivision 15", "setBeatDivision 0" } },
        { "root in Algo", {}, { { 3, 7, true }, { 3, 7, false } }, { "recordEvent 4 5 0", "param rootNote=5" } },
        { "notes outside Algo", [] (Model& m) { m.mode = 1; },
          { { 0, 7, true }, { 6, 7, true }, { 6, 7, false }, { 0, 7, false }, { 1, 6, true }, { 1, 6, false } },
          { "playNote 60 on", "playNote 71 on", "playNote 71 off", "playNote 60 off", "playNote 61 on", "playNote 61 off" } },
        { "keys without a note", {}, { { 0, 6, true }, { 3, 6, true }, { 7, 7, true } }, {} },
        { "shift in Counterpoint holds the alternate page", [] (Model& m) { m.counterpoint = true; },
          { { 7, 6, true }, { 7, 6, false } }, { "setAltPage 1", "setAltPage 0" } },
        { "bank", {}, { { 8 + 5, 0, true } }, { "setSlotBank 5" } },
        { "recall", {}, { { 8 + 2, 2, true } }, { "recallSlot 0 10", "clearQueuePending" } },
        { "store, clear", {}, { { 8, 3, true }, { 9, 1, true }, { 8, 3, false }, { 10, 3, true }, { 9, 1, true } },
          { "storeSlot 0 1", "clearSlot 0 1" } },
        { "copy then paste", {}, { { 9, 3, true }, { 8, 1, true }, { 11, 1, true }, { 12, 1, true } },
          { "copySlot 0 0", "pasteSlot 0 3", "copySlot 0 4" } },
        { "copy, modifier released, copy again", {}, { { 9, 3, true }, { 8, 1, true }, { 9, 3, false }, { 9, 3, true }, { 11, 1, true } },
          { "copySlot 0 0", "copySlot 0 3" } },
        { "queue three slots", {}, { { 11, 3, true }, { 8, 1, true }, { 9, 1, true }, { 8, 2, true }, { 11, 3, false } },
          { "clearQueuedSlots", "queueSlot 0 0", "queueSlot 0 1", "queueSlot 0 8", "recallQueuedSlot" } },
        { "queue key alone", {}, { { 11, 3, true }, { 11, 3, false } }, { "clearQueuedSlots" } },
        { "queue mode", {}, { { 15, 3, true }, { 15, 3, false }, { 15, 3, true } }, { "setQueueMode 1", "setQueueMode 0" } },
        { "voice switches only in Counterpoint", {}, { { 12, 3, true }, { 8, 4, true }, { 12, 4, true } }, { "setRandomize 0 1" } },
        { "voice switches in Counterpoint", [] (Model& m) { m.counterpoint = true; m.mutes[2] = true; },
          { { 14, 3, true }, { 10, 4, true } }, { "setRandomize 6 1", "setVoiceMute 2 0" } },
        { "transpose by one, by twelve with store, reset with both", [] (Model& m) { m.transpose = 3; },
          { { 9, 5, true }, { 9, 5, false }, { 8, 3, true }, { 8, 5, true }, { 8, 5, false }, { 8, 3, false },
            { 8, 5, true }, { 9, 5, true } },
          { "setTranspose 4", "setTranspose -9", "setTranspose 2", "setTranspose 0" } },
        { "accent clamps and resets", [] (Model& m) { m.accent = 95; },
          { { 11, 5, true }, { 11, 5, false }, { 10, 5, true }, { 11, 5, true } }, { "setAccent 100", "setAccent 85", "setAccent 50" } },
        { "offset wraps", [] (Model& m) { m.offset = 0; },
          { { 14, 5, true }, { 14, 5, false }, { 15, 5, true }, { 14, 5, true } }, { "setOffset 15", "setOffset 1", "setOffset 0" } },
        { "offset up from 15", [] (Model& m) { m.offset = 15; }, { { 15, 5, true } }, { "setOffset 0" } },
        { "direction pair", {}, { { 8, 6, true }, { 8, 6, false }, { 9, 6, true }, { 8, 6, true } },
          { "setDirection 1", "setDirection 0", "setDirection 2" } },
        { "gate clamps and resets", [] (Model& m) { m.gate = 5; },
          { { 10, 6, true }, { 10, 6, false }, { 11, 6, true }, { 10, 6, true } }, { "setGate 1", "setGate 15", "setGate 100" } },
        { "swing", [] (Model& m) { m.swing = 100; },
          { { 15, 6, true }, { 15, 6, false }, { 14, 6, true }, { 15, 6, true } }, { "setSwing 100", "setSwing 90", "setSwing 0" } },
        { "generate", {}, { { 8, 7, true }, { 8, 7, false } }, { "requestGenerate" } },
        { "record key while stopped does nothing", {}, { { 12, 7, true }, { 12, 7, false } }, {} },
        { "short record press while playing records", [] (Model& m) { m.playing = true; }, { { 12, 7, true }, { 12, 7, false } },
          { "recorderRecord" } },
        { "play key only while playing", {}, { { 13, 7, true } }, {} },
        { "play key", [] (Model& m) { m.playing = true; }, { { 13, 7, true }, { 13, 7, false } }, { "recorderPlay" } },
        { "keys outside the grid and dead keys", {},
          { { 16, 0, true }, { -1, 0, true }, { 0, 8, true }, { 0, -5, true }, { 15, 7, true }, { 7, 7, true }, { 12, 5, true } }, {} },
    };

    for (auto& c_ : cases)
    {
        SCOPED_TRACE (c_.name);
        c = std::make_unique<MonomeController> (processor.tree);
        m = Model();
        SetUp();
        c->grid.width = 16;
        if (c_.setup)
            c_.setup (m);
        log.clear();

        for (auto& [x, y, down] : c_.keys)
            key (x, y, down);

        EXPECT_EQ (take(), c_.expected);
    }
}

TEST_F (MonomeControllerTest, HoldsGoByTheClock)
{
    c->grid.width = 16;

    // A step key held for 400 ms opens held-step mode; its release closes it without a tap.
    key (4, 4, true);
    now += 399;
    ticks (1);
    tap (0, 0);
    EXPECT_EQ (take(), (Log { "recordEvent 0 1 0", "param type=1" })) << "no step held yet";
    now += 1;
    ticks (1);
    tap (2, 0);
    tap (1, 1);
    tap (3, 2);
    tap (6, 3); // voice view keys only in Counterpoint
    tap (4, 7); // the held step's note
    key (7, 6, true); // no shift while a step is held
    tap (0, 4);
    EXPECT_EQ (take(), (Log { "setStepVelocity 4 2", "setStepGate 4 1", "setStepOctave 4 3", "recordEvent 5 4 7",
                              "setStepNote 4 7", "recordEvent 6 1 0", "param stepCount=1" }));
    key (4, 4, false);
    tap (0, 0);
    EXPECT_EQ (take(), (Log { "recordEvent 0 1 0", "param type=1" }));

    // A release 400 ms or more after the press that ended no hold does nothing.
    key (5, 5, true);
    now += 450;
    key (5, 5, false);
    EXPECT_TRUE (take().empty());

    // The record key: a long press while playing clears, and its release does not record.
    m.playing = true;
    key (12, 7, true);
    now += 599;
    ticks (1);
    EXPECT_TRUE (take().empty());
    now += 1;
    ticks (2);
    key (12, 7, false);
    EXPECT_EQ (take(), (Log { "recorderClear" }));
}

TEST_F (MonomeControllerTest, ReleasingTheStepKeyEndsTheHoldWhateverElseIsHeld)
{
    c->grid.width = 16;
    const Log typeWritten { "recordEvent 0 1 0", "param type=1" };

    // Shift down while the step key is down, not yet held; the key goes up under shift, and time
    // passes: no hold begins with no key down, and the short press sets no step count.
    key (4, 4, true);
    now += 100;
    key (7, 6, true);
    key (4, 4, false);
    now += 1000;
    ticks (1);
    key (7, 6, false);
    tap (0, 0);
    EXPECT_EQ (take(), typeWritten) << "an upper key edits the held step only while one is held";

    // The hold begins while shift is down; the step key's release under shift still ends it.
    key (5, 4, true);
    key (7, 6, true);
    now += 400;
    ticks (1);
    tap (1, 0);
    EXPECT_EQ (take(), (Log { "setStepVelocity 5 1" })) << "held";
    key (5, 4, false);
    tap (0, 0);
    key (7, 6, false);
    EXPECT_EQ (take(), typeWritten);
}

TEST_F (MonomeControllerTest, NothingStaysHeldAcrossADisconnection)
{
    FakeGridDevice device (16, 8);
    ASSERT_TRUE (connectTo (device));

    // The store key and a step key held down as the grid goes away; after it returns, a plain
    // slot press recalls (it does not store over the slot) and the upper keys are the faders.
    key (8, 3, true);
    key (3, 4, true);
    now += 400;
    ticks (1);
    c->grid.disconnect();
    ASSERT_TRUE (connectOnly (device));
    take();

    key (9, 1, true);
    tap (0, 0);
    EXPECT_EQ (take(), (Log { "recallSlot 0 1", "clearQueuePending", "recordEvent 0 1 0", "param type=1" }));
    c->grid.disconnect();
}

TEST_F (MonomeControllerTest, KeyboardNotesNeverStick)
{
    c->grid.width = 8;
    m.mode = 2;

    // Mode changed to Algo between press and release.
    key (0, 7, true);
    m.mode = 0;
    key (0, 7, false);
    // Page flipped between press and release on an 8-column grid.
    m.mode = 1;
    key (2, 7, true);
    key (7, 7, true);
    key (7, 7, false);
    key (2, 7, false);
    key (7, 7, true);
    // A step held between press and release.
    key (1, 6, true);
    key (3, 4, true);
    now += 500;
    ticks (1);
    key (1, 6, false);
    key (3, 4, false);
    // Disconnect releases what is still down.
    key (4, 6, true);

    EXPECT_EQ (take(), (Log { "playNote 60 on", "playNote 60 off", "playNote 64 on", "playNote 64 off",
                              "playNote 61 on", "playNote 61 off", "playNote 66 on" }));

    FakeGridDevice device (8, 8);
    ASSERT_TRUE (connectTo (device));
    take();
    c->grid.disconnect();
    EXPECT_EQ (take(), (Log { "playNote 66 off" }));
    key (4, 6, false);
    EXPECT_TRUE (take().empty());
}

TEST_F (MonomeControllerTest, AShiftReleaseEndsTheAlternatePageItStarted)
{
    c->grid.width = 16;
    m.counterpoint = true;
    key (7, 6, true);
    m.counterpoint = false; // the mode changed while shift was down
    key (7, 6, false);
    EXPECT_EQ (take(), (Log { "setAltPage 1", "setAltPage 0" }));
    EXPECT_FALSE (m.altPage);

    key (7, 6, true);
    key (7, 6, false);
    EXPECT_TRUE (take().empty());
}

// On an 8-column grid, keys pressed on one page and released after (7,7) flipped to the other:
// each release ends what its press began, on the page that took the press. Keys come from the
// fake grid over the loopback, as serialosc delivers them.
TEST_F (MonomeControllerTest, AKeyReleasedAfterAPageFlipEndsWhatItsPressBegan)
{
    FakeGridDevice device (8, 8);
    ASSERT_TRUE (connectTo (device));
    int keysSeen = 0;
    auto handle = c->grid.onKey;
    c->grid.onKey = [&] (int x, int y, bool down)
    {
        ++keysSeen;
        handle (x, y, down);
    };
    auto press = [&] (int x, int y, bool down)
    {
        const int expected = keysSeen + 1;
        device.press (x, y, down ? 1 : 0);
        ASSERT_TRUE (pumpUntil ([&] { return keysSeen == expected; })) << x << "," << y << (down ? " down" : " up");
    };
    auto flip = [&]
    {
        press (7, 7, true);
        press (7, 7, false);
    };

    struct Case
    {
        const char* what;
        std::function<void()> keys;   // from the fader page, back on it at the end
        Log expected;
    };
    const Case cases[] = {
        { "a step key held into held-step mode and released on the control page ends the hold: the upper "
          "rows are the faders again",
          [&]
          {
              press (3, 4, true);
              now += 400;
              ticks (1);
              flip();
              press (3, 4, false);
              flip();
              press (0, 0, true);
              press (0, 0, false);
          },
          { "recordEvent 0 1 0", "param type=1" } },
        { "the same before its hold began: no hold begins later with no key down",
          [&]
          {
              press (5, 5, true);
              flip();
              now += 500;   // too long for a tap
              press (5, 5, false);
              ticks (1);
              flip();
              press (1, 0, true);
              press (1, 0, false);
          },
          { "recordEvent 0 2 0", "param type=2" } },
        { "shift released on the control page: the step keys are step keys again, not beat divisions",
          [&]
          {
              press (7, 6, true);
              flip();
              press (7, 6, false);
              flip();
              press (2, 4, true);
              press (2, 4, false);
          },
          { "recordEvent 6 3 0", "param stepCount=3" } },
        { "transpose down released on the fader page is no step key's tap there, and transpose up is then "
          "a step of its own, not the pair's reset",
          [&]
          {
              flip();
              press (0, 5, true);
              flip();
              press (0, 5, false);
              flip();
              press (1, 5, true);
              press (1, 5, false);
              flip();
          },
          { "setTranspose -1", "setTranspose 1" } },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Each from a new connection, so nothing an earlier case left held can mask this one.
        c->grid.disconnect();
        ASSERT_TRUE (connectOnly (device));
        now += 1000;
        take();
        k.keys();
        EXPECT_EQ (take(), k.expected);
    }
    c->grid.disconnect();
}

TEST_F (MonomeControllerTest, EightColumnGridsFlipPagesWithTheCornerKey)
{
    c->grid.width = 8;
    tap (1, 0);
    key (7, 7, true);
    key (7, 7, false);
    tap (1, 0);
    key (8, 0, true);
    EXPECT_EQ (take(), (Log { "recordEvent 0 2 0", "param type=2", "setSlotBank 1" }));
}

TEST_F (MonomeControllerTest, TheTimerRunsOnlyWhileConnectedAtThirtyHertz)
{
    EXPECT_FALSE (c->isTimerRunning());
    FakeGridDevice device (16, 8);
    c->grid.receivePortFirst = freeUdpPort();
    ASSERT_TRUE (c->grid.openReceivePort());
    c->grid.selectDevice ({ "fake", "monome 128", device.getPort() });
    ASSERT_TRUE (pumpUntil ([&] { return c->isConnected(); }));
    EXPECT_TRUE (c->isTimerRunning());
    EXPECT_EQ (c->getTimerInterval(), 33);
    c->grid.disconnect();
    EXPECT_FALSE (c->isTimerRunning());
}

TEST_F (MonomeControllerTest, AStaticPatternSendsOnlyItsBlinkingCells)
{
    FakeGridDevice device (16, 8);
    m.playing = false;
    ASSERT_TRUE (connectTo (device));
    ticks (2);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (15, 0) > 0 || device.ledMessages().size() > 3; }));
    pumpFor (30);

    const auto before = device.ledMessages().size();
    for (int i = 0; i < 10; ++i)
        tickAndSettle();
    const auto after = device.ledMessages();

    // Only the blinking cells change: the shift key and the root key (slow blink on the fader
    // page) and the resting play marker; each change goes out as one map of the fader block.
    size_t maps = 0;
    for (size_t i = before; i < after.size(); ++i)
    {
        EXPECT_EQ (after[i].address, "/monome/grid/led/level/map");
        EXPECT_EQ (after[i].ints[0], 0) << "the control block does not change";

        ++maps;
    }
    EXPECT_LE (maps, 2u);
}

TEST_F (MonomeControllerTest, IdleTicksSendOnlyTheBlocksOfCellsThatChangeBlinkPhase)
{
    struct Case
    {
        const char* what;
        int width;
        bool levels;
        int rotation;
        int activeSlot;
        Cells blinking;   // device cells
        int offLevel;
    };
    const Case cases[] = {
        { "8 columns showing the control page: nothing blinks", 8, true, 0, -1, {}, 0 },
        { "the same, on/off", 8, false, 0, -1, {}, 0 },
        { "16 x 8 in levels: the shift key alone", 16, true, 0, -1, { { 7, 6 } }, 7 },
        { "16 x 8 turned half way: the shift key in the right-hand block", 16, true, 2, -1, { { 8, 1 } }, 7 },
        { "16 x 8 on/off: the shift key, the resting play marker and the root key", 16, false, 0, -1,
          { { 7, 6 }, { 0, 4 }, { 0, 7 } }, 0 },
        { "16 x 8 on/off with a recalled slot: its key too, in the control block", 16, false, 0, 2,
          { { 7, 6 }, { 0, 4 }, { 0, 7 }, { 10, 1 } }, 0 },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        c = std::make_unique<MonomeController> (processor.tree);
        m = Model();
        SetUp();
        c->setRotation (k.rotation);
        c->setVariBright (k.levels);
        m.activeBank = k.activeSlot >= 0 ? 0 : -1;
        m.activeSlot = k.activeSlot;

        FakeGridDevice device (k.width, 8);
        ASSERT_TRUE (connectTo (device));
        if (k.width == 8)
            tap (7, 7);   // the control page

        idleTicks (device, 20);   // past the full draw
        expectOnlyBlinkPhases (idleTicks (device, 100), k.blinking, 15, k.offLevel);
    }
}

TEST_F (MonomeControllerTest, ASettingGivenAgainNeitherBlanksNorRedrawsTheGrid)
{
    // The settings drawer sets the controller and then the parameter, whose change the processor
    // hands to the controller once more: the second time must cost nothing.
    FakeGridDevice device (16, 8);
    ASSERT_TRUE (connectTo (device));
    idleTicks (device, 20);

    struct Case
    {
        const char* what;
        std::function<void()> set;
        bool redraws;
        size_t clears;   // "/grid/led/all" messages
    };
    const Case cases[] = {
        { "the rotation in force", [&] { c->setRotation (c->getRotation()); }, false, 0 },
        { "the rotation in force, with bits above the two that count", [&] { c->setRotation (c->getRotation() + 4); }, false, 0 },
        { "the brightness form in force", [&] { c->setVariBright (c->getVariBright()); }, false, 0 },
        { "the background level in force", [&] { c->setBgLevel (c->getBgLevel()); }, false, 0 },
        { "a new background level", [&] { c->setBgLevel (14); }, true, 0 },
        { "a level that clamps to the one in force", [&] { c->setBgLevel (99); }, false, 0 },
        { "a new rotation", [&] { c->setRotation (2); }, true, 1 },
        { "the other brightness form", [&] { c->setVariBright (false); }, true, 1 },
        { "that form again", [&] { c->setVariBright (false); }, false, 0 },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        device.clearReceived();
        k.set();
        auto ticks = idleTicks (device, 40);   // the first one's log holds what the setter sent

        // A change: the grid blanked when its form or turn changed, and both blocks drawn whole
        // at the next tick; in on/off the resting play marker, dark in the full draw, may light at
        // the tick after it. Only the blinks after that.
        if (k.redraws)
        {
            size_t clears = 0, maps = 0;
            for (auto& message : ticks[0].leds)
                ++(message.address.endsWith ("/grid/led/all") ? clears : maps);
            EXPECT_EQ (clears, k.clears);
            EXPECT_EQ (maps, 2u);
            ticks.erase (ticks.begin(), ticks.begin() + 2);
        }

        const bool levels = c->getVariBright();
        Cells blinking;
        for (auto cell : levels ? Cells { { 7, 6 } } : Cells { { 7, 6 }, { 0, 4 }, { 0, 7 } })
        {
            const auto d = c->getGrid().toDevice (cell.first, cell.second);
            blinking.insert ({ d.x, d.y });
        }
        expectOnlyBlinkPhases (ticks, blinking, 15, levels ? c->getBgLevel() : 0);
    }
}

TEST_F (MonomeControllerTest, PageImagesForTheEdgeCases)
{
    struct Case
    {
        const char* name;
        int w;
        bool shaded;
        int bg;
        std::function<void (Model&, MonomeController&)> setup;
        std::vector<std::tuple<int, int, int>> cells; // grid x, y, expected level
    };

    const Case cases[] {
        { "type 12, bg 7", 16, true, 7, {},
          { { 0, 0, 7 }, { 7, 0, 7 }, { 0, 1, 7 }, { 1, 1, 9 }, { 2, 1, 12 }, { 3, 1, 15 }, { 4, 1, 0 }, { 7, 1, 0 } } },
        { "type 3, bg 10", 16, true, 10, [] (Model& m, MonomeController&) { m.type = 3; },
          { { 0, 0, 10 }, { 1, 0, 12 }, { 2, 0, 15 }, { 3, 0, 0 } } },
        { "type 12 on/off", 16, false, 7, {}, { { 0, 0, 15 }, { 7, 0, 15 }, { 3, 1, 15 }, { 4, 1, 0 }, { 7, 1, 0 } } },
        { "step count 1 on/off while playing", 16, false, 7,
          [] (Model& m, MonomeController&) { m.stepCount = 1; m.playing = true; m.playStep = 0; },
          { { 0, 4, 15 }, { 1, 4, 0 } } },
        { "step count 16 playing step 5, on/off", 16, false, 7,
          [] (Model& m, MonomeController&) { m.playing = true; m.playStep = 5; },
          { { 4, 4, 15 }, { 5, 4, 0 }, { 6, 4, 15 }, { 7, 5, 15 } } },
        { "stopped, shaded: the marker rests on step 0", 16, true, 7, {}, { { 0, 4, 15 }, { 1, 4, 7 }, { 7, 5, 7 } } },
        { "shift with beat division 4", 16, true, 7, [] (Model&, MonomeController& c) { c.handleGridKey (7, 6, true); },
          { { 0, 4, 7 }, { 2, 5, 7 }, { 3, 5, 15 }, { 4, 5, 0 }, { 7, 5, 0 } } },
        { "shift with beat division 4, on/off", 16, false, 7, [] (Model&, MonomeController& c) { c.handleGridKey (7, 6, true); },
          { { 0, 4, 15 }, { 3, 5, 15 }, { 4, 5, 0 } } },
        { "recorder state 5", 16, true, 7, [] (Model& m, MonomeController&) { m.recorderState = 5; },
          { { 12, 7, 7 }, { 13, 7, 15 } } },
        { "recorder state 0 with bg 10", 16, true, 10, {}, { { 12, 7, 10 }, { 13, 7, 10 } } },
        { "16 columns keep both corners dark", 16, true, 7, {}, { { 7, 7, 0 }, { 15, 7, 0 }, { 8, 0, 15 }, { 9, 0, 7 } } },
        { "8 columns: the corner is dark on the fader page", 8, true, 7, {}, { { 7, 7, 0 }, { 3, 1, 15 } } },
        { "8 columns: the corner is lit on the control page", 8, true, 7,
          [] (Model&, MonomeController& c) { c.handleGridKey (7, 7, true); }, { { 7, 7, 15 }, { 0, 0, 15 }, { 1, 0, 7 } } },
        { "slots: occupied bg, empty dark, active lit", 16, true, 7,
          [] (Model& m, MonomeController&) { m.activeBank = 0; m.activeSlot = 2; },
          { { 8, 1, 7 }, { 10, 1, 15 }, { 12, 1, 0 }, { 8, 2, 0 } } },
        { "held step page", 16, true, 7, [] (Model&, MonomeController& c) { c.handleGridKey (3, 5, true); },
          { { 1, 0, 15 }, { 0, 0, 7 }, { 2, 1, 15 }, { 1, 2, 15 }, { 3, 5, 15 }, { 2, 5, 7 }, { 0, 7, 7 }, { 7, 6, 0 } } },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        c = std::make_unique<MonomeController> (processor.tree);
        m = Model();
        SetUp();
        c->grid.variableBrightness = k.shaded;
        c->backgroundLevel = k.bg;

        FakeGridDevice device (k.w, 8);
        ASSERT_TRUE (connectTo (device));
        if (k.setup)
            k.setup (m, *c);
        now += 1000; // a step key pressed in the setup is held by now
        c->needsFullRedraw = true;
        c->runTickForTesting();

        // The datagrams may take a while on a busy machine: wait for the image, then check it.
        pumpUntil ([&]
        {
            for (auto& [x, y, level] : k.cells)
                if (device.level (x, y) != level)
                    return false;
            return true;
        }, 2000);

        for (auto& [x, y, level] : k.cells)
            EXPECT_EQ (device.level (x, y), level) << "cell " << x << "," << y;
    }
}

TEST_F (MonomeControllerTest, FlashesAndHeldStepBlinksFollowTheTickCounter)
{
    FakeGridDevice device (16, 8);
    ASSERT_TRUE (connectTo (device));
    ticks (1);

    // Each tick's level of a key, as drawn, with runs of equal levels collapsed.
    auto phases = [this] (int x, int y, int tickCount)
    {
        std::vector<int> seen;
        for (int i = 0; i < tickCount; ++i)
        {
            ticks (1);
            const int level = c->grid.ledCache[y][x];
            if (seen.empty() || seen.back() != level)
                seen.push_back (level);
        }
        return seen;
    };

    // A store into occupied slot 1: on, off, on, off, then the slot as it is.
    key (8, 3, true);
    key (9, 1, true);
    key (9, 1, false);
    key (8, 3, false);
    EXPECT_EQ (phases (9, 1, 16), (std::vector<int> { 15, 0, 15, 0, 7 }));

    // Held step 11 (pitch class 4, key (2,7)): 15, and 3 on every fourth tick.
    key (3, 5, true);
    now += 500;
    ticks (1);
    int threes = 0, fifteens = 0;
    for (int i = 0; i < 8; ++i)
    {
        ticks (1);
        const int level = c->grid.ledCache[7][2];
        threes += level == 3;
        fifteens += level == 15;
    }
    EXPECT_EQ (threes, 2);
    EXPECT_EQ (fifteens, 6);
    EXPECT_EQ (c->grid.ledCache[5][3], 15) << "the held step";
    key (3, 5, false);
}

TEST_F (MonomeControllerTest, APageFlipResendsTheWholeBlock)
{
    FakeGridDevice device (8, 8);
    ASSERT_TRUE (connectTo (device));
    ticks (2);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (7, 7) == 0 && device.level (3, 1) == 15; }));
    const auto before = device.ledMessages().size();

    key (7, 7, true);
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.ledMessages().size() > before; }));
    auto map = device.ledMessages()[before];
    EXPECT_EQ (map.address, "/monome/grid/led/level/map");
    EXPECT_TRUE (pumpUntil ([&] { return device.level (7, 7) == 15 && device.level (0, 0) == 15; }));
}

TEST_F (MonomeControllerTest, TheIntroPlaysOnceAndAGenerationAnimates)
{
    FakeGridDevice device (16, 8);
    ASSERT_TRUE (connectOnly (device));

    // Frame 0 of the intro shows nothing; by frame 8 the whole face is out.
    ticks (9);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (2, 0) == 15; }));
    EXPECT_EQ (device.level (0, 0), 0);
    EXPECT_EQ (device.level (15, 0), 0) << "the pages wait for the intro";
    ticks (19);
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (8, 0) == 15; })) << "pages after 28 frames";

    // A new generation: dark, the face grows, the pages come back after ten ticks.
    m.generation = 1;
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (8, 0) == 0; }));
    ticks (9);
    EXPECT_TRUE (pumpUntil ([&] { return device.level (2, 0) == 15; }));
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (8, 0) == 15 && device.level (2, 0) == 7; }));

    // Reconnecting shows the pages at once, without the intro.
    c->grid.disconnect();
    ASSERT_TRUE (connectOnly (device));
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.level (8, 0) == 15; }));
}

TEST_F (MonomeControllerTest, ANewSizeWhileConnectedRedrawsFromDark)
{
    FakeGridDevice device (8, 8);
    ASSERT_TRUE (connectTo (device));
    ticks (1);
    pumpFor (30);
    device.clearReceived();

    device.sendToApp (juce::OSCMessage ("/sys/size", 16, 8));
    ASSERT_TRUE (pumpUntil ([&] { return c->grid.width == 16; }));
    ticks (1);
    ASSERT_TRUE (pumpUntil ([&] { return device.ledMessages().size() >= 3; }));
    auto leds = device.ledMessages();
    EXPECT_EQ (leds[0].address, "/monome/grid/led/all");
    EXPECT_EQ (leds[1].address, "/monome/grid/led/level/map");
    EXPECT_EQ (leds[2].address, "/monome/grid/led/level/map");
}

TEST_F (MonomeControllerTest, DeviceNamesComeFromTheGridsList)
{
    c->grid.devices = { { "m1", "monome 128", 1 }, { "m2", "", 2 } };
    EXPECT_EQ (monomeDeviceNames (*c), (juce::StringArray { "monome 128  (m1)", "m2" }));
}

TEST (MonomeTeardown, DestroyingTheProcessorWhileTheDeviceSendsKeysIsClean)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    FakeGridDevice device (16, 8);
    std::atomic<bool> running { true };
    std::thread presser;

    {
        auto processor = std::make_unique<NewProjectAudioProcessor>();
        auto& c = *processor->getMonomeController();
        c.grid.receivePortFirst = freeUdpPort();
        ASSERT_TRUE (c.grid.openReceivePort());
        c.grid.selectDevice ({ "fake", "", device.getPort() });
        ASSERT_TRUE (pumpUntil ([&] { return c.isConnected(); }));

        presser = std::thread ([&]
        {
            for (int i = 0; running; ++i)
                device.press (i % 16, (i / 16) % 8, i % 2);
        });

        for (int i = 0; i < 40; ++i)
        {
            c.runTickForTesting();
            pumpFor (2);
        }

        processor.reset();
        pumpFor (20);
    }

    running = false;
    presser.join();
    SUCCEED();
}
