// The run's MIDI output as a Standard MIDI File and as a readable list.
#include "tools/host/ClapHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace quirnhost
{
namespace
{
// Shared by the file and the list, so a tick has the same length in both.
constexpr int kTicksPerQuarter = 480;

// Samples to seconds to beats to ticks: sample 48000 at 48 kHz and tempo 120 is 1 s, 2 beats, tick
// 960.
int64_t sampleToTick (int64_t sample, double sampleRate, double tempo)
{
    return std::llround ((double) sample / sampleRate * tempo / 60.0 * kTicksPerQuarter);
}

// Highest byte first, as MIDI files store numbers: 500000 in 3 bytes gives 07 A1 20.
void putBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (value >> shift));
}

// Seven bits to a byte, highest group first, with the top bit set on each byte but the last: 480
// gives 83 60. Zero still takes one byte, hence the do-while.
void putVariableLength (std::vector<uint8_t>& out, uint32_t value)
{
    // Five groups of 7 bits hold 35, enough for any 32-bit value.
    uint8_t groups[5];
    int n = 0;
    do
    {
        groups[n++] = (uint8_t) (value & 0x7F);
        value >>= 7;
    } while (value > 0);

    while (n-- > 0)
        out.push_back ((uint8_t) (groups[n] | (n > 0 ? 0x80 : 0)));
}

// Length in bytes with the status included. Channel messages have a fixed length, so `declared`
// counts for system messages alone.
int messageSize (uint8_t status, int declared)
{
    if (status < 0x80)
        return 0;
    // The mask matches 0xC0 and 0xD0, the two kinds with a single data byte.
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3;
    return std::clamp (declared, 1, 3);
}

const char* kindOf (const uint8_t* b)
{
    switch (b[0] & 0xF0)
    {
        case 0x80: return "note-off";
        // MIDI treats a note-on with velocity 0 as a note-off.
        case 0x90: return b[2] == 0 ? "note-off" : "note-on";
        case 0xA0: return "poly-pressure";
        case 0xB0: return "cc";
        case 0xC0: return "program";
        case 0xD0: return "channel-pressure";
        case 0xE0: return "pitch-bend";
        default: break;
    }
    switch (b[0])
    {
        case 0xF2: return "song-position";
        case 0xF8: return "clock";
        case 0xFA: return "start";
        case 0xFB: return "continue";
        case 0xFC: return "stop";
        default: return "system";
    }
}

// Key 60 gives "C4 (60)": 60 % 12 is 0, and 60 / 12 - 1 is octave 4.
std::string keyName (int key)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[key % 12] + std::to_string (key / 12 - 1) + " (" + std::to_string (key) + ")";
}
} // namespace

bool writeMidiFile (const std::string& path, const std::vector<TimedMidi>& midi, double sampleRate, double tempo)
{
    if (sampleRate <= 0 || tempo <= 0)
        return false;

    // Delta times cannot be negative, so the events must be in time order. The stable sort keeps
    // messages on the same sample in the order they came, such as a note-off before the next
    // note-on.
    auto sorted = midi;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });

    std::vector<uint8_t> track;
    const std::string name = "quirn-host";
    // Track name event: delta 0, type, length, text. The length fits one byte because the name is
    // shorter than 128.
    track.insert (track.end(), { 0x00, 0xFF, 0x03, (uint8_t) name.size() });
    track.insert (track.end(), name.begin(), name.end());
    track.insert (track.end(), { 0x00, 0xFF, 0x51, 0x03 });
    // The tempo event holds microseconds per quarter note: 120 becomes 500000.
    putBigEndian (track, (uint32_t) std::lround (60000000.0 / tempo), 3);

    int64_t lastTick = 0;
    for (const auto& m : sorted)
    {
        const int size = messageSize (m.bytes[0], m.size);
        if (size == 0)
            continue;   // no status byte: not a message

        // Each tick comes from the absolute sample, so rounding does not add up over the deltas.
        // The lower bound also puts events before sample 0 on tick 0.
        const int64_t tick = std::max (sampleToTick (m.sample, sampleRate, tempo), lastTick);
        putVariableLength (track, (uint32_t) (tick - lastTick));
        lastTick = tick;

        // Inside a file 0xFF opens a meta event, so system bytes cannot stand bare. A clock
        // becomes F7 01 F8.
        if (m.bytes[0] >= 0xF0)
            track.insert (track.end(), { 0xF7, (uint8_t) size });   // system messages go in an escape
        track.push_back (m.bytes[0]);
        // A data byte with its top bit set would read as a new status.
        for (int i = 1; i < size; ++i)
            track.push_back (m.bytes[i] & 0x7F);
    }
    track.insert (track.end(), { 0x00, 0xFF, 0x2F, 0x00 });

    std::vector<uint8_t> file { 'M', 'T', 'h', 'd' };
    putBigEndian (file, 6, 4);
    putBigEndian (file, 1, 2);                  // format 1
    putBigEndian (file, 1, 2);                  // one track
    putBigEndian (file, kTicksPerQuarter, 2);
    file.insert (file.end(), { 'M', 'T', 'r', 'k' });
    // The chunk length precedes the data, which is why the track is built in memory first.
    putBigEndian (file, (uint32_t) track.size(), 4);
    file.insert (file.end(), track.begin(), track.end());

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (file.data()), (std::streamsize) file.size());
    // A failed open leaves the stream in a failed state too, so this one test covers it.
    return out.good();
}

