// The plug-in state: the round trip, damaged blocks, and crafted documents.

#include "tests/unit/DirectMidiOutFakes.h"
#include "tests/unit/StateTestSupport.h"

#include <cmath>

namespace
{
using namespace quirntest;

using StateTest = StateFixture;

// The size check comes first, so memcmp reads no further than the shorter block. Comparing bytes
// is stricter than comparing parsed XML: a changed attribute order or number format also counts as
// a difference.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && std::memcmp (a.getData(), b.getData(), a.getSize()) == 0;
}

// The main proof is that a second save, made by another processor after loading the first, has
// identical bytes. The checks that follow read members directly, because a part that was neither
// saved nor loaded would leave both blocks equal.
TEST_F (StateTest, SaveLoadSaveGivesTheSameBytesAndRestoresEveryPart)
{
    // Three seeds give three different states: slot 0/3 holds the one from seed 7, slot 7/15 the
    // one from seed 8, and the live state is from seed 9. Mixing up a slot with another or with
    // the live state therefore shows up.
    auto source = makeProcessor();
    fillVariedState (*source, 7);
    source->storeSlot (0, 3);
    fillVariedState (*source, 8);
    source->storeSlot (7, 15);
    fillVariedState (*source, 9);

    const auto first = saveState (*source);

    auto target = makeProcessor();
    target->clearSlot (2, 2); // a fresh instance with some slot activity of its own
    // Read after clearSlot, so that the step checked below comes from the load alone. Replacing
    // the whole slot table counts as one change, not one per slot.
    const int counterBefore = target->slotChangeCounter.load();
    ASSERT_TRUE (load (*target, first));
    EXPECT_EQ (target->slotChangeCounter.load(), counterBefore + 1);

    const auto second = saveState (*target);
    EXPECT_TRUE (sameBytes (first, second)) << stateText (*source) << "\n----\n" << stateText (*target);

    // Spot checks of each part, beyond the bytes.
    EXPECT_EQ (target->leadPattern.notes[5][9].load(), source->leadPattern.notes[5][9].load());
    EXPECT_EQ (target->voiceBlocks[3].chordVel[15][0].load(), source->voiceBlocks[3].chordVel[15][0].load());
    // This table was filled with whole numbers divided by 3, for example 50 / 3 = 16.666..., so
    // exact equality shows that the text form keeps enough digits to give the same float back.
    EXPECT_EQ (target->lfoStepTable[1][7].load(), source->lfoStepTable[1][7].load());
    EXPECT_EQ (target->getSlotText (7, 15), source->getSlotText (7, 15));
    EXPECT_TRUE (target->isSlotOccupied (0, 3));
    // The block holds nothing for slot 2/2, and the load replaces the target's slots instead of
    // merging with them.
    EXPECT_FALSE (target->isSlotOccupied (2, 2));
    EXPECT_EQ (target->editorScale, 1.5f);
    EXPECT_TRUE (target->editorExpanded && target->slotsPanelOpen && ! target->modPanelOpen);
    EXPECT_EQ (raw (*target, "lfo1RateHz"), raw (*source, "lfo1RateHz"));
    // Parameter names count outputs from 1 and the arrays from 0: "cpChan3" is element 2 here, and
    // "cpTrans2" is element 1 of the transposes on the next line.
    EXPECT_EQ (target->cpChannels[2].load(), source->cpChannels[2].load());
    EXPECT_EQ ((int) target->cpTransposes[1], (int) source->cpTransposes[1]);
    EXPECT_EQ (target->arpNotes, source->arpNotes);
    EXPECT_EQ (target->voiceBaseChords[2], source->voiceBaseChords[2]);

    // The load stopped sounding notes, cancelled the first-block regeneration and asked the
    // timer for the settings sync; the selector values stay as loaded (no read-back, not even
    // the one a new instance asks for at its first tick).
    EXPECT_TRUE (target->releaseNotesRequest.load());
    EXPECT_FALSE (target->fullRegenerationRequest.load());
    EXPECT_TRUE (target->settingsSyncRequest.load());
    EXPECT_FALSE (target->stepSelectorDirty.load() || target->modSelectorDirty.load() || target->lfoStepSelectorDirty.load());
    EXPECT_FALSE (target->isLoadingState.load());
}

