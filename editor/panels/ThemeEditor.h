#pragma once

// The theme editor window, the rows of the theme dropdown and the delete confirmation.

#include "editor/PluginEditor.h"

/** One user theme in the theme dropdown: its name, and a cross at the right end that deletes it
    (after a confirmation). A click elsewhere on the row chooses the theme. */
class ThemeMenuRow : public juce::PopupMenu::CustomComponent
{
public:
    ThemeMenuRow (const juce::String& name, juce::Font font, bool isCurrent, std::function<void()> onDelete);
    ~ThemeMenuRow() override;

    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    /** The square at the right end of the row that holds the cross. */
    juce::Rectangle<int> deleteBox() const;

    juce::String name;
    juce::Font font;
    bool isCurrent = false;
    std::function<void()> onDelete;
};

/** The theme windows' alerts draw in the theme's colours with a look-and-feel of their own: the
    framework's default one belongs to every instance in the host process, so colours set there
    would leak into other editors and outlive this one. */
struct ThemeAlertLook
{
    // A base, so that it is built before the window and outlives it.
    juce::LookAndFeel_V4 alertLookAndFeel;
};

class ThemeAlert : private ThemeAlertLook, public juce::AlertWindow
{
public:
    ThemeAlert (const juce::String& title, const juce::String& message, juce::Colour primary, juce::Colour background,
                juce::Component* associated);
    ~ThemeAlert() override;

    juce::LookAndFeel& ownLookAndFeel() { return alertLookAndFeel; }
};

/** "Delete theme": Cancel (Escape) or Delete (Return). */
class ThemeDeleteAlert : public ThemeAlert
{
public:
    ThemeDeleteAlert (const juce::String& themeName, juce::Colour primary, juce::Colour background,
                      juce::Component* associated);
};

/** "Theme not saved": the list of the user's themes is full. OK (Return or Escape). */
class ThemeListFullAlert : public ThemeAlert
{
public:
    ThemeListFullAlert (juce::Colour primary, juce::Colour background, juce::Component* associated);
};

/** The content of the theme editor window: a name, three colour swatches with a colour picker
    for the chosen one, and Save and Cancel. Every change of colour is previewed on the editor. */
class NewProjectAudioProcessorEditor::ThemeEditor : public juce::Component, public juce::ChangeListener
{
public:
    explicit ThemeEditor (NewProjectAudioProcessorEditor& owner);
    ~ThemeEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Save: the working colours become a user theme and the current one. Otherwise the preview
        is reverted. Either way the window closes after the current event. */
    void dismiss (bool save);
    void selectSwatch (int index);

    NewProjectAudioProcessorEditor* owner = nullptr;
    juce::Rectangle<int> saveArea, cancelArea;
    juce::Colour workingColours[3];
    int selectedSwatch = 0;
    juce::TextEditor nameEditor;
    std::unique_ptr<juce::ColourSelector> colourSelector;

    /** Longest theme name the field takes; longer names are cut when read from the file. */
    static constexpr int maxNameLength = 64;

private:
    void makeColourSelector();
    void followWorkingColours();

    bool dismissed = false;
};

/** The window of the theme editor: a close button only, always on top of the plug-in. */
class NewProjectAudioProcessorEditor::ThemeWindow : public juce::DocumentWindow
{
public:
    ThemeWindow (NewProjectAudioProcessorEditor& owner, juce::Colour background);
    void closeButtonPressed() override;

    NewProjectAudioProcessorEditor* owner = nullptr;
};
