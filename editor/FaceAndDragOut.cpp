/*
 * Draws and animates a face that asks the engine for a new pattern, and an icon that exports the
 * pattern as MIDI. A press on the face raises the processor's request count; the glitch starts
 * separately, when the slider's value rises past one half. One timer advances the face's animation
 * state, which paint only reads. The icon has two ways out: a drag writes files into the
 * processor's folder and hands them to the desktop, while a key press by default asks for a name
 * and writes one file. Callbacks that may outlive the icon check a SafePointer first.
 */
#include "editor/FaceAndDragOut.h"
#include "editor/EditorControls.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
Editor::FaceComponent::FaceComponent (NewProjectAudioProcessor& p) : processor (p)
{
    slider.onValueChange = [this] { generateValueChanged(); };
    addAndMakeVisible (slider);
}

Editor::FaceComponent::~FaceComponent()
{
    stopTimer();
}

void Editor::FaceComponent::resized()
{
    slider.setBounds (getLocalBounds());
}

void Editor::FaceComponent::generateValueChanged()
{
    const auto v = (float) slider.getValue();
    // Only the upward crossing counts: 0 to 1 starts the glitch, a further change from 1 to 0.7
    // does nothing, and the value has to drop below one half before it can start again.
    if (v >= 0.5f && lastSliderValue < 0.5f)
    {
        // Starts the count afresh even in the middle of a running glitch. A ring or look already
        // under way carries on, but at the 30 Hz set below.
        stopTimer();
        glitchTicks = 0;
        jitter = {};
        eyesClosed = true;
        jittering = true;
        repaint();
        startTimerHz (30);
    }
    // Stored on each call, including the falling ones; without that the next rise would not be
    // seen as a crossing.
    lastSliderValue = v;
}

void Editor::FaceComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the head answers; the corners of the component do not.
    const juce::Point<float> centre (getWidth() * 0.5f, getHeight() * 0.5f);
    // In a component of 100 by 60 the radius is 24, so a click 25 pixels from the centre is
    // ignored. The test uses the resting centre, not the shifted one that paint draws around.
    if (e.position.getDistanceFrom (centre) > headRadius())
        return;

    requestGeneration();
}

bool Editor::FaceComponent::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key))
        return false;
    requestGeneration();
    return true;
}

void Editor::FaceComponent::requestGeneration()
{
    // "generate" is written with the value it has, inside a gesture: nothing the host keeps
    // changes, so it is told nothing (a gesture reaches it only with a value). The engine is asked
    // directly, and the generation it makes marks the project as changed.
    if (auto* generate = processor.parameters.getParameter (quirn::ids::generate))
    {
        generate->beginChangeGesture();
        generate->setValueNotifyingHost (generate->getValue());
        generate->endChangeGesture();
    }

    // A count instead of a flag: two presses in quick succession raise it by two, so neither hides
    // the other.
    processor.generateRequestCount.fetch_add (1);

    if (afterGenerate)
        afterGenerate();
}

void Editor::FaceComponent::paint (juce::Graphics& g)
{
    const float r = headRadius();
    // Jitter and look offset move the centre that all the parts below are placed from, so the face
    // shifts as a whole.
    const float cx = getWidth() * 0.5f + jitter.x + lookOffset.x;
    const float cy = getHeight() * 0.5f + jitter.y + lookOffset.y;

    juce::Graphics::ScopedSaveState saved (g);
    const float angle = spinAngle + tilt;
    // Turns around the shifted centre, so the face rotates in place. The saved state above undoes
    // the transform when paint returns.
    if (std::abs (angle) > 1.0e-4f)
        g.addTransform (juce::AffineTransform::rotation (angle, cx, cy));

    const float eye = 0.15f * r;
    const float eyeY = cy - 0.3f * r;
    const float mouthY = cy + 0.25f * r + 5.0f;

    g.setColour (faceColour);
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

    // The ring after an automatic generation; the eyes and the mouth fade with it.
    if (flashing)
    {
        // Grows from r to 1.25 r. As r is 0.4 of the shorter side, the ring ends at 0.5 of it,
        // just reaching the edge of a face that sits in the middle.
        const float ring = (1.0f + 0.25f * flashProgress) * r;
        // The colour stays set for the eyes and the mouth below, which is how they fade along; the
        // head's outline is already drawn at full strength.
        g.setColour (faceColour.withAlpha (0.6f * (1.0f - flashProgress)));
        g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 1.0f);
    }

    for (const float eyeX : { cx - 0.35f * r, cx + 0.35f * r })
    {
        if (eyesClosed)
        {
            g.drawLine (eyeX - eye, eyeY, eyeX + eye, eyeY, 1.0f);
            continue;
        }

        g.drawEllipse (eyeX - eye, eyeY - 1.5f * eye, 2.0f * eye, 3.0f * eye, 1.0f);
        // Maps type 1 to 0.02 r and type 16 to 0.13 r; type 8 gives about 0.071 r. The largest
        // pupil still fits inside the eye's 0.15 r.
        const float pupil = (morphType - 1.0f) / 15.0f * (0.13f * r - 0.02f * r) + 0.02f * r;
        g.fillEllipse (eyeX - pupil, eyeY - 1.5f * pupil, 2.0f * pupil, 3.0f * pupil);
    }

    // Density 1 gives 0 and density 16 gives 1. Below 0.05, which is a density under 1.75, the
    // mouth is a straight line.
    const float smile = (morphDensity - 1.0f) / 15.0f;
    juce::Path mouth;
    mouth.startNewSubPath (cx - 0.5f * r, mouthY);
    if (smile < 0.05f)
    {
        mouth.lineTo (cx + 0.5f * r, mouthY);
    }
    else
    {
        // y grows downwards, so a larger dip bends the mouth into a smile. The curve reaches three
        // quarters of the control points' depth: about 0.26 r at density 16.
        const float dip = mouthY + 0.35f * r * smile;
        mouth.cubicTo (cx - r / 3.0f, dip, cx + r / 3.0f, dip, cx + 0.5f * r, mouthY);
    }
    g.strokePath (mouth, juce::PathStrokeType (1.0f));
}

