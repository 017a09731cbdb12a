// The host-visible parameter set and the parameter classes, checked through a real parameter tree
// on a minimal processor: what a host sees by index, ID, name, hint, flags, ranges, defaults and
// texts.

#include "core/ParameterClasses.h"
#include "tests/support/MinimalProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{

// The smallest processor that can own a parameter tree built from the layout.
class LayoutHostProcessor : public quirntest::MinimalProcessor
{
public:
    // The base class is built before the tree, so the tree can register the layout's parameters on
    // this processor. The processor's own getParameters() then lists them in layout order. The
    // null argument means there is no undo manager.
    LayoutHostProcessor() : tree (*this, nullptr, "Parameters", quirn::buildParameterLayout()) {}

    const juce::String getName() const override { return "LayoutHost"; }

    juce::AudioProcessorValueTreeState tree;
};

// Most-derived class first: the plug-in's classes derive from the framework's.
std::string classOf (const juce::AudioProcessorParameter* p)
{
    // The first matching cast decides the name, so moving a framework class above a class derived
    // from it would swallow the derived one and shift the counts. A null pointer fails each cast
    // and ends as "unexpected".
    if (dynamic_cast<const quirn::TextInt*> (p) != nullptr)              return "TextInt";
    if (dynamic_cast<const quirn::TextFloat*> (p) != nullptr)            return "TextFloat";
    if (dynamic_cast<const quirn::TextBool*> (p) != nullptr)             return "TextBool";
    if (dynamic_cast<const quirn::NonAutoChoice*> (p) != nullptr)        return "NonAutoChoice";
    if (dynamic_cast<const quirn::NonAutomatableInt*> (p) != nullptr)    return "NonAutomatableInt";
    if (dynamic_cast<const quirn::NonAutomatableBool*> (p) != nullptr)   return "NonAutomatableBool";
    if (dynamic_cast<const juce::AudioParameterBool*> (p) != nullptr)    return "AudioParameterBool";
    if (dynamic_cast<const juce::AudioParameterChoice*> (p) != nullptr)  return "AudioParameterChoice";
    // Plain framework integer and float parameters have no case here, so adding one to the layout
    // shows up as "unexpected" and breaks the class count instead of passing unnoticed.
    return "unexpected";
}

// One processor serves the whole suite. The tests only read from it, and they must stay that way:
// checks on current values, such as DefaultTexts, rely on each parameter still holding its
// default, whatever order the tests run in.
class ParameterSet : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // JUCE's message manager has to exist before the processor, because the parameter tree
        // starts a timer when it is built.
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<LayoutHostProcessor>();
    }

    static void TearDownTestSuite()
    {
        // Teardown runs in the reverse order of setup, so the tree and its timer are gone before
        // JUCE shuts down. Resetting here also keeps both objects from living on until static
        // destruction, where the order is harder to control.
        processor.reset();
        juceInit.reset();
    }

    // This is the list a host walks by index. The reference points into the shared processor, so
    // it is valid only between suite setup and teardown.
    static const juce::Array<juce::AudioProcessorParameter*>& all() { return processor->getParameters(); }

    // The result is null for an unknown ID, which is why callers assert on it before they use it.
    static juce::RangedAudioParameter* find (const juce::String& id) { return processor->tree.getParameter (id); }

    static juce::String idAt (int index)
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (all()[index]))
            return p->getParameterID();
        return "<none>";
    }

    // The text a host gets for a plain value of the parameter's range.
    static juce::String textForPlain (const juce::RangedAudioParameter& p, float plain, int maximumLength = 0)
    {
        // The conversion applies the parameter's own start, end and skew. For "scale", plain 13 in
        // 0..34 becomes 13/34, about 0.382, and getText has to turn that back into the name at
        // index 13. A length of 0 leaves the text uncut.
        return p.getText (p.convertTo0to1 (plain), maximumLength);
    }

    // GoogleTest makes a new fixture object for each test, so the shared objects are static; as
    // plain members they would be rebuilt every time.
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    static std::unique_ptr<LayoutHostProcessor> processor;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> ParameterSet::juceInit;
std::unique_ptr<LayoutHostProcessor> ParameterSet::processor;

// Position 0 is output 1. Channel and transpose IDs count outputs from 1 and look up [i - 1],
// while mute IDs count from 0 and look up [i], so the order here must match both.
const char* const outputNames[] = { "Quirn A", "Quirn B", "Chords", "Bass" };

