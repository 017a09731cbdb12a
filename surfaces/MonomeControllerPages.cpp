/*
 * Turns the controller's state into LED levels, one tick at a time. Each tick ends in one kind of
 * drawing: the intro face, the generation face, the held-step page, whole pages, the fader page
 * alone, or just the cells that move or blink. The stages are tried in that order, and each one
 * that draws returns, so an earlier stage holds back those after it. Before the pages, the tick
 * refreshes the shared blink phases and compares the hooks' values with the last ones seen,
 * setting needsFullRedraw or needsFaderRedraw. The page routines draw through led(), which depends
 * on pageOffsetX and pageBuffer being put back after use.
 */
#include "surfaces/MonomeController.h"

#include <algorithm>
#include <cmath>

// The LED side of the monome controller: the 30 Hz tick with its change detection, the fader
// page, the held-step page, the control page and the two face animations. Pages are drawn inside
// grid batches, so the LED cache absorbs unchanged cells and a changed 8 x 8 block goes out as one
// map message.

namespace
{
// Indexed by row first, then column; drawFace can light only the cells holding 1.
constexpr int faceBitmap[8][8] {
    { 0, 0, 1, 1, 1, 1, 0, 0 },
    { 0, 1, 0, 0, 0, 0, 1, 0 },
    { 1, 0, 1, 0, 0, 1, 0, 1 },
    { 1, 0, 0, 0, 0, 0, 0, 1 },
    { 1, 0, 1, 0, 0, 1, 0, 1 },
    { 1, 0, 0, 1, 1, 0, 0, 1 },
    { 0, 1, 0, 0, 0, 0, 1, 0 },
    { 0, 0, 1, 1, 1, 1, 0, 0 },
};

// Frames 0 to 8 grow the face and frames 9 to 27 flash it, a little under a second at 30 Hz.
constexpr int introFrames = 28;
// Frame 0 is blank, so the face shows in nine of the ten frames.
constexpr int generationFrames = 10;
} // namespace

//==============================================================================
void MonomeController::led (int x, int y, int level)
{
    // A page under construction takes page-relative cells and ignores pageOffsetX; the masks keep
    // the indices inside the 8 x 8 array.
    if (pageBuffer != nullptr)
        pageBuffer[y & 7][x & 7] = level;
    else
        grid.setLed (pageOffsetX + x, y, level);
}

void MonomeController::closeBatch()
{
    grid.endBatch();
}

// Gives the step to mark: step 0 while stopped, the play step while playing, or -1, which matches
// no cell, when that step lies outside the pattern. A step count below 1 is treated as 1.
int MonomeController::playMarker (int playStep, int stepCount) const
{
    if (! (isPlaying && isPlaying()))
        return 0;

    return playStep >= 0 && playStep < juce::jmax (stepCount, 1) ? playStep : -1;
}

int MonomeController::shownBank() const
{
    // A pending queue shows the bank that is playing, but a held modifier brings back currentBank,
    // the bank picked for editing. An active bank of -1 also falls through to currentBank.
    if (isQueuePending && isQueuePending() && ! anyModifierHeld())
    {
        const int active = getActiveSlotBank ? getActiveSlotBank() : -1;
        if (active >= 0)
            return active;
    }

    return currentBank;
}

