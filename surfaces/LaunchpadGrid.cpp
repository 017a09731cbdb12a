/*
 * Finds Launchpad ports by name, opens one output and input pair, and drives the device with SysEx
 * messages while turning its notes and controllers into pad and button calls. openById guesses the
 * model from the port name, asks the device what it is, and corrects the guess when the reply
 * comes. Input takes two steps: the port callback pushes events into a bounded queue, and
 * dispatchPendingInput empties it on the message thread. Colours go through tables of what was
 * last sent, so they must be invalidated whenever the device's real state is unknown. A
 * process-wide registry keeps two grids from opening the same output.
 */
#include "surfaces/LaunchpadGrid.h"

#include <cmath>
#include <limits>

// ------------------------------------------------------------------ port names and pairing
namespace
{
bool containsAny (const juce::String& text, std::initializer_list<const char*> parts)
{
    for (auto* part : parts)
        if (text.contains (part))
            return true;
    return false;
}

juce::String lowerTrimmedEnd (const juce::String& name) { return name.toLowerCase().trimEnd(); }

// A name that ends in "da" counts too, so a port name cut off one letter before the end of "daw"
// is still recognised. Trailing spaces are trimmed first, otherwise the endsWith test would miss
// it.
bool isDawPort (const juce::String& name)
{
    const auto n = lowerTrimmedEnd (name);
    return n.contains ("daw") || n.endsWith ("da");
}

/** A Launchpad port the plug-in may use: neither its DAW nor its DIN port. */
bool isCandidatePort (const juce::String& name)
{
    return isLaunchpadPortName (name) && ! isDawPort (name) && ! isLaunchpadDinPort (name);
}

/** What is left of a name without its role words: the ports of one device share it. */
juce::String pairingKey (const juce::String& name)
{
    // The words are cut out wherever they occur, even inside a model name, which does no harm
    // because both ports lose the same letters: "midiin2 (lpminimk3 midi)" and "midiout2
    // (lpminimk3 midi)" both end as "2lpmimk3". "din" has to come before "in", or a stray "d"
    // would stay behind.
    auto key = name.toLowerCase();
    for (auto* word : { "midi", "daw", "din", "in", "out", "input", "output", "port", "(", ")" })
        key = key.replace (word, " ");
    return key.removeCharacters (" ");
}

// The registry of output ports held by a grid, shared by every plug-in instance in the process.
// Made on first use and never destroyed: a grid may close after the statics of this file are
// gone (a processor kept in a static of the program ends after them).
juce::CriticalSection& registryLock()
{
    static auto* lock = new juce::CriticalSection();
    return *lock;
}

std::map<juce::String, LaunchpadGrid*>& registry()
{
    static auto* map = new std::map<juce::String, LaunchpadGrid*>();
    return *map;
}

// An entry that belongs to the asking grid does not count as held, so a grid may reopen its own
// port.
bool isHeldByOtherGrid (const juce::String& outputId, const LaunchpadGrid* self)
{
    const juce::ScopedLock lock (registryLock());
    auto it = registry().find (outputId);
    return it != registry().end() && it->second != self;
}

std::vector<LaunchpadGrid::PortPair> findPairsWithRetry()
{
    // The second call simply lists the devices once more, as the flag does not influence the
    // pairing.
    auto pairs = LaunchpadGrid::findLaunchpadPorts (false);
    if (pairs.empty())
        pairs = LaunchpadGrid::findLaunchpadPorts (true);
    return pairs;
}

int portCount()
{
    return getMidiOutputDevices().size() + getMidiInputDevices().size();
}

// Ties a model to two different bytes: deviceId goes into the header of SysEx messages sent to it,
// family is what its inquiry reply carries.
struct ModelEntry
{
    int kind;
    uint8_t deviceId;
    uint8_t family;
};

// The order must follow the ModelKind values 0, 1, 2, because modelOfKind uses the kind as an
// index.
constexpr ModelEntry models[] = { { LaunchpadGrid::miniMk3, 0x0D, 0x13 },
                                  { LaunchpadGrid::launchpadX, 0x0C, 0x03 },
                                  { LaunchpadGrid::proMk3, 0x0E, 0x23 } };

const ModelEntry& modelOfKind (int kind) { return models[juce::jlimit (0, 2, kind)]; }

// Returns null for an unknown family; the input callback relies on this to drop replies from other
// devices.
const ModelEntry* modelOfFamily (int family)
{
    for (const auto& m : models)
        if (m.family == family)
            return &m;
    return nullptr;
}

// Only a first guess, which the inquiry reply may replace. A name without a model word, or an
// empty one, gives the Mini MK3.
int modelKindFromPortName (const juce::String& lowerName)
{
    if (lowerName.contains ("pro"))
        return LaunchpadGrid::proMk3;
    if (lowerName.contains ("lpx") || lowerName.contains (" x"))
        return LaunchpadGrid::launchpadX;
    return LaunchpadGrid::miniMk3;
}

// The universal identity request of the MIDI standard; 7F addresses any device, so it works before
// the model is known.
constexpr uint8_t deviceInquiry[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

// Numbers rise by 1 to the right and fall by 10 per row downwards: the top left pad is 81, the
// bottom right one 81 + 7 - 70 = 18. dispatchPendingInput holds the inverse, so change both
// together.
int padNumber (int x, int y) noexcept { return 81 + x - 10 * y; }
} // namespace

bool isLaunchpadPortName (const juce::String& name)
{
    const auto n = name.toLowerCase();

    // The word "launchpad" alone is not enough, a model word must come with it. A lone x counts
    // only with spaces around it or at the end of the name, so that an x inside another word does
    // not match.
    if (n.contains ("launchpad"))
        return containsAny (n, { "mini", "mk3", "lpmini", "lpx", " x ", "pro", "lppro" }) || n.endsWith (" x");

    return containsAny (n, { "lpminimk3", "lppromk3", "lpxmk3", "lpmini", "lppro", "lpx" });
}

bool isLaunchpadDinPort (const juce::String& name)
{
    const auto n = lowerTrimmedEnd (name);
    // The ending " di" covers a name cut off before its last letter. The space keeps words that
    // merely end in "di" from matching.
    return n.contains ("din") || n.endsWith (" di");
}

int launchpadPortNumber (const juce::String& name)
{
    const auto n = name.toLowerCase().trim();
    juce::String rest;

    // 7 and 6 are the lengths of the two prefixes: "midiout2 (lpx midi)" leaves "2 (lpx midi)" and
    // gives 2. Without digits, or with the number 0, the port counts as number 1.
    if (n.startsWith ("midiout"))
        rest = n.substring (7);
    else if (n.startsWith ("midiin"))
        rest = n.substring (6);
    else
        return 1;

    const auto digits = rest.initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty())
        return 1;