//==================================================================================================
TEST_F (ParameterSet, PublishesAllParametersWithTheirClassCounts)
{
    // The class counts below add up to this number: 16 + 2 + 15 + 1 + 34 + 2 + 49 + 7 = 126. A new
    // parameter needs this total, its class count and the unique ID count raised together.
    ASSERT_EQ (all().size(), 126);

    std::map<std::string, int> counts;
    // A set keeps one copy of a repeated ID, so two parameters sharing an ID would leave it
    // smaller than 126.
    std::set<juce::String> idsSeen;

    for (auto* p : all())
    {
        ++counts[classOf (p)];
        idsSeen.insert (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    }

    const std::map<std::string, int> expected {
        { "AudioParameterBool", 16 }, { "NonAutomatableBool", 2 }, { "AudioParameterChoice", 15 },
        { "NonAutoChoice", 1 },       { "TextInt", 34 },           { "NonAutomatableInt", 2 },
        { "TextFloat", 49 },          { "TextBool", 7 },
    };
    // The maps must match in both directions: a class name that is not expected adds a key and
    // fails, just as a wrong count does.
    EXPECT_EQ (counts, expected);
    EXPECT_EQ (idsSeen.size(), 126u) << "parameter IDs must be unique";
}

TEST_F (ParameterSet, HostOrderFollowsTheTable)
{
    // The cases pin the edges of the families, so an insertion or removal moves at least the
    // entries after it. For example, the modulation amounts fill 59 to 98 and the first LFO starts
    // right behind them at 99.
    const std::pair<int, const char*> cases[] = {
        { 0, "generate" },       { 7, "mode" },          { 8, "weight" },           { 21, "midiInputEnabled" },
        { 22, "midiOutChannel" }, { 30, "surfaceType" },  { 36, "surfaceConnect" },  { 37, "cpChan1" },
        { 38, "cpTrans1" },      { 39, "cpChan2" },       { 44, "cpTrans4" },        { 45, "seqStepSelect" },
        { 52, "lfoStepMode" },   { 58, "modAmountSel" },  { 59, "modTypeLfo1" },     { 69, "modStepsAT" },
        { 98, "modHarmDensVel" }, { 99, "lfo1Wave" },     { 107, "lfo1StepValue" },  { 108, "lfo2Wave" },
        { 116, "lfo2StepValue" }, { 117, "slideCc" },     { 121, "slotStore" },      { 122, "cpMute0" },
        { 125, "cpMute3" },
    };

    for (auto& [index, id] : cases)
        EXPECT_EQ (idAt (index), id) << "index " << index;
}

TEST_F (ParameterSet, FamiliesAreComposedByTheirRules)
{
    // Output channel and transpose, interleaved per 1-based output number.
    for (int i = 1; i <= 4; ++i)
    {
        const juce::String v (outputNames[i - 1]);
        // Channel and transpose alternate by index, but their version hints run in two separate
        // blocks. Output 3 has its channel at 37 + 4 = 41 with hint 135, and its transpose at 42
        // with hint 139.
        auto* chan = all()[37 + 2 * (i - 1)];
        auto* trans = all()[38 + 2 * (i - 1)];

        EXPECT_EQ (idAt (37 + 2 * (i - 1)), "cpChan" + juce::String (i));
        // getName takes a maximum length; 256 is far longer than these names, so the comparison
        // sees the full text.
        EXPECT_EQ (chan->getName (256), v + " Output Channel");
        EXPECT_EQ (chan->getVersionHint(), 132 + i);
        EXPECT_EQ (chan->getCurrentValueAsText(), juce::String (i)) << "channel defaults to its output number";

        EXPECT_EQ (idAt (38 + 2 * (i - 1)), "cpTrans" + juce::String (i));
        EXPECT_EQ (trans->getName (256), v + " Transpose");
        EXPECT_EQ (trans->getVersionHint(), 136 + i);
        // Normalised 0 and 1 are the two ends of the range, so these two texts also pin the
        // transpose range to -36..36.
        EXPECT_EQ (trans->getText (0.0f, 0), "-36");
        EXPECT_EQ (trans->getText (1.0f, 0), "36");
    }

    // Modulation amounts: row 59 + 4t + s (0-based).
    const char* const targets[] = { "Type", "Density", "Steps", "Offset", "Accent", "Gate", "Root", "Scale", "Weight", "HarmDens" };
    const char* const sources[] = { "Lfo1", "Lfo2", "AT", "Vel" };

    for (int t = 0; t < 10; ++t)
    {
        for (int s = 0; s < 4; ++s)
        {
            // The target is the outer step and the source the inner one. Target 1 with source 2
            // gives 59 + 4 + 2 = 65, "modDensityAT"; the last pair, 9 and 3, gives 59 + 36 + 3 =
            // 98, "modHarmDensVel".
            const int index = 59 + 4 * t + s;
            auto* p = all()[index];
            EXPECT_EQ (idAt (index), juce::String ("mod") + targets[t] + sources[s]);
            EXPECT_EQ (p->getName (256), juce::String ("Mod ") + targets[t] + " " + sources[s]);
            // The forty amounts share a single hint, unlike the other families here, whose hints
            // rise by one from member to member.
            EXPECT_EQ (p->getVersionHint(), 40);
            EXPECT_EQ (classOf (p), "TextFloat");
        }
    }

    // The LFOs: nine members each, hints 50..58 and 80..88.
    const std::pair<const char*, const char*> members[] = {
        { "Wave", "Wave" },     { "Sync", "Sync" },     { "Div", "Div" },
        { "RateHz", "Rate Hz" }, { "Depth", "Depth" },   { "Shape", "Shape" },
        { "Retrig", "Retrigger" }, { "StepSelect", "Step Select" }, { "StepValue", "Step Value" },
    };

    for (int n = 1; n <= 2; ++n)
    {
        for (int m = 0; m < 9; ++m)
        {
            // Each LFO takes nine consecutive rows. The last member of the second one is 99 + 9 +
            // 8 = 116, "lfo2StepValue", with hint 80 + 8 = 88.
            const int index = 99 + 9 * (n - 1) + m;
            auto* p = all()[index];
            EXPECT_EQ (idAt (index), "lfo" + juce::String (n) + members[m].first);
            EXPECT_EQ (p->getName (256), "LFO" + juce::String (n) + " " + members[m].second);
            EXPECT_EQ (p->getVersionHint(), (n == 1 ? 50 : 80) + m) << idAt (index);
        }
    }

    // Mutes, by 0-based output index.
    for (int i = 0; i < 4; ++i)
    {
        auto* p = all()[122 + i];
        // The number in a mute ID is one less than the one in the channel ID of the same output:
        // "cpMute2" and "cpChan3" both belong to "Chords".
        EXPECT_EQ (idAt (122 + i), "cpMute" + juce::String (i));
        EXPECT_EQ (p->getName (256), juce::String (outputNames[i]) + " Mute");
        EXPECT_EQ (p->getVersionHint(), 148 + i);
    }
}

TEST_F (ParameterSet, NamesAndVersionHints)
{
    struct Case { const char* id; const char* name; int hint; };
    const Case cases[] = {
        { "generate",          "Generate",                 1 },
        { "weight",            "Weight",                   122 },
        { "cpView",            "Counterpoint Voice",       123 },
        { "harmDensity",       "Harmonic Density",         124 },
        { "midiInputEnabled",  "MIDI Input",               36 },
        { "midiOutChannel",    "MIDI Output Channel",      146 },
        { "randomizeCpQuirn",  "Randomize Quirn Voice",    126 },
        { "surfaceType",       "Control Surface Type",     129 },
        { "gridVariBright",    "Grid Variable Brightness", 131 },
        { "midiOutIndex",      "MIDI Output Device",       141 },
        { "surfaceConnect",    "Control Surface Connect",  143 },
        { "cpChan1",           "Quirn A Output Channel",   133 },
        { "cpTrans3",          "Chords Transpose",         139 },
        { "seqVel",            "Seq Selected Accent",      25 },
        { "lfoStepMode",       "LFO Step Mode",            125 },
        { "stepJitter",        "Step Jitter",              30 },
        { "modAmountSel",      "Mod Selected Amount",      35 },
        { "lfo1RateHz",        "LFO1 Rate Hz",             53 },
        { "lfo2StepValue",     "LFO2 Step Value",          88 },
        { "slideCc",           "CC on Slide",              144 },
        { "slideCcNum",        "Slide CC Number",          145 },
        { "slotBank",          "Slot Bank",                120 },
        { "slotStore",         "Store Slot",               147 },
        { "cpMute2",           "Chords Mute",              150 },
    };

    for (auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->getName (256), c.name) << c.id;
        // JUCE uses the version hint to order parameters in Audio Unit builds, so changing the
        // hint of a published parameter can upset automation in saved host sessions.
        EXPECT_EQ (p->getVersionHint(), c.hint) << c.id;
        // Units are part of the value text, as in "1.00 Hz", so the label stays empty. A host that
        // prints the label after the text would otherwise show the unit twice.
        EXPECT_EQ (p->getLabel(), "") << c.id;
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter) << c.id;
    }
}