//==============================================================================
void MonomeController::timerCallback()
{
    const bool connected = grid.connected;
    const bool shaded = grid.variableBrightness;

    // Runs 0 to 15, so slowBlink is on for eight ticks and off for eight, about half a second per
    // cycle. The other blink phases are derived from the same counter and stay in step with it.
    tick = (tick + 1) % 16;
    const bool slowBlink = tick < 8;

    // The device reported a new size: what it shows now is unknown, start from dark.
    if (connected && (grid.width != drawnWidth || grid.height != drawnHeight))
    {
        drawnWidth = grid.width;
        drawnHeight = grid.height;
        grid.clearAll();
        needsFullRedraw = true;
    }

    // The intro counts its frames even with no grid connected, and its return puts off all change
    // detection until it ends.
    if (introRunning)
    {
        if (connected)
        {
            const int f = introFrame;
            // The radius grows from 0 to about 4.4 at frame 8. From frame 9 the radius of 100 cuts
            // nothing off and the face flips every three frames: on for 9 to 11, off for 12 to 14,
            // and on again at the last frame, 27.
            if (f <= 8)
                drawFace (5.0 * juce::jlimit (0.0, 1.0, f / 9.0), true, shaded);
            else
                drawFace (100.0, ((f - 9) / 3) % 2 == 0, shaded);
        }

        if (++introFrame >= introFrames)
        {
            introRunning = false;
            grid.invalidateLedCache();
            needsFullRedraw = true;
        }
        return;
    }

    if (getGenerationCount)
    {
        const int generation = getGenerationCount();
        // Any difference starts the animation, and a further change while it runs starts it again
        // from frame 0. A change during the intro is noticed once the intro is over.
        if (generation != lastGenerationCount)
        {
            lastGenerationCount = generation;
            generationAnimating = true;
            generationFrame = 0;

            if (connected)
            {
                grid.clearAll();
            }
            else
            {
                // Without a grid there is no blank frame to show, so counting goes on from frame 1
                // at the next tick.
                generationFrame = 1;
                return;
            }
        }
    }

    if (generationAnimating)
    {
        // The radius reaches its limit of 5 at frame 7, since 7 / 6.3 is above 1.
        if (connected)
            drawFace (5.0 * juce::jmin (generationFrame / 6.3, 1.0), generationFrame > 0, shaded);

        if (++generationFrame >= generationFrames)
        {
            generationAnimating = false;
            // The face has overwritten cells of the page, so the cache is invalidated and a full
            // redraw requested together.
            grid.invalidateLedCache();
            needsFullRedraw = true;
        }
        return;
    }

    const bool controlVisible = controlPageVisible();

    // The flash advances only on ticks divisible by 3, and the parity of flashCount decides lit or
    // dark. When the count runs out the position is cleared, and the redraw gives the key its own
    // level back.
    if (flashLength > 0 && tick % 3 == 0)
    {
        if (++flashCount >= flashLength)
        {
            flashLength = 0;
            flashX = flashY = -1;
        }

        if (controlVisible)
            needsFullRedraw = true;
    }

    // A press time of 0 means no hold is being timed. recordHoldDone makes the clear happen once
    // per press, however long the key stays down.
    if (recordPressTime > 0 && ! recordHoldDone && clock() - recordPressTime >= recordHoldMs)
    {
        recordHoldDone = true;
        if (recorderClear)
            recorderClear();
        needsFullRedraw = true;
    }

    const int recorderState = getRecorderState ? getRecorderState() : 0;
    const bool oldFastBlink = fastBlink, oldBeatFirstHalf = beatFirstHalf;
    // Two ticks on and two off. The old phases are kept above so that an active recorder redraws
    // the control page only when a phase or its state has changed.
    fastBlink = (tick / 2) % 2 == 0;
    beatFirstHalf = getBeatPhase ? getBeatPhase() < 0.5 : true;

    if (recorderState != 0 && controlVisible
        && (oldFastBlink != fastBlink || oldBeatFirstHalf != beatFirstHalf || recorderState != lastRecorderState))
        needsFullRedraw = true;

    lastRecorderState = recorderState;

    if (getSlotChangeCount)
    {
        const int count = getSlotChangeCount();
        if (count != lastSlotChangeCount)
        {
            lastSlotChangeCount = count;
            needsFullRedraw = true;
            // Forgetting the remembered root key lets the keyboard highlight follow the root note
            // itself again.
            rootKeyX = rootKeyY = -1;
        }
    }

    const bool counterpoint = isCounterpointMode ? isCounterpointMode() : false;
    if (counterpoint != lastCounterpoint)
    {
        lastCounterpoint = counterpoint;
        if (controlVisible)
            needsFullRedraw = true;
    }

    // The randomise switches and the voice mutes, each as a bit mask; a missing getter is not compared.
    auto compareMask = [this, controlVisible] (const std::function<bool (int)>& get, int count, int& last)
    {
        if (! get)
            return;

        // Packs the flags into one integer to compare: switches 0 and 2 on give 1 + 4 = 5. The
        // stored masks start at -1, which no such mask equals, so the first tick with a getter
        // counts as a change.
        int mask = 0;
        for (int i = 0; i < count; ++i)
            mask |= get (i) ? (1 << i) : 0;

        if (mask != last)
        {
            last = mask;
            if (controlVisible)
                needsFullRedraw = true;
        }
    };

    compareMask (getRandomize, 7, lastRandomizeMask);
    compareMask (getVoiceMute, 4, lastMuteMask);

    if (getActivePitchClasses)
    {
        auto pitchClasses = getActivePitchClasses();
        if (pitchClasses != lastPitchClasses)
        {
            lastPitchClasses = std::move (pitchClasses);
            needsFaderRedraw = true;
        }
    }

    // The bank stays put while a modifier is held, so an outside bank change cannot move the
    // target of a store, copy or clear in progress. Values outside 0 to 7 are ignored.
    if (! anyModifierHeld() && getSlotBank)
    {
        const int bank = getSlotBank();
        if (bank >= 0 && bank <= 7 && bank != currentBank)
        {
            currentBank = bank;
            if (controlVisible)
                needsFullRedraw = true;
        }
    }

    // A step key becomes a hold once it has been down for stepHoldMs; heldStep < 0 keeps this from
    // running again during the same hold. The -1 values discard what was known of the previous
    // held step.
    if (pressedStep >= 0 && heldStep < 0 && clock() - pressedStepTime >= stepHoldMs)
    {
        heldStep = pressedStep;
        heldVelocity = heldGate = heldOctave = heldPitchClass = -1;
        needsFullRedraw = true;
    }

    const int type = getType ? getType() : readParameter ("type");
    const int density = getDensity ? getDensity() : readParameter ("density");
    const int stepCount = getStepCount ? getStepCount() : readParameter ("stepCount");
    const int root = getRootNote ? getRootNote() : readParameter ("rootNote");
    const int playStep = (isPlaying && isPlaying()) ? (getPlayStep ? getPlayStep() : -1) : -1;
    // Lit on even steps while playing and constantly lit otherwise; the direction keys and the
    // active slot pulse with it.
    stepPulse = playStep >= 0 ? playStep % 2 == 0 : true;

    // Once the root has changed to a note other than that of the remembered key, the key no longer
    // stands for it. This must run before lastRoot is updated below.
    if (root != lastRoot && rootKeyX >= 0 && noteOfKey (rootKeyX, rootKeyY) != root)
        rootKeyX = rootKeyY = -1;

    if (heldStep >= 0)
    {
        const int v = getStepVelocity ? getStepVelocity (heldStep) : 0;
        const int gt = getStepGate ? getStepGate (heldStep) : 0;
        const int o = getStepOctave ? getStepOctave (heldStep) : 0;
        const int pc = getStepPitchClass ? getStepPitchClass (heldStep) : 0;

        // The page is rebuilt only when one of its values changes. needsFaderRedraw is left set,
        // so a fader change during the hold is still drawn afterwards.
        if (needsFullRedraw || v != heldVelocity || gt != heldGate || o != heldOctave || pc != heldPitchClass
            || stepCount != lastStepCount)
        {
            heldVelocity = v;
            heldGate = gt;
            heldOctave = o;
            heldPitchClass = pc;
            lastStepCount = stepCount;
            needsFullRedraw = false;

            grid.beginBatch();
            drawKeyboard (stepCount, v, gt, o, shaded);
            closeBatch();
        }

        // Runs on every tick, after any rebuild, because the rebuild leaves the blinking note key
        // out.
        drawHeldStepBlinks (shaded);
        return;
    }

    const bool wide = grid.width >= 16;

    auto rememberFaderValues = [&]
    {
        lastType = type;
        lastDensity = density;
        lastStepCount = stepCount;
        lastRoot = root;
    };

    if (needsFullRedraw)
    {
        rememberFaderValues();
        needsFullRedraw = false;
        // Both pages are drawn whole; the fader page needs nothing more.
        needsFaderRedraw = false;

        grid.beginBatch();
        if (wide)
        {
            // The offset moves the control page to columns 8 to 15. It must return to 0 before the
            // fader page, which would otherwise land on top of it.
            pageOffsetX = 8;
            drawControlPage (shaded, slowBlink);
            pageOffsetX = 0;
            drawFaderPage (type, density, stepCount, root, playStep, slowBlink, shaded);
        }
        else if (controlPageShown)
        {
            drawControlPage (shaded, slowBlink);
        }
        else
        {
            drawFaderPage (type, density, stepCount, root, playStep, slowBlink, shaded);
        }
        closeBatch();
        return;
    }

    if (type != lastType || density != lastDensity || stepCount != lastStepCount || root != lastRoot
        || needsFaderRedraw)
    {
        rememberFaderValues();
        needsFaderRedraw = false;

        grid.beginBatch();
        // With the control page showing on an 8-column grid, the new values are remembered but
        // nothing is drawn.
        if (wide || ! controlPageShown)
            drawFaderPage (type, density, stepCount, root, playStep, slowBlink, shaded);
        closeBatch();
        return;
    }

    // Nothing has changed, so only cells that can blink or follow playback are refreshed.
    grid.beginBatch();
    if (wide)
    {
        pageOffsetX = 8;
        drawSlotRows (slowBlink, shaded);
        pageOffsetX = 0;
        drawStepCountAndRoot (slowBlink, playStep, shaded);
    }
    else if (controlPageShown)
    {
        drawSlotRows (slowBlink, shaded);
    }
    else
    {
        drawStepCountAndRoot (slowBlink, playStep, shaded);
    }
    closeBatch();
}

