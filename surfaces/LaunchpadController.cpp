/*
 * Makes a Launchpad the control surface of a step pattern: presses change settings, slots and
 * notes, and the lights show the current state. The grid reports presses to the handlers, which
 * act at once, remember which controls are held and set needsRedraw, but draw nothing themselves.
 * A 30 Hz timer, running while a device is connected, times the long presses, advances blinking
 * and animations, and repaints the whole frame when something has changed. Held modifiers, a held
 * step and the two extra pages decide what a pad means, so a change to a handler usually needs the
 * matching change in its drawing function.
 */
#include "surfaces/LaunchpadController.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A step pad released sooner than this sets the step count; one still down after it opens its step
// for editing.
constexpr double stepHoldMs = 450.0;
// A record button still down after this clears the recorder, and its release then does nothing.
constexpr double recordHoldMs = 600.0;

using PadColour = LaunchpadController::PadColour;
constexpr PadColour off { 0, 0, 0 };

/** The keyboard of rows 6 and 7: the pitch class of a pad, -1 where there is no key. */
int keyPitchClass (int x, int y) noexcept
{
    // The black row has no key at x 0, 3 and 7, where the white pad below is a C or an F with no
    // black key to its left.
    static constexpr int white[8] = { 0, 2, 4, 5, 7, 9, 11, 0 };
    static constexpr int black[8] = { -1, 1, 3, -1, 6, 8, 10, -1 };

    if (! juce::isPositiveAndBelow (x, 8))
        return -1;
    if (y == 7)
        return white[x];
    if (y == 6)
        return black[x];
    return -1;
}

bool isHighC (int x, int y) noexcept { return x == 7 && y == 7; }

/** The note a keyboard pad plays: middle C upwards, the bottom-right pad the C above. */
int keyNote (int padId) noexcept
{
    // Pad 56 (x 0, y 7) gives 60, pad 49 (x 1, y 6) gives 61 and pad 63 gives 72. The pad must be
    // a key: a pitch class of -1 would come out as note 59.
    const int x = padId % 8, y = padId / 8;
    return isHighC (x, y) ? 72 : 60 + keyPitchClass (x, y);
}

/** value x numerator / denominator to the nearest integer, a half going to the even neighbour,
    in whole numbers so that no decimal fraction tips a half either way. */
int roundedLevel (int value, int numerator, int denominator) noexcept
{
    // For 50 x 15 / 100 the quotient is 7 with remainder 50, an exact half, and 7 is odd, so the
    // result is 8. For 30 it is 4 with remainder 50, and the even 4 stays. The result is held to
    // 0..15, the pads of a band.
    const long long scaled = (long long) juce::jmax (0, value) * numerator;
    long long q = scaled / denominator;
    const long long twiceRemainder = 2 * (scaled % denominator);

    if (twiceRemainder > denominator || (twiceRemainder == denominator && (q % 2) != 0))
        ++q;

    return (int) juce::jlimit (0LL, 15LL, q);
}

/** i x 100 / 15 and i x 200 / 15 rounded, with the defaults on the eighth pad. */
int bandValue (int i, int full) noexcept
{
    // Pad 7 comes out as 47 of 100 or 93 of 200; the callers that want the default there replace
    // it themselves.
    return (int) std::lround ((double) i * full / 15.0);
}

PadColour scaled (PadColour c, double k) noexcept
{
    return { juce::jlimit (0, 127, (int) (c.r * k)), juce::jlimit (0, 127, (int) (c.g * k)),
             juce::jlimit (0, 127, (int) (c.b * k)) };
}

// The face both animations draw: the lit columns of each row, as bits.
constexpr uint8_t faceRows[8] = { 0b00111100, 0b01000010, 0b10100101, 0b10000001,
                                  0b10100101, 0b10011001, 0b01000010, 0b00111100 };

// Column 0 is the lowest bit. The rows are symmetrical, so the bit order would only show if the
// face were changed.
bool isFacePixel (int x, int y) noexcept { return (faceRows[y] >> x) & 1; }
} // namespace

LaunchpadController::LaunchpadController()
{
    // These lambdas hold this, so the grid must not call them once the controller is gone; the
    // destructor closes it for that reason.
    grid.onPad = [this] (int x, int y, bool down) { handlePad (x, y, down); };
    grid.onButton = [this] (int number, bool down) { handleButton (number, down); };
    grid.onConnected = [this] (bool connected) { handleConnection (connected); };
}

LaunchpadController::~LaunchpadController()
{
    // The timer and the grid are stopped before the last note-offs go out, while the members they
    // use still exist.
    stopTimer();
    grid.close();
    releaseHeldKeys();
}

// ------------------------------------------------------------------ connection
void LaunchpadController::handleConnection (bool connected)
{
    if (connected)
    {
        startTimerHz (30);
        // What a newly connected device shows is unknown, so remembered colours are dropped and a
        // full redraw is requested.
        grid.invalidateColourCaches();
        needsRedraw = true;
        // Starting from the present count keeps the first tick from taking earlier generations for
        // a new one.
        lastGenerationCount = getGenerationCount ? getGenerationCount() : 0;
        startAnimation (false);
    }
    else
    {
        stopTimer();
        // A key held while the device went away would never see its release.
        releaseHeldKeys();
        releaseButtons();
    }

    if (onConnectionChanged)
        onConnectionChanged (connected);
}

