// The menus of the modulation and slots panels, shown for real under an X server: opened by a
// click through the window's peer, picked with the keyboard as a user would, dismissed, and left
// to close after the component they were opened for has gone.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "core/PluginProcessor.h"
#include "editor/panels/Panels.h"
#include "tests/support/MessagePump.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tools/host/X11Session.h"

#include <functional>

namespace
{
using Editor = NewProjectAudioProcessorEditor;

using quirntest::pumpFor;
using quirntest::pumpUntil;

/** A press and release at a point of `c`, through its window's peer. */
void click (juce::Component& c, juce::Point<int> local, bool rightButton = false)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto position = peer->globalToLocal (c.localPointToGlobal (local).toFloat());
    const juce::ModifierKeys button (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                 : juce::ModifierKeys::leftButtonModifier);
    const auto send = [&] (juce::ModifierKeys mods)
    {
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    send (button);
    send ({});
}

/** The open menu: the modal component, once it is there. */
juce::Component* openMenu()
{
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000);
    return juce::Component::getCurrentlyModalComponent();
}

/** Keys to the open menu, then the loop runs until it has closed and its result is delivered. */
void pressKeys (std::initializer_list<int> keys)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << "no menu open";
    for (int key : keys)
        menu->keyPressed (juce::KeyPress (key));
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
    pumpFor (30);
}

/** Down `itemPosition` times (the first Down reaches the first enabled item), then Return. */
void choose (int itemPosition)
{
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr) << "no menu open";
    for (int i = 0; i < itemPosition; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
    pumpFor (30);
}

void focus (juce::Component& window)
{
    window.toFront (true);
    if (auto* peer = window.getPeer())
        peer->grabFocus();
    pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    pumpFor (30);
}

struct PanelMenus : ::testing::Test
{
    quirntest::XServer server;   // first: JUCE must find the server and its atoms
    // Counted from here: the count is the process's, and an earlier test in the same program may
    // have provoked errors on purpose.
    const int errorsBefore = quirnhost::X11Session::errorCount();
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<Editor> editor;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        processor = std::make_unique<NewProjectAudioProcessor>();
        // The pointer stays in a corner, away from every menu: menus follow the real pointer.
        juce::Desktop::setMousePosition ({ 1270, 1010 });
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (20);
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pumpFor (20);
        processor.reset();
        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }

    void setParam (const juce::String& id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    /** The editor in a window of its own, Mod and Slots sections open, focused. */
    void openEditor()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->requestedModPanel = editor->requestedSlotsPanel = true;
        editor->updateLayoutHeight();
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        focus (*editor);
        ASSERT_TRUE (editor->modPanel->isShowing());
        ASSERT_TRUE (editor->slotsPanel->isShowing());
    }
};

TEST_F (PanelMenus, TheWaveMenuSelectsAWaveAndADismissedOneChangesNothing)
{
    openEditor();
    auto& panel = *editor->modPanel;
    auto& selector = *panel.waveSelectors[0];
    ASSERT_EQ (raw ("lfo1Wave"), 0.0f);

    click (selector, { 10, 10 });
    choose (5);   // Sine, Ramp Up, Ramp Down, Triangle, Square
    EXPECT_TRUE (pumpUntil ([&] { return raw ("lfo1Wave") == 4.0f; }, 2000)) << raw ("lfo1Wave");
    EXPECT_EQ (selector.comboBox.getSelectedId(), 5);
    EXPECT_EQ (panel.lfoDisplays[0]->wave, 4);

    click (selector, { 10, 10 });
    pressKeys ({ juce::KeyPress::downKey, juce::KeyPress::escapeKey });
    pumpFor (50);
    EXPECT_EQ (raw ("lfo1Wave"), 4.0f);

    // "Sequencer" brings the step editor in place of the display.
    click (selector, { 10, 10 });
    choose (8);
    EXPECT_TRUE (pumpUntil ([&] { return raw ("lfo1Wave") == 7.0f; }, 2000));
    EXPECT_TRUE (panel.stepSequencers[0]->isVisible());
    EXPECT_FALSE (panel.lfoDisplays[0]->isVisible());
}

