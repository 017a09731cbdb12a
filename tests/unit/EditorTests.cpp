// The editor in-process, without an X server: what it builds and restores, how it scales, what
// its controls are bound to, and what screen readers can reach.

#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"
#include "tests/unit/TestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirntest::ScopedHome;

using quirntest::pump;

/** Counts what the host would receive from the processor: value changes and gestures. */
struct HostSide : juce::AudioProcessorListener
{
    // Indexing a map with a parameter that was never reported inserts a 0, so a check such as
    // `host.gestureBegins[index]` reads as "none" and leaves `total()` unchanged.
    std::map<int, int> changes, gestureBegins, gestureEnds;

    // JUCE calls its listeners on the thread that sets the value, and the maps have no lock, so
    // the tests in this fixture change parameters from the message thread while a HostSide is
    // attached.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++gestureBegins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++gestureEnds[index]; }

    // Sums the counts rather than the map sizes, so two reports for one parameter add 2 and an
    // entry created by a mere lookup adds 0. A result of 0 means neither a value nor a gesture was
    // sent.
    int total() const
    {
        int n = 0;
        for (auto* m : { &changes, &gestureBegins, &gestureEnds })
            for (auto& [index, count] : *m)
                n += count;
        return n;
    }
};

// Members are built in the order they are declared and destroyed in reverse. JUCE and the scoped
// home must therefore stay above the processor, which is constructed with both already in place.
struct EditorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ScopedHome home;
    std::unique_ptr<NewProjectAudioProcessor> processor = std::make_unique<NewProjectAudioProcessor>();

    // The first pump delivers what is still queued while the processor exists; the second delivers
    // what its destruction may have posted, before JUCE itself is shut down with the fixture.
    void TearDown() override
    {
        pump();
        processor.reset();
        pump();
    }

    // `createEditor()` hands ownership to the caller, so the pointer is wrapped at once. EXPECT is
    // used because ASSERT cannot appear in a function that returns a value; a wrong type comes
    // back as null.
    std::unique_ptr<Editor> openEditor()
    {
        auto* editor = dynamic_cast<Editor*> (processor->createEditor());
        EXPECT_NE (editor, nullptr);
        return std::unique_ptr<Editor> (editor);
    }

    // Ends an editor in the order a host does: open menus first, as they may still refer to a
    // combo box inside it, then the notice to the processor, then the deletion. The pointer is
    // taken by reference, so the caller's own is null afterwards.
    void closeEditor (std::unique_ptr<Editor>& editor)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Takes the value in the parameter's own units, such as 40 for an amount or 3 for the fourth
    // choice, and converts it to the 0 to 1 range JUCE expects. No gesture is opened, so a
    // HostSide sees a change but no begin or end.
    void setParam (const juce::String& id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    // Reads the value in the parameter's own units, the counterpart of `setParam`, so both sides
    // of a test use the same numbers.
    float raw (const juce::String& id) { return processor->parameters.getRawParameterValue (id)->load(); }

    /** "colorTheme" as a separate reader finds it in the file. */
    int storedTheme()
    {
        auto file = home.readSettings();
        // -1000 lies outside every index the tests save or expect (-5 to 99), so a missing key
        // cannot pass for a stored theme.
        return file->containsKey ("colorTheme") ? file->getIntValue ("colorTheme") : -1000;
    }
};

//==================================================================================================
TEST_F (EditorTest, CreateEditorBuildsTheEditorWithEveryChild)
{
    EXPECT_TRUE (processor->hasEditor());
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);

    // The casts give the braced list a single element type; without them the mixed pointer types
    // would not deduce.
    for (juce::Component* c : { (juce::Component*) editor->face.get(), (juce::Component*) editor->sequencer.get(),
                                (juce::Component*) editor->typeDial.get(), (juce::Component*) editor->densityDial.get(),
                                (juce::Component*) editor->modPanel.get(), (juce::Component*) editor->slotsPanel.get(),
                                (juce::Component*) editor->settingsPanel.get(), (juce::Component*) editor->settingsA11y.get(),
                                (juce::Component*) editor->midiDrag.get(), (juce::Component*) editor->voiceTabs.get() })
    {
        // ASSERT stops here on a missing child, because the next line dereferences it.
        ASSERT_NE (c, nullptr);
        EXPECT_NE (c->getParentComponent(), nullptr);
    }

    // The auto-generate controls live in the modulation panel, owned by the editor.
    EXPECT_EQ (editor->autoGenToggle->getParentComponent(), editor->modPanel.get());
    EXPECT_EQ (editor->autoGenDivDropDown->getParentComponent(), editor->modPanel.get());
    EXPECT_EQ (editor->autoGenCaption.getParentComponent(), editor->modPanel.get());

    EXPECT_EQ (editor->themes.size(), 15u);
    // 732 by 291 is the canvas with every section closed at scale 1. The scaling tests below
    // divide by these two numbers.
    EXPECT_EQ (editor->getWidth(), 732);
    EXPECT_EQ (editor->getHeight(), 291);
    closeEditor (editor);
}

