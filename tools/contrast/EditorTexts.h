#pragma once

// Every kind of text Quirn's editor shows, measured in every built-in theme (TextContrast.h), and
// the list of what stands below 3:1 that docs/contrast.md gives.

#include "tools/contrast/TextContrast.h"

#include <string>
#include <vector>

namespace quirncontrast
{
/** One run of text in one theme, with the kind of text it is (empty when no rule names it). */
struct ThemedRun
{
    TextRun run;
    std::string state;   // the editor's state it was seen in
    std::string kind;
    bool dimmed = false; // drawn faint on purpose: what it names is off or does not apply
};

struct ThemeTexts
{
    std::string theme;
    juce::Colour primary, background, secondary;
    std::vector<ThemedRun> runs;
    std::vector<std::string> unmeasured;
};

/** Builds Quirn's processor and editor and records every text the editor, its settings drawer,
    its menus, tooltips, theme window and alerts draw, in each built-in theme, in the states that
    show them all (each mode's controls, every section open, both pages of the drawer, filled and
    empty slots, set and unset modulation). Needs the framework initialised for GUI work; no X
    server. Writes the per-user settings file: run it with a HOME of its own. */
std::vector<ThemeTexts> measureEditorTexts();

/** The kinds below `threshold` in each theme, as docs/contrast.md lists them: a line per theme that
    has any, kinds dimmed on purpose left out. */
std::string lowContrastList (const std::vector<ThemeTexts>& themes, double threshold = 3.0);

/** Texts no rule names, as "theme / state / where: 'text'"; a complete rule table leaves none. */
std::vector<std::string> unnamedTexts (const std::vector<ThemeTexts>& themes);
} // namespace quirncontrast
