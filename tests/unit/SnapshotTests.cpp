// Snapshots: the written document, the fixed point of write-then-read, and what a reader does
// with partial, damaged and out-of-range documents.

#include "tests/unit/StateTestSupport.h"

#include <thread>
#include <vector>

namespace
{
using namespace quirntest;

using SnapshotTest = StateFixture;

/** A snapshot document with the given root attributes and children, the rest absent. */
juce::String snapshot (const juce::String& rootAttributes, const juce::String& children = {})
{
    // The attributes go in as ready-written text, name="value", with no escaping, so a caller has
    // to escape special characters itself. An empty attribute string still gives well-formed XML.
    // No XML declaration is written, so cases built here also show that the reader does without
    // one.
    return "<QuirnSnapshot " + rootAttributes + ">" + children + "</QuirnSnapshot>";
}

// Names come back in document order, so comparing the list checks the order in which attributes
// are written as well as which ones exist.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

/** Lists one port and, when asked to open it, notes whether the processor's load guard was up.
    The port never opens. */
struct GuardWatchingProvider final : QuirnMidiOut::MidiOutputProvider
{
    explicit GuardWatchingProvider (NewProjectAudioProcessor& p) : watched (p) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        // The name has to equal the midiOut value that the state load test puts into its text,
        // since that is how the load finds this port.
        devices.add ({ "Watched", "watch:0" });
        return devices;
    }

    std::unique_ptr<QuirnMidiOut::MidiOutputPort> openDevice (const juce::String&) override
    {
        // The guard is sampled before the refusal, at the moment the load asks for the port.
        // Returning null stands for a device that cannot be opened, and the test still expects the
        // load to succeed.
        guardAtOpening.push_back (watched.isLoadingState.load());
        return nullptr;
    }

    // Held by reference, so the processor must be declared before the provider and outlive it.
    NewProjectAudioProcessor& watched;
    // One entry per attempt to open a port, so its size also tells how often the load tried.
    std::vector<bool> guardAtOpening;
};

TEST_F (SnapshotTest, ParameterIdsAreTheSeventyFiveInTheirOrder)
{
    const auto ids = NewProjectAudioProcessor::getSnapshotParameterIds();
    // Stops here on a wrong size, since the positions below would then mean little. They split the
    // list into runs of 21, 4, 36 and 14 ids, which add up to 75.
    ASSERT_EQ (ids.size(), 75);
    EXPECT_EQ (ids[0], "mode");
    EXPECT_EQ (ids[20], "harmDensity");
    EXPECT_EQ (ids[21], "modTypeLfo1");
    EXPECT_EQ (ids[24], "modTypeVel");
    EXPECT_EQ (ids[25], "modDensityLfo1");
    EXPECT_EQ (ids[60], "modHarmDensVel");
    EXPECT_EQ (ids[61], "lfo1Wave");
    EXPECT_EQ (ids[62], "lfo1RateHz");
    EXPECT_EQ (ids[74], "lfo2Retrig");

    auto p = makeProcessor();
    juce::StringArray unique;
    for (const auto& id : ids)
    {
        EXPECT_NE (p->parameters.getParameter (id), nullptr) << id;
        // Repeats are dropped here, so the count reaches 75 only if no id occurs twice.
        unique.addIfNotAlreadyThere (id);
    }
    EXPECT_EQ (unique.size(), 75);
    // These must stay out of the list: an id in it is written to snapshots and moved by reading
    // one, so a recall would change them along with the music.
    for (auto* excluded : { "generate", "seqNote", "slotBank", "transpose", "cpView", "cpChan1", "surfaceType", "autoGen" })
        EXPECT_FALSE (ids.contains (excluded)) << excluded;
}