TEST_F (EditorTest, SavedScaleSectionsAndThemeAreRestoredWithinTheirLimits)
{
    // `width` and `height` are window pixels after scaling, while `baseHeight` is the canvas
    // height before it. A void `colorTheme` stands for a file without that key.
    struct Case
    {
        const char* what;
        float savedScale;
        bool expanded, mod, slots;
        int mode;
        juce::var colorTheme;
        int width, height, baseHeight, theme;
    };
    // The sizes follow from 732 by 291. At 0.6 they are 439.2 and 174.6, rounded to 439 and 175.
    // The sequencer adds 213 (30 more in Counterpoint), the slots 136 and the modulation panel
    // 230, so all three give 291 + 213 + 136 + 230 = 870, or 900 in Counterpoint.
    const Case cases[] = {
        { "scale 0.3 is raised to 0.6", 0.3f, false, false, false, 0, {}, 439, 175, 291, 0 },
        { "scale 2.5 is lowered to 2.0", 2.5f, false, false, false, 0, {}, 1464, 582, 291, 0 },
        { "slots panel alone", 1.0f, false, false, true, 0, {}, 732, 427, 427, 0 },
        { "sequencer in Counterpoint", 1.0f, true, false, false, 3, {}, 732, 534, 534, 0 },
        { "all sections in Algo", 1.0f, true, true, true, 0, {}, 732, 870, 870, 0 },
        { "all sections in Counterpoint", 1.0f, true, true, true, 3, {}, 732, 900, 900, 0 },
        { "theme -5 becomes the first", 1.0f, false, false, false, 0, -5, 732, 291, 291, 0 },
        { "theme 99 becomes the last", 1.0f, false, false, false, 0, 99, 732, 291, 291, 14 },
        { "theme 7 stays", 1.0f, false, false, false, 0, 7, 732, 291, 291, 7 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One processor serves all cases, so each case sets every saved field again; otherwise an
        // open section or a mode would carry over from the case before. All of it must be in place
        // before the editor opens.
        processor->editorScale = c.savedScale;
        processor->editorExpanded = c.expanded;
        processor->modPanelOpen = c.mod;
        processor->slotsPanelOpen = c.slots;
        setParam ("mode", (float) c.mode);
        home.writeSettings ({});
        if (! c.colorTheme.isVoid())
            home.writeSettings ({ { "colorTheme", c.colorTheme } });
        // The processor already holds its settings file in memory, so it has to read again what
        // the test has just written to disk.
        processor->getSettingsFile()->reload();

        auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        // In the first case the window is 175 high but the canvas stays 291: the scale changes the
        // window, not the layout units.
        EXPECT_EQ (editor->baseHeight, c.baseHeight);
        EXPECT_EQ (editor->currentThemeIndex, c.theme);
        EXPECT_EQ (editor->themePrimary, editor->themes[(size_t) c.theme].primary);
        // Opening also writes the index in use back to the file: -5 is stored as 0, 99 as 14 (the
        // last of 15), and a missing key as 0.
        EXPECT_EQ (storedTheme(), c.theme);
        EXPECT_EQ (editor->modPanel->isVisible(), c.mod);
        EXPECT_EQ (editor->slotsPanel->isVisible(), c.slots);
        EXPECT_EQ (editor->sequencer->isVisible(), c.expanded);
        closeEditor (editor);
    }
}

TEST_F (EditorTest, TheCanvasScalesUniformlyAndCentresInTheWindow)
{
    auto editor = openEditor();

    struct Case { int width, height; float scale, offsetX, offsetY; };
    // The scale is the smaller of width / 732 and height / 291, and the rest is split evenly and
    // rounded to whole pixels. For 1000 by 291 that is min(1.37, 1) = 1 with (1000 - 732) / 2 =
    // 134 on the left. For 366 by 291 it is 0.5, and (291 - 145.5) / 2 = 72.75 becomes 73.
    const Case cases[] = {
        { 1464, 582, 2.0f, 0.0f, 0.0f },
        { 1000, 291, 1.0f, 134.0f, 0.0f },
        { 732, 400, 1.0f, 0.0f, 55.0f },       // taller than the canvas: centred vertically
        { 366, 291, 0.5f, 0.0f, 73.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        editor->setSize (c.width, c.height);
        EXPECT_FLOAT_EQ (editor->uiScale, c.scale);
        EXPECT_FLOAT_EQ (editor->canvasOffsetX, c.offsetX);
        EXPECT_FLOAT_EQ (editor->canvasOffsetY, c.offsetY);
        // Each resize also updates the scale kept in the processor, which is what the next editor
        // opens with.
        EXPECT_FLOAT_EQ (processor->editorScale, c.scale);

        // Children are placed in canvas units and shown through the one transform.
        EXPECT_EQ (editor->face->getBounds(), juce::Rectangle<int> (278, 64, 176, 192));
        // Scale first, then translate: the offset is in window pixels. In the other order it would
        // be scaled too, and 73 would shift the canvas by only 36.5 at scale 0.5.
        const auto expected = juce::AffineTransform::scale (c.scale).translated (c.offsetX, c.offsetY);
        EXPECT_TRUE (editor->face->getTransform() == expected);
    }

    // A base height of 0 lays out as 291.
    editor->baseHeight = 0;
    // 582 / 291 = 2 shows that the fallback height was used, as the stored 0 could not serve as a
    // divisor.
    editor->setSize (1464, 582);
    EXPECT_FLOAT_EQ (editor->uiScale, 2.0f);
    closeEditor (editor);
}

TEST_F (EditorTest, TooltipWindowAndResizeCornerStayInWindowPixels)
{
    auto editor = openEditor();
    // The size must not be 732 by 291: at scale 1 without an offset the canvas transform is the
    // identity as well, and the two groups of children could not be told apart.
    editor->setSize (1464, 582);
    ASSERT_FLOAT_EQ (editor->uiScale, 2.0f);

    int corners = 0, tooltips = 0;
    for (auto* child : editor->getChildren())
    {
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
        {
            // JUCE places the corner from the editor's real width and height, so a canvas
            // transform on top would move it away from the window's edge.
            ++corners;
            EXPECT_TRUE (child->getTransform().isIdentity());
        }
        else if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
        {
            ++tooltips;
            EXPECT_TRUE (child->getTransform().isIdentity());
        }
        else
        {
            // Every other direct child must carry the canvas transform. One added without it would
            // stay at its unscaled place, and its name is printed here.
            EXPECT_FALSE (child->getTransform().isIdentity()) << child->getName();
        }
    }
    // The counts prove that both special branches were reached; without them the loop would also
    // pass if the corner or the tooltip window did not exist.
    EXPECT_EQ (corners, 1);
    EXPECT_EQ (tooltips, 1);
    closeEditor (editor);
}

TEST_F (EditorTest, SectionsAndDoubleClickChangeTheCanvasHeight)
{
    auto editor = openEditor();

    // The requested flag only records the choice; `updateLayoutHeight()` turns it into the canvas
    // height, the window size and the processor's saved state.
    editor->requestedSlotsPanel = true;
    editor->updateLayoutHeight();
    EXPECT_EQ (editor->baseHeight, 427);
    EXPECT_EQ (editor->getHeight(), 427);
    EXPECT_TRUE (processor->slotsPanelOpen);
    // The panel starts at 292, one unit below the 291-high main area, and leaves 8 at the bottom:
    // 427 - 292 - 8 = 127 high.
    EXPECT_EQ (editor->slotsPanel->getBounds(), juce::Rectangle<int> (10, 292, 712, 427 - 292 - 8));

    // The settings panel opens every section and its close brings the choice back.
    editor->toggleSettings();
    // 870 is the height with all three sections open in Algo. Only the slots were requested, so
    // the 427 after the second toggle shows that opening the settings did not overwrite the
    // request.
    EXPECT_EQ (editor->baseHeight, 870);
    editor->toggleSettings();
    EXPECT_EQ (editor->baseHeight, 427);

    // A double-click on the background returns to the design size; one passed up by a child does not.
    editor->setSize (1000, 600);
    // Both component arguments name the face, which is how JUCE describes a click that began on a
    // child. The 2 near the end is the number of clicks.
    const auto fromChild = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, editor->face.get(), editor->face.get(),
                                             juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    editor->mouseDoubleClick (fromChild);
    EXPECT_EQ (editor->getWidth(), 1000);
    juce::MouseEvent background (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, editor.get(), editor.get(), juce::Time::getCurrentTime(), {},
                                 juce::Time::getCurrentTime(), 2, false);
    editor->mouseDoubleClick (background);
    // The design size is that of the current sections, so the height returns to 427 with the slots
    // panel open and not to 291.
    EXPECT_EQ (editor->getWidth(), 732);
    EXPECT_EQ (editor->getHeight(), 427);
    EXPECT_FLOAT_EQ (processor->editorScale, 1.0f);
    closeEditor (editor);
}

TEST_F (EditorTest, TheChosenWindowComesBackToThePixelAfterTallerLayouts)
{
    // A restored scale is the chosen one as saved, not as its window's whole pixels give it back.
    processor->editorScale = 1.234f;
    auto editor = openEditor();
    // Compared exactly on purpose. At 1.234 the window is 903 by 359 pixels, and 903 / 732 gives
    // back about 1.2336, so a scale recomputed from the window would fail here.
    EXPECT_EQ (processor->editorScale, 1.234f);

    struct Case { const char* what; int width, height; };
    // 1098 / 732 is exactly 1.5, just under 437 / 291 = 1.5017, so the width decides. At 1100 wide
    // it is 1.5027 and the height decides. 900 by 500 gives 1.2295 from the width, with empty
    // bands above and below the canvas.
    const Case cases[] = {
        { "in proportion", 1098, 437 },
        { "a pixel off the proportion", 1100, 437 },
        { "letter-boxed", 900, 500 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setSize (c.width, c.height);   // what the resize corner and the host do
        const float chosen = processor->editorScale;
        // The kept scale is the one at which the whole canvas fits, so the spare pixels of the
        // window are not part of it. They have to be remembered separately for the size to come
        // back.
        ASSERT_FLOAT_EQ (chosen, juce::jmin ((float) c.height / 291.0f, (float) c.width / 732.0f));

        // Repeated three times because a rounding error of one pixel per round trip could pass
        // once and then add up.
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            // The settings panel opens all sections and closes them again; the calls after it open
            // the sequencer and the modulation panel one inside the other. Both paths pass through
            // taller layouts and end at the closed height.
            editor->toggleSettings();
            ASSERT_EQ (editor->baseHeight, 870);
            editor->toggleSettings();
            editor->toggleExpanded();
            editor->toggleModPanel();
            editor->toggleModPanel();
            editor->toggleExpanded();
            ASSERT_EQ (editor->baseHeight, 291);
            // Rebuilding the window from the scale alone would fail in the letter-boxed case: 291
            // x 1.2295 is about 358, not the 500 that was chosen.
            EXPECT_EQ (editor->getWidth(), c.width) << "cycle " << cycle;
            EXPECT_EQ (editor->getHeight(), c.height) << "cycle " << cycle;
            EXPECT_EQ (processor->editorScale, chosen) << "cycle " << cycle;
        }
    }
    closeEditor (editor);
}

//==================================================================================================
/** One bound control: how to read it as a number. */
struct Binding
{
    // Appears only in failure messages, where it tells apart two rows that share a parameter.
    int number;
    const char* parameter;
    // A value equal to the default would make the later write no change at all, and the row would
    // pass even if the control were not attached.
    float value;   // a value in the parameter's own range that differs from its default
    // The editor is passed in at the time of reading, so the table holds no pointer into one and
    // can be built without it.
    std::function<double (Editor&)> read;
};

// Builds one row per control, not per parameter: 47 rows for 37 parameters. Ten of them are shown
// twice, for example "tieMode" in rows 10 and 14, and the randomize switches in rows 29 to 32 and
// again in 33 to 36.
std::vector<Binding> allBindings()
{
    // Turns a function that finds a slider into one that reads it. The finder is captured by value
    // because the returned lambda lives on in the table after this function has ended.
    auto slider = [] (std::function<juce::Slider& (Editor&)> get)
    { return [get] (Editor& e) { return get (e).getValue(); }; };
    // A toggle reads as 1 or 0, so buttons can be compared as numbers with the same code as
    // sliders.
    auto button = [] (std::function<juce::Button& (Editor&)> get)
    { return [get] (Editor& e) { return get (e).getToggleState() ? 1.0 : 0.0; }; };
    // Reads the zero-based item index, which equals the value of a choice parameter. The item ids
    // used elsewhere start at 1 and would be one too high.
    auto combo = [] (std::function<juce::ComboBox& (Editor&)> get)
    { return [get] (Editor& e) { return (double) get (e).getSelectedItemIndex(); }; };

    // Each lambda states its reference return type because a plain `return` of a member would ask
    // for a copy, which JUCE components do not allow.
    return {
        { 1, "lfoStepMode", 1, button ([] (Editor& e) -> juce::Button& { return e.lfoStepModeToggle->button; }) },
        { 2, "autoGen", 1, button ([] (Editor& e) -> juce::Button& { return e.autoGenToggle->button; }) },
        { 3, "autoGenDiv", 7, combo ([] (Editor& e) -> juce::ComboBox& { return e.autoGenDivDropDown->box; }) },
        { 4, "stepJitter", 37, slider ([] (Editor& e) -> juce::Slider& { return e.jitterBox->slider; }) },
        { 5, "octaveLow", 1, slider ([] (Editor& e) -> juce::Slider& { return e.settingsPanel->octaveLowBox->slider; }) },
        { 6, "octaveHigh", 0, slider ([] (Editor& e) -> juce::Slider& { return e.settingsPanel->octaveHighBox->slider; }) },
        { 7, "slideCc", 1, button ([] (Editor& e) -> juce::Button& { return e.settingsPanel->slideCcToggle->button; }) },
        { 8, "slideCcNum", 65, slider ([] (Editor& e) -> juce::Slider& { return e.settingsPanel->slideCcNumberBox->slider; }) },
        { 9, "midiOutChannel", 9, slider ([] (Editor& e) -> juce::Slider& { return e.settingsPanel->midiChannelBox->slider; }) },
        { 10, "tieMode", 1, button ([] (Editor& e) -> juce::Button& { return e.settingsPanel->tieToggle->button; }) },
        { 11, "rootNote", 5, slider ([] (Editor& e) -> juce::Slider& { return e.rootBox->slider; }) },
        { 12, "accent", 77, slider ([] (Editor& e) -> juce::Slider& { return e.accentBox->slider; }) },
        { 13, "gate", 150, slider ([] (Editor& e) -> juce::Slider& { return e.gateBox->slider; }) },
        { 14, "tieMode", 1, button ([] (Editor& e) -> juce::Button& { return e.tieToggle->button; }) },
        { 15, "beatDivision", 11, combo ([] (Editor& e) -> juce::ComboBox& { return e.beatDivisionDropDown->box; }) },
        { 16, "octaveLow", 1, slider ([] (Editor& e) -> juce::Slider& { return e.octaveLowSlider; }) },
        { 17, "octaveHigh", 0, slider ([] (Editor& e) -> juce::Slider& { return e.octaveHighSlider; }) },
        { 18, "stepCount", 9, slider ([] (Editor& e) -> juce::Slider& { return e.stepCountBox->slider; }) },
        { 19, "offset", 3, slider ([] (Editor& e) -> juce::Slider& { return e.offsetBox->slider; }) },
        { 20, "transpose", -12, slider ([] (Editor& e) -> juce::Slider& { return e.transposeBox->slider; }) },
        { 21, "swing", 40, slider ([] (Editor& e) -> juce::Slider& { return e.swingBox->slider; }) },
        { 22, "polymeterReset", 6, slider ([] (Editor& e) -> juce::Slider& { return e.polyDropDown->slider; }) },
        { 23, "direction", 2, combo ([] (Editor& e) -> juce::ComboBox& { return e.directionDropDown->box; }) },
        { 24, "midiInputEnabled", 1, button ([] (Editor& e) -> juce::Button& { return e.pianoToggle->button; }) },
        { 25, "mode", 1, combo ([] (Editor& e) -> juce::ComboBox& { return e.modeDropDown->box; }) },
        { 26, "scale", 20, combo ([] (Editor& e) -> juce::ComboBox& { return e.scaleDropDown->box; }) },
        { 27, "scaleEnabled", 1, button ([] (Editor& e) -> juce::Button& { return e.scaleToggle->button; }) },
        { 28, "clockMode", 3, combo ([] (Editor& e) -> juce::ComboBox& { return e.clockModeDropDown->box; }) },
        { 29, "randomizeNotes", 0, button ([] (Editor& e) -> juce::Button& { return *e.editTabs[0]->randomizeToggle; }) },
        { 30, "randomizeVel", 0, button ([] (Editor& e) -> juce::Button& { return *e.editTabs[1]->randomizeToggle; }) },
        { 31, "randomizeGate", 0, button ([] (Editor& e) -> juce::Button& { return *e.editTabs[2]->randomizeToggle; }) },
        { 32, "randomizeOctave", 0, button ([] (Editor& e) -> juce::Button& { return *e.editTabs[3]->randomizeToggle; }) },
        { 33, "randomizeNotes", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[0]; }) },
        { 34, "randomizeVel", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[1]; }) },
        { 35, "randomizeGate", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[2]; }) },
        { 36, "randomizeOctave", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[3]; }) },
        { 37, "randomizeCpQuirn", 0, button ([] (Editor& e) -> juce::Button& { return e.voiceTabs->quirnToggle; }) },
        { 38, "randomizeCpChords", 0, button ([] (Editor& e) -> juce::Button& { return e.voiceTabs->chordsToggle; }) },
        { 39, "randomizeCpBass", 0, button ([] (Editor& e) -> juce::Button& { return e.voiceTabs->bassToggle; }) },
        { 40, "randomizeCpQuirn", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[4]; }) },
        { 41, "randomizeCpChords", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[5]; }) },
        { 42, "randomizeCpBass", 0, button ([] (Editor& e) -> juce::Button& { return *e.accessibilityToggles[6]; }) },
        { 43, "generate", 1, slider ([] (Editor& e) -> juce::Slider& { return e.face->slider; }) },
        { 44, "type", 4, slider ([] (Editor& e) -> juce::Slider& { return e.typeDial->slider; }) },
        { 45, "density", 6, slider ([] (Editor& e) -> juce::Slider& { return e.densityDial->slider; }) },
        { 46, "weight", 13, slider ([] (Editor& e) -> juce::Slider& { return e.weightBalance->slider; }) },
        { 47, "harmDensity", 3, slider ([] (Editor& e) -> juce::Slider& { return e.harmDial->slider; }) },
    };
}