//==============================================================================
void MonomeController::drawFace (double radius, bool visible, bool shaded)
{
    juce::ignoreUnused (shaded); // 15 is full level and "on" alike

    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const double distance = std::hypot (x - 3.5, y - 3.5);
            // Distances are measured from the centre of the page, between the four middle cells.
            // The nearest cells are about 0.71 away, so radius 0 lights none; the farthest marked
            // cells are about 3.81 away, so the whole face shows from a radius of about 3.31.
            const bool lit = visible && faceBitmap[y][x] == 1 && distance <= radius + 0.5;
            grid.setLed (x, y, lit ? 15 : 0);
        }
    }
}

// Draws a value of 0 to 16 as that many lit cells over two rows, pair 0 on rows 0 and 1, pair 1 on
// rows 2 and 3.
void MonomeController::drawFaderRow (int pair, int value, bool shaded)
{
    const int bg = backgroundLevel;
    // Brightness falls away behind the tip but never below the background: level 7 gives 15, 12,
    // 9, 7, 7.
    const int ramp[5] { 15, juce::jmax (bg, 12), juce::jmax (bg, 9), juce::jmax (bg, 6), juce::jmax (bg, 4) };
    const int tipRow = 2 * pair + (value - 1) / 8;

    for (int i = 0; i < 16; ++i)
    {
        const int row = 2 * pair + i / 8;
        int level = 0;

        if (i < value)
        {
            const int d = value - 1 - i;
            // The ramp stays on the tip's own row. For value 10 in pair 0, cells 8 and 9 on row 1
            // get 12 and 15, while cells 5 to 7 on row 0 are within reach of the ramp but stay at
            // background level.
            level = ! shaded ? 15 : (d <= 4 && row == tipRow ? ramp[d] : bg);
        }

        led (i % 8, row, level);
    }
}

