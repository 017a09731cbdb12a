/*
 * Drives a real NewProjectAudioProcessor through the calls a host makes and through its Launchpad
 * and monome controllers, then reads the outcome back from parameters, public atomics and getters.
 * The processors are built inside the test bodies, so they are destroyed before the fixture takes
 * down JUCE and the temporary home. Settings are read as a processor is constructed, so a test
 * that needs stored values writes them first. Much of the checking is at the edges, with
 * out-of-range arguments, rounding ties, huge positions and several instances living at once.
 */
#include "core/PluginProcessor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using quirntest::ScopedHome;

// GoogleTest builds a new fixture for each test. Members are constructed in declaration order and
// destroyed in reverse, so JUCE is up before the home exists and outlives it.
struct ProcessorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedHome home;
};

// Gives the value in the parameter's own units, such as 48 for transpose, not the 0 to 1 form
// hosts use. An unknown id yields a null pointer here, so pass only ids that exist.
float rawValue (NewProjectAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

TEST_F (ProcessorTest, FreshInstanceAnswersTheHostQueries)
{
    NewProjectAudioProcessor p;
    EXPECT_EQ (p.getName(), "Quirn");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Index 5 is past the single program, and the name must still come back.
    EXPECT_EQ (p.getProgramName (5), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    // Adding or removing a parameter changes this count, which ManyInstancesLiveAndDieTogether
    // also checks.
    EXPECT_EQ (p.getParameters().size(), 126);
}

TEST_F (ProcessorTest, ConstructionDefaults)
{
    NewProjectAudioProcessor p;
    // The default steps form a straight ramp from -100 to 100 over 16 entries: step i is 200 * i /
    // 15 - 100, so step 1 is about -86.67.
    EXPECT_FLOAT_EQ (p.lfoStepTable[0][0].load(), -100.0f);
    EXPECT_FLOAT_EQ (p.lfoStepTable[1][15].load(), 100.0f);
    EXPECT_NEAR (p.lfoStepTable[0][1].load(), 200.0f / 15.0f - 100.0f, 1e-4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.cpChannels[i].load(), i + 1);
    EXPECT_EQ ((int) p.currentPlayStep, -1);
    EXPECT_TRUE (p.fullRegenerationRequest.load());
    EXPECT_TRUE (p.stepSelectorDirty.load() && p.modSelectorDirty.load() && p.lfoStepSelectorDirty.load());
    EXPECT_EQ (p.exportCounter, 1);
    EXPECT_EQ (p.activeMidiOut.load(), nullptr);
}

TEST_F (ProcessorTest, PrepareToPlayDerivesTheDirectOutputLeadAndWaitInterval)
{
    struct Case { double rate; int block; double leadMs; int waitMs; };
    // The lead is two blocks in milliseconds, at least 5. The wait is the lead less 4 ms, rounded
    // and held to at most 10: 128 samples at 44100 Hz give 5.80, then 1.80, then 2. The last row
    // expects 2000 ms, which is two samples at a rate of 1; dividing by 0.5 would give 4000.
    const Case cases[] = {
        { 48000.0, 512, 21.3333, 10 },   // two blocks = 21.33 ms; 17.33 clamps to 10
        { 44100.0, 128, 5.8050, 2 },     // 5.80 ms; 1.80 rounds to 2
        { 96000.0, 64, 5.0, 1 },         // 1.33 ms is under the 5 ms floor
        { 48000.0, 150, 6.25, 2 },       // 2.25 rounds to 2
        { 0.5, 1, 2000.0, 10 },          // a nonsense rate is not divided by
    };

    NewProjectAudioProcessor p;
    // One processor takes every case in turn, so each prepareToPlay must replace what the previous
    // one derived.
    for (const auto& c : cases)
    {
        p.prepareToPlay (c.rate, c.block);
        EXPECT_NEAR (p.getMidiOutLeadMs(), c.leadMs, 1e-3) << c.rate << "/" << c.block;
        EXPECT_EQ (p.getMidiOutSender().getWaitIntervalMs(), c.waitMs) << c.rate << "/" << c.block;
        EXPECT_EQ (p.midiOutPredictedMs.load(), 0.0);
    }
}

TEST_F (ProcessorTest, WaitIntervalRoundsHalvesToEven)
{
    NewProjectAudioProcessor p;
    // 2 x 270 samples at 96 kHz = 5.625 ms would not tell; pick blocks giving x.5 exactly:
    // 2 x 156 / 48000 = 6.5 ms -> 2.5 -> 2; 2 x 180 / 48000 = 7.5 ms -> 3.5 -> 4.
    p.prepareToPlay (48000.0, 156);
    // Both ties are needed: rounding halves up would give 3 here, while truncating would pass here
    // but give 3 for the next block size.
    EXPECT_EQ (p.getMidiOutSender().getWaitIntervalMs(), 2);
    p.prepareToPlay (48000.0, 180);
    EXPECT_EQ (p.getMidiOutSender().getWaitIntervalMs(), 4);
}

TEST_F (ProcessorTest, BusLayoutsDependOnlyOnTheMainOutput)
{
    NewProjectAudioProcessor p;
    const juce::AudioChannelSet inputs[] = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::quadraphonic(),
                                             juce::AudioChannelSet::disabled() };
    for (const auto& in : inputs)
    {
        // Builds a layout with exactly one input and one output bus, so only the output set
        // differs between the four checks for a given input.
        auto layout = [&] (juce::AudioChannelSet out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.outputBuses.add (out);
            return l;
        };
        EXPECT_TRUE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::stereo())));
        EXPECT_TRUE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::mono())));
        EXPECT_TRUE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::disabled())));
        EXPECT_FALSE (p.isBusesLayoutSupported (layout (juce::AudioChannelSet::quadraphonic())));
    }

    // Having no output bus at all is accepted just as a disabled one is.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.isBusesLayoutSupported (noOutput));
}

