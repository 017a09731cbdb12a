/*
 * Draws the editor's small custom controls and turns mouse, wheel and key input into value
 * changes. The number box, the drop-downs and the text toggle wrap a JUCE slider, combo box or
 * toggle button that holds the value; input changes that inner component, and its change callback
 * asks the wrapper to repaint. Single slider edits pass through setSliderValueAsGesture, which
 * brackets them as one drag, while a mouse drag of the number box keeps its gesture open from
 * press to release. The animated step pictures hold no such component: they report a wanted value
 * through `onChange`, and a 60 Hz timer eases `shown` toward `value` for painting. The key helpers
 * are shared, so arrows, space and return act alike across the controls.
 */
#include "editor/EditorControls.h"

#include "core/ParameterClasses.h"
#include "core/PluginProcessor.h"

#include <cmath>

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** The invisible value holder of a custom-drawn control: no text box, no clicks, never seen. */
void makeHiddenSlider (juce::Slider& slider)
{
    // Transparent rather than hidden: the slider stays a showing component with bounds and a
    // value, while mouse events fall through to the owner, which paints the picture.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setInterceptsMouseClicks (false, false);
    slider.setAlpha (0.0f);
}

// Reduces the event to its sign, so a deltaY of 0.02 and one of 0.8 both move one unit. Callers
// take 0 as "change nothing".
float wheelStep (const juce::MouseWheelDetails& wheel)
{
    // A wheel event without vertical movement (a horizontal scroll, or the synthetic events some
    // systems send) moves nothing.
    return wheel.deltaY > 0.0f ? 1.0f : (wheel.deltaY < 0.0f ? -1.0f : 0.0f);
}

// The line is centred on the circle, so it reaches half the thickness beyond `diameter`: 20 with a
// 1.5 line covers 21.5 pixels.
void strokeRing (juce::Graphics& g, juce::Point<float> centre, float diameter, float thickness)
{
    g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre), thickness);
}

/** The window's keyboard order, except that the component asked for the keyboard hands it to
    `home` (when `home` can take it). */
class HomeTraverser final : public juce::KeyboardFocusTraverser
{
public:
    // Keeps a reference, so `home` has to outlive the traverser.
    explicit HomeTraverser (juce::Component& h) : home (h) {}

    // Falls back to the normal order while `home` is hidden or refuses the keyboard; handing it
    // over regardless would leave the keys with a component that cannot take them.
    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        return home.isShowing() && home.getWantsKeyboardFocus() ? &home
                                                                : KeyboardFocusTraverser::getDefaultComponent (parent);
    }

private:
    juce::Component& home;
};
} // namespace

// Sets `onClick` to repaint the owner, so a later assignment to `onClick` replaces that repaint
// and must do it itself. The owner is captured by reference and has to live as long as the button
// can be clicked, which holds when the button is its member.
void makeInvisibleToggle (juce::ToggleButton& button, juce::Component& owner)
{
    button.setAlpha (0.0f);
    button.setClickingTogglesState (true);
    button.onClick = [&owner] { owner.repaint(); };
}

// Snaps and clamps before comparing, so an edit that ends where the slider already stands opens no
// gesture and notifies nobody. With a range of 0 to 16 in steps of 1, asking for 17 at 16 gives 16
// and returns, and 3.4 at 3 does the same. Callers may therefore pass values beyond the range,
// such as current plus one.
void setSliderValueAsGesture (juce::Slider& slider, double value)
{
    const juce::NormalisableRange<double> range (slider.getMinimum(), slider.getMaximum(), slider.getInterval());
    const double legal = range.snapToLegalValue (value);
    if (legal == slider.getValue())
        return;

    // The destructor ends the gesture on leaving the function. The notification has to be
    // synchronous: an asynchronous one would reach the listeners after the gesture had closed.
    juce::Slider::ScopedDragNotification gesture (slider);
    slider.setValue (legal, juce::sendNotificationSync);
}

// Shift counts too, so Shift with an arrow is no step and is left for another handler.
bool hasModifier (const juce::KeyPress& key)
{
    return key.getModifiers().isAnyModifierKeyDown();
}

// Returns 0 for shortcuts, which matches no digit or sign the callers look for. Shift is let
// through, since some keyboard layouts need it to type a digit.
juce::juce_wchar typedCharacter (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown() ? 0 : key.getTextCharacter();
}

// Zero covers both "no arrow" and "an arrow with a modifier". In a drop-down +1 means the next
// index, so Up moves toward the end of the list and Down toward its start.
int arrowKeyStep (const juce::KeyPress& key)
{
    if (hasModifier (key))
        return 0;
    if (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::rightKey))
        return 1;
    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::leftKey))
        return -1;
    return 0;
}

// Moves by one unit of the value. An arrow at the end of the range still returns true although
// nothing changes, so the key does not travel on to the parent and act there.
bool stepSliderWithKey (juce::Slider& slider, const juce::KeyPress& key)
{
    const int step = arrowKeyStep (key);
    if (step == 0)
        return false;
    setSliderValueAsGesture (slider, slider.getValue() + step);
    return true;
}

// Combinations such as Ctrl+Space are not a press, so they pass on instead of triggering the
// control.
bool isPressKey (const juce::KeyPress& key)
{
    return ! hasModifier (key)
        && (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey));
}

// Yields -1 for an empty box, and otherwise a valid index. With nothing selected the step enters
// from the matching end: in a list of five, +1 gives 0 and -1 gives 4. With a selection it stops
// at the ends without wrapping, so +1 at index 4 stays at 4.
int comboBoxArrowTarget (const juce::ComboBox& box, int step)
{
    const int count = box.getNumItems();
    if (count == 0)
        return -1;

    const int current = box.getSelectedItemIndex();
    return current < 0 ? (step > 0 ? 0 : count - 1) : juce::jlimit (0, count - 1, current + step);
}