void LaunchpadController::releaseHeldKeys()
{
    // The set is emptied before any note-off is sent, so a pad release that still arrives finds
    // nothing to erase in handleKeyboardPad and sends no second one.
    const auto keys = std::exchange (heldKeys, {});

    if (playNote)
        for (int id : keys)
            playNote (keyNote (id), false);
}

void LaunchpadController::releaseSlotModifiers()
{
    // Let go without acting: a queue being built is not started (its slots stay unqueued until
    // the next queue press clears them).
    storeHeld = copyHeld = clearHeld = queueHeld = false;
    copiedSlot = -1;
    queuedCount = 0;
}

void LaunchpadController::releaseButtons()
{
    releaseSlotModifiers();
    modifierHeld = shiftHeld = false;
    upHeld = downHeld = leftHeld = rightHeld = false;

    // A step pad down, or held, ends as its release would end it; a record button down does nothing.
    heldStep = -1;
    pressedStepPad = -1;
    // A press time of 0 means that no press is being timed: checkRecordHold and the button's
    // release both ignore it.
    recordPressTime = proRecordPressTime = 0.0;
    needsRedraw = true;
}

void LaunchpadController::startAnimation (bool generation)
{
    // The short form runs 13 frames, about 0.4 s at 30 Hz; the long one runs 28, about 0.9 s. A
    // call during an animation starts over at the first frame.
    animationFrame = 0;
    animating = true;
    shortAnimation = generation;
}

// ------------------------------------------------------------------ pads
void LaunchpadController::handlePad (int x, int y, bool down)
{
    if (! juce::isPositiveAndBelow (x, 8) || ! juce::isPositiveAndBelow (y, 8))
        return;

    // Two rows form a band of sixteen pads: x 3, y 5 is pad 11 of band 2. Bands 0 and 1 hold
    // settings, band 2 the steps and band 3 the keyboard.
    const int band = y / 2;
    const int i = x + 8 * (y % 2);

    // Releases in these rows end here as well, because slot pads act on the press alone.
    if (slotPage && y <= 2)
    {
        if (down)
        {
            handleSlotPad (x, y);
            needsRedraw = true;
        }
        return;
    }

    // This comes before the held-step test because the release of the held pad itself must reach
    // handleBandTwoPad, which ends the hold.
    if (band == 2)
    {
        handleBandTwoPad (i, down);
        return;
    }

    if (heldStep >= 0 && band <= 1)
    {
        if (! down)
            return;

        // While a step is held the column is the value: velocity and gate 0 to 2, octave 0 to 3,
        // and columns 5 to 7 of the last row choose voice view 1 to 3. drawStepPage marks the same
        // pads.
        if (y == 0 && x <= 2)
            setStepVelocity (heldStep, x);
        else if (y == 1 && x <= 2)
            setStepGate (heldStep, x);
        else if (y == 2 && x <= 3)
            setStepOctave (heldStep, x);
        else if (y == 3 && x >= 5 && isCounterpointMode())
            setVoiceView (x - 4);

        needsRedraw = true;
        return;
    }

    if (band == 3)
    {
        handleKeyboardPad (x, y, down);
        return;
    }

    handleUpperBandPad (band, i, down);
}

void LaunchpadController::handleSlotPad (int x, int y)
{
    if (y == 0)
    {
        // The bank row works whatever side button is held, so a slot copied in one bank can be
        // pasted into another.
        setSlotBank (x);
        shownBank = x;
        return;
    }

    // Rows 1 and 2 hold slots 0 to 15: x 2, y 2 is slot 10.
    const int slot = x + 8 * (y - 1);

    // If several side buttons are down, queue wins over store, store over clear and clear over
    // copy.
    if (queueHeld)
    {
        queueSlot (shownBank, slot);
        ++queuedCount;
    }
    else if (storeHeld)
    {
        storeSlot (shownBank, slot);
    }
    else if (clearHeld)
    {
        clearSlot (shownBank, slot);
    }
    else if (copyHeld)
    {
        // Copying takes two presses under one hold, the source and then the target. Pasting
        // forgets the source, so a third press begins a new copy.
        if (copiedSlot < 0)
        {
            copySlot (shownBank, slot);
            copiedSlot = slot;
        }
        else
        {
            pasteSlot (shownBank, slot);
            copiedSlot = -1;
        }
    }
    else
    {
        recallSlot (shownBank, slot);
        clearQueuePending();
    }
}

