/*
 * Draws the sixteen-step grid, turns mouse gestures into step edits, and draws the tabs and
 * switches around it. Painting asks the processor for the effective rows, collects them into
 * columns, joins tied notes and draws the bars. Editing runs the other way, from pointer to cell
 * to the processor's setters, using the rows the user set. Geometry serves both directions, so a
 * cell is hit where it is drawn. The view in use is written to the processor from either path, and
 * the tabs keep their on/off values in invisible JUCE buttons.
 */
#include "editor/panels/SequencerPanels.h"

#include "core/PluginProcessor.h"
#include "core/ScaleTable.h"
#include "engine/EngineSupport.h"

#include <atomic>
#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** The index 0..count-1 of the cell of size `cellSize` under `position`, clamped while still a
    float so that no position converts out of range; -1 when the cells have no size. */
int indexAt (float position, float cellSize, int count) noexcept
{
    // The negated comparison rejects a NaN size as well as zero and negative ones.
    if (! (cellSize > 0.0f) || ! std::isfinite (cellSize))
        return -1;

    float f = position / cellSize;
    if (! (f >= 0.0f))   // also not-a-number
        f = 0.0f;
    // Clamping comes before the cast because converting a float outside the int range is
    // undefined. With cells of 40, position 130 gives 3.25 and so index 3; position 9999 with 16
    // cells gives 15.
    f = std::min (f, (float) (count - 1));
    return (int) f;
}

// Indexed by voice number. The same strings are drawn and measured, which keeps the dots beside
// their labels.
const juce::String voiceLabels[3] = { "Quirn", "Chords", "Bass" };

/** The open frame line with rounded bottom corners of the lane area: down the left side from
    `top`, along the bottom and up the right side, on the half-pixel lines inside width w. */
juce::Path roundedBottomFrame (float w, float top, float bottom)
{
    juce::Path frame;
    frame.startNewSubPath (0.5f, top);
    frame.lineTo (0.5f, bottom - 6.0f);
    frame.quadraticTo (0.5f, bottom - 0.5f, 6.0f, bottom - 0.5f);
    frame.lineTo (w - 6.0f, bottom - 0.5f);
    frame.quadraticTo (w - 0.5f, bottom - 0.5f, w - 0.5f, bottom - 6.0f);
    frame.lineTo (w - 0.5f, top);
    return frame;
}

// An 8 pixel dot around the centre: filled when on, a fainter outline when off.
void drawDot (juce::Graphics& g, float centreX, float centreY, bool on, juce::Colour colour)
{
    const juce::Rectangle<float> dot (centreX - 4.0f, centreY - 4.0f, 8.0f, 8.0f);
    if (on)
    {
        g.setColour (colour);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (colour.withAlpha (0.45f));
        g.drawEllipse (dot, 1.3f);
    }
}
} // namespace

//==================================================================================================
// Geometry

Editor::SequencerComponent::Geometry Editor::SequencerComponent::Geometry::of (float w, float h, bool octaveStrip) noexcept
{
    // One sixteenth of the width makes a column and one twelfth of the lane a row. For 640 by 260
    // with the strip, the lane is 240, a column 40 and a row 20. A height below the strip's gives
    // a negative row, which the hit tests answer with -1.
    Geometry g;
    g.width = w;
    g.height = h;
    g.strip = octaveStrip ? 20.0f : 0.0f;
    g.lane = h - g.strip;
    g.column = w * 0.0625f;
    g.row = g.lane / 12.0f;
    return g;
}

int Editor::SequencerComponent::Geometry::columnAt (float x) const noexcept
{
    return indexAt (x, column, 16);
}

int Editor::SequencerComponent::Geometry::pitchClassAt (float y) const noexcept
{
    // Pitch class 11 is the top row and 0 the bottom one, so the row index is flipped. With rows
    // of 20, y 50 is row 2 and gives pitch class 9.
    const int rowFromTop = indexAt (y, row, 12);
    return rowFromTop < 0 ? -1 : 11 - rowFromTop;
}

int Editor::SequencerComponent::Geometry::accentClassAt (float y) const noexcept
{
    if (! (lane > 0.0f))
        return -1;

    // Measures height from the lane's bottom in thirds. In a lane of 240, y 200 gives 0, y 120
    // gives 1 and y 20 gives 2. A drag past the top keeps giving 2, and one past the bottom 0.
    const float v = 1.0f - y / lane;
    return v < 0.33f ? 0 : (v < 0.66f ? 1 : 2);
}

int Editor::SequencerComponent::Geometry::gateValueAt (float x, int columnIndex) const noexcept
{
    if (! (column > 0.0f))
        return -1;

    // The position is relative to the given column, which need not be under the pointer. For
    // column 3 of width 40, x 130 gives 30, x 140 gives 70 and x 150 gives 127; left of the column
    // gives 30 and right of it 127.
    const float f = (x - (float) columnIndex * column) / column;
    return f < 0.33f ? 30 : (f < 0.66f ? 70 : 127);
}