// An empty box leaves the key unused, whereas an arrow at the end of a filled list is consumed
// without a change being sent.
bool stepComboBoxWithKey (juce::ComboBox& box, const juce::KeyPress& key)
{
    const int step = arrowKeyStep (key);
    if (step == 0 || box.getNumItems() == 0)
        return false;

    const int next = comboBoxArrowTarget (box, step);
    if (next != box.getSelectedItemIndex())
        box.setSelectedItemIndex (next, juce::sendNotificationSync);
    return true;
}

// Draws a shaft of length 2r with a head on the right for 0, on the left for 1 and on both ends
// for 2. With r = 10 a single head reaches 5.5 pixels back from the tip and 5.5 to either side;
// the double arrow uses 5.
void drawDirectionArrow (juce::Graphics& g, int direction, juce::Point<float> centre, float r, float strokeWidth,
                         juce::Colour colour)
{
    // Callers pass a selected id minus one, so a box with nothing selected arrives here as -1 and
    // draws nothing.
    if (direction < 0 || direction > 2)
        return;

    const float cx = centre.x, cy = centre.y;
    const float a = (direction == 2 ? 0.5f : 0.55f) * r;
    juce::Path path;
    path.startNewSubPath (cx - r, cy);
    path.lineTo (cx + r, cy);

    if (direction == 0 || direction == 2)
    {
        path.startNewSubPath (cx + r - a, cy - a);
        path.lineTo (cx + r, cy);
        path.lineTo (cx + r - a, cy + a);
    }
    if (direction == 1 || direction == 2)
    {
        path.startNewSubPath (cx - r + a, cy - a);
        path.lineTo (cx - r, cy);
        path.lineTo (cx - r + a, cy + a);
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==================================================================================================
Editor::TransparentNumberBox::TransparentNumberBox (const juce::String& suffixText) : suffix (suffixText)
{
    makeHiddenSlider (slider);
    addAndMakeVisible (slider);
    slider.onValueChange = [this] { repaint(); };

    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setPopupMenuEnabled (false);
    editor.setJustification (juce::Justification::centred);
    editor.setBorder ({});
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, textColour.withAlpha (0.3f));
    // Return and loss of focus both commit; Escape discards. All three end in endTypedEntry, which
    // hides the editor.
    editor.onReturnKey = [this] { commitTypedText(); };
    editor.onEscapeKey = [this] { cancelTypedText(); };
    editor.onFocusLost = [this]
    {
        // Hiding a focused editor makes it lose the focus, which calls back here. By then it is no
        // longer visible, so an entry is not committed twice, and one cancelled with Escape is not
        // committed at all.
        if (editor.isVisible())
            commitTypedText();
    };
    // Added without being shown. The editor's visibility doubles as the flag for an entry in
    // progress, which painting, key handling and the focus callback read.
    addChildComponent (editor);

    setWantsKeyboardFocus (true);
}

Editor::TransparentNumberBox::~TransparentNumberBox()
{
    // A drag cut short by the window closing still ends its gesture, before the slider goes.
    dragGesture.reset();
}

void Editor::TransparentNumberBox::resized()
{
    slider.setBounds (getLocalBounds());
    editor.setBounds (getLocalBounds());
}

// Setting the colour id affects text inserted later; applyColourToAllText recolours what is
// already typed, so a theme change during an entry shows at once. The brighter variant marks a
// displayed value that is not the slider's own.
void Editor::TransparentNumberBox::applyColour (juce::Colour colour)
{
    textColour = colour;
    overrideColour = colour.brighter (0.3f);
    editor.setColour (juce::TextEditor::textColourId, colour);
    editor.setColour (juce::TextEditor::highlightColourId, colour.withAlpha (0.3f));
    editor.applyColourToAllText (colour, true);
    repaint();
}

void Editor::TransparentNumberBox::commitTypedText()
{
    // The text is the user's: its exponent is bounded before the framework reads it, and a text
    // that reads as not-a-number or an infinity (spelled out, or beyond a double's range) moves
    // nothing, as no clamp can put it in the range.
    const auto text = editor.getText().trim();
    // The 0.0 for an empty text is a filler: the next test asks for text again, so clearing the
    // field and pressing Return keeps the old value instead of setting zero.
    const double typed = text.isNotEmpty() ? quirn::leadingDouble (text) : 0.0;
    // An entry beyond the range lands on its nearest end: 250 typed into a box of 0 to 100 becomes
    // 100. Snapping to the slider's interval follows inside the call.
    if (text.isNotEmpty() && std::isfinite (typed))
        setSliderValueAsGesture (slider, juce::jlimit (slider.getMinimum(), slider.getMaximum(), typed));
    endTypedEntry();
}

// Without a home the box is itself the stop, so it takes the keyboard back here; with one,
// endTypedEntry has already dealt with it.
void Editor::TransparentNumberBox::cancelTypedText()
{
    endTypedEntry();
    if (keyboardHome == nullptr)
        grabKeyboardFocus();
}

void Editor::TransparentNumberBox::endTypedEntry()
{
    // Hiding the focused editor sends the keyboard to the first stop of the window when the box
    // is no stop itself: it goes back where the entry began, so the next key still reaches the
    // value. An entry ended by a click elsewhere leaves the keyboard where that click put it.
    const bool hadKeyboard = editor.hasKeyboardFocus (true);
    // Whether the editor had the keyboard is read before this line, since hiding gives the focus
    // up and the answer would then be no in every case.
    editor.setVisible (false);
    if (hadKeyboard && keyboardHome != nullptr && keyboardHome->isShowing())
        keyboardHome->grabKeyboardFocus();
    repaint();
}

std::unique_ptr<juce::ComponentTraverser> Editor::TransparentNumberBox::createKeyboardFocusTraverser()
{
    // A box with a home is no stop and takes no keyboard itself: the framework asks its
    // traverser where the keyboard given to it goes.
    if (keyboardHome != nullptr)
        return std::make_unique<HomeTraverser> (*keyboardHome);
    return juce::Component::createKeyboardFocusTraverser();
}

void Editor::TransparentNumberBox::mouseDown (const juce::MouseEvent& e)
{
    // A box that is no Tab stop hands the keyboard to the stop that carries its value.
    if (keyboardHome != nullptr && keyboardHome->isShowing())
        keyboardHome->grabKeyboardFocus();

    // The drag is worked out from the position and value at the press, not by adding up movements,
    // so rounding to the slider's interval does not pile up along the way.
    dragStartY = e.position.y;
    dragStartValue = slider.getValue();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // Stays open until mouseUp or the destructor resets it, so a host sees the whole drag as one
    // change rather than one for each mouse movement.
    dragGesture = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
}

void Editor::TransparentNumberBox::mouseDrag (const juce::MouseEvent& e)
{
    const double minimum = slider.getMinimum(), maximum = slider.getMaximum();
    // The full range spans 150 pixels, or 1500 with Shift: a box of 0 to 100 moves by about 0.67
    // per pixel, or 0.067 with Shift. Screen y grows downward, so start minus current makes an
    // upward drag raise the value. Shift is read on each event and scales the whole distance since
    // the press.
    float step = (float) (maximum - minimum) / 150.0f;
    if (e.mods.isShiftDown())
        step /= 10.0f;
    const double v = dragStartValue + (double) step * (double) (dragStartY - e.position.y);
    slider.setValue (juce::jlimit (minimum, maximum, v), juce::sendNotificationSync);
}

void Editor::TransparentNumberBox::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragGesture.reset();
}

