/*
 * Puts one processor and one editor through a fixed series of states in each built-in theme,
 * records the text drawn in them, names it by a rule table and turns the result into report lines.
 * States are set by writing parameters and editor fields directly, then running messages and timer
 * ticks by hand before the recorder paints. The same two objects serve all the themes, so a state
 * changed for one recording has to be set again or put back before the next. Naming must come
 * before the two list functions, which tell named runs from unnamed ones by an empty kind.
 */
#include "tools/contrast/EditorTexts.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/Panels.h"
#include "editor/panels/ThemeEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace juce
{
// The Linux message loop's own step (not in the framework's public headers).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace quirncontrast
{
namespace
{
using Editor = NewProjectAudioProcessorEditor;

// The value is in the parameter's own units, such as 12 for twelve steps, and is mapped to the
// 0..1 range that setValueNotifyingHost takes. An id that no parameter has is passed over
// silently.
void setParameter (NewProjectAudioProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// With true as the argument, the call returns false at once when nothing is pending instead of
// waiting, which ends the loop. Messages posted by the ones being handled are taken in the same
// call.
void drain()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

/** The editor's own refresh, a few times: every control follows the parameters set before. */
void refresh (Editor& editor)
{
    // Messages and ticks alternate so that what one tick posts is delivered before the next tick
    // reads it. The editor's own timer was stopped in measureEditorTexts, so the ticks are made
    // here. What the third tick posts waits for the next drain.
    for (int i = 0; i < 3; ++i)
    {
        drain();
        static_cast<juce::Timer&> (editor).timerCallback();
    }
}

// The kind starts empty and dimmed starts false; classify fills both in once the theme's
// recordings are complete. Calls append, so a text seen in several states is kept for each of
// them.
void add (ThemeTexts& out, const Recording& recording, const std::string& state)
{
    for (auto& run : recording.runs)
        out.runs.push_back ({ run, state, {}, false });
    for (auto& u : recording.unmeasured)
        out.unmeasured.push_back (state + " / " + u);
}

/** The processor in a state that shows every kind of text: filled and empty slots in a filled
    bank and an empty one, set and unset modulation, octaves up and down, steps past the step
    count. */
void prepare (NewProjectAudioProcessor& p)
{
    p.storeSlot (0, 0);
    p.storeSlot (0, 5);
    p.storeSlot (2, 3);
    // One positive and one negative amount, so that set cells of both signs stand beside cells
    // left as a new processor has them.
    setParameter (p, quirn::ids::modAmount (0, 0), 60.0f);
    setParameter (p, quirn::ids::modAmount (3, 2), -40.0f);
    setParameter (p, quirn::ids::stepCount, 12.0f);
    // A modulated scale: its drop-down shows the scale in play over the chosen one (as the LFO
    // would have left it; no block runs here).
    setParameter (p, quirn::ids::scaleEnabled, 1.0f);
    setParameter (p, quirn::ids::modAmount (ModTarget::Scale, 1), 50.0f);
    p.modSums[ModTarget::Scale] = 3.0f;
    const auto view = p.editView.load();
    // The octave follows the step number modulo three: steps 0, 1 and 2 get +1, -1 and 0, and so
    // on. With the step count at 12, steps 12 to 15 lie past the end and get +1, -1, 0 and +1, so
    // the faint octave texts are drawn too.
    for (int step = 0; step < 16; ++step)
        for (int row = 0; row < 16; ++row)
            for (int noteRow = 0; noteRow < 16; ++noteRow)
                p.setStepOctave (view, step, noteRow, row, step % 3 == 0 ? 1 : (step % 3 == 1 ? -1 : 0));
}

/** Every section open and laid out at scale 1, the drawer slid fully in or closed. */
void showEverything (Editor& editor, bool drawer)
{
    // The sections are opened in the other branch alone. With the drawer asked for, they stay as
    // the call before left them.
    if (drawer)
    {
        // A toggle works both ways, so the flag is asked first: without it, a second call would
        // close what the first one opened. The section toggles below are guarded for the same
        // reason.
        if (! editor.settingsOpen)
            editor.toggleSettings();
        auto& panel = *editor.settingsPanel;
        // The panel slides by its own timer, so its ticks are made here until it stops that timer.
        // The limit of 400 ends the loop if it never stops.
        for (int tick = 0; tick < 400 && panel.isTimerRunning(); ++tick)
            panel.timerCallback();
    }
    else
    {
        if (editor.settingsOpen)
        {
            editor.closeSettings();
            // The panel is used after closeSettings because it still has to slide out; the closing
            // ticks run on the same object.
            auto& panel = *editor.settingsPanel;
            for (int tick = 0; tick < 400 && panel.isTimerRunning(); ++tick)
                panel.timerCallback();
        }
        if (! editor.expanded)
            editor.toggleExpanded();
        if (! editor.modPanelOpen)
            editor.toggleModPanel();
        if (! editor.slotsPanelOpen)
            editor.toggleSlotsPanel();
    }
    refresh (editor);
    // The height is asked for after a refresh, when the controls have followed the parameters and
    // the sections are open. The refresh that follows handles what the new size brings about
    // before anything is painted.
    editor.setSize (Editor::designWidth, editor.sectionHeight());
    refresh (editor);
}

// The order of the states matters: each one starts from what the one before left and sets only
// what differs. The drop highlight, the muted voice and the open drawer are put back, so the next
// theme is recorded from the same starting point.
void recordTheme (NewProjectAudioProcessor& processor, Editor& editor, int theme, ThemeTexts& out)
{
    editor.applyTheme (theme);
    // Read after applyTheme, since it is the new theme's colour. It fills the image under each
    // recording, so text on unpainted areas is measured against the theme's background.
    const auto background = editor.themeBackground;

    // Algo mode on the LFO clock (its step-mode switch), the octave lane shown, every section open.
    setParameter (processor, quirn::ids::mode, 0.0f);
    setParameter (processor, quirn::ids::clockMode, 2.0f);
    // The controls have to follow the new mode before a tab is chosen and the sections are laid
    // out.
    refresh (editor);
    editor.selectEditTab (3);
    showEverything (editor, false);
    add (out, recordText (editor, background), "Algo");

    // A MIDI file dragged over the editor.
    editor.dropHover = true;
    // The flag is enough because recordText paints the whole editor at once and needs no repaint
    // message. It is cleared straight after, or the drop disc would cover the texts of the later
    // states.
    add (out, recordText (editor, background), "file drop");
    editor.dropHover = false;

    // Counterpoint mode on the song clock (its division): the weight and harmonic density, the
    // voice tabs.
    setParameter (processor, quirn::ids::mode, 3.0f);
    setParameter (processor, quirn::ids::clockMode, 0.0f);
    refresh (editor);
    editor.selectEditTab (0);
    showEverything (editor, false);
    add (out, recordText (editor, background), "Counterpoint");

    // The drawer, on each page; a muted voice beside the others.
    setParameter (processor, quirn::ids::mode, 0.0f);
    refresh (editor);
    showEverything (editor, true);
    auto& panel = *editor.settingsPanel;
    // Page 1 comes first so that the loop ends on page 0 with an empty status line, and the
    // message shown for the Launchpad is not carried into the next theme.
    for (int surface : { 1, 0 })
    {
        panel.shownSurface = surface;
        // Written straight into the panel, with no refresh between here and the recording, so
        // these values are the ones painted.
        panel.statusText = surface == 1 ? "Port in use - disable in your DAW" : "";
        panel.voiceMutes[1] = true;
        panel.repaint();
        add (out, recordText (editor, background), surface == 1 ? "drawer, Launchpad" : "drawer, monome");
    }
    // Both are undone for the next theme: the voice mute would otherwise stay set, and the open
    // drawer would be part of later pictures.
    panel.voiceMutes[1] = false;
    showEverything (editor, false);

    // The menus: an item, the highlighted one, one that cannot be chosen; a user theme's row.
    auto& lf = editor.jakartaLookAndFeel;
    const juce::Rectangle<int> item (0, 0, 160, 22);
    // The canvas is three rows of 22 pixels, 66 in all, with the rows at 0, 22 and 44. No menu is
    // opened: the look-and-feel is called directly and its text is put down to the editor, which
    // is why the rules for menu items name the editor's class without a parent.
    add (out,
         recordDrawing (editor, item.withHeight (66), background,
                        [&] (juce::Graphics& g)
                        {
                            lf.drawPopupMenuBackground (g, 160, 66);
                            // After the area, the flags are separator, active, highlighted, ticked
                            // and submenu. The three rows are thus an active item, an active
                            // highlighted one and an inactive one.
                            lf.drawPopupMenuItem (g, item, false, true, false, false, false, "Pendulum", {}, nullptr, nullptr);
                            lf.drawPopupMenuItem (g, item.withY (22), false, true, true, false, false, "Dorian", {}, nullptr, nullptr);
                            lf.drawPopupMenuItem (g, item.withY (44), false, false, false, false, false, "No ports", {}, nullptr, nullptr);
                        }),
         "menus");
    {
        ThemeMenuRow current ("My theme", makeUiFont (16.0f), true, nullptr), other ("Other theme", makeUiFont (16.0f), false, nullptr);
        for (auto* row : { &current, &other })
        {
            // A row on its own has no parent to take a look-and-feel from, so it borrows the
            // editor's while it is recorded and gives it back before it is destroyed. Having no
            // parent also makes its place plain "ThemeMenuRow" in the rules.
            row->setLookAndFeel (&lf);
            row->setSize (170, 26);
            add (out, recordText (*row, background), "menus");
            row->setLookAndFeel (nullptr);
        }
    }

    // Tooltips.
    for (auto* tip : { "Drag out MIDI clip" })
    {
        // The size comes from the text; the 1000 by 1000 area merely gives it room. The position
        // is dropped by withZeroOrigin, because the drawing starts at the image's corner.
        const auto bounds = lf.getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 });
        add (out,
             recordDrawing (editor, bounds.withZeroOrigin(), background,
                            [&] (juce::Graphics& g) { lf.drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight()); }),
             "tooltip");
    }

    // The theme editor window's content, in a holder as its window holds it.
    {
        // The plain component matters to the rules, which know these texts as the theme editor "in
        // juce::Component". It is declared before the content, so the content is destroyed first,
        // while its parent still exists.
        juce::Component holder;
        Editor::ThemeEditor content (editor);
        holder.setSize (content.getWidth(), content.getHeight());
        holder.addAndMakeVisible (content);
        // Called directly so the children are laid out even when nothing has changed the content's
        // size since it was built.
        content.resized();
        add (out, recordText (holder, background), "theme window");
    }

    // The alert that confirms a deletion.
    {
        // The alert stands alone with no callback, so its own text is found under its bare class
        // name and its buttons' text under "juce::TextButton in ThemeDeleteAlert".
        ThemeDeleteAlert alert ("My theme", editor.themePrimary, editor.themeBackground, nullptr);
        add (out, recordText (alert, background), "alert");
    }
}

//==================================================================================================
// What each text is. A rule names the component that drew it, the colour it was drawn in (one of
// the theme's three, with its own alpha or another) and, where that is not enough, the text or
// the font size. The first rule that fits names the text; a text no rule fits is reported, so a
// new kind of text cannot pass unnoticed.

struct Rule
{
    const char* where;   // TextRun::where, exactly
    const char* colour;  // "P", "B" or "S" as the theme has it; "S@0.45" that colour at that alpha;
                         // "P>0.3" that colour brightened by 0.3; "*" any colour (text the theme does not colour)
    const char* text;    // a regular expression the whole text matches; nullptr: any
    float font;          // the font height; 0: any
    // Several rules may share a kind; lowContrastList then merges their runs into one range for
    // the theme.
    const char* kind;
    // Takes the text out of the theme's own line and into the single closing line of
    // lowContrastList.
    bool dimmed;
};

// Adjacent string literals are joined by the compiler, so QE "::EditTab in " QE becomes one
// string. The macro serves this table alone and is undefined after it.
#define QE "NewProjectAudioProcessorEditor"
// The places are demangled class names as whereOf builds them, so renaming a component class or
// moving a component to another parent means changing its rule here. A narrow rule has to stand
// before a general one that would also fit. Until a rule fits, the text turns up in unnamedTexts.
const Rule rules[] = {
    // The editor's own window.
    { "juce::Label in " QE, "S", nullptr, 0, "captions", false },
    { "juce::Label in " QE, "S@0.55", nullptr, 0, "captions", false },
    { "juce::Label in " QE "::ModPanel", "S@0.6", nullptr, 0, "captions", false },
    { "juce::Label in " QE "::ModPanel", "P", nullptr, 0, "text in the main colour", false },
    { "juce::Label in juce::ComboBox", "P", nullptr, 0, "text in the main colour", false },
    { "juce::Label in juce::ComboBox", "P@0.28", nullptr, 0, "a drop-down whose switch is off", true },
    { QE "::TransparentDropDown in " QE, "P>0.3", nullptr, 0, "the modulated scale's name", false },
    { QE "::TransparentNumberBox in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::TransparentNumberBox in " QE "::ModPanel", "P", nullptr, 0, "text in the main colour", false },
    { QE "::TransparentNumberBox in " QE "::SettingsPanel", "P", nullptr, 0, "text in the main colour", false },
    { QE "::TransparentNumberBox in " QE "::SettingsPanel", "P@0.28", nullptr, 0, "a setting that does not apply", true },
    { QE "::ArcDial in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::WeightBalance in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::HarmDensityDial in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::PolyDropDown in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::TextToggle in " QE "::ModPanel", "P", nullptr, 0, "text in the main colour", false },
    { QE "::TextToggle in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::TextToggle in " QE, "B", nullptr, 0, "text on the main colour", false },
    { QE "::TextToggle in " QE "::SettingsPanel", "P", nullptr, 0, "text in the main colour", false },
    { QE "::TextToggle in " QE "::SettingsPanel", "B", nullptr, 0, "text on the main colour", false },
    { QE "::ModCell in " QE "::ModPanel", "P", nullptr, 0, "text in the main colour", false },
    { QE "::SequencerComponent in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::SequencerComponent in " QE, "P@0.4", nullptr, 0, "octaves of steps past the step count", true },
    { QE "::EditTab in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::EditTab in " QE, "S@0.45", nullptr, 0, "unselected tabs", false },
    { QE "::CpVoiceTabs in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::CpVoiceTabs in " QE, "S@0.45", nullptr, 0, "unselected tabs", false },
    { QE "::SlotsPanel in " QE, "B", nullptr, 11, "text on the main colour", false },
    { QE "::SlotsPanel in " QE, "S@0.85", nullptr, 11, "filled bank numbers", false },
    { QE "::SlotsPanel in " QE, "S@0.35", nullptr, 11, "empty bank numbers", false },
    { QE "::SlotsPanel in " QE, "B", nullptr, 16, "filled slot numbers", false },
    { QE "::SlotsPanel in " QE, "S@0.38", nullptr, 16, "empty slot numbers", false },
    { QE "::SlotsPanel in " QE, "S@1", nullptr, 16, "empty slot numbers", false },
    { QE, "P", nullptr, 0, "text in the main colour", false },   // the file-drop disc, menus, tooltips
    { QE, "B", nullptr, 0, "text on the main colour", false },
    { QE, "S@0.55", nullptr, 0, "a menu item that cannot be chosen", true },

    // The settings drawer.
    { QE "::SettingsPanel in " QE, "S", "Settings", 0, "the drawer's title", false },
    { QE "::SettingsPanel in " QE, "P@0.7", nullptr, 0, "the drawer's headers", false },
    { QE "::SettingsPanel in " QE, "P@0.45", "M", 16, "mute switches that are off", false },
    { QE "::SettingsPanel in " QE, "S@0.6", nullptr, 0, "the drawer's labels", false },
    { QE "::SettingsPanel in " QE, "S@0.75", nullptr, 0, "the drawer's labels", false },
    { QE "::SettingsPanel in " QE, "S@0.45", nullptr, 0, "the drawer's labels", false },
    { QE "::SettingsPanel in " QE, "S@0.55", nullptr, 13, "the drawer's labels", false },
    { QE "::SettingsPanel in " QE, "S@0.28", nullptr, 0, "a setting that does not apply", true },
    { QE "::SettingsPanel in " QE, "P@0.85", nullptr, 13, "the drawer's status line", false },
    { QE "::SettingsPanel in " QE, "P@0.35", nullptr, 0, "a setting that does not apply", true },
    { QE "::SettingsPanel in " QE, "P", nullptr, 0, "text in the main colour", false },
    { QE "::SettingsPanel in " QE, "B", nullptr, 0, "text on the main colour", false },

    // Menus, the theme window and its alert.
    { "ThemeMenuRow", "P", nullptr, 0, "text in the main colour", false },
    { "ThemeMenuRow", "P@0.85", nullptr, 0, "menu rows of the other user themes", false },
    { QE "::ThemeEditor in juce::Component", "S@0.6", nullptr, 0, "the theme window's labels", false },
    { QE "::ThemeEditor in juce::Component", "S@0.75", nullptr, 0, "the theme window's labels", false },
    { QE "::ThemeEditor in juce::Component", "S@0.55", nullptr, 0, "the theme window's labels", false },
    { QE "::ThemeEditor in juce::Component", "P", nullptr, 0, "text in the main colour", false },
    { QE "::ThemeEditor in juce::Component", "B", nullptr, 0, "text on the main colour", false },
    { "juce::TextEditor::TextHolderComponent in juce::Viewport::AccessibilityIgnoredComponent", "S", nullptr, 0,
      "the theme window's name field", false },
    { "juce::ColourSelector in " QE "::ThemeEditor", "*", nullptr, 0, "the colour picker", false },
    { "juce::Label in juce::ColourSelector::ColourPreviewComp", "*", nullptr, 0, "the colour picker", false },
    { "juce::LookAndFeel_V2::SliderLabelComp in juce::ColourComponentSlider", "*", nullptr, 0, "the colour picker", false },
    { "ThemeDeleteAlert", "P", nullptr, 0, "text in the main colour", false },
    { "juce::TextButton in ThemeDeleteAlert", "P", nullptr, 0, "the alert's buttons", false },
};
#undef QE

// The alpha of b is ignored; the wanted one is passed separately. Colours hold alpha in eight
// bits, so 0.45 is stored as 115/255, about 0.451, and an exact comparison would fail. The
// tolerance of 0.003 is less than one step of 1/255.
bool sameColour (juce::Colour a, juce::Colour b, float alpha)
{
    return a.getRed() == b.getRed() && a.getGreen() == b.getGreen() && a.getBlue() == b.getBlue()
           && std::abs (a.getFloatAlpha() - alpha) < 0.003f;
}

bool colourFits (juce::Colour drawn, const std::string& colour, const ThemeTexts& theme)
{
    if (colour == "*")
        return true;
    const auto base = colour[0] == 'P' ? theme.primary : colour[0] == 'B' ? theme.background : theme.secondary;
    // A bare letter compares the alpha as well, so "S" and "S@1" differ when the theme's secondary
    // colour is not opaque.
    if (colour.size() == 1)
        return drawn == base;
    if (colour[1] == '>')
        return drawn == base.brighter (std::stof (colour.substr (2)));
    return colour[1] == '@' && sameColour (drawn, base, std::stof (colour.substr (2)));
}

// Needs the theme's three colours set beforehand, as the rules are relative to them. The place and
// colour are compared first, so a regular expression is built only for a rule that already fits in
// both. A run that fits no rule keeps its empty kind.
void classify (ThemeTexts& theme)
{
    for (auto& r : theme.runs)
        for (auto& rule : rules)
            if (r.run.where == rule.where && colourFits (r.run.drawn, rule.colour, theme)
                && (rule.text == nullptr || std::regex_match (r.run.text, std::regex (rule.text)))
                && (rule.font == 0 || std::abs (rule.font - r.run.fontHeight) < 0.01f))
            {
                r.kind = rule.kind;
                r.dimmed = rule.dimmed;
                // Leaves the rule loop alone, so the first fitting rule decides and the next run
                // starts again from the top of the table.
                break;
            }
}
} // namespace