/** The control's reading of a parameter value: the value itself for sliders and buttons, the
    choice index for combo boxes. */
double expectedReading (juce::RangedAudioParameter& p, float value)
{
    // For a choice the value is already the index the combo box reports, so no conversion is
    // needed.
    if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
        return (double) value;
    // Going to the 0 to 1 range and back applies the parameter's own limits, steps and float
    // rounding, so the result can be compared with the slider's reading as a double.
    return (double) p.convertFrom0to1 (p.convertTo0to1 (value));
}

TEST_F (EditorTest, EveryAttachedControlFollowsItsParameter)
{
    auto editor = openEditor();
    const auto bindings = allBindings();
    // Pins the table's size, so a row dropped by accident does not quietly shorten the test.
    ASSERT_EQ (bindings.size(), 47u);

    for (auto& b : bindings)
    {
        SCOPED_TRACE (juce::String (b.number) + " " + b.parameter);
        auto& p = parameter (b.parameter);

        // As opened: the current value, without a timer tick.
        EXPECT_DOUBLE_EQ (b.read (*editor), expectedReading (p, p.convertFrom0to1 (p.getValue())));

        // No pump follows: JUCE's attachments update their control at once when the change is made
        // on the message thread.
        setParam (b.parameter, b.value);
        EXPECT_DOUBLE_EQ (b.read (*editor), expectedReading (p, b.value));

        // Both controls of a doubly bound parameter follow.
        for (auto& other : bindings)
        {
            // The names are compared as text, since two equal `const char*` literals need not
            // share an address. The row itself is left out because it was checked just above.
            if (&other != &b && juce::String (other.parameter) == b.parameter)
            {
                EXPECT_DOUBLE_EQ (other.read (*editor), expectedReading (p, b.value)) << "twin " << other.number;
            }
        }

        // Back to the default, so the second row of a doubly bound parameter starts from a
        // different value again, and a mode or clock chosen by one row does not affect the next.
        p.setValueNotifyingHost (p.getDefaultValue());
    }
    closeEditor (editor);
}