TEST_F (ProcessorTest, MonomePreferencesComeFromTheSettingsFile)
{
    {
        NewProjectAudioProcessor p; // no settings file at all
        auto* monome = p.getMonomeController();
        EXPECT_EQ (monome->getRotation(), 2);
        EXPECT_TRUE (monome->getVariBright());
        EXPECT_EQ (monome->getBgLevel(), 7);
    }

    // A switch is a whole number like the others: past the int range it saturates (on), where the
    // framework's reader wraps it to 0 (off).
    struct Case { int storedLevel; int appliedLevel; int storedRotation; int appliedRotation; juce::var storedBright; bool appliedBright; };
    // Levels are held to 1 to 14, so 0 becomes 1 and 20 becomes 14. Rotation keeps two bits: 5 is
    // binary 101 and gives 1, and -1 has all bits set and gives 3. The string is 2 to the power
    // 32, whose low 32 bits are all zero.
    for (auto c : { Case { 0, 1, 5, 1, false, false }, Case { 20, 14, 3, 3, "4294967296", true }, Case { 9, 9, -1, 3, 0, false } })
    {
        home.writeSettings ({ { "monomeBgLevel", c.storedLevel }, { "monomeRotation", c.storedRotation },
                              { "monomeBrightness", c.storedBright } });
        NewProjectAudioProcessor p;
        EXPECT_EQ (p.getMonomeController()->getBgLevel(), c.appliedLevel);
        EXPECT_EQ (p.getMonomeController()->getRotation(), c.appliedRotation); // two lowest bits
        EXPECT_EQ (p.getMonomeController()->getVariBright(), c.appliedBright);
    }
}

TEST_F (ProcessorTest, SettingsFileLivesInTheUsersPelmoFolder)
{
    NewProjectAudioProcessor p;
    EXPECT_EQ (p.getSettingsFile()->getFile().getFullPathName(),
               home.dir.getChildFile ("Pelmo/Quirn/Quirn.settings").getFullPathName());
    // Repeated calls must hand back the same object, not open the file anew.
    EXPECT_EQ (p.getSettingsFile(), p.getSettingsFile());
}