TEST_F (StateTest, DocumentElementsComeInTheirOrder)
{
    auto p = makeProcessor();
    p->storeSlot (1, 2);
    // stateText drops the 8 header bytes and the closing zero byte, so what is parsed here is the
    // bare document.
    const auto xml = juce::parseXML (stateText (*p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QuirnState");

    juce::StringArray tags;
    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    // Comparing the joined tag names pins both the set and the order: an element that is added,
    // dropped or moved fails here.
    EXPECT_EQ (tags.joinIntoString (" "), "Parameters patterns velocityPatterns gatePatterns octavePatterns "
                                          "liveCounterpoint lfoSteps slots editorUI counterpoint");

    // Slot 1/2 is the one slot stored, and it is the first child, so the empty slots before it
    // write no element. Bank and slot are saved from 0, as storeSlot takes them.
    auto* slot = xml->getChildByName ("slots")->getFirstChildElement();
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->getIntAttribute ("bank"), 1);
    EXPECT_EQ (slot->getIntAttribute ("slot"), 2);
    // A slot carries a complete XML document of its own, declaration included, as the text of its
    // element.
    EXPECT_TRUE (slot->getAllSubText().startsWith ("<?xml"));

    auto* counterpoint = xml->getChildByName ("counterpoint");
    juce::StringArray names;
    for (int i = 0; i < counterpoint->getNumAttributes(); ++i)
        names.add (counterpoint->getAttributeName (i));
    // Channel and transpose alternate for each output, and the port name and chord transposes
    // follow. As the round trip compares bytes, this order belongs to the format.
    EXPECT_EQ (names.joinIntoString (" "), "ch0 tr0 ch1 tr1 ch2 tr2 ch3 tr3 midiOut chordTranspose");

    // The sixteenth row is child 15 and says so in its index attribute. Its cells are 16 values
    // joined by bare commas, such as "4,0,12", with no spaces.
    auto* row = xml->getChildByName ("patterns")->getChildElement (15);
    EXPECT_EQ (row->getIntAttribute ("index"), 15);
    EXPECT_EQ (juce::StringArray::fromTokens (row->getStringAttribute ("notes"), ",", "").size(), 16);
    EXPECT_FALSE (row->getStringAttribute ("notes").containsChar (' '));
}

// Each bad block is offered to a processor that already holds a varied state and one stored slot.
// Rejection has to be complete: load returns false, the saved bytes stay equal to the earlier
// save, and no counter or request flag moves.
TEST_F (StateTest, UnreadableBlocksChangeNothingAndAreReported)
{
    auto p = makeProcessor();
    fillVariedState (*p, 3);
    p->storeSlot (4, 4);
    const auto good = saveState (*p);

    // Copies the first bytes of the good block, so the size given must not be larger than that
    // block.
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    // Replaces a single byte in a fresh copy, so the cases don't affect one another. The magic is
    // stored low byte first, beginning 0x56, 0x43, so writing 0x57 at offset 0 spoils it by one
    // bit.
    auto withByte = [&] (size_t at, uint8_t value)
    {
        auto copy = good;
        static_cast<uint8_t*> (copy.getData())[at] = value;
        return copy;
    };
    // Rewrites only bytes 4 to 7, the length, low byte first. 0x80000000 becomes 00 00 00 80,
    // which is negative when read as a signed 32-bit number. Giving the whole block size as the
    // length claims more than is there, since 8 of those bytes are the header.
    auto withLength = [&] (uint32_t length)
    {
        auto copy = good;
        for (int i = 0; i < 4; ++i)
            static_cast<uint8_t*> (copy.getData())[4 + i] = (uint8_t) (length >> (8 * i));
        return copy;
    };

    // 20000 open tags make a text of 60000 bytes nested 20000 deep. A parser that recurses per
    // element would need stack for every level, so the load has to turn this down without
    // descending all the way.
    juce::String deep;
    for (int i = 0; i < 20000; ++i)
        deep << "<a>";

    // The blocks are built once, before the loop, from the good state or by frame(), which writes
    // a correct magic and length. Cases made with frame() therefore get past the framing and test
    // how the text itself is checked.
    struct Case { const char* what; juce::MemoryBlock block; };
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", truncated (8) },
        { "wrong magic", withByte (0, 0x57) },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "length past the end", withLength ((uint32_t) good.getSize()) },
        { "cut short", truncated (good.getSize() / 2) },
        { "not XML", frame ("QuirnState, but not as XML") },
        { "unclosed element", frame ("<QuirnState><patterns>") },
        { "nested beyond reason", frame (deep) },
        // The framework's parser never returns from a processing instruction followed by text
        // inside an element.
        { "instruction inside the root", frame ("<QuirnState><?x?>text</QuirnState>") },
        { "broken UTF-8", frame (juce::String::fromUTF8 ("<QuirnState><editorUI scale=\"2\"/>\xcf</QuirnState>")) },
        // Forms the framework would decode as other characters: "/" from an overlong form, and a
        // surrogate, which no UTF-8 text may hold.
        { "overlong form in a slot", frame (juce::String::fromUTF8 ("<QuirnState><slots><slot bank=\"0\" slot=\"0\">a\xC0\xAF" "b</slot></slots></QuirnState>")) },
        { "encoded surrogate", frame (juce::String::fromUTF8 ("<QuirnState><editorUI scale=\"2\"/>\xED\xA0\x80</QuirnState>")) },
    };

    for (const auto& c : cases)
    {
        // The counter is read and the flags are cleared for each case, because filling the state
        // and storing a slot may have set them. Whatever is set afterwards can only come from the
        // rejected load.
        const int counter = p->slotChangeCounter.load();
        p->releaseNotesRequest = false;
        p->settingsSyncRequest = false;
        p->stepSelectorDirty = false;

        EXPECT_FALSE (load (*p, c.block)) << c.what;
        // A null pointer with a positive size is refused as well, so the size alone is not enough
        // for the data to be read.
        EXPECT_FALSE (p->loadStateBlock (nullptr, 100)) << c.what;

        // Saving again covers parameters, rows, tables, slots and editor settings in one
        // comparison, so a block that was applied in part before being refused would show.
        EXPECT_TRUE (sameBytes (saveState (*p), good)) << c.what;
        EXPECT_EQ (p->slotChangeCounter.load(), counter) << c.what;
        EXPECT_FALSE (p->releaseNotesRequest.load() || p->settingsSyncRequest.load() || p->stepSelectorDirty.load()) << c.what;
    }

    // The framework's own entry point takes the same path.
    p->setStateInformation (withByte (1, 0).getData(), (int) good.getSize());
    // setStateInformation returns nothing, so the unchanged bytes are the only evidence here that
    // the block with the spoiled second magic byte was refused.
    EXPECT_TRUE (sameBytes (saveState (*p), good));
}