TEST_F (PanelMenus, ARightClickOnTheStepEditorOffersPresetsWithoutEditing)
{
    setParam ("lfo2Wave", 7.0f);
    openEditor();
    auto& steps = *editor->modPanel->stepSequencers[1];
    ASSERT_TRUE (steps.isShowing());

    float before[16];
    for (int i = 0; i < 16; ++i)
        before[i] = processor->lfoStepTable[1][i].load();

    click (steps, { 40, 10 }, true);
    ASSERT_NE (openMenu(), nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (processor->lfoStepTable[1][i].load(), before[i]) << "a right click edited step " << i;

    choose (3);   // Ramp up, Ramp down, Up down
    EXPECT_NEAR (processor->lfoStepTable[1][0].load(), -100.0f, 0.01f);
    EXPECT_NEAR (processor->lfoStepTable[1][3].load(), -14.29f, 0.01f);
    EXPECT_NEAR (processor->lfoStepTable[1][7].load(), 100.0f, 0.01f);
    EXPECT_NEAR (processor->lfoStepTable[1][8].load(), 100.0f, 0.01f);
    EXPECT_NEAR (processor->lfoStepTable[1][15].load(), -100.0f, 0.01f);

    // The next refresh shows the new values.
    editor->modPanel->refreshFromParameters();
    EXPECT_NEAR (steps.steps[3], -14.29f, 0.01f);
}

TEST_F (PanelMenus, TheSlotMenuOffersOnlyWhatTheSlotAllowsAndKeepsItsBank)
{
    openEditor();
    auto& slots = *editor->slotsPanel;
    slots.repaint();
    pumpUntil ([&] { return slots.slotRects.size() == 16; }, 2000);
    ASSERT_EQ (slots.slotRects.size(), 16);

    // An empty slot without a clipboard: Store is the only item the keys can reach.
    click (slots, slots.slotRects[3].getCentre(), true);
    choose (3);
    EXPECT_TRUE (processor->isSlotOccupied (0, 3));

    // Dismissed: nothing. Then Delete (Store, Copy, Delete: Paste is off without a clipboard).
    click (slots, slots.slotRects[3].getCentre(), true);
    pressKeys ({ juce::KeyPress::escapeKey });
    EXPECT_TRUE (processor->isSlotOccupied (0, 3));
    click (slots, slots.slotRects[3].getCentre(), true);
    choose (3);
    EXPECT_FALSE (processor->isSlotOccupied (0, 3));

    // The bank changes while the menu is open: the choice goes to the bank the menu was opened on.
    click (slots, slots.slotRects[5].getCentre(), true);
    ASSERT_NE (openMenu(), nullptr);
    slots.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                       slots.bankRects[2].getCentre().toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &slots, &slots, juce::Time::getCurrentTime(),
                                       slots.bankRects[2].getCentre().toFloat(), juce::Time::getCurrentTime(), 1, false));
    ASSERT_EQ (slots.bankShown.bank(), 2);
    choose (1);
    EXPECT_TRUE (processor->isSlotOccupied (0, 5));
    EXPECT_FALSE (processor->isSlotOccupied (2, 5));

    // A Store into a bank "slotBank" does not name sets "slotBank" to it first, so the host's
    // slot parameters name the slot stored.
    ASSERT_EQ (raw ("slotBank"), 1.0f);
    click (slots, slots.slotRects[9].getCentre(), true);
    choose (1);
    EXPECT_TRUE (processor->isSlotOccupied (2, 9));
    EXPECT_EQ (raw ("slotBank"), 3.0f);
    EXPECT_EQ (raw ("slotRecall"), 10.0f);
    EXPECT_EQ (slots.bankShown.bank(), 2);
}

TEST_F (PanelMenus, AMenuWhoseComponentIsGoneDoesNothing)
{
    juce::Component window;
    window.setBounds (0, 0, 760, 260);
    window.addToDesktop (0);
    window.setVisible (true);
    focus (window);

    // The slots panel: its menu would store into the slot it was opened for.
    {
        Editor::ShownSlotBank bankShown { *processor };
        auto slots = std::make_unique<Editor::SlotsPanel> (*processor, bankShown);
        slots->setBounds (10, 10, 712, 127);
        window.addAndMakeVisible (*slots);
        pumpUntil ([&] { return slots->slotRects.size() == 16; }, 2000);
        ASSERT_EQ (slots->slotRects.size(), 16);

        click (*slots, slots->slotRects[4].getCentre(), true);
        ASSERT_NE (openMenu(), nullptr);
        slots.reset();
        choose (1);
        EXPECT_FALSE (processor->isSlotOccupied (0, 4));
    }

    // The step editor: its menu would report a preset.
    {
        int reported = 0;
        auto steps = std::make_unique<Editor::LfoStepSequencer>();
        steps->onShape = [&reported] (int) { ++reported; };
        steps->setBounds (10, 10, 180, 120);
        window.addAndMakeVisible (*steps);
        click (*steps, { 30, 30 }, true);
        ASSERT_NE (openMenu(), nullptr);
        steps.reset();
        choose (1);
        EXPECT_EQ (reported, 0);
    }

    // The wave selector: its menu would select a wave in the combo box it no longer has.
    {
        int changes = 0;
        auto selector = std::make_unique<Editor::LfoWaveSelector>();
        selector->comboBox.onChange = [&changes] { ++changes; };
        selector->setBounds (10, 10, 44, 20);
        window.addAndMakeVisible (*selector);
        click (*selector, { 10, 10 });
        ASSERT_NE (openMenu(), nullptr);
        selector.reset();
        choose (2);
        EXPECT_EQ (changes, 0);
    }

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
} // namespace