std::vector<ThemeTexts> measureEditorTexts()
{
    std::vector<ThemeTexts> themes;
    {
        // The processor is declared before the editor that refers to it, so it is also the last to
        // go, even if an exception ends the block early.
        NewProjectAudioProcessor processor;
        prepare (processor);
        std::unique_ptr<juce::AudioProcessorEditor> owned (processor.createEditor());
        auto& editor = dynamic_cast<Editor&> (*owned);
        // From here the editor is ticked by refresh, at points where the state is complete, and
        // not by its own timer while messages are drained.
        editor.stopTimer();

        // The index serves both as the place in the theme list and as the number given to
        // applyTheme, so the built-in themes have to stand at the front of the list.
        for (int t = 0; t < editor.builtInThemeCount; ++t)
        {
            ThemeTexts texts;
            const auto& theme = editor.themes[(size_t) t];
            texts.theme = theme.name.toStdString();
            texts.primary = theme.primary;
            texts.background = theme.background;
            texts.secondary = theme.secondary;
            recordTheme (processor, editor, t, texts);
            classify (texts);
            themes.push_back (std::move (texts));
        }

        juce::PopupMenu::dismissAllActiveMenus();
        // The processor is told before the editor is deleted. The queue is then drained while the
        // processor still exists, so messages left by the editor can still reach it.
        processor.editorBeingDeleted (&editor);
        owned.reset();
        drain();
    }
    // Takes what the processor's own destruction left in the queue, so nothing stays pending for
    // the caller.
    drain();
    return themes;
}

