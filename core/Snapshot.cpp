// Snapshots: the musical state as QuirnSnapshot text and the text helpers it shares with the
// plug-in state. (A snapshot without a detected root falls back on the chord detector of
// engine/ChordDetection.cpp.)

#include "core/Snapshot.h"

#include "core/CoreSupport.h"
#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace quirn::format
{
int intAttribute (const juce::XmlElement& element, const juce::Identifier& name, int fallback)
{
    if (! element.hasAttribute (name.toString()))
        return fallback;
    return leadingInt (element.getStringAttribute (name));
}

double toDouble (const juce::var& value, double fallback)
{
    if (value.isVoid())
        return fallback;
    return value.isString() ? leadingDouble (value.toString()) : (double) value;
}

double doubleAttribute (const juce::XmlElement& element, const juce::Identifier& name, double fallback)
{
    if (! element.hasAttribute (name.toString()))
        return fallback;
    const double value = leadingDouble (element.getStringAttribute (name));
    return std::isfinite (value) ? value : fallback;
}

double parameterValueInRange (const juce::RangedAudioParameter& parameter, double value)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::jlimit ((double) range.start, (double) range.end, value);
}

void readRow (const juce::String& text, Relaxed<int32_t> (&row)[16], Range range)
{
    forEachToken (text, 16, [&] (int i, const juce::String& token) { row[i] = range.clamp (leadingInt (token)); });
}

void parseStepCsv (const juce::String& text, Relaxed<int32_t> (&table)[16][16], Range range)
{
    forEachToken (text, 256, [&] (int k, const juce::String& token)
    {
        table[k / 16][k % 16] = range.clamp (leadingInt (token));
    });
}

std::vector<int> readNoteList (const juce::String& text, Range range)
{
    std::vector<int> values;
    forEachToken (text, INT_MAX, [&] (int, const juce::String& token)
    {
        if ((int) values.size() < maxNoteListLength && token.trim().isNotEmpty())
            values.push_back (range.clamp (leadingInt (token)));
    });
    return values;
}

namespace
{
/** Decimal values joined by ",", as juce::String (int) would write each one, built in one
    buffer (a table is 256 values, and snapshots are written from surface input threads too). */
template <typename Values>
juce::String joinValues (const Values& values, int count)
{
    std::string text;
    text.reserve ((size_t) count * 4);
    char digits[16];

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';
        const auto end = std::to_chars (digits, digits + sizeof (digits), (int) values (i)).ptr;
        text.append (digits, end);
    }

    return juce::String (text);
}
} // namespace

juce::String joinRow (const Relaxed<int32_t> (&row)[16])
{
    return joinValues ([&] (int i) { return row[i].load(); }, 16);
}

juce::String joinTable (const Relaxed<int32_t> (&table)[16][16])
{
    return joinValues ([&] (int k) { return table[k / 16][k % 16].load(); }, 256);
}

juce::String joinList (const std::vector<int>& values)
{
    return joinValues ([&] (int i) { return values[(size_t) i]; }, (int) values.size());
}

bool isValidUtf8 (const juce::String& text)
{
    // The bytes as they are stored: the framework's byte count decodes the text first.
    const char* bytes = text.toRawUTF8();
    return isWellFormedUtf8 (bytes, std::strlen (bytes));
}

/** A character reference ("&#...") as the framework's parser reads it, from its '#': false when
    the parser would step past the end of the text (a reference cut short by it), or when the
    character it yields is 0, which ends the parser's text early so that it reads past the end of
    that. Anything else it reads safely, a malformed reference included. */
static bool isSafeCharacterReference (juce::CharPointer_UTF8 hash)
{
    auto q = hash + 1;
    int64_t code = 0;
    int digits = 0;

    if (*q == 'x' || *q == 'X')
    {
        for (++q; *q != ';'; ++q)
        {
            if (q.isEmpty())
                return false;
            const int value = juce::CharacterFunctions::getHexDigitValue (*q);
            if (value < 0 || ++digits > 8)
                break;
            code = (code << 4) | value;
        }
    }
    else if (*q >= '0' && *q <= '9')
    {
        for (; *q != ';'; ++q)
        {
            if (q.isEmpty())
                return false;
            if (++digits > 12)
                break;
            code = code * 10 + ((int) *q - '0');
        }
    }
    else
    {
        return true;    // read as a plain '&'
    }

    return (juce::juce_wchar) code != 0;
}

