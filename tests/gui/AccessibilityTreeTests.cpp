// The editor's accessibility tree as a screen reader would walk it, under a real X server: the
// editor on the desktop, its handler's children in focus order, each element's role, title,
// spoken value and press. On Linux no screen reader sees this tree (the framework has no bridge
// there), so the tree itself is what these tests prove.

#include <gtest/gtest.h>   // before JUCE: the X11 headers JUCE pulls in define macros gtest uses as names

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "tests/support/XServer.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <functional>
#include <thread>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using Role = juce::AccessibilityRole;

using quirntest::pump;

/** One element as a screen reader meets it. */
struct Element
{
    Role role;
    juce::String title;
    juce::String value;   // the spoken value; empty without a value interface
    bool press = false;
    juce::Component* component = nullptr;
    bool hasValue = false;

    /** What a reader says for it first: its title, or for an untitled value the value. */
    juce::String spoken() const { return title.isNotEmpty() ? title : value; }
};

std::vector<Element> walk (juce::Component& editor)
{
    std::vector<Element> list;
    auto* root = editor.getAccessibilityHandler();
    if (root == nullptr)
        return list;
    for (auto* handler : root->getChildren())
    {
        Element e { handler->getRole(), handler->getTitle(), {}, false, &handler->getComponent() };
        if (auto* value = handler->getValueInterface())
        {
            e.value = value->getCurrentValueAsString();
            e.hasValue = true;
        }
        e.press = handler->getActions().contains (juce::AccessibilityActionType::press);
        list.push_back (e);
    }
    return list;
}

std::string describe (const std::vector<Element>& list)
{
    std::string s;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const juce::Component* component = list[i].component;
        s += std::to_string (i) + ": role " + std::to_string ((int) list[i].role) + " \"" + list[i].title.toStdString()
           + "\" \"" + list[i].value.toStdString() + "\"" + (list[i].press ? " press" : "") + " "
           + (component != nullptr ? typeid (*component).name() : "") + "\n";
    }
    return s;
}

//==================================================================================================
// The expected tree, in one place. A spoken text ending in "*" is matched as a prefix: what
// follows depends on the pattern or the defaults, not on the layer.
struct Expected
{
    Role role;
    juce::String spoken;
    bool press;
};

void addStops (std::vector<Expected>& t, bool counterpoint)
{
    const auto slider = Role::slider, toggle = Role::toggleButton, button = Role::button;
    t.push_back ({ button, "Generate", true });
    t.push_back ({ button, "Export MIDI", true });
    t.push_back ({ slider, counterpoint ? "Mode, Counterpoint" : "Mode, Algo", false });
    t.push_back ({ slider, "Type, *", false });
    t.push_back ({ slider, "Density, *", false });
    for (auto* name : { "Step Count, *", "Offset, *", "Accent, *", "Gate, *" })
        t.push_back ({ slider, name, false });
    if (! counterpoint)   // Counterpoint hides the root and the MIDI input switch
        t.push_back ({ slider, "Root note, *", false });
    if (counterpoint)
    {
        // Focus order 13 is shared; equal orders go by position: weight, harmonic density, transpose.
        t.push_back ({ slider, "Weight, *", false });
        t.push_back ({ slider, "Harmonic density, *", false });
        t.push_back ({ slider, "Transpose, *", false });
    }
    else
    {
        t.push_back ({ toggle, "Scale enable, *", true });
        t.push_back ({ slider, "Scale, *", false });
        t.push_back ({ slider, "Transpose, *", false });
    }
    t.push_back ({ slider, "Clock, Pattern", false });
    t.push_back ({ slider, "Division, *", false });
    t.push_back ({ slider, "Polymeter Reset, *", false });
    t.push_back ({ slider, "Direction, *", false });
    t.push_back ({ slider, "Swing, *", false });
    // Focus order 19, the tie switch, is parked off the canvas by the layout (the settings drawer
    // carries the tie switch), and elements outside the window are not in the tree.
    for (auto* name : { "Randomize notes, *", "Randomize accent, *", "Randomize gate, *", "Randomize octave, *" })
        t.push_back ({ toggle, name, true });
    for (auto* name : { "Randomize Quirn voice, *", "Randomize Chords voice, *", "Randomize Bass voice, *" })
        t.push_back ({ toggle, name, true });
}

