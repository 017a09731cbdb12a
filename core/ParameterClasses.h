#pragma once

// The plug-in's own parameter types. TextInt, TextFloat and TextBool show their values through a
// text converter and parse the same texts back; NonAutoChoice, NonAutomatableInt and
// NonAutomatableBool are the framework's types with host automation switched off.
//
// Everything these classes add is fixed at construction and the converters are stateless, so
// getText and getValueForText may be called from any thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace quirn
{

/** Builds the 126 host-visible parameters in their published order. Called once, by the
    processor's constructor, before its parameter tree exists. */
juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();

/** The nearest integer, halves going away from zero (2.5 -> 3, -0.5 -> -1). */
int nearestInt (double value) noexcept;

/** The whole number a text starts with, read as juce::String::getIntValue reads it (spaces, an
    optional minus sign, digits), except that a number beyond the int range gives the range's
    nearest end: the framework's reader wraps such numbers around, and its negation of the most
    negative one overflows. Hosts hand parameter texts in, so every text reader uses this. */
int leadingInt (juce::String::CharPointerType text) noexcept;
inline int leadingInt (const juce::String& text) noexcept { return leadingInt (text.getCharPointer()); }

/** The text made safe for the framework's number readers (juce::String::getDoubleValue and
    getFloatValue, and what calls them): every exponent ("e" or "E", an optional sign, digits) of
    more than six digits after its leading zeros becomes 999999, which names the same infinity or
    zero for any double; the framework's reader adds up exponent digits in an int, which a longer
    one overflows. Everything else is kept, and a text with no such exponent comes back as it is.
    Text typed by a user, set by a screen reader, read from a file or sent by a host or a device
    goes through it (or leadingDouble) before it is read as a number. */
juce::String boundedNumberText (const juce::String& text);

/** The number a text starts with, read by juce::String::getDoubleValue from boundedNumberText. */
double leadingDouble (const juce::String& text);

/** What a switch's text says when it is a word rather than a number: 1 for "on", "true" and
    "yes", 0 for "off", "false" and "no", -1 for anything else. `isWord (word)` compares the text
    with one of those lower-case words; the caller decides how loosely. */
template <typename IsWord>
int switchWordValue (IsWord&& isWord)
{
    for (auto* word : { "on", "true", "yes" })
        if (isWord (word))
            return 1;

    for (auto* word : { "off", "false", "no" })
        if (isWord (word))
            return 0;

    return -1;
}

//==================================================================================================
/** An integer parameter with its own value texts. Discrete, with one step per value; the host
    may or may not automate it, as given at construction. */
class TextInt : public juce::AudioParameterInt
{
public:
    TextInt (const juce::ParameterID& id, const juce::String& name, int minValue, int maxValue,
             int defaultValue, std::function<juce::String (int)> textFromValue, bool automatable);
    ~TextInt() override;

    int getNumSteps() const override;
    bool isDiscrete() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override;

private:
    std::function<juce::String (int)> textFromValue;
    bool automatable;
    int numSteps;
};

//==================================================================================================
/** A float parameter with its own value texts. Continuous for the host; the stored value is
    snapped to the range's interval by the framework. */
class TextFloat : public juce::AudioParameterFloat
{
public:
    TextFloat (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
               std::function<juce::String (float)> textFromValue, float defaultValue);
    ~TextFloat() override;

    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    std::function<juce::String (float)> textFromValue;
};

//==================================================================================================
/** A two-state integer parameter (0 or 1) with its own texts for both states. Reported to the
    host as a stepped switch. */
class TextBool : public juce::AudioParameterInt
{
public:
    TextBool (const juce::ParameterID& id, const juce::String& name, int defaultValue,
              std::function<juce::String (int)> textFromValue);
    ~TextBool() override;

    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    std::function<juce::String (int)> textFromValue;
};

//==================================================================================================
/** The framework's choice parameter, hidden from host automation. */
class NonAutoChoice : public juce::AudioParameterChoice
{
public:
    using juce::AudioParameterChoice::AudioParameterChoice;
    bool isAutomatable() const override { return false; }
};

/** The framework's integer parameter, hidden from host automation. */
class NonAutomatableInt : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isAutomatable() const override { return false; }
};

/** The framework's switch parameter, hidden from host automation. */
class NonAutomatableBool : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    bool isAutomatable() const override { return false; }
};

//==================================================================================================
/** The value-to-text converters of the parameter set. Stateless. The integer ones receive the
    value already brought to the nearest integer; the float ones receive the exact value. */
namespace paramtext
{
    juce::String integer (int v);        // "-36", "7"
    juce::String signedInteger (int v);  // "+25", "0", "-40"
    juce::String noteName (int v);       // C..B, wrapping in both directions (-1 -> "B")
    juce::String voiceName (int v);      // "Quirn", "Chords", anything else "Bass"
    juce::String scaleName (int v);      // the scale table's name, index clamped to 0..34
    juce::String degrees (int v);        // "180 degrees", v clamped to 0..3
    juce::String fixedPoly (int v);      // "Fixed" for v <= 0, else "Poly"
    juce::String freeSync (int v);       // "Free" for v <= 0, else "Sync"
    juce::String unmutedMuted (int v);   // "Unmuted" for v <= 0, else "Muted"
    juce::String percent (float v);      // "100%"
    juce::String signedNearest (float v);// "+13", "0", "-100"
    juce::String hertz (float v);        // "0.25 Hz", "30.00 Hz"
} // namespace paramtext

} // namespace quirn