/** What may follow a '&': a character reference the parser reads safely, or one of the five
    entities every XML writer uses (the framework's among them). Any other name sends the parser
    into its entity expansion, which reads past the end of the expanded text. */
static bool isSafeReference (juce::CharPointer_UTF8 afterAmpersand)
{
    if (*afterAmpersand == '#')
        return isSafeCharacterReference (afterAmpersand);

    for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (afterAmpersand.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            return true;
    return false;
}

bool isSafeToParse (const juce::String& text)
{
    if (! isValidUtf8 (text))
        return false;

    // Two kinds of text the framework's parser must never see:
    // - elements nested deeper than any document of ours (ours nest four deep; a snapshot
    //   travels as text, not as elements): the parser recurses once per level, so a hostile
    //   document could exhaust the stack. The count over-estimates the depth (it also counts
    //   '<' inside comments and CDATA), which only matters for documents far deeper than ours;
    // - a processing instruction ("<?...?>") after the root element has begun: followed by
    //   character data it sends the parser into an endless loop. Ours have one, the header, in
    //   front of the root.
    constexpr int maxDepth = 64;
    int depth = 0;
    bool insideRoot = false;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto next = *p;

        if (c == '&' && ! isSafeReference (p))
            return false;
        else if (c == '<' && next == '?')
        {
            if (insideRoot)
                return false;
        }
        else if (c == '<' && next != '/' && next != '!')
        {
            insideRoot = true;
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == '<' && next == '/') || (c == '>' && previous == '/'))
        {
            depth = juce::jmax (0, depth - 1);
        }

        previous = c;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& text)
{
    return isSafeToParse (text) ? juce::parseXML (text) : nullptr;
}

void writePatternLanes (juce::XmlElement& parent, const PatternLanes& lanes)
{
    struct Lane { const char* element; const char* attribute; Relaxed<int32_t> (&rows)[16][16]; };
    const Lane list[] = { { "patterns", "notes", lanes.notes },
                          { "velocityPatterns", "values", lanes.velocity },
                          { "gatePatterns", "values", lanes.gate },
                          { "octavePatterns", "values", lanes.octave } };

    for (const auto& lane : list)
    {
        auto* element = parent.createNewChildElement (lane.element);
        for (int index = 0; index < 16; ++index)
        {
            auto* pattern = element->createNewChildElement ("pattern");
            pattern->setAttribute ("index", index);
            pattern->setAttribute (lane.attribute, joinRow (lane.rows[index]));
        }
    }
}

void readPatternLanes (const juce::XmlElement& parent, const PatternLanes& lanes)
{
    struct Lane { const char* element; const char* attribute; Relaxed<int32_t> (&rows)[16][16]; Range range; };
    const Lane list[] = { { "patterns", "notes", lanes.notes, noteRange },
                          { "velocityPatterns", "values", lanes.velocity, velocityRange },
                          { "gatePatterns", "values", lanes.gate, gateRange },
                          { "octavePatterns", "values", lanes.octave, octaveRange } };

    for (const auto& lane : list)
    {
        if (auto* element = parent.getChildByName (lane.element))
        {
            for (auto* pattern : element->getChildIterator())
            {
                const int index = intAttribute (*pattern, "index", -1);
                if (index >= 0 && index <= 15)
                    readRow (pattern->getStringAttribute (lane.attribute), lane.rows[index], lane.range);
            }
        }
    }
}

