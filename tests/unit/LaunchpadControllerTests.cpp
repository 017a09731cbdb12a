// The Launchpad controller against a fake device: what presses do to the sequencer (through a
// recording set of hooks) and what the pages look like on the device after a tick.

#include "surfaces/LaunchpadController.h"
#include "tests/unit/LaunchpadTestSupport.h"

#include <set>

namespace
{
using namespace quirntest;
using Model = FakeLaunchpad::Model;

/** The sequencer as the hooks see it: a few values the test sets, and a log of every change. */
struct FakeSequencer
{
    // The getters installed below read these fields, but the setters only log and never write a
    // field back. Two nudges in a row therefore start from the same value: with transpose 3, up
    // logs 4 and the down after it logs 2, not 3. A test that needs a changed value has to set the
    // field itself.
    int type = 1, density = 1, stepCount = 16, root = 0, playStep = -1, mode = 0, generation = 0;
    bool playing = false, counterpoint = false;
    std::vector<int> pitchClasses;
    int accent = 50, gate = 100, swing = 0, beatDivision = 7, transpose = 0, direction = 0, offset = 0;
    double beatPhase = 0.0;
    int recorderState = 0, voiceView = 1;
    bool queueMode = false, queuePending = false;
    // Pairs of bank and slot, both counted from 0. isSlotOccupied looks for the exact pair, so {
    // 0, 9 } fills slot 9 of bank 0 and no other.
    std::set<std::pair<int, int>> occupied;
    int activeBank = -1, activeSlot = -1;
    std::array<bool, 7> randomize {};
    std::array<bool, 4> mutes {};
    // Calls in the order they were made. Tests compare the whole list, so an unexpected extra call
    // fails them just as a missing one does.
    std::vector<std::string> log;

    // The comma fold runs left to right and adds a space and the number for each argument, so note
    // ("pasteSlot", 0, 9) logs "pasteSlot 0 9". The callers cast switches to int, which puts them
    // in the log as 0 or 1.
    template <typename... Args>
    void note (const char* name, Args... args)
    {
        std::string s = name;
        ((s += " " + std::to_string (args)), ...);
        log.push_back (s);
    }