void LaunchpadController::handleBandTwoPad (int i, bool down)
{
    // A modifier that came down while this step pad was down gives the band another meaning, but
    // the pad's release still ends the hold, or the timing that would make it one: no step stays
    // held with no pad down. A short tap ending under a modifier sets no step count.
    if (! down && (modifierHeld || shiftHeld))
    {
        if (i == heldStep)
        {
            heldStep = -1;
            needsRedraw = true;
        }
        if (i == pressedStepPad)
            pressedStepPad = -1;
        return;
    }

    if (modifierHeld)
    {
        if (down)
        {
            // The band runs downwards: pad 0 sets 15 and pad 15 sets 0. drawTimingPage turns the
            // value round the same way.
            setBeatDivision (15 - i);
            needsRedraw = true;
        }
        return;
    }

    if (shiftHeld)
    {
        if (down)
        {
            // Pad 8 sets 53, and roundedLevel brings 53 back to pad 8 when the band is drawn (795
            // / 100, rounded).
            setSwing (bandValue (i, 100));
            needsRedraw = true;
        }
        return;
    }

    if (down)
    {
        // Only the timing starts here: a hold becomes held-step mode on the tick.
        pressedStepPad = i;
        stepPressTime = clock();
        return;
    }

    // The held pad's release ends step editing. A tap shorter than 450 ms sets the count, pad 0
    // giving 1. A longer press that no tick has promoted yet does neither.
    if (i == heldStep)
        heldStep = -1;
    else if (i == pressedStepPad && clock() - stepPressTime < stepHoldMs)
        setStepCount (i + 1);

    pressedStepPad = -1;
    needsRedraw = true;
}

void LaunchpadController::handleKeyboardPad (int x, int y, bool down)
{
    const int pitchClass = keyPitchClass (x, y);
    if (pitchClass < 0)
        return;

    // With a step held a key edits that step and makes no sound. It is not put in heldKeys, so its
    // release sends no note-off even if the step is let go first.
    if (heldStep >= 0)
    {
        if (down)
        {
            setStepNote (heldStep, pitchClass);
            needsRedraw = true;
        }
        return;
    }

    const int id = x + 8 * y;

    if (down)
    {
        heldKeys.insert (id);
        // Both C pads have pitch class 0; this flag is what tells drawTimingPage which of them to
        // light.
        rootIsHighC = isHighC (x, y);

        // Only in mode 0 does playing a key also choose the root; in the other modes it just
        // sounds.
        if (getMode() == 0)
            setRootNote (pitchClass);

        playNote (keyNote (id), true);
    }
    else if (heldKeys.erase (id) > 0)
    {
        // A key whose note the held-step promotion already ended sends no second note-off.
        playNote (keyNote (id), false);
    }

    needsRedraw = true;
}

void LaunchpadController::handleUpperBandPad (int band, int i, bool down)
{
    if (! down)
        return;

    // The modifier is tested first, so it also works while the alternate page is open.
    if (modifierHeld)
    {
        // Pad 7 gives the round 50 and 100 where bandValue would give 47 and 93. timerCallback has
        // the matching exception, so these values light pad 7 again.
        if (band == 0)
            setAccent (i == 7 ? 50 : bandValue (i, 100));
        else
            setGate (i == 7 ? 100 : bandValue (i, 200));
    }
    else if (altPage && isCounterpointMode())
    {
        if (band == 0)
            setWeight (i + 1);
        else
            setHarmDensity (i + 1);
    }
    else
    {
        // These settings count from 1: pads 0 to 15 set 1 to 16.
        if (band == 0)
            setType (i + 1);
        else
            setDensity (i + 1);
    }

    needsRedraw = true;
}

// ------------------------------------------------------------------ buttons
void LaunchpadController::handleButton (int number, bool down)
{
    // This model's numbers are translated first, so that the code below needs one numbering. Each
    // number is translated once: 70 becomes 92 and does not go on to 94.
    if (grid.getModelKind() == LaunchpadGrid::proMk3)
    {
        switch (number)
        {
            case 80: number = 91; break;
            case 70: number = 92; break;
            case 91: number = 93; break;
            case 92: number = 94; break;
            case 95: return;
            default: break;
        }
    }
    else if (number == 10 || number == 20 || number == 70 || number == 80)
    {
        // On the other models 10 and 20 would otherwise reach the recorder cases below.
        return;
    }

    switch (number)
    {
        case 19:
            if (down)
            {
                requestGenerate();
                // Read after the request, so a generation completed within the call is not seen as
                // new by the next tick. One that completes while the animation runs does not
                // restart it.
                lastGenerationCount = getGenerationCount();
                startAnimation (true);
            }
            return;

        case 29:
            if (! down)
                return;
            slotPage = ! slotPage;
            // Opening the slot page closes the alternate page, and button 97 does nothing on the
            // slot page, so the two are never open together.
            if (slotPage)
                altPage = false;
            else
                releaseSlotModifiers();   // their releases off the slot page would be lost
            break;

        case 39: modifierHeld = down; break;
        case 49: shiftHeld = down; break;

        case 89: case 79: case 69: case 59:
            handleSideButton (number, down);
            return;

        case 91: case 92: case 93: case 94:
            handleArrow (number, down);
            break;

        case 95:
        case 10:
        {
            // Each record button has its own press time and flag, so one being down does not
            // disturb the timing of the other.
            auto& pressTime = number == 95 ? recordPressTime : proRecordPressTime;
            auto& handled = number == 95 ? recordHoldHandled : proRecordHoldHandled;

            if (down)
            {
                pressTime = clock();
                handled = false;
            }
            else
            {
                // A short press acts on release, since only then is it known not to be a hold.
                // Nothing happens if the hold has already cleared the recorder, or if
                // releaseButtons has zeroed the press time meanwhile.
                if (isPlaying() && pressTime > 0.0 && ! handled)
                {
                    if (number == 95)
                        recorderToggle();
                    else
                        recorderRecord();
                }
                pressTime = 0.0;
            }
            break;
        }

        case 20:
            if (down && isPlaying())
                recorderPlay();
            return;

        case 96:
            if (! down || ! slotPage)
                return;
            setQueueMode (! getQueueMode());
            break;

        case 97:
            if (! down || ! isCounterpointMode() || slotPage)
                return;
            altPage = ! altPage;
            break;

        default:
            return;
    }

    needsRedraw = true;
}