TEST_F (ParameterSet, ExactlyNineAreHiddenFromAutomation)
{
    std::set<juce::String> hidden;

    for (int i = 0; i < all().size(); ++i)
        if (! all()[i]->isAutomatable())
            hidden.insert (idAt (i));

    // The sets are compared whole, so a parameter that becomes hidden fails the test as surely as
    // one that stops being hidden. The order of the IDs here does not matter.
    const std::set<juce::String> expected { "midiOutChannel", "slideCcNum", "surfaceType", "gridVariBright",
                                            "surfaceConnect", "gridRotation", "gridBgLevel", "midiOutIndex",
                                            "surfaceDevIndex" };
    EXPECT_EQ (hidden, expected);
}

TEST_F (ParameterSet, SteppedExactlyForTheSwitches)
{
    int switches = 0;

    for (auto* p : all())
    {
        const auto cls = classOf (p);
        const bool isSwitchClass = cls == "AudioParameterBool" || cls == "TextBool" || cls == "NonAutomatableBool";
        // The check works both ways: a switch class must report itself as boolean and the other
        // classes must not. A two-entry choice such as "surfaceType" is therefore not a switch.
        EXPECT_EQ (p->isBoolean(), isSwitchClass) << p->getName (256);
        switches += p->isBoolean() ? 1 : 0;
    }

    // This is the sum of the three switch classes in the class count: 16 + 7 + 2.
    EXPECT_EQ (switches, 25);
}