// JUCE delivers the double click after the second mouseUp, so the drag gesture is closed by now
// and this reset gets one of its own.
void Editor::TransparentNumberBox::mouseDoubleClick (const juce::MouseEvent&)
{
    setSliderValueAsGesture (slider, defaultValue);
}

// Moves one unit per event whatever its strength, each as its own gesture.
void Editor::TransparentNumberBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (const float step = wheelStep (wheel); step != 0.0f)
        setSliderValueAsGesture (slider, slider.getValue() + step);
}

bool Editor::TransparentNumberBox::keyPressed (const juce::KeyPress& key)
{
    if (stepSliderWithKey (slider, key))
        return true;

    const auto c = typedCharacter (key);
    // A digit, minus sign or point opens the entry. The visibility test keeps a character that
    // bubbles up from an open editor from starting the entry again.
    if (! editor.isVisible() && (juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.'))
    {
        // Font and colour go in before the text, because a JUCE text editor applies them to text
        // inserted afterwards.
        editor.setFont (makeUiFont (fontHeight));
        editor.setColour (juce::TextEditor::textColourId, textColour);
        editor.setText (juce::String ((int) slider.getValue()), false);
        editor.setVisible (true);
        editor.toFront (false);
        editor.selectAll();
        // The editor's accessibility walk takes every unnamed text editor out of the focus
        // chain; this one must still take the keys that follow the first digit.
        editor.setWantsKeyboardFocus (true);
        // The editor has to be visible by now, since a component that is not showing cannot take
        // the focus.
        editor.grabKeyboardFocus();
        repaint();
        // The box has consumed the key that opened the entry, so its character is put in by hand.
        // The caret then goes behind it: pressing 4 and then 2 gives 42, not 24.
        editor.setText (juce::String::charToString (c), false);
        editor.setCaretPosition (editor.getTotalNumChars());
        return true;
    }
    return false;
}

juce::String Editor::TransparentNumberBox::displayText() const
{
    // Empty during an entry, so the old number does not count as shown beside the one being typed.
    if (editor.isVisible())
        return {};

    const double v = slider.getValue();
    const int n = (int) v;
    // INT_MIN stands for "no override". An override equal to the slider's truncated value counts
    // as the slider's own: at 5.4 an override of 5 changes nothing, while 7 shows 7.
    const bool own = displayOverride == INT_MIN || displayOverride == n;
    const int shownInt = own ? n : displayOverride;

    juce::String text;
    // Note names apply to 0 to 11 and need an entry in `noteNames`; anything else falls through to
    // a number. An override is a whole number, so it is written without decimals even where the
    // box shows some. The suffix follows in each case.
    if (showNoteName && shownInt >= 0 && shownInt < 12 && shownInt < noteNames.size())
        text = noteNames[shownInt];
    else if (decimals < 1 || ! own)
        text = juce::String (shownInt);
    else
        text = juce::String (v, decimals);
    return text + suffix;
}

void Editor::TransparentNumberBox::paint (juce::Graphics& g)
{
    if (editor.isVisible())
        return;

    const int n = (int) slider.getValue();
    // The same test as in displayText; the two have to agree, or an overriding number would appear
    // in the colour of the slider's own.
    const bool own = displayOverride == INT_MIN || displayOverride == n;
    g.setFont (makeUiFont (fontHeight));
    g.setColour (own ? textColour : overrideColour);
    g.drawText (displayText(), getLocalBounds(), juce::Justification::centred, true);
}

//==================================================================================================
Editor::TransparentDropDown::TransparentDropDown()
{
    // Clicks pass through to this component, whose mouseDown opens a menu built from the box's
    // items.
    box.setInterceptsMouseClicks (false, false);
    box.onChange = [this] { repaint(); };
    addAndMakeVisible (box);
}

void Editor::TransparentDropDown::resized()
{
    box.setBounds (getLocalBounds());
}

void Editor::TransparentDropDown::applyColours (juce::Colour text, juce::Colour background)
{
    // The box draws with its own colour ids; these copies serve the hint painted over it.
    textColour = text;
    backgroundColour = background;
    box.setColour (juce::ComboBox::textColourId, text);
    box.setColour (juce::ComboBox::arrowColourId, text);
    box.setColour (juce::ComboBox::backgroundColourId, background);
    repaint();
}

void Editor::TransparentDropDown::mouseDown (const juce::MouseEvent&)
{
    if (box.getNumItems() == 0)
        return;

    // Works on a copy, so the ticks set below do not alter the box's own menu.
    juce::PopupMenu menu (*box.getRootMenu());
    menu.setLookAndFeel (&getLookAndFeel());
    const int selected = box.getSelectedId();
    // `true` makes the iterator enter submenus, so a selected item nested in one is ticked as
    // well.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        // Entries without an id carry 0, and a box with nothing selected also reports 0; without
        // the first test they would be ticked as if chosen.
        item.isTicked = item.itemID != 0 && item.itemID == selected;
    }

    // The menu outlives nothing it does not own: the result reaches the drop-down only while it
    // still exists, for the window may close with the menu open.
    juce::Component::SafePointer<TransparentDropDown> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (juce::jmax (getWidth(), 120))
                            .withStandardItemHeight (22),
                        [safe] (int result)
                        {
                            // A result of 0 means the menu was closed without a choice.
                            if (safe == nullptr || result == 0)
                                return;
                            safe->box.setSelectedId (result, juce::sendNotificationSync);
                            safe->repaint();
                        });
}