    // The hooks capture this, so the sequencer must stay at its address and outlive the
    // controller, which still calls playNote for held keys while it is being destroyed. Assigning
    // seq = {} between cases is fine, as it resets the fields in place.
    void install (LaunchpadController& c)
    {
        c.getType = [this] { return type; };
        c.getDensity = [this] { return density; };
        c.getStepCount = [this] { return stepCount; };
        c.getRootNote = [this] { return root; };
        c.getPlayStep = [this] { return playStep; };
        c.isPlaying = [this] { return playing; };
        c.getActivePitchClasses = [this] { return pitchClasses; };
        c.setType = [this] (int v) { note ("setType", v); };
        c.setDensity = [this] (int v) { note ("setDensity", v); };
        c.setStepCount = [this] (int v) { note ("setStepCount", v); };
        c.setRootNote = [this] (int v) { note ("setRootNote", v); };
        c.playNote = [this] (int n, bool down) { note ("playNote", n, (int) down); };
        c.getMode = [this] { return mode; };
        c.requestGenerate = [this] { note ("requestGenerate"); };
        c.getGenerationCount = [this] { return generation; };
        // Depends on the step alone, so a test can tell which key a held step lights: step 2 gives
        // pitch class 2, the D key.
        c.getStepPitchClass = [] (int step) { return step % 12; };
        c.setStepNote = [this] (int s, int n) { note ("setStepNote", s, n); };
        // Velocity 2, gate 1 and octave 3 are the same for every step. HeldStepAndSlotPages
        // expects its lit cells at exactly these positions, so changing one of them here moves a
        // pad there.
        c.getStepVelocity = [] (int) { return 2; };
        c.setStepVelocity = [this] (int s, int v) { note ("setStepVelocity", s, v); };
        c.getStepGate = [] (int) { return 1; };
        c.setStepGate = [this] (int s, int v) { note ("setStepGate", s, v); };
        c.getStepOctave = [] (int) { return 3; };
        c.setStepOctave = [this] (int s, int v) { note ("setStepOctave", s, v); };
        c.isCounterpointMode = [this] { return mode == 3; };
        c.getVoiceView = [this] { return voiceView; };
        c.setVoiceView = [this] (int v) { note ("setVoiceView", v); };
        c.isSlotOccupied = [this] (int b, int s) { return occupied.count ({ b, s }) > 0; };
        c.getActiveSlotBank = [this] { return activeBank; };
        c.getActiveSlot = [this] { return activeSlot; };
        // Stays at bank 0 even after setSlotBank has been called. The slot page case still expects
        // "recallSlot 3 2" after bank 3 is chosen, so the controller must go by the bank that was
        // pressed and not ask again here.
        c.getSlotBank = [] { return 0; };
        c.setSlotBank = [this] (int b) { note ("setSlotBank", b); };
        c.storeSlot = [this] (int b, int s) { note ("storeSlot", b, s); };
        c.recallSlot = [this] (int b, int s) { note ("recallSlot", b, s); };
        c.clearSlot = [this] (int b, int s) { note ("clearSlot", b, s); };
        c.copySlot = [this] (int b, int s) { note ("copySlot", b, s); };
        c.pasteSlot = [this] (int b, int s) { note ("pasteSlot", b, s); };
        c.clearQueuedSlots = [this] { note ("clearQueuedSlots"); };
        c.queueSlot = [this] (int b, int s) { note ("queueSlot", b, s); };
        c.recallQueuedSlot = [this] { note ("recallQueuedSlot"); };
        c.clearQueuePending = [this] { note ("clearQueuePending"); };
        c.isQueuePending = [this] { return queuePending; };
        c.setQueueMode = [this] (bool on) { note ("setQueueMode", (int) on); };
        c.getQueueMode = [this] { return queueMode; };
        c.getBeatDivision = [this] { return beatDivision; };
        c.setBeatDivision = [this] (int v) { note ("setBeatDivision", v); };
        c.getAccent = [this] { return accent; };
        c.setAccent = [this] (int v) { note ("setAccent", v); };
        c.getGate = [this] { return gate; };
        c.setGate = [this] (int v) { note ("setGate", v); };
        c.getSwing = [this] { return swing; };
        c.setSwing = [this] (int v) { note ("setSwing", v); };
        c.getTranspose = [this] { return transpose; };
        c.setTranspose = [this] (int v) { note ("setTranspose", v); };
        c.getDirection = [this] { return direction; };
        c.setDirection = [this] (int v) { note ("setDirection", v); };
        c.getOffset = [this] { return offset; };
        c.setOffset = [this] (int v) { note ("setOffset", v); };
        c.getBeatPhase = [this] { return beatPhase; };
        // An index outside 0 to 6 reads the nearest switch instead of running past the array;
        // index 9 would read switch 6.
        c.getRandomize = [this] (int i) { return randomize[(size_t) juce::jlimit (0, 6, i)]; };
        c.setRandomize = [this] (int i, bool on) { note ("setRandomize", i, (int) on); };
        c.getWeight = [] { return 3; };
        c.setWeight = [this] (int v) { note ("setWeight", v); };
        c.getHarmDensity = [] { return 4; };
        c.setHarmDensity = [this] (int v) { note ("setHarmDensity", v); };
        // A voice outside 0 to 3 reads as not muted. The range check comes first, so the array is
        // indexed only with a valid voice.
        c.getVoiceMute = [this] (int v) { return juce::isPositiveAndBelow (v, 4) && mutes[(size_t) v]; };
        c.setVoiceMute = [this] (int v, bool m) { note ("setVoiceMute", v, (int) m); };
        c.recorderToggle = [this] { note ("recorderToggle"); };
        c.recorderRecord = [this] { note ("recorderRecord"); };
        c.recorderPlay = [this] { note ("recorderPlay"); };
        c.recorderClear = [this] { note ("recorderClear"); };
        c.getRecorderState = [this] { return recorderState; };
    }
};

using Log = std::vector<std::string>;

// Members are destroyed in reverse order: the controller goes first, while the device it still
// sends to and the sequencer its hooks point at are alive. Keep seq and device declared above
// controller.
struct LaunchpadControllerTest : LaunchpadFixture
{
    FakeSequencer seq;
    std::unique_ptr<FakeLaunchpad> device;
    std::unique_ptr<LaunchpadController> controller;
    // The controller's clock in milliseconds. It moves only when a test adds to it, so hold times
    // are exact and do not depend on how fast the machine runs.
    double now = 10000.0;

    // Hooks and clock are in place before the ports open, so nothing the opening sets off finds
    // them missing. The ASSERT in here leaves only this function; the calling test carries on
    // after a failed opening.
    void connect (Model model = Model::x)
    {
        // The port names have to fit the model, since the grid takes its first idea of the model
        // from them, before the device has answered.
        const char* name = model == Model::x ? "LPX MIDI" : model == Model::miniMk3 ? "LPMiniMK3 MIDI" : "LPProMK3 MIDI";
        device = std::make_unique<FakeLaunchpad> (ports, model, name, name);
        controller = std::make_unique<LaunchpadController>();
        seq.install (*controller);
        controller->clock = [this] { return now; };
        ASSERT_TRUE (controller->getGrid().openById (device->outputId, device->inputId));
        deliver (*device);
        // Whatever the hooks logged while connecting is dropped, so each test begins with an empty
        // log.
        seq.log.clear();
    }

    /** Runs the connect animation out, so the next tick draws the pages. */
    void finishAnimation()
    {
        // 28 is the number of ticks AnimationsShowTheFace also counts before it expects the
        // animation to be over. If its length changes, both places must follow.
        for (int i = 0; i < 28; ++i)
            controller->tickForTesting();
        ASSERT_FALSE (controller->isAnimating());
    }