int Editor::SequencerComponent::Geometry::octaveAt (float y) const noexcept
{
    // Splits the strip into four bands of 5 pixels, from 2 at the top to -1 at the bottom. With
    // the lane ending at 240, y 244 gives 2 and y 252 gives 0. Positions above the strip count as
    // its top. The divisor must match the strip height set in of().
    const float v = 1.0f - std::max (y - lane, 0.0f) / 20.0f;
    return v >= 0.75f ? 2 : (v >= 0.5f ? 1 : (v >= 0.25f ? 0 : -1));
}

bool Editor::SequencerComponent::Geometry::inOctaveStrip (float y) const noexcept
{
    // Without a strip the height test alone would accept a point at or below the bottom edge, so
    // the strip size is checked first.
    return strip > 0.0f && y >= height - strip;
}

//==================================================================================================
// Tie spans

std::vector<Editor::SequencerComponent::TieSpan>
Editor::SequencerComponent::computeTieSpans (const Column (&columns)[16], int stepCount, bool tieMode)
{
    // Finds runs of at least two neighbouring columns that sound as one held note. A run stays
    // inside the step count and does not wrap from the last step to the first.
    std::vector<TieSpan> spans;
    if (! tieMode || stepCount <= 0)
        return spans;

    const int count = std::min (stepCount, 16);
    // Gate class 3 is drawn at full column width, so it is the one that can reach the next step; a
    // silent step breaks a run.
    auto isLongAndSounding = [&] (int c) { return columns[c].gateClass == 3 && columns[c].velocityClass > 0; };

    int i = 0;
    while (i < count)
    {
        if (! isLongAndSounding (i))
        {
            ++i;
            continue;
        }

        int j = i + 1;
        // The index test comes first so that no column past the count is read. Comparing with the
        // run's first column is enough, since every member has to equal it.
        while (j < count && isLongAndSounding (j) && columns[j].pitchClass == columns[i].pitchClass
               && columns[j].octave == columns[i].octave)
            ++j;

        // If columns 2, 3 and 4 match and 5 differs, the span has start 2 and length 3. A lone
        // long step is left for the caller to draw as an ordinary bar.
        if (j - i >= 2)
            spans.push_back ({ i, j - i, columns[i].pitchClass, columns[i].octave });

        // The column that ended the run may begin the next one. Since j is at least i + 1, the
        // loop moves on.
        i = j;
    }

    return spans;
}

//==================================================================================================
// Row shading

void Editor::SequencerComponent::lightRows (bool scaleEnabled, const std::vector<int>& intervals, int root,
                                            const int (&keys)[5], bool (&light)[12]) noexcept
{
    for (auto& m : light)
        m = false;

    if (scaleEnabled)
    {
        int marked = 0;
        for (int interval : intervals)
        {
            auto& m = light[quirn::pitchClassOf (interval + root)];
            // Counts distinct pitch classes, so a repeated interval adds nothing: root 2 with
            // intervals 0, 2 and 2 marks classes 2 and 4 and counts 2.
            marked += m ? 0 : 1;
            m = true;
        }
        // No marks, or all twelve, would shade every row alike, so those cases fall through to the
        // piano pattern.
        if (marked >= 1 && marked <= 11)
            return;
    }

    // Starts again from all light, which also clears any marks left by the scale attempt. Key
    // numbers outside 0 to 11 are skipped.
    for (auto& m : light)
        m = true;
    for (int key : keys)
        if (key >= 0 && key < 12)
            light[key] = false;
}

//==================================================================================================
// The grid

Editor::SequencerComponent::SequencerComponent (NewProjectAudioProcessor& p) : processor (p)
{
}

Editor::SequencerComponent::~SequencerComponent() = default;

void Editor::SequencerComponent::setColours (juce::Colour primary, juce::Colour background, juce::Colour secondary)
{
    primaryColour = primary;
    backgroundColour = background;
    secondaryColour = secondary;
    repaint();
}

// Outside counterpoint display the choice of voice has no effect. Within it, 0 and 1 pick Quirn
// and Chords, and any other value falls to Bass.
EditView Editor::SequencerComponent::currentView() const noexcept
{
    if (! counterpointDisplay)
        return EditView::lead();

    switch ((int) processor.engineSettings.cpView)
    {
        case 0:  return EditView::quirn();
        case 1:  return EditView::ofVoice (CounterpointVoice::Chords);
        default: return EditView::ofVoice (CounterpointVoice::Bass);
    }
}