// An action item is a list entry that does something when chosen, so arrows must be able to pass
// over it without setting it off. Landing on it shows it silently and remembers the previous id;
// space or return then chooses it, and stepping back or losing focus restores that id. Without an
// action item the plain stepping applies.
bool Editor::TransparentDropDown::keyPressed (const juce::KeyPress& key)
{
    if (actionItemId == 0)
        return stepComboBoxWithKey (box, key);

    if (showsActionItem() && isPressKey (key))
    {
        // Chosen as a click in the menu chooses it: a change its owner hears.
        box.setSelectedId (idBeforeActionItem, juce::dontSendNotification);
        // The box already stands on the action item, and a combo box reports a selection only when
        // it changes. The silent step back above makes this one count: with 3 before and 9 as the
        // action, the id goes 9, 3, 9 and the owner hears one change.
        box.setSelectedId (actionItemId, juce::sendNotificationSync);
        repaint();
        return true;
    }

    const int step = arrowKeyStep (key);
    if (step == 0 || box.getNumItems() == 0)
        return false;

    const int current = box.getSelectedItemIndex();
    const int next = comboBoxArrowTarget (box, step);
    // At either end the arrow is consumed but nothing is selected again.
    if (next == current)
        return true;

    const int nextId = box.getItemId (next);
    if (nextId == actionItemId)
    {
        // Has to be read before showQuietly overwrites the selection; it is the way back for the
        // keys, the press and focusLost.
        idBeforeActionItem = box.getSelectedId();
        showQuietly (actionItemId);
    }
    else if (showsActionItem() && nextId == idBeforeActionItem)
    {
        showQuietly (nextId);   // back where the keys left: nothing was chosen
    }
    else
    {
        // Any other item is a real choice, including one reached by crossing the action item: with
        // ids 1, 9, 2 and 9 as the action, two steps from 1 show 9 silently and then select 2 with
        // a notification.
        box.setSelectedItemIndex (next, juce::sendNotificationSync);
    }
    return true;
}

// Leaving the action item unpressed puts the earlier choice back, silently, since the arrows never
// announced the move away from it.
void Editor::TransparentDropDown::focusLost (FocusChangeType)
{
    if (showsActionItem())
        showQuietly (idBeforeActionItem);
}

// Zero means there is no action item, but an empty selection also reads 0, so the ids alone would
// match by mistake.
bool Editor::TransparentDropDown::showsActionItem() const
{
    return actionItemId != 0 && box.getSelectedId() == actionItemId;
}

// Without a notification `onChange` does not run, so the repaint it normally asks for is requested
// here.
void Editor::TransparentDropDown::showQuietly (int id)
{
    box.setSelectedId (id, juce::dontSendNotification);
    repaint();
}

void Editor::TransparentDropDown::paintOverChildren (juce::Graphics& g)
{
    // A negative index means no hint, and none is drawn when the hinted item is already selected.
    // The comparison relies on the items having ids counted from 1 in list order: index 2 is taken
    // as id 3.
    if (hintIndex < 0 || box.getSelectedId() == hintIndex + 1)
        return;
    const auto text = box.getItemText (hintIndex);
    if (text.isEmpty())
        return;

    // Painted after the box, so the background fill first covers the box's own text. The 18 pixels
    // cut from the right leave its arrow in view.
    auto area = getLocalBounds().toFloat().reduced (2.0f, 1.0f);
    area.removeFromRight (18.0f);
    g.setColour (backgroundColour);
    g.fillRect (area);
    g.setColour (textColour.brighter (0.3f));
    g.setFont (makeUiFont (15.0f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

//==================================================================================================
Editor::DirectionDropDown::DirectionDropDown()
{
    // The ids are the direction plus one, because 0 means nothing selected in a combo box.
    // paintOverChildren subtracts the one again, and the menu items in mouseDown have to use the
    // same ids.
    box.addItem ("Fwd", 1);
    box.addItem ("Bwd", 2);
    box.addItem ("Pendulum", 3);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setInterceptsMouseClicks (false, false);
    // The visible picture comes from paintOverChildren, so the box's own text, arrow and frame are
    // made transparent.
    for (auto id : { juce::ComboBox::backgroundColourId, juce::ComboBox::outlineColourId,
                     juce::ComboBox::textColourId, juce::ComboBox::arrowColourId })
        box.setColour (id, juce::Colours::transparentBlack);
    box.onChange = [this] { repaint(); };
    addAndMakeVisible (box);
}

void Editor::DirectionDropDown::resized()
{
    box.setBounds (getLocalBounds());
}

void Editor::DirectionDropDown::mouseDown (const juce::MouseEvent&)
{
    auto& lookAndFeel = getLookAndFeel();
    // The menu takes its colours from the look-and-feel, so they are written on every opening,
    // before it is shown, and follow a changed theme.
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, backgroundColour);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, accentColour.withAlpha (0.25f));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, accentColour);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, accentColour);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    static const char* const names[] = { "Forward", "Backward", "Pendulum" };
    // Result ids start at 1, as 0 reports a menu closed without a choice. The item draws just an
    // arrow, so its name is passed along as the title.
    for (int d = 0; d < 3; ++d)
        menu.addCustomItem (d + 1, std::make_unique<DirMenuItem> (d, accentColour, backgroundColour), nullptr, names[d]);

    juce::Component::SafePointer<DirectionDropDown> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe] (int result)
                        {
                            // The menu is asynchronous and may finish after this control is gone;
                            // the safe pointer is null then.
                            if (safe != nullptr && result > 0)
                                safe->box.setSelectedId (result, juce::sendNotificationSync);
                        });
}