// Each step advances one animation and stops the timer only when the others it checks are idle;
// the last step then settles whether the timer runs. The order matters: if the glitch ends on a
// tick that also morphs, step 2 may stop the timer and step 6 starts it again at 60 Hz.
void Editor::FaceComponent::timerCallback()
{
    // Evaluated at each call, so the later steps see the flags as step 2 left them.
    auto glitchRuns = [this] { return eyesClosed && jittering; };

    // 1. The drawn type and density ease towards the shown ones.
    bool morphMoved = false;
    if (std::abs ((float) shownDensity - morphDensity) > 0.01f || std::abs ((float) shownType - morphType) > 0.01f)
    {
        // Each tick covers 28 % of the remaining way: from 8 towards 16 the value goes to 10.24,
        // then about 11.85. Such easing would never quite arrive, so within 0.01 it snaps to the
        // target, here after about 21 ticks.
        for (auto [morph, target] : { std::pair<float*, float> { &morphDensity, (float) shownDensity },
                                      std::pair<float*, float> { &morphType, (float) shownType } })
        {
            *morph += (target - *morph) * 0.28f;
            if (std::abs (target - *morph) <= 0.01f)
                *morph = target;
        }
        repaint();
        morphMoved = true;
    }

    // 2. The glitch: four jittered frames, over on the fifth tick.
    if (glitchRuns())
    {
        if (++glitchTicks > 4)
        {
            jitter = {};
            eyesClosed = jittering = false;
            glitchTicks = 0;
            if (! flashing && ! looking && ! spinning)
                stopTimer();
        }
        else
        {
            auto& random = juce::Random::getSystemRandom();
            // Up to 7 pixels either way on each axis, drawn anew each tick and not added to the
            // previous shift.
            jitter = { (random.nextFloat() - 0.5f) * 14.0f, (random.nextFloat() - 0.5f) * 14.0f };
        }
        repaint();
    }

    // 3. The ring after an automatic generation: 17 ticks.
    if (flashing)
    {
        // Advances per tick, not by the clock, so the ring lasts about 0.57 s at 30 Hz and half
        // that at 60 Hz. The last value drawn is about 0.96.
        const float progress = flashProgress + 0.06f;
        if (progress >= 1.0f)
        {
            flashing = false;
            flashProgress = 0.0f;
            if (! glitchRuns() && ! looking && ! spinning)
                stopTimer();
        }
        else
        {
            flashProgress = progress;
        }
        repaint();
    }

    // 4. The turn after an import, timed by the clock: 600 ms whatever the timer's rate.
    if (spinning)
    {
        const double t = (juce::Time::getMillisecondCounterHiRes() - spinStartMs) / 600.0;
        // A start time still ahead of the clock holds the face upright until it is reached.
        if (t < 0.0)
        {
            spinAngle = 0.0f;
        }
        else if (t < 1.0)
        {
            // Smoothstep over one full turn, slow at both ends: a quarter of the time gives about
            // 56 degrees, half the time gives 180. It ends at a whole turn, so resetting the angle
            // to zero causes no jump.
            spinAngle = (float) ((3.0 - 2.0 * t) * t * t * juce::MathConstants<double>::twoPi);
        }
        else
        {
            spinning = false;
            spinAngle = 0.0f;
            if (! glitchRuns() && ! flashing && ! looking)
                stopTimer();
        }
        repaint();
    }

    // 5. Following the played steps.
    if (looking)
    {
        lookOffset += (lookTarget - lookOffset) * 0.18f;
        tilt += (tiltTarget - tilt) * 0.18f;
        repaint();

        // The target itself must be back at the centre. While it is off centre, looking stays set
        // and the timer keeps running, even once the face has caught up.
        if (lookOffset.getDistanceFromOrigin() < 0.05f && std::abs (tilt) < 0.002f
            && lookTarget.getDistanceFromOrigin() < 0.001f)
        {
            looking = false;
            lookOffset = {};
            tilt = 0.0f;
            // A morph in progress keeps the timer, and with it the current rate, instead of having
            // step 6 restart it.
            if (! glitchRuns() && ! flashing && ! spinning && ! morphMoved)
                stopTimer();
        }
    }

    // 6. Run exactly while something moves.
    const bool animating = eyesClosed || jittering || flashing || spinning || looking;
    // On the tick that lands on the target morphMoved is still true, so the timer stops one tick
    // later.
    if (morphMoved && ! isTimerRunning())
        startTimerHz (60);
    else if (! morphMoved && ! animating && isTimerRunning())
        stopTimer();
}