//==================================================================================================
// Crafted documents. Each case loads a document into a processor whose rows, tables and settings
// hold known values, then checks what the document changed.

struct Known
{
    // Writes straight to the members, not through parameters. The values lie within their ranges
    // and differ from what the crafted documents write, so each check can tell a kept value from a
    // clamped, defaulted or newly read one.
    static void set (NewProjectAudioProcessor& p)
    {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
            {
                p.leadPattern.notes[r][c] = 4;
                p.leadPattern.velocity[r][c] = 1;
                p.leadPattern.gate[r][c] = 2;
                p.leadPattern.octave[r][c] = 1;
            }
        for (int i = 0; i < 16; ++i)
        {
            p.lfoStepTable[0][i] = 5.0f;
            p.lfoStepTable[1][i] = 5.0f;
            p.chordTranspose[i] = 3;
        }
        p.editorScale = 1.25f;
        p.modPanelOpen = true;
        // Output 2 gets channel 9 so that a load that falls back to the output's own channel, 3,
        // can be told from one that leaves the channel alone.
        p.cpChannels[2] = 9;
        p.cpTransposes[1] = 7;
        // Slot 5/5 is a marker: no document below names it, so it disappears exactly when a load
        // empties or replaces the slot table.
        p.storeSlot (5, 5);
    }
};

