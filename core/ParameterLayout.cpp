// The host-visible parameter set. The creation order below is the host's parameter order and the
// IDs are the host's parameter identities: neither may change once published.

#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"

#include <memory>
#include <vector>

namespace quirn
{

namespace
{
    using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;
    using IntText = std::function<juce::String (int)>;
    using FloatText = std::function<juce::String (float)>;

    // The only list of choices that lives for the whole process: built on first use.
    const juce::StringArray& surfaceTypeChoices()
    {
        // A function-local static is initialised once, even when several threads make the first
        // call together, and the reference handed out stays valid until the process ends.
        static const juce::StringArray choices { "monome", "Launchpad" };
        return choices;
    }

    // Copies the names in table order, so choice index i is divisionNames[i]. The layout's
    // defaults rely on that: index 4 reads "1/16" and index 15 reads "1".
    juce::StringArray makeDivisionChoices()
    {
        juce::StringArray names;

        for (auto* name : ids::divisionNames)
            names.add (name);

        return names;
    }

    // The framework's switch and integer parameters read texts with juce::String::getIntValue,
    // which overflows on some numbers a host may send; these read them as it does, safely.
    juce::AudioParameterBoolAttributes switchTexts()
    {
        // Whole words are tried first, ignoring case, and numbers second. "On" becomes "on" and
        // gives true; "2" is no listed word (-1), so leadingInt gives 2 and the result is true;
        // "abc" gives 0 and so false. The match is exact, so " on" with a leading space counts as
        // no word and also reads as false.
        return juce::AudioParameterBoolAttributes().withValueFromStringFunction ([] (const juce::String& text)
        {
            const auto t = text.toLowerCase();
            const int word = switchWordValue ([&t] (const char* w) { return t == w; });
            return word >= 0 ? word == 1 : leadingInt (text) != 0;
        });
    }

    // The result is limited to the int range and not to the parameter's own: "300" typed for a
    // 0..127 parameter leaves here as 300.
    juce::AudioParameterIntAttributes integerTexts()
    {
        return juce::AudioParameterIntAttributes().withValueFromStringFunction ([] (const juce::String& text) { return leadingInt (text); });
    }

    // Small adders that keep the table below one row per parameter.
    struct Builder
    {
        // Owns the parameters until buildParameterLayout hands them over. Each adder appends one,
        // so the order of the calls is the order of the list.
        ParameterList list;

        void boolean (const juce::String& id, const juce::String& name, bool def, int hint)
        {
            list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, hint }, name, def, switchTexts()));
        }

        // `def` is an index into `choices`, not a text. The same holds for nonAutoChoice.
        void choice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int def, int hint)
        {
            list.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, hint }, name, choices, def));
        }

        // `text` is taken by value and moved on, so a plain function such as pt::integer converts
        // to the std::function once. The parameter is automatable unless the row ends with
        // notAutomatable.
        void textInt (const juce::String& id, const juce::String& name, int lo, int hi, int def, int hint,
                      IntText text, bool automatable = true)
        {
            list.push_back (std::make_unique<TextInt> (juce::ParameterID { id, hint }, name, lo, hi, def,
                                                       std::move (text), automatable));
        }

        // The default comes before the text here but after it in TextFloat's constructor, so the
        // two are swapped on the way through.
        void textFloat (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                        float def, int hint, FloatText text)
        {
            list.push_back (std::make_unique<TextFloat> (juce::ParameterID { id, hint }, name, range,
                                                         std::move (text), def));
        }

        void textBool (const juce::String& id, const juce::String& name, int def, int hint, IntText text)
        {
            list.push_back (std::make_unique<TextBool> (juce::ParameterID { id, hint }, name, def, std::move (text)));
        }

        // Unlike textInt this takes no converter: the value's text is left to the framework, and
        // integerTexts replaces just the reading of texts.
        void nonAutoInt (const juce::String& id, const juce::String& name, int lo, int hi, int def, int hint)
        {
            list.push_back (std::make_unique<NonAutomatableInt> (juce::ParameterID { id, hint }, name, lo, hi, def, integerTexts()));
        }

        void nonAutoBool (const juce::String& id, const juce::String& name, bool def, int hint)
        {
            list.push_back (std::make_unique<NonAutomatableBool> (juce::ParameterID { id, hint }, name, def, switchTexts()));
        }

        void nonAutoChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices,
                            int def, int hint)
        {
            list.push_back (std::make_unique<NonAutoChoice> (juce::ParameterID { id, hint }, name, choices, def));
        }
    };

    // Gives the bare `false` at the end of a textInt row a readable name.
    constexpr bool notAutomatable = false;
} // namespace