// Painting and editing both go through here, so the processor's editView follows what is on show.
// The store is skipped when nothing changed.
EditView Editor::SequencerComponent::chooseView()
{
    const auto view = currentView();
    if (processor.editView.load() != view)
        processor.editView.store (view);
    return view;
}

// Copies the sixteen Quirn columns into stepCache so that one paint shows a single generation. It
// returns false after eight failed attempts and then leaves stepCacheValid as the caller set it;
// the cache may hold a partial copy.
bool Editor::SequencerComponent::takeQuirnSnapshot (int noteRow, int rhythmRow)
{
    const auto view = EditView::quirn();

    // A counterpoint generation rewrites both Quirn blocks and the weight order; the counter is
    // odd while it writes. The copy counts only when no generation began or ended during it.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // The acquire order keeps the reads below from moving ahead of this load. If it reads 6
        // and the check afterwards reads 7 or 8, the copy is dropped.
        const int32_t before = processor.counterpointSeq.load (std::memory_order_acquire);
        // An odd count means a write is under way. The attempt is used up without waiting, so
        // painting cannot hang on a long generation.
        if ((before & 1) != 0)
            continue;

        for (int c = 0; c < 16; ++c)
        {
            // The cache rows are pitch class, velocity, gate and octave, in the order that
            // readColumns unpacks them.
            stepCache[0][c] = quirn::pitchClassOf (processor.getDisplayPitchClass (view, c, noteRow, rhythmRow));
            stepCache[1][c] = processor.getDisplayVelocityClass (view, c, rhythmRow);
            stepCache[2][c] = processor.getDisplayGateClass (view, c, rhythmRow);
            stepCache[3][c] = processor.getDisplayOctave (view, c, rhythmRow);
        }

        // Keeps the column reads before the second counter load. Without it the relaxed load could
        // be satisfied early and match although the data had changed.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (processor.counterpointSeq.load (std::memory_order_relaxed) == before)
        {
            stepCacheValid = true;
            return true;
        }
    }

    return false;
}

// Takes the columns from the cache when a snapshot succeeded, else straight from the processor.
// Live reads thus serve the other voices and also the case where every snapshot attempt failed.
void Editor::SequencerComponent::readColumns (EditView view, int noteRow, int rhythmRow, Column (&columns)[16]) const
{
    for (int c = 0; c < 16; ++c)
    {
        auto& column = columns[c];
        if (stepCacheValid)
        {
            // The braces fill Column in declaration order, so its fields and the cache rows must
            // keep the same sequence.
            column = { stepCache[0][c], stepCache[1][c], stepCache[2][c], stepCache[3][c] };
            continue;
        }

        column.pitchClass = quirn::pitchClassOf (processor.getDisplayPitchClass (view, c, noteRow, rhythmRow));
        column.velocityClass = processor.getDisplayVelocityClass (view, c, rhythmRow);
        column.gateClass = processor.getDisplayGateClass (view, c, rhythmRow);
        column.octave = processor.getDisplayOctave (view, c, rhythmRow);
    }
}

void Editor::SequencerComponent::paint (juce::Graphics& g)
{
    const auto geo = Geometry::of ((float) getWidth(), (float) getHeight(), octaveLane);

    // The processor counts type and density from 1, while the display getters take row indices
    // from 0.
    const int noteRow = processor.getEffectiveType() - 1;
    const int rhythmRow = processor.getEffectiveDensity() - 1;
    const int stepCount = processor.getEffectiveStepCount();
    const int playStep = processor.currentPlayStep;
    bool showPlay = processor.transportRunning;
    // In Gate clock mode the marker also needs a held input note, even while the transport runs.
    if (processor.engineSettings.clockMode == ClockMode::Gate)
        showPlay = showPlay && processor.inputNoteHeld;

    const auto view = chooseView();
    // The cache is valid within one paint and for the Quirn voice. Clearing it first stops another
    // voice from being drawn out of old data.
    stepCacheValid = false;
    // The result needs no test: a failed snapshot leaves the cache invalid, and readColumns then
    // reads live values.
    if (view.quirnVoice)
        takeQuirnSnapshot (noteRow, rhythmRow);

    Column columns[16];
    readColumns (view, noteRow, rhythmRow, columns);

    // The lane is drawn first, under its own clip; the strip follows once that clip has been
    // undone.
    drawNoteLane (g, geo, columns, stepCount, playStep, showPlay);
    if (octaveLane)
        drawOctaveStrip (g, geo, columns, stepCount);

    stepCacheValid = false;
}