TEST_F (SnapshotTest, DocumentLayout)
{
    auto p = makeProcessor();
    fillVariedState (*p, 11);
    // Gives the writer an empty chord for voice 1, whose element is examined further down.
    p->voiceBaseChords[1].clear();
    const auto text = p->writeSnapshot();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QuirnSnapshot");
    EXPECT_EQ (attributeNames (*xml).joinIntoString (" "), "arpNotes bassNotes detectedRoot");
    // The expected text has exactly three entries, so this relies on the varied state holding
    // three arp notes.
    EXPECT_EQ (xml->getStringAttribute ("arpNotes"), juce::String (p->arpNotes[0]) + "," + juce::String (p->arpNotes[1]) + ","
                                                       + juce::String (p->arpNotes[2]));

    juce::StringArray tags;
    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    EXPECT_EQ (tags.joinIntoString (" "), "params patterns velocityPatterns gatePatterns octavePatterns lfoSteps counterpoint");

    // Compares names and order with the id list itself, so a change to that list reaches this
    // check without an edit here.
    EXPECT_EQ (attributeNames (*xml->getChildByName ("params")), NewProjectAudioProcessor::getSnapshotParameterIds());
    EXPECT_EQ (xml->getChildByName ("params")->getDoubleAttribute ("type"), (double) raw (*p, "type"));

    auto* counterpoint = xml->getChildByName ("counterpoint");
    EXPECT_EQ (attributeNames (*counterpoint).joinIntoString (" "),
               "ch0 tr0 ch1 tr1 ch2 tr2 ch3 tr3 weightOrder chordTranspose harmRankChords harmRankBass "
               "manualAccentBass manualAccentChords");
    // A whole table is written as one flat list: 16 rows of 16 cells make 256 values.
    EXPECT_EQ (juce::StringArray::fromTokens (counterpoint->getStringAttribute ("harmRankBass"), ",", "").size(), 256);
    ASSERT_EQ (counterpoint->getNumChildElements(), 4);

    auto* voice = counterpoint->getChildElement (1);
    EXPECT_EQ (voice->getIntAttribute ("index"), 1);
    EXPECT_EQ (attributeNames (*voice).joinIntoString (" "),
               "index patterns velocity gate octave channel channelRoot baseChord chordVel");
    // A missing attribute would also read as an empty string. The name list above proves that
    // baseChord is written even when the chord is empty.
    EXPECT_EQ (voice->getStringAttribute ("baseChord"), "");

    // Row 0 cell 0 first, then row 0 cell 1: the table runs row by row.
    const auto notes = juce::StringArray::fromTokens (voice->getStringAttribute ("patterns"), ",", "");
    // Cell [0][1] tells the two orders apart: written column by column, token 1 would be cell
    // [1][0]. Token 17 is 1 * 16 + 1, which fixes the row length at 16.
    EXPECT_EQ (notes[1].getIntValue(), p->voiceBlocks[1].notes[0][1].load());
    EXPECT_EQ (notes[17].getIntValue(), p->voiceBlocks[1].notes[1][1].load());
}

TEST_F (SnapshotTest, WriteThenReadIsAFixedPoint)
{
    auto a = makeProcessor();
    fillVariedState (*a, 21);
    const auto text = a->writeSnapshot();

    // Into the same instance: nothing moves.
    a->readSnapshot (text);
    // The values are already in range, so the reader's clamps and defaults must leave them alone,
    // and the text must match byte for byte.
    EXPECT_EQ (a->writeSnapshot(), text);
    EXPECT_FALSE (a->isLoadingState.load());

    // Into a fresh one: it takes the whole musical state.
    auto b = makeProcessor();
    b->readSnapshot (text);
    EXPECT_EQ (b->writeSnapshot(), text);
    // Equal texts alone would not reveal a field that both writer and reader get wrong in the same
    // way, so some fields are also compared directly.
    EXPECT_EQ (b->arpNotes, a->arpNotes);
    EXPECT_EQ (b->bassNotes, a->bassNotes);
    EXPECT_EQ ((int) b->detectedRoot, (int) a->detectedRoot);
    EXPECT_EQ (raw (*b, "modHarmDensVel"), raw (*a, "modHarmDensVel"));
    EXPECT_EQ ((int) b->engineSettings.offset, (int) a->engineSettings.offset); // synced after the parameters
}

