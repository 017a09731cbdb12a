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
#include <map>
#include <set>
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

Element elementOf (juce::AccessibilityHandler& handler)
{
    Element e { handler.getRole(), handler.getTitle(), {}, false, &handler.getComponent() };
    if (auto* value = handler.getValueInterface())
    {
        e.value = value->getCurrentValueAsString();
        e.hasValue = true;
    }
    e.press = handler.getActions().contains (juce::AccessibilityActionType::press);
    return e;
}

std::vector<Element> walk (juce::Component& editor)
{
    std::vector<Element> list;
    auto* root = editor.getAccessibilityHandler();
    if (root == nullptr)
        return list;
    for (auto* handler : root->getChildren())
        list.push_back (elementOf (*handler));
    return list;
}

/** Every element, depth first: the editor's list and whatever any element of it holds. */
std::vector<Element> walkWhole (juce::Component& editor)
{
    std::vector<Element> list;
    std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& parent)
    {
        for (auto* handler : parent.getChildren())
        {
            list.push_back (elementOf (*handler));
            visit (*handler);
        }
    };
    if (auto* root = editor.getAccessibilityHandler())
        visit (*root);
    return list;
}

/** The name a listener hears: what is spoken up to its first comma ("LFO 1 sync" of "LFO 1 sync, on"). */
juce::String nameOf (const Element& e)
{
    return e.spoken().upToFirstOccurrenceOf (", ", false, false);
}