bool Editor::DirectionDropDown::keyPressed (const juce::KeyPress& key)
{
    return stepComboBoxWithKey (box, key);
}

void Editor::DirectionDropDown::paintOverChildren (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Half the arrow's length, from the shorter side: a height of 20 gives 8.4, so the arrow spans
    // 16.8 and keeps a margin.
    const float r = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.42f;
    drawDirectionArrow (g, box.getSelectedId() - 1, bounds.getCentre(), r, 2.0f, accentColour);
}

Editor::DirectionDropDown::DirMenuItem::DirMenuItem (int directionIndex, juce::Colour accent, juce::Colour background)
    : direction (directionIndex), accentColour (accent), backgroundColour (background)
{
}

void Editor::DirectionDropDown::DirMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 70;
    idealHeight = 26;
}

void Editor::DirectionDropDown::DirMenuItem::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (isItemHighlighted())
    {
        g.setColour (accentColour.withAlpha (0.18f));
        g.fillRect (getLocalBounds());
    }

    // Margins of 10 at the sides and 6 above and below. At the ideal 70 by 26 this leaves 50 by
    // 14, a centre of 35, 13 and an arrow radius of 4.76. The floor at 0 keeps a very small item
    // from giving a negative radius.
    const float w = juce::jmax ((float) getWidth() - 20.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 12.0f, 0.0f);
    drawDirectionArrow (g, direction, { 10.0f + w / 2.0f, 6.0f + h / 2.0f }, juce::jmin (h, w) * 0.34f, 1.5f,
                        accentColour);
}

//==================================================================================================
Editor::PolyDropDown::PolyDropDown()
{
    // The slider holds the value, and the box supplies the list and the key steps. Zero is the
    // entry shown as the infinity sign.
    slider.setRange (0.0, 16.0, 1.0);
    slider.setValue (0.0, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setAlpha (0.0f);
    slider.onValueChange = [this] { repaint(); };
    // The drop-down takes the clicks itself: an invisible slider that took them would be dragged.
    slider.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (slider);

    box.setAlpha (0.0f);
    box.addItem (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")), 1);
    // Ids run one above the value, since id 0 would mean no selection: "5" has id 6, and the
    // infinity sign has id 1 for value 0.
    for (int i = 1; i <= 16; ++i)
        box.addItem (juce::String (i), i + 1);
    box.setSelectedId (1, juce::dontSendNotification);
    // Carries a choice in the box over to the slider as one gesture; the slider's callback then
    // repaints the face.
    box.onChange = [this] { setSliderValueAsGesture (slider, box.getSelectedId() - 1); };
    box.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (box);
}

void Editor::PolyDropDown::resized()
{
    slider.setBounds (getLocalBounds());
    box.setBounds (getLocalBounds());
}

void Editor::PolyDropDown::mouseDown (const juce::MouseEvent&)
{
    // The box ignores clicks, so its list is opened by a call.
    box.showPopup();
}

bool Editor::PolyDropDown::keyPressed (const juce::KeyPress& key)
{
    return stepComboBoxWithKey (box, key);
}

void Editor::PolyDropDown::paint (juce::Graphics& g)
{
    // Painted from the slider rather than the box, so a value set directly on the slider shows
    // too.
    const int v = (int) slider.getValue();
    g.setColour (textColour);
    if (v != 0)
    {
        g.setFont (makeUiFont (16.0f));
        g.drawText (juce::String (v), getLocalBounds(), juce::Justification::centred, true);
    }
    else
    {
        g.setFont (makeUiFont (24.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e")), getLocalBounds(),
                    juce::Justification::centred, true);
    }
}

//==================================================================================================
Editor::TextToggle::TextToggle()
{
    makeInvisibleToggle (button, *this);
    // The switch acts on the press (mouseDown below): the button under the pointer would take
    // the click and flip only on the release.
    button.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (button);
}

void Editor::TextToggle::resized()
{
    button.setBounds (getLocalBounds());
}

void Editor::TextToggle::mouseDown (const juce::MouseEvent&)
{
    flip();
}

bool Editor::TextToggle::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key))
        return false;
    flip();
    return true;
}

void Editor::TextToggle::flip()
{
    // The notification also runs the button's `onClick`, which is how the owner gets repainted
    // after a flip by mouse or key.
    button.setToggleState (! button.getToggleState(), juce::sendNotification);
}

