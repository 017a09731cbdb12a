/*
 * Turns the key events of a connected grid into parameter changes and calls to optional hooks.
 * Keys come in through handleGridKey, which picks one of two 8 by 8 pages: a grid 16 wide has both
 * side by side, a narrower one swaps them with its bottom right key. The page handlers keep what
 * is held (modifiers, key pairs, a step, sounding notes) in members that later presses consult, so
 * every press needs its release or the cleanup done on disconnection. Drawing is mostly requested
 * through redraw flags, and hooks that are not set are skipped.
 */
#include "surfaces/MonomeController.h"

#include "core/CoreSupport.h"

#include <algorithm>
#include <cmath>

// Key input: the connection handler, the key dispatch and the two page handlers. The 30 Hz tick
// and the LED pages live in MonomeControllerPages.cpp.

MonomeController::MonomeController (juce::AudioProcessorValueTreeState& tree)
    : valueTreeState (tree)
{
    forgetPressPages();
    // The grid's hooks capture this object, which is why the destructor clears them. Each of the
    // controller's own hooks is tested when it is needed, so it can be set later.
    grid.onKey = [this] (int x, int y, bool down) { handleGridKey (x, y, down); };
    grid.onConnection = [this] (bool connected) { handleConnection (connected); };
    grid.onDeviceListChanged = [this]
    {
        if (onDevicesChanged)
            onDevicesChanged();
    };
}

MonomeController::~MonomeController()
{
    // A connected grid is blanked and reports its loss (which releases sounding notes and stops
    // the timer) while every member is still here.
    grid.disconnect();
    grid.onKey = nullptr;
    grid.onConnection = nullptr;
    grid.onDeviceListChanged = nullptr;
    stopTimer();
}

//==============================================================================
void MonomeController::setRotation (int rotation)
{
    // The settings drawer sets these and then the parameter, whose change sets them again: an
    // unchanged value must not blank and redraw the grid a second time.
    if ((rotation & 3) == grid.rotation)
        return;

    // Kept in the range 0 to 3: 5 becomes 1 and -1 becomes 3. The comparison above uses the masked
    // value, so a full turn counts as unchanged.
    grid.rotation = rotation & 3;
    // After a turn each key stands for another LED, so remembered LED states no longer apply.
    grid.invalidateLedCache();

    if (grid.connected)
    {
        grid.clearAll();
        needsFullRedraw = true;
    }
}

void MonomeController::setVariBright (bool on)
{
    if (on == grid.variableBrightness)
        return;

    grid.variableBrightness = on;
    needsFullRedraw = true;

    // The device keeps what the other form lit: start from dark.
    grid.clearAll();
}

void MonomeController::setBgLevel (int level)
{
    // The clamped value is compared, so asking for 20 when the level is already 14 causes no
    // redraw.
    const int clamped = juce::jlimit (1, 14, level);
    if (clamped == backgroundLevel)
        return;

    backgroundLevel = clamped;
    needsFullRedraw = true;
}

void MonomeController::handleConnection (bool connected)
{
    if (connected)
    {
        // The present count becomes the baseline, so generations made before this connection are
        // not counted as later ones.
        if (getGenerationCount)
            lastGenerationCount = getGenerationCount();

        generationAnimating = false;
        startTimerHz (30);
        drawnWidth = grid.width;
        drawnHeight = grid.height;

        // The intro runs on the first connection of this controller only; firstConnectDone is not
        // reset on a loss, so a reconnection goes straight to a full redraw.
        if (! firstConnectDone)
        {
            introFrame = 0;
            firstConnectDone = true;
            introRunning = true;
            grid.clearAll();
        }
        else if (grid.connected)
        {
            grid.clearAll();
            needsFullRedraw = true;
        }
    }
    else
    {
        // No release can arrive any more: end what the keys still hold.
        releaseKeyboardNotes();
        releaseHeldKeys();

        // The alternate page is switched off only if the shift key switched it on; a page chosen
        // elsewhere stays.
        if (shiftSetAltPage && setAltPage)
            setAltPage (false);

        shiftSetAltPage = false;
        shiftHeld = false;
        stopTimer();
    }

    // Comes last, so the hook finds the timer and the key state already settled.
    if (onConnectionChanged)
        onConnectionChanged (connected);
}