    // A long run of digits saturates instead of overflowing.
    const auto value = digits.length() > 9 ? std::numeric_limits<int>::max() : digits.getIntValue();
    return value <= 0 ? 1 : value;
}

juce::String launchpadModelFromName (const juce::String& name)
{
    const auto n = name.toLowerCase();

    // The first match wins, so a name holding several model words is taken as "pro" before "mini"
    // before "x".
    if (n.contains ("lppro") || n.contains ("pro"))
        return "pro";
    if (n.contains ("lpmini") || n.contains ("mini"))
        return "mini";
    if (n.contains ("lpx") || n.contains (" x ") || n.endsWith (" x"))
        return "x";
    return {};
}

std::vector<LaunchpadGrid::PortPair> LaunchpadGrid::findLaunchpadPorts (bool)
{
    std::vector<PortPair> result;
    const auto outputs = getMidiOutputDevices();
    const auto inputs = getMidiInputDevices();

    for (const auto& out : outputs)
    {
        if (! isCandidatePort (out.name))
            continue;

        // Points into the inputs list, which outlives the loop; the search lambda must therefore
        // iterate by reference and not over copies.
        const juce::MidiDeviceInfo* chosen = nullptr;
        auto firstCandidateInput = [&inputs] (auto&& accepts) -> const juce::MidiDeviceInfo*
        {
            for (const auto& in : inputs)
                if (isCandidatePort (in.name) && accepts (in))
                    return &in;
            return nullptr;
        };

        // The input is sought in falling order of certainty: same name apart from the role words,
        // then same model and port number, then same model, then whichever candidate input comes
        // first.
        const auto key = pairingKey (out.name);
        chosen = firstCandidateInput ([&key] (const auto& in) { return pairingKey (in.name) == key; });

        if (chosen == nullptr)
        {
            const auto model = launchpadModelFromName (out.name);

            // Without a recognised model two empty model names would compare equal, so these two
            // steps are skipped.
            if (model.isNotEmpty())
            {
                const int number = launchpadPortNumber (out.name);
                chosen = firstCandidateInput ([&] (const auto& in)
                {
                    return launchpadModelFromName (in.name) == model && launchpadPortNumber (in.name) == number;
                });

                if (chosen == nullptr)
                    chosen = firstCandidateInput ([&] (const auto& in) { return launchpadModelFromName (in.name) == model; });
            }
        }

        if (chosen == nullptr)
            chosen = firstCandidateInput ([] (const auto&) { return true; });

        // An output without a usable input is still reported, with an empty inputId; openById
        // refuses such a pair.
        result.push_back ({ out.name, out.identifier, chosen != nullptr ? chosen->identifier : juce::String() });
    }

    return result;
}

