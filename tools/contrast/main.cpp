// quirn-contrast: measures the contrast of every kind of text in Quirn's editor in each built-in
// theme, as the editor really draws it, and prints the list of what stands below 3:1 that
// docs/contrast.md gives. With --runs, every text it saw, one line each.
#include "tools/contrast/EditorTexts.h"
#include "tests/support/XServer.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    bool runs = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--runs")
            runs = true;
        else
        {
            std::cerr << "usage: quirn-contrast [--runs]\n"
                         "  prints the kinds of text below 3:1 in each built-in theme, as docs/contrast.md lists them;\n"
                         "  --runs prints every text measured: theme, state, ratio, colours, where and what\n";
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // The editor writes the chosen theme into the per-user settings file: never the user's own.
    const auto home = juce::File::createTempFile ("quirn-contrast-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The alerts lay themselves out on a screen: an X server, the one DISPLAY names or else an
    // Xvfb of the tool's own for the time of the run.
    quirntest::XServer server;
    if (! server.isOpen())
    {
        std::cerr << "quirn-contrast: " << server.problem() << "\n";
        home.deleteRecursively();
        return 1;
    }

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto themes = quirncontrast::measureEditorTexts();

        if (runs)
        {
            for (auto& theme : themes)
                for (auto& r : theme.runs)
                {
                    char ratio[16];
                    std::snprintf (ratio, sizeof (ratio), "%5.2f", r.run.ratio);
                    std::cout << theme.theme << " | " << r.state << " | " << ratio << " | "
                              << r.run.ink.toDisplayString (true) << " on " << r.run.ground.toDisplayString (true)
                              << " | " << r.run.fontHeight << " | " << (r.kind.empty() ? "?" : r.kind)
                              << (r.dimmed ? " (dimmed)" : "") << " | " << r.run.where << " | " << r.run.text << "\n";
                }
        }
        else
        {
            std::cout << quirncontrast::lowContrastList (themes);
        }

        for (auto& theme : themes)
            for (auto& u : theme.unmeasured)
            {
                std::cerr << "quirn-contrast: not measured: " << theme.theme << " / " << u << "\n";
                status = 1;
            }
        for (auto& u : quirncontrast::unnamedTexts (themes))
        {
            std::cerr << "quirn-contrast: a text no rule names: " << u << "\n";
            status = 1;
        }
    }
    home.deleteRecursively();
    return status;
}