//==================================================================================================
Editor::MidiDragComponent::MidiDragComponent (NewProjectAudioProcessor& p) : processor (p)
{
    setTitle ("Export MIDI");
    setDescription ("Export the current pattern as a MIDI file. Drag with the mouse, or activate to choose where to save.");
    setTooltip ("Drag out MIDI clip");
    // Without keyboard focus keyPressed would not be reached by Space or Return.
    setWantsKeyboardFocus (true);

    onExportRequested = [this] { exportToFile(); };

    startExternalDrag = [this] (const juce::StringArray& files, std::function<void()> onEnd)
    {
        // Copied, not moved: the drop target keeps its own copy.
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, std::move (onEnd));
    };

    chooseSaveFile = [this] (const juce::File& initial, std::function<void (const juce::File&)> onChosen)
    {
        // Kept in a member because launchAsync returns at once and the chooser has to live until
        // the dialog is answered.
        fileChooser = std::make_unique<juce::FileChooser> ("Export MIDI file", initial, "*.mid", true, false, nullptr);
        fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting,
                                  [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
                                  { onChosen (chooser.getResult()); });
    };

    askToReplace = [this] (const juce::File& existing, std::function<void (bool)> onAnswer)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle ("Export MIDI file")
                           .withMessage (existing.getFullPathName() + " already exists. Do you want to replace it?")
                           .withButton ("Replace")
                           .withButton ("Cancel")
                           .withAssociatedComponent (this);
        // The first button, Replace, answers 1; any other result counts as a refusal.
        juce::AlertWindow::showAsync (options, [onAnswer = std::move (onAnswer)] (int result) { onAnswer (result == 1); });
    };

    announce = [this] (const juce::String& text)
    {
        if (getAccessibilityHandler() != nullptr)
            juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::high);
    };

    showExportFailure = [this] (const juce::File& target)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle ("Export MIDI file")
                           .withMessage ("The MIDI file could not be written to " + target.getFullPathName()
                                         + ". Check that its folder exists and that you may write there.")
                           .withButton ("OK")
                           .withAssociatedComponent (this);
        juce::AlertWindow::showAsync (options, nullptr);
    };
}

juce::File Editor::MidiDragComponent::exportFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

Editor::MidiDragComponent::~MidiDragComponent() = default;

