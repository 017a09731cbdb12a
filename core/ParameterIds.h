#pragma once

// String IDs of the host-visible parameters and the rules that compose the IDs of the parameter
// families. An ID, once published, must never change: the host derives its numeric parameter id
// from the string, and saved automation and saved state refer to it.

#include <juce_core/juce_core.h>

namespace quirn
{
namespace ids
{
    // Generation and playback.
    inline constexpr const char* generate          = "generate";
    inline constexpr const char* type              = "type";
    inline constexpr const char* density           = "density";
    inline constexpr const char* stepCount         = "stepCount";
    inline constexpr const char* offset            = "offset";
    inline constexpr const char* accent            = "accent";
    inline constexpr const char* gate              = "gate";
    inline constexpr const char* mode              = "mode";
    inline constexpr const char* weight            = "weight";
    inline constexpr const char* cpView            = "cpView";
    inline constexpr const char* harmDensity       = "harmDensity";
    inline constexpr const char* rootNote          = "rootNote";
    inline constexpr const char* scaleEnabled      = "scaleEnabled";
    inline constexpr const char* scale             = "scale";
    inline constexpr const char* transpose         = "transpose";
    inline constexpr const char* clockMode         = "clockMode";
    inline constexpr const char* beatDivision      = "beatDivision";
    inline constexpr const char* polymeterReset    = "polymeterReset";
    inline constexpr const char* direction         = "direction";
    inline constexpr const char* swing             = "swing";
    inline constexpr const char* tieMode           = "tieMode";
    inline constexpr const char* midiInputEnabled  = "midiInputEnabled";
    inline constexpr const char* midiOutChannel    = "midiOutChannel";
    inline constexpr const char* randomizeNotes    = "randomizeNotes";
    inline constexpr const char* randomizeVel      = "randomizeVel";
    inline constexpr const char* randomizeGate     = "randomizeGate";
    inline constexpr const char* randomizeOctave   = "randomizeOctave";
    inline constexpr const char* randomizeCpQuirn  = "randomizeCpQuirn";
    inline constexpr const char* randomizeCpChords = "randomizeCpChords";
    inline constexpr const char* randomizeCpBass   = "randomizeCpBass";

    // Control surface and direct MIDI output.
    inline constexpr const char* surfaceType       = "surfaceType";
    inline constexpr const char* gridRotation      = "gridRotation";
    inline constexpr const char* gridVariBright    = "gridVariBright";
    inline constexpr const char* gridBgLevel       = "gridBgLevel";
    inline constexpr const char* midiOutIndex      = "midiOutIndex";
    inline constexpr const char* surfaceDevIndex   = "surfaceDevIndex";
    inline constexpr const char* surfaceConnect    = "surfaceConnect";

    // Step-cell selectors, auto generation, jitter and octave range.
    inline constexpr const char* seqStepSelect     = "seqStepSelect";
    inline constexpr const char* seqNote           = "seqNote";
    inline constexpr const char* seqVel            = "seqVel";
    inline constexpr const char* seqGate           = "seqGate";
    inline constexpr const char* seqOctave         = "seqOctave";
    inline constexpr const char* autoGen           = "autoGen";
    inline constexpr const char* autoGenDiv        = "autoGenDiv";
    inline constexpr const char* lfoStepMode       = "lfoStepMode";
    inline constexpr const char* stepJitter        = "stepJitter";
    inline constexpr const char* octaveLow         = "octaveLow";
    inline constexpr const char* octaveHigh        = "octaveHigh";

    // Modulation-amount selectors.
    inline constexpr const char* modTargetSelect   = "modTargetSelect";
    inline constexpr const char* modSourceSelect   = "modSourceSelect";
    inline constexpr const char* modAmountSel      = "modAmountSel";

    // Slide CC and slots.
    inline constexpr const char* slideCc           = "slideCc";
    inline constexpr const char* slideCcNum        = "slideCcNum";
    inline constexpr const char* slotBank          = "slotBank";
    inline constexpr const char* slotRecall        = "slotRecall";
    inline constexpr const char* slotStore         = "slotStore";

    //==============================================================================================
    // Families.

    inline constexpr int numOutputs = 4;

    /** Output names in output order; the prefixes of the channel, transpose and mute names. */
    inline constexpr const char* outputNames[numOutputs] = { "Quirn A", "Quirn B", "Chords", "Bass" };

    inline constexpr int numModTargets = 10;
    inline constexpr int numModSources = 4;

    /** The words that compose the modulation-amount IDs, in the order of the target and
        source selector choices. */
    inline constexpr const char* modTargetWords[numModTargets] = { "Type", "Density", "Steps", "Offset", "Accent",
                                                                   "Gate", "Root", "Scale", "Weight", "HarmDens" };
    inline constexpr const char* modSourceWords[numModSources] = { "Lfo1", "Lfo2", "AT", "Vel" };

    inline constexpr int numLfos = 2;

    /** Suffixes of the LFO family: "lfo" + LFO number (1 or 2) + suffix. */
    inline constexpr const char* lfoWave       = "Wave";
    inline constexpr const char* lfoSync       = "Sync";
    inline constexpr const char* lfoDiv        = "Div";
    inline constexpr const char* lfoRateHz     = "RateHz";
    inline constexpr const char* lfoDepth      = "Depth";
    inline constexpr const char* lfoShape      = "Shape";
    inline constexpr const char* lfoRetrig     = "Retrig";
    inline constexpr const char* lfoStepSelect = "StepSelect";
    inline constexpr const char* lfoStepValue  = "StepValue";

    /** "cpChan1".."cpChan4": the MIDI channel of output number 1..4 (1-based). */
    inline juce::String cpChan (int outputNumber)    { return "cpChan" + juce::String (outputNumber); }

    /** "cpTrans1".."cpTrans4": the transpose of output number 1..4 (1-based). */
    inline juce::String cpTrans (int outputNumber)   { return "cpTrans" + juce::String (outputNumber); }

    /** "cpMute0".."cpMute3": the mute of output index 0..3 (0-based, unlike cpChan/cpTrans). */
    inline juce::String cpMute (int outputIndex)     { return "cpMute" + juce::String (outputIndex); }

    /** "mod" + target word + source word, e.g. modAmount (1, 2) == "modDensityAT".
        Indices are clamped to the valid range. */
    inline juce::String modAmount (int targetIndex, int sourceIndex)
    {
        return juce::String ("mod")
             + modTargetWords[juce::jlimit (0, numModTargets - 1, targetIndex)]
             + modSourceWords[juce::jlimit (0, numModSources - 1, sourceIndex)];
    }

    /** "lfo" + LFO number (1 or 2) + suffix, e.g. lfo (2, lfoRateHz) == "lfo2RateHz". */
    inline juce::String lfo (int lfoNumber, const char* suffix)
    {
        return "lfo" + juce::String (lfoNumber) + suffix;
    }

    //==============================================================================================
    /** The names of the 24 beat divisions shared by "beatDivision", "autoGenDiv" and the LFO
        divisions. The choice index is what the engine reads; the names are only texts. */
    inline constexpr int numDivisions = 24;
    inline constexpr const char* divisionNames[numDivisions] = {
        "1/64", "1/48", "1/32", "1/24", "1/16", "1/12", "1/8", "1/6", "3/16", "1/4", "5/16", "1/3",
        "3/8",  "1/2",  "3/4",  "1",    "1.5",  "2",    "3",   "4",   "6",    "8",   "16",  "32"
    };

    /** The number of host-visible parameters. */
    inline constexpr int numParameters = 126;
} // namespace ids
} // namespace quirn
