// Fuzzes the parameter texts as a host reaches them: the CLAP params extension's text_to_value and
// value_to_text of the adapter around a real processor, for every parameter.
//
// Input: byte 0 picks the parameter (modulo the count); byte 1 picks the call. Even: the rest is
// a text for text_to_value. Odd: the next 8 bytes are the double handed to value_to_text, the
// byte after them the capacity of the text buffer (1..256), the rest is ignored.
//
// Besides "no crash, no sanitizer report":
// - a text that is not well-formed UTF-8 is refused; any other parses to a value in 0..1 (not NaN);
// - the text of that value parses back to a value with the same text (texts are stable);
// - value_to_text writes a terminated text within the capacity it was given, for any double.

#include "clap/ClapAdapter.h"
#include "fuzz/FuzzHarness.h"
#include "tools/host/ClapHost.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using quirnfuzz::fail;

struct ParamHost
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    quirnhost::ClapHost host;
    std::vector<quirnhost::ParamDescription> params;

    ParamHost()
    {
        const auto& entry = quirnclap::makeEntry (quirnclap::quirnDescriptor(),
                                                  [] { return new NewProjectAudioProcessor(); });
        if (! host.loadEntry (&entry) || ! host.createPlugin())
            fail();
        params = host.params();
        if (params.empty())
            fail();
    }
};

ParamHost& paramHost()
{
    static ParamHost h;
    return h;
}

/** Well-formed UTF-8 by the table of well-formed byte sequences in the Unicode standard: an
    oracle written independently of the plug-in's own check. */
bool isWellFormed (const char* text, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    auto in = [] (unsigned char b, int lo, int hi) { return b >= lo && b <= hi; };

    for (size_t i = 0; i < length;)
    {
        const auto b = s[i];
        const size_t left = length - i;
        size_t n = 0;

        if (b <= 0x7f)                                                   n = 1;
        else if (in (b, 0xc2, 0xdf) && left >= 2 && in (s[i + 1], 0x80, 0xbf)) n = 2;
        else if (left >= 3 && in (s[i + 2], 0x80, 0xbf)
                 && ((b == 0xe0 && in (s[i + 1], 0xa0, 0xbf))
                     || ((in (b, 0xe1, 0xec) || in (b, 0xee, 0xef)) && in (s[i + 1], 0x80, 0xbf))
                     || (b == 0xed && in (s[i + 1], 0x80, 0x9f))))        n = 3;
        else if (left >= 4 && in (s[i + 2], 0x80, 0xbf) && in (s[i + 3], 0x80, 0xbf)
                 && ((b == 0xf0 && in (s[i + 1], 0x90, 0xbf))
                     || (in (b, 0xf1, 0xf3) && in (s[i + 1], 0x80, 0xbf))
                     || (b == 0xf4 && in (s[i + 1], 0x80, 0x8f))))        n = 4;
        else
            return false;

        i += n;
    }

    return true;
}

bool isTerminatedUtf8 (const char* text, size_t capacity)
{
    const auto* end = static_cast<const char*> (std::memchr (text, 0, capacity));
    return end != nullptr && isWellFormed (text, (size_t) (end - text));
}

void checkTextToValue (const quirnhost::ParamDescription& param, const std::string& text)
{
    auto& host = paramHost().host;

    // The plug-in sees the text up to its first zero byte, as a C string.
    const auto* cText = text.c_str();
    const bool utf8 = isWellFormed (cText, std::strlen (cText));

    const auto value = host.textToValue (param.id, text);
    if (! utf8)
    {
        if (value)
            fail();
        return;
    }

    if (! value || ! (*value >= 0.0 && *value <= 1.0))
        fail();

    // The text of the parsed value is a text of the parameter's own: it parses back to a value
    // that shows the same text.
    const auto shown = host.valueToText (param.id, *value);
    if (! shown)
        fail();
    const auto again = host.textToValue (param.id, *shown);
    if (! again || host.valueToText (param.id, *again) != shown)
        fail();
}

void checkValueToText (const quirnhost::ParamDescription& param, double value, uint32_t capacity)
{
    const auto* params = static_cast<const clapabi::PluginParams*> (paramHost().host.extension (clapabi::kExtParams));
    const auto* plugin = paramHost().host.plugin();
    if (params == nullptr || plugin == nullptr)
        fail();

    // Exactly `capacity` bytes, so the address sanitizer sees a write past the end.
    std::unique_ptr<char[]> text (new char[capacity]);
    std::memset (text.get(), 0x7f, capacity);

    // A value that is not a number has no text: the plug-in must refuse it. Any other value
    // gets a terminated, well-formed text within the room given.
    const bool answered = params->valueToText (plugin, param.id, value, text.get(), capacity);
    if (! std::isfinite (value))
    {
        if (answered)
            fail();
        return;
    }
    if (! answered)
        fail();
    if (! isTerminatedUtf8 (text.get(), capacity))
        fail();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        // Every parameter with the texts of its lowest, middle and highest value.
        auto& h = paramHost();
        for (size_t i = 0; i < h.params.size(); ++i)
            for (double v : { 0.0, 0.5, 1.0 })
            {
                const auto text = h.host.valueToText (h.params[i].id, v);
                if (! text)
                    continue;
                std::string seed { (char) i, 0 };
                seed += *text;
                folder.getChildFile ("p" + juce::String ((int) i) + "-" + juce::String (v))
                      .replaceWithData (seed.data(), seed.size());
            }

        // Texts that are not well-formed UTF-8: a stray byte, a sequence cut short at the end, an
        // overlong form (in a parameter that reads numbers).
        const char stray[] = { 3, 0, '4', (char) 0xff, '2' };
        const char cutShort[] = { 9, 0, '1', (char) 0xe2, (char) 0x82 };
        const char overlong[] = { 30, 0, '1', 'e', '5', (char) 0xe0, (char) 0x8a, (char) 0x8a, '7' };
        folder.getChildFile ("not-utf8-stray").replaceWithData (stray, sizeof (stray));
        folder.getChildFile ("not-utf8-cut-short").replaceWithData (cutShort, sizeof (cutShort));
        folder.getChildFile ("not-utf8-overlong").replaceWithData (overlong, sizeof (overlong));

        // value_to_text with values no host should send.
        for (double v : { std::nan (""), 1e300, -1e300, HUGE_VAL })
        {
            char seed[11] = { 5, 1 };
            std::memcpy (seed + 2, &v, sizeof (v));
            seed[10] = 3;
            folder.getChildFile ("value-" + juce::String (v)).replaceWithData (seed, sizeof (seed));
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;

    auto& h = paramHost();
    const auto& param = h.params[data[0] % h.params.size()];

    if ((data[1] & 1) == 0)
    {
        checkTextToValue (param, std::string (reinterpret_cast<const char*> (data + 2), size - 2));
    }
    else if (size >= 11)
    {
        double value;
        std::memcpy (&value, data + 2, sizeof (value));
        checkValueToText (param, value, 1u + data[10]);
    }

    return 0;
}