TEST_F (ParameterSet, ClassBehaviour)
{
    // The step count of an integer parameter is end - start + 1, so -36..36 gives 73 and -100..100
    // gives 201.
    struct Case { const char* id; bool automatable; bool boolean; bool discrete; int steps; };
    const Case cases[] = {
        { "type",           true,  false, true,  16 },
        { "cpTrans1",       true,  false, true,  73 },
        { "modAmountSel",   true,  false, true,  201 },
        { "gridRotation",   false, false, true,  4 },
        { "cpMute0",        true,  true,  true,  2 },
        { "lfo1Sync",       true,  true,  true,  2 },
        { "midiOutChannel", false, false, false, 16 },
        { "slideCcNum",     false, false, false, 128 },
        { "surfaceType",    false, false, true,  2 },
        { "surfaceConnect", false, true,  true,  2 },
    };

    for (auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->isAutomatable(), c.automatable) << c.id;
        EXPECT_EQ (p->isBoolean(), c.boolean) << c.id;
        // Discreteness and step count are checked apart because one does not follow from the
        // other: "midiOutChannel" reports 16 steps and "slideCcNum" 128, yet neither reports
        // itself as discrete.
        EXPECT_EQ (p->isDiscrete(), c.discrete) << c.id;
        EXPECT_EQ (p->getNumSteps(), c.steps) << c.id;
    }

    // The float parameters stay continuous and automatable.
    for (auto* id : { "stepJitter", "modTypeLfo1", "lfo2RateHz", "lfo1StepValue" })
    {
        auto* p = find (id);
        ASSERT_NE (p, nullptr) << id;
        EXPECT_TRUE (p->isAutomatable()) << id;
        EXPECT_FALSE (p->isDiscrete()) << id;
        EXPECT_FALSE (p->isBoolean()) << id;
    }
}