namespace
{
void paintGridToggle (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, juce::Colour onColour,
                      juce::Colour offColour)
{
    // Leaves one pixel free on each side of the square; what is too small for that is not drawn.
    const float s = juce::jmin (bounds.getWidth(), bounds.getHeight()) - 2.0f;
    if (s <= 0.0f)
        return;
    const auto square = juce::Rectangle<float> (s, s).withCentre (bounds.getCentre());
    if (on)
    {
        g.setColour (onColour);
        g.fillRoundedRectangle (square, 3.0f);
    }

    // Above 14 pixels the grid scales with the square and keeps 3 pixels of padding; up to 14 it
    // stays at 8 pixels. A square of 26 gives a pitch of 5, a square of 12 a pitch of 2. Both
    // formulas meet at 2, so the grid does not jump between them. Small cells get a relatively
    // larger corner and read as dots.
    const bool large = s - 6.0f > 8.0f;
    const float pitch = large ? (s - 6.0f) / 4.0f : 2.0f;
    const float inset = pitch * (large ? 0.08f : 0.16f);
    const float corner = pitch * (large ? 0.28f : 0.56f);
    const float gridSide = pitch * 4.0f;
    const float x0 = square.getCentreX() - gridSide / 2.0f, y0 = square.getCentreY() - gridSide / 2.0f;
    // The colours swap when on, so the cells stand out against the filled square.
    const auto cellColour = on ? offColour : onColour;

    auto cell = [&] (int col, int row)
    {
        return juce::Rectangle<float> (x0 + (float) col * pitch, y0 + (float) row * pitch, pitch, pitch).reduced (inset);
    };

    g.setColour (cellColour.withAlpha (on ? 0.3f : 0.22f));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            g.fillRoundedRectangle (cell (col, row), corner);

    g.setColour (cellColour);
    // Column i with row 3 - i runs from bottom left to top right, painted in full strength over
    // the faint cells.
    for (int i = 0; i < 4; ++i)
        g.fillRoundedRectangle (cell (i, 3 - i), corner);
}

void paintAutoFace (juce::Graphics& g, juce::Rectangle<float> bounds, bool on, juce::Colour onColour,
                    juce::Colour offColour)
{
    const float d = juce::jmin (bounds.getWidth(), bounds.getHeight()) - 0.5f;
    if (d <= 0.0f)
        return;
    const float m = d / 2.0f;
    const auto c = bounds.getCentre();
    const auto circle = juce::Rectangle<float> (d, d).withCentre (c);
    // The line grows with the face but not below 1.1 pixels, so it stays visible when small: a
    // diameter of 40 gives 2.2, while 20 and less give 1.1.
    const juce::PathStrokeType stroke (juce::jmax (0.055f * d, 1.1f), juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);

    juce::Path outline;
    outline.addEllipse (circle);
    if (on)
    {
        g.setColour (onColour);
        g.fillPath (outline);
    }
    else
    {
        g.setColour (onColour);
        g.strokePath (outline, stroke);
    }

    g.setColour (on ? offColour : onColour);
    // A diameter, hence the factor 2; the floor takes over once the face radius `m` falls below
    // about 9.4.
    const float eye = 2.0f * juce::jmax (0.17f * m, 1.6f);
    for (float side : { -1.0f, 1.0f })
        g.fillEllipse (juce::Rectangle<float> (eye, eye).withCentre ({ c.x + side * 0.36f * m, c.y - 0.28f * m }));

    juce::Path smile;
    const float y = c.y + 0.22f * m;
    smile.startNewSubPath (c.x - 0.45f * m, y);
    // A cubic curve with both control points at the same depth sinks to three quarters of it, so
    // the mouth dips about 0.23 m below its corners: 2.3 pixels for m = 10.
    smile.cubicTo (c.x - m / 3.0f, y + 0.30345f * m, c.x + m / 3.0f, y + 0.30345f * m, c.x + 0.45f * m, y);
    g.strokePath (smile, stroke);
}

// Draws in the colour the caller has set, which therefore has to be chosen first.
void paintBeamedNote (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const float s = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.7f;
    const auto c = bounds.getCentre();
    const float headW = s * 0.3f, headH = s * 0.22f;
    const float leftX = c.x - s * 0.3f, rightX = c.x + s * 0.3f;
    const float headY = c.y + s * 0.3f, topY = c.y - s * 0.4f;

    for (float x : { leftX, rightX })
    {
        // Each head sits left of its stem so that its right edge just overlaps it: the head ends
        // at 0.15 of its width past x, and the stem starts at 0.1.
        g.fillEllipse (juce::Rectangle<float> (headW, headH).withCentre ({ x - headW * 0.35f, headY }));
        g.fillRect (juce::Rectangle<float> (x + headW * 0.1f, topY, juce::jmax (1.0f, s * 0.06f), headY - topY));
    }
    juce::Path beam;
    // The right end adds the stem's width, so the beam closes flush with the outer edge of the
    // right stem.
    beam.addQuadrilateral (leftX + headW * 0.1f, topY, rightX + headW * 0.1f + juce::jmax (1.0f, s * 0.06f), topY,
                           rightX + headW * 0.1f + juce::jmax (1.0f, s * 0.06f), topY + s * 0.14f,
                           leftX + headW * 0.1f, topY + s * 0.14f);
    g.fillPath (beam);
}
} // namespace

// The style flags are tested in a fixed order, and the first one set wins: grid, auto, pill, sync,
// then plain text.
void Editor::TextToggle::paint (juce::Graphics& g)
{
    const bool on = button.getToggleState();
    const auto bounds = getLocalBounds().toFloat();

    if (gridStyle)
    {
        paintGridToggle (g, bounds, on, onColour, offColour);
    }
    else if (autoStyle)
    {
        paintAutoFace (g, bounds, on, onColour, offColour);
    }
    else if (pillStyle)
    {
        const auto pill = bounds.reduced (0.5f);
        if (on)
        {
            g.setColour (onColour);
            g.fillRoundedRectangle (pill, 4.0f);
            g.setColour (offColour);
        }
        else
        {
            g.setColour (onColour.withAlpha (0.7f));
            g.drawRoundedRectangle (pill, 4.0f, 1.0f);
            g.setColour (onColour);
        }
        g.setFont (makeUiFont (11.5f));
        g.drawText (pillText, pill, juce::Justification::centred, true);
    }
    else if (syncStyle)
    {
        // Set before the branch because paintBeamedNote picks no colour itself.
        g.setColour (textColour);
        if (on)
        {
            paintBeamedNote (g, bounds);
        }
        else
        {
            g.setFont (makeUiFont (16.0f));
            g.drawText ("Hz", bounds, juce::Justification::centred, true);
        }
    }
    else
    {
        g.setColour (textColour);
        g.setFont (makeUiFont (16.0f));
        g.drawText (on ? onText : offText, bounds, juce::Justification::centredLeft, true);
    }
}