void LaunchpadGrid::listDevices (juce::StringArray& names, juce::StringArray& ids)
{
    names.clear();
    ids.clear();

    for (const auto& pair : findPairsWithRetry())
    {
        // Both arrays grow together, so the same index names one device in each. A pair without an
        // input yields an identifier that ends in "|".
        names.add (pair.displayName);
        ids.add (pair.outputId + "|" + pair.inputId);
    }
}

// ------------------------------------------------------------------ the device link
LaunchpadGrid::LaunchpadGrid() = default;

LaunchpadGrid::~LaunchpadGrid()
{
    // Closing first stops the input port, so nothing can trigger another update after the pending
    // one is cancelled.
    close();
    cancelPendingUpdate();
}

void LaunchpadGrid::Resender::timerCallback()
{
    grid.sendProgrammerModeMessages();

    // The delays are counted from the opening, so the timer runs on with the differences: 60 ms,
    // then 200 - 60 = 140, then 500 - 200 = 300, and after the third round it stops.
    if (++round < 3)
        startTimer (delaysMs[round] - delaysMs[round - 1]);
    else
        stopTimer();
}

juce::String LaunchpadGrid::resolvePort (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& id) const
{
    for (const auto& port : ports)
        if (port.identifier == id)
            return id;

    // A stale identifier (the device was plugged in again): the first Launchpad port stands in.
    for (const auto& port : ports)
        if (isCandidatePort (port.name))
            return port.identifier;

    // With no match and no Launchpad port the identifier is handed back unchanged, and opening it
    // decides the outcome.
    return id;
}

bool LaunchpadGrid::openById (const juce::String& outputId, const juce::String& inputId)
{
    // Releases this grid's current ports and registry entry first; if it was connected,
    // onConnected (false) runs before anything new is opened.
    close();

    if (outputId.isEmpty() || inputId.isEmpty())
    {
        status = "Ports not paired - try Rescan";
        return false;
    }

    const auto outputs = getMidiOutputDevices();
    const auto resolvedOutput = resolvePort (outputs, outputId);
    const auto resolvedInput = resolvePort (getMidiInputDevices(), inputId);

    // The resolved identifier is checked, not the requested one, because a stale identifier may
    // have been replaced by a port that another grid uses.
    if (isHeldByOtherGrid (resolvedOutput, this))
    {
        status = "In use by another Quirn";
        return false;
    }

    output = QuirnMidiOut::getMidiOutputProvider().openDevice (resolvedOutput);
    input = QuirnMidiOut::getMidiInputProvider().openDevice (resolvedInput, *this);

    // Both directions are needed. If only one opened, close releases it again; it leaves the
    // status text alone, so the message set here survives.
    if (output == nullptr || input == nullptr)
    {
        status = "Port in use - disable in your DAW";
        close();
        return false;
    }

    juce::String lowerName;
    // The name is looked up by the resolved identifier, since that is the port really opened. If
    // it has left the list meanwhile, the name stays empty and the guess is the Mini MK3.
    for (const auto& port : getMidiOutputDevices())
        if (port.identifier == resolvedOutput)
            lowerName = port.name.toLowerCase();

    modelKind = modelKindFromPortName (lowerName);
    sysexDeviceId = modelOfKind (modelKind).deviceId;

    discardQueuedInput();
    input->start();

    {
        const juce::ScopedLock lock (registryLock());
        // Registered only after both ports are open, so the failure paths above leave no entry
        // behind. The identifier is kept because close needs it to find the entry.
        registry()[resolvedOutput] = this;
        registeredPortId = resolvedOutput;
    }

    // What the device shows now is unknown, and colours remembered from an earlier connection
    // would suppress the sends that are needed.
    invalidateColourCaches();
    connected = true;
    status.clear();
    inputSeen = false;
    openedAtMs = juce::Time::getMillisecondCounter();

    sendProgrammerModeMessages();

    resender.begin();

    // Called last, when the state is complete, so the hook may already draw or query the grid.
    if (onConnected)
        onConnected (true);

    return true;
}