    // Runs one step of the controller but leaves the clock alone. Anything timed, such as a long
    // press, needs now moved forward first and a tick after it to notice.
    void tick() { controller->tickForTesting(); }

    // Each input is delivered before the helper returns, so its effects are already in the log on
    // the next line and the order of the calls in a test is the order the controller sees.
    void press (int x, int y) { device->press (x, y); deliver (*device); }
    void release (int x, int y) { device->release (x, y); deliver (*device); }
    void tap (int x, int y) { press (x, y); release (x, y); }
    void button (int n, bool down) { device->button (n, down); deliver (*device); }
    void click (int n) { button (n, true); button (n, false); }

    // Hands over the log and leaves an empty one, so every check covers only what happened since
    // the last one.
    Log takeLog() { return std::exchange (seq.log, {}); }

    std::array<int, 3> pad (int x, int y) const { return device->padColour (x, y); }
    // A band is two rows of eight pads read as one row of 16. Band 1, index 14 is x = 14 % 8 = 6
    // and y = 2 * 1 + 14 / 8 = 3.
    std::array<int, 3> bandPad (int band, int i) const { return pad (i % 8, 2 * band + i / 8); }
};

using C = std::array<int, 3>;

// ------------------------------------------------------------------ input
struct InputCase
{
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char* what;
    // setUp runs after the device has connected and its log is thrown away; only what act causes
    // is compared.
    std::function<void (LaunchpadControllerTest&)> setUp, act;
    Log expected;
};

// The cases never run the connect animation out, so they also show that presses take effect while
// it is still playing. The clock stands still throughout, so no press here can turn into a long
// one.
TEST_F (LaunchpadControllerTest, InputsAndTheirEffects)
{
    using T = LaunchpadControllerTest;
    auto nothing = [] (T&) {};

    // Pads count from 0 and the values from 1, so pad (2, 3), index 10 of band 1, sets density 11.
    // Accent and swing spread 0 to 100 over indices 0 to 15: index 1 gives 100 / 15, rounded to 7,
    // and index 7 gives swing 47. Accent makes an exception at index 7 with a round 50, as does
    // gate with 100. In the keyboard cases, (0, 6) and (3, 6) have no key and add nothing to the
    // log.
    const std::vector<InputCase> cases {
        { "band 0 sets the type", nothing, [] (T& t) { t.press (3, 0); t.release (3, 0); }, { "setType 4" } },
        { "band 1 lower row sets the density", nothing, [] (T& t) { t.press (2, 3); }, { "setDensity 11" } },
        { "39 held: eighth pads give accent 50 and gate 100", [] (T& t) { t.button (39, true); },
          [] (T& t) { t.press (7, 0); t.press (7, 2); t.press (7, 1); t.press (1, 0); },
          { "setAccent 50", "setGate 100", "setAccent 100", "setAccent 7" } },
        { "49 held: band 2 sets the swing", [] (T& t) { t.button (49, true); }, [] (T& t) { t.press (7, 4); t.press (7, 5); },
          { "setSwing 47", "setSwing 100" } },
        { "39 and 49 held: band 2 sets the division", [] (T& t) { t.button (39, true); t.button (49, true); },
          [] (T& t) { t.press (0, 4); t.press (7, 5); }, { "setBeatDivision 15", "setBeatDivision 0" } },
        { "keyboard in Algo sets the root and plays", nothing,
          [] (T& t) { t.tap (7, 7); t.tap (0, 7); t.tap (1, 6); t.tap (0, 6); t.tap (3, 6); },
          { "setRootNote 0", "playNote 72 1", "playNote 72 0", "setRootNote 0", "playNote 60 1", "playNote 60 0",
            "setRootNote 1", "playNote 61 1", "playNote 61 0" } },
        { "keyboard in Arp only plays", [] (T& t) { t.seq.mode = 1; }, [] (T& t) { t.tap (2, 7); t.tap (6, 6); },
          { "playNote 64 1", "playNote 64 0", "playNote 70 1", "playNote 70 0" } },
        { "97 in Counterpoint: weight and harmonic density", [] (T& t) { t.seq.mode = 3; },
          [] (T& t) { t.click (97); t.press (1, 0); t.press (0, 3); }, { "setWeight 2", "setHarmDensity 9" } },
        { "97 outside Counterpoint does nothing", nothing, [] (T& t) { t.click (97); t.press (1, 0); }, { "setType 2" } },
        { "up and down nudge and reset transpose", [] (T& t) { t.seq.transpose = 3; },
          [] (T& t) { t.click (91); t.click (92); t.button (92, true); t.button (91, true); },
          { "setTranspose 4", "setTranspose 2", "setTranspose 2", "setTranspose 0" } },
        { "49 held: up adds an octave", [] (T& t) { t.button (49, true); }, [] (T& t) { t.click (91); }, { "setTranspose 12" } },
        { "left, right and both set the direction", nothing,
          [] (T& t) { t.click (93); t.click (94); t.button (93, true); t.button (94, true); },
          { "setDirection 1", "setDirection 0", "setDirection 1", "setDirection 2" } },
        { "49 held: offset 0 nudged left is 15", [] (T& t) { t.button (49, true); }, [] (T& t) { t.click (93); }, { "setOffset 15" } },
        { "49 held: offset 15 nudged right is 0", [] (T& t) { t.button (49, true); t.seq.offset = 15; },
          [] (T& t) { t.click (94); t.button (93, true); t.button (94, true); }, { "setOffset 0", "setOffset 14", "setOffset 0" } },
        { "side buttons toggle randomise switches", [] (T& t) { t.seq.randomize[2] = true; },
          [] (T& t) { t.click (89); t.click (69); }, { "setRandomize 0 1", "setRandomize 2 0" } },
        { "49 in Counterpoint: voice switches, 59 nothing", [] (T& t) { t.seq.mode = 3; t.button (49, true); },
          [] (T& t) { t.click (89); t.click (59); }, { "setRandomize 4 1" } },
        { "alternate page in Counterpoint: mutes", [] (T& t) { t.seq.mode = 3; t.click (97); },
          [] (T& t) { t.click (79); t.click (59); }, { "setVoiceMute 1 1", "setVoiceMute 3 1" } },
        { "slot page: bank row, then a plain press recalls", [] (T& t) { t.click (29); },
          [] (T& t) { t.press (3, 0); t.press (2, 1); t.press (1, 3); },
          { "setSlotBank 3", "recallSlot 3 2", "clearQueuePending", "setDensity 10" } },
        { "slot page: copy and paste while 79 is held", [] (T& t) { t.click (29); },
          [] (T& t) { t.button (79, true); t.press (3, 1); t.press (1, 2); t.press (4, 1); t.button (79, false);
                      // Within one hold, presses pair up as copy then paste, so slot 3 goes to
                      // slot 9 and slot 4 starts a new pair. Letting go of 79 drops that
                      // unfinished pair, and slot 6 is therefore copied and not pasted into.
                      t.button (79, true); t.press (6, 1); },
          { "copySlot 0 3", "pasteSlot 0 9", "copySlot 0 4", "copySlot 0 6" } },
        { "slot page: store, clear and the queue", [] (T& t) { t.click (29); },
          [] (T& t) { t.button (89, true); t.press (0, 1); t.button (89, false); t.button (69, true); t.press (1, 1);
                      // With 59 held, the queue is cleared once, before slot 2, and not again
                      // before slot 5, so both stay queued and one recall follows.
                      t.button (69, false); t.button (59, true); t.press (2, 1); t.press (5, 1); t.button (59, false);
                      // A click on 59 with no slot pressed clears the queue and recalls nothing.
                      // 96 logs the opposite of what getQueueMode returns, here false, hence
                      // "setQueueMode 1".
                      t.click (59); t.click (96); },
          { "storeSlot 0 0", "clearSlot 0 1", "clearQueuedSlots", "queueSlot 0 2", "queueSlot 0 5", "recallQueuedSlot",
            "clearQueuedSlots", "setQueueMode 1" } },
        { "entering the slot page leaves the alternate page", [] (T& t) { t.seq.mode = 3; t.click (97); },
          [] (T& t) { t.click (29); t.click (29); t.press (0, 0); }, { "setType 1" } },
        { "96 outside the slot page and 10, 20, 70, 80 on an X do nothing", [] (T& t) { t.seq.playing = true; },
          [] (T& t) { for (int n : { 96, 10, 20, 70, 80 }) t.click (n); }, {} },
        { "19 asks for a generation", nothing, [] (T& t) { t.click (19); }, { "requestGenerate" } },
        { "record tap while playing toggles; stopped it does nothing", nothing,
          [] (T& t) { t.click (95); t.seq.playing = true; t.click (95); }, { "recorderToggle" } },
    };

    // Each case gets a new device and controller, so held buttons, the page shown and the bank
    // chosen cannot leak from one case into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Done while no controller exists, and before connect, so the case's own setUp can change
        // fields afterwards without losing them.
        seq = {};
        ports.removeAll();
        connect();
        c.setUp (*this);
        // Throws away what the preparation logged, leaving only the effects of act to compare.
        takeLog();
        c.act (*this);
        EXPECT_EQ (takeLog(), c.expected);
        // The controller goes before the device, because closing its grid still sends the live
        // mode message to that device.
        controller.reset();
        device.reset();
    }
}