void LaunchpadController::handleSideButton (int number, bool down)
{
    if (slotPage)
    {
        switch (number)
        {
            case 89: storeHeld = down; break;
            case 79:
                copyHeld = down;
                // A source chosen but not yet pasted is forgotten with the release, so the next
                // hold begins with a copy.
                if (! down)
                    copiedSlot = -1;
                break;
            case 69: clearHeld = down; break;
            default:
                // The press empties the old queue, slot pads pressed during the hold fill it, and
                // the release starts it. With no slot chosen, the press and release merely leave
                // the queue empty.
                if (down)
                {
                    queueHeld = true;
                    queuedCount = 0;
                    clearQueuedSlots();
                }
                else
                {
                    queueHeld = false;
                    if (queuedCount > 0)
                        recallQueuedSlot();
                }
                break;
        }

        needsRedraw = true;
        return;
    }

    if (! down)
        return;

    const int index = number == 89 ? 0 : number == 79 ? 1 : number == 69 ? 2 : 3;
    const int mode = getMode();

    // In mode 3 shift turns the top three buttons into flags 4 to 6 and leaves the fourth without
    // effect; the alternate page turns all four into voice mutes. Otherwise they are flags 0 to 3.
    // drawSideButtons makes the same choice in the same order.
    if (shiftHeld && mode == 3)
    {
        if (index < 3)
            setRandomize (4 + index, ! getRandomize (4 + index));
    }
    else if (altPage && mode == 3)
    {
        setVoiceMute (index, ! getVoiceMute (index));
    }
    else
    {
        setRandomize (index, ! getRandomize (index));
    }

    needsRedraw = true;
}

void LaunchpadController::handleArrow (int number, bool down)
{
    // The held flags are updated first, so that the tests for both arrows below include this
    // press.
    switch (number)
    {
        case 91: upHeld = down; break;
        case 92: downHeld = down; break;
        case 93: leftHeld = down; break;
        default: rightHeld = down; break;
    }

    if (! down)
        return;

    if (number == 91 || number == 92)
    {
        const bool otherHeld = number == 91 ? downHeld : upHeld;
        const int stepSize = shiftHeld ? 12 : 1;

        // The first arrow of the pair has already moved the transposition by a step; the reset to
        // 0 discards that as well.
        if (otherHeld)
        {
            setTranspose (0);
            transposeResetFlash = 6;
        }
        else if (number == 91)
        {
            setTranspose (getTranspose() + stepSize);
            upFlash = 4;
        }
        else
        {
            setTranspose (getTranspose() - stepSize);
            downFlash = 4;
        }
        return;
    }

    const bool bothHeld = leftHeld && rightHeld;

    if (! shiftHeld)
    {
        // Both arrows give 2, left alone 1 and right alone 0. The first arrow of a pair sets its
        // own direction until the second one makes it 2.
        setDirection (bothHeld ? 2 : number == 93 ? 1 : 0);
    }
    else if (bothHeld)
    {
        setOffset (0);
        offsetResetFlash = 18;
    }
    else if (number == 93)
    {
        // Adding 15 modulo 16 steps back by one without going negative: 5 becomes 4 and 0 becomes
        // 15.
        setOffset ((getOffset() + 15) % 16);
        leftFlash = 4;
    }
    else
    {
        setOffset ((getOffset() + 1) % 16);
        rightFlash = 4;
    }
}

// ------------------------------------------------------------------ the tick
bool LaunchpadController::checkRecordHold (double& pressTime, bool& handled)
{
    // This fires on a tick while the button is still down. The flag makes it happen once per press
    // and keeps the release from acting too. Playback is not asked about, so the hold also works
    // while stopped.
    if (pressTime > 0.0 && ! handled && clock() - pressTime >= recordHoldMs)
    {
        handled = true;
        recorderClear();
        return true;
    }
    return false;
}

void LaunchpadController::promoteHeldStep()
{
    // Once the pad has moved from pressed to held, its release ends the editing in
    // handleBandTwoPad and no longer sets a step count.
    heldStep = pressedStepPad;
    pressedStepPad = -1;

    // The keyboard now edits the step: notes still sounding from it end here.
    releaseHeldKeys();
    needsRedraw = true;
}

