// The plug-in state and the selector parameters as a host meets them: the built Quirn.clap
// driven by our headless host.

#include "tests/unit/TestSupport.h"
#include "tools/host/ClapHost.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
using namespace quirnhost;

clapabi::Id id (const char* stringId) { return parameterIdHash (stringId); }

uint32_t readLE32 (const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t) bytes[at + 3] << 24;
}

/** The framework's framing around a document text. */
std::vector<uint8_t> frame (const std::string& text)
{
    std::vector<uint8_t> bytes { 0x56, 0x43, 0x32, 0x21 };
    for (int i = 0; i < 4; ++i)
        bytes.push_back ((uint8_t) (text.size() >> (8 * i)));
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

struct StateThroughClap : ::testing::Test
{
    quirntest::ScopedHome home;
    ClapHost host;

    void SetUp() override
    {
        ASSERT_TRUE (host.load (QUIRN_CLAP_PATH)) << host.lastError();
        ASSERT_TRUE (host.createPlugin()) << host.lastError();
    }

    std::unique_ptr<ClapHost> another()
    {
        auto other = std::make_unique<ClapHost>();
        EXPECT_TRUE (other->load (QUIRN_CLAP_PATH));
        EXPECT_TRUE (other->createPlugin());
        return other;
    }
};

TEST_F (StateThroughClap, ByteLayoutOfTheSavedState)
{
    auto saved = host.saveState();
    ASSERT_TRUE (saved.has_value());
    const auto& bytes = *saved;
    ASSERT_GT (bytes.size(), 9u);

    EXPECT_EQ (readLE32 (bytes, 0), 0x21324356u);
    EXPECT_EQ (readLE32 (bytes, 4) + 9, bytes.size());
    EXPECT_EQ (bytes.back(), 0);

    const std::string text (bytes.begin() + 8, bytes.end() - 1);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QuirnState");
    EXPECT_EQ (xml->getNumAttributes(), 0);

    juce::StringArray tags;
    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    EXPECT_EQ (tags.joinIntoString (" "), "Parameters patterns velocityPatterns gatePatterns octavePatterns "
                                          "liveCounterpoint lfoSteps slots editorUI counterpoint");
    EXPECT_EQ (xml->getChildByName ("Parameters")->getNumChildElements(), 126);
    EXPECT_EQ (xml->getChildByName ("slots")->getNumChildElements(), 0);

    const auto snapshot = juce::parseXML (xml->getChildByName ("liveCounterpoint")->getAllSubText());
    ASSERT_NE (snapshot, nullptr);
    EXPECT_EQ (snapshot->getTagName(), "QuirnSnapshot");
}

TEST_F (StateThroughClap, CraftedStateSurvivesSaveLoadSave)
{
    // Rows, a slot, LFO steps and outputs that no default has.
    std::string slot = "&lt;QuirnSnapshot&gt;&lt;patterns&gt;&lt;pattern index=\"3\" notes=\"5,6,7\"/&gt;"
                       "&lt;/patterns&gt;&lt;/QuirnSnapshot&gt;";
    const std::string document =
        "<QuirnState><patterns><pattern index=\"2\" notes=\"1,2,3,4,5,6,7,8,9,10,11,12,0,1,2,3\"/></patterns>"
        "<lfoSteps><lfo index=\"1\" values=\"1.5,-2.25,99\"/></lfoSteps>"
        "<slots><slot bank=\"6\" slot=\"9\">" + slot + "</slot></slots>"
        "<editorUI scale=\"1.75\" expanded=\"1\" mod=\"0\" slots=\"1\"/>"
        "<counterpoint ch0=\"5\" tr0=\"-12\" ch1=\"6\" tr1=\"0\" ch2=\"7\" tr2=\"0\" ch3=\"8\" tr3=\"3\" midiOut=\"\""
        " chordTranspose=\"1,2,3\"/></QuirnState>";

    ASSERT_TRUE (host.loadState (frame (document)));
    auto first = host.saveState();
    ASSERT_TRUE (first.has_value());

    const std::string text (first->begin() + 8, first->end() - 1);
    EXPECT_NE (text.find ("<pattern index=\"2\" notes=\"1,2,3,4,5,6,7,8,9,10,11,12,0,1,2,3\"/>"), std::string::npos);
    EXPECT_NE (text.find ("<slot bank=\"6\" slot=\"9\">"), std::string::npos);
    EXPECT_NE (text.find ("values=\"1.5,-2.25,99"), std::string::npos);
    EXPECT_NE (text.find ("<editorUI scale=\"1.75\" expanded=\"1\" mod=\"0\" slots=\"1\"/>"), std::string::npos);

    auto other = another();
    ASSERT_TRUE (other->loadState (*first, 5));
    auto second = other->saveState (3);
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (*first, *second);
}

TEST_F (StateThroughClap, DamagedBlocksAreRefusedAndChangeNothing)
{
    host.setParam ("type", 4.0 / 15.0);
    host.flushParams();
    const auto before = host.saveState();
    ASSERT_TRUE (before.has_value());

    auto withLength = [&] (uint32_t length)
    {
        auto copy = *before;
        for (int i = 0; i < 4; ++i)
            copy[4 + (size_t) i] = (uint8_t) (length >> (8 * i));
        return copy;
    };
    auto wrongMagic = *before;
    wrongMagic[3] = 0x22;

    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        { "eight bytes", std::vector<uint8_t> (before->begin(), before->begin() + 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "length past the end", withLength ((uint32_t) before->size()) },
        { "half a block", std::vector<uint8_t> (before->begin(), before->begin() + (long) before->size() / 2) },
        { "not XML", frame ("{\"QuirnState\": true}") },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (host.loadState (c.bytes)) << c.what;
        EXPECT_EQ (host.saveState(), before) << c.what;
    }

    // A readable document, even a foreign one, is taken.
    EXPECT_TRUE (host.loadState (frame ("<SomethingElse/>")));
    EXPECT_NEAR (*host.paramValue (id ("type")), 4.0 / 15.0, 1e-6);
}

//==================================================================================================
struct SelectorsThroughClap : StateThroughClap
{
    static constexpr TransportState stopped() { TransportState t; t.playing = false; return t; }

    void SetUp() override
    {
        StateThroughClap::SetUp();
        ASSERT_TRUE (host.activate (48000.0, 1, 256));
        ASSERT_TRUE (host.startProcessing());
        block(); // the first block carries out the first full generation
        settle();
    }

    /** One stopped block, carrying the parameter changes queued since the last one. */
    void block() { host.process (256, stopped()); }

    /** Sets parameters in the plug-in's own ranges, in order, in one block. */
    void set (std::initializer_list<std::pair<const char*, double>> values)
    {
        for (auto [stringId, value] : values)
            host.setParam (stringId, normalised (stringId, value));
        block();
    }

    /** Selects a step (or any cell) and writes value parameters, in one block. The adapter passes
        on only values that differ from the parameter's, and a read-back may have left the very
        value there, so each value is preceded by a different one. */
    void edit (std::pair<const char*, double> select, std::initializer_list<std::pair<const char*, double>> values)
    {
        host.setParam (select.first, normalised (select.first, select.second));
        for (auto [stringId, value] : values)
        {
            const auto r = rangeOf (stringId);
            host.setParam (stringId, normalised (stringId, value == r.lo ? r.hi : r.lo));
            host.setParam (stringId, normalised (stringId, value));
        }
        block();
    }

    /** Lets the processor's 50 ms timer run until `id` shows `value` (or a second passes). */
    double readBack (const char* stringId, double value)
    {
        const auto target = normalised (stringId, value);
        for (int i = 0; i < 50 && std::abs (*host.paramValue (id (stringId)) - target) > 1e-6; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            host.pumpMainThread();
        }
        return plain (stringId, *host.paramValue (id (stringId)));
    }

    /** Runs the timer for a while, so pending read-backs are done. */
    void settle()
    {
        for (int i = 0; i < 6; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            host.pumpMainThread();
        }
    }

    struct Range { double lo, hi; };
    static Range rangeOf (const std::string& stringId)
    {
        if (stringId == "seqStepSelect" || stringId == "lfo1StepSelect" || stringId == "lfo2StepSelect")
            return { 1, 16 };
        if (stringId == "type" || stringId == "density")
            return { 1, 16 };
        if (stringId == "seqNote")
            return { 0, 11 };
        if (stringId == "seqVel" || stringId == "seqGate")
            return { 0, 2 };
        if (stringId == "seqOctave" || stringId == "modSourceSelect")
            return { 0, 3 };
        if (stringId == "modTargetSelect")
            return { 0, 9 };
        if (stringId == "offset")
            return { 0, 15 };
        if (stringId.rfind ("cpChan", 0) == 0 || stringId == "slotRecall")
            return { 1, 16 };
        if (stringId.rfind ("cpTrans", 0) == 0)
            return { -36, 36 };
        if (stringId == "slotStore")
            return { 0, 1 };
        return { -100, 100 }; // step values and modulation amounts
    }

    static double normalised (const char* stringId, double value)
    {
        const auto r = rangeOf (stringId);
        return (value - r.lo) / (r.hi - r.lo);
    }

    static double plain (const char* stringId, double normalisedValue)
    {
        const auto r = rangeOf (stringId);
        return std::round (r.lo + normalisedValue * (r.hi - r.lo));
    }
};

TEST_F (SelectorsThroughClap, CellWrittenAndReadBack)
{
    // Write two cells, select away and back: the value parameters show each cell's value.
    edit ({ "seqStepSelect", 3 }, { { "seqNote", 7 }, { "seqGate", 0 }, { "seqOctave", 3 } });
    edit ({ "seqStepSelect", 5 }, { { "seqNote", 2 }, { "seqGate", 2 }, { "seqOctave", 0 } });
    settle();

    set ({ { "seqStepSelect", 3 } });
    EXPECT_EQ (readBack ("seqNote", 7), 7);
    EXPECT_EQ (readBack ("seqGate", 0), 0);
    EXPECT_EQ (readBack ("seqOctave", 3), 3);

    set ({ { "seqStepSelect", 5 } });
    EXPECT_EQ (readBack ("seqNote", 2), 2);
    EXPECT_EQ (readBack ("seqGate", 2), 2);
    EXPECT_EQ (readBack ("seqOctave", 0), 0);
}

TEST_F (SelectorsThroughClap, CellWithAnOffset)
{
    // Writing addresses the cell itself; the read-back shows the step as played, offset 4 on.
    set ({ { "offset", 4 } });
    edit ({ "seqStepSelect", 1 }, { { "seqNote", 9 } });   // cell 0
    edit ({ "seqStepSelect", 5 }, { { "seqNote", 4 } });   // cell 4
    settle();

    set ({ { "seqStepSelect", 13 } });                     // plays cell (12 + 4) mod 16 = 0
    EXPECT_EQ (readBack ("seqNote", 9), 9);
    set ({ { "seqStepSelect", 1 } });                      // plays cell 4
    EXPECT_EQ (readBack ("seqNote", 4), 4);
}

TEST_F (SelectorsThroughClap, LfoStepsAndModulationAmounts)
{
    edit ({ "lfo2StepSelect", 5 }, { { "lfo2StepValue", -37 } });
    edit ({ "lfo2StepSelect", 6 }, { { "lfo2StepValue", 12 } });
    set ({ { "modTargetSelect", 2 } });
    edit ({ "modSourceSelect", 3 }, { { "modAmountSel", -40 } });
    set ({ { "modTargetSelect", 0 }, { "modSourceSelect", 0 } });
    settle();

    EXPECT_EQ (plain ("modStepsVel", *host.paramValue (id ("modStepsVel"))), -40);

    set ({ { "lfo2StepSelect", 5 } });
    EXPECT_EQ (readBack ("lfo2StepValue", -37), -37);
    set ({ { "modTargetSelect", 2 }, { "modSourceSelect", 3 } });
    EXPECT_EQ (readBack ("modAmountSel", -40), -40);
    set ({ { "modSourceSelect", 2 } });
    EXPECT_EQ (readBack ("modAmountSel", 0), 0);
}
TEST_F (SelectorsThroughClap, ASlotRecallSetsTheOutputParametersForGood)
{
    // Store the outputs into slot 1 of bank 1 ("slotRecall" is 1), change them, recall the slot
    // (through an empty slot first, so "slotRecall" changes).
    set ({ { "cpChan2", 5 }, { "cpTrans3", -7 } });
    set ({ { "slotStore", 1 } });
    settle();
    set ({ { "slotStore", 0 } });
    set ({ { "cpChan2", 9 }, { "cpTrans3", 4 } });
    settle();
    set ({ { "slotRecall", 2 } });
    settle();
    set ({ { "slotRecall", 1 } });
    settle();

    // The host sees the recalled values, and the blocks after the recall keep them.
    for (int i = 0; i < 4; ++i)
        block();
    settle();
    EXPECT_EQ (plain ("cpChan2", *host.paramValue (id ("cpChan2"))), 5);
    EXPECT_EQ (plain ("cpTrans3", *host.paramValue (id ("cpTrans3"))), -7);

    // ... and so does the saved project.
    const auto saved = host.saveState();
    ASSERT_TRUE (saved.has_value());
    const std::string text (saved->begin(), saved->end());
    EXPECT_NE (text.find ("<counterpoint ch0=\"1\" tr0=\"0\" ch1=\"5\" tr1=\"0\" ch2=\"3\" tr2=\"-7\""), std::string::npos);
}
} // namespace