void Editor::SequencerComponent::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, int velocityClass,
                                          bool inside, bool playing) const
{
    // Callers subtract 4 pixels from the cell size, so cells smaller than that would give negative
    // sizes.
    bar.setSize (std::max (0.0f, bar.getWidth()), std::max (0.0f, bar.getHeight()));

    // A silent step is an outline and a sounding one is filled. Steps beyond the step count stay
    // visible but faded.
    if (velocityClass <= 0)
    {
        g.setColour (primaryColour.withAlpha (inside ? 0.5f : 0.2f));
        g.drawRoundedRectangle (bar, 4.0f, 1.0f);
    }
    else
    {
        // Velocity class 2 and above draws at 0.9 opacity inside the step count, class 1 at 0.5;
        // outside it the values are 0.27 and 0.15.
        const bool accent = velocityClass >= 2;
        g.setColour (primaryColour.withAlpha (accent ? (inside ? 0.9f : 0.27f) : (inside ? 0.5f : 0.15f)));
        g.fillRoundedRectangle (bar, 4.0f);
    }

    if (playing)
    {
        // The ring stands 1.25 pixels outside the bar on every side, hence the 2.5 added to both
        // sizes.
        const juce::Rectangle<float> marker (bar.getX() - 1.25f, bar.getY() - 1.25f,
                                             std::max (0.0f, bar.getWidth() + 2.5f),
                                             std::max (0.0f, bar.getHeight() + 2.5f));
        g.setColour (primaryColour);
        g.drawRoundedRectangle (marker, 5.5f, 1.4f);
    }
}

void Editor::SequencerComponent::drawNoteLane (juce::Graphics& g, const Geometry& geo, const Column (&columns)[16],
                                               int stepCount, int playStep, bool showPlay)
{
    const float W = geo.width, L = geo.lane, C = geo.column, R = geo.row;
    // The lane has rounded bottom corners when nothing follows below it. With the octave strip,
    // the strip's own frame supplies them.
    const bool rounded = ! counterpointDisplay && ! octaveLane;

    // Restores the clip region on return; otherwise the octave strip, which lies below the lane,
    // would be clipped away.
    juce::Graphics::ScopedSaveState saved (g);

    if (rounded)
    {
        juce::Path clip;
        clip.startNewSubPath (0.0f, 0.0f);
        clip.lineTo (W, 0.0f);
        clip.lineTo (W, L - 6.0f);
        clip.quadraticTo (W, L, W - 6.0f, L);
        clip.lineTo (6.0f, L);
        clip.quadraticTo (0.0f, L, 0.0f, L - 6.0f);
        clip.closeSubPath();
        g.reduceClipRegion (clip);
    }
    else
    {
        // A clip rectangle is in whole pixels, so a fractional lane is rounded outwards to keep
        // its last line of pixels.
        g.reduceClipRegion (juce::Rectangle<float> (0.0f, 0.0f, W, L).getSmallestIntegerContainer());
    }

    // A near-black background with a pure green primary (the high-contrast look) needs a
    // stronger tint for the light rows to be seen at all.
    const bool highContrast = backgroundColour.getPerceivedBrightness() < 0.05f && primaryColour.getGreen() > 200
                              && primaryColour.getRed() <= 59 && primaryColour.getBlue() <= 59;
    const float tint = highContrast ? 0.22f : 0.1f;

    // Row backgrounds: the scale's tones light when a scale is on and names some but not all
    // pitch classes, else the white keys of a piano.
    bool light[12];
    // The scale number is clamped before it indexes the table, so an out-of-range value shows the
    // nearest end of the table instead of reading past it.
    lightRows (processor.engineSettings.scaleEnabled,
               quirn::scaleIntervalTable[(size_t) juce::jlimit (0, quirn::numScales - 1, processor.getEffectiveScale())],
               processor.getEffectiveRoot(), blackKeys, light);

    for (int p = 0; p < 12; ++p)
    {
        g.setColour (light[p] ? secondaryColour.withAlpha (tint) : backgroundColour);
        // The flip by 11 is the inverse of pitchClassAt. With rows of 20, pitch class 9 fills y 40
        // to 60, where a click at y 50 finds it again.
        g.fillRect (juce::Rectangle<float> (0.0f, (float) (11 - p) * R, W, R));
    }

    // Beat shading over the second and fourth beat.
    g.setColour (secondaryColour.withAlpha (0.03f));
    // Shades columns 4 to 7 here and 12 to 15 on the next line.
    g.fillRect (juce::Rectangle<float> (4.0f * C, 0.0f, 4.0f * C, L));
    g.fillRect (juce::Rectangle<float> (12.0f * C, 0.0f, 4.0f * C, L));

    for (int i = 0; i <= 16; ++i)
    {
        // Lines on beat boundaries are stronger. The loop runs to 16 inclusive so that the right
        // edge gets one too.
        g.setColour (secondaryColour.withAlpha (i % 4 == 0 ? 0.16f : 0.06f));
        g.drawLine ((float) i * C, 0.0f, (float) i * C, L, 1.0f);
    }

    // The frame: down the sides and, with rounded corners, along the bottom.
    g.setColour (secondaryColour.withAlpha (0.11f));
    if (rounded)
    {
        g.strokePath (roundedBottomFrame (W, 0.0f, L), juce::PathStrokeType (1.0f));
    }
    else
    {
        // Only the sides are drawn here, so no line cuts between the lane and what lies beneath
        // it.
        g.drawLine (0.5f, 0.0f, 0.5f, L, 1.0f);
        g.drawLine (W - 0.5f, 0.0f, W - 0.5f, L, 1.0f);
    }
    g.drawLine (0.0f, 0.5f, W, 0.5f, 1.0f);

    // Bars: each tied run as one, then every column no run covers.
    bool covered[16] {};
    for (const auto& span : computeTieSpans (columns, stepCount, processor.engineSettings.tieMode))
    {
        // Marks the run's columns so that the second loop skips them; the limit of 15 keeps the
        // index inside the array.
        for (int c = span.start; c <= std::min (span.start + span.length - 1, 15); ++c)
            covered[c] = true;

        // A run from column 2 with length 3 and columns of 40 starts at x 82 and is 116 wide,
        // which bridges the gaps between its cells.
        const juce::Rectangle<float> bar (2.0f + (float) span.start * C, 2.0f + (float) (11 - span.pitchClass) * R,
                                          (float) span.length * C - 4.0f, R - 4.0f);
        // The first column's velocity colours the whole run, and the play marker stays on for as
        // long as the play step is inside it.
        drawBar (g, bar, columns[span.start].velocityClass, span.start < stepCount,
                 showPlay && playStep >= span.start && playStep < span.start + span.length);
    }

    for (int c = 0; c < 16; ++c)
    {
        if (covered[c])
            continue;

        const auto& column = columns[c];
        // Gate classes 1 and 2 shorten the bar to a third and two thirds. A 40 pixel column has 36
        // usable pixels, so they give about 12 and 24.
        const float gateWidth = column.gateClass == 1 ? 0.33f : (column.gateClass == 2 ? 0.66f : 1.0f);
        const juce::Rectangle<float> bar (2.0f + (float) c * C, 2.0f + (float) (11 - column.pitchClass) * R,
                                          (C - 4.0f) * gateWidth, R - 4.0f);
        drawBar (g, bar, column.velocityClass, c < stepCount, showPlay && c == playStep);
    }
}

