// The functions the editor installs in the settings panel, its screen-reader layer and the two
// control-surface controllers.

#include "editor/PluginEditor.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/accessibility/A11yLayers.h"
#include "editor/panels/Panels.h"
#include "surfaces/LaunchpadController.h"
#include "surfaces/MonomeController.h"

using Editor = NewProjectAudioProcessorEditor;

namespace
{
/** Runs `body` on the message thread with the editor, if it still exists and has its settings
    panel by then. Safe to call from any thread: it only posts. */
void postToEditor (const juce::WeakReference<juce::Component>& weak, std::function<void (Editor&)> body)
{
    juce::MessageManager::callAsync ([weak, body = std::move (body)]
    {
        if (auto* editor = dynamic_cast<Editor*> (weak.get()))
            if (editor->settingsPanel != nullptr)
                body (*editor);
    });
}
} // namespace

void Editor::installSettingsHooks()
{
    auto& panel = *settingsPanel;

    panel.onOpenStateChanged = [this] { closeSettings(); };
    panel.onHidden = [this]
    {
        if (settingsPanel != nullptr)
            settingsPanel->setVisible (false);
    };

    panel.onSurfaceTypeChanged = [this] (int type)
    {
        auto& p = *settingsPanel;
        if (type == 1)
        {
            auto* launchpad = processorRef.getLaunchpadController();
            p.launchpadConnected = launchpad != nullptr && launchpad->isConnected();
        }
        else
        {
            auto* monome = processorRef.getMonomeController();
            p.monomeConnected = monome != nullptr && monome->isConnected();
        }
        p.repaint();
        processorRef.writeSetting ("surfaceType", type);
        setParameterInGesture (quirn::ids::surfaceType, (float) type);
    };

    panel.onRotationChanged = [this] (int rotation)
    {
        if (auto* monome = processorRef.getMonomeController())
        {
            monome->setRotation (rotation);
            settingsPanel->rotation = rotation & 3;
            settingsPanel->repaint();
        }
        processorRef.writeSetting ("monomeRotation", rotation);
        setParameterInGesture (quirn::ids::gridRotation, (float) rotation);
    };

    panel.onVariBrightChanged = [this] (bool on)
    {
        if (auto* monome = processorRef.getMonomeController())
            monome->setVariBright (on);
        processorRef.writeSetting ("monomeBrightness", on);
        setParameterInGesture (quirn::ids::gridVariBright, on ? 1.0f : 0.0f);
    };

    panel.onBackgroundLevelChanged = [this] (int level)
    {
        if (auto* monome = processorRef.getMonomeController())
            monome->setBgLevel (level);
        processorRef.writeSetting ("monomeBgLevel", level);
        setParameterInGesture (quirn::ids::gridBgLevel, (float) level);
    };

    panel.onVoiceChannelChanged = [this] (int output, int channel)
    {
        setParameterInGesture (quirn::ids::cpChan (output + 1), (float) juce::jlimit (1, 16, channel));
    };
    panel.onVoiceTransposeChanged = [this] (int output, int semitones)
    {
        setParameterInGesture (quirn::ids::cpTrans (output + 1), (float) juce::jlimit (-36, 36, semitones));
    };
    panel.onVoiceMuteChanged = [this] (int output, bool muted)
    {
        if (auto* parameter = processorRef.parameters.getParameter (quirn::ids::cpMute (output)))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (muted ? 1.0f : 0.0f);
            parameter->endChangeGesture();
        }
    };

    panel.onMidiOutputChosen = [this] (juce::String name)
    {
        processorRef.openMidiOutput (name);
        const int index = processorRef.getMidiOutputNames().indexOf (name) + 1;
        setParameterInGesture (quirn::ids::midiOutIndex, (float) (name.isEmpty() ? 0 : index));
    };
}