void LaunchpadGrid::sendProgrammerModeMessages()
{
    if (output == nullptr)
        return;

    // The inquiry needs no model, while the mode request uses the device id guessed so far. If the
    // reply names another model, applyInquiryFamily repeats the request with the right id.
    sendSysEx (deviceInquiry, sizeof (deviceInquiry));
    enterProgrammerMode();
}

void LaunchpadGrid::close()
{
    // Stopped before anything else, so no late round can put the device back into programmer mode
    // after the live mode message.
    resender.end();

    if (output != nullptr)
    {
        // The byte before F7 selects the mode: 0 here for live, 1 in enterProgrammerMode. It has
        // to be sent while the output is still open.
        const uint8_t liveMode[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, sysexDeviceId, 0x0E, 0x00, 0xF7 };
        sendSysEx (liveMode, sizeof (liveMode));
    }

    // The input goes first: once it is deleted no callback runs, so nothing it touches can be in
    // use while the rest is torn down.
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }

    output.reset();
    discardQueuedInput();

    {
        const juce::ScopedLock lock (registryLock());
        if (registeredPortId.isNotEmpty())
        {
            auto it = registry().find (registeredPortId);
            // The entry is erased only if it still points to this grid, so another grid's claim on
            // the port is left untouched.
            if (it != registry().end() && it->second == this)
                registry().erase (it);
        }
        registeredPortId.clear();
    }

    // Remembered so that the hook runs once per lost connection: closing an already closed grid,
    // or one whose opening failed, reports nothing. The flag is cleared first, so isConnected is
    // already false inside the hook.
    const bool wasConnected = connected;
    connected = false;

    if (wasConnected && onConnected)
        onConnected (false);
}

bool LaunchpadGrid::rescanAndConnect()
{
    close();

    const int portsBefore = portCount();
    const auto pairs = findPairsWithRetry();

    // The first complete pair that is free decides the result; if it fails to open, its status
    // text stays and no further pair is tried.
    for (const auto& pair : pairs)
        if (pair.outputId.isNotEmpty() && pair.inputId.isNotEmpty() && ! isHeldByOtherGrid (pair.outputId, this))
            return openById (pair.outputId, pair.inputId);

    // Reached only when no pair could be opened. It tells a device held by another grid apart from
    // one that is absent.
    for (const auto& pair : pairs)
    {
        if (pair.outputId.isNotEmpty() && isHeldByOtherGrid (pair.outputId, this))
        {
            status = "In use by another Quirn";
            return false;
        }
    }

    // The two numbers are the port counts before and after the search, so a list that changed
    // meanwhile shows up in the text.
    status = "No Launchpad (" + juce::String (portsBefore) + "/" + juce::String (portCount()) + " ports)";
    return false;
}

void LaunchpadGrid::enterProgrammerMode()
{
    if (output == nullptr)
        return;

    const uint8_t programmerMode[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, sysexDeviceId, 0x0E, 0x01, 0xF7 };
    sendSysEx (programmerMode, sizeof (programmerMode));
}

void LaunchpadGrid::sendSysEx (const uint8_t* bytes, size_t size)
{
    if (size <= 1 || output == nullptr)
        return;

    // createSysExMessage adds F0 and F7 itself, so a frame given with them would carry them twice.
    // The 9 bytes of a mode message shrink to 7 here.
    if (bytes[0] == 0xF0)
    {
        ++bytes;
        --size;
    }

    if (size > 0 && bytes[size - 1] == 0xF7)
        --size;

    output->sendMessageNow (juce::MidiMessage::createSysExMessage (bytes, (int) size));
}