void LaunchpadController::timerCallback()
{
    if (! grid.isConnected())
        return;

    // The phase flips on every fifth tick, about six times a second.
    if (++blinkCounter > 4)
    {
        blinkPhase = ! blinkPhase;
        blinkCounter = 0;

        if (slotPage && copyHeld && copiedSlot >= 0)
            needsRedraw = true;
    }

    // The flash counters run down only in drawFunctionButtons. Without a forced redraw a flash
    // would stay lit until something else changed.
    if (transposeResetFlash > 0 || upFlash > 0 || downFlash > 0 || offsetResetFlash > 0 || leftFlash > 0 || rightFlash > 0)
        needsRedraw = true;

    if (checkRecordHold (recordPressTime, recordHoldHandled))
        needsRedraw = true;
    if (checkRecordHold (proRecordPressTime, proRecordHoldHandled))
        needsRedraw = true;

    const int recorderState = getRecorderState();
    // Two ticks on, two ticks off. blinkTick wraps at 60, a multiple of 4, so the rhythm runs on
    // without a jump.
    const bool newFastBlink = (blinkTick / 2) % 2 == 0;
    const bool newBeatBlink = getBeatPhase() < 0.5;
    blinkTick = (blinkTick + 1) % 60;

    // In state 0 no recorder button blinks, so a change of blink phase alone needs no redraw.
    if (recorderState != lastRecorderState
        || (recorderState != 0 && (newFastBlink != fastBlink || newBeatBlink != beatBlink)))
        needsRedraw = true;

    fastBlink = newFastBlink;
    beatBlink = newBeatBlink;
    lastRecorderState = recorderState;

    const int generation = getGenerationCount();
    // Generations started elsewhere are animated too. While an animation is running only the count
    // is taken over, so one press of the generate button is not shown twice.
    if (generation != lastGenerationCount)
    {
        lastGenerationCount = generation;
        if (! animating)
            startAnimation (true);
    }

    // While an animation runs the normal page is not drawn and no step is promoted. After the last
    // frame needsRedraw brings the page back.
    if (animating)
    {
        drawAnimationFrame (animationFrame);

        if (++animationFrame > (shortAnimation ? 12 : 27))
        {
            animating = false;
            needsRedraw = true;
        }
        return;
    }

    // The hold is measured by the clock and not in ticks, so one that became long enough during an
    // animation is promoted on the first tick after it.
    if (pressedStepPad >= 0 && heldStep < 0 && clock() - stepPressTime >= stepHoldMs)
        promoteHeldStep();

    const int type = getType();
    const int density = getDensity();
    const int stepCount = getStepCount();
    const int root = getRootNote();
    const int mode = getMode();
    const bool playing = isPlaying();
    const int playStep = playing ? getPlayStep() : -1;
    const auto pitchClasses = getActivePitchClasses();
    const int stepPitch = heldStep >= 0 ? getStepPitchClass (heldStep) : -1;

    // One bit per flag lets all seven be compared as a single number: flags 0 and 4 set give 17.
    int randomizeBits = 0;
    for (int k = 0; k < 7; ++k)
        if (getRandomize (k))
            randomizeBits |= 1 << k;

    int muteBits = 0;
    for (int v = 0; v < 4; ++v)
        if (getVoiceMute (v))
            muteBits |= 1 << v;

    const int transpose = getTranspose();
    const int direction = getDirection();

    // A held step, the slot page and playback always cause a redraw, because they show things not
    // compared here, such as the step's velocity, the occupied slots and the beat phase. Any
    // further value that the still page shows needs a comparison here, or its change would not
    // appear.
    const bool unchanged = ! needsRedraw
                        && type == lastType && density == lastDensity && stepCount == lastStepCount && root == lastRoot
                        && playStep == lastPlayStep && playing == lastPlaying && mode == lastMode
                        && pitchClasses == lastPitchClasses
                        && heldStep == lastHeldStep && stepPitch == lastStepPitch
                        && heldKeys == lastHeldKeys && rootIsHighC == lastRootIsHighC
                        && randomizeBits == lastRandomizeBits && transpose == lastTranspose
                        && direction == lastDirection && altPage == lastAltPage && muteBits == lastMuteBits
                        && heldStep < 0 && ! slotPage && ! playing;
    if (unchanged)
        return;

    lastType = type;
    lastDensity = density;
    lastStepCount = stepCount;
    lastRoot = root;
    lastPlayStep = playStep;
    lastPlaying = playing;
    lastMode = mode;
    lastPitchClasses = pitchClasses;
    lastHeldStep = heldStep;
    lastStepPitch = stepPitch;
    lastHeldKeys = heldKeys;
    lastRootIsHighC = rootIsHighC;
    lastRandomizeBits = randomizeBits;
    lastTranspose = transpose;
    lastDirection = direction;
    lastAltPage = altPage;
    lastMuteBits = muteBits;
    needsRedraw = false;

    grid.beginFrame();

    if (slotPage)
    {
        drawSlotPage();
    }
    else
    {
        drawSideButtons (mode);

        if (heldStep >= 0)
        {
            drawStepPage();
        }
        else if (modifierHeld)
        {
            const int accent = getAccent();
            const int gate = getGate();
            // 50 and 100 are exact halves that roundedLevel would send to pad 8, while pad 7 is
            // the one that sets them.
            drawValueBar (0, accent == 50 ? 7 : roundedLevel (accent, 15, 100), { 110, 0, 55 });
            drawValueBar (1, gate == 100 ? 7 : roundedLevel (gate, 75, 1000), { 0, 100, 0 });
        }
        else if (altPage && mode == 3)
        {
            drawLevelBar (0, getWeight(), { 100, 10, 40 });
            drawLevelBar (1, getHarmDensity(), { 0, 20, 110 });
        }
        else
        {
            drawLevelBar (0, type, { 90, 80, 0 });
            drawLevelBar (1, density, { 0, 80, 90 });
        }
    }

    drawTimingPage (stepCount, playStep, playing, stepPitch, root, mode, pitchClasses);
    drawFunctionButtons (mode, transpose, direction);
    grid.endFrame();
}