TEST_F (ParameterSet, RangesAndDefaults)
{
    // The default is written as a plain value in the parameter's own units, not as the normalised
    // value that the framework stores.
    struct Case { const char* id; float start, end, interval, skew, def; };
    const Case cases[] = {
        { "type",           1.0f,   16.0f,  1.0f,  1.0f, 11.0f },
        { "gate",           1.0f,   200.0f, 1.0f,  1.0f, 100.0f },
        { "transpose",      -36.0f, 48.0f,  1.0f,  1.0f, 0.0f },
        { "cpTrans2",       -36.0f, 36.0f,  1.0f,  1.0f, 0.0f },
        { "octaveLow",      -1.0f,  2.0f,   1.0f,  1.0f, -1.0f },
        { "octaveHigh",     -1.0f,  2.0f,   1.0f,  1.0f, 2.0f },
        { "gridBgLevel",    1.0f,   14.0f,  1.0f,  1.0f, 7.0f },
        { "slideCcNum",     0.0f,   127.0f, 1.0f,  1.0f, 102.0f },
        { "slotBank",       1.0f,   8.0f,   1.0f,  1.0f, 1.0f },
        { "lfo1Sync",       0.0f,   1.0f,   1.0f,  1.0f, 1.0f },
        { "lfo2Sync",       0.0f,   1.0f,   1.0f,  1.0f, 0.0f },
        { "stepJitter",     0.0f,   100.0f, 1.0f,  1.0f, 0.0f },
        { "modScaleAT",     -100.0f, 100.0f, 1.0f, 1.0f, 0.0f },
        { "lfo1RateHz",     0.01f,  30.0f,  0.01f, 0.4f, 1.0f },
        { "lfo2RateHz",     0.01f,  30.0f,  0.01f, 0.4f, 0.25f },
        { "lfo2Depth",      0.0f,   100.0f, 1.0f,  1.0f, 100.0f },
        { "lfo1Shape",      -100.0f, 100.0f, 1.0f, 1.0f, 0.0f },
        { "lfo2StepValue",  -100.0f, 100.0f, 1.0f, 1.0f, -100.0f },
    };

    for (auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        const auto& r = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (r.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (r.interval, c.interval) << c.id;
        // A skew of 1 is a straight line. The LFO rates use 0.4, which gives the low end of
        // 0.01..30 Hz more of the control's travel.
        EXPECT_FLOAT_EQ (r.skew, c.skew) << c.id;
        // The skew is measured from the start of the range, not mirrored around its centre.
        EXPECT_FALSE (r.symmetricSkew) << c.id;
        // The stored default is normalised, so it goes back through the range first: "type" holds
        // (11 - 1) / 15, which converts to 11.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), c.def, 1.0e-6f) << c.id;
    }
}

TEST_F (ParameterSet, DefaultTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        // Own text converters.
        { "type", "11" },            { "rootNote", "C" },          { "scale", "Major" },
        { "cpView", "Quirn" },       { "gridRotation", "0 degrees" }, { "lfoStepMode", "Fixed" },
        { "lfo1Sync", "Sync" },      { "lfo2Sync", "Free" },       { "lfo1RateHz", "1.00 Hz" },
        { "lfo2RateHz", "0.25 Hz" }, { "lfo1Depth", "100%" },      { "lfo1StepValue", "-100" },
        { "modTypeLfo1", "0" },      { "cpMute0", "Unmuted" },     { "modAmountSel", "0" },
        { "stepJitter", "0%" },      { "cpChan4", "4" },
        // Framework texts.
        { "mode", "Algo" },          { "beatDivision", "1/16" },   { "autoGenDiv", "1" },
        { "lfo2Div", "1" },          { "surfaceType", "Launchpad" }, { "seqGate", "medium" },
        { "seqOctave", "0" },        { "midiOutChannel", "1" },    { "slideCcNum", "102" },
        { "randomizeNotes", "On" },  { "generate", "Off" },        { "lfo1Retrig", "On" },
        { "lfo2Retrig", "Off" },     { "surfaceConnect", "Off" },
    };

    for (auto& [id, text] : cases)
    {
        auto* p = find (id);
        ASSERT_NE (p, nullptr) << id;
        // Two routes must give the same text: the declared default converted on request, and the
        // value the parameter holds now. The second also shows that a newly built tree starts at
        // its defaults.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 0), text) << id;
        EXPECT_EQ (p->getCurrentValueAsText(), text) << id;
    }
}

TEST_F (ParameterSet, ChoiceLists)
{
    // A choice is stored by its position, so the order matters as much as the words. Inserting an
    // entry or changing the order would make the same stored position mean another division.
    const juce::StringArray divisions { "1/64", "1/48", "1/32", "1/24", "1/16", "1/12", "1/8", "1/6",
                                        "3/16", "1/4",  "5/16", "1/3",  "3/8",  "1/2",  "3/4", "1",
                                        "1.5",  "2",    "3",    "4",    "6",    "8",    "16",  "32" };

    for (auto* id : { "beatDivision", "autoGenDiv", "lfo1Div", "lfo2Div" })
    {
        // The cast gives null both for an unknown ID and for a parameter that is not a choice, so
        // the assertion below covers the two cases at once.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (find (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, divisions) << id;
    }

    const std::pair<const char*, juce::StringArray> lists[] = {
        { "surfaceType",     { "monome", "Launchpad" } },
        { "modSourceSelect", { "LFO 1", "LFO 2", "Aftertouch", "Velocity" } },
        { "modTargetSelect", { "Type", "Density", "Steps", "Offset", "Accent", "Gate", "Root", "Scale", "Weight", "Harm.Dens" } },
        { "lfo2Wave",        { "Sine", "Ramp Up", "Ramp Down", "Triangle", "Square", "Random", "Drunk", "Sequencer" } },
        { "seqOctave",       { "-1", "0", "+1", "+2" } },
    };

    for (auto& [id, expected] : lists)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (find (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, expected) << id;
    }
}

//==================================================================================================
// Value to text. Plain values go through the parameter's own range, as the host's would.