void MonomeController::drawShiftKey (bool slowBlink, bool shaded)
{
    const bool counterpoint = isCounterpointMode && isCounterpointMode();
    // A fast blink means the alternate page is on in counterpoint mode, or that shift is held
    // otherwise.
    const bool fast = counterpoint ? (getAltPage && getAltPage()) : shiftHeld;
    const bool on = fast ? fastBlink : slowBlink;

    led (7, 6, on ? 15 : (shaded ? backgroundLevel : 0));
}

void MonomeController::drawStepRows (int stepCount, int playStep, bool slowBlink, bool shaded, bool perTick)
{
    const int bg = backgroundLevel;
    const int marker = playMarker (playStep, stepCount);
    const bool playing = isPlaying && isPlaying();

    for (int i = 0; i < 16; ++i)
    {
        int level;

        // With variable brightness the marker is the brightest cell. With on/off LEDs it is a gap
        // in a lit row, and a pattern of one step keeps its only cell lit. While stopped, the
        // per-tick call blinks step 0 instead.
        if (shaded)
            level = i == marker ? 15 : (i < stepCount ? bg : 0);
        else if (stepCount <= 1 || i != marker)
            level = i < stepCount ? 15 : 0;
        else if (perTick && ! playing)
            level = slowBlink ? 15 : 0;
        else
            level = 0;

        led (i % 8, 4 + i / 8, level);
    }
}