TEST_F (SnapshotTest, ReadOffTheMessageThreadMovesTheParametersToo)
{
    auto a = makeProcessor();
    fillVariedState (*a, 5);
    const auto text = a->writeSnapshot();

    auto b = makeProcessor();
    std::thread surfaceThread ([&] { b->readSnapshot (text); });
    // Joining first means that the two threads never touch the processor at once. No pending
    // update is served before the check, so the parameters must have moved without the test
    // running one.
    surfaceThread.join();
    EXPECT_EQ (b->writeSnapshot(), text);
}

TEST_F (SnapshotTest, PartialAndDamagedDocuments)
{
    // Each case is read into its own processor, prepared by the loop at the end of this test.
    // Values such as 3 in the tables, { 1, 2, 3 } in arpNotes or 7 for "scale" come from that
    // preparation and show that the reader left something alone.
    struct Case
    {
        const char* what;
        juce::String text;
        std::function<void (NewProjectAudioProcessor&)> check;
    };

    const std::vector<Case> cases = {
        { "an empty arpNotes empties the list; a missing bassNotes keeps its list",
          snapshot ("arpNotes=\"\""),
          [] (NewProjectAudioProcessor& p)
          {
              EXPECT_TRUE (p.arpNotes.empty());
              EXPECT_EQ (p.bassNotes, (std::vector<int> { 40, 50, 60 }));
              // The shared copies of the note lists are read under their lock. A snapshot has to
              // update them together with the plain lists, or the two would disagree after a
              // recall.
              const juce::SpinLock::ScopedLockType lock (p.inputNoteLock);
              EXPECT_TRUE (p.arpNotesShared.empty());
              EXPECT_EQ (p.bassNotesShared, (std::vector<int> { 40, 50, 60 }));
          } },
        { "blank tokens are dropped, values clamped",
          snapshot ("arpNotes=\"0,  ,7,15,-2\" bassNotes=\"200,x,64\""),
          [] (NewProjectAudioProcessor& p)
          {
              // The blank token leaves no gap, so 7 moves up to second place. Then 15 is clamped
              // to 11 and -2 to 0, which gives four values from five tokens.
              EXPECT_EQ (p.arpNotes, (std::vector<int> { 0, 7, 11, 0 }));
              // A token that is not a number is not blank: "x" stays in the list and reads as 0.
              // 200 is clamped to 127, the highest MIDI note.
              EXPECT_EQ (p.bassNotes, (std::vector<int> { 127, 0, 64 }));
          } },
        { "counterpoint tables are clamped",
          snapshot ("", "<counterpoint weightOrder=\"20,-3,4\" chordTranspose=\"30,-99\" harmRankBass=\"-7,99,3\""
                        " manualAccentChords=\"5,-1\" tr2=\"99\" ch1=\"0\"/>"),
          [] (NewProjectAudioProcessor& p)
          {
              EXPECT_EQ ((int) p.engineSettings.weightOrder[0], 15);
              EXPECT_EQ ((int) p.engineSettings.weightOrder[1], 0);
              EXPECT_EQ ((int) p.engineSettings.weightOrder[2], 4);
              EXPECT_EQ ((int) p.engineSettings.weightOrder[3], 3); // past the list: kept
              EXPECT_EQ ((int) p.chordTranspose[0], 24);
              EXPECT_EQ ((int) p.chordTranspose[1], -24);
              // The lower limit for a rank is -1, not 0 as in the weight order: -7 becomes -1 and
              // 99 becomes 15.
              EXPECT_EQ (p.harmRankBass[0][0].load(), -1);
              EXPECT_EQ (p.harmRankBass[0][1].load(), 15);
              EXPECT_EQ (p.harmRankBass[0][2].load(), 3);
              EXPECT_EQ (p.manualAccentChords[0][0].load(), 2);
              EXPECT_EQ (p.manualAccentChords[0][1].load(), 0);
              EXPECT_EQ ((int) p.cpTransposes[2], 36);
              // Channels count from 1, so a stored 0 is raised to 1.
              EXPECT_EQ (p.cpChannels[1].load(), 1);
              EXPECT_EQ (p.cpChannels[3].load(), 4); // missing: the output's own channel
          } },
        { "voices: bad index ignored, default channel, clamps, baseChord always replaced",
          snapshot ("", "<counterpoint><voice index=\"4\" patterns=\"5\"/><voice index=\"2\" patterns=\"40,-1,12\""
                        " gate=\"0,9\" octave=\"7\" chordVel=\"3\" channelRoot=\"12\"/>"
                        "<voice index=\"0\" channel=\"99\" channelRoot=\"11\" baseChord=\"60,,200\"/></counterpoint>"),
          [] (NewProjectAudioProcessor& p)
          {
              const auto& v2 = p.voiceBlocks[2];
              // Notes are held within 0 to 12: 40 becomes 12, -1 becomes 0, and 12 passes
              // unchanged.
              EXPECT_EQ (v2.notes[0][0].load(), 12);
              EXPECT_EQ (v2.notes[0][1].load(), 0);
              EXPECT_EQ (v2.notes[0][2].load(), 12);
              EXPECT_EQ (v2.notes[0][3].load(), 3); // past the list: kept
              EXPECT_EQ (v2.gate[0][0].load(), 0);
              EXPECT_EQ (v2.gate[0][1].load(), 3);
              EXPECT_EQ (v2.octave[0][0].load(), 2);
              EXPECT_EQ (v2.chordVel[0][0].load(), 2);
              // The voice has no channel attribute, so it takes its index plus one, 2 + 1 = 3. A
              // missing channel is reset, whereas cells missing from a table are kept.
              EXPECT_EQ (v2.channel.load(), 3);
              EXPECT_EQ (v2.channelRoot.load(), -1); // not a pitch class: the engine root
              // This voice element has no baseChord, and that empties the chord { 1, 2 } set
              // beforehand. Voice 3 has no element at all and keeps its chord.
              EXPECT_TRUE (p.voiceBaseChords[2].empty());
              EXPECT_EQ (p.voiceBlocks[0].channel.load(), 16);
              EXPECT_EQ (p.voiceBlocks[0].channelRoot.load(), 11);
              // The blank between the commas is dropped and 200 is clamped to 127, so three tokens
              // give two notes.
              EXPECT_EQ (p.voiceBaseChords[0], (std::vector<int> { 60, 127 }));
              EXPECT_EQ (p.voiceBlocks[3].notes[0][0].load(), 3); // untouched
              EXPECT_EQ (p.voiceBaseChords[3], (std::vector<int> { 1, 2 }));
          } },
        { "a parameter missing from params keeps its value; generate is not a snapshot parameter",
          snapshot ("", "<params type=\"4\" generate=\"1\" swing=\"nan\" density=\"1e999\"/>"),
          [] (NewProjectAudioProcessor& p)
          {
              EXPECT_EQ (raw (p, "type"), 4.0f);
              EXPECT_EQ (raw (p, "scale"), 7.0f);
              EXPECT_EQ (raw (p, "generate"), 0.0f);
              // "nan" is not a usable value, so the parameter keeps the 30 set beforehand instead
              // of being clamped or zeroed.
              EXPECT_EQ (raw (p, "swing"), 30.0f);
              // 1e999 is too large for a double and becomes infinite. It is ignored too, leaving
              // the 14 that a new processor has, since the preparation does not set "density".
              EXPECT_EQ (raw (p, "density"), 14.0f);
              // The engine's own settings have to follow the parameter, or the sound would lag
              // behind what the host shows.
              EXPECT_EQ ((int) p.engineSettings.type, 4);
          } },
        { "a whole parameter tree in place of params",
          snapshot ("", "<Parameters><PARAM id=\"type\" value=\"9\"/><PARAM id=\"transpose\" value=\"12\"/>"
                        "<PARAM id=\"scale\"/></Parameters>"),
          [] (NewProjectAudioProcessor& p)
          {
              // In this form the value sits in a PARAM child with an id, not in an attribute named
              // after the parameter. The same id list still decides what is taken.
              EXPECT_EQ (raw (p, "type"), 9.0f);
              EXPECT_EQ (raw (p, "transpose"), 0.0f); // not a snapshot parameter
              EXPECT_EQ (raw (p, "scale"), 7.0f);     // no value
          } },
        { "rows, with index checks and clamps",
          snapshot ("", "<patterns><pattern index=\"15\" notes=\"13,5\"/><pattern index=\"16\" notes=\"1\"/></patterns>"
                        "<gatePatterns><pattern index=\"0\" values=\"-4\"/></gatePatterns>"),
          [] (NewProjectAudioProcessor& p)
          {
              // 15 is the last valid row, and the row with index 16 is ignored. 13 is clamped to
              // 12, 5 is kept, and the third cell, past the end of the list, keeps its 3.
              EXPECT_EQ (p.leadPattern.notes[15][0].load(), 12);
              EXPECT_EQ (p.leadPattern.notes[15][1].load(), 5);
              EXPECT_EQ (p.leadPattern.notes[15][2].load(), 3);
              EXPECT_EQ (p.leadPattern.gate[0][0].load(), 0);
          } },
        { "detected root, clamped",
          snapshot ("detectedRoot=\"14\""),
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ ((int) p.detectedRoot, 11); } },
        { "a processing instruction inside the root is refused, not parsed",
          "<?xml version=\"1.0\"?><QuirnSnapshot arpNotes=\"9\"><?x?>text</QuirnSnapshot>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "a character reference to 0 is refused, not parsed",
          "<?xml version=\"1.0\"?><QuirnSnapshot arpNotes=\"9\"><a>x&#x0;<b/></a></QuirnSnapshot>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "a character reference cut short by the end of the text is refused",
          "<?xml version=\"1.0\"?><QuirnSnapshot arpNotes=\"9\">&#x",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "an entity other than the five every writer uses is refused",
          "<?xml version=\"1.0\"?><QuirnSnapshot arpNotes=\"9\"><a>&<b;</a></QuirnSnapshot>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "well-formed character references are read",
          "<?xml version=\"1.0\"?><QuirnSnapshot arpNotes=\"&#57;,&#x38;\" x=\"&amp;&LT;&gt;&quot;&apos;\"/>",
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 9, 8 })); } },
        { "broken UTF-8 is refused, not parsed",
          juce::String::fromUTF8 ("<QuirnSnapshot arpNotes=\"9\"><!--\xf0"),
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "an overlong form is refused, not read as the character it spells",
          juce::String::fromUTF8 ("<QuirnSnapshot arpNotes=\"9\xC0\xAF\"/>"),
          [] (NewProjectAudioProcessor& p) { EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 })); } },
        { "text that is not XML changes nothing",
          "<QuirnSnapshot arpNotes=\"1\"><params type=\"2\">",
          [] (NewProjectAudioProcessor& p)
          {
              // The root's arpNotes is readable before the point where the text breaks off, yet it
              // is not applied: the document must parse as a whole before anything changes.
              EXPECT_EQ (p.arpNotes, (std::vector<int> { 1, 2, 3 }));
              EXPECT_EQ (raw (p, "type"), 11.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new processor for each case keeps one document's effects out of the next.
        auto p = makeProcessor();
        setParam (*p, "scale", 7.0f);
        setParam (*p, "swing", 30.0f);
        // The refused documents carry a 9 in arpNotes, so finding this list afterwards proves that
        // nothing from them was applied.
        p->arpNotes = { 1, 2, 3 };
        p->bassNotes = { 40, 50, 60 };
        p->detectedRoot = 5;
        for (int v = 0; v < 4; ++v)
        {
            p->voiceBaseChords[v] = { 1, 2 };
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 16; ++k)
                    p->voiceBlocks[v].notes[r][k] = 3;
        }
        for (int k = 0; k < 16; ++k)
        {
            p->leadPattern.notes[15][k] = 3;
            // The same value in all cells makes an untouched cell easy to tell from a clamped one:
            // the limits tested here are -1, 0, 2, 12 and 15, not 3.
            p->engineSettings.weightOrder[k] = 3;
        }

        p->readSnapshot (c.text);
        c.check (*p);
        // Checked for the refused documents as well: leaving early must not leave the guard up.
        EXPECT_FALSE (p->isLoadingState.load());
    }
}

