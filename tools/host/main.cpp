// quirn-host: loads a CLAP plug-in headless, runs it against a simulated transport and writes
// the MIDI it produced as a list and optionally as a Standard MIDI File; or opens its editor in a
// window of its own and saves a picture of it.
#include "tools/host/ClapHost.h"
#include "tools/host/EmbeddedEditor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace
{
using namespace quirnhost;

/** How long a snapshot waits at most for the editor to come to rest, and how long its window
    must stay unchanged to count as at rest. */
constexpr int settleLimitMs = 20000;
// Held as a double because it is compared with elapsed milliseconds from a steady clock. Each
// change of size or pixel starts this wait again, while settleLimitMs bounds the whole of it.
constexpr double restMs = 500.0;

// A raw string, so the layout here is printed as it stands. The option names are repeated by hand
// in parseOptions: a new option with a value needs an entry here, one in withValue and a branch in
// the chain there.
const char* const kUsage = R"(usage: quirn-host [options]
  --plugin PATH              the .clap to load (default: Quirn.clap next to this
                             tool, else ~/.clap/Quirn.clap)
  --sample-rate HZ           default 48000
  --block-size FRAMES        default 512
  --tempo BPM                default 120
  --bars N                   bars of 4/4 to run, default 4
  --start-ppq BEATS          song position of the first sample, default 0
  --no-transport             run without a host transport (free-running)
  --rounded-positions        deliver song positions as a rounding host does: on
                             a grid of 2/15360 beat, through a 32-bit float
  --restart-after-first-block
                             after the first block, start the song position
                             again where it began (as some hosts do); the bars
                             are then played from there
  --set ID=TEXT              set a parameter from its text (e.g.
                             --set rootNote=D or --set "Clock Mode=Song"): ID
                             is the parameter's ID or its name, in any letter
                             case (--info lists both); repeatable
  --set-normalised ID=VALUE  set a parameter to a raw value; repeatable
  --note BEAT:KEY:VEL:LEN    MIDI input note on channel 1 at song position BEAT
                             (beats), KEY 0-127 or a name like C4 or F#3
                             (C4 = 60), VEL 1-127, LEN in beats; repeatable
  --load-state FILE          load the plug-in state before the run
  --save-state FILE          save the plug-in state after the run
  --out-mid FILE             write the MIDI output as a Standard MIDI File
  --out-list FILE            write the readable list to FILE instead of stdout
  --info                     print the plug-in's descriptor, ports and
                             parameters, then exit
  --gui-snapshot FILE.png    open the plug-in's editor (after --load-state and
                             the --set values) in an X11 window of $DISPLAY, let
                             it run for 300 ms, save its window as a PNG and
                             exit
  --gui-scale S              the host scale of the snapshot's editor, default 1
  --gui-size WxH             the snapshot's editor size in physical pixels,
                             default the editor's own; the editor keeps its
                             proportions and size limits, so it may take another
                             size (both sizes are printed when they differ)
  --gui-click X,Y            before the snapshot, click the left mouse button at
                             X,Y (physical pixels from the editor's top-left
                             corner), then let it run 1 s more (for what the
                             click sets moving to arrive); repeatable, in order
                             (e.g. --gui-click 700,20 opens the settings drawer
                             at scale 1). The editor's colour theme is a
                             per-user setting: run with a HOME of its own to
                             choose it (scripts/make-pictures.sh)
  --help                     this text
)";

// Beats count from the start of the song, not of the run; run() subtracts the start position when
// it turns them into samples. A note that parseNote accepts has key 0 to 127, velocity 1 to 127
// and a length above 0.
struct Note { double beat; int key; int velocity; double length; };

// Filled by parseOptions and passed on as const, so later steps work on copies of what they need
// to change, as run() does with its RunSettings.
struct Options
{
    std::string plugin;
    RunSettings run;
    // Kept as text because names and values can only be checked against the parameters of a loaded
    // plug-in. The textSets are queued before the rawSets, whatever their order on the command
    // line.
    std::vector<std::pair<std::string, std::string>> textSets, rawSets;
    std::vector<Note> notes;
    // An empty path means that the step is left out; for outList it means that the list goes to
    // stdout.
    std::string loadState, saveState, outMid, outList;
    bool info = false;
    std::string guiSnapshot;
    // Width and height of 0 stand for the editor's own size; snapshotEditor takes a size as asked
    // for only when both are above 0.
    EmbeddedEditor::Options gui;
    std::vector<std::pair<int, int>> guiClicks;
};

