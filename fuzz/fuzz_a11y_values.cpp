// Fuzzes the texts a screen reader sets: every value element of the accessibility layer (the
// editor's value controls, and the proxies of the sequencer, modulation-matrix, LFO,
// generation-parameter, slots and settings layers) is built without a window, as the editor
// builds it, and the input is cut into (element, text) pairs given to setValueAsString one after
// another. Besides "no crash, no sanitizer report": no parameter becomes NaN or leaves its range,
// every element reads a number inside the range it reports, the controls' change callbacks and
// the settings layer's requests only ever see values inside their ranges.

#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "fuzz/FuzzHarness.h"

#include <cmath>
#include <cstdio>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Editor = NewProjectAudioProcessorEditor;
using quirnfuzz::fail;

/** Ends the run unless the value is a number in [minimum, maximum]; says what broke first. */
void checkInside (double value, double minimum, double maximum, const juce::String& what = "a callback")
{
    if (! std::isfinite (value) || value < minimum || value > maximum)
    {
        std::fprintf (stderr, "%s: %g outside [%g, %g]\n", what.toRawUTF8(), value, minimum, maximum);
        fail();
    }
}

struct Elements
{
    NewProjectAudioProcessor& processor = *quirnfuzz::harness().processor;

    Editor::GateUI gate;
    Editor::StepsUI steps;
    Editor::OffsetUI offset;
    Editor::AccentUI accent;
    Editor::PolyDropDown poly;
    Editor::DirectionDropDown direction;
    Editor::TransparentDropDown output;
    Editor::CpVoiceTabs tabs;
    Editor::TransparentNumberBox transpose { " st" };
    Editor::ArcDial type { "Type", true }, density { "Density", false };
    Editor::HarmDensityDial harmDensity;
    Editor::WeightBalance weight;
    const juce::StringArray typeNames { "A", "B", "C", "D", "E", "F", "G", "H",
                                        "I", "J", "K", "L", "M", "N", "O", "P" };

    Editor::SequencerComponent grid { processor };
    Editor::SequencerA11yLayer sequencer { &grid };
    Editor::ModMatrixA11yLayer matrix { processor.parameters };
    Editor::LfoA11yLayer lfo { processor.parameters };
    Editor::GenParamsA11yLayer generation { processor.parameters };
    Editor::ShownSlotBank bankShown { processor };
    Editor::SlotsA11yLayer slots { processor, bankShown };
    Editor::SettingsA11yLayer settings { processor, processor.parameters };

    std::vector<std::unique_ptr<juce::AccessibilityHandler>> handlers;
    std::vector<juce::AccessibilityValueInterface*> values;

    Elements()
    {
        for (auto* visual : std::initializer_list<StepVisualBase*> { &gate, &steps, &offset, &accent })
        {
            visual->value = 0.5f * (visual->minimum + visual->maximum);
            visual->onChange = [visual] (float v) { checkInside (v, visual->minimum, visual->maximum); };
            add (visual->createAccessibilityHandler());
        }
        add (poly.createAccessibilityHandler());
        add (direction.createAccessibilityHandler());
        output.setTitle ("Output");
        output.box.addItem ("Host", 1);
        output.box.addItem ("Port", 2);
        output.box.setSelectedItemIndex (0, juce::dontSendNotification);   // as the editor shows it
        add (output.createAccessibilityHandler());
        tabs.onVoice = [] (int v) { checkInside (v, 0, 2); };
        add (tabs.createAccessibilityHandler());
        transpose.accessibleTitle = "Transpose";
        transpose.slider.setRange (-36, 48, 0.5);
        add (transpose.createAccessibilityHandler());
        type.glitchTexts = &typeNames;
        add (type.createAccessibilityHandler());
        add (density.createAccessibilityHandler());
        add (harmDensity.createAccessibilityHandler());
        add (weight.createAccessibilityHandler());

        settings.onSurfaceTypeRequested = [] (int t) { checkInside (t, 0, 1); };
        settings.onSurfaceDeviceRequested = [] (int d) { checkInside (d, 0, 1000000); };
        settings.onMidiOutputRequested = [] (int p) { checkInside (p, 0, 1000000); };
        settings.onRotationRequested = [] (int r) { checkInside (r, 0, 3); };
        settings.onBackgroundLevelRequested = [] (int l) { checkInside (l, 1, 14); };

        for (auto* layer : std::initializer_list<juce::Component*> { &sequencer, &matrix, &lfo, &generation, &slots,
                                                                     &settings })
            for (auto* child : layer->getChildren())
            {
                if (auto* proxy = dynamic_cast<QuirnA11y::ProxySlider*> (child))
                    add (proxy->createAccessibilityHandler());
                else if (auto* param = dynamic_cast<Editor::SettingsA11yLayer::ParamProxy*> (child))
                    add (param->createAccessibilityHandler());
            }
        if (values.size() < 100)
            fail();
    }

    void add (std::unique_ptr<juce::AccessibilityHandler> handler)
    {
        if (handler == nullptr)
            fail();
        if (auto* value = handler->getValueInterface(); value != nullptr && ! value->isReadOnly())
            values.push_back (value);
        handlers.push_back (std::move (handler));
    }

    void check()
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const auto& range = ranged->getNormalisableRange();
                checkInside (processor.parameters.getRawParameterValue (ranged->paramID)->load(), range.start,
                             range.end, ranged->paramID);
            }
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto range = values[i]->getRange();
            const auto what = "element " + juce::String ((int) i) + " (" + values[i]->getCurrentValueAsString() + ")";
            if (range.isValid())
                checkInside (values[i]->getCurrentValue(), range.getMinimumValue(), range.getMaximumValue(), what);
            else
                checkInside (values[i]->getCurrentValue(), -1e12, 1e12, what);
        }
        for (auto* visual : std::initializer_list<StepVisualBase*> { &gate, &steps, &offset, &accent })
            checkInside (visual->value, visual->minimum, visual->maximum, "a step visual");
    }
};

Elements& elements()
{
    static Elements e;
    return e;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    quirnfuzz::sandboxHome();
    quirnfuzz::writeSeedsIfAsked ([] (const juce::File& folder)
    {
        // Two bytes pick the element, the text runs to the next line end.
        const char* texts[] = { "12", "nan", "-inf", "1e400", "-3.5", "0x10", "  7 st", "abc", "-0", "99999999999" };
        for (int i = 0; i < 10; ++i)
        {
            juce::MemoryOutputStream out;
            for (int j = 0; j < 12; ++j)
            {
                out.writeByte ((char) (j % 2));
                out.writeByte ((char) (i * 29 + j * 11));
                out << texts[(i + j) % 10] << "\n";
            }
            folder.getChildFile ("seed" + juce::String (i)).replaceWithData (out.getData(), out.getDataSize());
        }
    });
    elements();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;

    auto& e = elements();
    size_t at = 0;
    while (at < size)
    {
        // Two bytes pick the element, so every one of the few hundred is reachable.
        size_t which = data[at++];
        if (at < size)
            which = which * 256 + data[at++];
        const auto start = at;
        while (at < size && data[at] != '\n')
            ++at;
        // (copied first: the framework reads a UTF-16 text in place, and needs it aligned)
        const juce::MemoryBlock bytes (data + start, at - start);
        const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        ++at;

        e.values[which % e.values.size()]->setValueAsString (text);
        e.check();
    }
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    e.check();
    return 0;
}