// A state load reads its snapshot part-way through; the guard that keeps the audio thread off
// the half-loaded state must stay up until the load ends, and a snapshot read on its own (a slot
// recall) must not leave it up.
TEST_F (SnapshotTest, AStateLoadKeepsItsGuardUpAfterReadingItsSnapshot)
{
    auto source = makeProcessor();
    auto text = stateText (*source);
    // Without this match the replacement below would silently change nothing, and the load would
    // have no port name to look up.
    ASSERT_TRUE (text.contains ("midiOut=\"\""));
    text = text.replace ("midiOut=\"\"", "midiOut=\"Watched\"");

    auto p = makeProcessor();
    GuardWatchingProvider provider (*p);
    // Locals go in reverse order, so the provider is uninstalled before it is destroyed, and the
    // processor it watches goes last.
    const QuirnMidiOut::ScopedMidiOutputProvider installed (provider);

    // The port named in the state is opened near the end of the load, after the snapshot.
    ASSERT_TRUE (load (*p, frame (text)));
    // Exactly one attempt is expected, and the size must be right before the first entry is read.
    ASSERT_EQ (provider.guardAtOpening.size(), 1u);
    EXPECT_TRUE (provider.guardAtOpening[0]);
    EXPECT_FALSE (p->isLoadingState.load());

    p->readSnapshot (source->writeSnapshot());
    EXPECT_FALSE (p->isLoadingState.load());
}