//==============================================================================
// The sound library prints its own error lines to stderr: on a machine without a sequencer device,
// nine "ALSA lib ... open /dev/snd/seq failed" lines each time the plug-in lists the MIDI ports.
// The host keeps them and says once, at the end, what they were.
namespace alsa
{
// Counts each reported error, not only the one whose text is kept. It is atomic because the
// library may call the handler from whichever thread hit the error.
std::atomic<int> errors { 0 };
// Guards the text and the sequencer flag below, which are written in the handler and read in
// reportErrors.
std::mutex firstLock;
std::string first;
bool firstFromSequencer = false;

// The parameter list is the one ALSA requires of an error handler; the unnamed two are the source
// file and line. Only the first error is formatted and stored, the rest just raise the count.
void keepError (const char*, int, const char* function, int err, const char* format, ...)
{
    // The increment gives the old value, so exactly one caller sees 0 and goes on, even when two
    // threads report at once.
    if (errors++ > 0)
        return;
    char text[512];
    va_list args;
    va_start (args, format);
    std::vsnprintf (text, sizeof (text), format, args);
    va_end (args);
    std::lock_guard<std::mutex> lock (firstLock);
    first = text;
    // A code of 0 means that the message came without an error number, so there is nothing to
    // translate.
    if (err != 0)
        first += std::string (": ") + snd_strerror (err);
    // rfind with position 0 tests for a prefix, so names such as snd_seq_open match. The null test
    // comes first because a std::string must not be built from a null pointer.
    firstFromSequencer = function != nullptr && std::string (function).rfind ("snd_seq", 0) == 0;
}

/** One line for what the library reported, if it reported anything. */
void reportErrors()
{
    const int count = errors.load();
    if (count == 0)
        return;
    std::lock_guard<std::mutex> lock (firstLock);
    std::cerr << "quirn-host: ALSA: " << first << " (" << count << (count == 1 ? " time" : " times")
              << (firstFromSequencer ? "; the plug-in finds no MIDI ports" : "") << ")\n";
}
} // namespace alsa

// Returns the code it is given so that callers can print and leave in one statement. By use here,
// 1 is a failure while working and 2 a mistake on the command line.
int fail (const std::string& message, int code = 1)
{
    std::cerr << "quirn-host: " << message << "\n";
    return code;
}

// Strict reading of a whole text as one finite number. It writes to out even when it returns
// false, so callers must look at the result before they use the value.
bool parseDouble (const std::string& text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod (text.c_str(), &end);
    // Each test catches a different input: "" leaves end on the terminator and needs its own
    // check, "12x" stops at the x, "1e999" sets errno, and "inf" or "nan" parse well but are not
    // finite.
    return ! text.empty() && end != nullptr && *end == 0 && errno == 0 && std::isfinite (out);
}