void MonomeController::releaseKeyboardNotes()
{
    for (auto& row : soundingNote)
    {
        for (auto& note : row)
        {
            // The release uses the note number stored at the press, so it matches even if the mode
            // has changed since. -1 marks a key with no note.
            if (note >= 0 && playNote)
                playNote (note, false);

            note = -1;
        }
    }
}

void MonomeController::releaseHeldKeys()
{
    // Let go without acting: a modifier held across a reconnection would turn the next plain
    // slot press into a store, and a queue being built is not started (its slots stay unqueued
    // until the next queue press clears them).
    storeHeld = copyHeld = clearHeld = queueHeld = false;
    queuedCount = 0;
    copySourceX = copySourceY = -1;

    // A flag left on would make the next press of the partner key look like both keys together and
    // reset the value to its neutral setting.
    transposeUpDown = transposeDownDown = backwardDown = forwardDown = swingUpDown = swingDownDown = false;
    offsetUpDown = offsetDownDown = accentUpDown = accentDownDown = gateUpDown = gateDownDown = false;

    // A step key down, or held, ends as its release would end it; a record key down does nothing.
    if (heldStep >= 0)
    {
        heldStep = -1;
        heldVelocity = heldGate = heldOctave = heldPitchClass = -1;
        needsFullRedraw = true;
    }
    pressedStep = -1;
    // Zero disarms the record key, so a release that comes later triggers nothing.
    recordPressTime = 0;
    forgetPressPages();
}

// -1 means that no press is pending for the key; handleGridKey then routes a release by the page
// now showing.
void MonomeController::forgetPressPages() noexcept
{
    for (auto& row : pressPage)
        std::fill (std::begin (row), std::end (row), (signed char) -1);
}

//==============================================================================
int MonomeController::noteOfKey (int x, int y) const noexcept
{
    // The unsigned comparison rejects negative columns as well. -1 is also the answer for rows
    // other than 6 and 7, and callers treat any negative note as no key.
    if ((unsigned) x > 7u)
        return -1;
    if (y == 6)
        return blackKeyNotes[x];
    if (y == 7)
        return whiteKeyNotes[x];
    return -1;
}