//==================================================================================================
void Editor::ClickButton::mouseDown (const juce::MouseEvent&)
{
    // Acts on the press, not the release; a button without a callback ignores it.
    if (onClick)
        onClick();
}

void Editor::ClickButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The wave, slots and grid icons swap fill and ink with `active`. The chevron, the gear and
    // the text label keep fillColour and iconColour in both states.
    const bool sectionIcon = waveIcon || slotsIcon || gridIcon;
    const auto fill = sectionIcon && active ? activeColour : fillColour;
    const auto ink = sectionIcon ? (active ? fillColour : activeColour) : iconColour;

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (ink);

    const auto inner = bounds.reduced (3.0f);
    const float x0 = inner.getX(), y0 = inner.getY(), w = inner.getWidth(), h = inner.getHeight();

    if (waveIcon)
    {
        juce::Path wave;
        for (int i = 0; i <= 32; ++i)
        {
            const float x = x0 + w * (float) i / 32.0f;
            // One full sine period over 33 points. The minus sign puts the first half-wave on top,
            // as y grows downward: at i = 8 the line is 0.3 h above the middle.
            const float y = y0 + h / 2.0f - 0.3f * h * std::sin (juce::MathConstants<float>::twoPi * (float) i / 32.0f);
            if (i == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (gridIcon)
    {
        const float gapX = 0.05f * w, gapY = 0.2f * h;
        // Four columns share three gaps and three rows share two. An inner area of 20 by 20 gives
        // cells of 4.25 by 4 with gaps of 1 and 4.
        const float cellW = (w - 3.0f * gapX) / 4.0f, cellH = (h - 2.0f * gapY) / 3.0f;
        const float corner = 0.3f * juce::jmin (cellW, cellH);
        auto cell = [&] (int col, int row)
        {
            return juce::Rectangle<float> (x0 + (float) col * (cellW + gapX), y0 + (float) row * (cellH + gapY), cellW, cellH);
        };
        g.setColour (ink.withAlpha (active ? 0.3f : 0.22f));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                g.fillRoundedRectangle (cell (col, row), corner);
        g.setColour (ink);
        // One full-strength cell in each column, drawn over the faint grid.
        for (auto [col, row] : { std::pair { 0, 2 }, std::pair { 1, 0 }, std::pair { 2, 1 }, std::pair { 3, 0 } })
            g.fillRoundedRectangle (cell (col, row), corner);
    }
    else if (slotsIcon)
    {
        const float side = 2.5f;
        const float cw = (w - side) / 2.0f, ch = (h - side) / 2.0f;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                g.fillRoundedRectangle ({ x0 + (float) col * (cw + side), y0 + (float) row * (ch + side), cw, ch }, 1.5f);
    }
    else if (chevronIcon)
    {
        const auto area = bounds.reduced (2.0f);
        // Capped at 22 pixels, so a larger button gets a centred triangle of constant size.
        const float side = juce::jmin (juce::jmin (area.getWidth(), area.getHeight()), 22.0f);
        const auto sq = juce::Rectangle<float> (side, side).withCentre (area.getCentre());
        // With a side of 20 the triangle is 12 wide and 8 high; up and down swap the edges that
        // carry base and tip.
        const float top = sq.getY() + side * 0.3f, bottom = sq.getBottom() - side * 0.3f;
        juce::Path triangle;
        if (chevronUp)
            triangle.addTriangle (sq.getX() + side * 0.2f, bottom, sq.getRight() - side * 0.2f, bottom, sq.getCentreX(), top);
        else
            triangle.addTriangle (sq.getX() + side * 0.2f, top, sq.getRight() - side * 0.2f, top, sq.getCentreX(), bottom);
        g.fillPath (triangle);
    }
    else if (gearIcon)
    {
        const auto c = bounds.getCentre();
        const float outer = juce::jmin (w, h) * 0.34f, root = outer * 0.74f;
        juce::Path gear;
        // Eight teeth: each a quarter-turn of the outline at the outer radius, then the root.
        for (int k = 0; k < 32; ++k)
        {
            // Angles run clockwise from the top. The half step centres a tooth there: points 0 and
            // 1 lie at about -5.6 and +5.6 degrees, both at the outer radius.
            const float angle = juce::MathConstants<float>::twoPi * ((float) k - 0.5f) / 32.0f;
            const float radius = (k % 4 == 0 || k % 4 == 1) ? outer : root;
            const auto point = c.getPointOnCircumference (radius, angle);
            if (k == 0)
                gear.startNewSubPath (point);
            else
                gear.lineTo (point);
        }
        // Closes the edge from the last point to the first before the hub circle joins the same
        // path, so one stroke draws both.
        gear.closeSubPath();
        gear.addEllipse (juce::Rectangle<float> (outer * 0.7f, outer * 0.7f).withCentre (c));
        g.strokePath (gear, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setFont (makeUiFont (16.0f));
        g.drawText (label, bounds, juce::Justification::centred, true);
    }
}

//==================================================================================================
StepVisualBase::StepVisualBase (float minimumValue, float maximumValue, float pixels, float settle)
    : minimum (minimumValue), maximum (maximumValue), pixelsToValue (pixels), settleDistance (settle)
{
    // Ticks from construction on, whether or not anything moves; timerCallback decides if a tick
    // repaints.
    startTimerHz (60);
}

void StepVisualBase::mouseDown (const juce::MouseEvent& e)
{
    dragStartY = e.position.y;
    // Starts from `value`, not `shown`, which may still be catching up with it.
    dragStartValue = value;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void StepVisualBase::mouseDrag (const juce::MouseEvent& e)
{
    // `pixelsToValue` is the change per pixel: at 0.4, four pixels up from 4 give 5.6, reported as
    // 6. The value is reported but not stored here; `value` moves when the listener sets it.
    const float v = juce::jlimit (minimum, maximum, dragStartValue + (dragStartY - e.position.y) * pixelsToValue);
    if (onChange)
        onChange ((float) juce::roundToInt (v));
}

void StepVisualBase::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void StepVisualBase::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (const float step = wheelStep (wheel); step != 0.0f && onChange)
        onChange (juce::jlimit (minimum, maximum, value + step));
}

// Hands keys to the entry box, so arrows and typed digits work on the picture as they do on the
// box. Without one the key is passed on.
bool StepVisualBase::keyPressed (const juce::KeyPress& key)
{
    return entryBox != nullptr && entryBox->keyPressed (key);
}

// Closes a fifth of the remaining gap per tick: from 0 toward 10 it shows 2, 3.6, 4.88. It stops
// once the gap is within `settleDistance`, and the repaints stop with it.
void StepVisualBase::moveShown()
{
    if (std::abs (shown - value) > settleDistance)
        shown += (value - shown) * 0.2f;
}

void StepVisualBase::timerCallback()
{
    moveShown();
    // Sixty repaints a second of a picture that did not move would cost every idle editor
    // its share of the message thread: only a `shown` that moved (by the animation or by a
    // write from outside) is drawn again.
    if (shown != paintedShown)
    {
        paintedShown = shown;
        repaint();
    }
}

void Editor::OffsetUI::moveShown()
{
    // The offset is a circle of 16, so a gap above 8 is shorter the other way round. With `value`
    // 15 and `shown` 1, `shown` becomes 17, eases to 16.7 and is wrapped below to 0.7, moving
    // backward past zero instead of through 14 steps.
    if (std::abs (value - shown) > 8.0f)
        shown += value > shown ? 16.0f : -16.0f;
    if (std::abs (value - shown) > 0.001f)
    {
        shown += (value - shown) * 0.15f;
        if (shown < 0.0f)
            shown += 16.0f;
        else if (shown >= 16.0f)
            shown -= 16.0f;
    }
}

void Editor::StepsUI::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float d = 0.22f * juce::jmin (w, h);
    const juce::Point<float> positions[] = { { 0.32f, 0.32f }, { 0.68f, 0.32f }, { 0.32f, 0.68f }, { 0.68f, 0.68f } };
    for (int i = 0; i < 4; ++i)
    {
        const juce::Point<float> centre { positions[i].x * w, positions[i].y * h };
        g.setColour (accentColour.withAlpha (0.3f));
        strokeRing (g, centre, d, 1.5f);
        // Each ring stands for four steps and fills in turn, left to right and top to bottom. At 6
        // the fractions are 1, 0.5, 0 and 0, the bright ring growing in diameter inside the faint
        // one.
        const float f = juce::jlimit (0.0f, 1.0f, 0.25f * shown - (float) i);
        if (f > 0.0f)
        {
            g.setColour (accentColour);
            strokeRing (g, centre, d * f, 1.5f);
        }
    }
}

void Editor::OffsetUI::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float big = 0.25f * w;
    // Maps the 16 offsets onto a circle of three rings.
    const float p = shown * 3.0f / 16.0f;
    g.setColour (accentColour);
    for (int i = 0; i < 3; ++i)
    {
        // The distance is taken around that circle, so the first and last ring are neighbours. At
        // `shown` 15, p is 2.81: the first ring is 0.19 away and drawn at 0.925 of full size, the
        // last is 0.81 away and drawn at 0.675.
        float t = std::abs ((float) i - p);
        if (t > 1.5f)
            t = 3.0f - t;
        const float diameter = 0.6f * big + juce::jmax (0.0f, 1.0f - t) * 0.4f * big;
        strokeRing (g, { (0.25f + 0.25f * (float) i) * w, 0.5f * h }, diameter, 1.5f);
    }
}

void Editor::AccentUI::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float c = 0.24f * w;
    // Both rings move the same distance from the centre in opposite directions: they coincide at 0
    // and stand 0.35 h away at 100. A negative value swaps two equal rings, so it looks the same
    // as its positive.
    const float offset = (shown / 100.0f) * 0.35f * h;
    g.setColour (accentColour);
    strokeRing (g, { 0.5f * w, 0.5f * h - offset }, c, 1.5f);
    strokeRing (g, { 0.5f * w, 0.5f * h + offset }, c, 1.5f);
}

void Editor::GateUI::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float c = 0.25f * w;
    const juce::Point<float> centre { 0.5f * w, 0.5f * h };
    g.setColour (accentColour);
    // Up to 100 an ellipse widens to a full circle; above that the circle stretches into a pill.
    // At exactly 100 both forms are c by c, so the picture does not jump.
    if (shown <= 100.0f)
    {
        const float d = (shown / 100.0f) * c;
        // The 1.5 pixel floor keeps a thin upright line in view at 0, where the width would
        // vanish.
        g.drawEllipse (juce::Rectangle<float> (juce::jmax (d, 1.5f), c).withCentre (centre), 1.5f);
    }
    else
    {
        // With w = 40, c is 10: 150 gives a width of 18 and 200 gives 26. The corner radius of c /
        // 2 keeps the ends half circles.
        const float width = c + (shown - 100.0f) / 100.0f * 0.4f * w;
        g.drawRoundedRectangle (juce::Rectangle<float> (width, c).withCentre (centre), c / 2.0f, 1.5f);
    }
}