void addLayers (std::vector<Expected>& t)
{
    const auto slider = Role::slider, toggle = Role::toggleButton, button = Role::button;

    const char* kinds[] = { "note", "velocity", "gate", "octave" };
    for (int i = 0; i < 64; ++i)
        t.push_back ({ slider, "Step " + juce::String (i / 4 + 1) + " " + kinds[i % 4] + ", *", false });

    t.push_back ({ toggle, "Auto generate, *", true });
    for (auto* name : { "Auto generate division, *", "Step jitter, *", "Octave low, *", "Octave high, *" })
        t.push_back ({ slider, name, false });

    const char* targets[] = { "Type", "Density", "Steps", "Offset", "Accent",
                              "Gate", "Root", "Scale", "Weight", "Harmonic density" };
    const char* sources[] = { "LFO 1", "LFO 2", "aftertouch", "velocity" };
    for (auto* target : targets)
        for (auto* source : sources)
            t.push_back ({ slider, juce::String (target) + " from " + source + ", zero", false });

    for (auto* lfo : { "LFO 1", "LFO 2" })
    {
        const juce::String p (lfo);
        t.push_back ({ slider, p + " wave, *", false });
        t.push_back ({ slider, p + " division, *", false });
        t.push_back ({ slider, p + " rate, *", false });
        t.push_back ({ slider, p + " shape, *", false });
        t.push_back ({ toggle, p + " sync, *", true });
        t.push_back ({ toggle, p + " retrigger, *", true });
        t.push_back ({ slider, p + " step select, *", false });
        t.push_back ({ slider, p + " step value, *", false });
    }

    t.push_back ({ slider, "Preset bank, 1", false });
    const char* words[] = { "store", "recall", "copy", "paste", "clear" };
    for (int i = 0; i < 80; ++i)
        t.push_back ({ button, "Slot " + juce::String (i / 5 + 1) + " " + words[i % 5] + ", empty", true });

    for (auto* name : { "Control surface type, *", "Control surface device, *", "Control surface connect, *" })
        t.push_back ({ slider, name, false });
    t.push_back ({ button, "Rescan control surface devices", true });
    for (auto* name : { "Grid rotation, *", "Grid variable brightness, *", "Grid background level, *",
                        "MIDI output device, *" })
        t.push_back ({ slider, name, false });
    for (auto* line : { "Quirn A", "Quirn B", "Chords", "Bass" })
    {
        t.push_back ({ slider, juce::String (line) + " output channel, *", false });
        t.push_back ({ slider, juce::String (line) + " transpose, *", false });
        t.push_back ({ toggle, juce::String (line) + " mute, *", true });
    }
    for (auto* name : { "CC on Slide, *", "Slide CC number, *", "MIDI output channel, *", "Octave low, *",
                        "Octave high, *" })
        t.push_back ({ slider, name, false });
}

/** The children without a focus order, by their place on the canvas. */
void addUnordered (std::vector<Expected>& t, bool counterpoint)
{
    const auto button = Role::button;
    t.push_back ({ Role::unspecified, "", false });   // the framework's resize corner
    if (! counterpoint)
        t.push_back ({ Role::toggleButton, "MIDI input, *", true });
    t.push_back ({ button, "Settings", true });
    t.push_back ({ button, "Sequencer section, closed", true });
    t.push_back ({ button, "Modulation panel, closed", true });
    t.push_back ({ button, "Slots panel, closed", true });
}

std::vector<Expected> expectedTree (bool counterpoint)
{
    std::vector<Expected> t;
    addStops (t, counterpoint);
    addLayers (t);
    addUnordered (t, counterpoint);
    return t;
}

bool matches (const Element& e, const Expected& x)
{
    if (e.role != x.role || e.press != x.press)
        return false;
    const auto spoken = e.spoken();
    return x.spoken.endsWith ("*") ? spoken.startsWith (x.spoken.dropLastCharacters (1)) : spoken == x.spoken;
}