// Modes 1 to 3 highlight the active pitch classes, other modes a single root key. With
// onlyHighlighted the other cells are left untouched, so a key that loses its highlight needs a
// full keyboard draw, which timerCallback requests when the root or the pitch classes change.
void MonomeController::drawKeyboardHighlights (int root, bool slowBlink, bool shaded, bool onlyHighlighted)
{
    const int mode = getMode ? getMode() : 0;
    const bool playedNotes = mode >= 1 && mode <= 3;
    std::vector<int> pitchClasses;

    if (playedNotes && getActivePitchClasses)
        pitchClasses = getActivePitchClasses();

    for (int y = 6; y <= 7; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const int note = noteOfKey (x, y);

            if (note < 0)
            {
                if (! onlyHighlighted)
                    led (x, y, 0);
                continue;
            }

            bool highlighted;
            if (playedNotes)
                highlighted = std::find (pitchClasses.begin(), pitchClasses.end(), note) != pitchClasses.end();
            else if (rootKeyX >= 0)
                highlighted = x == rootKeyX && y == rootKeyY;
            else
                highlighted = note == root;

            // On/off LEDs have to blink the highlight, because the ordinary keys are already fully
            // lit.
            if (highlighted)
                led (x, y, shaded || slowBlink ? 15 : 0);
            else if (! onlyHighlighted)
                led (x, y, shaded ? backgroundLevel : 15);
        }
    }
}

void MonomeController::drawFaderPage (int type, int density, int stepCount, int root, int playStep, bool slowBlink,
                                      bool shaded)
{
    if (isCounterpointMode && isCounterpointMode() && getAltPage && getAltPage())
    {
        drawFaderRow (0, getWeight ? getWeight() : readParameter ("weight"), shaded);
        drawFaderRow (1, getHarmDensity ? getHarmDensity() : readParameter ("harmDensity"), shaded);
    }
    else
    {
        drawFaderRow (0, type, shaded);
        drawFaderRow (1, density, shaded);
    }

    if (shiftHeld)
    {
        // The beat division as a fader; divisions above index 15 all show as cell 0.
        const int d = getBeatDivision ? juce::jlimit (0, 15, 15 - getBeatDivision()) : 11;

        for (int i = 0; i < 16; ++i)
        {
            const int level = shaded ? (i < d ? backgroundLevel : (i == d ? 15 : 0)) : (i <= d ? 15 : 0);
            led (i % 8, 4 + i / 8, level);
        }
    }
    else
    {
        drawStepRows (stepCount, playStep, slowBlink, shaded, false);
    }

    drawKeyboardHighlights (root, slowBlink, shaded, false);
    // Must follow the keyboard, which darkens cell (7,6) because no note belongs to it.
    drawShiftKey (slowBlink, shaded);

    if (grid.width >= 16 || ! controlPageShown)
        led (7, 7, 0);
}

