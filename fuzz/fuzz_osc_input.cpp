// Fuzzes the monome grid's OSC input as a device or serialosc reaches it: each input is one whole
// datagram, handed to the grid's receive handler as its receive thread does (read, checked,
// queued); the queued messages are then handled on this, the message thread, where key presses
// drive the processor's monome controller.
//
// The grid has selected a "device" whose port is a socket of this harness, and lists reports only,
// so a fuzzed device report never makes it send to another port of this machine.
//
// Besides "no crash, no sanitizer report": the device list stays within its bound, the grid's size
// within the largest grid, and the prefix one that every address built from it accepts.

#include "fuzz/FuzzHarness.h"
#include "surfaces/MonomeController.h"
#include "surfaces/MonomeGrid.h"

#include <functional>
#include <string>
#include <vector>

namespace juce
{
// The Linux message loop's own step (not in the framework's public headers).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using quirnfuzz::fail;

/** OSC 1.0 encoding of a message with int and string arguments: what a device sends. */
struct Osc
{
    std::vector<uint8_t> bytes;

    void pad() { while (bytes.size() % 4 != 0) bytes.push_back (0); }
    void text (const std::string& t) { bytes.insert (bytes.end(), t.begin(), t.end()); bytes.push_back (0); pad(); }
    void int32 (int32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((uint8_t) ((uint32_t) v >> shift));
    }

    /** `types` is the type tags without the comma: 'i' takes the next int, 's' the next text. */
    static std::vector<uint8_t> message (const std::string& address, const std::string& types,
                                         std::initializer_list<int32_t> ints = {},
                                         std::initializer_list<std::string> texts = {})
    {
        Osc o;
        o.text (address);
        o.text ("," + types);
        auto i = ints.begin();
        auto t = texts.begin();
        for (char c : types)
        {
            if (c == 'i') o.int32 (*i++);
            else o.text (*t++);
        }
        return o.bytes;
    }
};

struct OscHarness
{
    juce::DatagramSocket deviceSink;               // where the grid's LED messages go

    OscHarness()
    {
        auto& grid = quirnfuzz::harness().processor->getMonomeController()->getGrid();
        if (! deviceSink.bindToPort (0, "127.0.0.1"))
            fail();
        grid.selectDevice ({ "fuzz", "monome 128", deviceSink.getBoundPort() });
        grid.listOnly = true;
    }
};

OscHarness& osc()
{
    static OscHarness h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        auto write = [&folder] (const char* name, const std::vector<uint8_t>& bytes)
        {
            folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
        };
        write ("size", Osc::message ("/sys/size", "ii", { 16, 8 }));
        write ("key", Osc::message ("/monome/grid/key", "iii", { 3, 2, 1 }));
        write ("prefix", Osc::message ("/sys/prefix", "s", {}, { "/quirn" }));
        write ("device", Osc::message ("/serialosc/device", "ssi", { 17000 }, { "m1000", "monome 256" }));

        // A bundle: "#bundle", a time tag, then each element with its size.
        Osc bundle;
        bundle.text ("#bundle");
        bundle.int32 (0);
        bundle.int32 (1);
        const auto inner = Osc::message ("/sys/size", "ii", { 8, 8 });
        bundle.int32 ((int32_t) inner.size());
        bundle.bytes.insert (bundle.bytes.end(), inner.begin(), inner.end());
        write ("bundle", bundle.bytes);

        // Nearly a key or a prefix: each differs from the well-formed message by a padding byte
        // that is not zero, bytes left over, or type tags that do not match the arguments.
        auto spoiled = [] (std::vector<uint8_t> bytes, const std::function<void (std::vector<uint8_t>&)>& spoil)
        {
            spoil (bytes);
            return bytes;
        };
        const auto key = Osc::message ("/monome/grid/key", "iii", { 3, 2, 1 });
        write ("key-address-padding", spoiled (key, [] (auto& b) { b[18] = 'k'; }));
        write ("key-tag-padding", spoiled (key, [] (auto& b) { b[26] = 1; }));
        write ("key-bytes-left-over", spoiled (key, [] (auto& b) { b.insert (b.end(), { 0, 0, 0, 1 }); }));
        write ("key-one-byte-left-over", spoiled (key, [] (auto& b) { b.push_back (1); }));
        write ("key-tags-short", spoiled (key, [] (auto& b) { b[23] = 0; b.erase (b.begin() + 24, b.begin() + 28); }));
        write ("key-ints-short", spoiled (key, [] (auto& b) { b.resize (b.size() - 4); }));
        write ("prefix-string-padding", spoiled (Osc::message ("/sys/prefix", "s", {}, { "/abc" }),
                                                 [] (auto& b) { b.back() = 1; }));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;

    osc();
    auto& grid = quirnfuzz::harness().processor->getMonomeController()->getGrid();
    grid.datagramReceived (data, size);
    grid.dispatchPendingInput();
    // Drain what the receive handler posted, so a long run does not grow the message queue.
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}

    if ((int) grid.devices.size() > MonomeGrid::maxDevices)
        fail();
    if (grid.width < 1 || grid.height < 1 || grid.width > MonomeGrid::maxGridSide || grid.height > MonomeGrid::maxGridSide)
        fail();
    if (! MonomeGrid::isValidPrefix (grid.prefix))
        fail();

    return 0;
}
