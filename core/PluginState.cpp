// The plug-in state the host saves with a project: one QuirnState document in the framework's
// binary framing (magic number, text length, UTF-8 XML text, a zero byte).

#include "core/PluginProcessor.h"
#include "core/Snapshot.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace quirn::format;

constexpr uint32_t xmlBlockMagic = 0x21324356;

/** The document of a state block, or null when the block is not one: too short, a wrong magic
    number, a text length that is not positive or runs past the end of the block, or text that
    parseDocument refuses (not XML, not UTF-8, or built to trip the parser). */
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    const uint32_t length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > 0x7fffffffu || (int64_t) length > (int64_t) sizeInBytes - 8)
        return {};

    return parseDocument (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length));
}

/** The parameter tree to put in place of the current one: the current tree, complete with every
    parameter's value, with the values that the document's tree gives for parameters of ours
    (a later entry for the same parameter replaces an earlier one). A value that is not a finite
    number, or no value at all, gives that parameter its default; other values are clamped to
    the parameter's range.

    Two things this avoids. The framework keeps whatever tree it is given and saves it again
    with the next project, so anything foreign in it (other parameters, attributes, children,
    text that may not even be valid UTF-8) would travel on. And a parameter missing from the
    given tree keeps its value but gets an entry without one, so the next save would drop it
    and the load after that would reset it to its default. */
juce::ValueTree mergedParameterTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = parameters.copyState();
    const auto loaded = juce::ValueTree::fromXml (xml);

    for (const auto& child : loaded)
    {
        if (! child.hasType ("PARAM"))
            continue;

        const auto id = child.getProperty ("id").toString();
        auto* parameter = id.isEmpty() ? nullptr : parameters.getParameter (id);
        auto entry = parameter == nullptr ? juce::ValueTree() : tree.getChildWithProperty ("id", id);
        if (! entry.isValid())
            continue;

        double value = quirn::format::toDouble (child.getProperty ("value"), std::numeric_limits<double>::quiet_NaN());
        if (! std::isfinite (value))
            value = parameter->convertFrom0to1 (parameter->getDefaultValue());

        entry.setProperty ("value", parameterValueInRange (*parameter, value), nullptr);
    }

    return tree;
}
} // namespace

void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("QuirnState");

    if (auto tree = parameters.copyState().createXml())
        root.addChildElement (tree.release());

    writePatternLanes (root, { leadPattern.notes, leadPattern.velocity, leadPattern.gate, leadPattern.octave });

    root.createNewChildElement ("liveCounterpoint")->addTextElement (writeSnapshot());

    writeLfoSteps (root, lfoStepTable);

    {
        auto* slots = root.createNewChildElement ("slots");
        const juce::ScopedLock lock (slotLock);

        for (int bank = 0; bank < numSlotBanks; ++bank)
        {
            for (int slot = 0; slot < numSlotsPerBank; ++slot)
            {
                const auto& text = slotTexts[bank][slot];
                if (text.isEmpty())
                    continue;

                auto* element = slots->createNewChildElement ("slot");
                element->setAttribute ("bank", bank);
                element->setAttribute ("slot", slot);
                element->addTextElement (text);
            }
        }
    }

    auto* editorUI = root.createNewChildElement ("editorUI");
    editorUI->setAttribute ("scale", (double) editorScale);
    editorUI->setAttribute ("expanded", editorExpanded ? 1 : 0);
    editorUI->setAttribute ("mod", modPanelOpen ? 1 : 0);
    editorUI->setAttribute ("slots", slotsPanelOpen ? 1 : 0);

    auto* counterpoint = root.createNewChildElement ("counterpoint");
    for (int i = 0; i < 4; ++i)
    {
        counterpoint->setAttribute ("ch" + juce::String (i), cpChannels[i].load());
        counterpoint->setAttribute ("tr" + juce::String (i), (int) cpTransposes[i]);
    }
    counterpoint->setAttribute ("midiOut", midiOutName);
    counterpoint->setAttribute ("chordTranspose", joinRow (chordTranspose));

    copyXmlToBinary (root, destData);
}

void NewProjectAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadStateBlock (data, sizeInBytes);
}