void expectTree (const std::vector<Element>& actual, const std::vector<Expected>& expected)
{
    const auto size = std::min (actual.size(), expected.size());
    bool same = actual.size() == expected.size();
    for (size_t i = 0; i < size; ++i)
    {
        EXPECT_TRUE (matches (actual[i], expected[i]))
            << "element " << i << ": expected \"" << expected[i].spoken << "\" role " << (int) expected[i].role
            << ", got \"" << actual[i].spoken() << "\" role " << (int) actual[i].role;
        same = same && matches (actual[i], expected[i]);
    }
    EXPECT_EQ (actual.size(), expected.size());
    if (! same)
        ADD_FAILURE() << "the tree walked:\n" << describe (actual);
}

//==================================================================================================
/** Records what would reach a screen reader besides the tree: announcements and title refreshes. */
struct Heard : QuirnA11y::Observer
{
    std::vector<juce::String> announcements;
    int titleRefreshes = 0;
    void announced (juce::Component&, const juce::String& text) override { announcements.push_back (text); }
    void titleChanged (juce::Component&) override { ++titleRefreshes; }
    void clear() { announcements.clear(); titleRefreshes = 0; }
};

struct AccessibilityTree : ::testing::Test
{
    quirntest::XServer server;
    // Counted from here: the count is the process's, and an earlier test in the same program may
    // have provoked errors on purpose.
    const int errorsBefore = quirnhost::X11Session::errorCount();
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirntest::ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor;
    std::unique_ptr<Editor> editor;
    Heard heard;

    void SetUp() override
    {
        ASSERT_TRUE (server.isOpen()) << server.problem();
        processor = std::make_unique<NewProjectAudioProcessor>();
        QuirnA11y::setObserver (&heard);
    }

    void open()
    {
        editor.reset (dynamic_cast<Editor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (50);
    }

    void close()
    {
        if (editor == nullptr)
            return;
        juce::PopupMenu::dismissAllActiveMenus();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        pump();
    }

    void setParam (const juce::String& id, float value)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AccessibilityHandler& handlerOf (juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        if (handler == nullptr)
            throw std::runtime_error ("no handler");
        return *handler;
    }

    void TearDown() override
    {
        close();
        QuirnA11y::setObserver (nullptr);
        processor.reset();
        pump();
        EXPECT_EQ (quirnhost::X11Session::errorCount(), errorsBefore);
    }
};

TEST_F (AccessibilityTree, EveryElementIsInPlaceAtEveryScale)
{
    open();
    const auto first = walk (*editor);
    expectTree (first, expectedTree (false));

    for (auto& e : first)
    {
        if (e.hasValue || e.press)
        {
            EXPECT_TRUE (e.spoken().isNotEmpty()) << describe ({ e });
        }
    }

    // No plain framework widget outside the layers has a handler of its own.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (child == editor->sequencerA11y.get() || child == editor->modMatrixA11y.get()
                || child == editor->lfoA11y.get() || child == editor->genParamsA11y.get()
                || child == editor->slotsA11y.get() || child == editor->settingsA11y.get()
                || dynamic_cast<Editor::A11yToggle*> (child) != nullptr)
                continue;
            const bool plain = dynamic_cast<juce::Label*> (child) != nullptr || dynamic_cast<juce::Slider*> (child) != nullptr
                            || dynamic_cast<juce::ToggleButton*> (child) != nullptr
                            || ((dynamic_cast<juce::ComboBox*> (child) != nullptr
                                 || dynamic_cast<juce::TextEditor*> (child) != nullptr)
                                && child->getTitle().isEmpty());
            if (plain)
            {
                EXPECT_EQ (child->getAccessibilityHandler(), nullptr) << child->getName() << " " << typeid (*child).name();
            }
            check (*child);
        }
    };
    check (*editor);

    // The same list whatever the window's size: scaled, and letter-boxed both ways.
    const std::pair<int, int> sizes[] = { { 366, 146 }, { 732, 291 }, { 1464, 582 }, { 1200, 291 }, { 500, 600 } };
    for (auto [w, h] : sizes)
    {
        SCOPED_TRACE (std::to_string (w) + " x " + std::to_string (h));
        editor->setSize (w, h);
        pump (20);
        expectTree (walk (*editor), expectedTree (false));
    }
}