void MonomeController::drawStepCountAndRoot (bool slowBlink, int playStep, bool shaded)
{
    if (heldStep >= 0)
        return;

    drawShiftKey (slowBlink, shaded);

    // Under shift the step rows show the beat division, so the steps must not be drawn over it.
    if (shiftHeld)
        return;

    const int stepCount = getStepCount ? getStepCount() : readParameter ("stepCount");
    drawStepRows (stepCount, playStep, slowBlink, shaded, true);

    // With variable brightness the highlights are steady and need no refresh on each tick.
    if (shaded)
        return;

    drawKeyboardHighlights (getRootNote ? getRootNote() : readParameter ("rootNote"), slowBlink, shaded, true);
}

// Builds the held-step page: velocity, gate and octave choices on rows 0 to 2, the voice view on
// row 3, the steps on rows 4 and 5 and the keyboard below. Cells not assigned stay dark.
void MonomeController::drawKeyboard (int stepCount, int velocityClass, int gateClass, int octaveIndex, bool shaded)
{
    const int bg = backgroundLevel;
    const int dim = shaded ? bg : 0;
    int page[8][8] {};

    for (int x = 0; x <= 2; ++x)
    {
        page[0][x] = x == velocityClass ? 15 : dim;
        page[1][x] = x == gateClass ? 15 : dim;
    }

    for (int x = 0; x <= 3; ++x)
        page[2][x] = x == octaveIndex ? 15 : dim;

    if (isCounterpointMode && isCounterpointMode() && shaded)
    {
        const int view = getVoiceView ? getVoiceView() : 1;
        // Views 1 to 3 sit in columns 5 to 7. On/off LEDs get theirs from drawHeldStepBlinks
        // instead.
        for (int x = 5; x <= 7; ++x)
            page[3][x] = x == 4 + view ? 15 : bg;
    }

    for (int i = 0; i < 16; ++i)
        page[4 + i / 8][i % 8] = i == heldStep ? 15 : (i < stepCount ? (shaded ? bg : 15) : 0);

    for (int y = 6; y <= 7; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            const int note = noteOfKey (x, y);
            if (note >= 0)
                page[y][x] = shaded ? bg : 15;
        }
    }

    page[7][7] = controlPageShown ? 15 : 0;

    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 8; ++x)
        {
            // The held step's note key belongs to the tick's blink.
            if (y >= 6 && noteOfKey (x, y) >= 0 && noteOfKey (x, y) == heldPitchClass)
                continue;
            led (x, y, page[y][x]);
        }
    }
}

void MonomeController::drawHeldStepBlinks (bool shaded)
{
    // Off for one tick in four, so the key reads as lit with a short wink. Variable brightness
    // dips to 3 instead of going dark.
    const bool quarterBlink = tick % 4 != 0;

    for (int y = 6; y <= 7; ++y)
        for (int x = 0; x < 8; ++x)
            if (noteOfKey (x, y) >= 0 && noteOfKey (x, y) == heldPitchClass)
                grid.setLed (x, y, shaded ? (tick % 4 == 0 ? 3 : 15) : (quarterBlink ? 15 : 0));

    if (! shaded && isCounterpointMode && isCounterpointMode())
    {
        const int view = getVoiceView ? getVoiceView() : 1;
        grid.setLed (4 + view, 3, quarterBlink ? 15 : 0);
    }
}