void Editor::MidiDragComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float cx = bounds.getX() + bounds.getWidth() * 0.5f;
    const float cy = bounds.getY() + bounds.getHeight() * 0.5f;

    auto ink = primaryColour;
    // While a drag is under way the icon is inverted: filled with the primary colour and drawn in
    // the background colour.
    if (dragging)
    {
        g.setColour (primaryColour);
        g.fillRoundedRectangle (bounds, 2.0f);
        ink = backgroundColour;
    }

    g.setColour (ink.withAlpha (dragging ? 0.45f : 0.35f));
    for (int i = -1; i <= 1; ++i)
        g.drawLine (cx - 15.0f, cy + 4.5f * (float) i, cx - 1.0f, cy + 4.5f * (float) i, 0.9f);

    // A note: head and stem.
    g.setColour (ink);
    g.fillEllipse (cx - 10.0f - 2.4f, cy - 2.4f, 4.8f, 4.8f);
    // The stem's right side lines up with the right side of the head, 2.4 from its middle.
    g.fillRect (juce::Rectangle<float> (cx - 10.0f + 2.4f - 1.1f, cy - 7.5f, 1.1f, 7.5f));

    juce::Path arrow;
    arrow.startNewSubPath (cx + 3.0f, cy);
    arrow.lineTo (cx + 14.0f, cy);
    arrow.startNewSubPath (cx + 10.5f, cy - 3.5f);
    arrow.lineTo (cx + 14.0f, cy);
    arrow.lineTo (cx + 10.5f, cy + 3.5f);
    g.strokePath (arrow, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Editor::MidiDragComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void Editor::MidiDragComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Editor::MidiDragComponent::mouseDown (const juce::MouseEvent&)
{
    // Cleared on the next press and not on the release, so a drag event that trails in after the
    // drag has ended cannot export again.
    exportedThisPress = false;
}

bool Editor::MidiDragComponent::keyPressed (const juce::KeyPress& key)
{
    // An unhandled key is passed on by returning false; a press key is consumed even when no
    // export function is set.
    if (! isPressKey (key))
        return false;
    if (onExportRequested)
        onExportRequested();
    return true;
}

void Editor::MidiDragComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The desktop's drag keeps sending drag events until the release (X11 returns from the drag
    // call at once): one press exports once.
    if (dragging || exportedThisPress || e.getDistanceFromDragStart() <= 5)
        return;

    // Both flags are set before any file is written, so drag events delivered during the export
    // are turned away. A failed start leaves this one set: another try takes a new press.
    exportedThisPress = true;
    dragging = true;
    repaint();

    // The files go into the processor's own folder, never into shared names in the temporary
    // folder; only files actually written are dragged.
    juce::StringArray paths;
    const auto folder = processor.getDragFolder();
    // With no folder nothing is written, the list stays empty, and the icon falls through to its
    // normal look below.
    if (folder != juce::File())
        for (const auto& file : processor.writeMidiExportFiles (folder))
            paths.add (file.getFullPathName());

    bool started = false;
    if (! paths.isEmpty() && startExternalDrag)
    {
        started = startExternalDrag (paths, [safe = juce::Component::SafePointer<MidiDragComponent> (this)]
        {
            if (safe != nullptr)
            {
                safe->dragging = false;
                safe->repaint();
            }
        });
    }

    // No drag means no end callback to wait for, so the highlight is removed here.
    if (! started)
    {
        dragging = false;
        repaint();
    }
}

void Editor::MidiDragComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void Editor::MidiDragComponent::exportToFile()
{
    // The data first: its track name then carries the number the proposed file name gets.
    auto data = std::make_shared<juce::MemoryBlock> (processor.createMidiFileData());
    // No data ends the export before any dialog opens. It also keeps an empty block from
    // writeChosenFile, where replaceWithData would delete the target instead of writing it.
    if (data->getSize() == 0 || ! chooseSaveFile)
        return;

    const auto initial = exportFolder().getChildFile (processor.makeMidiFileName());

    // The block is shared with the callbacks, so what gets saved is the pattern as it was when the
    // export was requested, however long the dialog stays open.
    chooseSaveFile (initial, [safe = juce::Component::SafePointer<MidiDragComponent> (this), data] (const juce::File& chosen)
    {
        if (safe == nullptr || chosen == juce::File())
            return;

        // The dialog asked about the name the user typed; when ".mid" makes it another file that
        // already exists, that one is asked about too.
        const auto target = NewProjectAudioProcessor::withMidiFileExtension (chosen);
        // If the user types "beat" and the target becomes "beat.mid", the dialog has checked only
        // the first name. An unchanged name goes straight to writing, as it was already confirmed
        // there.
        if (target != chosen && target.exists() && safe->askToReplace)
        {
            safe->askToReplace (target, [safe, data, target] (bool replace)
            {
                // The icon may have gone while the question was open, so the pointer is checked
                // again. A refusal ends the export without a message.
                if (safe != nullptr && replace)
                    safe->writeChosenFile (target, *data);
            });
            return;
        }

        safe->writeChosenFile (target, *data);
    });
}

void Editor::MidiDragComponent::writeChosenFile (const juce::File& target, const juce::MemoryBlock& data)
{
    // The data goes to a temporary file first, which then takes the target's place, so a write
    // that fails partway does not leave a half-written target.
    const bool written = target.replaceWithData (data.getData(), data.getSize());
    if (announce)
        announce ((written ? "MIDI exported to " : "MIDI export failed: ") + target.getFullPathName());
    // Success is only announced; a failure also gets a window, after the announcement.
    if (! written && showExportFailure)
        showExportFailure (target);
}