// Fills a Builder row by row and then moves its contents into the layout. A row's place in the
// list and its hint, the number given to juce::ParameterID, are independent: "weight" stands ninth
// with hint 122. Adding a parameter also means raising ids::numParameters.
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout()
{
    namespace pt = paramtext;

    const auto divisions = makeDivisionChoices();
    // The four numbers are start, end, interval and skew. A skew of 1 is linear, so the middle of
    // this range is 50.
    const juce::NormalisableRange<float> percentRange { 0.0f, 100.0f, 1.0f, 1.0f };
    const juce::NormalisableRange<float> bipolarRange { -100.0f, 100.0f, 1.0f, 1.0f };
    // A skew below 1 gives the low rates more of the control's travel: the midpoint 0.5 maps to
    // 0.01 + 29.99 * 0.5^(1 / 0.4), about 5.31 Hz, instead of 15 Hz.
    const juce::NormalisableRange<float> rateRange { 0.01f, 30.0f, 0.01f, 0.4f };

    Builder b;
    // Saves reallocations while the rows are added; the list would still grow past this number.
    b.list.reserve ((size_t) ids::numParameters);

    // Generation and playback.
    b.boolean  (ids::generate,          "Generate",                false,      1);
    b.textInt  (ids::type,              "Type",                    1, 16, 11,  2, pt::integer);
    b.textInt  (ids::density,           "Density",                 1, 16, 14,  3, pt::integer);
    b.textInt  (ids::stepCount,         "Step Count",              1, 16, 16,  4, pt::integer);
    b.textInt  (ids::offset,            "Offset",                  0, 15, 0,   5, pt::integer);
    b.textInt  (ids::accent,            "Accent",                  0, 100, 50, 6, pt::integer);
    b.textInt  (ids::gate,              "Gate",                    1, 200, 100, 7, pt::integer);
    b.choice   (ids::mode,              "Mode",                    { "Algo", "Arp", "Bass", "Counterpoint" }, 0, 8);
    b.textInt  (ids::weight,            "Weight",                  1, 16, 8,   122, pt::integer);
    // Three values for the three texts of voiceName; a fourth would read "Bass" as well.
    b.textInt  (ids::cpView,            "Counterpoint Voice",      0, 2, 0,    123, pt::voiceName);
    b.textInt  (ids::harmDensity,       "Harmonic Density",        1, 16, 16,  124, pt::integer);
    b.textInt  (ids::rootNote,          "Root Note",               0, 11, 0,   9, pt::noteName);
    b.boolean  (ids::scaleEnabled,      "Scale Enabled",           false,      10);
    // The top value 34 equals the index at which scaleName clamps, so the two have to change
    // together.
    b.textInt  (ids::scale,             "Scale",                   0, 34, 0,   11, pt::scaleName);
    b.textInt  (ids::transpose,         "Transpose",               -36, 48, 0, 12, pt::integer);
    b.choice   (ids::clockMode,         "Clock Mode",              { "Pattern", "Song", "LFO1", "Gate" }, 0, 13);
    b.choice   (ids::beatDivision,      "Beat Division",           divisions, 4, 14);
    b.textInt  (ids::polymeterReset,    "Polymeter Reset",         0, 16, 0,   15, pt::integer);
    b.choice   (ids::direction,         "Direction",               { "Forward", "Backward", "Pendulum" }, 0, 16);
    b.textInt  (ids::swing,             "Swing",                   0, 100, 0,  17, pt::integer);
    b.boolean  (ids::tieMode,           "Tie Mode",                false,      18);
    b.boolean  (ids::midiInputEnabled,  "MIDI Input",              false,      36);
    b.nonAutoInt (ids::midiOutChannel,  "MIDI Output Channel",     1, 16, 1,   146);
    b.boolean  (ids::randomizeNotes,    "Randomize Notes",         true,       19);
    b.boolean  (ids::randomizeVel,      "Randomize Velocity",      true,       20);
    b.boolean  (ids::randomizeGate,     "Randomize Gate",          true,       21);
    b.boolean  (ids::randomizeOctave,   "Randomize Octave",        true,       22);
    b.boolean  (ids::randomizeCpQuirn,  "Randomize Quirn Voice",   true,       126);
    b.boolean  (ids::randomizeCpChords, "Randomize Chords Voice",  true,       127);
    b.boolean  (ids::randomizeCpBass,   "Randomize Bass Voice",    true,       128);

    // Control surface and direct MIDI output: device settings, not performance controls, so the
    // host does not automate them.
    b.nonAutoChoice (ids::surfaceType,  "Control Surface Type",    surfaceTypeChoices(), 1, 129);
    b.textInt  (ids::gridRotation,      "Grid Rotation",           0, 3, 0,    130, pt::degrees, notAutomatable);
    b.nonAutoBool (ids::gridVariBright, "Grid Variable Brightness", false,     131);
    // The same 1..14 to which applyMonomePreferences limits the stored level.
    b.textInt  (ids::gridBgLevel,       "Grid Background Level",   1, 14, 7,   132, pt::integer, notAutomatable);
    // 0 stands for no port and m for port m - 1, so the maximum of 16 reaches the first sixteen
    // ports of the system's list.
    b.textInt  (ids::midiOutIndex,      "MIDI Output Device",      0, 16, 0,   141, pt::integer, notAutomatable);
    b.textInt  (ids::surfaceDevIndex,   "Control Surface Device",  0, 16, 0,   142, pt::integer, notAutomatable);
    b.nonAutoBool (ids::surfaceConnect, "Control Surface Connect", false,      143);

    // Channel and transpose of each output, interleaved: cpChan1, cpTrans1, cpChan2, ...
    for (int i = 1; i <= ids::numOutputs; ++i)
    {
        // `i` is 1-based to suit cpChan and cpTrans, while the name table starts at 0.
        const juce::String outputName (ids::outputNames[i - 1]);
        // The default channel is the output's own number, so the four outputs start on channels 1
        // to 4. The hints are grouped although the rows alternate: 133..136 for the channels,
        // 137..140 for the transposes.
        b.textInt (ids::cpChan (i),  outputName + " Output Channel", 1, 16, i,  132 + i, pt::integer);
        b.textInt (ids::cpTrans (i), outputName + " Transpose",      -36, 36, 0, 136 + i, pt::integer);
    }

    // Step-cell selectors and the rest of the playback controls.
    b.textInt  (ids::seqStepSelect,     "Seq Step Select",         1, 16, 1,   23, pt::integer);
    b.choice   (ids::seqNote,           "Seq Selected Note",
                { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0, 24);
    b.choice   (ids::seqVel,            "Seq Selected Accent",     { "low", "mid", "high" }, 0, 25);
    b.choice   (ids::seqGate,           "Seq Selected Gate",       { "short", "medium", "long" }, 1, 26);
    // The index is one above the octave it names: index 0 is "-1", and the default index 1 is "0".
    b.choice   (ids::seqOctave,         "Seq Selected Octave",     { "-1", "0", "+1", "+2" }, 1, 27);
    b.boolean  (ids::autoGen,           "Auto Generate",           false,      28);
    b.choice   (ids::autoGenDiv,        "Auto Gen Div",            divisions, 15, 29);
    b.textBool (ids::lfoStepMode,       "LFO Step Mode",           0,          125, pt::fixedPoly);
    b.textFloat (ids::stepJitter,       "Step Jitter",             percentRange, 0.0f, 30, pt::percent);
    // Together with the next row's default of 2, this default opens the full octave range.
    b.textInt  (ids::octaveLow,         "Octave Low",              -1, 2, -1,  31, pt::integer);
    b.textInt  (ids::octaveHigh,        "Octave High",             -1, 2, 2,   32, pt::integer);
    // The order must match ids::modTargetWords, because the index picks the word that forms the
    // amount's ID. The texts may differ from those words: "Harm.Dens" here, "HarmDens" in the ID.
    b.choice   (ids::modTargetSelect,   "Mod Target Select",
                { "Type", "Density", "Steps", "Offset", "Accent", "Gate", "Root", "Scale", "Weight", "Harm.Dens" }, 0, 33);
    // Bound to the order of ids::modSourceWords in the same way: index 2 reads "Aftertouch" and
    // selects "AT".
    b.choice   (ids::modSourceSelect,   "Mod Source Select",       { "LFO 1", "LFO 2", "Aftertouch", "Velocity" }, 0, 34);
    b.textInt  (ids::modAmountSel,      "Mod Selected Amount",     -100, 100, 0, 35, pt::signedInteger);

    // One amount per modulation target and source, target by target.
    for (int t = 0; t < ids::numModTargets; ++t)
        for (int s = 0; s < ids::numModSources; ++s)
            b.textFloat (ids::modAmount (t, s),
                         juce::String ("Mod ") + ids::modTargetWords[t] + " " + ids::modSourceWords[s],
                         bipolarRange, 0.0f, 40, pt::signedNearest);

    // The two LFOs: the same nine members, differing only in the defaults of Sync, RateHz and
    // Retrig. Hints run 50..58 for LFO 1 and 80..88 for LFO 2.
    for (int n = 1; n <= ids::numLfos; ++n)
    {
        const bool first = n == 1;
        const auto prefix = "LFO" + juce::String (n) + " ";
        // `member` counts from 1 to 9. For LFO 2, member 4 gives 58 + 30 - 5 = 83.
        const auto hint = [n] (int member) { return 58 + 30 * (n - 1) - (9 - member); };

        b.choice    (ids::lfo (n, ids::lfoWave), prefix + "Wave",
                     { "Sine", "Ramp Up", "Ramp Down", "Triangle", "Square", "Random", "Drunk", "Sequencer" }, 0, hint (1));
        // LFO 1 starts as "Sync" and LFO 2 as "Free".
        b.textBool  (ids::lfo (n, ids::lfoSync),       prefix + "Sync",        first ? 1 : 0, hint (2), pt::freeSync);
        b.choice    (ids::lfo (n, ids::lfoDiv),        prefix + "Div",         divisions, 15, hint (3));
        b.textFloat (ids::lfo (n, ids::lfoRateHz),     prefix + "Rate Hz",     rateRange, first ? 1.0f : 0.25f, hint (4), pt::hertz);
        b.textFloat (ids::lfo (n, ids::lfoDepth),      prefix + "Depth",       percentRange, 100.0f, hint (5), pt::percent);
        b.textFloat (ids::lfo (n, ids::lfoShape),      prefix + "Shape",       bipolarRange, 0.0f, hint (6), pt::signedNearest);
        b.boolean   (ids::lfo (n, ids::lfoRetrig),     prefix + "Retrigger",   first, hint (7));
        b.textInt   (ids::lfo (n, ids::lfoStepSelect), prefix + "Step Select", 1, 16, 1, hint (8), pt::integer);
        // The default equals step 0 of the ramp that the processor's constructor puts into its LFO
        // step tables (0 / 15 * 200 - 100 = -100), which fits the step selector's default of 1.
        b.textFloat (ids::lfo (n, ids::lfoStepValue),  prefix + "Step Value",  bipolarRange, -100.0f, hint (9), pt::signedNearest);
    }

    // Slide CC and slots.
    b.boolean    (ids::slideCc,         "CC on Slide",             false,      144);
    // 0..127 is the full range of MIDI controller numbers.
    b.nonAutoInt (ids::slideCcNum,      "Slide CC Number",         0, 127, 102, 145);
    b.textInt    (ids::slotBank,        "Slot Bank",               1, 8, 1,    120, pt::integer);
    b.textInt    (ids::slotRecall,      "Slot Recall",             1, 16, 1,   121, pt::integer);
    b.boolean    (ids::slotStore,       "Store Slot",              false,      147);

    // Output mutes, by 0-based output index.
    for (int i = 0; i < ids::numOutputs; ++i)
        b.textBool (ids::cpMute (i), juce::String (ids::outputNames[i]) + " Mute", 0, 148 + i, pt::unmutedMuted);

    // The sections add up as 30 + 7 + 8 + 14 + 40 + 18 + 5 + 4 = 126. The check runs in debug
    // builds alone, so a forgotten update of numParameters goes unnoticed in release builds.
    jassert ((int) b.list.size() == ids::numParameters);
    // The layout moves each unique_ptr out of the range, which leaves null pointers in b.list;
    // nothing may use the list after this.
    return { b.list.begin(), b.list.end() };
}

} // namespace quirn
