#pragma once

// Where the keyboard goes after a click in the editor's window.

#include "editor/PluginEditor.h"

/** A click gives the keyboard to what it clicked, however and whenever the window gets the input
    focus: to the control clicked, as its own press handling chose (a step column's box gives it
    to its column, a drawer cell to the drawer), and a click on the background to the first stop.

    On X11 the framework moves the keyboard only while the X server says the window has the
    focus, and when the window's focus-in arrives it gives the keyboard back to the component that
    had it when the window last lost the focus, even when a click since chose another (a control
    hidden behind the drawer, say). A click in a window that gets the focus only later (a host's
    window had it, and hands it over after the click) has its keyboard moves dropped altogether.

    So this sees every press in the editor after the component pressed has handled it. It keeps
    the component a focus-in would give the keyboard back to from taking it until the focus-in due
    has been handled, and when the window lacked the focus at the press, it makes the press's
    keyboard moves itself once the focus comes. A focus-in with no click before it is left to the
    framework. */
class NewProjectAudioProcessorEditor::ClickKeyboard final : public juce::MouseListener, private juce::AsyncUpdater
{
public:
    explicit ClickKeyboard (NewProjectAudioProcessorEditor& owner);
    ~ClickKeyboard() override;

    /** A press anywhere in the editor, after the component pressed has handled it. */
    void mouseDown (const juce::MouseEvent&) override;

    /** The keyboard has just come into the editor from outside it. */
    void keyboardArrived();

private:
    void handleAsyncUpdate() override;

    /** The stop Tab starts from: where a click on the background puts the keyboard. */
    juce::Component* firstStop() const;
    /** Keeps the component the window's next focus-in would give the keyboard back to from
        taking it, when that is not where the keyboard is now. */
    void holdBackFormerFocus();
    void releaseFormerFocus();

    NewProjectAudioProcessorEditor& editor;

    // A press made while the window lacked the focus, whose keyboard moves were dropped: the
    // component pressed, or the background.
    juce::Component::SafePointer<juce::Component> pressedUnfocused;
    bool backgroundPressedUnfocused = false;

    // The component held back from the window's next focus-in.
    juce::Component::SafePointer<juce::Component> heldBack;

    JUCE_DECLARE_NON_COPYABLE (ClickKeyboard)
};