void Editor::installSettingsA11yHooks()
{
    auto& layer = *settingsA11y;

    layer.onRescan = [this]
    {
        auto& p = *settingsPanel;
        const bool launchpad = (int) processorRef.appliedSurfaceSettings.activeSurfaceType == 1;
        if (launchpad ? (bool) p.onLaunchpadRescan : (bool) p.onMonomeRescan)
            (launchpad ? p.onLaunchpadRescan : p.onMonomeRescan)();
    };

    layer.onSurfaceTypeSet = [this] (int type)
    {
        auto& p = *settingsPanel;
        p.shownSurface = juce::jlimit (0, 1, type);
        p.repaint();
        if (p.onSurfaceTypeChanged)
            p.onSurfaceTypeChanged (type);
    };

    layer.onConnectRequest = [this] (bool wanted)
    {
        auto& p = *settingsPanel;
        if (p.shownSurface == 1)
        {
            auto* launchpad = processorRef.getLaunchpadController();
            const bool connected = launchpad != nullptr && launchpad->isConnected();
            if (wanted != connected && p.onLaunchpadConnect)
                p.onLaunchpadConnect();
        }
        else
        {
            auto* monome = processorRef.getMonomeController();
            const bool connected = monome != nullptr && monome->isConnected();
            if (wanted != connected && p.onMonomeConnect)
                p.onMonomeConnect();
        }
    };

    layer.onMonomeDeviceChosen = [this] (int choice)
    {
        if (auto* box = settingsPanel->surfaceDeviceBox.get())
        {
            box->box.setSelectedId (choice, juce::dontSendNotification);
            box->repaint();
        }
    };

    layer.onMidiOutputIndexChosen = [this] (int index)
    {
        auto& p = *settingsPanel;
        if (! p.onMidiOutputChosen)
            return;
        const auto names = processorRef.getMidiOutputNames();
        if (index < 1)
            p.onMidiOutputChosen ({});
        else if (index <= names.size())
            p.onMidiOutputChosen (names[index - 1]);
    };

    layer.onRotationSet = [this] (int rotation)
    {
        if (settingsPanel->onRotationChanged)
            settingsPanel->onRotationChanged (rotation);
    };
    layer.onVariBrightSet = [this] (bool on)
    {
        if (settingsPanel->onVariBrightChanged)
            settingsPanel->onVariBrightChanged (on);
    };
    layer.onBackgroundLevelSet = [this] (int level)
    {
        if (settingsPanel->onBackgroundLevelChanged)
            settingsPanel->onBackgroundLevelChanged (level);
    };
}

//==================================================================================================
void Editor::installSurfaceHooks()
{
    if (auto* monome = processorRef.getMonomeController())
    {
        monome->onConnectionChanged = [weak = weakThis()] (bool connected)
        {
            postToEditor (weak, [connected] (Editor& editor)
            {
                auto& panel = *editor.settingsPanel;
                panel.monomeConnected = connected;
                panel.repaint();
                if (connected)
                    if (auto* controller = editor.processorRef.getMonomeController())
                    {
                        panel.gridWidth = controller->getGridWidth();
                        panel.gridHeight = controller->getGridHeight();
                        panel.repaint();
                    }
            });
        };

        monome->onDevicesChanged = [weak = weakThis()]
        {
            postToEditor (weak, [] (Editor& editor) { editor.refreshDeviceDropDown(); });
        };
    }

    if (auto* launchpad = processorRef.getLaunchpadController())
    {
        launchpad->onConnectionChanged = [weak = weakThis()] (bool connected)
        {
            postToEditor (weak, [connected] (Editor& editor)
            {
                editor.settingsPanel->launchpadConnected = connected;
                editor.settingsPanel->repaint();
            });
        };
    }
}

void Editor::applyInitialSurfaceState()
{
    auto& panel = *settingsPanel;
    auto* monome = processorRef.getMonomeController();

    panel.monomeConnected = monome != nullptr && monome->isConnected();
    if (monome != nullptr)
    {
        panel.rotation = monome->getRotation() & 3;
        panel.variBright = monome->getVariBright();
        panel.backgroundLevel = juce::jlimit (1, 14, monome->getBgLevel());
        panel.gridWidth = monome->getGridWidth();
        panel.gridHeight = monome->getGridHeight();
    }
    for (int n = 0; n < 4; ++n)
    {
        panel.voiceChannels[n] = juce::jlimit (1, 16, (int) processorRef.cpChannels[n].load());
        panel.voiceTransposes[n] = juce::jlimit (-36, 36, (int) processorRef.cpTransposes[n]);
        panel.voiceMutes[n] = processorRef.cpMutes[n];
    }
    panel.repaint();

    // The shown surface: the Launchpad when one is connected, else the user's last choice.
    auto* launchpad = processorRef.getLaunchpadController();
    const bool launchpadConnected = launchpad != nullptr && launchpad->isConnected();
    int v = launchpadConnected ? 1 : NewProjectAudioProcessor::readSettingInt (*processorRef.getSettingsFile(), "surfaceType", 1);
    v = juce::jlimit (0, 1, v);
    panel.shownSurface = v;

    auto* rawType = processorRef.parameters.getRawParameterValue (quirn::ids::surfaceType);
    if (rawType != nullptr && (int) rawType->load() != v && panel.onSurfaceTypeChanged)
        panel.onSurfaceTypeChanged (v);

    if (v == 1)
        panel.launchpadConnected = launchpadConnected;
    else
        panel.monomeConnected = monome != nullptr && monome->isConnected();
    panel.repaint();
}

void Editor::refreshDeviceDropDown()
{
    if (settingsPanel == nullptr)
        return;

    auto& panel = *settingsPanel;
    if (auto* monome = processorRef.getMonomeController())
        panel.monomeConnected = monome->isConnected();
    if (auto* launchpad = processorRef.getLaunchpadController())
        panel.launchpadConnected = launchpad->isConnected();
    panel.repaint();
}
