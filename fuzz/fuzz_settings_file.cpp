// Fuzzes the per-user settings file as another program or a hand edit may leave it: the bytes
// become the file, then the processor reads it again as an instance does when an editor opens or
// a surface setting changes (check, move aside when unreadable, parse, read every number).
//
// Besides "no crash, no sanitizer report": the file is either read or moved aside beside itself
// (never deleted, never left in place unread), and the surface settings it feeds stay in range.

#include "fuzz/FuzzHarness.h"

#include <cstdio>

namespace
{
using quirnfuzz::fail;

juce::File settingsPath()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quirn";
    options.filenameSuffix = "settings";
    options.folderName = "Pelmo/Quirn";
    return options.getDefaultFile();
}

float parameter (const char* id)
{
    return quirnfuzz::harness().processor->parameters.getRawParameterValue (id)->load();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        folder.getChildFile ("settings").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
            "  <VALUE name=\"colorTheme\" val=\"3\"/>\n"
            "  <VALUE name=\"userThemes\" val=\"Mine|ffff0000|ff000000|ff808080\"/>\n"
            "  <VALUE name=\"surfaceType\" val=\"0\"/>\n  <VALUE name=\"monomeRotation\" val=\"3\"/>\n"
            "  <VALUE name=\"monomeBrightness\" val=\"1\"/>\n  <VALUE name=\"monomeBgLevel\" val=\"12\"/>\n"
            "</PROPERTIES>\n");
        folder.getChildFile ("nested").replaceWithText (juce::String::repeatedString ("<a>", 300));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;

    auto& processor = *quirnfuzz::harness().processor;
    const auto file = settingsPath();
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    // (the framework's replaceWithData deletes the file for no bytes; an empty file is a case too)
    std::FILE* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr || std::fwrite (data, 1, size, out) != size || std::fclose (out) != 0)
        fail();

    processor.syncGlobalSettings();
    processor.applyStoredSurfaceSettings();

    // Read, or moved aside: never gone, never left unread in its place.
    const auto aside = folder.findChildFiles (juce::File::findFiles, false, file.getFileName() + ".unreadable*");
    if (aside.size() > 1 || file.existsAsFile() == (aside.size() == 1))
        fail();

    const float type = parameter ("surfaceType"), rotation = parameter ("gridRotation"),
                level = parameter ("gridBgLevel");
    if (type < 0.0f || type > 1.0f || rotation < 0.0f || rotation > 3.0f || level < 1.0f || level > 14.0f)
        fail();

    for (const auto& f : aside)
        f.deleteFile();
    file.deleteFile();
    return 0;
}