TEST_F (AccessibilityTree, CounterpointModeShowsTheBalanceAndTheVoiceControls)
{
    setParam ("mode", 3.0f);
    processor->engineSettings.mode = 3;
    open();
    expectTree (walk (*editor), expectedTree (true));
}

TEST_F (AccessibilityTree, SlotActionsAnnounceTheirResultAndRenewTheTitles)
{
    open();
    auto& layer = *editor->slotsA11y;
    auto press = [&] (int slot, int kind)
    {
        heard.clear();
        handlerOf (*layer.actions[(size_t) (slot * 5 + kind)]).getActions().invoke (juce::AccessibilityActionType::press);
        pump();
    };
    auto title = [&] (int slot, int kind) { return handlerOf (*layer.actions[(size_t) (slot * 5 + kind)]).getTitle(); };
    enum { store, recall, copy, paste, clear };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<juce::String> announced;
        bool refreshed;
    };
    const Case cases[] = {
        { "recall of an empty slot", [&] { press (6, recall); }, { "Slot 7 empty, cannot recall" }, false },
        { "copy of an empty slot", [&] { press (6, copy); }, { "Slot 7 empty, nothing to copy" }, false },
        { "paste with no clipboard", [&] { press (2, paste); }, { "Clipboard empty, nothing to paste" }, false },
        { "clear of an empty slot", [&] { press (0, clear); }, { "Slot 1 already empty" }, false },
        { "store", [&] { press (4, store); }, { "Slot 5 stored" }, true },
        { "recall of a filled slot", [&] { press (4, recall); }, { "Slot 5 recalled" }, true },
        { "copy of a filled slot", [&] { press (4, copy); }, { "Slot 5 copied" }, true },
        { "paste with a clipboard", [&] { press (8, paste); }, { "Pasted into slot 9" }, true },
        { "clear of a filled slot", [&] { press (8, clear); }, { "Slot 9 cleared" }, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        EXPECT_EQ (heard.announcements, c.announced);
        EXPECT_EQ (heard.titleRefreshes, c.refreshed ? 80 : 0);
    }
    EXPECT_EQ (title (4, recall), "Slot 5 recall, filled");
    EXPECT_EQ (title (8, store), "Slot 9 store, empty");
    EXPECT_TRUE (processor->isSlotOccupied (0, 4));

    // Bank 2, set from the host: every title renews, and the actions address bank index 1.
    heard.clear();
    std::thread ([this] { setParam ("slotBank", 2.0f); }).join();
    pump (20);
    EXPECT_EQ (heard.titleRefreshes, 80);
    EXPECT_EQ (title (4, recall), "Slot 5 recall, empty");
    press (4, store);
    EXPECT_TRUE (processor->isSlotOccupied (1, 4));
    EXPECT_EQ (heard.announcements, std::vector<juce::String> { "Slot 5 stored" });
    EXPECT_EQ (title (4, copy), "Slot 5 copy, filled");
}