// ------------------------------------------------------------------ pages
void LaunchpadController::setBandPad (int band, int i, PadColour c)
{
    // The reverse of the mapping in handlePad: pad 11 of band 1 is x 3, y 3.
    grid.setPad (i % 8, 2 * band + i / 8, c.r, c.g, c.b);
}

void LaunchpadController::drawLevelBar (int band, int value, PadColour colour)
{
    // While playing, the pad of the value itself pulses with the beat, from full brightness at
    // phase 0 down to 0.35 at phase 0.5. The value counts from 1, so 5 lights pads 0 to 3 and
    // pulses pad 4.
    const double k = isPlaying() ? 0.35 + 0.65 * (std::cos (juce::MathConstants<double>::twoPi * getBeatPhase()) + 1.0) / 2.0
                                 : 1.0;

    for (int i = 0; i < 16; ++i)
        setBandPad (band, i, i < value - 1 ? colour : i == value - 1 ? scaled (colour, k) : off);
}

void LaunchpadController::drawValueBar (int band, int level, PadColour colour)
{
    // Here the level is a pad index from 0, unlike the value in drawLevelBar: level 7 gives seven
    // dim pads and a bright eighth.
    const PadColour dim { colour.r / 4, colour.g / 4, colour.b / 4 };

    for (int i = 0; i < 16; ++i)
        setBandPad (band, i, i < level ? dim : i == level ? colour : off);
}

void LaunchpadController::drawStepPage()
{
    // The rows are wiped first because only the pads that can be chosen are drawn afterwards.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            grid.setPad (x, y, 0, 0, 0);

    auto showRow = [this] (int y, int firstX, int count, int selectedX)
    {
        for (int x = firstX; x < firstX + count; ++x)
        {
            const auto c = x == selectedX ? PadColour { 0, 100, 0 } : PadColour { 0, 6, 24 };
            grid.setPad (x, y, c.r, c.g, c.b);
        }
    };

    showRow (0, 0, 3, getStepVelocity (heldStep));
    showRow (1, 0, 3, getStepGate (heldStep));
    showRow (2, 0, 4, getStepOctave (heldStep));

    // Voice view 1 lights column 5, the reverse of the x - 4 in handlePad.
    if (isCounterpointMode())
        showRow (3, 5, 3, 4 + getVoiceView());
}

void LaunchpadController::drawSlotPage()
{
    const int bank = shownBank;
    // The active slot pulses between full brightness on the beat and a quarter of it halfway
    // through.
    const double k = isPlaying() ? 0.25 + 0.75 * (std::cos (juce::MathConstants<double>::twoPi * getBeatPhase()) + 1.0) / 2.0
                                 : 1.0;

    for (int x = 0; x < 8; ++x)
    {
        const auto c = x == bank ? PadColour { 64, 0, 127 } : PadColour { 20, 16, 0 };
        grid.setPad (x, 0, c.r, c.g, c.b);
    }

    const int activeBank = getActiveSlotBank();
    const int activeSlot = getActiveSlot();

    for (int y = 1; y <= 2; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const int slot = x + 8 * (y - 1);
            PadColour c = off;

            if (slot == copiedSlot && copyHeld)
                c = blinkPhase ? PadColour { 0, 100, 0 } : off;
            else if (isSlotOccupied (bank, slot))
                c = (bank == activeBank && slot == activeSlot) ? PadColour { 0, (int) (100 * k), 0 } : PadColour { 80, 80, 80 };

            grid.setPad (x, y, c.r, c.g, c.b);
        }
    }

    for (int x = 0; x < 8; ++x)
        grid.setPad (x, 3, 0, 0, 0);

    grid.setButtonRgb (89, storeHeld ? 90 : 12, storeHeld ? 90 : 12, 0);
    grid.setButtonRgb (79, 0, copyHeld ? 90 : 12, copyHeld ? 90 : 12);
    grid.setButtonRgb (69, clearHeld ? 100 : 14, 0, 0);

    // The button stays lit after its release for as long as a queued recall is pending.
    const bool queueLit = queueHeld || isQueuePending();
    grid.setButtonRgb (59, queueLit ? 60 : 8, 0, queueLit ? 100 : 14);

    const bool queueMode = getQueueMode();
    grid.setButtonRgb (96, queueMode ? 90 : 16, queueMode ? 50 : 8, 0);
}