bool NewProjectAudioProcessor::loadStateBlock (const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    isLoadingState = true;
    releaseNotesRequest.exchange (true);
    fullRegenerationRequest.store (false, std::memory_order_relaxed);

    // While isLoadingState is set, parameterChanged ignores the loaded selector values: they are
    // not edits of whatever cell happens to be selected.
    auto restoreParameters = [this] (const juce::XmlElement& treeXml)
    {
        // The tree's values change, not the value pointers the engine caches.
        parameters.replaceState (mergedParameterTree (treeXml, parameters));
        rememberTriggerValues();
        syncParameters();
    };

    const auto treeType = parameters.state.getType().toString();

    if (xml->hasTagName ("QuirnState"))
    {
        if (auto* tree = xml->getChildByName (treeType))
            restoreParameters (*tree);

        readPatternLanes (*xml, { leadPattern.notes, leadPattern.velocity, leadPattern.gate, leadPattern.octave });
        readLfoSteps (*xml, lfoStepTable);

        // Applied after the rows, so the snapshot's rows are the ones that remain.
        if (auto* live = xml->getChildByName ("liveCounterpoint"))
        {
            const auto text = live->getAllSubText();
            if (text.trim().isNotEmpty())
                readSnapshot (text);
        }
    }
    else if (xml->hasTagName (treeType))
    {
        restoreParameters (*xml);
    }

    // Every readable document replaces the whole slot table.
    {
        const juce::ScopedLock lock (slotLock);

        for (auto& bank : slotTexts)
            for (auto& text : bank)
                text.clear();

        if (auto* slots = xml->getChildByName ("slots"))
        {
            for (auto* element : slots->getChildIterator())
            {
                const int bank = intAttribute (*element, "bank", -1);
                const int slot = intAttribute (*element, "slot", -1);
                // Character references can put text in a slot that is not valid UTF-8; such a
                // slot could not be saved and read back, so it stays empty.
                auto text = element->getAllSubText();
                if (bank >= 0 && bank < numSlotBanks && slot >= 0 && slot < numSlotsPerBank && isValidUtf8 (text))
                    slotTexts[bank][slot] = std::move (text);
            }

            slotChangeCounter.fetch_add (1);
        }
    }

    if (auto* editorUI = xml->getChildByName ("editorUI"))
    {
        // Stored as read (the editor limits it when it applies it), but always a number a float
        // can hold.
        editorScale = (float) juce::jlimit (-1.0e6, 1.0e6, doubleAttribute (*editorUI, "scale", 1.0));
        editorExpanded = editorUI->getBoolAttribute ("expanded", false);
        modPanelOpen = editorUI->getBoolAttribute ("mod", false);
        slotsPanelOpen = editorUI->getBoolAttribute ("slots", false);
    }

    // What was loaded is what the project holds: not a change.
    editorSettingsSeen = currentEditorSettings();

    if (auto* counterpoint = xml->getChildByName ("counterpoint"))
    {
        for (int i = 0; i < 4; ++i)
        {
            cpChannels[i] = channelRange.clamp (intAttribute (*counterpoint, "ch" + juce::String (i), i + 1));
            cpTransposes[i] = outputTransposeRange.clamp (intAttribute (*counterpoint, "tr" + juce::String (i), 0));
        }

        // Only a named port acts: a project saved without one leaves the open port open.
        const auto midiOut = counterpoint->getStringAttribute ("midiOut");
        if (midiOut.isNotEmpty())
            openMidiOutput (midiOut);

        if (counterpoint->hasAttribute ("chordTranspose"))
            readRow (counterpoint->getStringAttribute ("chordTranspose"), chordTranspose, chordTransposeRange);
    }

    isLoadingState = false;
    updateHostDisplay();
    settingsSyncRequest.exchange (true);

    // The selector value parameters keep the values the project holds (the host's copy of the
    // project holds the same): a read-back now could only move them to what the cells became
    // since they were last read back, and so tell the host of changes nobody made. They show
    // the cells again when a selector moves. (A new instance asks for a first read-back, which
    // a project loaded before its first tick makes moot.)
    stepSelectorDirty.exchange (false);
    modSelectorDirty.exchange (false);
    lfoStepSelectorDirty.exchange (false);
    return true;
}

uint32_t NewProjectAudioProcessor::pollStateChangeCount()
{
    // The editor keeps its settings in the members as it goes, and writes the scale only when
    // the user chose one.
    const auto now = currentEditorSettings();
    const auto& seen = editorSettingsSeen;

    if (now.scale != seen.scale || now.expanded != seen.expanded || now.modPanel != seen.modPanel || now.slotsPanel != seen.slotsPanel)
    {
        editorSettingsSeen = now;
        markStateChanged();
    }

    return stateChangeCount.load (std::memory_order_relaxed);
}
