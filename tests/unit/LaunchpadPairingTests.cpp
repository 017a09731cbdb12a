// Which MIDI ports belong to a Launchpad and how outputs pair with inputs, through fake port lists.

#include "tests/unit/LaunchpadTestSupport.h"

namespace
{
using namespace quirntest;

// Records are compared by position, so the entries of a case must stand in the order the pairing
// returns them. In these cases that is the order of the outputs, with refused ones left out.
struct PairingCase
{
    const char* what;
    // The ports are added to the fake in this order, so the order of the inputs matters where a
    // case expects the first match.
    std::vector<const char*> outputs, inputs;
    // For each expected record: the index of its output and of its input (-1: no input).
    std::vector<std::pair<int, int>> expected;
};

using LaunchpadPairing = LaunchpadFixture;

// Each case goes through both findLaunchpadPorts and listDevices, and the two must agree record by
// record.
TEST_F (LaunchpadPairing, PairsEveryAcceptedOutputWithAnInputOfTheSameDevice)
{
    // In the numbered case, "midiout2" takes "midiin2", while plain "lpx midi" counts as number 1
    // and takes the plain input. In the same-model case, output 2 finds only inputs 3 and 4; the
    // first is a mini, so the x at index 1 is taken.
    const std::vector<PairingCase> cases {
        { "DAW ports refused, MIDI ports paired by key",
          { "launchpad x lpx midi out", "launchpad x lpx daw out" }, { "launchpad x lpx daw in", "launchpad x lpx midi in" },
          { { 0, 1 } } },
        { "numbered ports pair strictly by number",
          { "midiout2 (lpx midi)", "lpx midi", "midiout3 (lpx midi)" }, { "lpx midi", "midiin2 (lpx midi)", "midiin3 (lpx midi)" },
          { { 0, 1 }, { 1, 0 }, { 2, 2 } } },
        { "no equal key and no same number: the first input of the same model",
          { "midiout2 (lpx midi)" }, { "midiin3 (lpminimk3 midi)", "midiin4 (lpx midi)" },
          { { 0, 1 } } },
        { "no Launchpad input: a record without one",
          { "LPX MIDI" }, { "Midi Through Port-0" },
          { { 0, -1 } } },
        { "(input port) and (output port) both leave 'put'",
          { "LPX MIDI (output port)" }, { "LPX 2 MIDI", "LPX MIDI (input port)" },
          { { 0, 1 } } },
        { "Pro MK3: MIDI first, DIN and DAW refused",
          { "LPProMK3 MIDI", "LPProMK3 DIN", "LPProMK3 DAW" }, { "LPProMK3 DAW", "LPProMK3 DIN", "LPProMK3 MIDI" },
          { { 0, 2 } } },
        { "DIN and DAW endings with trailing blanks",
          { "lpx midi di  ", "lpx midi da ", "LPMiniMK3 MIDI" }, { "lpminimk3 midi di", "LPMiniMK3 MIDI" },
          { { 2, 1 } } },
        { "Linux role names",
          { "Launchpad X LPX DAW Out", "Launchpad X LPX MIDI Out" }, { "Launchpad X LPX DAW In", "Launchpad X LPX MIDI In" },
          { { 1, 1 } } },
        { "Linux numbered interfaces pair by their numbers",
          { "Launchpad X MIDI 1", "Launchpad X MIDI 2" }, { "Launchpad X MIDI 2", "Launchpad X MIDI 1" },
          { { 0, 1 }, { 1, 0 } } },
        { "a bare Launchpad and other devices are refused",
          { "Launchpad", "Midi Through Port-0", "Launchpad Mini" }, { "Launchpad Mini" },
          { { 2, 0 } } },
        { "two outputs may share one input",
          { "LPMiniMK3 MIDI", "midiout2 (LPMiniMK3 MIDI)" }, { "LPMiniMK3 MIDI" },
          { { 0, 0 }, { 1, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The fixture lives for the whole test, so without this the ports of the previous case
        // would still be listed.
        ports.removeAll();

        // The ids run parallel to the case's name lists, so one index from the expected record
        // serves both.
        std::vector<juce::String> outIds, inIds;
        for (auto* name : c.outputs)
            outIds.push_back (ports.addPlainOutput (name));
        for (auto* name : c.inputs)
            inIds.push_back (ports.addPlainInput (name));

        const auto pairs = LaunchpadGrid::findLaunchpadPorts (false);
        // The loop below indexes the expected records by the number of pairs, so a mismatch must
        // stop the test here.
        ASSERT_EQ (pairs.size(), c.expected.size());

        juce::StringArray names, ids;
        LaunchpadGrid::listDevices (names, ids);
        ASSERT_EQ ((size_t) ids.size(), c.expected.size());

        for (size_t i = 0; i < pairs.size(); ++i)
        {
            const auto [out, in] = c.expected[i];
            EXPECT_EQ (pairs[i].displayName, juce::String (c.outputs[(size_t) out]));
            EXPECT_EQ (pairs[i].outputId, outIds[(size_t) out]);
            // The sign is tested before the cast, because -1 as size_t would index far outside the
            // vector. An output without an input has an empty input id.
            EXPECT_EQ (pairs[i].inputId, in < 0 ? juce::String() : inIds[(size_t) in]);
            EXPECT_EQ (names[(int) i], pairs[i].displayName);
            // Without an input the combined id still ends in the bar.
            EXPECT_EQ (ids[(int) i], pairs[i].outputId + "|" + pairs[i].inputId);
        }
    }
}

TEST_F (LaunchpadPairing, NameRules)
{
    struct NameCase
    {
        const char* name;
        // A DIN port still counts as a Launchpad name; the two answers are independent, and a cut
        // "DI " is also DIN.
        bool launchpad, din;
        // The number is 1 when the name has no prefix, no digits or a zero.
        int number;
        const char* model;
    };

    // Leading blanks and capitals make no difference, and a number too large for int is held at
    // its maximum: 99999999999 gives 2147483647. "Launchpad" alone names no model and is refused.
    const NameCase cases[] = {
        { "lppromk3 midi", true, false, 1, "pro" },
        { "lpminimk3 midi", true, false, 1, "mini" },
        { "launchpad x lpx midi in", true, false, 1, "x" },
        { "launchpad", false, false, 1, "" },
        { "Launchpad X", true, false, 1, "x" },
        { "Launchpad Mini MK3 LPMiniMK3 DIN", true, true, 1, "mini" },
        { "LPProMK3 DI ", true, true, 1, "pro" },
        { "midiout12 (lpx midi)", true, false, 12, "x" },
        { "midiout0 (lpx midi)", true, false, 1, "x" },
        { "  MIDIIN7 (LPX MIDI)", true, false, 7, "x" },
        { "midiin (lpx midi)", true, false, 1, "x" },
        { "midiout99999999999 (lpx midi)", true, false, std::numeric_limits<int>::max(), "x" },
        { "Launchpad S", false, false, 1, "" },
        { "Midi Through Port-0", false, false, 1, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isLaunchpadPortName (c.name), c.launchpad);
        EXPECT_EQ (isLaunchpadDinPort (c.name), c.din);
        EXPECT_EQ (launchpadPortNumber (c.name), c.number);
        EXPECT_EQ (launchpadModelFromName (c.name), juce::String (c.model));
    }
}

TEST_F (LaunchpadPairing, WithNoPortsTheListIsEnumeratedTwiceAndStaysEmpty)
{
    // The stale entries show that the lists are emptied, not merely left without additions.
    juce::StringArray names { "stale" }, ids { "stale" };
    LaunchpadGrid::listDevices (names, ids);

    EXPECT_TRUE (names.isEmpty());
    EXPECT_TRUE (ids.isEmpty());
    // The count is exact: two passes over two lists make 4, so an extra or a dropped pass fails
    // here.
    EXPECT_EQ (ports.enumerations(), 4) << "outputs and inputs, twice";
}
} // namespace