void Editor::SequencerComponent::drawOctaveStrip (juce::Graphics& g, const Geometry& geo, const Column (&columns)[16],
                                                  int stepCount)
{
    const float W = geo.width, H = geo.height, L = geo.lane, C = geo.column;

    g.setColour (secondaryColour.withAlpha (0.11f));
    // Outside counterpoint display the strip closes the grid with the rounded bottom; in it the
    // sides alone are drawn and the bottom stays open.
    if (! counterpointDisplay)
    {
        g.strokePath (roundedBottomFrame (W, L, H), juce::PathStrokeType (1.0f));
    }
    else
    {
        g.drawLine (0.5f, L, 0.5f, H, 1.0f);
        g.drawLine (W - 0.5f, L, W - 0.5f, H, 1.0f);
    }

    g.setFont (makeUiFont (15.0f));
    for (int c = 0; c < 16; ++c)
    {
        const int o = columns[c].octave;
        const bool inside = c < stepCount;

        // Octave 0 is shown as a small dot, so the shifted steps stand out by their numbers.
        if (o == 0)
        {
            g.setColour (secondaryColour.withAlpha (inside ? 0.35f : 0.15f));
            g.fillEllipse ((float) c * C + C / 2.0f - 1.5f, L + 10.0f - 1.5f, 3.0f, 3.0f);
            continue;
        }

        g.setColour (primaryColour.withAlpha (inside ? 1.0f : 0.4f));
        // A plus sign is added by hand; negative numbers bring their own minus.
        g.drawText (o > 0 ? "+" + juce::String (o) : juce::String (o),
                    juce::Rectangle<int> ((int) ((float) c * C), (int) L, (int) C, 20),
                    juce::Justification::centred, true);
    }
}

//==================================================================================================
// Editing

void Editor::SequencerComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto geo = Geometry::of ((float) getWidth(), (float) getHeight(), octaveLane);
    // The press decides between strip (2) and lane (1) for the whole gesture, so a drag that
    // crosses the border keeps editing what it began with. It must be set before editAt, which
    // reads it.
    dragMode = geo.inOctaveStrip (e.position.y) ? 2 : 1;
    editAt (true, e.position);
    mouseIsDown = true;
}

void Editor::SequencerComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Drags are ignored unless a press began on the grid.
    if (mouseIsDown)
        editAt (false, e.position);
}

