// The hooks through which the control surfaces read and change the processor. Both controllers
// hold most hooks under the same names with the same meaning, so one template fills those.

#include "core/PluginProcessor.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

#include <cmath>

namespace
{
template <typename Controller>
void fillSharedHooks (Controller& c, NewProjectAudioProcessor& p)
{
    auto raw = [&p] (const char* id) { return p.parameters.getRawParameterValue (id)->load(); };

    c.isPlaying = [&p] { return (bool) p.transportRunning; };
    c.getPlayStep = [&p] { return (int) p.currentPlayStep; };
    c.getGenerationCount = [&p] { return p.generationCounter.load(); };
    c.requestGenerate = [&p] { p.generateRequestCount.fetch_add (1); };

    c.getBeatPhase = [&p]
    {
        const double position = p.beatPosition;
        if (! (std::abs (position) < 4503599627370496.0)) // 2^52: no fraction left to show
            return 0.0;
        return position - std::floor (position);
    };

    c.getActiveSlotBank = [&p] { return (int) p.lastSlotBank; };
    c.getActiveSlot = [&p] { return (int) p.lastSlot; };
    c.getSlotBank = [raw] { return (int) raw ("slotBank") - 1; };
    c.setSlotBank = [&p] (int bank) { p.setParameterValue ("slotBank", (float) (bank + 1)); };

    c.setTranspose = [&p] (int v) { p.setParameterValue ("transpose", (float) juce::jlimit (-36, 48, v)); };
    c.setDirection = [&p] (int v) { p.setParameterValue ("direction", (float) juce::jlimit (0, 2, v)); };
    c.setBeatDivision = [&p] (int v) { p.setParameterValue ("beatDivision", (float) juce::jlimit (0, 23, v)); };
    c.setSwing = [&p] (int v) { p.setParameterValue ("swing", (float) juce::jlimit (0, 100, v)); };
    c.setOffset = [&p] (int v) { p.setParameterValue ("offset", (float) juce::jlimit (0, 15, v)); };

    c.setVoiceView = [&p] (int view)
    {
        const int voiceView = (view == 1 || view == 2) ? view - 1 : 2;
        p.setParameterValue ("cpView", (float) voiceView);
        p.editView.voice = voiceView == 0 ? 0 : voiceView + 1;
        p.editView.quirnVoice = voiceView == 0;
    };

    c.getVoiceView = [raw]
    {
        const int view = juce::roundToInt (raw ("cpView"));
        return view == 0 ? 1 : (view == 1 ? 2 : 3);
    };

    c.setVoiceMute = [&p] (int voice, bool muted)
    {
        if (auto* parameter = p.parameters.getParameter ("cpMute" + juce::String (voice)))
            parameter->setValueNotifyingHost (muted ? 1.0f : 0.0f);
    };

    c.setRandomize = [&p] (int index, bool on)
    {
        static const char* const ids[] = { "randomizeNotes", "randomizeVel", "randomizeGate", "randomizeOctave",
                                           "randomizeCpQuirn", "randomizeCpChords", "randomizeCpBass" };
        const auto i = (unsigned) index < 6u ? (size_t) index : 6u;

        if (auto* parameter = p.parameters.getParameter (ids[i]))
            parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    };
}
} // namespace

void NewProjectAudioProcessor::installMonomeHooks()
{
    auto& c = *monomeController;
    fillSharedHooks (c, *this);

    c.getSlotChangeCount = [this] { return slotChangeCounter.load(); };
    c.setAltPage = [this] (bool on) { monomeAltPage = on; };
    c.getAltPage = [this] { return (bool) monomeAltPage; };
}

void NewProjectAudioProcessor::installLaunchpadHooks()
{
    fillSharedHooks (*launchpadController, *this);
}