// On this model, 80 and 70 do what 91 and 92 do on an X, and 91 and 92 do what 93 and 94 do there.
// 93 and 94 keep their job, and the recorder has two buttons, 20 and 10.
TEST_F (LaunchpadControllerTest, ProMk3ButtonsMapToTheSameFunctions)
{
    // With the transport running, a 95 that still worked as the record button would log
    // "recorderToggle". Stopped, its silence would prove nothing.
    seq.playing = true;
    connect (Model::proMk3);
    ASSERT_EQ (controller->getGrid().getModelKind(), LaunchpadGrid::proMk3);

    for (int n : { 80, 70, 91, 92, 93, 94, 95, 20, 10 })
        click (n);

    // Nine clicks but eight entries: 95 does nothing on this model. The field behind transpose
    // stays 0, so up gives 1 and down gives -1.
    EXPECT_EQ (takeLog(), (Log { "setTranspose 1", "setTranspose -1", "setDirection 1", "setDirection 0", "setDirection 1",
                                 "setDirection 0", "recorderPlay", "recorderRecord" }));
}

// A press on the timing rows is undecided until it is released or has lasted 450 ms. Released
// earlier, it sets the count; held that long, it makes the step the one being edited.
TEST_F (LaunchpadControllerTest, AStepPadTappedSetsTheCountAndHeldEditsTheStep)
{
    connect();
    finishAnimation();

    press (3, 4);
    // One millisecond short of the limit. The tick in between must not start a hold, so the
    // release still counts as a tap and index 3 sets the count to 4.
    now += 449;
    tick();
    release (3, 4);
    EXPECT_EQ (takeLog(), Log { "setStepCount 4" });

    // A key sounding when the hold begins is ended by it.
    press (0, 7);
    press (5, 4);
    // Exactly at the limit, which already counts as held.
    now += 450;
    tick();
    EXPECT_EQ (controller->getHeldStep(), 5);
    EXPECT_EQ (takeLog(), (Log { "setRootNote 0", "playNote 60 1", "playNote 60 0" }));
    release (0, 7);
    EXPECT_TRUE (takeLog().empty()) << "no second note-off";

    // While held: the keyboard edits the note, the upper rows the step's cells; another tap
    // still sets the count and a second long press does not move the held step.
    tap (7, 7);
    // There is no key at this place, so it adds nothing to the expected log.
    tap (3, 6);
    // While step 5 is held, each upper row writes the column pressed: row 0 velocity 1, row 1 gate
    // 2, row 2 octave 3. The tap on row 3 logs nothing, because the sequencer is in mode 0 and not
    // in Counterpoint.
    tap (1, 0);
    tap (2, 1);
    tap (3, 2);
    tap (6, 3);
    // Index 9 released after 100 ms sets the count to 10. The next pad, index 10, is down for 1000
    // ms and so sets no count, but step 5 keeps the hold.
    press (1, 5);
    now += 100;
    release (1, 5);
    press (2, 5);
    now += 1000;
    tick();
    release (2, 5);
    EXPECT_EQ (controller->getHeldStep(), 5);
    EXPECT_EQ (takeLog(), (Log { "setStepNote 5 0", "setStepVelocity 5 1", "setStepGate 5 2", "setStepOctave 5 3",
                                 "setStepCount 10" }));

    release (5, 4);
    EXPECT_EQ (controller->getHeldStep(), -1);
    EXPECT_TRUE (takeLog().empty()) << "releasing the held pad changes no count";
}