namespace
{
/** A ratio to one decimal; one just below the threshold that would round up to it keeps a
    second decimal, so that nothing below 3:1 reads as 3.0. */
std::string ratioText (double ratio, double threshold)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%.1f", ratio);
    // With a threshold of 3, a ratio of 2.996 first prints as "3.0". It is then cut down, not
    // rounded, to two decimals and prints as "2.99". A ratio of 2.94 prints as "2.9" and needs no
    // second decimal.
    if (ratio < threshold && std::strtod (text, nullptr) >= threshold)
        std::snprintf (text, sizeof (text), "%.2f", std::floor (ratio * 100.0) / 100.0);
    return text;
}

// The two ends are compared as printed, so 2.31 and 2.34 give "2.3:1", while 2.31 and 2.78 give
// the range from 2.3 to 2.8.
std::string rangeText (double low, double high, double threshold)
{
    const auto a = ratioText (low, threshold), b = ratioText (high, threshold);
    return a == b ? a + ":1" : a + "\u2013" + b + ":1";
}
} // namespace

// Works in two stages: each theme's runs are reduced to a lowest and highest ratio per kind, then
// the kinds whose lowest is under the threshold are written out. Dimmed kinds are gathered across
// all the themes instead. With no themes the result is empty.
std::string lowContrastList (const std::vector<ThemeTexts>& themes, double threshold)
{
    std::ostringstream out;
    std::vector<std::string> clear;
    // Start values outside the possible ratios, which run from 1 to 21, so the first dimmed run
    // sets both ends.
    double dimLow = 100.0, dimHigh = 0.0;
    std::set<std::string> dimKinds;

    for (auto& theme : themes)
    {
        std::map<std::string, std::pair<double, double>> ranges;
        for (auto& r : theme.runs)
        {
            if (r.kind.empty())
                continue;
            if (r.dimmed)
            {
                dimLow = std::min (dimLow, r.run.ratio);
                dimHigh = std::max (dimHigh, r.run.ratio);
                dimKinds.insert (r.kind);
                continue;
            }
            // A new kind starts with both ends at this ratio, and later runs widen it: 2.4, 3.6
            // and 2.1 end as 2.1 to 3.6.
            auto [it, fresh] = ranges.try_emplace (r.kind, r.run.ratio, r.run.ratio);
            if (! fresh)
                it->second = { std::min (it->second.first, r.run.ratio), std::max (it->second.second, r.run.ratio) };
        }

        std::vector<std::pair<std::pair<double, double>, std::string>> low;
        // The low end alone decides, so a listed range may reach above the threshold at its high
        // end.
        for (auto& [kind, range] : ranges)
            if (range.first < threshold)
                low.push_back ({ range, kind });
        if (low.empty())
        {
            clear.push_back (theme.theme);
            continue;
        }
        // Pairs compare from the front, so the lowest contrast comes first, then the lower high
        // end, then the name. This keeps the output the same from run to run.
        std::sort (low.begin(), low.end());
        out << "- " << theme.theme << ": ";
        for (size_t i = 0; i < low.size(); ++i)
            out << (i == 0 ? "" : ", ") << low[i].second << " " << rangeText (low[i].first.first, low[i].first.second, threshold);
        out << ".\n";
    }

    if (! clear.empty())
    {
        out << "- No text below " << threshold << ":1: ";
        for (size_t i = 0; i < clear.size(); ++i)
            out << (i == 0 ? "" : (i + 1 == clear.size() ? " and " : ", ")) << clear[i];
        out << ".\n";
    }
    if (! dimKinds.empty())
    {
        out << "- Dimmed on purpose, in every theme, and left out above (";
        size_t i = 0;
        // The index is raised in the test for the first kind, so in the second test it already
        // counts the current one and equals the size at the last. Two kinds therefore come out
        // joined by " and ".
        for (auto& kind : dimKinds)
            out << (i++ == 0 ? "" : (i == dimKinds.size() ? " and " : ", ")) << kind;
        out << "): " << rangeText (dimLow, dimHigh, threshold) << ".\n";
    }
    return out.str();
}

// Run classify first, or every text counts as unnamed. Nothing is merged: a text seen in three
// states gives three entries.
std::vector<std::string> unnamedTexts (const std::vector<ThemeTexts>& themes)
{
    std::vector<std::string> unnamed;
    for (auto& theme : themes)
        for (auto& r : theme.runs)
            if (r.kind.empty())
                unnamed.push_back (theme.theme + " / " + r.state + " / " + r.run.where + ": '" + r.run.text + "'");
    return unnamed;
}
} // namespace quirncontrast
