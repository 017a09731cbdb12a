#include "editor/ClickKeyboard.h"

using Editor = NewProjectAudioProcessorEditor;

Editor::ClickKeyboard::ClickKeyboard (NewProjectAudioProcessorEditor& owner) : editor (owner)
{
    editor.addMouseListener (this, true);
}

Editor::ClickKeyboard::~ClickKeyboard()
{
    cancelPendingUpdate();
    releaseFormerFocus();
    editor.removeMouseListener (this);
}

juce::Component* Editor::ClickKeyboard::firstStop() const
{
    const auto traverser = editor.createKeyboardFocusTraverser();
    return traverser != nullptr ? traverser->getDefaultComponent (&editor) : nullptr;
}

void Editor::ClickKeyboard::mouseDown (const juce::MouseEvent& e)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return;

    releaseFormerFocus();
    auto* pressed = e.originalComponent;
    const bool background = pressed == &editor;

    if (peer->isFocused())
    {
        // The window has the focus, so the framework has made the click's keyboard moves; on a
        // click on the background, which leaves the keyboard where it was, it goes to the first
        // stop. A focus-in due (the window has only just got the focus) is handled before the
        // update that lets the component held back take the keyboard again: the server sent it
        // before answering whether the window has the focus, and the framework handles the X
        // events read with an answer before the next message.
        pressedUnfocused = nullptr;
        backgroundPressedUnfocused = false;
        if (background)
            if (auto* first = firstStop())
                first->grabKeyboardFocus();
        holdBackFormerFocus();
        triggerAsyncUpdate();
    }
    else
    {
        // The framework dropped every keyboard move of the click: they are made when the focus
        // comes. The component held back meanwhile, they start where those of a click that takes
        // the focus start (the first stop).
        cancelPendingUpdate();
        pressedUnfocused = background ? nullptr : pressed;
        backgroundPressedUnfocused = background;
        holdBackFormerFocus();
    }
}

void Editor::ClickKeyboard::keyboardArrived()
{
    if (pressedUnfocused == nullptr && ! backgroundPressedUnfocused)
        return;

    // A press in progress makes its own moves, and mouseDown then takes over from here.
    auto* peer = editor.getPeer();
    if (peer == nullptr || ! peer->isFocused() || juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
        return;

    // The window's focus has come since a press made while it lacked it: the keyboard goes where
    // that press would have put it, by the framework's rule for a component asked for the
    // keyboard: the component itself when it takes the keyboard (a press on a drawer cell has
    // made the drawer take it), else where its focus traverser points (a step column's box
    // points to its column), else where its parent puts it.
    auto* target = backgroundPressedUnfocused ? firstStop() : pressedUnfocused.getComponent();
    pressedUnfocused = nullptr;
    backgroundPressedUnfocused = false;
    releaseFormerFocus();
    if (target != nullptr && target->isShowing())
        target->grabKeyboardFocus();
}

void Editor::ClickKeyboard::holdBackFormerFocus()
{
    auto* peer = editor.getPeer();
    auto* former = peer != nullptr ? peer->getLastFocusedSubcomponent() : nullptr;
    if (former == nullptr || former == juce::Component::getCurrentlyFocusedComponent()
        || ! editor.isParentOf (former) || ! former->getWantsKeyboardFocus())
        return;

    // Only until the focus-in due has been handled: the framework gives the keyboard back only to
    // a component that wants it, and otherwise leaves it where it is (on the first stop when the
    // window had none).
    former->setWantsKeyboardFocus (false);
    heldBack = former;
}

void Editor::ClickKeyboard::releaseFormerFocus()
{
    if (auto* former = heldBack.getComponent())
        former->setWantsKeyboardFocus (true);
    heldBack = nullptr;
}

void Editor::ClickKeyboard::handleAsyncUpdate()
{
    releaseFormerFocus();
}

//==================================================================================================
void Editor::focusOfChildComponentChanged (FocusChangeType)
{
    if (clickKeyboard != nullptr && hasKeyboardFocus (true))
        clickKeyboard->keyboardArrived();
}