//==============================================================================
void MonomeController::drawSlotKey (int slot, int bank, bool slowBlink, bool shaded)
{
    // Slots 0 to 15 fill rows 1 and 2; slot 10 lands at column 2 of row 2.
    const int x = slot % 8, y = 1 + slot / 8;
    const bool occupied = isSlotOccupied && isSlotOccupied (bank, slot);
    const int activeBank = getActiveSlotBank ? getActiveSlotBank() : -1;
    const int activeSlot = getActiveSlot ? getActiveSlot() : -1;

    if (occupied && activeBank == bank && activeSlot == slot)
    {
        const bool playing = isPlaying && isPlaying();
        // The active slot pulses with the steps while playing and with the slow blink while
        // stopped. With variable brightness it pulses only while a queue is pending and is
        // otherwise steady.
        const bool pulse = playing ? stepPulse : slowBlink;
        const bool pending = isQueuePending && isQueuePending();

        if (shaded)
            led (x, y, pending ? (pulse ? 15 : backgroundLevel) : 15);
        else
            led (x, y, pulse ? 15 : 0);
    }
    else
    {
        led (x, y, occupied ? (shaded ? backgroundLevel : 15) : 0);
    }
}

void MonomeController::drawCopyAndFlash (bool slowBlink, bool shaded)
{
    juce::ignoreUnused (shaded);

    if (copyHeld && copySourceX >= 0)
        led (copySourceX, copySourceY, slowBlink ? 15 : 0);

    if (flashLength > 0 && flashX >= 0)
        led (flashX, flashY, flashCount % 2 == 0 ? 15 : 0);
}

void MonomeController::drawDirectionKeys (bool shaded)
{
    const int direction = getDirection ? getDirection() : 0;
    const int dim = shaded ? backgroundLevel : 0;
    const int pulse = stepPulse ? 15 : dim;

    // Direction 1 lights the left key, 0 the right key and 2 both.
    led (0, 6, direction == 1 || direction == 2 ? pulse : dim);
    led (1, 6, direction == 0 || direction == 2 ? pulse : dim);
}

void MonomeController::drawControlPage (bool shaded, bool slowBlink)
{
    const int bg = backgroundLevel;
    const int dim = shaded ? bg : 0;
    auto lit = [dim] (bool on) { return on ? 15 : dim; };
    auto blink = [dim] (bool phase) { return phase ? 15 : dim; };
    const bool counterpoint = isCounterpointMode && isCounterpointMode();

    // Every cell dark first; the keys are then drawn in order, later ones over earlier ones.
    // They are drawn into a page of their own first, so that the cache sees each cell once and
    // an unchanged page leaves the batch clean.
    int page[8][8] {};
    pageBuffer = page;

    const int bank = shownBank();
    for (int x = 0; x < 8; ++x)
        led (x, 0, lit (x == bank));

    for (int slot = 0; slot < 16; ++slot)
        drawSlotKey (slot, bank, slowBlink, shaded);

    // Records which slot this draw showed as active, so that drawSlotRows can later tell when it
    // has moved.
    lastActiveBank = getActiveSlotBank ? getActiveSlotBank() : -1;
    lastActiveSlot = getActiveSlot ? getActiveSlot() : -1;

    if (copyHeld && copySourceX >= 0)
        led (copySourceX, copySourceY, slowBlink ? 15 : 0);

    led (0, 3, lit (storeHeld));
    led (1, 3, lit (copyHeld));
    led (2, 3, lit (clearHeld));

    const bool pending = isQueuePending && isQueuePending();
    // On/off LEDs light the queue key for a pending queue too; with variable brightness it shows
    // only the held key.
    led (3, 3, shaded ? lit (queueHeld) : (queueHeld || pending ? 15 : 0));
    led (7, 3, lit (queueModeOn));
    led (0, 7, shaded ? bg : 15);

    const int state = getRecorderState ? getRecorderState() : 0;
    int record, play;
    switch (state)
    {
        case 1:  record = blink (fastBlink);      play = dim; break;
        case 2:  record = blink (beatFirstHalf);  play = dim; break;
        case 3:  record = blink (fastBlink);      play = fastBlink ? (shaded ? 12 : 15) : dim; break;
        // The floors of 4, 6 and 8 in these cases keep the record key visible over a very dim
        // background: at background level 3 the default case still gives 8.
        case 4:  record = shaded ? juce::jmax (bg, 4) : 15; play = blink (beatFirstHalf); break;
        case 5:  record = shaded ? juce::jmax (bg, 6) : 15; play = 15; break;
        case 6:  record = dim;                    play = blink (fastBlink); break;
        default: record = shaded ? juce::jmax (bg, 8) : 15; play = dim; break;
    }
    led (4, 7, record);
    led (5, 7, play);

    const int transpose = getTranspose ? getTranspose() : 0;
    led (0, 5, lit (transpose < 0));
    led (1, 5, lit (transpose > 0));

    drawDirectionKeys (shaded);

    // For swing, accent, gate and offset both keys of a pair light when the value is away from
    // neutral: 0, 50, 100 and 0 in that order. A missing getter counts as neutral.
    const bool swing = (getSwing ? getSwing() : 0) > 0;
    led (6, 6, lit (swing));
    led (7, 6, lit (swing));

    const bool accent = (getAccent ? getAccent() : 50) != 50;
    led (2, 5, lit (accent));
    led (3, 5, lit (accent));

    const bool gate = (getGate ? getGate() : 100) != 100;
    led (2, 6, lit (gate));
    led (3, 6, lit (gate));

    for (int i = 0; i < 4; ++i)
        led (4 + i, 4, lit (getRandomize && getRandomize (i)));

    // Outside counterpoint mode these keys and the voice mutes go fully dark instead of dim, since
    // they have no use there.
    for (int i = 4; i <= 6; ++i)
        led (i, 3, counterpoint ? lit (getRandomize && getRandomize (i)) : 0);

    for (int v = 0; v < 4; ++v)
        led (v, 4, counterpoint ? lit (getVoiceMute && getVoiceMute (v)) : 0);

    const bool offset = (getOffset ? getOffset() : 0) != 0;
    led (6, 5, lit (offset));
    led (7, 5, lit (offset));

    led (7, 7, grid.width >= 16 ? 0 : 15);

    // Drawn last so that the flash covers whatever its key would normally show.
    if (flashLength > 0 && flashX >= 0)
        led (flashX, flashY, flashCount % 2 == 0 ? 15 : 0);

    // Must be reset before the copy below: led() would otherwise write the page back into itself,
    // and the pointer would outlive the local array.
    pageBuffer = nullptr;

    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            led (x, y, page[y][x]);
}