void LaunchpadGrid::setButtonRgb (int number, int r, int g, int b)
{
    // Leaving before the cache is touched matters: a colour recorded without being sent would be
    // skipped later.
    if (output == nullptr)
        return;

    // The remapping comes before the cache lookup, so the cache is keyed by the number really
    // sent: on a Pro MK3, 91 is stored and sent as 80.
    if (modelKind == proMk3)
    {
        switch (number)
        {
            case 91: number = 80; break;
            case 92: number = 70; break;
            case 93: number = 91; break;
            case 94: number = 92; break;
            default: break;
        }
    }

    const ButtonRgb colour { juce::jlimit (0, 127, r), juce::jlimit (0, 127, g), juce::jlimit (0, 127, b) };
    // A new entry starts at -1 for each part, which no clamped colour equals, so the first colour
    // is sent even when it is black.
    auto& cached = buttonColours[number];

    if (cached == colour)
        return;

    cached = colour;
    const uint8_t message[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, sysexDeviceId, 0x03, 0x03, (uint8_t) (number & 0x7F),
                                (uint8_t) colour.r, (uint8_t) colour.g, (uint8_t) colour.b, 0xF7 };
    sendSysEx (message, sizeof (message));
}

void LaunchpadGrid::sendPadColour (int x, int y)
{
    if (output == nullptr || ! juce::isPositiveAndBelow (x, 8) || ! juce::isPositiveAndBelow (y, 8))
        return;

    const int i = x + 8 * y;
    // A pad not set since the last invalidation holds -1, which is no valid data byte, so it goes
    // out as 0, dark.
    const uint8_t message[] = { 0xF0, 0x00, 0x20, 0x29, 0x02, sysexDeviceId, 0x03, 0x03, (uint8_t) padNumber (x, y),
                                (uint8_t) juce::jmax (0, padRed[(size_t) i]), (uint8_t) juce::jmax (0, padGreen[(size_t) i]),
                                (uint8_t) juce::jmax (0, padBlue[(size_t) i]), 0xF7 };
    sendSysEx (message, sizeof (message));
}

void LaunchpadGrid::beginFrame() noexcept
{
    batching = true;
    padsDirty = false;
}

void LaunchpadGrid::setPad (int x, int y, int r, int g, int b)
{
    if (! juce::isPositiveAndBelow (x, 8) || ! juce::isPositiveAndBelow (y, 8))
        return;

    const auto i = (size_t) (x + 8 * y);
    // Clamped before the comparison, so the table holds what the device receives: 200 is stored as
    // 127, and a second 200 counts as unchanged.
    r = juce::jlimit (0, 127, r);
    g = juce::jlimit (0, 127, g);
    b = juce::jlimit (0, 127, b);

    if (padRed[i] == r && padGreen[i] == g && padBlue[i] == b)
        return;

    padRed[i] = r;
    padGreen[i] = g;
    padBlue[i] = b;
    padsDirty = true;

    if (! batching)
        sendPadColour (x, y);
}

void LaunchpadGrid::endFrame()
{
    // Cleared before the early return, so a frame that sends nothing still ends and later setPad
    // calls send at once.
    batching = false;

    if (! connected || ! padsDirty || output == nullptr)
        return;

    // H 03, then 03 n r g b for every pad from the top row down, then F7: 328 bytes.
    std::array<uint8_t, 6 + 1 + 64 * 5 + 1> frame {};
    size_t n = 0;

    for (auto byte : { 0xF0, 0x00, 0x20, 0x29, 0x02 })
        frame[n++] = (uint8_t) byte;
    frame[n++] = sysexDeviceId;
    frame[n++] = 0x03;

    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const auto i = (size_t) (x + 8 * y);
            frame[n++] = 0x03;
            frame[n++] = (uint8_t) padNumber (x, y);
            frame[n++] = (uint8_t) juce::jmax (0, padRed[i]);
            frame[n++] = (uint8_t) juce::jmax (0, padGreen[i]);
            frame[n++] = (uint8_t) juce::jmax (0, padBlue[i]);
        }
    }

    frame[n++] = 0xF7;
    sendSysEx (frame.data(), n);
}

void LaunchpadGrid::invalidateColourCaches()
{
    // -1 lies outside the 0 to 127 range that setPad stores, so the next colour for each pad
    // differs and is sent, black included.
    padRed.fill (-1);
    padGreen.fill (-1);
    padBlue.fill (-1);
    buttonColours.clear();
}

std::array<int, 3> LaunchpadGrid::getPadColour (int x, int y) const noexcept
{
    if (! juce::isPositiveAndBelow (x, 8) || ! juce::isPositiveAndBelow (y, 8))
        return { -1, -1, -1 };

    const auto i = (size_t) (x + 8 * y);
    return { padRed[i], padGreen[i], padBlue[i] };
}