TEST_F (SnapshotTest, DetectedRootFollowsTheBassNotesOnlyInBassMode)
{
    // The document holds no parameters, so the mode set on each processor below survives the read
    // and decides how the bass notes are used.
    const auto text = snapshot ("bassNotes=\"57,60,64\"");

    auto bass = makeProcessor();
    setParam (*bass, "mode", 2.0f);
    bass->syncParameters();
    // 3 differs from both roots expected in Bass mode, 9 and 2, so a root left unchanged cannot
    // pass for a detected one.
    bass->detectedRoot = 3;
    bass->readSnapshot (text);
    // Modulo 12 the notes 57, 60 and 64 are 9, 0 and 4, a minor triad on 9.
    EXPECT_EQ ((int) bass->detectedRoot, 9);             // A minor
    EXPECT_EQ ((int) bass->engineSettings.rootNote, 9);

    auto algo = makeProcessor();
    algo->detectedRoot = 3;
    algo->readSnapshot (text);
    // This processor stays in its starting mode, so the same notes leave the root at 3.
    EXPECT_EQ ((int) algo->detectedRoot, 3);

    // With a stored root, the stored root wins, and in Bass mode it is the engine root too.
    bass->readSnapshot (snapshot ("bassNotes=\"57,60,64\" detectedRoot=\"2\""));
    // The notes alone would give 9 again, so a result of 2 can only come from the stored
    // attribute.
    EXPECT_EQ ((int) bass->detectedRoot, 2);
    EXPECT_EQ ((int) bass->engineSettings.rootNote, 2);
}
} // namespace