TEST_F (ParameterSet, ValueTexts)
{
    struct Case { const char* id; float normalised; int maximumLength; const char* text; };
    // Each normalised value is mapped through the range and then rounded. For "modAmountSel",
    // 0.625 gives -100 + 200 * 0.625 = 25. For "cpView", 0.24 of 0..2 is 0.48 and rounds to index
    // 0. For "lfo1RateHz", the skew turns 0.5 into 0.5^(1 / 0.4), about 0.177, and 0.01 + 29.99 *
    // 0.177 is about 5.31.
    const Case cases[] = {
        // Signed integer and signed nearest; halves go away from zero (0.4375 -> -12.5, 0.5625 -> 12.5).
        { "modAmountSel",  0.625f,  0, "+25" },
        { "modAmountSel",  0.375f,  0, "-25" },
        { "modAmountSel",  0.4375f, 0, "-13" },
        { "modAmountSel",  0.5625f, 0, "+13" },
        { "modDensityAT",  0.5625f, 0, "+13" },
        { "modDensityAT",  0.498f,  0, "0" },     // -0.4 must not read "-0"
        { "modDensityAT",  0.4375f, 0, "-13" },
        { "lfo1Shape",     0.0f,    0, "-100" },
        { "lfo1Shape",     1.0f,    0, "+100" },
        // Integer rounding: 0.25 and 0.75 of 0..2 are 0.5 and 1.5.
        { "cpView",        0.25f,   0, "Chords" },
        { "cpView",        0.75f,   0, "Bass" },
        { "cpView",        0.24f,   0, "Quirn" },
        { "cpMute1",       0.5f,    0, "Muted" },
        { "cpMute1",       0.49f,   0, "Unmuted" },
        { "lfoStepMode",   1.0f,    0, "Poly" },
        { "lfo2Sync",      1.0f,    0, "Sync" },
        { "gridRotation",  1.0f,    0, "270 degrees" },
        { "rootNote",      1.0f,    0, "B" },
        { "transpose",     0.0f,    0, "-36" },
        { "transpose",     1.0f,    0, "48" },
        // Percent and hertz; the rate shows its skew (half way is about 5.31 Hz, not 15).
        { "lfo1Depth",     0.125f,  0, "13%" },
        { "stepJitter",    1.0f,    0, "100%" },
        { "lfo1RateHz",    1.0f,    0, "30.00 Hz" },
        { "lfo1RateHz",    0.0f,    0, "0.01 Hz" },
        { "lfo1RateHz",    0.5f,    0, "5.31 Hz" },
        // Cut to the host's buffer only when a positive length is given.
        { "lfo1RateHz",    1.0f,    4, "30.0" },
        { "cpMute0",       0.0f,    2, "Un" },
        { "modAmountSel",  0.625f,  1, "+" },
        { "type",          1.0f,    -1, "16" },
    };

    for (auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->getText (c.normalised, c.maximumLength), c.text) << c.id << " at " << c.normalised;
    }
}

TEST_F (ParameterSet, ScaleNamesAndTheirCut)
{
    auto* scale = find ("scale");
    ASSERT_NE (scale, nullptr);

    // The first, middle and last of the 35 entries are sampled, so a name added or dropped between
    // them moves at least one.
    const std::pair<int, const char*> names[] = { { 0, "Major" }, { 17, "Melodic Minor" }, { 34, "Messiaen 7" } };
    for (auto& [index, name] : names)
        EXPECT_EQ (textForPlain (*scale, (float) index), name) << index;

    // The same value is read twice, once with a limit of 3 and once with 0, to show that the cut
    // depends on the length alone.
    EXPECT_EQ (textForPlain (*scale, 13.0f, 3), "Har");
    EXPECT_EQ (textForPlain (*scale, 13.0f, 0), "Harmonic Minor");
}

TEST_F (ParameterSet, OutOfRangeHostValuesAreClamped)
{
    for (auto* id : { "type", "modAmountSel", "scale", "cpMute2", "lfo1RateHz", "lfo2StepValue" })
    {
        auto* p = find (id);
        ASSERT_NE (p, nullptr) << id;
        // Hosts can send values slightly outside 0..1. Such a value must read like the nearest end
        // and must not index past a name table.
        EXPECT_EQ (p->getText (1.7f, 0), p->getText (1.0f, 0)) << id;
        EXPECT_EQ (p->getText (-0.2f, 0), p->getText (0.0f, 0)) << id;
        // Without this check, a converter that ignored its input and always gave one text would
        // pass the two comparisons above.
        EXPECT_NE (p->getText (1.0f, 0), p->getText (0.0f, 0)) << id;
    }
}

//==================================================================================================
// Text to value.

