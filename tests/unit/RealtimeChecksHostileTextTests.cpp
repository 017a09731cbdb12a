// Parameter texts a host may hand over, however malformed, through the CLAP params extension of
// the adapter around the processor: text_to_value refuses what is not well-formed UTF-8 and
// gives every other text a value in range; numbers beyond any range saturate instead of
// wrapping around.
// (The fuzz target fuzz/fuzz_param_text.cpp explores the same call under the sanitizers.)

#include "clap/ClapAdapter.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
namespace ids = quirn::ids;

struct HostileText : ::testing::Test
{
    quirntest::ScopedHome home;
    quirnhost::ClapHost host;

    void SetUp() override
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(), [] { return new NewProjectAudioProcessor(); });
        ASSERT_TRUE (host.loadEntry (&entry)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
    }

    std::optional<double> parse (const char* id, const std::string& text)
    {
        return host.textToValue (quirnhost::parameterIdHash (id), text);
    }
};

TEST_F (HostileText, EveryParameterRefusesBrokenUtf8AndKeepsOtherTextsInRange)
{
    // Stray bytes, a sequence cut short, overlong forms, a surrogate, a code point past U+10FFFF.
    const std::vector<std::string> broken { "\xff", "4\xfe" "2", "1\xe2\x82", "\x80" "5", "\xc0\xaf",
                                            "1e5\xe0\x8a\x8a" "7", "\xf0\x82\x82\xac", "\xed\xa0\x80", "\xf4\x90\x80\x80" };
    const std::vector<std::string> odd {
        "", "   ", "-2147483648", "2147483648", "-99999999999999999999", "4294967297",
        "1e7777777777", "-1e-7777777777", "1e000000000000000000002", "nan", "-inf", "+", "-", ".", "e5",
        "0x10", "\xe2\x82\xac 5", "\xf0\x9f\x8e\xb9", "on", "OFF", "Counterpoint", "1/64", "C#", "+30", "40%", "1.5 Hz"
    };

    const auto params = host.params();
    ASSERT_EQ (params.size(), (size_t) ids::numParameters);

    for (const auto& param : params)
    {
        for (const auto& text : broken)
            EXPECT_FALSE (host.textToValue (param.id, text).has_value()) << param.name;

        for (const auto& text : odd)
        {
            const auto value = host.textToValue (param.id, text);
            ASSERT_TRUE (value.has_value()) << param.name << ": " << text;
            EXPECT_TRUE (*value >= 0.0 && *value <= 1.0) << param.name << ": " << text << " -> " << *value;
        }
    }
}

// One parameter of each class that reads numbers: numbers past the int or double range give the
// range's nearest end, where the framework's readers wrapped around (or overflowed).
TEST_F (HostileText, NumbersBeyondEveryRangeSaturate)
{
    struct Case { const char* id; const char* text; double expected; };
    const Case cases[] {
        { ids::transpose, "-2147483648", 0.0 },            // TextInt, -36..48
        { ids::transpose, "4294967297", 1.0 },             // wrapped to 1 before
        { ids::transpose, "-4294967306", 0.0 },            // wrapped to -10 before
        { ids::transpose, "99999999999999999999", 1.0 },
        { ids::midiOutChannel, "4294967298", 1.0 },        // the framework's integer class, 1..16
        { ids::midiOutChannel, "-2147483648", 0.0 },
        { "lfo1Depth", "1e7777777777", 1.0 },              // TextFloat, 0..100
        { ids::stepJitter, "-1e7777777777", 0.0 },
        { ids::stepJitter, "1e-7777777777", 0.0 },
        { ids::stepJitter, "0.25e0000000000000002", 0.25 }, // leading zeros are no length
        { ids::tieMode, "-2147483648", 1.0 },              // the framework's switch: not zero
        { ids::tieMode, "4294967296", 1.0 },               // wrapped to 0 before
        { ids::gridVariBright, "0000000000000", 0.0 },
        { ids::lfoStepMode, "-2147483648", 0.0 },          // TextBool: clamped to 0..1
    };

    for (const auto& c : cases)
    {
        const auto value = parse (c.id, c.text);
        ASSERT_TRUE (value.has_value()) << c.id << ": " << c.text;
        EXPECT_NEAR (*value, c.expected, 1e-6) << c.id << ": " << c.text;
    }
}

// The same numbers in a snapshot, which hosts hand back inside the plug-in state: an exponent
// longer than the framework's reader can add up saturates (it overflowed an int before, which
// in practice turned 1e7777777777 into a tiny number).
TEST (HostileSnapshotText, LongExponentsSaturate)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    NewProjectAudioProcessor p;

    p.readSnapshot ("<QuirnSnapshot><lfoSteps>"
                    "<lfo index=\"0\" values=\"1e7777777777,2,-1e7777777777,1e-7777777777\"/>"
                    "</lfoSteps></QuirnSnapshot>");

    EXPECT_EQ (p.lfoStepTable[0][0].load(), 100.0f);
    EXPECT_EQ (p.lfoStepTable[0][1].load(), 2.0f);
    EXPECT_EQ (p.lfoStepTable[0][2].load(), -100.0f);
    EXPECT_EQ (p.lfoStepTable[0][3].load(), 0.0f);
}
} // namespace