TEST_F (EditorTest, ButtonsAndChoicesReachTheirParameterAsOneGesture)
{
    auto editor = openEditor();
    HostSide host;
    // Attached after the editor has opened, so only what the controls send is counted.
    processor->addListener (&host);

    struct Case { const char* parameter; std::function<void (Editor&)> act; float expected; };
    // Combo boxes are driven by item id, which is one above the parameter's value: id 5 in the
    // scale list gives 4. The randomize switches are turned off because they start on.
    const Case cases[] = {
        { "autoGen", [] (Editor& e) { e.autoGenToggle->button.setToggleState (true, juce::sendNotification); }, 1.0f },
        { "scaleEnabled", [] (Editor& e) { e.scaleToggle->button.setToggleState (true, juce::sendNotification); }, 1.0f },
        { "randomizeCpBass", [] (Editor& e) { e.accessibilityToggles[6]->setToggleState (false, juce::sendNotification); }, 0.0f },
        { "randomizeGate", [] (Editor& e) { e.editTabs[2]->randomizeToggle->setToggleState (false, juce::sendNotification); }, 0.0f },
        { "tieMode", [] (Editor& e) { e.settingsPanel->tieToggle->button.setToggleState (true, juce::sendNotification); }, 1.0f },
        { "scale", [] (Editor& e) { e.scaleDropDown->box.setSelectedId (5, juce::sendNotificationSync); }, 4.0f },
        { "clockMode", [] (Editor& e) { e.clockModeDropDown->box.setSelectedId (2, juce::sendNotificationSync); }, 1.0f },
        { "direction", [] (Editor& e) { e.directionDropDown->box.setSelectedId (3, juce::sendNotificationSync); }, 2.0f },
        { "autoGenDiv", [] (Editor& e) { e.autoGenDivDropDown->box.setSelectedId (1, juce::sendNotificationSync); }, 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        const int index = parameter (c.parameter).getParameterIndex();
        // The counters are shared by all cases; without clearing, a gesture from an earlier case
        // would be added to this one.
        host.changes.clear();
        host.gestureBegins.clear();
        host.gestureEnds.clear();
        c.act (*editor);
        // Lets anything the action queued arrive before counting, so a late second gesture would
        // break the expected count of 1.
        pump();
        EXPECT_FLOAT_EQ (raw (c.parameter), c.expected);
        EXPECT_EQ (host.gestureBegins[index], 1);
        EXPECT_EQ (host.gestureEnds[index], 1);
        // Only the gesture is required to be single. The value may be reported more than once
        // inside it.
        EXPECT_GE (host.changes[index], 1);
    }

    // A number box's inner slider writes its parameter.
    editor->swingBox->slider.setValue (33.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw ("swing"), 33.0f);

    // The host is a local object declared after the editor and dies first, so it has to leave the
    // processor's listener list by hand.
    processor->removeListener (&host);
    closeEditor (editor);
}

//==================================================================================================
TEST_F (EditorTest, OpeningTheEditorChangesNoParameter)
{
    // The mode the parameter holds differs from the engine's copy (no block has run since), and
    // amounts are set that mean nothing in that mode: opening must leave all of them alone.
    struct Case { int mode; const char* amount; };
    // Each amount is one that a change into that mode would set to 0, such as a Root amount in
    // mode 3, so a mode change wrongly noticed at opening shows up as a lost 40.
    const Case cases[] = { { 3, "modRootLfo1" }, { 1, "modWeightVel" }, { 0, "modHarmDensAT" }, { 2, "modRootLfo2" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        setParam ("mode", (float) c.mode);
        setParam (c.amount, 40.0f);
        setParam ("scaleEnabled", 1.0f);
        pump (120);   // the processor's own timer writes its selector read-backs first

        // Attached only after the setup has been written and pumped, so the counters cover just
        // the editor's life from construction to deletion.
        HostSide host;
        processor->addListener (&host);
        auto editor = openEditor();
        EXPECT_EQ (editor->currentMode, c.mode);
        // The box counts its items from 1, so mode 0 shows as id 1.
        EXPECT_EQ (editor->modeDropDown->box.getSelectedId(), c.mode + 1);
        // Gives the editor's own timer time to run, so a write made by a refresh is caught as well
        // as one made while opening.
        pump (300);
        closeEditor (editor);
        // The host is still attached here, so a write made during the close or queued by it counts
        // too.
        pump();
        processor->removeListener (&host);

        // Covers gestures as well as values: an empty begin and end would also be a failure. The
        // loop below then names the parameters that changed.
        EXPECT_EQ (host.total(), 0);
        for (auto& [index, count] : host.changes)
            ADD_FAILURE() << processor->getParameters()[index]->getName (64) << " changed " << count;
        EXPECT_FLOAT_EQ (raw (c.amount), 40.0f);
        EXPECT_FLOAT_EQ (raw ("scaleEnabled"), 1.0f);
    }
}

TEST_F (EditorTest, ChoosingAModeZeroesTheAmountsThatMeanNothingInIt)
{
    // One amount for Root and one for Scale, which have no meaning in Counterpoint, a negative one
    // to show that the sign does not matter, and one for Type, which must survive.
    setParam ("modRootLfo1", 40.0f);
    setParam ("modScaleVel", -20.0f);
    setParam ("modTypeLfo1", 30.0f);
    setParam ("scaleEnabled", 1.0f);
    auto editor = openEditor();
    pump();

    // Item 4 is mode 3. The checks follow without a pump, so the zeroing has to happen within this
    // call and not at a later refresh.
    editor->modeDropDown->box.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (editor->currentMode, 3);
    EXPECT_FLOAT_EQ (raw ("mode"), 3.0f);
    EXPECT_FLOAT_EQ (raw ("modRootLfo1"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("modScaleVel"), 0.0f);
    EXPECT_FLOAT_EQ (raw ("scaleEnabled"), 0.0f);
    // The zeroing is selective: Type still applies in the new mode and keeps its 30.
    EXPECT_FLOAT_EQ (raw ("modTypeLfo1"), 30.0f);
    // The 30 units that Counterpoint adds belong to the sequencer, which is closed here, so the
    // height does not change.
    EXPECT_EQ (editor->baseHeight, 291);
    EXPECT_TRUE (editor->weightBalance->isVisible());
    EXPECT_FALSE (editor->scaleDropDown->isVisible());
    EXPECT_FALSE (editor->rootBox->isVisible());
    closeEditor (editor);
}

TEST_F (EditorTest, TheRootMirrorLeavesTheEnginesRootToTheAudioThread)
{
    // Gives the engine a root before opening, so the mirror slider starts from 5 and has something
    // to announce.
    processor->engineSettings.rootNote = 5;
    auto editor = openEditor();

    // A block runs before the mirror's queued notification arrives; its root must survive.
    processor->engineSettings.rootNote = 9;
    // Delivers what the mirror queued while opening. If its handler wrote to the engine, the 9 set
    // since then would fall back to 5.
    pump();
    EXPECT_EQ ((int) processor->engineSettings.rootNote, 9);

    // The mirror still keeps the visible box in step.
    editor->rootSlider.setValue (7, juce::sendNotificationSync);
    EXPECT_EQ ((int) editor->rootBox->slider.getValue(), 7);
    // Even a direct change of the mirror moves only the box: the engine still holds 9 and not 7.
    EXPECT_EQ ((int) processor->engineSettings.rootNote, 9);
    closeEditor (editor);
}

TEST_F (EditorTest, TheModulationPanelHandsBackTheControlsItShows)
{
    // Declared outside the inner block so that they outlive the panel and can be examined after it
    // is gone.
    Editor::TextToggle toggle;
    Editor::TransparentDropDown division;
    juce::Label caption;
    {
        auto editor = openEditor();
        Editor::ModPanel panel (*processor, *editor);
        // The panel becomes the parent of the three controls but not their owner: they are stack
        // objects here, and deleting them would be an error.
        panel.adoptAutoGenControls (&toggle, &division, &caption);
        EXPECT_EQ (toggle.getParentComponent(), &panel);
        // The caption sits below the rows: 28 above them, eight rows of 20 and a gap of 6 put it
        // at y = 194. A mode with another number of rows would move it.
        EXPECT_EQ (caption.getBounds(), juce::Rectangle<int> (8, 28 + 8 * 20 + 6, 112, 20));   // Algo: eight rows
        closeEditor (editor);
    }
    // A parent pointer left behind would dangle, as the panel has already been destroyed at this
    // point.
    EXPECT_EQ (toggle.getParentComponent(), nullptr);
    EXPECT_EQ (division.getParentComponent(), nullptr);
    EXPECT_EQ (caption.getParentComponent(), nullptr);
}

TEST_F (EditorTest, TheClockChoiceSwapsTheDivisionForTheLfoStepMode)
{
    // The clock mode is written to the parameter and, two lines down, to the engine's copy,
    // because no block runs in this test to carry it over.
    setParam ("clockMode", 2.0f);
    setParam ("lfoStepMode", 1.0f);
    processor->engineSettings.clockMode = 2;
    auto editor = openEditor();

    EXPECT_FALSE (editor->beatDivisionDropDown->isVisible());
    EXPECT_FALSE (editor->divCaption.isVisible());
    EXPECT_TRUE (editor->lfoStepModeToggle->isVisible());
    // The pill shows the state in words, "POLY" for 1 and "FIXED" for 0, and follows the parameter
    // without a refresh.
    EXPECT_EQ (editor->lfoStepModeToggle->pillText, "POLY");

    setParam ("lfoStepMode", 0.0f);
    EXPECT_EQ (editor->lfoStepModeToggle->pillText, "FIXED");

    // Item 1 is clock mode 0. The two controls change places within the call: the division comes
    // back as the step mode goes.
    editor->clockModeDropDown->box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (editor->beatDivisionDropDown->isVisible());
    EXPECT_FALSE (editor->lfoStepModeToggle->isVisible());
    EXPECT_FLOAT_EQ (raw ("clockMode"), 0.0f);
    closeEditor (editor);
}

TEST_F (EditorTest, DialsAndVoiceTabsReachTheEngineAtOnce)
{
    auto editor = openEditor();
    HostSide host;
    processor->addListener (&host);

    // The type dial: the engine's copy follows before any block, and the face starts to move.
    editor->face->stopTimer();
    const int shownBefore = editor->face->shownType;
    // Picks a type that is surely not the one shown, since an equal value would not start the face
    // moving: 3 normally, 4 if 3 is already shown.
    const int newType = shownBefore == 3 ? 4 : 3;
    editor->typeDial->slider.setValue (newType, juce::sendNotificationSync);
    // No block has run, so the value can only have come straight from the dial's change and not
    // from the copying done on the audio thread.
    EXPECT_EQ ((int) processor->engineSettings.type, newType);
    EXPECT_EQ (editor->face->shownType, newType);
    EXPECT_TRUE (editor->face->isTimerRunning());

    // An equal value leaves the face and its timer alone.
    editor->face->stopTimer();
    editor->densityDial->slider.setValue (editor->face->shownDensity, juce::sendNotificationSync);
    // The timer was stopped by hand just before, so a running one here would mean that an
    // unchanged density had restarted the animation.
    EXPECT_FALSE (editor->face->isTimerRunning());

    // The voice tabs: "cpView" as one gesture, the engine's voice view at once.
    const int cpView = parameter ("cpView").getParameterIndex();
    // Calls the tabs' hook directly, as a click on the third tab would, with the voice counted
    // from 0.
    editor->voiceTabs->onVoice (2);
    EXPECT_FLOAT_EQ (raw ("cpView"), 2.0f);
    EXPECT_EQ ((int) processor->engineSettings.cpView, 2);
    EXPECT_EQ (host.gestureBegins[cpView], 1);
    EXPECT_EQ (host.gestureEnds[cpView], 1);

    processor->removeListener (&host);
    closeEditor (editor);
}

TEST_F (EditorTest, HooksLeftInTheControllersOutliveTheEditorHarmlessly)
{
    auto editor = openEditor();
    auto* monome = processor->getMonomeController();
    auto* launchpad = processor->getLaunchpadController();
    ASSERT_NE (monome, nullptr);
    ASSERT_NE (launchpad, nullptr);
    // Opening the editor installs these hooks in objects that belong to the processor and live
    // longer than the editor.
    EXPECT_TRUE ((bool) monome->onConnectionChanged);
    EXPECT_TRUE ((bool) processor->onSurfaceTypeApplied);

    // A report while the editor lives reaches its settings panel on the message thread.
    launchpad->onConnectionChanged (true);
    // Both reports are only queued at first, as a controller may call from another thread. The
    // check below finds the panel unchanged until the pump.
    processor->onSurfaceTypeApplied (0);
    EXPECT_FALSE (editor->settingsPanel->launchpadConnected);
    pump();
    EXPECT_TRUE (editor->settingsPanel->launchpadConnected);
    EXPECT_EQ (editor->settingsPanel->shownSurface, 0);

    // One posted just before the close, and the delayed device refreshes, find the editor gone.
    launchpad->onConnectionChanged (false);
    // The report posted one line earlier is still in the queue, so it is delivered when its target
    // no longer exists.
    closeEditor (editor);
    // The close clears the monome's hooks and the processor's, but the launchpad's stays set, so
    // that one has to cope with being called without an editor, as happens next.
    EXPECT_FALSE ((bool) monome->onConnectionChanged);
    EXPECT_FALSE ((bool) monome->onDevicesChanged);
    EXPECT_FALSE ((bool) processor->onSurfaceTypeApplied);
    EXPECT_TRUE ((bool) launchpad->onConnectionChanged);
    launchpad->onConnectionChanged (true);
    // Long enough for the delayed device refreshes to come due. Nothing is checked afterwards: the
    // test fails here by crashing.
    pump (1300);
}

TEST_F (EditorTest, SettingsHooksWriteTheFileAndTheParameterAsOneGesture)
{
    // The settings panel's hooks are called directly, so the test covers what the editor does with
    // a choice and not how the panel's widgets produce it.
    auto editor = openEditor();
    auto& panel = *editor->settingsPanel;
    HostSide host;
    processor->addListener (&host);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* parameter;
        float value;
        // Null for a setting that lives only in the parameter, in which case the file is not
        // checked.
        const char* key;
        int stored;
    };
    // Out-of-range requests are limited: channel 20 becomes 16 and transpose -40 becomes -36. Note
    // the numbering: voice index 3 writes "cpChan4" and index 0 writes "cpTrans1", one higher,
    // while mute index 2 writes "cpMute2" unchanged.
    const Case cases[] = {
        { "surface type", [&] { panel.onSurfaceTypeChanged (0); }, "surfaceType", 0, "surfaceType", 0 },
        { "rotation", [&] { panel.onRotationChanged (3); }, "gridRotation", 3, "monomeRotation", 3 },
        { "brightness", [&] { panel.onVariBrightChanged (true); }, "gridVariBright", 1, "monomeBrightness", 1 },
        { "background level", [&] { panel.onBackgroundLevelChanged (12); }, "gridBgLevel", 12, "monomeBgLevel", 12 },
        { "layer rotation", [&] { editor->settingsA11y->onRotationRequested (1); }, "gridRotation", 1, "monomeRotation", 1 },
        { "voice channel", [&] { panel.onVoiceChannelChanged (3, 20); }, "cpChan4", 16, nullptr, 0 },
        { "voice transpose", [&] { panel.onVoiceTransposeChanged (0, -40); }, "cpTrans1", -36, nullptr, 0 },
        { "voice mute", [&] { panel.onVoiceMuteChanged (2, true); }, "cpMute2", 1, nullptr, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.gestureBegins.clear();
        host.gestureEnds.clear();
        c.act();
        // The value is read in the parameter's own units, after the limits have been applied.
        EXPECT_FLOAT_EQ (raw (c.parameter), c.value);
        const int index = parameter (c.parameter).getParameterIndex();
        EXPECT_EQ (host.gestureBegins[index], 1);
        EXPECT_EQ (host.gestureEnds[index], 1);
        if (c.key != nullptr)
        {
            // The file is opened afresh each time, so the value must already be on disk and not
            // just in the processor's memory. -1 is returned for a missing key and matches none of
            // the expected values.
            EXPECT_EQ (home.readSettings()->getIntValue (c.key, -1), c.stored);
        }
    }
    // The last rotation came from the accessibility layer, after the panel had asked for 3, so
    // both the controller and the panel must show the later 1.
    EXPECT_EQ (processor->getMonomeController()->getRotation(), 1);
    EXPECT_EQ (panel.rotation, 1);

    // An output port that is not there leaves the direct output closed and the host chosen.
    setParam ("midiOutIndex", 2.0f);
    panel.onMidiOutputChosen ("No such port");
    EXPECT_FLOAT_EQ (raw ("midiOutIndex"), 0.0f);
    EXPECT_EQ (processor->activeMidiOut.load(), nullptr);

    // A monome device the scan never reported is refused with a status text.
    panel.monomeDeviceIds = juce::StringArray ("m1234");
    // Selects the monome page by hand. The device list and the box are filled the same way, as no
    // scan has run to do it.
    panel.shownSurface = 0;
    panel.surfaceDeviceBox->box.addItem ("m1234", 1);
    // Chosen silently, so only the explicit `onMonomeConnect()` below starts an attempt.
    panel.surfaceDeviceBox->box.setSelectedId (1, juce::dontSendNotification);
    panel.onMonomeConnect();
    const auto status = processor->getMonomeController()->getGrid().statusText;
    // Either text is accepted because the outcome depends on the machine: where no UDP port can be
    // opened, the attempt ends with that message instead of the one about the device.
    EXPECT_TRUE (status == "Device m1234 not found in scan" || status == "Could not open a UDP receive port") << status;
    EXPECT_FALSE (processor->getMonomeController()->isConnected());

    processor->removeListener (&host);
    closeEditor (editor);
}

//==================================================================================================
TEST_F (EditorTest, MirrorControlsAreOutOfKeyboardAndScreenReaderReach)
{
    auto editor = openEditor();
    auto& e = *editor;

    // These plain JUCE widgets exist beside the controls the user sees. Any of them within reach
    // would give a keyboard or screen reader user a second, invisible copy of the same setting.
    juce::Component* mirrors[] = { &e.themeLabel, &e.themeBox, &e.modeLabel, &e.modeBox, &e.scaleBox, &e.scaleButton,
                                   &e.clockLabel, &e.clockBox, &e.rootSlider, &e.rootLabel, &e.accentSlider,
                                   &e.accentLabel, &e.gateSlider, &e.gateLabel, &e.tieButton, &e.divLabel, &e.divBox,
                                   &e.octaveLowSlider, &e.octaveLowLabel, &e.octaveHighSlider, &e.octaveHighLabel,
                                   &e.stepsSlider, &e.stepsLabel, &e.offsetSlider, &e.offsetLabel, &e.transposeSlider,
                                   &e.transposeLabel, &e.swingSlider, &e.swingLabel, &e.resetSlider, &e.resetLabel,
                                   &e.dirLabel, &e.dirBox, &e.midiInButton };
    ASSERT_EQ (std::size (mirrors), 34u);

    for (auto* c : mirrors)
    {
        EXPECT_FALSE (c->isAccessible()) << c->getName();
        EXPECT_FALSE (c->getWantsKeyboardFocus());
        // 0 is JUCE's value for "no explicit order", so none of these takes a place in the
        // sequence checked by the next test.
        EXPECT_EQ (c->getExplicitFocusOrder(), 0);
        EXPECT_TRUE (c->getBounds().isEmpty());   // never given a size
    }

    // The plain widgets inside the program's own controls go too; the controls themselves stay.
    EXPECT_FALSE (e.rootBox->slider.isAccessible());
    // The wrapper is what a screen reader meets; if the inner box were accessible as well, the
    // same setting would be found twice.
    EXPECT_FALSE (e.modeDropDown->box.isAccessible());
    EXPECT_TRUE (e.rootBox->isAccessible());
    EXPECT_FALSE (e.typeCaption.isAccessible());
    closeEditor (editor);
}

TEST_F (EditorTest, TheAccessibilityTogglesAndFocusOrderAreInPlace)
{
    auto editor = openEditor();
    auto& e = *editor;

    // The numbers run from 1 to 33 without a gap, and transpose, weight and harmony share 13. JUCE
    // orders equal numbers by their place on screen.
    const std::pair<juce::Component*, int> order[] = {
        { e.face.get(), 1 }, { e.midiDrag.get(), 2 }, { e.modeDropDown.get(), 3 }, { e.typeDial.get(), 4 },
        { e.densityDial.get(), 5 }, { e.stepsTwin.get(), 6 }, { e.offsetTwin.get(), 7 }, { e.accentTwin.get(), 8 },
        { e.gateTwin.get(), 9 }, { e.rootBox.get(), 10 }, { e.scaleToggle.get(), 11 }, { e.scaleDropDown.get(), 12 },
        { e.transposeBox.get(), 13 }, { e.weightBalance.get(), 13 }, { e.harmDial.get(), 13 },
        { e.clockModeDropDown.get(), 14 }, { e.beatDivisionDropDown.get(), 15 }, { e.polyDropDown.get(), 16 },
        { e.directionDropDown.get(), 17 }, { e.swingBox.get(), 18 }, { e.tieToggle.get(), 19 },
        { e.accessibilityToggles[0].get(), 20 }, { e.accessibilityToggles[1].get(), 21 },
        { e.accessibilityToggles[2].get(), 22 }, { e.accessibilityToggles[3].get(), 23 }, { e.voiceTabs.get(), 24 },
        { e.accessibilityToggles[4].get(), 25 }, { e.accessibilityToggles[5].get(), 26 },
        { e.accessibilityToggles[6].get(), 27 }, { e.sequencerA11y.get(), 28 }, { e.genParamsA11y.get(), 29 },
        { e.modMatrixA11y.get(), 30 }, { e.lfoA11y.get(), 31 }, { e.slotsA11y.get(), 32 }, { e.settingsA11y.get(), 33 },
    };
    for (auto& [component, position] : order)
    {
        ASSERT_NE (component, nullptr) << position;
        EXPECT_EQ (component->getExplicitFocusOrder(), position);
        EXPECT_TRUE (component->isAccessible()) << position;
    }

    // This list and `ids` below are matched by index with `accessibilityToggles`: 0 to 3 are the
    // four lanes and 4 to 6 the three Counterpoint voices. Reordering one means reordering all.
    const char* names[] = { "Randomize notes", "Randomize accent", "Randomize gate", "Randomize octave",
                            "Randomize Quirn voice", "Randomize Chords voice", "Randomize Bass voice" };
    const char* ids[] = { "randomizeNotes", "randomizeVel", "randomizeGate", "randomizeOctave",
                          "randomizeCpQuirn", "randomizeCpChords", "randomizeCpBass" };
    for (size_t i = 0; i < 7; ++i)
    {
        auto& toggle = *e.accessibilityToggles[i];
        EXPECT_TRUE (toggle.getWantsKeyboardFocus() || toggle.isAccessible());
        // Both flags start as true, so a false afterwards was really written by the component.
        bool self = true, children = true;
        toggle.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        // Seven small boxes in a row, so toggle 6 starts at x = 48. They have a size, unlike the
        // mirrors, but ignore the mouse.
        EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (8 * (int) i, 4, 8, 4));
        EXPECT_EQ (toggle.getTitle(), juce::String (names[i]) + ", on");
        // The state is part of the spoken title, so it has to change with the parameter at once,
        // even when the change does not come from the toggle itself.
        setParam (ids[i], 0.0f);
        EXPECT_EQ (toggle.getTitle(), juce::String (names[i]) + ", off");
    }

    // The layers let every click through.
    for (juce::Component* layer : { (juce::Component*) e.sequencerA11y.get(), (juce::Component*) e.modMatrixA11y.get(),
                                    (juce::Component*) e.lfoA11y.get(), (juce::Component*) e.genParamsA11y.get(),
                                    (juce::Component*) e.slotsA11y.get(), (juce::Component*) e.settingsA11y.get() })
    {
        bool self = true, children = true;
        layer->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        // A layer covers controls that must stay clickable, so neither it nor the elements it
        // holds may take a click.
        EXPECT_FALSE (children);
    }
    closeEditor (editor);
}

//==================================================================================================
TEST_F (EditorTest, UserThemesFollowTheBuiltInsAndCanBeChosen)
{
    // Two good lines, one with three fields, one blank; the saved theme is the second user theme.
    home.writeSettings ({ { "userThemes", "Night|ff102030|ff000000|80ffffff\n\nBroken|ff000000|ff111111\r\n"
                                          "Day|zzff8800|FFEEEEEE|" },
                          { "colorTheme", 16 } });
    // The processor read its settings before this text was written, so the editor would otherwise
    // open without the user themes.
    processor->getSettingsFile()->reload();

    auto editor = openEditor();
    // 15 built-ins plus the two complete lines. The line with three fields and the blank one are
    // dropped without taking up an index, so Day is number 16.
    ASSERT_EQ (editor->themes.size(), 17u);
    EXPECT_EQ (editor->builtInThemeCount, 15);
    EXPECT_EQ (editor->themes[0].name, "Quirn");
    // Colours are written with alpha first, so the leading 80 makes this one half transparent.
    EXPECT_EQ (editor->themes[0].secondary, juce::Colour (0x80B1B1B1));
    EXPECT_EQ (editor->themes[14].name, "Paper-Like");

    const auto& night = editor->themes[15];
    EXPECT_TRUE (night.isUser);
    EXPECT_EQ (night.name, "Night");
    EXPECT_EQ (night.primary, juce::Colour (0xff102030));
    EXPECT_EQ (night.secondary, juce::Colour (0x80ffffff));

    // Stray characters are skipped, an empty field reads as 0.
    const auto& day = editor->themes[16];
    // "zzff8800" loses its two z's and leaves six digits, read as one number. The alpha byte is
    // therefore 0, not ff.
    EXPECT_EQ (day.primary, juce::Colour (0xff8800));
    EXPECT_EQ (day.secondary, juce::Colour (0x00000000));

    // The saved index is limited by the full list, user themes included. Limited to the built-ins,
    // it would have become 14.
    EXPECT_EQ (editor->currentThemeIndex, 16);
    EXPECT_EQ (editor->themePrimary, day.primary);
    // The chosen colours have to be handed on: the look-and-feel and the sequencer keep copies of
    // their own.
    EXPECT_EQ (editor->jakartaLookAndFeel.backgroundColour, day.background);
    EXPECT_EQ (editor->sequencer->primaryColour, day.primary);

    // The settings panel lists the built-ins, the user themes and the entry for a new one.
    auto& box = editor->settingsPanel->themeBox->box;
    EXPECT_EQ (box.getNumItems(), 18);
    // A theme's item id is its index plus one, so index 16 is id 17, while 17 as an item index is
    // the entry after it.
    EXPECT_EQ (box.getSelectedId(), 17);
    EXPECT_EQ (box.getItemText (17), "+  New theme");
    // The entry for a new theme has an id far above the others, so it keeps its meaning however
    // many user themes are added.
    EXPECT_EQ (box.getItemId (17), 100000);

    // Choosing a built-in there applies it and stores it.
    box.setSelectedId (4, juce::sendNotificationSync);
    // Item id 4 is index 3.
    EXPECT_EQ (editor->currentThemeIndex, 3);
    EXPECT_EQ (storedTheme(), 3);
    EXPECT_TRUE (editor->slotsPanel->accessibleTheme);

    // Saving writes the user themes back in their own format; names lose their separators.
    editor->themes[15].name = " Night|Owl ";
    editor->saveUserThemes();
    // The bar in " Night|Owl " becomes a space and the outer spaces go, as a bar in a name would
    // split the line into too many fields. Colours are written without leading zeros, so
    // 0x00ff8800 is "ff8800" and 0 is "0", which read back as the same values. The built-ins are
    // not written.
    EXPECT_EQ (home.readSettings()->getValue ("userThemes"), "Night Owl|ff102030|ff000000|80ffffff\nDay|ff8800|ffeeeeee|0");
    closeEditor (editor);
}

//==================================================================================================
TEST_F (EditorTest, TheUiFontIsTheEmbeddedTypefaceAtAnyHeight)
{
    for (float height : { 11.5f, 16.0f, 24.0f })
    {
        const auto font = makeUiFont (height);
        // A typeface that failed to load would be replaced by a system font, so the name is
        // checked at each height.
        EXPECT_EQ (font.getTypefaceName(), "DM Sans");
        EXPECT_FLOAT_EQ (font.getHeight(), height);
    }

    // Labels draw at 16 whatever their own font says.
    Editor::JakartaLookAndFeel lf;
    juce::Label label;
    label.setFont (makeUiFont (11.0f));
    // The label asks for 11 and is given 16, so setting a label's own font size has no effect
    // under this look-and-feel.
    EXPECT_FLOAT_EQ (lf.getLabelFont (label).getHeight(), 16.0f);
}

TEST_F (EditorTest, ComboBoxTextMakesRoomForTheChevronUnlessItHasNone)
{
    Editor::JakartaLookAndFeel lf;
    juce::ComboBox box;
    juce::Label text;
    // A fixed size, so the bounds below can be worked out: the text is inset by 1 on every side,
    // which makes it 18 high.
    box.setBounds (0, 0, 100, 20);

    lf.positionComboBoxText (box, text);
    // The text is 82 wide and ends at 83, which leaves 17 of the 100 pixels for the chevron.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (1, 1, 82, 18));

    // The property is set on the single box, so one look-and-feel can serve boxes with and without
    // a chevron. The text then takes the full width less the inset: 100 - 2 = 98.
    box.getProperties().set ("compactNoArrow", true);
    lf.positionComboBoxText (box, text);
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (1, 1, 98, 18));
}

TEST_F (EditorTest, HostWindowQueryWithoutAWindowIsFalse)
{
    // -1 is no real size, so it shows whether a failed query has written to its outputs.
    int w = -1, h = -1, pw = -1, ph = -1;
    EXPECT_FALSE (queryHostWindowGeometry (nullptr, w, h, pw, ph));
    EXPECT_EQ (w, -1);
}
} // namespace