TEST_F (ProcessorTest, SurfaceHooksWriteParametersWithinTheirRanges)
{
    NewProjectAudioProcessor p;
    auto& lp = *p.getLaunchpadController();
    auto& monome = *p.getMonomeController();

    lp.setTranspose (60);
    EXPECT_EQ (rawValue (p, "transpose"), 48.0f);
    monome.setTranspose (-50);
    EXPECT_EQ (rawValue (p, "transpose"), -36.0f);
    lp.setSwing (150);
    EXPECT_EQ (rawValue (p, "swing"), 100.0f);
    monome.setBeatDivision (-3);
    EXPECT_EQ (rawValue (p, "beatDivision"), 0.0f);

    // View 1 selects cpView 0 and the quirn voice, view 2 selects cpView 1, and view 0 selects
    // cpView 2. View 7 is out of range and lands where 0 does.
    for (auto [view, cpView, editVoice] : { std::tuple { 0, 2.0f, 3 }, { 7, 2.0f, 3 }, { 1, 0.0f, 0 }, { 2, 1.0f, 2 } })
    {
        lp.setVoiceView (view);
        EXPECT_EQ (rawValue (p, "cpView"), cpView) << view;
        EXPECT_EQ (p.editView.load().voice, editVoice) << view;
        EXPECT_EQ (p.editView.load().quirnVoice, view == 1) << view;
    }
    // The reverse mapping: a cpView of 1 reads back as view 2.
    p.setParameterValue ("cpView", 1.0f);
    EXPECT_EQ (monome.getVoiceView(), 2);

    // Index -1 reaches the bass switch and 2 the gate switch.
    lp.setRandomize (-1, false);
    EXPECT_EQ (rawValue (p, "randomizeCpBass"), 0.0f);
    lp.setRandomize (2, false);
    EXPECT_EQ (rawValue (p, "randomizeGate"), 0.0f);

    monome.setVoiceMute (2, true);
    EXPECT_EQ (rawValue (p, "cpMute2"), 1.0f);
    monome.setVoiceMute (9, true); // no such parameter: nothing happens

    // Surfaces count banks from 0 and the parameter from 1, so 7 is stored as 8 and reads back as
    // 7 through the other controller. Choosing a bank does not make it active, hence the -1 below.
    monome.setSlotBank (7);
    EXPECT_EQ (rawValue (p, "slotBank"), 8.0f);
    EXPECT_EQ (lp.getSlotBank(), 7);
    EXPECT_EQ (lp.getActiveSlotBank(), -1);
    EXPECT_EQ (monome.getActiveSlot(), -1);

    // Both surfaces add to one counter, so neither request hides the other.
    monome.requestGenerate();
    lp.requestGenerate();
    EXPECT_EQ (p.generateRequestCount.load(), 2);
}

TEST_F (ProcessorTest, BeatPhaseIsTheFractionOfTheBeatPosition)
{
    NewProjectAudioProcessor p;
    auto& monome = *p.getMonomeController();
    // The phase is the position minus its floor, so -0.25 gives -0.25 - (-1) = 0.75. From 2 to the
    // power 52 upwards a double has no fraction, and -1e300 would overflow any integer conversion.
    for (auto [position, phase] : { std::pair { -0.25, 0.75 }, { 3.5, 0.5 }, { 0.0, 0.0 }, { 4503599627370496.0, 0.0 },
                                    { -1e300, 0.0 } })
    {
        p.beatPosition = position;
        EXPECT_DOUBLE_EQ (monome.getBeatPhase(), phase) << position;
    }
}

TEST_F (ProcessorTest, ProcessBlockPassesAudioAndDropsIncomingMidi)
{
    NewProjectAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> audio (2, 64);
    // Every sample differs within and across channels (sample 5 is 0.005 on the left and 1.005 on
    // the right), so swapped channels or shifted samples would show.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            audio.setSample (ch, i, (float) (ch * 1000 + i) * 0.001f);
    const juce::AudioBuffer<float> before (audio);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 10);
    p.processBlock (audio, midi);

    // Empty means that neither incoming event survived and that this block added none of its own.
    EXPECT_TRUE (midi.isEmpty());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ (audio.getSample (ch, i), before.getSample (ch, i));
}

// Instances in one process share nothing a host can see: each keeps its own values, and one
// going away leaves the others playing.
TEST_F (ProcessorTest, ManyInstancesLiveAndDieTogether)
{
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        std::vector<std::unique_ptr<NewProjectAudioProcessor>> alive;
        for (int i = 0; i < 6; ++i)
            alive.push_back (std::make_unique<NewProjectAudioProcessor>());
        // Destroys an instance from the middle while its neighbours live on, then a new one brings
        // the count back to six.
        alive.erase (alive.begin() + 2);
        alive.push_back (std::make_unique<NewProjectAudioProcessor>());

        // All values are set before any is checked. Were the parameter shared, every instance
        // would then read 5, the last value written.
        for (size_t i = 0; i < alive.size(); ++i)
        {
            auto* transpose = alive[i]->parameters.getParameter ("transpose");
            // The host call takes a normalised value, so the plain semitone number is converted
            // first.
            transpose->setValueNotifyingHost (transpose->convertTo0to1 ((float) i));
            alive[i]->prepareToPlay (48000.0, 64);
        }
        for (size_t i = 0; i < alive.size(); ++i)
        {
            // The buffer is reused, so it is emptied to keep one instance's output from becoming
            // the next one's input.
            midi.clear();
            alive[i]->processBlock (audio, midi);
            EXPECT_EQ (alive[i]->getParameters().size(), 126);
            EXPECT_EQ (rawValue (*alive[i], "transpose"), (float) i) << "instance " << i;
        }
    }
}
} // namespace
