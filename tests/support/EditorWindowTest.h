#pragma once

// Quirn's editor in a desktop window of its own under the test's X server (started when DISPLAY
// is unset), with a home folder of its own; at the end, no X error the test did not provoke.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/X11Session.h"

#include <memory>

namespace quirntest
{
/** A press and release of the left button at `where` in a window's own coordinates, through its
    peer as the X server would deliver them. */
inline void clickInWindow (juce::Component& window, juce::Point<int> where)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto pos = where.toFloat();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    juce::ModifierKeys::currentModifiers = left;
    peer->handleMouseEvent (source, pos, left, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    peer->handleMouseEvent (source, pos, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis() + 1);
}

struct EditorWindowTest : ::testing::Test
{
    XServer server;   // first: DISPLAY must be set before the framework's first X call
    // Counted from here: the count is the process's, and an earlier test in the same program may
    // have provoked errors on purpose.
    const int errorsBefore = quirnhost::X11Session::errorCount();
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<NewProjectAudioProcessorEditor> editor;

    /** A processor reading the home's settings as they are now, and its editor shown and focused. */
    void openEditor()
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        processor = std::make_unique<NewProjectAudioProcessor>();
        editor.reset (dynamic_cast<NewProjectAudioProcessorEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        if (auto* peer = editor->getPeer())
            peer->grabFocus();
        pumpFor (50);
    }

    void closeEditor()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pumpFor (20);
    }

    void TearDown() override
    {
        closeEditor();
        processor.reset();
        pumpFor (10);
        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }
};
} // namespace quirntest