void LaunchpadController::drawTimingPage (int stepCount, int playStep, bool playing, int stepPitch, int root, int mode,
                                          const std::vector<int>& pitchClasses)
{
    for (int i = 0; i < 16; ++i)
    {
        PadColour c = off;

        if (heldStep >= 0)
        {
            c = i == heldStep ? PadColour { 110, 0, 55 } : i < stepCount ? PadColour { 0, 20, 0 } : off;
        }
        else if (modifierHeld)
        {
            // Division 15 lights pad 0 and division 3 pad 12; a value outside 0..15 is shown on
            // the nearest end pad.
            const int selected = juce::jlimit (0, 15, 15 - getBeatDivision());
            c = i == selected ? PadColour { 90, 80, 0 } : i < selected ? PadColour { 22, 20, 0 } : off;
        }
        else if (shiftHeld)
        {
            const int selected = roundedLevel (getSwing(), 15, 100);
            c = i == selected ? PadColour { 0, 100, 0 } : i < selected ? PadColour { 0, 25, 0 } : off;
        }
        else
        {
            // Stopped, the cursor rests on pad 0; playing with no step yet, there is none.
            // Otherwise the step wraps within the count, so step 18 of 16 shows on pad 2. jmax
            // keeps a count of 0 from dividing by zero.
            const int position = ! playing ? 0 : playStep < 0 ? -1 : playStep % juce::jmax (stepCount, 1);
            c = i == position ? PadColour { 110, 0, 55 } : i < stepCount ? PadColour { 70, 70, 70 } : off;
        }

        setBandPad (2, i, c);
    }

    auto inPitchClasses = [&pitchClasses] (int pc)
    {
        return std::find (pitchClasses.begin(), pitchClasses.end(), pc) != pitchClasses.end();
    };

    for (int y = 6; y <= 7; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const int pc = keyPitchClass (x, y);
            PadColour c = off;

            if (pc >= 0 && heldStep >= 0)
            {
                // Either C pad sets pitch class 0, but the marker goes on the low one alone, so a
                // single pad shows the step's note.
                c = (pc == stepPitch && ! isHighC (x, y)) ? PadColour { 110, 0, 55 } : PadColour { 90, 90, 90 };
            }
            else if (pc >= 0)
            {
                bool lit = heldKeys.count (x + 8 * y) > 0;

                if (pc == 0)
                {
                    // Only the C pad pressed last may light for the root or an active pitch class;
                    // a C that is held down lights in any case.
                    const bool selectedC = rootIsHighC == isHighC (x, y);
                    lit = lit || (selectedC && ((mode >= 1 && mode <= 3 && inPitchClasses (0)) || (mode == 0 && root == 0)));
                }
                else
                {
                    lit = lit || (mode == 0 && pc == root) || (mode >= 1 && mode <= 3 && inPitchClasses (pc));
                }

                c = lit ? PadColour { 100, 90, 0 } : PadColour { 64, 0, 127 };
            }

            grid.setPad (x, y, c.r, c.g, c.b);
        }
    }
}

void LaunchpadController::drawSideButtons (int mode)
{
    static constexpr int numbers[4] = { 89, 79, 69, 59 };

    for (int k = 0; k < 4; ++k)
    {
        PadColour c;

        if (shiftHeld && mode == 3)
            c = k < 3 && getRandomize (4 + k) ? PadColour { 110, 0, 55 } : PadColour { 13, 0, 6 };
        else if (altPage && mode == 3)
            c = getVoiceMute (k) ? PadColour { 110, 0, 0 } : PadColour { 0, 26, 0 };
        else
            c = getRandomize (k) ? PadColour { 90, 40, 0 } : PadColour { 11, 5, 0 };

        // Under shift the fourth button stands for nothing and stays dark.
        if (shiftHeld && mode == 3 && k == 3)
            c = off;

        grid.setButtonRgb (numbers[k], c.r, c.g, c.b);
    }
}