void Editor::SequencerComponent::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
    dragMode = 0;
    // The value -1 means no gesture column, so the next press starts afresh and draws no line from
    // the old position.
    dragColumn = lastColumn = -1;
}

// Turns one pointer position into one kind of edit. The strip is handled first; after that
// editLane chooses between notes (0 and 3), accents (1) and gates (2).
void Editor::SequencerComponent::editAt (bool isFirst, juce::Point<float> position)
{
    const auto geo = Geometry::of ((float) getWidth(), (float) getHeight(), octaveLane);
    const auto view = chooseView();

    const int col = geo.columnAt (position.x);
    if (col < 0)
        return;   // a grid of no width has no cell to edit

    // Edits work on the unmodulated rows and offset the user set; the paint shows the
    // effective ones.
    const auto& es = processor.engineSettings;
    const int offset = es.offset;
    const int noteRow = es.type - 1;
    const int rhythmRow = es.density - 1;
    // Maps a column on screen to the stored cell under the current offset. Each write goes through
    // it, so edits land on the step that the user sees.
    auto cellOf = [offset] (int column) { return quirn::wrapCell (column, offset); };

    // Accent, gate and octave-strip gestures keep editing the column they began in.
    auto gestureColumn = [&]
    {
        // The first event fixes the column and later ones reuse it, so a sideways drag changes the
        // value and not the target.
        if (isFirst || dragColumn < 0)
            dragColumn = col;
        return dragColumn;
    };

    if (dragMode == 2)
    {
        processor.setStepOctave (view, cellOf (gestureColumn()), noteRow, rhythmRow, geo.octaveAt (position.y));
        repaint();
        return;
    }

    switch (editLane)
    {
        case 0:
        case 3:
        {
            const int p = geo.pitchClassAt (position.y);
            if (p < 0)
                return;

            const int cell = cellOf (col);

            // Chords in lane 0 follow a rule of their own; lane 3 and the other views write the
            // note directly.
            if (editLane == 0 && view == EditView::ofVoice (CounterpointVoice::Chords))
            {
                // A Chords step moves its chord by the shorter way round to the new pitch class.
                int d = p - processor.getStepNote (view, cell, noteRow);
                // Brings the distance into -6 to 6. From 11 to 1 it is -10, which becomes 2; from
                // 2 to 10 it is 8, which becomes -4. The old note has to be read before
                // setStepNote replaces it, or the distance would be 0.
                while (d > 6)
                    d -= 12;
                while (d < -6)
                    d += 12;
                auto& transpose = processor.chordTranspose[cell];
                // Successive moves add up in the cell's transpose, which is held within two
                // octaves either way.
                transpose = juce::jlimit (-24, 24, (int) transpose + d);
                processor.setStepNote (view, cell, noteRow, p);
            }
            else if (isFirst || lastColumn < 0)
            {
                // The first event of a gesture has no earlier column to join to, so it writes one
                // cell and records where it was.
                dragColumn = lastColumn = col;
                processor.setStepNote (view, cell, noteRow, p);
            }
            else
            {
                // A fast drag skips columns between two events: fill them, so it leaves no gaps.
                processor.setStepNote (view, cell, noteRow, p);
                // Going from column 3 to 7 writes 3, 4, 5, 6 and 7 at the new pitch. Min and max
                // make it work in both directions, and each column is mapped to its own cell.
                for (int k = std::min (col, lastColumn); k <= std::max (col, lastColumn); ++k)
                    processor.setStepNote (view, cellOf (k), noteRow, p);
                lastColumn = col;
            }
            break;
        }

        case 1:
        {
            const int cls = geo.accentClassAt (position.y);
            if (cls < 0)
                return;
            processor.setStepVelocity (view, cellOf (gestureColumn()), rhythmRow, cls);
            break;
        }

        case 2:
        {
            // The same column supplies the cell and the zero point for the gate length, so the
            // length is measured from the step being edited.
            const int column = gestureColumn();
            processor.setStepGate (view, cellOf (column), noteRow, rhythmRow, geo.gateValueAt (position.x, column));
            break;
        }

        default:
            // An unknown lane changes nothing, so it leaves without the repaint below.
            return;
    }

    repaint();
}

//==================================================================================================
// The strip above the grid

Editor::SegTrack::~SegTrack() = default;