const Element* find (const std::vector<Element>& list, const juce::Component* component)
{
    for (auto& e : list)
        if (e.component == component)
            return &e;
    return nullptr;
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

    float param (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    /** Opens the settings drawer, which opens every section and panel with it, and waits until
        it has slid in and shows its rows. */
    void openEverything()
    {
        editor->toggleSettings();
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (editor->settingsPanel->slidePosition > 0.0f && juce::Time::getMillisecondCounter() < deadline)
            pump (10);
        pump (20);
        ASSERT_EQ (editor->settingsPanel->slidePosition, 0.0f);
        ASSERT_TRUE (editor->modPanel->isShowing());
        ASSERT_TRUE (editor->slotsPanel->isShowing());
        ASSERT_TRUE (editor->sequencer->isShowing());
        ASSERT_TRUE (editor->settingsPanel->themeBox->isShowing());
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

    // Bank 2, set from the host: every title renews (on the editor's next tick), and the actions
    // address bank index 1.
    heard.clear();
    std::thread ([this] { setParam ("slotBank", 2.0f); }).join();
    quirntest::pumpUntil ([&] { return heard.titleRefreshes >= 80; });
    EXPECT_EQ (heard.titleRefreshes, 80);
    EXPECT_EQ (handlerOf (*layer.bankProxy).getValueInterface()->getCurrentValueAsString(), "Preset bank, 2");
    EXPECT_EQ (title (4, recall), "Slot 5 recall, empty");
    press (4, store);
    EXPECT_TRUE (processor->isSlotOccupied (1, 4));
    EXPECT_EQ (heard.announcements, std::vector<juce::String> { "Slot 5 stored" });
    EXPECT_EQ (title (4, copy), "Slot 5 copy, filled");

    // Bank 6, chosen through the preset bank: the same renewal at once, the panel shows it too,
    // and "slotBank" stays.
    heard.clear();
    handlerOf (*layer.bankProxy).getValueInterface()->setValue (6.0);
    EXPECT_EQ (heard.titleRefreshes, 80);
    EXPECT_EQ (editor->slotsPanel->bankShown.bank(), 5);
    EXPECT_EQ (param ("slotBank"), 2.0f);
    EXPECT_EQ (handlerOf (*layer.bankProxy).getValueInterface()->getCurrentValueAsString(), "Preset bank, 6");
    EXPECT_EQ (title (4, copy), "Slot 5 copy, empty");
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

//==================================================================================================
// With every section, panel and the settings drawer open, every element of the tree has a name a
// listener hears: the drawn controls of the modulation and slots panels included. Two layouts
// between them show every control the panels can show (the mode decides the matrix rows, the wave
// the LFO's picture or its step editor, sync its division or its rate).
TEST_F (AccessibilityTree, EveryElementIsNamedWithEverythingOpen)
{
    struct Layout
    {
        const char* what;
        int mode, clockMode;
        float wave[2];   // 7: the Sequencer wave, whose step editor replaces the picture
        bool sync[2];    // on: the division drop-down, off: the rate box
    };
    const Layout layouts[] = {
        { "Algo, LFO 1 on its steps and synced, LFO 2 free", 0, 0, { 7.0f, 0.0f }, { true, false } },
        { "Counterpoint on the LFO clock, LFO 1 free, LFO 2 on its steps and synced", 3, 2, { 0.0f, 7.0f },
          { false, true } },
    };

    for (auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        setParam ("mode", (float) layout.mode);
        processor->engineSettings.mode = layout.mode;
        setParam ("clockMode", (float) layout.clockMode);
        processor->engineSettings.clockMode = layout.clockMode;
        for (int n = 0; n < 2; ++n)
        {
            setParam ("lfo" + juce::String (n + 1) + "Wave", layout.wave[n]);
            setParam ("lfo" + juce::String (n + 1) + "Sync", layout.sync[n] ? 1.0f : 0.0f);
        }
        open();
        openEverything();
        const auto tree = walkWhole (*editor);

        std::vector<Element> unnamed;
        for (auto& e : tree)
            if (e.spoken().isEmpty())
                unnamed.push_back (e);
        EXPECT_TRUE (unnamed.empty()) << unnamed.size() << " elements without a name:\n" << describe (unnamed);

        // A few names, as a listener hears them; each element must be in the tree to be checked.
        auto& mod = *editor->modPanel;
        const bool cp = layout.mode == 3;
        const int stepped = layout.wave[0] == 7.0f ? 0 : 1, pictured = 1 - stepped;
        const int synced = layout.sync[0] ? 0 : 1, free = 1 - synced;
        const juce::String s (stepped + 1), y (synced + 1), f (free + 1);
        const auto slider = Role::slider, toggle = Role::toggleButton, none = Role::unspecified;
        const std::pair<juce::Component*, Expected> named[] = {
            { &mod, { none, "Modulation panel", false } },
            { editor->slotsPanel.get(), { none, "Slots panel", false } },
            { mod.cells[0].get(), { none, "Type from LFO 1", false } },
            { mod.cells[5 * 4 + 2].get(), { none, "Gate from aftertouch", false } },
            { cp ? mod.cells[9 * 4 + 3].get() : mod.cells[7 * 4 + 3].get(),
              { none, cp ? "Harmonic density from velocity" : "Scale from velocity", false } },
            { mod.waveSelectors[1].get(), { none, "LFO 2 wave", false } },
            { mod.retrigButtons[0].get(), { none, "LFO 1 retrigger", false } },
            { mod.stepSequencers[(size_t) stepped].get(), { none, "LFO " + s + " steps", false } },
            { mod.syncToggles[(size_t) synced].get(), { toggle, "LFO " + y + " sync, Sync", true } },
            { mod.syncToggles[(size_t) free].get(), { toggle, "LFO " + f + " sync, Free", true } },
            { mod.divDropDowns[(size_t) synced].get(), { slider, "LFO " + y + " division, *", false } },
            { mod.rateBoxes[(size_t) free].get(), { slider, "LFO " + f + " rate, *", false } },
            { editor->autoGenDivDropDown.get(), { slider, "Auto generate division, *", false } },
        };
        for (auto& [component, expected] : named)
        {
            const auto* e = find (tree, component);
            if (e == nullptr)
            {
                ADD_FAILURE() << "not in the tree: " << expected.spoken;
                continue;
            }
            EXPECT_TRUE (matches (*e, expected)) << "expected \"" << expected.spoken << "\", got \"" << e->spoken()
                                                 << "\" role " << (int) e->role;
        }

        // What only pictures or the mouse serve is left out: the LFO's wave picture, which the wave
        // and shape elements speak, and the window's resize corner, which no listener can drag.
        auto* picture = mod.lfoDisplays[(size_t) pictured].get();
        EXPECT_TRUE (picture->isShowing());
        EXPECT_EQ (find (tree, picture), nullptr);
        ASSERT_NE (editor->resizableCorner, nullptr);
        EXPECT_TRUE (editor->resizableCorner->isShowing());
        EXPECT_EQ (find (tree, editor->resizableCorner.get()), nullptr);

        close();
    }
}

// Names that more than one element of a role share belong to twins: the visible control and the
// screen-reader element of the same setting, which read the same value and change the same
// parameter, so a listener loses nothing by not telling them apart. Any other shared name is a
// fault (two settings a listener could not tell apart).
TEST_F (AccessibilityTree, SharedNamesAreTwinsOfOneSetting)
{
    open();
    openEverything();

    struct Twin
    {
        const char* name;
        const char* parameter;   // moved to check that every twin follows it; null: a port list
        float moveTo;            // -1: flip a switch
    };
    // Divisions and rates before the sync switches, whose change swaps them.
    const Twin twins[] = {
        { "LFO 1 division", "lfo1Div", 9.0f },
        { "LFO 2 rate", "lfo2RateHz", 5.0f },
        { "Auto generate division", "autoGenDiv", 9.0f },
        { "Octave low", "octaveLow", 0.0f },
        { "Octave high", "octaveHigh", 1.0f },
        { "MIDI output channel", "midiOutChannel", 7.0f },
        { "Slide CC number", "slideCcNum", 64.0f },
        { "MIDI output device", nullptr, 0.0f },
        { "Auto generate", "autoGen", -1.0f },
        { "LFO 1 sync", "lfo1Sync", -1.0f },
        { "LFO 2 sync", "lfo2Sync", -1.0f },
    };

    /** The interactive elements that share a role and a name, by name. */
    auto shared = [this]
    {
        std::map<std::pair<int, juce::String>, std::vector<Element>> byName;
        for (auto& e : walkWhole (*editor))
            if (e.hasValue || e.press)
                byName[{ (int) e.role, nameOf (e) }].push_back (e);
        std::map<juce::String, std::vector<Element>> result;
        for (auto& [key, list] : byName)
            if (list.size() > 1)
                result[key.second] = list;
        return result;
    };

    const auto before = shared();
    std::set<juce::String> names, expected;
    for (auto& [name, list] : before)
        names.insert (name);
    for (auto& twin : twins)
        expected.insert (twin.name);
    EXPECT_EQ (names, expected);

    for (auto& twin : twins)
    {
        SCOPED_TRACE (twin.name);
        const auto found = before.find (twin.name);
        if (found == before.end() || twin.parameter == nullptr)
            continue;
        const auto value = twin.moveTo < 0.0f ? (param (twin.parameter) > 0.5f ? 0.0f : 1.0f) : twin.moveTo;
        ASSERT_NE (value, param (twin.parameter));
        setParam (twin.parameter, value);
        pump (50);

        const auto after = walkWhole (*editor);
        for (auto& was : found->second)
        {
            const auto* now = find (after, was.component);
            ASSERT_NE (now, nullptr) << was.spoken();
            EXPECT_NE (now->spoken(), was.spoken()) << "does not follow " << twin.parameter;
        }
    }
}
} // namespace