// The clear fires from a tick while the button is still down, not from the release.
TEST_F (LaunchpadControllerTest, HoldingRecordForSixHundredMillisecondsClears)
{
    connect();
    finishAnimation();

    button (95, true);
    now += 599;
    tick();
    EXPECT_TRUE (takeLog().empty());
    now += 1;
    // The second tick shows that a button that stays down does not clear again.
    tick();
    tick();
    // While playing, a short tap on 95 would toggle the recorder, so setting this before the
    // release makes a wrongly counted tap visible in the log.
    seq.playing = true;
    button (95, false);
    EXPECT_EQ (takeLog(), Log { "recorderClear" }) << "once, and the release adds nothing";
}

// A note started from the keyboard must get its note-off even if the pad's release can no longer
// arrive; otherwise it would go on sounding.
TEST_F (LaunchpadControllerTest, NoKeyStaysHeldAfterADisconnectOrTheControllersEnd)
{
    connect();
    press (0, 7);
    press (2, 7);
    takeLog();

    controller->getGrid().close();
    auto log = takeLog();
    // The test does not depend on the order in which the held keys are ended, so the two entries
    // are sorted before comparing.
    std::sort (log.begin(), log.end());
    EXPECT_EQ (log, (Log { "playNote 60 0", "playNote 64 0" }));
    EXPECT_TRUE (controller->getHeldKeys().empty());

    ASSERT_TRUE (controller->getGrid().openById (device->outputId, device->inputId));
    press (4, 7);
    takeLog();
    controller.reset();
    // Reads the log after the controller is gone, which works because seq belongs to the fixture
    // and lives longer.
    EXPECT_EQ (seq.log, Log { "playNote 67 0" });
}