void LaunchpadController::drawFunctionButtons (int mode, int transpose, int direction)
{
    grid.setButtonRgb (29, slotPage ? 64 : 10, 0, slotPage ? 127 : 20);
    grid.setButtonRgb (19, 12, 10, 0);
    grid.setButtonRgb (39, modifierHeld ? 90 : 15, modifierHeld ? 80 : 13, 0);
    grid.setButtonRgb (49, 0, shiftHeld ? 100 : 16, 0);

    if (mode == 3 && ! slotPage)
        grid.setButtonRgb (97, altPage ? 100 : 20, 0, altPage ? 60 : 12);
    else
        grid.setButtonRgb (97, 0, 0, 0);

    // On the slot page drawSlotPage has already coloured this button in the same frame, so it must
    // be left alone.
    if (! slotPage)
        grid.setButtonRgb (96, 0, 0, 0);

    // lastRecorderState and the two blink flags were refreshed earlier in this same tick, so the
    // colours belong together.
    drawRecorderButtons (lastRecorderState);

    // The flash counters run down once per redraw; "before" is what they were coming in.
    const bool transposeResetBefore = transposeResetFlash > 0;
    const bool offsetResetBefore = offsetResetFlash > 0;
    for (auto* counter : { &transposeResetFlash, &upFlash, &downFlash, &offsetResetFlash, &leftFlash, &rightFlash })
        *counter = juce::jmax (0, *counter - 1);

    // The resets go by the counter before the countdown and the single arrows by the counter after
    // it: a reset set to 6 shows for six redraws, an arrow set to 4 for three.
    if (transposeResetBefore)
    {
        const auto c = shiftHeld ? PadColour { 0, 90, 0 } : PadColour { 90, 90, 90 };
        grid.setButtonRgb (91, c.r, c.g, c.b);
        grid.setButtonRgb (92, c.r, c.g, c.b);
    }
    else
    {
        const int upLevel = upFlash > 0 ? 127 : transpose > 0 ? 70 : 14;
        const int downLevel = downFlash > 0 ? 127 : transpose < 0 ? 70 : 14;
        // Shift takes the red away and turns the arrows from yellow to green, a sign that a press
        // now moves by 12. Without a flash, the brighter arrow shows which side of 0 the
        // transposition is on.
        grid.setButtonRgb (91, shiftHeld ? 0 : upLevel, upLevel, 0);
        grid.setButtonRgb (92, shiftHeld ? 0 : downLevel, downLevel, 0);
    }

    if (! shiftHeld)
    {
        if (direction == 2)
        {
            grid.setButtonRgb (93, 64, 0, 127);
            grid.setButtonRgb (94, 64, 0, 127);
        }
        else
        {
            grid.setButtonRgb (93, 0, direction == 1 ? 80 : 10, direction == 1 ? 90 : 12);
            grid.setButtonRgb (94, 0, direction == 0 ? 100 : 12, 0);
        }
    }
    else if (offsetResetBefore)
    {
        // The counter starts at 18, about 0.6 s of redraws, long enough for blinkPhase to flip
        // several times.
        const auto c = blinkPhase ? PadColour { 127, 63, 0 } : off;
        grid.setButtonRgb (93, c.r, c.g, c.b);
        grid.setButtonRgb (94, c.r, c.g, c.b);
    }
    else
    {
        grid.setButtonRgb (93, leftFlash > 0 ? 127 : 60, leftFlash > 0 ? 63 : 30, 0);
        grid.setButtonRgb (94, rightFlash > 0 ? 127 : 60, rightFlash > 0 ? 63 : 30, 0);
    }
}

void LaunchpadController::drawRecorderButtons (int state)
{
    // The fast blink follows the ticks; the other follows the beat and is bright during its first
    // half.
    const int fast = fastBlink ? 127 : 20;
    const int beat = beatBlink ? 127 : 20;

    // A state without a case below, 0 among them, keeps these colours: steady red for record and a
    // dark play button.
    PadColour record95 { 100, 0, 0 }, record10 { 100, 0, 0 }, play20 = off;

    switch (state)
    {
        case 1: record95 = record10 = { fast, 0, 0 }; break;
        case 2: record95 = record10 = { beat, 0, 0 }; break;
        case 3: record95 = record10 = { fast, 0, 0 }; play20 = { 0, fastBlink ? 90 : 10, 0 }; break;
        case 4: record95 = { 0, beat, 0 }; record10 = { 10, 0, 0 }; play20 = { 0, beat, 0 }; break;
        case 5: record95 = { 0, 100, 0 }; record10 = { 20, 0, 0 }; play20 = { 0, 100, 0 }; break;
        case 6: record95 = { 0, fast, 0 }; record10 = off; play20 = { 0, fast, 0 }; break;
        default: break;
    }

    // This model shows the recorder on two buttons and the others on button 95 alone, matching the
    // presses that handleButton lets through.
    if (grid.getModelKind() == LaunchpadGrid::proMk3)
    {
        grid.setButtonRgb (10, record10.r, record10.g, record10.b);
        grid.setButtonRgb (20, play20.r, play20.g, play20.b);
    }
    else
    {
        grid.setButtonRgb (95, record95.r, record95.g, record95.b);
    }
}

void LaunchpadController::drawAnimationFrame (int frame)
{
    grid.beginFrame();

    // The radius grows from 0 to 5.5 over twelve frames and then stays there.
    const double radius = 5.5 * juce::jmin (frame / 12.0, 1.0);

    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            bool shown = isFacePixel (x, y);

            // The short form uncovers the face from the centre outwards: its first pixels appear
            // in frame 3 and all of them are lit from frame 8. The long form blinks the whole
            // face, five frames on and four off, three times, and its last frame, 27, is lit
            // again.
            if (shortAnimation)
                shown = shown && std::hypot (x - 3.5, y - 3.5) <= 0.5 + radius;
            else
                shown = shown && frame % 9 <= 4;

            const auto c = shown ? PadColour { 100, 90, 0 } : off;
            grid.setPad (x, y, c.r, c.g, c.b);
        }
    }

    grid.endFrame();
}