void MonomeController::writeParameter (const char* id, int value)
{
    if (auto* parameter = valueTreeState.getParameter (id))
    {
        // The value comes in the parameter's own units and is converted to the 0 to 1 range that
        // the host expects. The gesture calls around the change let the host treat it as one edit.
        // An unknown id does nothing.
        const float normalised = parameter->convertTo0to1 ((float) value);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}

int MonomeController::readParameter (const char* id) const
{
    // The raw value is already in the parameter's own units, so it is only rounded. An unknown id
    // reads as 0, which can't be told from a real 0.
    if (auto* value = valueTreeState.getRawParameterValue (id))
        return quirn::roundedInt (value->load());
    return 0;
}

void MonomeController::flash (int x, int y)
{
    // There is room for one flash: a new one replaces the old one and restarts the count.
    flashX = x;
    flashY = y;
    flashLength = 4;
    flashCount = 0;
}

//==============================================================================
void MonomeController::handleGridKey (int x, int y, bool down)
{
    if ((unsigned) y > 7u)
        return;

    // The right half is shifted by 8 so that the control handler sees columns 0 to 7: key (12, 7)
    // becomes (4, 7), the record key. No press pages are needed here since both pages always show.
    if (grid.width >= 16)
    {
        if ((unsigned) x > 15u)
            return;

        if (x < 8)
            handleFaderPress (x, y, down);
        else
            handleControlPress (x - 8, y, down);
        return;
    }

    if ((unsigned) x > 7u)
        return;

    // On a narrow grid this key belongs to neither page. Its release is swallowed too, so it never
    // reaches a handler.
    if (x == 7 && y == 7)
    {
        if (! down)
            return;

        controlPageShown = ! controlPageShown;
        // Modifiers end with the page change, so that none stays active while its key is out of
        // sight.
        storeHeld = copyHeld = clearHeld = queueHeld = false;
        copySourceX = copySourceY = -1;
        grid.invalidateLedCache();
        needsFullRedraw = true;
        return;
    }

    // A key is released on the page that took its press, whichever page shows now.
    auto& page = pressPage[y][x];
    // A press uses the page showing now and is noted in pressPage; its release reads that note. If
    // a step key goes down on the fader page and the page is then swapped, the release still
    // reaches the fader handler and ends the step.
    const bool control = down || page < 0 ? controlPageShown : page == 1;
    page = down ? (signed char) (controlPageShown ? 1 : 0) : (signed char) -1;

    if (control)
        handleControlPress (x, y, down);
    else
        handleFaderPress (x, y, down);
}

void MonomeController::handleFaderPress (int x, int y, bool down)
{
    if ((unsigned) x > 7u || (unsigned) y > 7u)
        return;

    // Rows work in pairs of 16 keys, each pair starting on an even row, so key (3, 5) is number
    // 11.
    const int s = x + 8 * (y % 2);

    if (y == 4 || y == 5)
    {
        if (shiftHeld)
        {
            // The order is reversed: the first key gives 15 and the last one 0, so the upper limit
            // of 23 is not reached from here.
            if (down && setBeatDivision)
                setBeatDivision (juce::jlimit (0, 23, 15 - s));
            else if (! down)
                releaseStepUnderShift (s);
            return;
        }

        if (down)
        {
            // A press only starts the timing. Whether it was a tap or a hold is settled later, by
            // the release below or by heldStep having been set meanwhile.
            pressedStep = s;
            pressedStepTime = clock();
            return;
        }

        // Letting go of a held step only ends the hold; it must not set the step count as a tap
        // does.
        if (heldStep >= 0 && heldStep == s)
        {
            heldStep = -1;
            heldVelocity = heldGate = heldOctave = heldPitchClass = -1;
            needsFullRedraw = true;
        }
        else if (clock() - pressedStepTime < stepHoldMs)
        {
            // A tap shorter than stepHoldMs sets the length: key 11 gives 12 steps. A longer press
            // that never became a hold changes nothing.
            if (recordEvent)
                recordEvent (6, s + 1, 0);
            writeParameter ("stepCount", s + 1);
        }

        pressedStep = -1;
        return;
    }

    if (y <= 3)
    {
        if (! down)
            return;

        // While a step is held these rows edit that step and not the faders. The return below
        // applies to keys without a function as well, so a stray press can't move a fader.
        if (heldStep >= 0)
        {
            if (y == 0 && x <= 2 && setStepVelocity)
                setStepVelocity (heldStep, x);
            else if (y == 1 && x <= 2 && setStepGate)
                setStepGate (heldStep, x);
            else if (y == 2 && x <= 3 && setStepOctave)
                setStepOctave (heldStep, x);
            else if (y == 3 && x >= 5 && isCounterpointMode && isCounterpointMode() && setVoiceView)
                setVoiceView (x - 4);

            needsFullRedraw = true;
            return;
        }

        // The key number becomes a fader value from 1 to 16, and pair tells the two faders apart:
        // key (4, 1) is number 12, so it sets 13 on the upper fader, pair 0.
        const int value = s + 1;
        const int pair = y / 2;
        // The alternate faders count only in counterpoint mode; outside it the keys write type and
        // density even if the alternate page is still set.
        const bool altPage = isCounterpointMode && isCounterpointMode() && getAltPage && getAltPage();

        if (altPage)
        {
            if (recordEvent)
                recordEvent (pair == 0 ? 3 : 2, value, 0);
            writeParameter (pair == 0 ? "weight" : "harmDensity", value);
            needsFaderRedraw = true;
        }
        else
        {
            if (recordEvent)
                recordEvent (pair == 0 ? 0 : 1, value, 0);
            writeParameter (pair == 0 ? "type" : "density", value);
        }
        return;
    }

    // Rows 6-7: the keyboard, with the shift key at (7,6).
    auto& sounding = soundingNote[y - 6][x];

    if (! down && sounding >= 0)
    {
        // Whatever changed since the press (mode, held step), the note it started ends.
        if (playNote)
            playNote (sounding, false);
        sounding = -1;
        needsFaderRedraw = true;
        return;
    }

    if (x == 7 && y == 6)
    {
        // With a step held, pressing shift is ignored, but its release still goes through so that
        // shift can't get stuck.
        if (down && heldStep >= 0)
            return;

        shiftHeld = down;
        const bool counterpoint = isCounterpointMode && isCounterpointMode();

        if (down)
        {
            if (counterpoint && setAltPage)
            {
                setAltPage (true);
                shiftSetAltPage = true;
            }
        }
        else
        {
            // The second condition covers a mode change while shift was down: the page that shift
            // turned on is turned off even if counterpoint mode has ended.
            if ((counterpoint || shiftSetAltPage) && setAltPage)
                setAltPage (false);
            shiftSetAltPage = false;
        }

        needsFaderRedraw = true;
        return;
    }

    const int note = noteOfKey (x, y);
    if (note < 0)
        return;

    // With a step held the keyboard gives that step its note, in the keyboard's own numbering
    // without the 60 added for playing. The release is swallowed.
    if (heldStep >= 0)
    {
        if (down)
        {
            if (recordEvent)
                recordEvent (5, heldStep, note);
            if (setStepNote)
                setStepNote (heldStep, note);
            needsFullRedraw = true;
        }
        return;
    }

    // Modes 1 to 3 play the keys; in any other mode, or with no getMode hook, a press sets the
    // root note.
    const int mode = getMode ? getMode() : 0;

    if (mode >= 1 && mode <= 3)
    {
        // A key that already sounds is not started again, as a second note-on would have only one
        // release to match it. Key note 4 plays as 64, and that number is stored for the release.
        if (down && sounding < 0 && playNote)
        {
            playNote (note + 60, true);
            sounding = note + 60;
        }
        needsFaderRedraw = true;
        return;
    }

    if (down)
    {
        if (recordEvent)
            recordEvent (4, note, 0);
        writeParameter ("rootNote", note);
        // The key's position is kept besides the note, which by itself would not tell which key
        // was pressed.
        rootKeyX = x;
        rootKeyY = y;
        needsFaderRedraw = true;
    }
}

void MonomeController::releaseStepUnderShift (int step)
{
    // Shift came down while this step key was down and not yet held (the tick may have made it
    // held since): the key's release still ends the hold, or the timing that would make it one,
    // so no step stays held with no key down. A short tap ending under shift sets no step count;
    // shift gives the row another meaning.
    if (heldStep >= 0 && heldStep == step)
    {
        heldStep = -1;
        heldVelocity = heldGate = heldOctave = heldPitchClass = -1;
        needsFullRedraw = true;
    }

    // Checked apart from heldStep, because a later press of another step may have replaced
    // pressedStep; that newer press must go on.
    if (pressedStep == step)
        pressedStep = -1;
}

void MonomeController::tenStepPair (bool isDownKey, bool down, bool& downKeyDown, bool& upKeyDown,
                                    const std::function<int()>& get, const std::function<void (int)>& set,
                                    int neutral, int lowest, int highest)
{
    (isDownKey ? downKeyDown : upKeyDown) = down;

    // The down state is stored before this test, so releases are tracked even when there is no
    // setter.
    if (! down || ! set)
        return;

    // The first key of a pair has already moved the value by 10 when the second one sets it to
    // neutral. Results stay in range: a gate of 5 minus 10 gives 1, an accent of 95 plus 10 gives
    // 100. Without a getter the step starts from neutral.
    if (isDownKey ? upKeyDown : downKeyDown)
        set (neutral);
    else
        set (juce::jlimit (lowest, highest, (get ? get() : neutral) + (isDownKey ? -10 : 10)));
}

void MonomeController::handleControlPress (int x, int y, bool down)
{
    if ((unsigned) x > 7u || (unsigned) y > 7u)
        return;

    const bool counterpoint = isCounterpointMode && isCounterpointMode();

    // One key of a pair: records its down state; acts on press, with the pair's combined action
    // when the other key is down.
    auto pairKey = [down] (bool& mine, bool other, auto both, auto single)
    {
        mine = down;
        if (! down)
            return;
        if (other)
            both();
        else
            single();
    };

    switch (y)
    {
        case 0:
            if (down)
            {
                // The slot keys use this remembered bank, so the choice holds until another bank
                // key is pressed.
                currentBank = x;
                if (setSlotBank)
                    setSlotBank (x);
                needsFullRedraw = true;
            }
            return;

        case 1:
        case 2:
        {
            if (! down)
                return;

            // Rows 1 and 2 form slots 0 to 15: key (2, 2) is slot 10.
            const int slot = x + 8 * (y - 1);
            const int bank = currentBank;

            // The order of these tests settles what happens when several modifiers are down:
            // queue, then store, then clear, then copy, and recall only when none is held.
            if (queueHeld)
            {
                if (queueSlot)
                    queueSlot (bank, slot);
                // Counted so that the release of the queue key knows whether there is anything to
                // start.
                ++queuedCount;
                flash (x, y);
            }
            else if (storeHeld)
            {
                if (storeSlot)
                    storeSlot (bank, slot);
                flash (x, y);
            }
            else if (clearHeld)
            {
                if (clearSlot)
                    clearSlot (bank, slot);
                flash (x, y);
            }
            else if (copyHeld && copySourceX < 0)
            {
                // With copy held, the first press picks the source and the second one pastes.
                // Pasting forgets the source, so a third press picks a new one while copy is still
                // down.
                if (copySlot)
                    copySlot (bank, slot);
                copySourceX = x;
                copySourceY = y;
            }
            else if (copyHeld)
            {
                if (pasteSlot)
                    pasteSlot (bank, slot);
                flash (x, y);
                copySourceX = copySourceY = -1;
            }
            else
            {
                // A plain press takes over at once, so a queue still pending is dropped and can't
                // change the slot afterwards.
                if (recallSlot)
                    recallSlot (bank, slot);
                if (clearQueuePending)
                    clearQueuePending();
            }
            return;
        }

        case 3:
            if (x == 0)
                storeHeld = down;
            else if (x == 1)
            {
                // Releasing copy also forgets a source that was not pasted; otherwise the next use
                // of copy would begin with a paste.
                copyHeld = down;
                if (! down)
                    copySourceX = copySourceY = -1;
            }
            else if (x == 2)
                clearHeld = down;
            else if (x == 3)
            {
                if (down)
                {
                    queueHeld = true;
                    queuedCount = 0;
                    if (clearQueuedSlots)
                        clearQueuedSlots();
                }
                else
                {
                    queueHeld = false;
                    // Letting go of the queue key starts the queue; if no slot was chosen nothing
                    // is recalled.
                    if (queuedCount > 0 && recallQueuedSlot)
                        recallQueuedSlot();
                }
            }
            else if (x <= 6)
            {
                // Columns 4 to 6 pass their own number as the index, which continues the 0 to 3
                // that row 4 uses, but they work only in counterpoint mode.
                if (! down || ! counterpoint)
                    return;
                // Without a getter the state reads as off, so the key then switches it on each
                // time.
                if (setRandomize)
                    setRandomize (x, ! (getRandomize && getRandomize (x)));
            }
            else
            {
                if (! down)
                    return;
                queueModeOn = ! queueModeOn;
                if (setQueueMode)
                    setQueueMode (queueModeOn);
            }
            needsFullRedraw = true;
            return;

        case 4:
            if (! down)
                return;
            // The left half mutes voices and needs counterpoint mode; the right half toggles
            // randomize entries 0 to 3 in any mode.
            if (x <= 3)
            {
                if (! counterpoint)
                    return;
                if (setVoiceMute)
                    setVoiceMute (x, ! (getVoiceMute && getVoiceMute (x)));
            }
            else if (setRandomize)
            {
                setRandomize (x - 4, ! (getRandomize && getRandomize (x - 4)));
            }
            needsFullRedraw = true;
            return;

        case 5:
            if (x <= 1)
            {
                // Holding store turns the transpose step from 1 into 12, an octave. Both keys
                // together reset the transposition to 0.
                const int step = storeHeld ? 12 : 1;
                pairKey (x == 0 ? transposeDownDown : transposeUpDown, x == 0 ? transposeUpDown : transposeDownDown,
                         [this] { if (setTranspose) setTranspose (0); },
                         [this, x, step]
                         {
                             if (getTranspose && setTranspose)
                                 setTranspose (getTranspose() + (x == 0 ? -step : step));
                         });
            }
            else if (x <= 3)
            {
                tenStepPair (x == 2, down, accentDownDown, accentUpDown, getAccent, setAccent, 50, 0, 100);
            }
            else if (x >= 6)
            {
                const int o = getOffset ? getOffset() : 0;
                // The offset wraps within 0 to 15: from 0 one step down gives -1, which becomes
                // 15, and from 15 one step up gives 0. Adding 16 before the second remainder is
                // needed because the remainder of a negative number is negative in C++.
                pairKey (x == 6 ? offsetDownDown : offsetUpDown, x == 6 ? offsetUpDown : offsetDownDown,
                         [this] { if (setOffset) setOffset (0); },
                         [this, x, o] { if (setOffset) setOffset ((((o + (x == 6 ? -1 : 1)) % 16) + 16) % 16); });
            }
            else
            {
                return;
            }

            if (down)
                flash (x, y);
            return;

        case 6:
            if (x <= 1)
            {
                // The backward key sets direction 1, forward 0, and both together 2. Releasing one
                // of them leaves the direction as it is.
                pairKey (x == 0 ? backwardDown : forwardDown, x == 0 ? forwardDown : backwardDown,
                         [this] { if (setDirection) setDirection (2); },
                         [this, x] { if (setDirection) setDirection (x == 0 ? 1 : 0); });
                return;
            }

            // Gate runs from 1 to 200 with 100 as its neutral value, swing from 0 to 100 with 0,
            // which is also its lowest value.
            if (x <= 3)
                tenStepPair (x == 2, down, gateDownDown, gateUpDown, getGate, setGate, 100, 1, 200);
            else if (x >= 6)
                tenStepPair (x == 6, down, swingDownDown, swingUpDown, getSwing, setSwing, 0, 0, 100);
            else
            {
                return;
            }

            if (down)
                flash (x, y);
            return;

        default: // row 7
            if (x == 0)
            {
                if (down && requestGenerate)
                {
                    requestGenerate();
                    flash (0, 7);
                }
            }
            else if (x == 4)
            {
                const bool playing = isPlaying && isPlaying();

                if (down)
                {
                    // A press while stopped stores 0, so its release does nothing even if playback
                    // has started in between.
                    recordPressTime = playing ? clock() : 0.0;
                    recordHoldDone = false;
                }
                else
                {
                    // The record action waits for the release, so that a press already dealt with
                    // as a hold, marked by recordHoldDone, does not trigger it as well. Playback
                    // must still be running at that moment.
                    if (playing && recordPressTime > 0 && ! recordHoldDone && recorderRecord)
                        recorderRecord();
                    recordPressTime = 0;
                }
                needsFullRedraw = true;
            }
            else if (x == 5)
            {
                // Works only during playback and acts on the press, since this key has no hold
                // function to wait for.
                if (down && isPlaying && isPlaying() && recorderPlay)
                    recorderPlay();
                needsFullRedraw = true;
            }
            return;
    }
}