// A slot-page button whose release comes after the page (or the device) is gone must not stay
// held: the next plain slot press would store over, clear or paste into the slot instead of
// recalling it.
TEST_F (LaunchpadControllerTest, SlotPageModifiersEndWhenThePageOrTheDeviceGoes)
{
    using T = LaunchpadControllerTest;
    auto leavePage = [] (T& t) { t.click (29); };
    // Closes and reopens the same ports with the modifier still down, so the controller never sees
    // its release. The ASSERT leaves only this lambda, not the test.
    auto reconnect = [] (T& t)
    {
        t.controller->getGrid().close();
        ASSERT_TRUE (t.controller->getGrid().openById (t.device->outputId, t.device->inputId));
        deliver (*t.device);
    };

    struct Case
    {
        const char* what;
        int modifier;
        // whileHeld may be empty, as in the cases that only hold the modifier; the loop checks for
        // that before calling it.
        std::function<void (T&)> whileHeld, away;
        // What is logged up to the return to the page. The loop appends the recall that every case
        // must end with.
        Log expected;
    };
    const Case cases[] {
        { "store, page left", 89, nullptr, leavePage, {} },
        { "clear, page left", 69, nullptr, leavePage, {} },
        { "copy with a slot copied, page left", 79, [] (T& t) { t.press (3, 1); }, leavePage, { "copySlot 0 3" } },
        { "queue with a slot queued, page left: the queue is not started", 59, [] (T& t) { t.press (6, 1); }, leavePage,
          { "clearQueuedSlots", "queueSlot 0 6" } },
        { "store, device gone", 89, nullptr, reconnect, {} },
        { "copy with a slot copied, device gone", 79, [] (T& t) { t.press (3, 1); }, reconnect, { "copySlot 0 3" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        seq = {};
        ports.removeAll();
        connect();

        click (29);
        button (c.modifier, true);
        if (c.whileHeld)
            c.whileHeld (*this);
        c.away (*this);
        // Leaving the page by 29 takes the else branch, where the release reaches a page on which
        // the button means something else. If the page is still shown, the device went away
        // instead, and no release is sent.
        if (controller->isSlotPageShown())
        {
            ASSERT_TRUE (controller->isConnected());   // the device went: the release never comes
        }
        else
        {
            button (c.modifier, false);                // the release lands on the other page
        }
        if (! controller->isSlotPageShown())
            click (29);
        ASSERT_TRUE (controller->isSlotPageShown());

        auto expected = c.expected;
        // A modifier still in force would change this press: with 89 it would log "storeSlot 0 2",
        // and with slot 3 still copied under 79 "pasteSlot 0 2".
        expected.insert (expected.end(), { "recallSlot 0 2", "clearQueuePending" });
        press (2, 1);
        EXPECT_EQ (takeLog(), expected);

        controller.reset();
        device.reset();
    }
}

// Held-step mode lasts until the held step pad goes up, whichever of 39 and 49 is down then.
TEST_F (LaunchpadControllerTest, ReleasingTheStepPadEndsHeldStepModeWhateverIsHeld)
{
    // Both modifiers are tried because they give the pads other meanings. With 49 down, for
    // example, the timing rows set the swing, yet the release still has to end the hold.
    for (int modifier : { 39, 49 })
    {
        SCOPED_TRACE (modifier);
        seq = {};
        ports.removeAll();
        connect();
        finishAnimation();

        // Held, then the modifier, then the pad goes up.
        press (5, 4);
        now += 450;
        tick();
        ASSERT_EQ (controller->getHeldStep(), 5);
        button (modifier, true);
        release (5, 4);
        EXPECT_EQ (controller->getHeldStep(), -1);
        button (modifier, false);

        // The modifier comes down before the hold begins: the pad's release ends the timing, so
        // no hold begins later with no pad down, and the short press sets no step count.
        press (2, 4);
        now += 100;
        button (modifier, true);
        release (2, 4);
        // Far past the 450 ms limit, so a press whose timing was still running would become a hold
        // at the next tick.
        now += 1000;
        tick();
        EXPECT_EQ (controller->getHeldStep(), -1);
        button (modifier, false);
        // In held-step mode this same tap would log a velocity for the step. The log is compared
        // from the connection on, so it also shows that neither release set a step count.
        tap (1, 0);
        EXPECT_EQ (takeLog(), Log { "setType 2" }) << "an upper pad edits a held step only while one is held";

        controller.reset();
        device.reset();
    }
}

// ------------------------------------------------------------------ pages
TEST_F (LaunchpadControllerTest, UpperBarsShowLevelsAndValues)
{
    connect();
    finishAnimation();
    button (39, true);

    // The levels are the value's share of 15 with the fraction dropped: accent 30 of 100 gives
    // 4.5, so pad 4, and gate 140 of 200 gives 10.5, so pad 10.
    struct Case { int accent, gate, accentLevel, gateLevel; };
    for (const auto& c : { Case { 50, 100, 7, 7 }, Case { 47, 60, 7, 4 }, Case { 100, 200, 15, 15 }, Case { 30, 1, 4, 0 },
                           Case { 70, 140, 10, 10 } })
    {
        SCOPED_TRACE (c.accent);
        seq.accent = c.accent;
        seq.gate = c.gate;
        button (39, true);     // a value changed elsewhere shows with the next redraw a press asks for
        tick();

        for (int i = 0; i < 16; ++i)
        {
            // Pads below the level are dim, the pad at the level is bright and those above it are
            // dark. Level 0 thus still shows one bright pad, as gate 1 does.
            const C accentColour = i < c.accentLevel ? C { 27, 0, 13 } : i == c.accentLevel ? C { 110, 0, 55 } : C { 0, 0, 0 };
            const C gateColour = i < c.gateLevel ? C { 0, 25, 0 } : i == c.gateLevel ? C { 0, 100, 0 } : C { 0, 0, 0 };
            EXPECT_EQ (bandPad (0, i), accentColour) << i;
            EXPECT_EQ (bandPad (1, i), gateColour) << i;
        }
    }

    button (39, false);
    // Without 39, the bars show type and density, which count from 1: type 1 lights only index 0,
    // and density 16 reaches index 15.
    seq.type = 1;
    seq.density = 16;
    tick();
    EXPECT_EQ (bandPad (0, 0), (C { 90, 80, 0 }));
    EXPECT_EQ (bandPad (0, 1), (C { 0, 0, 0 }));
    EXPECT_EQ (bandPad (1, 14), (C { 0, 80, 90 }));
    EXPECT_EQ (bandPad (1, 15), (C { 0, 80, 90 }));

    // Playing at mid-beat the top of each bar is at 35 percent.
    seq.playing = true;
    // 35 percent of 90 is 31.5, sent as 31, and of 80 it is 28. That turns { 90, 80, 0 } into {
    // 31, 28, 0 }.
    seq.beatPhase = 0.5;
    tick();
    EXPECT_EQ (bandPad (0, 0), (C { 31, 28, 0 }));
    EXPECT_EQ (bandPad (1, 15), (C { 0, 28, 31 }));
}

TEST_F (LaunchpadControllerTest, TimingRowsAndKeyboard)
{
    seq.stepCount = 4;
    // A step beyond the count of 4. Stopped, it must not show; playing, it wraps, and 9 % 4 = 1
    // puts the marker on index 1.
    seq.playStep = 9;
    connect();
    finishAnimation();
    tick();

    // Stopped: pad 0 marks the start whatever the last step was.
    EXPECT_EQ (bandPad (2, 0), (C { 110, 0, 55 }));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (bandPad (2, i), (C { 70, 70, 70 }));
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ (bandPad (2, i), (C { 0, 0, 0 }));

    // Algo with root C after the high C was pressed: the high C is lit, the low C not.
    tap (7, 7);
    tick();
    // Both C keys set root 0, so the root alone cannot tell which one to light; the controller has
    // to remember which was pressed.
    EXPECT_TRUE (controller->isRootHighC());
    EXPECT_EQ (pad (7, 7), (C { 100, 90, 0 }));
    EXPECT_EQ (pad (0, 7), (C { 64, 0, 127 }));
    EXPECT_EQ (pad (0, 6), (C { 0, 0, 0 })) << "no key";

    // Arp: the pitch classes in use light their keys; the root alone lights nothing.
    seq.mode = 1;
    // Root 2 is D at (1, 7) and is not among the classes in use, so that key stays unlit. Classes
    // 4 and 6 are E at (2, 7) and F sharp at (4, 6).
    seq.root = 2;
    seq.pitchClasses = { 4, 6 };
    tick();
    EXPECT_EQ (pad (2, 7), (C { 100, 90, 0 }));
    EXPECT_EQ (pad (4, 6), (C { 100, 90, 0 }));
    EXPECT_EQ (pad (1, 7), (C { 64, 0, 127 }));
    EXPECT_EQ (pad (7, 7), (C { 64, 0, 127 }));

    // Playing: the step within the count.
    seq.playing = true;
    tick();
    EXPECT_EQ (bandPad (2, 1), (C { 110, 0, 55 }));
    EXPECT_EQ (bandPad (2, 0), (C { 70, 70, 70 }));
}

TEST_F (LaunchpadControllerTest, HeldStepAndSlotPages)
{
    // Counterpoint, because the row at y = 3 takes part in step editing only there. Voice view 1
    // lights x = 5 and leaves x = 4 dark.
    seq.mode = 3;
    connect();
    finishAnimation();

    press (2, 4);
    now += 500;
    tick();
    ASSERT_EQ (controller->getHeldStep(), 2);
    // Velocity 2, gate 1, octave 3, view 1 (the fake's cells); the step's pitch class 2.
    EXPECT_EQ (pad (2, 0), (C { 0, 100, 0 }));
    EXPECT_EQ (pad (0, 0), (C { 0, 6, 24 }));
    EXPECT_EQ (pad (1, 1), (C { 0, 100, 0 }));
    EXPECT_EQ (pad (3, 2), (C { 0, 100, 0 }));
    EXPECT_EQ (pad (5, 3), (C { 0, 100, 0 }));
    EXPECT_EQ (pad (4, 3), (C { 0, 0, 0 }));
    EXPECT_EQ (pad (1, 7), (C { 110, 0, 55 }));
    EXPECT_EQ (pad (0, 7), (C { 90, 90, 90 }));
    release (2, 4);

    // Row 0 of the page picks the bank and the slots start at row 1, so slot 1 is pad (1, 1) and
    // slot 9 is pad (1, 2). Slot 9 is both filled and active, and the active colour wins.
    seq.occupied = { { 0, 1 }, { 0, 9 } };
    seq.activeBank = 0;
    seq.activeSlot = 9;
    click (29);
    tick();
    EXPECT_EQ (pad (0, 0), (C { 64, 0, 127 }));
    EXPECT_EQ (pad (1, 0), (C { 20, 16, 0 }));
    EXPECT_EQ (pad (1, 1), (C { 80, 80, 80 }));
    EXPECT_EQ (pad (1, 2), (C { 0, 100, 0 })) << "the active slot, stopped";
    EXPECT_EQ (pad (2, 1), (C { 0, 0, 0 }));
    EXPECT_EQ (device->colour (29), (C { 64, 0, 127 }));
    EXPECT_EQ (device->colour (96), (C { 16, 8, 0 }));
    EXPECT_EQ (device->colour (97), (C { 0, 0, 0 }));
}

TEST_F (LaunchpadControllerTest, RecorderButtonsFollowTheStateOnEachModel)
{
    seq.recorderState = 3;
    connect (Model::proMk3);
    finishAnimation();
    tick();
    EXPECT_EQ (device->colour (10), (C { 127, 0, 0 }));
    EXPECT_EQ (device->colour (20), (C { 0, 90, 0 }));
    EXPECT_EQ (device->colour (95), (C { -1, -1, -1 })) << "a Pro MK3 has no 95 to light";

    // The blink follows the number of ticks since the connection, so a tick added or removed above
    // can turn the bright and dim checks around.
    tick();
    tick();
    EXPECT_EQ (device->colour (10), (C { 20, 0, 0 })) << "they blink together";
    EXPECT_EQ (device->colour (20), (C { 0, 10, 0 }));
    controller.reset();
    device.reset();

    seq.recorderState = 5;
    connect (Model::x);
    finishAnimation();
    tick();
    EXPECT_EQ (device->colour (95), (C { 0, 100, 0 }));
    EXPECT_EQ (device->colour (10), (C { -1, -1, -1 }));
}

TEST_F (LaunchpadControllerTest, AnIdleStoppedDeviceStaysSilentAndAFrameAtMostPerTick)
{
    connect();
    finishAnimation();
    // The first tick after the animation draws the pages. It must come before the clear, or that
    // frame would count as traffic from an idle device.
    tick();
    device->clearReceived();

    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE (device->received().empty());

    seq.playing = true;
    for (int i = 0; i < 10; ++i)
    {
        // Both values change on every pass, so every tick has something new to draw and exactly
        // one frame is due.
        seq.beatPhase = i / 10.0;
        seq.playStep = i + 1;
        device->clearReceived();
        tick();
        int frames = 0;
        for (const auto& m : device->received())
            frames += m.bytes.size() == 328 ? 1 : 0;
        EXPECT_EQ (frames, 1) << i;
    }
    expectAllSentOnMessageThread (*device);
}

TEST_F (LaunchpadControllerTest, AnimationsShowTheFace)
{
    connect();

    // Connect animation: five frames on, four off.
    tick();
    EXPECT_EQ (pad (2, 0), (C { 100, 90, 0 }));
    EXPECT_EQ (pad (0, 0), (C { 0, 0, 0 }));
    // The first tick drew frame 0, so this loop ends on frame 5, the first of the dark ones.
    for (int i = 1; i < 6; ++i)
        tick();
    EXPECT_EQ (pad (2, 0), (C { 0, 0, 0 }));

    // A generation during the connect animation does not restart it.
    seq.generation = 1;
    for (int i = 6; i < 28; ++i)
        tick();
    EXPECT_FALSE (controller->isAnimating());

    // A generation from elsewhere starts the short one: first pixels at frame 3, whole at 8.
    tick();
    seq.generation = 2;
    // The count is only compared during a tick, so this one both notices the change and draws
    // frame 0, in which (3, 5) is still dark.
    tick();
    EXPECT_TRUE (controller->isAnimating());
    EXPECT_EQ (pad (3, 5), (C { 0, 0, 0 }));
    tick();
    tick();
    tick();
    EXPECT_EQ (pad (3, 5), (C { 100, 90, 0 }));
    EXPECT_EQ (pad (0, 2), (C { 0, 0, 0 }));
    for (int i = 4; i < 9; ++i)
        tick();
    EXPECT_EQ (pad (0, 2), (C { 100, 90, 0 }));
    // Frames 9 to 12 complete the short animation, 13 frames counting frame 0.
    for (int i = 9; i < 13; ++i)
        tick();
    EXPECT_FALSE (controller->isAnimating());
}
} // namespace