TEST_F (ParameterSet, TextToValue)
{
    struct Case { const char* id; const char* text; float normalised; };
    // The expected result is (plain - start) / (end - start) for ranges without skew. "-40 units"
    // reads as -40 and gives 60 / 200 = 0.3, and "11" for "type" gives 10 / 15. For
    // "gridRotation", the bare "90" is taken as an index, clamped to 3 and so gives 1.0, while "90
    // degrees" matches the text of index 1.
    const Case cases[] = {
        // Note names: case ignored, spaces trimmed; numbers clamped to the range.
        { "rootNote",     "c#",            1.0f / 11.0f },
        { "rootNote",     " B ",           1.0f },
        { "rootNote",     "14",            1.0f },
        { "rootNote",     "-3",            0.0f },
        // Scale names.
        { "scale",        "dorian",        2.0f / 34.0f },
        { "scale",        " harmonic MINOR ", 13.0f / 34.0f },
        { "scale",        "99",            1.0f },
        // Signed integers: the converter's own text and the bare number agree.
        { "modAmountSel", "+30",           0.65f },
        { "modAmountSel", "30",            0.65f },
        { "modAmountSel", "  -40 units",   0.3f },
        { "modAmountSel", "nothing",       0.5f },   // no number reads as 0
        { "modAmountSel", "-250",          0.0f },
        // Voice names.
        { "cpView",       "CHORDS",        0.5f },
        { "cpView",       "bass",          1.0f },
        { "cpView",       "7",             1.0f },
        // A converter text wins; a bare number is a value, not a text.
        { "gridRotation", "90 degrees",    1.0f / 3.0f },
        { "gridRotation", "90",            1.0f },
        { "type",         "11",            10.0f / 15.0f },
        // Two-state texts, the six words and the number fallback.
        { "cpMute0",      "muted",         1.0f },
        { "cpMute0",      "UNMUTED",       0.0f },
        { "cpMute0",      " Muted ",       1.0f },
        { "cpMute0",      "yes",           1.0f },
        { "cpMute0",      "TRUE",          1.0f },
        { "cpMute0",      "off",           0.0f },
        { "cpMute0",      "2",             1.0f },
        { "cpMute0",      "-1",            0.0f },
        { "cpMute0",      "maybe",         0.0f },
        { "lfoStepMode",  "poly",          1.0f },
        { "lfo1Sync",     "free",          0.0f },
        // Floats: leading number, trailing unit ignored, clamped, through the skew.
        { "lfo1RateHz",   "1.5 Hz",        std::pow ((1.5f - 0.01f) / 29.99f, 0.4f) },
        { "lfo1RateHz",   "100",           1.0f },
        { "lfo1RateHz",   "fast",          0.0f },
        { "lfo1RateHz",   "-5",            0.0f },
        { "lfo1Depth",    "40%",           0.4f },
        { "stepJitter",   "  12.5 ",       0.125f },
        { "modTypeLfo1",  "+50",           0.75f },
        { "lfo2StepValue", "-50",          0.25f },
    };

    for (auto& c : cases)
    {
        auto* p = find (c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_NEAR (p->getValueForText (c.text), c.normalised, 1.0e-5f) << c.id << " \"" << c.text << "\"";
    }

    // The table computes its expected value for this text with the skew formula. The literal here
    // checks the same result without it: (1.49 / 29.99)^0.4 is about 0.3009.
    EXPECT_NEAR (find ("lfo1RateHz")->getValueForText ("1.5 Hz"), 0.3009f, 1.0e-4f);
}

TEST_F (ParameterSet, TextsReadBackToTheirValue)
{
    // Every text the integer and switch parameters show parses back to the value it shows.
    for (auto* p : all())
    {
        const auto cls = classOf (p);
        // Float parameters are left out because their texts are rounded and need not read back
        // exactly; the percent converter, for instance, shows 99.5 as "100%".
        if (cls != "TextInt" && cls != "TextBool")
            continue;

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& r = ranged->getNormalisableRange();

        // Both ends are included, so a switch is tried at 0 and 1 and "type" from 1 to 16.
        for (int v = (int) r.start; v <= (int) r.end; ++v)
        {
            const auto normalised = ranged->convertTo0to1 ((float) v);
            // This holds only while the texts within one parameter differ from each other. Two
            // scales with the same name, for example, could not both read back to their own index.
            EXPECT_NEAR (p->getValueForText (p->getText (normalised, 0)), normalised, 1.0e-6f)
                << ranged->getParameterID() << " " << v;
        }
    }
}

//==================================================================================================
// The classes on their own, where the parameter set has no instance of the case.

TEST (ParameterClasses, SwitchWithoutConverterUsesOnOffWords)
{
    // The parameter stands alone, with no processor or tree, since turning values into text and
    // back needs neither. The null argument leaves it without a converter, which brings out the
    // built-in words.
    quirn::TextBool p (juce::ParameterID { "plainSwitch", 1 }, "Plain Switch", 0, nullptr);

    EXPECT_EQ (p.getText (1.0f, 0), "on");
    EXPECT_EQ (p.getText (0.0f, 0), "off");
    // The length limit applies to the built-in words too, not just to a converter's text.
    EXPECT_EQ (p.getText (1.0f, 1), "o");

    // Words are matched with case and outer spaces ignored. Other text is read as a number: "5" is
    // clamped to 1, and "x" holds no number, so it counts as 0.
    const std::pair<const char*, float> parses[] = {
        { "ON", 1.0f }, { " no ", 0.0f }, { "False", 0.0f }, { "Yes", 1.0f }, { "1", 1.0f }, { "5", 1.0f }, { "x", 0.0f },
    };
    for (auto& [text, expected] : parses)
        EXPECT_FLOAT_EQ (p.getValueForText (text), expected) << text;
}

TEST (ParameterClasses, IntegerAndFloatWithoutConverter)
{
    // The range -2..2 spans 4, so a normalised n stands for 4n - 2: 0.375 is -0.5 and 0.625 is
    // 0.5. In the other direction, "1" gives 3 / 4, and "12" is clamped to 2, which gives 1.0.
    quirn::TextInt i (juce::ParameterID { "plainInt", 1 }, "Plain Int", -2, 2, 0, nullptr, true);
    EXPECT_EQ (i.getText (0.0f, 0), "-2");
    EXPECT_EQ (i.getText (0.375f, 0), "-1");  // -0.5 goes away from zero
    EXPECT_EQ (i.getText (0.625f, 0), "1");   // +0.5 as well
    EXPECT_FLOAT_EQ (i.getValueForText ("1"), 0.75f);
    EXPECT_FLOAT_EQ (i.getValueForText ("12"), 1.0f);
    EXPECT_EQ (i.getNumSteps(), 5);

    // An interval of 0 means the range does not snap to steps. Without a converter the text has
    // two decimals, so 0.25 of 0..2 is "0.50", which a limit of 3 cuts to "0.5".
    quirn::TextFloat f (juce::ParameterID { "plainFloat", 1 }, "Plain Float", { 0.0f, 2.0f, 0.0f, 1.0f }, nullptr, 0.5f);
    EXPECT_EQ (f.getText (0.5f, 0), "1.00");
    EXPECT_EQ (f.getText (0.25f, 3), "0.5");
    EXPECT_FLOAT_EQ (f.getValueForText ("1.5"), 0.75f);
}

TEST (ParameterClasses, TextConverters)
{
    namespace pt = quirn::paramtext;

    // The converters are called directly with values that a parameter's range would have clamped
    // first, so their own handling shows. Note names wrap around the octave: -1 and -13 give "B",
    // 13 gives "C#". Scale names and degrees stop at the nearest end. A voice index of -1 does
    // not, and reads "Bass" just as 7 does.
    const std::pair<juce::String, const char*> cases[] = {
        { pt::integer (-36),        "-36" },
        { pt::signedInteger (25),   "+25" },
        { pt::signedInteger (0),    "0" },
        { pt::signedInteger (-40),  "-40" },
        { pt::noteName (-1),        "B" },
        { pt::noteName (-13),       "B" },
        { pt::noteName (13),        "C#" },
        { pt::voiceName (1),        "Chords" },
        { pt::voiceName (-1),       "Bass" },
        { pt::voiceName (7),        "Bass" },
        { pt::scaleName (-1),       "Major" },
        { pt::scaleName (35),       "Messiaen 7" },
        { pt::degrees (2),          "180 degrees" },
        { pt::degrees (9),          "270 degrees" },
        { pt::degrees (-1),         "0 degrees" },
        { pt::fixedPoly (-1),       "Fixed" },
        { pt::freeSync (2),         "Sync" },
        { pt::unmutedMuted (0),     "Unmuted" },
        { pt::percent (99.5f),      "100%" },
        { pt::percent (-0.5f),      "-1%" },
        { pt::signedNearest (0.5f), "+1" },
        { pt::signedNearest (-0.5f), "-1" },
        { pt::signedNearest (-0.4f), "0" },
        { pt::signedNearest (2.5f), "+3" },
        { pt::hertz (0.25f),        "0.25 Hz" },
        { pt::hertz (30.0f),        "30.00 Hz" },
        { pt::hertz (1.005f),       "1.00 Hz" },   // 1.005f is just below 1.005
    };

    for (auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected);
}

} // namespace