std::string describeMidi (const std::vector<TimedMidi>& midi, double sampleRate, double tempo)
{
    std::string text;
    if (sampleRate <= 0 || tempo <= 0)
        return text;

    // Lists the messages in the order given, without sorting.
    for (const auto& m : midi)
    {
        const uint8_t* b = m.bytes;
        const double beat = (double) m.sample / sampleRate * tempo / 60.0;
        const int64_t ticks = std::llround (beat * kTicksPerQuarter);
        // Plain division rounds towards zero, which would put ticks just before 0 into the first
        // bar. Tick -1 gives bar -1 with 1919 ticks into it, printed as 0.4.479.
        const auto floorDiv = [] (int64_t a, int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
        // Bars are counted as four quarter notes.
        const int64_t bar = floorDiv (ticks, 4 * kTicksPerQuarter);
        const int64_t inBar = ticks - bar * 4 * kTicksPerQuarter;

        std::string what;
        switch (b[0] & 0xF0)
        {
            case 0x80: case 0x90: case 0xA0:
                what = keyName (b[1] & 0x7F) + "  vel " + std::to_string (b[2]);
                break;
            case 0xB0: what = "cc " + std::to_string (b[1]) + "  value " + std::to_string (b[2]); break;
            case 0xC0: what = "program " + std::to_string (b[1]); break;
            case 0xD0: what = "value " + std::to_string (b[1]); break;
            // Two 7-bit halves, the low one first, centred on 0: bytes 0 and 64 make 8192, shown
            // as 0. The range is -8192 to 8191.
            case 0xE0: what = "value " + std::to_string (((b[2] & 0x7F) << 7 | (b[1] & 0x7F)) - 8192); break;
            default:
                what = b[0] == 0xF2 ? "value " + std::to_string ((b[2] & 0x7F) << 7 | (b[1] & 0x7F)) : "";
                break;
        }

        // Channels print as 1 to 16; the dash stays for messages without one.
        char channel[8] = "  -";
        if (b[0] >= 0x80 && b[0] < 0xF0)
            std::snprintf (channel, sizeof (channel), "%3d", (b[0] & 0x0F) + 1);

        char line[160];
        std::snprintf (line, sizeof (line), "%10lld  beat %9.3f  %4lld.%d.%03d  ch %s  %-16s  %s",
                       (long long) m.sample, beat, (long long) bar + 1, (int) (inBar / kTicksPerQuarter) + 1,
                       (int) (inBar % kTicksPerQuarter), channel, kindOf (b), what.c_str());
        std::string l = line;
        // A message without a value leaves the padding of the kind column at the end of the line.
        l.erase (l.find_last_not_of (' ') + 1);
        text += l + "\n";
    }
    return text;
}

} // namespace quirnhost