TEST_F (AccessibilityTree, PressesFlipTheirParametersAndTitles)
{
    open();
    // A randomise toggle: the framework's own press is asynchronous.
    auto& notes = *editor->accessibilityToggles[0];
    const bool before = notes.getToggleState();
    handlerOf (notes).getActions().invoke (juce::AccessibilityActionType::press);
    pump (20);
    EXPECT_NE (notes.getToggleState(), before);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("randomizeNotes")->load() > 0.5f, ! before);
    EXPECT_EQ (handlerOf (notes).getTitle(), juce::String ("Randomize notes, ") + (before ? "off" : "on"));

    // A settings mute and the MIDI input switch.
    auto& mute = *editor->settingsA11y->proxies[12];   // Quirn B
    handlerOf (mute).getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (processor->parameters.getRawParameterValue ("cpMute1")->load(), 1.0f);
    EXPECT_EQ (handlerOf (mute).getTitle(), "Quirn B mute, on");

    auto& piano = *editor->pianoToggle;
    const bool input = processor->parameters.getRawParameterValue ("midiInputEnabled")->load() > 0.5f;
    handlerOf (piano).getActions().invoke (juce::AccessibilityActionType::press);
    pump();
    EXPECT_EQ (processor->parameters.getRawParameterValue ("midiInputEnabled")->load() > 0.5f, ! input);

    // Generate raises the request counter.
    const int requests = processor->generateRequestCount.load();
    handlerOf (*editor->face).getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (processor->generateRequestCount.load(), requests + 1);

    // A handler replaced by the theme pass still speaks and presses (nothing holds the old one).
    editor->applyTheme (2);
    handlerOf (*editor->slotsA11y->actions[0]).getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_TRUE (processor->isSlotOccupied (0, 0));
}

TEST_F (AccessibilityTree, TabWalksTheStopsAndClicksReachTheControlsBeneath)
{
    open();
    std::vector<juce::Component*> expected { editor->face.get(), editor->midiDrag.get(), editor->modeDropDown.get(),
                                             editor->typeDial.get(), editor->densityDial.get(), editor->stepsTwin.get(),
                                             editor->offsetTwin.get(), editor->accentTwin.get(), editor->gateTwin.get(),
                                             editor->rootBox.get(), editor->scaleToggle.get(),
                                             editor->scaleDropDown.get(), editor->transposeBox.get(),
                                             editor->clockModeDropDown.get(), editor->beatDivisionDropDown.get(),
                                             editor->polyDropDown.get(), editor->directionDropDown.get(),
                                             editor->swingBox.get(), editor->tieToggle.get() };
    for (auto& toggle : editor->accessibilityToggles)
        expected.push_back (toggle.get());
    expected.push_back (editor->sequencerA11y->cells[0].get());
    for (auto* element : editor->genParamsA11y->focusList)
        expected.push_back (element);
    expected.push_back (editor->modMatrixA11y->cells[0].get());
    for (auto* element : editor->lfoA11y->focusList)
        if (element->getWantsKeyboardFocus())
            expected.push_back (element);
    expected.push_back (editor->slotsA11y->bankProxy.get());
    expected.push_back (editor->slotsA11y->actions[0].get());
    for (size_t i = 0; i < editor->settingsA11y->proxies.size(); ++i)
    {
        if (i == 3)
            expected.push_back (editor->settingsA11y->rescanElement.get());
        expected.push_back (editor->settingsA11y->proxies[i].get());
    }

    auto traverser = editor->createKeyboardFocusTraverser();
    std::vector<juce::Component*> stops;
    for (auto* c = traverser->getDefaultComponent (editor.get()); c != nullptr && stops.size() < 300;
         c = traverser->getNextComponent (c))
        stops.push_back (c);
    ASSERT_FALSE (stops.empty());
    EXPECT_EQ (stops.front(), editor->face.get());
    EXPECT_EQ (stops, expected) << stops.size() << " stops, " << expected.size() << " expected";

    // The layers lie over the top of the canvas, yet a click there reaches the control beneath.
    for (auto* control : { (juce::Component*) editor->modeDropDown.get(), (juce::Component*) editor->pianoToggle.get() })
    {
        const auto centre = editor->getLocalArea (control, control->getLocalBounds()).getCentre();
        auto* hit = editor->getComponentAt (centre);
        EXPECT_TRUE (hit == control || control->isParentOf (hit)) << (hit != nullptr ? typeid (*hit).name() : "none");
    }
    const auto top = editor->getLocalArea (editor->sequencerA11y.get(), editor->sequencerA11y->getLocalBounds()).getCentre();
    auto* hit = editor->getComponentAt (top);
    EXPECT_EQ (dynamic_cast<QuirnA11y::ProxySlider*> (hit), nullptr);
}
} // namespace