// Fills a shape with rounded top corners, first in the background colour and then with a 3 percent
// tint, and outlines it on half-pixel lines. The outline is left open at the bottom.
void Editor::SegTrack::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    juce::Path body;
    body.startNewSubPath (0.0f, H);
    body.lineTo (0.0f, 6.0f);
    body.quadraticTo (0.0f, 0.0f, 6.0f, 0.0f);
    body.lineTo (W - 6.0f, 0.0f);
    body.quadraticTo (W, 0.0f, W, 6.0f);
    body.lineTo (W, H);
    body.closeSubPath();

    g.setColour (backgroundColour);
    g.fillPath (body);
    g.setColour (secondaryColour.withAlpha (0.03f));
    g.fillPath (body);

    juce::Path edge;
    edge.startNewSubPath (0.5f, H);
    edge.lineTo (0.5f, 6.0f);
    edge.quadraticTo (0.5f, 0.5f, 6.0f, 0.5f);
    edge.lineTo (W - 6.0f, 0.5f);
    edge.quadraticTo (W - 0.5f, 0.5f, W - 0.5f, 6.0f);
    edge.lineTo (W - 0.5f, H);
    g.setColour (secondaryColour.withAlpha (0.11f));
    g.strokePath (edge, juce::PathStrokeType (1.0f));
}

//==================================================================================================
// Edit tabs

Editor::EditTab::EditTab (const juce::String& labelText, bool hasRandomizeToggle) : label (labelText), longName (labelText)
{
    // Without the switch the pointer stays null; painting, layout and clicks all test it before
    // they use the dot.
    if (hasRandomizeToggle)
    {
        randomizeToggle = std::make_unique<juce::ToggleButton>();
        makeInvisibleToggle (*randomizeToggle, *this);
        randomizeToggle->setToggleable (true);
        addAndMakeVisible (*randomizeToggle);
    }
}

Editor::EditTab::~EditTab() = default;

void Editor::EditTab::placeDot()
{
    // Must be the font that paint() uses, or the dot would drift from the label. A 120 pixel tab
    // with a 40 pixel label puts the dot at 60 + 20 + 10 = 90.
    const auto font = makeUiFont (15.0f);
    dotX = (float) getWidth() / 2.0f + font.getStringWidthFloat (label) / 2.0f + 10.0f;
}

void Editor::EditTab::resized()
{
    // The invisible switch lies over the tab's left end: a click there flips it through the
    // button's own handling.
    if (randomizeToggle != nullptr)
        randomizeToggle->setBounds (0, 0, 28, getHeight());
    // Sets dotX before the first paint, because mouseDown compares against it.
    placeDot();
}

void Editor::EditTab::paint (juce::Graphics& g)
{
    const auto font = makeUiFont (15.0f);
    g.setFont (font);
    g.setColour (selected ? primaryColour : secondaryColour.withAlpha (0.45f));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, true);

    if (randomizeToggle != nullptr)
    {
        // The dot sits after the label's full width, even when the label is shortened.
        placeDot();
        drawDot (g, dotX, (float) getHeight() / 2.0f, randomizeToggle->getToggleState(), primaryColour);
    }
}

void Editor::EditTab::mouseDown (const juce::MouseEvent& e)
{
    // The target reaches 12 pixels either side of the centre, wider than the 8 pixel dot so that
    // it is easy to hit.
    if (randomizeToggle != nullptr && std::abs (e.position.x - dotX) < 12.0f)
    {
        // Sends a notification so that listeners on the button hear of the change. Returning at
        // once keeps a press on the dot from also selecting the tab.
        randomizeToggle->setToggleState (! randomizeToggle->getToggleState(), juce::sendNotification);
        return;
    }

    if (onSelect)
        onSelect();
}

//==================================================================================================
// Voice tabs

Editor::CpVoiceTabs::CpVoiceTabs()
{
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
    {
        makeInvisibleToggle (*toggle, *this);
        toggle->setToggleable (true);
        addAndMakeVisible (*toggle);
    }
}

Editor::CpVoiceTabs::~CpVoiceTabs() = default;

juce::ToggleButton& Editor::CpVoiceTabs::toggleOf (int voice) noexcept
{
    // Values below 0 give Quirn and those above 1 give Bass, so any number yields a valid switch.
    return voice <= 0 ? quirnToggle : (voice == 1 ? chordsToggle : bassToggle);
}

void Editor::CpVoiceTabs::placeDots()
{
    // The font matches the one in paint(). With a width of 300 and a 40 pixel label, the second
    // dot is at 100 + 50 + 20 + 10 = 180.
    const auto font = makeUiFont (15.0f);
    const float T = (float) getWidth() / 3.0f;
    for (int i = 0; i < 3; ++i)
        dotX[i] = (float) i * T + T / 2.0f + font.getStringWidthFloat (voiceLabels[i]) / 2.0f + 10.0f;
}

void Editor::CpVoiceTabs::resized()
{
    // The tabs take every press themselves; the switches only hold the values.
    for (auto* toggle : { &quirnToggle, &chordsToggle, &bassToggle })
        toggle->setBounds (0, 0, 1, 1);
    // The dots depend on the width and serve as click targets, so they are placed with the layout
    // as well as in paint().
    placeDots();
}