TEST_F (StateTest, CraftedDocumentsAreReadWithinTheirRanges)
{
    // One crafted document with its expectations. The loop wraps the body in the root element,
    // loads it over the known values and then runs the check on the same processor.
    struct Case
    {
        const char* what;
        juce::String body; // children of QuirnState
        std::function<void (NewProjectAudioProcessor&)> check;
    };

    const std::vector<Case> cases = {
        { "rows out of index range are skipped",
          "<patterns><pattern index=\"16\" notes=\"1,1,1\"/><pattern index=\"-1\" notes=\"1\"/>"
          "<pattern notes=\"1\"/><pattern index=\"2\" notes=\"7,8,9,10,11\"/></patterns>",
          [] (NewProjectAudioProcessor& p)
          {
              // The row with index 2 lists five values, 7 to 11, so column 4 receives the last of
              // them.
              EXPECT_EQ (p.leadPattern.notes[2][4].load(), 11);
              EXPECT_EQ (p.leadPattern.notes[2][5].load(), 4); // past the fifth value: kept
              // Rows 0 and 15 are where a wrapped or clamped index of 16 or -1 would land, and row
              // 0 is where a missing index read as 0 would. All of those rows carry the note 1, so
              // a 4 means nothing was written.
              for (int r : { 0, 1, 15 })
                  EXPECT_EQ (p.leadPattern.notes[r][0].load(), 4) << r;
          } },
        { "cells are clamped to their lanes' ranges",
          "<patterns><pattern index=\"0\" notes=\"99,-5,12,x,3.9,99999999999999\"/></patterns>"
          "<velocityPatterns><pattern index=\"0\" values=\"7,-1,2\"/></velocityPatterns>"
          "<gatePatterns><pattern index=\"0\" values=\"9,-1,3,0\"/></gatePatterns>"
          "<octavePatterns><pattern index=\"0\" values=\"5,-4,0,-2147483648\"/></octavePatterns>",
          [] (NewProjectAudioProcessor& p)
          {
              const auto& l = p.leadPattern;
              // In order: 99 is cut to 12, -5 is raised to 0, 12 stays, "x" reads as 0, 3.9 loses
              // its fraction and gives 3, and 99999999999999 gives 12. The last shows that a
              // number too large for 32 bits is limited and does not wrap round.
              EXPECT_EQ (std::vector<int> ({ l.notes[0][0], l.notes[0][1], l.notes[0][2], l.notes[0][3], l.notes[0][4], l.notes[0][5] }),
                         std::vector<int> ({ 12, 0, 12, 0, 3, 12 }));
              EXPECT_EQ (std::vector<int> ({ l.velocity[0][0], l.velocity[0][1], l.velocity[0][2] }), std::vector<int> ({ 2, 0, 2 }));
              // Gate accepts 0 to 3, so the final 0 is a legal value and stays as it is, while 9
              // becomes 3 and -1 becomes 0.
              EXPECT_EQ (std::vector<int> ({ l.gate[0][0], l.gate[0][1], l.gate[0][2], l.gate[0][3] }), std::vector<int> ({ 3, 0, 3, 0 }));
              // Octave is the lane with a negative lower limit: -4 and even the smallest 32-bit
              // integer both end at -1, and 5 ends at 2.
              EXPECT_EQ (std::vector<int> ({ l.octave[0][0], l.octave[0][1], l.octave[0][2], l.octave[0][3] }), std::vector<int> ({ 2, -1, 0, -1 }));
          } },
        { "LFO steps are limited to -100..100, not-a-number reads 0",
          "<lfoSteps><lfo index=\"1\" values=\"250,-250,nan,inf,12.5\"/><lfo index=\"2\" values=\"1\"/></lfoSteps>",
          [] (NewProjectAudioProcessor& p)
          {
              EXPECT_EQ (p.lfoStepTable[1][0].load(), 100.0f);
              EXPECT_EQ (p.lfoStepTable[1][1].load(), -100.0f);
              // Not-a-number needs a rule of its own, since it compares false with both limits and
              // a plain clamp might let it through. Infinity does compare, and so becomes 100 on
              // the next line.
              EXPECT_EQ (p.lfoStepTable[1][2].load(), 0.0f);
              EXPECT_EQ (p.lfoStepTable[1][3].load(), 100.0f);
              EXPECT_EQ (p.lfoStepTable[1][4].load(), 12.5f);
              // The list has five values, so the sixth step keeps its known 5.
              EXPECT_EQ (p.lfoStepTable[1][5].load(), 5.0f);
              // The tables are 0 and 1. The element with index 2 is skipped, and its value 1 does
              // not end up in the first table.
              EXPECT_EQ (p.lfoStepTable[0][0].load(), 5.0f);
          } },
        { "outputs: defaults and clamps",
          "<counterpoint ch0=\"0\" tr1=\"50\" ch3=\"40\" tr3=\"-99999999999\" chordTranspose=\"30,-30,4\"/>",
          [] (NewProjectAudioProcessor& p)
          {
              // A channel of 0 is present but below the range 1 to 16, so it is raised to 1. That
              // differs from a missing attribute, which selects the output's own channel.
              EXPECT_EQ (p.cpChannels[0].load(), 1);
              EXPECT_EQ (p.cpChannels[2].load(), 3); // missing: the output's own channel
              EXPECT_EQ (p.cpChannels[3].load(), 16);
              EXPECT_EQ ((int) p.cpTransposes[1], 36);
              // The text is below the 32-bit range, yet it gives the lower limit of -36 and not a
              // wrapped number.
              EXPECT_EQ ((int) p.cpTransposes[3], -36);
              EXPECT_EQ ((int) p.chordTranspose[0], 24);
              EXPECT_EQ ((int) p.chordTranspose[1], -24);
              EXPECT_EQ ((int) p.chordTranspose[2], 4);
              // Only three transposes are listed, so the fourth keeps its known 3. A short list
              // leaves the rest alone, whereas a missing channel attribute takes a default.
              EXPECT_EQ ((int) p.chordTranspose[3], 3);
          } },
        { "editor settings, with an unusable scale",
          "<editorUI scale=\"nan\" expanded=\"1\" slots=\"true\"/>",
          [] (NewProjectAudioProcessor& p)
          {
              // The unusable scale gives 1.0, not the 1.25 that was set before the load.
              EXPECT_EQ (p.editorScale, 1.0f);
              EXPECT_TRUE (p.editorExpanded);
              EXPECT_TRUE (p.slotsPanelOpen);
              EXPECT_FALSE (p.modPanelOpen); // missing reads false
          } },
        { "slots: the table is replaced, bad addresses skipped",
          "<slots><slot bank=\"8\" slot=\"0\">x</slot><slot bank=\"0\" slot=\"16\">x</slot><slot slot=\"1\">x</slot>"
          "<anything bank=\"7\" slot=\"15\"> text </anything></slots>",
          [] (NewProjectAudioProcessor& p)
          {
              EXPECT_FALSE (p.isSlotOccupied (5, 5));
              // The entry is found by its bank and slot attributes, whatever its tag is called,
              // and the spaces around its text are kept.
              EXPECT_EQ (p.getSlotText (7, 15), " text ");
              int occupied = 0;
              for (int b = 0; b < 8; ++b)
                  for (int s = 0; s < 16; ++s)
                      occupied += p.isSlotOccupied (b, s) ? 1 : 0;
              // One occupied slot among 8 x 16 = 128 shows that bank 8, slot 16 and the entry
              // without a bank were all skipped, and that a missing bank is not taken as bank 0.
              EXPECT_EQ (occupied, 1);
          } },
        { "no slots element: the table is emptied all the same",
          "",
          [] (NewProjectAudioProcessor& p) { EXPECT_FALSE (p.isSlotOccupied (5, 5)); } },
        { "white space in liveCounterpoint is not applied",
          "<liveCounterpoint>   \n  </liveCounterpoint>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.leadPattern.notes[0][0].load(), 4); } },
        { "liveCounterpoint is applied after the rows",
          "<patterns><pattern index=\"0\" notes=\"1\"/></patterns><liveCounterpoint>"
          "&lt;QuirnSnapshot&gt;&lt;patterns&gt;&lt;pattern index=\"0\" notes=\"9\"/&gt;&lt;/patterns&gt;&lt;/QuirnSnapshot&gt;"
          "</liveCounterpoint>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.leadPattern.notes[0][0].load(), 9); } },
    };

    // Each case gets a new processor, so nothing a document changes can reach the next one.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor();
        Known::set (*p);
        ASSERT_TRUE (load (*p, frame ("<QuirnState>" + c.body + "</QuirnState>")));
        c.check (*p);
    }
}

TEST_F (StateTest, ParameterTreeValuesThatAreNotNumbersTakeTheDefault)
{
    // All three start away from the values expected after the load, so an entry that was merely
    // ignored would be noticed.
    auto p = makeProcessor();
    setParam (*p, "swing", 40.0f);
    setParam (*p, "lfo1RateHz", 3.0f);
    setParam (*p, "type", 3.0f);

    ASSERT_TRUE (load (*p, frame ("<QuirnState><Parameters>"
                                  "<PARAM id=\"swing\" value=\"nan\"/><PARAM id=\"lfo1RateHz\" value=\"-inf\"/>"
                                  "<PARAM id=\"type\" value=\"1e300\"/><PARAM id=\"density\" value=\"-1e300\"/>"
                                  "</Parameters></QuirnState>")));

    EXPECT_EQ (raw (*p, "swing"), 0.0f);
    // The default is asked of the parameter itself and converted from its 0 to 1 form. It tells
    // negative infinity, which takes the default, from a large finite number, which is clamped.
    EXPECT_EQ (raw (*p, "lfo1RateHz"), p->parameters.getParameter ("lfo1RateHz")->convertFrom0to1 (
                                           p->parameters.getParameter ("lfo1RateHz")->getDefaultValue()));
    // 1e300 is finite as a double although no float can hold it, so it counts as a number and is
    // limited to 16. In the same way -1e300 gives the lower limit of 1 for density.
    EXPECT_EQ (raw (*p, "type"), 16.0f);
    EXPECT_EQ (raw (*p, "density"), 1.0f);
    // The test does not call syncParameters, so the load itself has to carry the new value into
    // the engine settings.
    EXPECT_EQ ((int) p->engineSettings.type, 16);
}

// The parameter tree keeps what it is given and saves it again, while the parameter clamps: a
// value outside the range must enter the tree clamped, or save, load and save would differ. (A
// parameter that moves gets its value written back into the tree; one already at the limit
// does not, so the parameters start there.)
TEST_F (StateTest, OutOfRangeParameterValuesEnterTheTreeClamped)
{
    // The same three values in two spellings, as attributes of one params element and as separate
    // PARAM entries, since a snapshot may hold either. Two lie above their range and one below.
    const juce::String values = "mode=\"99\" beatDivision=\"-7\" swing=\"1e30\"";
    const juce::String treeValues = "<PARAM id=\"mode\" value=\"99\"/><PARAM id=\"beatDivision\" value=\"-7\"/>"
                                    "<PARAM id=\"swing\" value=\"1e30\"/>";

    struct Case { const char* what; std::function<void (NewProjectAudioProcessor&)> apply; };
    const Case cases[] = {
        { "a snapshot", [&] (NewProjectAudioProcessor& p) { p.readSnapshot ("<QuirnSnapshot><params " + values + "/></QuirnSnapshot>"); } },
        { "a snapshot's parameter tree",
          [&] (NewProjectAudioProcessor& p) { p.readSnapshot ("<QuirnSnapshot><Parameters>" + treeValues + "</Parameters></QuirnSnapshot>"); } },
        { "a state", [&] (NewProjectAudioProcessor& p) { ASSERT_TRUE (load (p, frame ("<QuirnState><Parameters>" + treeValues + "</Parameters></QuirnState>"))); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeProcessor();
        setParam (*p, "mode", 3.0f);
        setParam (*p, "beatDivision", 0.0f);
        // The top of the range is read from the parameter, so it is the same limit that 1e30 has
        // to be clamped to.
        setParam (*p, "swing", p->parameters.getParameterRange ("swing").end);
        stateText (*p); // the tree takes these values now
        c.apply (*p);

        const auto xml = juce::parseXML (stateText (*p));
        ASSERT_NE (xml, nullptr);
        // Looks in the saved document and not at the parameter, because the parameter clamps on
        // its own and would hide a raw 99 in the tree. It returns -1 for a missing entry or value,
        // which none of the expected values equals.
        auto saved = [&] (const char* id)
        {
            for (auto* param : xml->getChildByName ("Parameters")->getChildIterator())
                if (param->getStringAttribute ("id") == id)
                    return param->getDoubleAttribute ("value", -1.0);
            return -1.0;
        };
        EXPECT_EQ (saved ("mode"), 3.0);
        EXPECT_EQ (saved ("beatDivision"), 0.0);
        EXPECT_EQ (saved ("swing"), (double) p->parameters.getParameterRange ("swing").end);
        EXPECT_EQ (raw (*p, "mode"), 3.0f);

        // Saving, loading into a second processor and saving again must give the same bytes. An
        // unclamped value left in the tree would be written first as 99 and later as 3.
        const auto first = saveState (*p);
        auto other = makeProcessor();
        ASSERT_TRUE (load (*other, first));
        EXPECT_TRUE (sameBytes (saveState (*other), first));
    }
}

// Loads a document that mixes usable entries with unknown attributes, elements, text and
// impossible characters. What can't be read back has to be dropped on loading, or later saves
// would carry it along.
TEST_F (StateTest, OnlyWhatCanBeReadBackIsKept)
{
    auto p = makeProcessor();
    ASSERT_TRUE (load (*p, frame ("<QuirnState><Parameters extra=\"1\"><PARAM id=\"type\" value=\"5\" colour=\"red\"/>"
                                  "<PARAM id=\"noSuchParameter\" value=\"3\"/><PARAM id=\"type\" value=\"6\"/>"
                                  "<Other/>text<PARAM value=\"2\"/></Parameters>"
                                  "<slots><slot bank=\"0\" slot=\"0\">&#xFFFFFFFF;</slot>"
                                  "<slot bank=\"0\" slot=\"1\">&#xe9;</slot>"
                                  "<slot bank=\"0\" slot=\"2\">a&#xD800;b</slot></slots></QuirnState>")));

    EXPECT_EQ (raw (*p, "type"), 6.0f); // the later entry wins
    // A slot whose text refers to something that is no character stays empty as a whole. For slot
    // 0/2 this means that the valid letters around the surrogate are not kept either.
    EXPECT_FALSE (p->isSlotOccupied (0, 0));
    EXPECT_FALSE (p->isSlotOccupied (0, 2)); // a surrogate is no character
    // The reference &#xe9; is an ordinary character and arrives as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ (p->getSlotText (0, 1), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));

    const auto text = stateText (*p);
    for (auto* foreign : { "noSuchParameter", "colour", "extra", "<Other", ">text<" })
        EXPECT_FALSE (text.contains (foreign)) << foreign;
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto* tree = xml->getChildByName ("Parameters");
    ASSERT_NE (tree, nullptr);
    // The document sets only one known parameter, yet the saved tree lists them all. The
    // duplicate, the unknown id and the entry without an id add nothing to the count.
    EXPECT_EQ (tree->getNumChildElements(), 126);
    for (auto* param : tree->getChildIterator())
        EXPECT_TRUE (param->hasAttribute ("value")) << param->getStringAttribute ("id");

    // And what was kept reads back to the same bytes.
    const auto first = saveState (*p);
    auto other = makeProcessor();
    ASSERT_TRUE (load (*other, first));
    EXPECT_TRUE (sameBytes (saveState (*other), first));
}

TEST_F (StateTest, BareParameterTreeRestoresParametersAndEmptiesTheSlotsOnly)
{
    auto source = makeProcessor();
    setParam (*source, "type", 5.0f);
    setParam (*source, "generate", 1.0f);
    setParam (*source, "slotStore", 1.0f);
    // The root here is the parameter tree itself, with no QuirnState around it. Both triggers are
    // saved at 1, so loading them looks like a change from 0 to 1 unless the load takes care of
    // it.
    const auto bare = source->parameters.copyState().createXml()->toString();

    auto p = makeProcessor();
    Known::set (*p);
    const int counter = p->slotChangeCounter.load();
    // frame() adds the usual magic and length, so only the root element differs from an ordinary
    // state.
    ASSERT_TRUE (load (*p, frame (bare)));

    EXPECT_EQ (raw (*p, "type"), 5.0f);
    EXPECT_EQ ((int) p->engineSettings.type, 5);
    EXPECT_FALSE (p->isSlotOccupied (5, 5));
    EXPECT_EQ (p->slotChangeCounter.load(), counter); // no "slots" element: no counter step
    // From here on the known values must survive: without their elements, the rows, LFO tables and
    // editor settings stay as they were. Only the slot table is emptied.
    EXPECT_EQ (p->leadPattern.notes[3][3].load(), 4);
    EXPECT_EQ (p->lfoStepTable[0][0].load(), 5.0f);
    EXPECT_EQ (p->editorScale, 1.25f);
    EXPECT_TRUE (p->modPanelOpen);

    // The loaded triggers are not rising edges: no generation, no store.
    EXPECT_EQ (p->lastGenerateValue.load(), 1.0f);
    EXPECT_EQ (p->lastSlotStoreValue.load(), 1.0f);
    EXPECT_FALSE (p->slotStoreRequest.load());
}

TEST_F (StateTest, ForeignRootChangesNoParameterButStillReadsTheSharedElements)
{
    auto p = makeProcessor();
    Known::set (*p);
    setParam (*p, "type", 6.0f);

    ASSERT_TRUE (load (*p, frame ("<SomethingElse><Parameters><PARAM id=\"type\" value=\"2\"/></Parameters>"
                                  "<patterns><pattern index=\"0\" notes=\"1\"/></patterns>"
                                  "<editorUI scale=\"2\"/></SomethingElse>")));
    // Under an unknown root the parameter tree and the rows are passed over, so type stays 6 and
    // the note stays 4. The slots are still emptied and the editor scale is still read.
    EXPECT_EQ (raw (*p, "type"), 6.0f);
    EXPECT_EQ (p->leadPattern.notes[0][0].load(), 4);
    EXPECT_FALSE (p->isSlotOccupied (5, 5));
    EXPECT_EQ (p->editorScale, 2.0f);
}

TEST_F (StateTest, LoadedSelectorValuesEditNoCell)
{
    // A project saved with step 3 selected and the value parameters showing that step. Loading
    // it must not write those values into whatever cell, LFO step or modulation amount is
    // selected while the parameters arrive one by one.
    const juce::String tree = "<Parameters>"
                              "<PARAM id=\"seqStepSelect\" value=\"3\"/><PARAM id=\"seqNote\" value=\"7\"/>"
                              "<PARAM id=\"seqVel\" value=\"2\"/><PARAM id=\"seqGate\" value=\"0\"/>"
                              "<PARAM id=\"seqOctave\" value=\"3\"/><PARAM id=\"modAmountSel\" value=\"55\"/>"
                              "<PARAM id=\"lfo1StepSelect\" value=\"2\"/><PARAM id=\"lfo1StepValue\" value=\"66\"/>"
                              "<PARAM id=\"lfo2StepValue\" value=\"-66\"/></Parameters>";

    // Both accepted forms of the document are tried, since each brings in the parameters and each
    // must keep the selectors from writing.
    for (const bool bare : { false, true })
    {
        SCOPED_TRACE (bare ? "bare parameter tree" : "whole state");
        auto p = makeProcessor();
        Known::set (*p);

        // Turns all 16 x 16 cells of the four lanes and both LFO tables into one string, so that a
        // single comparison before and after the load covers them.
        auto snapshotOfCells = [&p]
        {
            juce::String s;
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    s << p->leadPattern.notes[r][c].load() << p->leadPattern.velocity[r][c].load()
                      << p->leadPattern.gate[r][c].load() << p->leadPattern.octave[r][c].load();
            for (int i = 0; i < 16; ++i)
                s << ";" << p->lfoStepTable[0][i].load() << ";" << p->lfoStepTable[1][i].load();
            return s;
        };

        const auto before = snapshotOfCells();
        ASSERT_TRUE (load (*p, frame (bare ? tree : "<QuirnState>" + tree + "</QuirnState>")));

        EXPECT_EQ (snapshotOfCells(), before);
        // The loaded modAmountSel of 55 must not reach this modulation amount while the selector
        // values arrive.
        EXPECT_EQ (raw (*p, "modTypeLfo1"), 0.0f);
        EXPECT_EQ (raw (*p, "seqStepSelect"), 3.0f);
        // The guard has to be released once the load is over, or later moves of the value
        // parameters would still be held back.
        EXPECT_FALSE (p->selectorGuard.load());

        // The value parameters keep the values the project holds (as the host's copy of it
        // does): no read-back follows the load, which would move them and tell the host.
        EXPECT_FALSE (p->stepSelectorDirty.load() || p->lfoStepSelectorDirty.load() || p->modSelectorDirty.load());
        EXPECT_EQ (raw (*p, "seqNote"), 7.0f);
        EXPECT_EQ (raw (*p, "seqVel"), 2.0f);
        EXPECT_EQ (raw (*p, "lfo1StepValue"), 66.0f);
        EXPECT_EQ (raw (*p, "modAmountSel"), 55.0f);

        // A selector the user moves afterwards shows its cell again: step 3 of the known rows,
        // LFO 1 step 2.
        setParam (*p, "seqStepSelect", 3.0f);
        setParam (*p, "lfo1StepSelect", 2.0f);
        setParam (*p, "modTargetSelect", 0.0f);
        // The step selectors already hold 3 and 2 from the load, so setting them again changes
        // nothing. The flags are therefore raised by hand, and the three sync methods are called
        // directly instead of waiting for the timer.
        p->stepSelectorDirty = p->lfoStepSelectorDirty = p->modSelectorDirty = true;
        p->syncStepSelector();
        p->syncLfoStepSelector();
        p->syncModAmountSelector();
        EXPECT_EQ (raw (*p, "seqNote"), 4.0f);
        EXPECT_EQ (raw (*p, "seqVel"), 1.0f);
        // The known gate cell is 2 but the parameter shows 1, so this parameter's value is not the
        // cell's own number.
        EXPECT_EQ (raw (*p, "seqGate"), 1.0f);
        EXPECT_EQ (raw (*p, "lfo1StepValue"), 5.0f);
        EXPECT_EQ (raw (*p, "modAmountSel"), 0.0f);
    }
}

TEST_F (StateTest, LoadingDoesNotStoreOrRecallASlot)
{
    auto source = makeProcessor();
    source->storeSlot (0, 0);
    setParam (*source, "slotRecall", 9.0f); // asks for a recall of an empty slot: nothing
    // Runs the pending asynchronous update at once, so the recall is finished before the store is
    // requested and the test needs no message loop.
    source->handleUpdateNowIfNeeded();
    setParam (*source, "slotStore", 1.0f);  // rising edge: one store, into slot 9
    source->handleUpdateNowIfNeeded();
    // The slot parameter counts from 1, so its value 9 means index 8.
    ASSERT_TRUE (source->isSlotOccupied (0, 8));
    // The saved block now holds slotStore at 1 and slotRecall at 9, the values that would trigger
    // both actions if a load treated them as moves made by the user.
    const auto block = saveState (*source);

    auto p = makeProcessor();
    ASSERT_TRUE (load (*p, block));
    EXPECT_FALSE (p->slotStoreRequest.load());
    // A value of -1 means that no recall is waiting. The next check adds that no update has been
    // queued either.
    EXPECT_EQ (p->pendingSlotRecall.load(), -1);
    EXPECT_FALSE (p->isUpdatePending());

    // Afterwards the stored value 1 is the last one seen: 1 -> 1 stores nothing, 0 -> 1 does.
    setParam (*p, "slotStore", 1.0f);
    EXPECT_FALSE (p->slotStoreRequest.load());
    setParam (*p, "slotStore", 0.0f);
    setParam (*p, "slotStore", 1.0f);
    // The request stays visible because nothing has run the pending update yet.
    EXPECT_TRUE (p->slotStoreRequest.load());
}
} // namespace

//==================================================================================================
namespace
{
using namespace quirntest;

TEST_F (StateTest, NamedMidiOutputPortIsReopenedWhenItStillExists)
{
    FakeMidiOutputProvider provider;
    provider.addPort ("Port A");
    provider.addPort ("Port B");
    // The provider is shared by all processors and set by pointer, so it has to be in place before
    // a port is opened and outlive every processor that uses it.
    QuirnMidiOut::setMidiOutputProvider (&provider);

    {
        // The inner block destroys the processors, and with them their open ports, before the
        // provider is taken away at the end.
        auto source = makeProcessor();
        source->openMidiOutput ("Port B");
        ASSERT_EQ (source->midiOutName, "Port B");
        const auto withB = saveState (*source);
        source->openMidiOutput ({});
        const auto withNone = saveState (*source);

        auto p = makeProcessor();
        ASSERT_TRUE (load (*p, withB));
        EXPECT_EQ (p->midiOutName, "Port B");
        // One opening was made by the source and one by this load.
        EXPECT_EQ (provider.openingsOf ("Port B").size(), 2u);
        EXPECT_NE (p->activeMidiOut.load(), nullptr);

        // A project saved without a port leaves the open one open.
        ASSERT_TRUE (load (*p, withNone));
        EXPECT_EQ (p->midiOutName, "Port B");
        // The count is still 2, so the port was left open throughout and not closed and opened
        // again.
        EXPECT_EQ (provider.openingsOf ("Port B").size(), 2u);

        // A port that has gone away leaves the direct output closed, and the project still
        // names it.
        provider.removeAllPorts();
        provider.addPort ("Port A");
        ASSERT_TRUE (load (*p, withB));
        EXPECT_EQ (p->midiOutName, "Port B");
        // The name and the open port are separate facts: the name records what the project wants,
        // and a null pointer says that nothing is open now.
        EXPECT_EQ (p->activeMidiOut.load(), nullptr);
        EXPECT_TRUE (stateText (*p).contains ("midiOut=\"Port B\""));

        // Opened where it is back, it opens.
        provider.addPort ("Port B");
        auto q = makeProcessor();
        // The state comes from the processor whose port was gone, which shows that the name
        // survived a save made while the output was closed.
        ASSERT_TRUE (load (*q, saveState (*p)));
        EXPECT_EQ (q->midiOutName, "Port B");
        ASSERT_NE (q->activeMidiOut.load(), nullptr);
        EXPECT_EQ (q->activeMidiOut.load()->name(), "Port B");
    }

    // The provider is a local object, so the pointer to it is cleared before it goes out of scope.
    QuirnMidiOut::setMidiOutputProvider (nullptr);
}
} // namespace