bool LaunchpadGrid::isInputSilent (juce::uint32 nowMs) const noexcept
{
    // The unsigned difference survives a counter wrap: opened at 0xFFFFFF00 and asked at
    // 0x00000800 gives 0x900, that is 2304 ms, so the input counts as silent.
    return connected && ! inputSeen.load() && (juce::uint32) (nowMs - openedAtMs) > 2000u;
}

// ------------------------------------------------------------------ input
void LaunchpadGrid::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // Set for whatever arrives, even messages ignored below, since any of them proves that the
    // input port delivers.
    inputSeen = true;

    InputEvent event;

    if (message.isSysEx())
    {
        // A device inquiry reply: 7E <id> 06 02 00 20 29 <family> ...
        const auto* d = message.getSysExData();
        const int size = message.getSysExDataSize();

        // The data excludes the leading F0, so d[0] is 7E and d[7] the family. The size test comes
        // first and keeps these reads inside the message; d[1], the device's own id, may be
        // anything.
        if (size < 9 || d[0] != 0x7E || d[2] != 0x06 || d[3] != 0x02 || d[4] != 0x00 || d[5] != 0x20 || d[6] != 0x29
            || modelOfFamily (d[7]) == nullptr)
            return;

        event.number = (int16_t) d[7];
        event.isInquiryReply = true;
    }
    else if (message.isNoteOn())
    {
        event.number = (int16_t) message.getNoteNumber();
        event.down = true;
    }
    else if (message.isNoteOff())
    {
        // A note-on with velocity 0 ends up here too, because JUCE's isNoteOn rejects it and
        // isNoteOff accepts it.
        event.number = (int16_t) message.getNoteNumber();
    }
    else if (message.isController())
    {
        event.number = (int16_t) message.getControllerNumber();
        event.down = message.getControllerValue() > 0;
    }
    else
    {
        return;
    }

    // A full queue drops the event: the message thread is far behind, and blocking here would
    // stall every MIDI input of the process.
    if (inputQueue.push (event))
        triggerAsyncUpdate();
}

void LaunchpadGrid::handleAsyncUpdate()
{
    dispatchPendingInput();
}

void LaunchpadGrid::discardQueuedInput() noexcept
{
    InputEvent ignored;
    while (inputQueue.pop (ignored)) {}
}

void LaunchpadGrid::applyInquiryFamily (int family)
{
    const auto* model = modelOfFamily (family);

    // The repeated inquiries bring repeated replies. One that confirms the current model must
    // change nothing, or each would wipe the caches and resend the mode.
    if (model == nullptr || (model->kind == modelKind && model->deviceId == sysexDeviceId))
        return;

    modelKind = model->kind;
    sysexDeviceId = model->deviceId;
    // Colours sent under the wrong device id may not have been taken, so they must not count as
    // shown.
    invalidateColourCaches();
    enterProgrammerMode();
}

void LaunchpadGrid::dispatchPendingInput()
{
    // An update triggered before close may still run afterwards; its events belong to a device
    // that is gone.
    if (! connected)
    {
        discardQueuedInput();
        return;
    }

    // Take what is there now; later arrivals wake another drain. Of several inquiry replies only
    // the last counts, and it is applied before the presses that came with it.
    std::array<InputEvent, (size_t) inputQueueSize> events;
    size_t count = 0;
    int family = -1;
    InputEvent event;

    // Inquiry replies take no place in the array. The limit keeps a steady stream of input from
    // holding the message thread in this loop.
    while (count < events.size() && inputQueue.pop (event))
    {
        if (event.isInquiryReply)
            family = event.number;
        else
            events[count++] = event;
    }

    if (family >= 0)
        applyInquiryFamily (family);

    // connected is tested before each event because a handler may close the grid; the remaining
    // events are then dropped.
    for (size_t i = 0; i < count && connected; ++i)
    {
        const int number = events[i].number;
        // Undoes padNumber: 81 gives d = 70, row 7, column 0, reported as pad (0, 0) once the row
        // is flipped. 19 gives column 8 and 91 gives row 8, so both are buttons. 10 gives row 0
        // and column -1, also a button.
        const int d = number - 11;
        const int row = d / 10;
        const int column = d - 10 * row;

        if (juce::isPositiveAndBelow (row, 8) && juce::isPositiveAndBelow (column, 8))
        {
            if (onPad)
                onPad (column, 7 - row, events[i].down);
        }
        else if (onButton)
        {
            onButton (number, events[i].down);
        }
    }
}