void Editor::CpVoiceTabs::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (secondaryColour.withAlpha (0.11f));
    g.drawLine (0.0f, 0.5f, W, 0.5f, 1.0f);
    g.strokePath (roundedBottomFrame (W, 0.0f, H), juce::PathStrokeType (1.0f));

    const auto font = makeUiFont (15.0f);
    g.setFont (font);
    const float T = W / 3.0f;
    placeDots();

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (i == selectedVoice ? primaryColour : secondaryColour.withAlpha (0.45f));
        g.drawText (voiceLabels[i], juce::Rectangle<float> ((float) i * T, 0.0f, T, H), juce::Justification::centred, true);
        // The dot shows the hidden switch's state, which is separate from the selection that
        // colours the label.
        drawDot (g, dotX[i], H / 2.0f, toggleOf (i).getToggleState(), primaryColour);
    }
}

void Editor::CpVoiceTabs::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const float W = (float) getWidth();
    // indexAt clamps, so a point outside would count as an end tab; it is rejected first. The
    // negated form rejects NaN too.
    if (! (x >= 0.0f && x < W && y >= 0.0f && y < (float) getHeight()))
        return;

    const int voice = indexAt (x, W / 3.0f, 3);
    if (voice < 0)
        return;

    // Near the dot the press flips that voice's switch and leaves the selection alone; elsewhere
    // in the tab it selects the voice.
    if (std::abs (x - dotX[voice]) < 12.0f)
    {
        auto& toggle = toggleOf (voice);
        toggle.setToggleState (! toggle.getToggleState(), juce::sendNotification);
    }
    else
    {
        selectVoice (voice);
    }

    repaint();
}

bool Editor::CpVoiceTabs::keyPressed (const juce::KeyPress& key)
{
    const int step = arrowKeyStep (key);
    // A step of 0 means the key is not handled here, and returning false lets JUCE offer it to the
    // parent components.
    if (step == 0)
        return false;

    // At either end the clamp yields the same voice, so the callback is not repeated, but the key
    // still counts as used.
    const int voice = juce::jlimit (0, 2, selectedVoice + step);
    if (voice != selectedVoice)
        selectVoice (voice);
    return true;
}

void Editor::CpVoiceTabs::selectVoice (int voice)
{
    // Stores the voice before calling back, so a listener that reads selectedVoice finds the new
    // one. A click on the selected tab calls back again.
    selectedVoice = juce::jlimit (0, 2, voice);
    if (onVoice)
        onVoice (selectedVoice);
    repaint();
}

//==================================================================================================
// Piano toggle

Editor::PianoToggle::PianoToggle()
{
    makeInvisibleToggle (button, *this);
    button.setToggleable (true);
    addAndMakeVisible (button);
}

Editor::PianoToggle::~PianoToggle() = default;

void Editor::PianoToggle::resized()
{
    // The button spans the component and also holds the state that paint() reads.
    button.setBounds (getLocalBounds());
}

void Editor::PianoToggle::mouseDown (const juce::MouseEvent&)
{
    // Flips the button with a notification, so a press handled by this component reaches the same
    // listeners as one on the button.
    button.setToggleState (! button.getToggleState(), juce::sendNotification);
}

void Editor::PianoToggle::paint (juce::Graphics& g)
{
    // The 1 pixel margin leaves room for the outer half of the 1.5 pixel outline.
    const auto inner = getLocalBounds().toFloat().reduced (1.0f);
    const float s = std::min (inner.getWidth(), inner.getHeight());
    if (! (s > 0.0f))
        return;

    // The largest square that fits, centred, so the icon keeps its shape in a component of any
    // proportions.
    const auto square = juce::Rectangle<float> (s, s).withCentre (inner.getCentre());
    const float rx = square.getX(), ry = square.getY();
    const bool on = button.getToggleState();

    g.setColour (primaryColour);
    g.drawRoundedRectangle (square, 3.0f, 1.5f);
    if (on)
        g.fillRoundedRectangle (square, 3.0f);

    // When on, the square is filled with the primary colour, so the keys switch to the background
    // colour to stay visible.
    g.setColour (on ? backgroundColour : primaryColour);
    const float q = s / 4.0f;
    // Three key gaps at the quarter marks, each with a black key over its upper part. For a side
    // of 32 they lie at 8, 16 and 24; a black key is 4 wide and 16 high, and the line runs from
    // 17.6 to 29.
    for (int i = 1; i <= 3; ++i)
    {
        const float x = rx + (float) i * q;
        g.drawLine (x, ry + 0.55f * s, x, ry + s - 3.0f, 1.0f);
        g.fillRect (juce::Rectangle<float> (x - s / 16.0f, ry + 3.0f, s / 8.0f, s / 2.0f));
    }
}