void writeLfoSteps (juce::XmlElement& parent, const std::atomic<float> (&table)[2][16])
{
    auto* lfoSteps = parent.createNewChildElement ("lfoSteps");
    for (int lfo = 0; lfo < 2; ++lfo)
    {
        juce::String values;
        for (int i = 0; i < 16; ++i)
        {
            if (i > 0)
                values << ',';
            values << juce::String (table[lfo][i].load());
        }

        auto* element = lfoSteps->createNewChildElement ("lfo");
        element->setAttribute ("index", lfo);
        element->setAttribute ("values", values);
    }
}

void readLfoSteps (const juce::XmlElement& parent, std::atomic<float> (&table)[2][16])
{
    auto* lfoSteps = parent.getChildByName ("lfoSteps");
    if (lfoSteps == nullptr)
        return;

    for (auto* element : lfoSteps->getChildIterator())
    {
        const int index = intAttribute (*element, "index", -1);
        if (index < 0 || index > 1)
            continue;

        forEachToken (element->getStringAttribute ("values"), 16, [&] (int i, const juce::String& token)
        {
            // Not a number reads as 0, like any token that does not parse.
            table[index][i].exchange (lfoStepValue ((float) leadingDouble (token)));
        });
    }
}
} // namespace quirn::format

//==================================================================================================
namespace
{
using namespace quirn::format;

/** Applies one loaded parameter value. On the message thread it goes through the parameter
    tree, which moves the parameter and keeps the tree current; elsewhere straight to the
    parameter. Values that are not finite numbers are ignored; others are clamped to the
    parameter's range. */
void applyParameterValue (NewProjectAudioProcessor& p, const juce::String& id, double value, bool onMessageThread)
{
    auto* parameter = p.parameters.getParameter (id);
    if (parameter == nullptr || ! std::isfinite (value))
        return;

    const float v = (float) parameterValueInRange (*parameter, value);

    if (onMessageThread)
    {
        auto child = p.parameters.state.getChildWithProperty ("id", id);
        if (child.isValid())
        {
            child.setProperty ("value", (double) v, nullptr);
            return;
        }
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
}
} // namespace

juce::StringArray NewProjectAudioProcessor::getSnapshotParameterIds()
{
    namespace ids = quirn::ids;

    juce::StringArray list { ids::mode, ids::type, ids::density, ids::stepCount, ids::offset, ids::accent, ids::gate,
                             ids::direction, ids::rootNote, ids::beatDivision, ids::swing, ids::tieMode,
                             ids::polymeterReset, ids::scaleEnabled, ids::scale, ids::octaveLow, ids::octaveHigh,
                             ids::stepJitter, ids::clockMode, ids::weight, ids::harmDensity };

    for (int target = 0; target < ids::numModTargets; ++target)
        for (int source = 0; source < ids::numModSources; ++source)
            list.add (ids::modAmount (target, source));

    for (int lfo = 1; lfo <= ids::numLfos; ++lfo)
        for (auto* suffix : { ids::lfoWave, ids::lfoRateHz, ids::lfoSync, ids::lfoDiv, ids::lfoDepth, ids::lfoShape,
                              ids::lfoRetrig })
            list.add (ids::lfo (lfo, suffix));

    return list;
}

juce::String NewProjectAudioProcessor::writeSnapshot()
{
    juce::XmlElement root ("QuirnSnapshot");

    auto* params = root.createNewChildElement ("params");
    for (const auto& id : getSnapshotParameterIds())
        if (auto* value = parameters.getRawParameterValue (id))
            params->setAttribute (id, (double) value->load());

    // The lists are copied under the lock the audio thread tries, and only turned into text
    // (which allocates) once it is free again.
    PublishedInputNotes published;
    readPublishedInputNotes (published);
    root.setAttribute ("arpNotes", joinList (published.arpNotes.toVector()));
    root.setAttribute ("bassNotes", joinList (published.bassNotes.toVector()));
    root.setAttribute ("detectedRoot", (int) detectedRoot);

    writePatternLanes (root, { leadPattern.notes, leadPattern.velocity, leadPattern.gate, leadPattern.octave });
    writeLfoSteps (root, lfoStepTable);

    auto* counterpoint = root.createNewChildElement ("counterpoint");
    for (int i = 0; i < 4; ++i)
    {
        counterpoint->setAttribute ("ch" + juce::String (i), cpChannels[i].load());
        counterpoint->setAttribute ("tr" + juce::String (i), (int) cpTransposes[i]);
    }
    counterpoint->setAttribute ("weightOrder", joinRow (engineSettings.weightOrder));
    counterpoint->setAttribute ("chordTranspose", joinRow (chordTranspose));
    counterpoint->setAttribute ("harmRankChords", joinTable (harmRankChords));
    counterpoint->setAttribute ("harmRankBass", joinTable (harmRankBass));
    counterpoint->setAttribute ("manualAccentBass", joinTable (manualAccentBass));
    counterpoint->setAttribute ("manualAccentChords", joinTable (manualAccentChords));

    for (int index = 0; index < CounterpointVoice::count; ++index)
    {
        const auto& block = voiceBlocks[index];
        auto* voice = counterpoint->createNewChildElement ("voice");
        voice->setAttribute ("index", index);
        voice->setAttribute ("patterns", joinTable (block.notes));
        voice->setAttribute ("velocity", joinTable (block.velocity));
        voice->setAttribute ("gate", joinTable (block.gate));
        voice->setAttribute ("octave", joinTable (block.octave));
        voice->setAttribute ("channel", (int) block.channel);
        voice->setAttribute ("channelRoot", (int) block.channelRoot);
        voice->setAttribute ("baseChord", joinList (getVoiceBaseChord (index)));
        voice->setAttribute ("chordVel", joinTable (block.chordVel));
    }

    return root.toString();
}

void NewProjectAudioProcessor::readSnapshot (const juce::String& text)
{
    auto xml = parseDocument (text);
    if (xml == nullptr)
        return;

    // A state load reads its live snapshot here with its own parameter tree already in place;
    // only a recall moves the output parameters (below).
    const bool withinStateLoad = isLoadingState.load();

    // Raised for the whole read and put back as found: a state load that reads its snapshot
    // here keeps its own guard up until it ends.
    const quirn::ScopedFlag loading (isLoadingState);
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto snapshotIds = getSnapshotParameterIds();
    const auto treeType = parameters.state.getType().toString();

    // The parameter tree's values are written back from the parameters lazily; bring them up to
    // date first, so that a value equal to a stale tree entry still reaches its parameter.
    if (onMessageThread)
        parameters.copyState();

    if (auto* params = xml->getChildByName ("params"))
    {
        for (const auto& id : snapshotIds)
            if (params->hasAttribute (id))
                applyParameterValue (*this, id, quirn::leadingDouble (params->getStringAttribute (id)), onMessageThread);

        syncParameters();
    }
    else if (auto* treeXml = xml->getChildByName (treeType))
    {
        const auto tree = juce::ValueTree::fromXml (*treeXml);
        for (const auto& id : snapshotIds)
        {
            const auto child = tree.getChildWithProperty ("id", id);
            if (child.isValid() && child.hasProperty ("value"))
                applyParameterValue (*this, id, toDouble (child.getProperty ("value"), 0.0), onMessageThread);
        }

        syncParameters();
    }

    readPatternLanes (*xml, { leadPattern.notes, leadPattern.velocity, leadPattern.gate, leadPattern.octave });

    // The audio thread may be generating from these lists: they are handed over to it.
    {
        const bool hasArp = xml->hasAttribute ("arpNotes"), hasBass = xml->hasAttribute ("bassNotes");
        const auto arp = readNoteList (xml->getStringAttribute ("arpNotes"), pitchClassRange);
        const auto bass = readNoteList (xml->getStringAttribute ("bassNotes"), midiNoteRange);
        restoreInputNotes (hasArp ? &arp : nullptr, hasBass ? &bass : nullptr);
    }

    readLfoSteps (*xml, lfoStepTable);

    rememberTriggerValues();

    if (auto* counterpoint = xml->getChildByName ("counterpoint"))
    {
        for (int i = 0; i < 4; ++i)
        {
            const int channel = channelRange.clamp (intAttribute (*counterpoint, "ch" + juce::String (i), i + 1));
            const int transpose = outputTransposeRange.clamp (intAttribute (*counterpoint, "tr" + juce::String (i), 0));

            // The engine takes the outputs from their parameters at every block, so a recall
            // writes those first: what it recalled stays, and the host sees it.
            if (! withinStateLoad)
            {
                applyParameterValue (*this, quirn::ids::cpChan (i + 1), channel, onMessageThread);
                applyParameterValue (*this, quirn::ids::cpTrans (i + 1), transpose, onMessageThread);
            }

            cpChannels[i] = channel;
            cpTransposes[i] = transpose;
        }

        if (counterpoint->hasAttribute ("weightOrder"))
            readRow (counterpoint->getStringAttribute ("weightOrder"), engineSettings.weightOrder, stepRange);
        if (counterpoint->hasAttribute ("chordTranspose"))
            readRow (counterpoint->getStringAttribute ("chordTranspose"), chordTranspose, chordTransposeRange);

        struct Table { const char* name; Relaxed<int32_t> (&cells)[16][16]; Range range; };
        const Table tables[] = { { "harmRankChords", harmRankChords, harmRankRange },
                                 { "harmRankBass", harmRankBass, harmRankRange },
                                 { "manualAccentBass", manualAccentBass, manualAccentRange },
                                 { "manualAccentChords", manualAccentChords, manualAccentRange } };
        for (const auto& table : tables)
            if (counterpoint->hasAttribute (table.name))
                parseStepCsv (counterpoint->getStringAttribute (table.name), table.cells, table.range);

        for (auto* voice : counterpoint->getChildWithTagNameIterator ("voice"))
        {
            const int index = intAttribute (*voice, "index", -1);
            if (index < 0 || index >= CounterpointVoice::count)
                continue;

            auto& block = voiceBlocks[index];
            parseStepCsv (voice->getStringAttribute ("patterns"), block.notes, noteRange);
            parseStepCsv (voice->getStringAttribute ("velocity"), block.velocity, velocityRange);
            parseStepCsv (voice->getStringAttribute ("gate"), block.gate, gateRange);
            parseStepCsv (voice->getStringAttribute ("octave"), block.octave, octaveRange);
            parseStepCsv (voice->getStringAttribute ("chordVel"), block.chordVel, velocityRange);
            block.channel = channelRange.clamp (intAttribute (*voice, "channel", index + 1));

            // A voice's own root is a pitch class; anything else means the engine root, which
            // -1 says for every reader.
            const int channelRoot = intAttribute (*voice, "channelRoot", -1);
            block.channelRoot = pitchClassRange.clamp (channelRoot) == channelRoot ? channelRoot : -1;

            restoreVoiceBaseChord (index, readNoteList (voice->getStringAttribute ("baseChord"), midiNoteRange));
        }
    }

    const bool bassMode = engineSettings.mode == EngineMode::Bass;
    if (xml->hasAttribute ("detectedRoot"))
    {
        detectedRoot = pitchClassRange.clamp (intAttribute (*xml, "detectedRoot", 0));
        if (bassMode)
            engineSettings.rootNote = (int32_t) detectedRoot;
    }
    else if (bassMode && xml->hasAttribute ("bassNotes"))
    {
        const auto notes = readNoteList (xml->getStringAttribute ("bassNotes"), midiNoteRange);
        if (! notes.empty())
        {
            std::vector<int> others;
            const int root = detectChord (notes, others);
            detectedRoot = root;
            engineSettings.rootNote = root;
        }
    }
}

void NewProjectAudioProcessor::rememberTriggerValues()
{
    lastGenerateValue = parameters.getRawParameterValue (quirn::ids::generate)->load();
    lastSlotStoreValue = parameters.getRawParameterValue (quirn::ids::slotStore)->load();
}