void MonomeController::drawSlotRows (bool slowBlink, bool shaded)
{
    const int activeBank = getActiveSlotBank ? getActiveSlotBank() : -1;
    const int activeSlot = getActiveSlot ? getActiveSlot() : -1;
    const bool pending = isQueuePending && isQueuePending();

    if (pending && ! anyModifierHeld() && activeBank != lastActiveBank)
    {
        // The queue moved on to another bank: the next tick shows that bank.
        lastActiveBank = activeBank;
        lastActiveSlot = activeSlot;
        // The rows on show belong to the old bank, so nothing is drawn over them in this tick.
        needsFullRedraw = true;
        return;
    }

    const int bank = shownBank();

    if (activeSlot != lastActiveSlot)
    {
        // Gives the previously active key its steady level back, since it may have been left in
        // the dark half of a pulse. It is skipped when that slot belongs to a bank not on show.
        if (lastActiveBank == bank && lastActiveSlot >= 0 && lastActiveSlot <= 15)
        {
            const int x = lastActiveSlot % 8, y = 1 + lastActiveSlot / 8;
            const bool occupied = isSlotOccupied && isSlotOccupied (bank, lastActiveSlot);
            led (x, y, occupied ? (shaded ? backgroundLevel : 15) : 0);
        }

        lastActiveBank = activeBank;
        lastActiveSlot = activeSlot;
    }

    // The range check keeps drawSlotKey on its two rows; slot 16 would land on row 3, among the
    // modifier keys.
    if (activeBank == bank && activeSlot >= 0 && activeSlot <= 15 && isSlotOccupied
        && isSlotOccupied (activeBank, activeSlot))
        drawSlotKey (activeSlot, bank, slowBlink, shaded);

    // Comes after the active slot, so a copy source or flash on the same key wins.
    drawCopyAndFlash (slowBlink, shaded);
    drawDirectionKeys (shaded);
}