bool parseKey (const std::string& text, int& key)
{
    double number = 0;
    // Plain numbers come first and are settled here: "60" is accepted, while "128" and "60.5" are
    // refused without being tried as names.
    if (parseDouble (text, number))
    {
        key = (int) number;
        return number == key && key >= 0 && key <= 127;
    }

    // Counted from C, where an octave starts in MIDI numbering, though the index runs from A. That
    // is why A is 9 and C is 0.
    static const int semitones[] = { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G
    if (text.empty() || std::toupper (text[0]) < 'A' || std::toupper (text[0]) > 'G')
        return false;
    int pitch = semitones[std::toupper (text[0]) - 'A'];
    size_t i = 1;
    // Only one accidental is read, and a flat must be a small b. In "Bb3" the first letter has
    // already been used as the note, so the second is the flat: 11 - 1 = 10, and the key is 10 +
    // 12 * 4 = 58.
    if (i < text.size() && (text[i] == '#' || text[i] == 'b'))
        pitch += text[i++] == '#' ? 1 : -1;
    // An octave may be negative: "C-1" gives 0 + 12 * 0 = 0, the lowest key. A missing octave, as
    // in "C", fails because parseDouble refuses an empty text.
    double octave = 0;
    if (! parseDouble (text.substr (i), octave) || octave != std::floor (octave))
        return false;
    // "C4" gives 0 + 12 * 5 = 60 and "F#3" gives 6 + 12 * 4 = 54. The range is checked on the
    // final key, since "G9" is 127 and still fits but "G#9" is 128 and does not.
    key = pitch + 12 * ((int) octave + 1);
    return key >= 0 && key <= 127;
}

// Splits at the first equals sign, so the value may hold more of them or be empty; an empty name
// is refused. out stays as it was on failure.
bool splitAssignment (const std::string& text, std::pair<std::string, std::string>& out)
{
    const auto eq = text.find ('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    out = { text.substr (0, eq), text.substr (eq + 1) };
    return true;
}

bool parseNote (const std::string& text, Note& note)
{
    std::vector<std::string> parts;
    std::stringstream in (text);
    // A colon at the very end adds no empty part, so "0:C4:100:1:" still has four parts, while
    // "0:C4:100" has three and is refused below.
    for (std::string part; std::getline (in, part, ':');)
        parts.push_back (part);

    double velocity = 0;
    // The count is tested first because the later conditions index parts[0] to parts[3] and are
    // reached only when there are four.
    if (parts.size() != 4 || ! parseDouble (parts[0], note.beat) || ! parseKey (parts[1], note.key)
        || ! parseDouble (parts[2], velocity) || ! parseDouble (parts[3], note.length))
        return false;
    note.velocity = (int) velocity;
    // Comparing the int with the double it came from refuses fractions such as 99.5. A length of 0
    // is refused, so a note's off never lies at an earlier or equal beat to its on.
    return note.velocity == velocity && note.velocity >= 1 && note.velocity <= 127 && note.length > 0;
}

// Takes whole numbers from 1 to 16384 around a small x, such as "800x600". Width and height are
// written only on success, so a refused text leaves the defaults alone.
bool parseSize (const std::string& text, uint32_t& width, uint32_t& height)
{
    const auto x = text.find ('x');
    double w = 0, h = 0;
    if (x == std::string::npos || ! parseDouble (text.substr (0, x), w) || ! parseDouble (text.substr (x + 1), h)
        || w < 1 || h < 1 || w > 16384 || h > 16384 || w != std::floor (w) || h != std::floor (h))
        return false;
    width = (uint32_t) w;
    height = (uint32_t) h;
    return true;
}

// Points count from 0 and stop at 16383, one below the largest size parseSize takes, since the
// last pixel of a width W is W - 1.
bool parsePoint (const std::string& text, std::pair<int, int>& point)
{
    const auto comma = text.find (',');
    double x = 0, y = 0;
    if (comma == std::string::npos || ! parseDouble (text.substr (0, comma), x)
        || ! parseDouble (text.substr (comma + 1), y) || x < 0 || y < 0 || x >= 16384 || y >= 16384
        || x != std::floor (x) || y != std::floor (y))
        return false;
    point = { (int) x, (int) y };
    return true;
}

// True for whatever stat can reach at the path, a directory included; it does not tell whether the
// file can be read or loaded.
bool fileExists (const std::string& path)
{
    struct stat st {};
    return ! path.empty() && stat (path.c_str(), &st) == 0;
}

std::string defaultPluginPath()
{
    char self[4096] = {};
    // readlink does not end its text with a zero byte, so the string below is built from the
    // returned length. A result of 0 or less means the link could not be read, and the search goes
    // on in HOME.
    const auto n = readlink ("/proc/self/exe", self, sizeof (self) - 1);
    if (n > 0)
    {
        std::string dir (self, (size_t) n);
        // Keeps the last slash: "/opt/tools/quirn-host" becomes "/opt/tools/", ready for the file
        // name to be added.
        dir = dir.substr (0, dir.find_last_of ('/') + 1);
        if (fileExists (dir + "Quirn.clap"))
            return dir + "Quirn.clap";
    }
    // This path is returned without a check whether it exists; main tests it and names it in its
    // message. An unset HOME gives a path that starts at the root.
    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : "") + "/.clap/Quirn.clap";
}

// Returns 0 when the options are fine, else the exit code after printing the reason.
int parseOptions (int argc, char** argv, Options& o)
{
    // An option that is not listed here is refused as unknown before the chain below is reached,
    // so both places must agree.
    static const char* const withValue[] = { "--plugin", "--sample-rate", "--block-size", "--tempo", "--bars",
                                             "--start-ppq", "--set", "--set-normalised", "--note", "--load-state",
                                             "--save-state", "--out-mid", "--out-list", "--gui-snapshot",
                                             "--gui-scale", "--gui-size", "--gui-click" };
    auto& r = o.run;
    for (int i = 1; i < argc; ++i)
    {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h")
        {
            // Leaves at once, so options after --help are not looked at, but a bad option before
            // it is reported first.
            std::cout << kUsage;
            std::exit (0);
        }
        if (opt == "--no-transport") { r.transportPresent = false; continue; }
        if (opt == "--rounded-positions") { r.roundedPositions = true; continue; }
        if (opt == "--restart-after-first-block") { r.restartAfterFirstBlock = true; continue; }
        if (opt == "--info") { o.info = true; continue; }

        if (std::find (std::begin (withValue), std::end (withValue), opt) == std::end (withValue))
            return fail ("unknown option '" + opt + "' (see --help)", 2);
        if (i + 1 >= argc)
            return fail ("option " + opt + " needs a value (see --help)", 2);
        // The next argument is taken whatever it looks like, which lets negative numbers through,
        // as in --start-ppq -4. The increment keeps the loop from reading the value as an option.
        const std::string v = argv[++i];

        double d = 0;
        // Leaves the number in d for the branch that called it; both limits are allowed values.
        // With integer set, 512 passes and 512.5 does not.
        auto number = [&] (double min, double max, bool integer = false) {
            return parseDouble (v, d) && d >= min && d <= max && (! integer || d == std::floor (d));
        };
        bool ok = true;
        std::pair<std::string, std::string> kv;
        Note note {};

        // Options with one value overwrite it, so the last one given counts; the repeatable ones
        // append and keep their order.
        if (opt == "--plugin") o.plugin = v;
        else if (opt == "--sample-rate") { ok = number (1000, 1536000); r.sampleRate = d; }
        else if (opt == "--block-size") { ok = number (1, 65536, true); r.blockSize = (uint32_t) d; }
        else if (opt == "--tempo") { ok = number (1, 999); r.tempo = d; }
        else if (opt == "--bars") { ok = number (1.0 / 4096, 100000); r.bars = d; }
        else if (opt == "--start-ppq") { ok = number (-1e9, 1e9); r.startPpq = d; }
        else if (opt == "--set") { ok = splitAssignment (v, kv); o.textSets.push_back (kv); }
        else if (opt == "--set-normalised") { ok = splitAssignment (v, kv) && parseDouble (kv.second, d); o.rawSets.push_back (kv); }
        else if (opt == "--note") { ok = parseNote (v, note); o.notes.push_back (note); }
        else if (opt == "--load-state") o.loadState = v;
        else if (opt == "--save-state") o.saveState = v;
        else if (opt == "--out-mid") o.outMid = v;
        else if (opt == "--out-list") o.outList = v;
        else if (opt == "--gui-snapshot") o.guiSnapshot = v;
        else if (opt == "--gui-scale") { ok = number (0.25, 8); o.gui.scale = d; }
        else if (opt == "--gui-size") ok = parseSize (v, o.gui.width, o.gui.height);
        else if (opt == "--gui-click") { std::pair<int, int> p; ok = parsePoint (v, p); o.guiClicks.push_back (p); }

        if (! ok)
        {
            // The prefix test covers both --set and --set-normalised. Number options get no hint.
            const char* want = opt == "--note" ? " (want BEAT:KEY:VELOCITY:LENGTHBEATS)"
                             : opt == "--gui-size" ? " (want WIDTHxHEIGHT)"
                             : opt == "--gui-click" ? " (want X,Y)"
                             : opt.rfind ("--set", 0) == 0 ? " (want ID=VALUE)" : "";
            return fail ("bad value for " + opt + ": '" + v + "'" + want, 2);
        }
    }
    // Looked up only when no --plugin was given, or when its value was empty.
    if (o.plugin.empty())
        o.plugin = defaultPluginPath();
    return 0;
}

// Joins the names of the set bits in table order, for example "stepped,automatable". Bits without
// an entry in the table are left out, and "-" stands for no known flag so that the column is not
// blank.
std::string flagNames (uint32_t flags)
{
    static const std::pair<uint32_t, const char*> names[] = {
        { clapabi::kParamIsStepped, "stepped" }, { clapabi::kParamIsPeriodic, "periodic" },
        { clapabi::kParamIsHidden, "hidden" }, { clapabi::kParamIsReadonly, "readonly" },
        { clapabi::kParamIsBypass, "bypass" }, { clapabi::kParamIsAutomatable, "automatable" },
        { clapabi::kParamIsModulatable, "modulatable" }, { clapabi::kParamRequiresProcess, "requires-process" },
        { clapabi::kParamIsEnum, "enum" },
    };
    std::string text;
    for (const auto& [bit, name] : names)
        if (flags & bit)
            text += (text.empty() ? "" : ",") + std::string (name);
    return text.empty() ? "-" : text;
}

// Declared ahead because printInfo uses it before its definition further down.
std::map<clapabi::Id, std::string> discoverStringIds (ClapHost&, const std::vector<ParamDescription>&);

void printInfo (ClapHost& host, const std::string& path)
{
    const auto* d = host.plugin()->desc;
    // Turns a null pointer into an empty text, because streaming a null char pointer is undefined.
    auto str = [] (const char* s) { return std::string (s != nullptr ? s : ""); };
    std::cout << "file:        " << path << "\n"
              << "id:          " << str (d->id) << "\n"
              << "name:        " << str (d->name) << "\n"
              << "vendor:      " << str (d->vendor) << "\n"
              << "version:     " << str (d->version) << "\n"
              << "url:         " << str (d->url) << "\n"
              << "description: " << str (d->description) << "\n"
              << "clap:        " << d->clapVersion.major << "." << d->clapVersion.minor << "." << d->clapVersion.revision << "\n"
              << "features:   ";
    // The features are an array of pointers that ends with a null entry; the array itself may also
    // be null.
    for (auto f = d->features; f != nullptr && *f != nullptr; ++f)
        std::cout << " " << *f;
    std::cout << "\n";

    for (bool input : { true, false })
    {
        for (const auto& p : host.audioPorts (input))
            std::cout << "audio " << (input ? "in:    " : "out:   ") << p.name << ", " << p.channelCount << " ch"
                      << ((p.flags & clapabi::kAudioPortIsMain) ? ", main" : "") << "\n";
        // std::hex stays in force on the stream, so std::dec must follow, or the counts and ids
        // printed after it would come out in hexadecimal.
        for (const auto& p : host.notePorts (input))
            std::cout << "note " << (input ? "in:     " : "out:    ") << p.name << ", dialects 0x" << std::hex
                      << p.supportedDialects << ", preferred 0x" << p.preferredDialect << std::dec << "\n";
    }

    const auto params = host.params();
    // The string IDs come from a saved state; a parameter that is not found there is listed with
    // "-" and can still be set by its name.
    const auto stringIds = discoverStringIds (host, params);
    std::cout << "parameters:  " << params.size() << " (--set takes the ID before the name, or the name)\n";
    for (const auto& p : params)
    {
        const auto text = host.valueToText (p.id, p.defaultValue);
        const auto stringId = stringIds.find (p.id);
        std::cout << "  [" << p.index << "] " << (stringId != stringIds.end() ? stringId->second : "-")
                  << "  \"" << p.name << "\"  id " << p.id
                  << (p.module.empty() ? "" : "  module " + p.module) << "  flags " << flagNames (p.flags)
                  << "  range " << p.minValue << ".." << p.maxValue << "  default " << p.defaultValue
                  << " (" << (text ? *text : std::string ("?")) << ")\n";
    }
}

bool readFile (const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in (path, std::ios::binary);
    // The iterators read the buffer beneath the stream, so the stream's flags still show whether
    // it opened: a file that did not open has failed and gives false, while an empty file is a
    // success with no bytes.
    bytes.assign (std::istreambuf_iterator<char> (in), {});
    return in.good() || in.eof();
}

bool writeFile (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    // The string carries its own length, so a state with zero bytes in it is written whole.
    out << bytes;
    return out.good();
}

std::string lowerCase (std::string text)
{
    // The cast matters: tolower takes values of unsigned char, and a byte above 127 in a signed
    // char would be passed as a negative number.
    for (auto& c : text)
        c = (char) std::tolower ((unsigned char) c);
    return text;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    // Cuts spaces and tabs at both ends and keeps those inside. "  Song " gives first 2 and last
    // 5, so 5 - 2 + 1 = 4 characters are kept.
    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

/** The string IDs behind the numeric parameter ids. CLAP carries only the numbers (hashes of the
    IDs), so they are read from the plug-in's own state, where each parameter is stored under its
    ID as PARAM id="..." (a plug-in whose state does not show them simply has none listed). */
std::map<clapabi::Id, std::string> discoverStringIds (ClapHost& host, const std::vector<ParamDescription>& params)
{
    std::map<clapabi::Id, std::string> ids;
    // Asks the plug-in for its whole state, which is more work than listing parameters, so
    // queueParameterChanges calls this only when there is something to set.
    const auto state = host.saveState();
    if (! state)
        return ids;
    const std::string text (state->begin(), state->end());
    const std::string marker = "<PARAM id=\"";
    for (auto at = text.find (marker); at != std::string::npos; at = text.find (marker, at + 1))
    {
        const auto start = at + marker.size();
        const auto end = text.find ('"', start);
        // A missing closing quote, or more than 200 characters before it, ends the scan; the IDs
        // found up to then are kept.
        if (end == std::string::npos || end - start > 200)
            break;
        const auto id = text.substr (start, end - start);
        const auto hash = parameterIdHash (id);
        // Only IDs whose hash is the number of a listed parameter are kept. For a repeated ID,
        // emplace leaves the first entry in place.
        if (std::any_of (params.begin(), params.end(), [hash] (const ParamDescription& p) { return p.id == hash; }))
            ids.emplace (hash, id);
    }
    return ids;
}

/** A parameter named on the command line: by its string ID (as the plug-in defines it), or by its
    display name or string ID in any letter case. */
const ParamDescription* findParameter (const std::vector<ParamDescription>& params,
                                       const std::map<clapabi::Id, std::string>& stringIds, const std::string& name)
{
    // The exact ID is tried first, by its hash, and works even when the state showed no IDs. Then
    // all display names are tried before all string IDs, so a name wins over another parameter's
    // ID with the same text. The result points into params and is valid only as long as that
    // vector is unchanged.
    const auto hash = parameterIdHash (name);
    for (const auto& p : params)
        if (p.id == hash)
            return &p;
    const auto wanted = lowerCase (trimmed (name));
    for (const auto& p : params)
        if (lowerCase (p.name) == wanted)
            return &p;
    for (const auto& p : params)
        if (auto it = stringIds.find (p.id); it != stringIds.end() && lowerCase (it->second) == wanted)
            return &p;
    return nullptr;
}

// Decides whether a text is a number with at most a unit behind it, and gives the number. Unlike
// parseDouble it allows text after the number: "1.5 Hz" gives 1.5, while "Off" and "1/16" are not
// numbers.
bool isNumberText (const std::string& text, double& value)
{
    const auto t = trimmed (text);
    if (t.empty())
        return false;
    char* end = nullptr;
    value = std::strtod (t.c_str(), &end);
    // When nothing could be read, strtod leaves end at the start of the text. Words such as "inf"
    // do parse and are stopped by the finite test.
    if (end == t.c_str() || ! std::isfinite (value))
        return false;
    // a unit after the number ("1.5 Hz", "50%") is fine; more digits or words are not
    for (const char* c = end; *c != '\0'; ++c)
        if (std::isdigit ((unsigned char) *c))
            return false;
    return true;
}

/** What a parameter shows across its range, in order: its texts when it has a few (a choice, a
    switch, a small whole-number range), else nothing. */
std::vector<std::pair<std::string, double>> shownTexts (const ClapHost& host, const ParamDescription& p)
{
    std::vector<std::pair<std::string, double>> texts;
    constexpr int samples = 1000;
    for (int i = 0; i <= samples; ++i)
    {
        // Walks 1001 evenly spaced points, both ends included. For a range of 0 to 4, point 250 is
        // 0 + 4 * 250 / 1000 = 1.
        const double v = p.minValue + (p.maxValue - p.minValue) * i / samples;
        const auto text = host.valueToText (p.id, v);
        if (! text)
            return {};
        // Only a change from the text before adds an entry, so each one holds the first sampled
        // value that shows its text.
        if (texts.empty() || texts.back().first != *text)
        {
            // A 65th entry shows that the parameter is more of a continuous one; returning nothing
            // makes readSetText treat it as a number.
            if (texts.size() == 64)
                return {};
            texts.push_back ({ *text, v });
        }
    }
    return texts;
}

/** The value a --set text stands for, or an error that says what the parameter accepts. */
std::optional<double> readSetText (const ClapHost& host, const ParamDescription& p, const std::string& text,
                                   std::string& error)
{
    const auto texts = shownTexts (host, p);
    // One text that is not a number is enough to make the parameter a choice: "Off, 1, 2" is one,
    // and so is "1/8, 1/16". With no texts at all this is false and the number path is taken.
    const bool named = std::any_of (texts.begin(), texts.end(), [] (const auto& t) {
        double ignored = 0;
        return ! isNumberText (t.first, ignored);
    });

    if (named)
    {
        // a choice or a switch: one of its texts, in any letter case
        for (const auto& [shown, value] : texts)
            if (lowerCase (shown) == lowerCase (trimmed (text)))
            {
                // The plug-in's own value for the text is preferred, but only if it shows the same
                // text again. Otherwise the sampled value is used, which is known to show it.
                const auto read = host.textToValue (p.id, shown);
                return read && host.valueToText (p.id, *read) == shown ? *read : value;
            }
        error = "accepts one of:";
        for (size_t i = 0; i < texts.size(); ++i)
            error += (i == 0 ? " " : ", ") + texts[i].first;
        return std::nullopt;
    }

    // a number: inside the range the parameter shows
    double wanted = 0, low = 0, high = 0;
    // The range is known only if both ends are shown as numbers; if not, no range is checked and
    // the plug-in's own reading decides.
    const auto lowText = host.valueToText (p.id, p.minValue), highText = host.valueToText (p.id, p.maxValue);
    const bool rangeKnown = lowText && highText && isNumberText (*lowText, low) && isNumberText (*highText, high);
    const auto rangeText = rangeKnown ? "accepts a number from " + *lowText + " to " + *highText
                                      : std::string ("accepts a number");
    // The plug-in turns the text into a value, since what it shows may differ in scale from what
    // it stores. The own reading in wanted serves only the checks.
    const auto read = host.textToValue (p.id, text);
    if (! isNumberText (text, wanted) || ! read)
    {
        error = rangeText;
        return std::nullopt;
    }
    // wanted is compared with the shown numbers, not with minValue and maxValue. Taking min and
    // max of the two ends also covers a parameter whose shown number falls as its value rises.
    if (rangeKnown && (wanted < std::min (low, high) || wanted > std::max (low, high)))
    {
        error = rangeText;
        return std::nullopt;
    }
    return *read;
}

// Converts the --set/--set-normalised options into queued parameter changes.
int queueParameterChanges (ClapHost& host, const Options& o)
{
    const auto params = host.params();
    std::map<clapabi::Id, std::string> stringIds;
    if (! o.textSets.empty() || ! o.rawSets.empty())
        stringIds = discoverStringIds (host, params);

    auto unknown = [] (const std::string& name) {
        return fail ("unknown parameter '" + name + "' (--info lists each one's ID and name)", 2);
    };

    for (const auto& [name, text] : o.textSets)
    {
        const auto* p = findParameter (params, stringIds, name);
        if (p == nullptr)
            return unknown (name);
        std::string accepts;
        const auto v = readSetText (host, *p, text, accepts);
        if (! v)
            return fail ("parameter '" + name + "' (" + p->name + ") cannot be set to '" + text + "': it " + accepts, 2);
        host.setParamById (p->id, *v);
    }
    for (const auto& [name, text] : o.rawSets)
    {
        const auto* p = findParameter (params, stringIds, name);
        if (p == nullptr)
            return unknown (name);
        // No check of the text is needed here, because parseOptions has already put it through
        // parseDouble.
        const double v = std::strtod (text.c_str(), nullptr);
        if (v < p->minValue || v > p->maxValue)
            return fail ("parameter '" + name + "' takes a raw value from " + std::to_string (p->minValue) + " to "
                         + std::to_string (p->maxValue), 2);
        // Raw changes come after all text changes, so for a parameter named in both, the raw value
        // is the later one in the queue.
        host.setParamById (p->id, v);
    }
    return 0;
}

void reportPluginLog (const ClapHost& host)
{
    // Lines that start with "debug:" or "info:" are dropped, so that stderr shows only what may
    // matter to the user.
    for (const auto& line : host.logMessages())
        if (line.rfind ("debug:", 0) != 0 && line.rfind ("info:", 0) != 0)
            std::cerr << "quirn-host: plug-in " << line << "\n";
}

// Compares each pixel of four bytes with the first one and stops at the first that differs. A
// picture of one colour, of one pixel or with no data gives false, which waitUntilAtRest takes as
// not drawn yet.
bool moreThanOneColour (const std::vector<uint8_t>& rgba)
{
    for (size_t i = 4; i + 4 <= rgba.size(); i += 4)
        if (! std::equal (rgba.begin() + (long) i, rgba.begin() + (long) i + 4, rgba.begin()))
            return true;
    return false;
}

/** Runs the plug-in's main thread until its editor is at rest: its window drawn (more than one
    colour), in the editor's own proportions when a size was asked of it, and neither its size
    nor a pixel changed for a while. The editor lays out, paints, slides its drawer and settles
    into its proportions on its own timers, later the busier the machine is: a picture taken
    after a fixed time can catch it half way. False when it did not come to rest in time. */
bool waitUntilAtRest (ClapHost& host, X11Session& x, const EmbeddedEditor& editor, bool sizeAsked)
{
    // The steady clock does not jump when the system time is set, so the waits keep their length.
    const auto now = [] {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const auto start = now();
    auto unchangedSince = start;
    uint32_t lastWidth = 0, lastHeight = 0;
    // Starts out empty with a size of 0 by 0, so the first drawn picture always counts as a change
    // and starts the rest time.
    std::vector<uint8_t> last;

    while (now() - start < settleLimitMs)
    {
        // The plug-in's timers and painting get their turn here, so this has to come before each
        // grab; without it the window would look at rest because nothing ran.
        host.pumpMainThreadFor (40, 5);
        x.sync();

        uint32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        const bool drawn = x.grab (editor.pluginWindow(), width, height, pixels) && moreThanOneColour (pixels);

        // A failed grab or a window of one colour also starts the rest time again, so a blank
        // window that stays blank is never taken for a finished one.
        if (! drawn || width != lastWidth || height != lastHeight || pixels != last)
        {
            lastWidth = width;
            lastHeight = height;
            last = std::move (pixels);
            unchangedSince = now();
            continue;
        }

        // If the last change was at 1200 ms, the first grab at or after 1700 ms ends the wait.
        // Wrong proportions do not restart the rest time; they only keep the loop going until they
        // are right or the limit is reached.
        if (now() - unchangedSince >= restMs && (! sizeAsked || editor.inOwnProportions()))
            return true;
    }
    return false;
}

/** Opens the editor, lets the plug-in's message loop run (layout, timers, painting) and saves
    what its own window shows. */
int snapshotEditor (ClapHost& host, const Options& o)
{
    // Declared before the editor, which is given it, so that it is destroyed after the editor on
    // each way out.
    X11Session x;
    if (! x.isOpen())
        return fail ("no X display for --gui-snapshot: set DISPLAY, or run under xvfb-run -a");

    EmbeddedEditor editor (host, x);
    if (! editor.open (o.gui))
        return fail (editor.lastError());

    // The editor keeps its proportions within its smallest and largest size: it may settle, once
    // its window is up, at another size than the one asked for, and the picture comes out at that
    // size.
    const bool sizeAsked = o.gui.width > 0 && o.gui.height > 0;
    // Running out of time is only a warning: a picture of an editor that keeps moving is still
    // saved.
    const auto settle = [&] {
        if (! waitUntilAtRest (host, x, editor, sizeAsked))
            std::cerr << "quirn-host: the editor did not come to rest within " << settleLimitMs / 1000
                      << " s; the picture shows it as it was then\n";
    };
    // Must come before the size is read, since the editor may still change it while it settles.
    settle();

    if (sizeAsked)
    {
        uint32_t takenWidth = 0, takenHeight = 0;
        if (editor.size (takenWidth, takenHeight) && (takenWidth != o.gui.width || takenHeight != o.gui.height))
            std::cout << "editor size " << o.gui.width << "x" << o.gui.height << " asked, " << takenWidth << "x"
                      << takenHeight << " taken (the editor keeps its proportions and size limits)\n";
    }
    // The editor settles after each click, so the next one lands on the layout the click before it
    // produced, for example in a drawer that has finished opening.
    for (const auto& [clickX, clickY] : o.guiClicks)
    {
        x.sync();
        if (! x.click (editor.pluginWindow(), clickX, clickY))
            return fail ("cannot click at " + std::to_string (clickX) + "," + std::to_string (clickY)
                         + " in the editor's window");
        settle();
    }
    x.sync();
    host.pumpMainThread();

    // The picture takes its size from the grab, not from the options, because the two may differ.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (! x.grab (editor.pluginWindow(), width, height, pixels))
        return fail ("cannot read the editor's window");

    // The pixels are already copied, so the editor can go now. Closing it before the log is read
    // lets messages from the closing be reported too.
    editor.close();
    reportPluginLog (host);

    if (! writePng (o.guiSnapshot, width, height, pixels))
        return fail ("cannot write " + o.guiSnapshot);

    std::cout << "editor " << width << "x" << height << " written to " << o.guiSnapshot << "\n";

    // The picture has been written by now and stays; X errors only make the exit code 1.
    if (const int errors = X11Session::errorCount())
        return fail (std::to_string (errors) + " X errors while the editor was open");
    return 0;
}

// The order of the steps carries meaning: the state is loaded first, the --set values go on top of
// it, and only then is the editor opened or the transport run.
int run (const Options& o)
{
    ClapHost host;
    if (! host.load (o.plugin))
        return fail (host.lastError());
    if (! host.createPlugin())
        return fail (host.lastError());

    // Leaves before a state is loaded or a parameter is set, so --load-state and --set have no
    // effect together with --info.
    if (o.info)
    {
        printInfo (host, o.plugin);
        return 0;
    }

    if (! o.loadState.empty())
    {
        std::vector<uint8_t> bytes;
        if (! readFile (o.loadState, bytes))
            return fail ("cannot read " + o.loadState);
        if (! host.loadState (bytes))
            return fail ("the plug-in rejected the state in " + o.loadState);
    }

    // Comes after loadState, so that a loaded state does not overwrite the values from the command
    // line.
    if (const int code = queueParameterChanges (host, o))
        return code;

    if (! o.guiSnapshot.empty())
    {
        // The editor opens on the values asked for: the plug-in takes them now, without a block.
        host.flushParams();
        return snapshotEditor (host, o);
    }

    RunSettings settings = o.run;
    // At 48000 Hz and 120 BPM this is 48000 * 60 / 120 = 24000 samples for a beat.
    const double samplesPerBeat = settings.sampleRate * 60.0 / settings.tempo;
    for (const auto& n : o.notes)
    {
        // Such a note would get a negative sample position, before the first block.
        if (n.beat < settings.startPpq)
            return fail ("--note at beat " + std::to_string (n.beat) + " lies before --start-ppq", 2);
        const auto on = (int64_t) std::llround ((n.beat - settings.startPpq) * samplesPerBeat);
        // Rounded from the end beat itself rather than from on plus a rounded length, so a note
        // that ends where the next begins gets the same sample. At 24000 samples a beat, a note at
        // beat 1 with length 0.5 runs from 24000 to 36000.
        const auto off = (int64_t) std::llround ((n.beat + n.length - settings.startPpq) * samplesPerBeat);
        // 0x90 and 0x80 are note-on and note-off on channel 1; the 3 is the number of bytes in the
        // message.
        settings.midiIn.push_back ({ on, { 0x90, (uint8_t) n.key, (uint8_t) n.velocity }, 3 });
        settings.midiIn.push_back ({ off, { 0x80, (uint8_t) n.key, 0 }, 3 });
    }

    settings.stopAtEnd = true;   // like pressing stop: the notes still sounding get their note-offs
    const auto midi = runTransport (host, settings).midiOut();
    // From here on a failure is noted but does not end the run, so the other outputs are still
    // written and the exit code is 1.
    int exitCode = 0;

    if (! o.saveState.empty())
    {
        const auto state = host.saveState();
        if (! state || ! writeFile (o.saveState, std::string (state->begin(), state->end())))
            exitCode = fail ("cannot save the state to " + o.saveState);
    }
    if (! o.outMid.empty() && ! writeMidiFile (o.outMid, midi, settings.sampleRate, settings.tempo))
        exitCode = fail ("cannot write " + o.outMid);

    const auto list = describeMidi (midi, settings.sampleRate, settings.tempo);
    if (o.outList.empty())
        std::cout << list;
    else if (! writeFile (o.outList, list))
        exitCode = fail ("cannot write " + o.outList);

    int noteOns = 0, noteOffs = 0;
    for (const auto& m : midi)
    {
        // The mask drops the channel, so 0x93 counts as 0x90. A note-on with velocity 0 is a
        // note-off by the MIDI rules and is counted as one.
        const int kind = m.bytes[0] & 0xF0;
        noteOns += kind == 0x90 && m.bytes[2] > 0;
        noteOffs += kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0);
    }
    // What is neither an on nor an off is the remainder. The size is cast to int so that the
    // subtraction is done in signed numbers.
    std::cout << noteOns << " note-ons, " << noteOffs << " note-offs, "
              << (int) midi.size() - noteOns - noteOffs << " other messages\n";

    reportPluginLog (host);
    return exitCode;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    // parseOptions has already printed the reason, so its code is just handed on.
    if (const int code = parseOptions (argc, argv, options))
        return code;
    if (! fileExists (options.plugin))
        return fail ("no plug-in at " + options.plugin + " (use --plugin PATH)");

    // The library is shared with the plug-in, so its errors come here whoever caused them.
    snd_lib_error_set_handler (alsa::keepError);
    const int code = run (options);
    // By now run() has returned and its ClapHost is destroyed, so errors raised while the plug-in
    // was taken down are in the count as well.
    alsa::reportErrors();
    return code;
}
