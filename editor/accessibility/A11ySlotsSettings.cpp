// The slots layer (a bank and five actions for each of the sixteen slots, each announcing its
// result) and the settings layer (one element per surface, output and counterpoint setting, plus
// the Rescan action), whose changes also reach the editor through its request hooks.

#include "editor/accessibility/A11yLayers.h"

#include "core/CoreSupport.h"
#include "core/ParameterClasses.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/EditorControls.h"
#include "editor/panels/SettingsPanel.h"
#include "editor/panels/SlotsPanel.h"
#include "surfaces/LaunchpadGrid.h"
#include "surfaces/MonomeController.h"
#include "surfaces/MonomeGrid.h"

using Editor = NewProjectAudioProcessorEditor;

//==================================================================================================
namespace
{
// A SlotAction's kind is the index into this list, so the order must match the cases in
// performSlotAction: 0 stores, 1 recalls, 2 copies, 3 pastes and 4 clears.
const char* const slotWords[] = { "store", "recall", "copy", "paste", "clear" };
} // namespace

juce::String Editor::SlotsA11yLayer::BankProxy::getTextFromValue (double value)
{
    return "Preset bank, " + juce::String (quirn::nearestInt (value));
}

// The bank lives in bankShown, not in the slider, so the value is read from there and moved from
// 0-based to 1-based: bank index 2 reads as 3. Until the layer pointer is set, the slider's own
// value stands in.
double Editor::SlotsA11yLayer::BankProxy::readValue() const
{
    return layer != nullptr ? (double) layer->selectedBank() + 1.0 : getValue();
}

// The limit comes before the rounding, so a request of 12 becomes 8 and shows bank index 7, and no
// request can give an index outside 0 to 7.
void Editor::SlotsA11yLayer::BankProxy::writeValue (double newValue)
{
    // Only looks: the bank shown changes (and with it what every action says), nothing the
    // project keeps or the host hears of.
    if (layer != nullptr)
        layer->bankShown.show (quirn::nearestInt (juce::jlimit (1.0, 8.0, newValue)) - 1);
}

Editor::SlotsA11yLayer::SlotAction::SlotAction (SlotsA11yLayer& owner, int slotIndex, int kindIndex)
    : layer (&owner), slot (slotIndex), kind (kindIndex)
{
}

// Built anew at each call from the bank shown and the slot's state, so it is never a stored text
// that could go stale. Slot index 2 with kind 1 in a bank where it holds nothing gives "Slot 3
// recall, empty".
juce::String Editor::SlotsA11yLayer::SlotAction::phrase() const
{
    const bool filled = layer != nullptr && layer->processor.isSlotOccupied (layer->selectedBank(), slot);
    const juce::String word = kind >= 0 && kind < 5 ? slotWords[kind] : "";
    return "Slot " + juce::String (slot + 1) + " " + word + ", " + (filled ? "filled" : "empty");
}

std::unique_ptr<juce::AccessibilityHandler> Editor::SlotsA11yLayer::SlotAction::createAccessibilityHandler()
{
    // The phrase is handed over as a function rather than as a fixed string, because the filled or
    // empty part changes with the bank and with each store, paste or clear.
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, juce::AccessibilityRole::button,
        [this]
        {
            if (layer != nullptr)
                layer->performSlotAction (*this);
        },
        [this] { return phrase(); });
}

// Does the same as a press from the screen reader. Returning false lets the key travel on to the
// parent; a press key counts as used even when performSlotAction refuses the action.
bool Editor::SlotsA11yLayer::SlotAction::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key) || layer == nullptr)
        return false;
    layer->performSlotAction (*this);
    return true;
}

Editor::SlotsA11yLayer::SlotsA11yLayer (NewProjectAudioProcessor& p, ShownSlotBank& shownSlotBank)
    : processor (p), bankShown (shownSlotBank)
{
    bankProxy = std::make_unique<BankProxy>();
    bankProxy->setRange (1.0, 8.0, 1.0);
    bankProxy->setWantsKeyboardFocus (true);
    bankProxy->setDescription ("Preset bank, one to eight. Changing the bank changes which sixteen slots the actions "
                               "below address.");
    bankProxy->setExplicitFocusOrder (1);
    // Moves the 0-based bank to the proxy's 1 to 8 without a notification, since taking over the
    // bank already shown is not a change.
    bankProxy->setValue (bankShown.bank() + 1, juce::dontSendNotification);
    addAndMakeVisible (*bankProxy);

    for (int s = 0; s < 16; ++s)
    {
        for (int k = 0; k < 5; ++k)
        {
            auto action = std::make_unique<SlotAction> (*this, s, k);
            action->setInterceptsMouseClicks (false, false);
            // Of all the actions only the first, store on slot 1, asks for keyboard focus, though
            // each of them gets a place in the explicit order.
            action->setWantsKeyboardFocus (s == 0 && k == 0);
            // The bank proxy holds place 1, so the actions run from 2 to 81, slot by slot. Copy on
            // slot 3 (s = 2, k = 2) has place 14 and array index 12.
            action->setExplicitFocusOrder (2 + 5 * s + k);
            addAndMakeVisible (*action);
            actions[(size_t) (5 * s + k)] = std::move (action);
        }
    }

    // Set last on purpose: while the pointer is null, the proxy reads its own slider value and its
    // writes do nothing, so building the layer cannot change the bank shown.
    bankProxy->layer = this;
    setInterceptsMouseClicks (false, false);
}

// The children hold a plain pointer back to this layer, so they are destroyed here, while the
// layer's members still exist. The loop tests i before lowering it, which lets an unsigned index
// run down to 0 without wrapping.
Editor::SlotsA11yLayer::~SlotsA11yLayer()
{
    for (auto i = actions.size(); i-- > 0;)
        actions[i].reset();
    bankProxy.reset();
}

int Editor::SlotsA11yLayer::selectedBank() const
{
    return bankShown.bank();
}

// Brings the proxy into line with bankShown. The value is set without a notification so that
// slider listeners do not take the update for a new choice by the user.
void Editor::SlotsA11yLayer::bankShownChanged()
{
    // The bank decides which sixteen slots every action addresses, and so what each says.
    if (bankProxy != nullptr)
        bankProxy->setValue (bankShown.bank() + 1, juce::dontSendNotification);
    refreshActionTitles();
}

// Goes through all the actions, because a change of bank can alter the filled or empty word of
// each one. The texts themselves are not stored here: phrase() works them out.
void Editor::SlotsA11yLayer::refreshActionTitles()
{
    for (auto& action : actions)
        if (action != nullptr)
            QuirnA11y::notifyTitleChanged (*action);
}

// The one path for both the screen reader's press and the keyboard. An action that cannot apply
// only fills in the refusal text, leaves the slots and clipboard alone and is announced after the
// switch.
void Editor::SlotsA11yLayer::performSlotAction (SlotAction& action)
{
    const int bank = selectedBank();
    const int slot = action.slot;
    const auto n = juce::String (slot + 1);
    // Read before the switch, so the checks judge the slot as it was when the action was asked
    // for. Store does not look at it and therefore overwrites a filled slot without asking.
    const bool filled = processor.isSlotOccupied (bank, slot);

    juce::String refusal;
    switch (action.kind)
    {
        case 0:
            bankShown.store (bank, slot);
            QuirnA11y::announce (*this, "Slot " + n + " stored");
            break;
        case 1:
            if (! filled) { refusal = "Slot " + n + " empty, cannot recall"; break; }
            bankShown.recall (bank, slot);
            QuirnA11y::announce (*this, "Slot " + n + " recalled");
            break;
        case 2:
            if (! filled) { refusal = "Slot " + n + " empty, nothing to copy"; break; }
            processor.copySlot (bank, slot);
            QuirnA11y::announce (*this, "Slot " + n + " copied");
            break;
        case 3:
            // Paste depends on the clipboard alone. A filled target slot is no reason to refuse
            // and takes the pasted content.
            if (! processor.hasClipboard()) { refusal = "Clipboard empty, nothing to paste"; break; }
            processor.pasteSlot (bank, slot);
            QuirnA11y::announce (*this, "Pasted into slot " + n);
            break;
        case 4:
            if (! filled) { refusal = "Slot " + n + " already empty"; break; }
            processor.clearSlot (bank, slot);
            QuirnA11y::announce (*this, "Slot " + n + " cleared");
            break;
        default:
            break;
    }

    // A refused action changed no slot, so the method leaves before the titles are refreshed.
    if (refusal.isNotEmpty())
    {
        QuirnA11y::announce (*this, refusal);
        return;
    }

    // Store, paste and clear can turn a slot from empty to filled or back, and all five actions of
    // that slot speak that state, so every title is announced as changed, not just the one
    // pressed.
    refreshActionTitles();
}

void Editor::SlotsA11yLayer::resized()
{
    // The rows follow the same order as the focus order: the bank first, then the five actions of
    // slot 1, those of slot 2 and so on.
    std::vector<juce::Component*> elements { bankProxy.get() };
    for (auto& action : actions)
        elements.push_back (action.get());
    placeInRows (*this, elements);
}

//==================================================================================================
std::unique_ptr<juce::AccessibilityHandler> Editor::SettingsA11yLayer::ParamProxy::createAccessibilityHandler()
{
    // Values set by a screen reader go through setFromUser, the same path as the arrow keys. The
    // range, step and description are read once, here, so they must be in place before the handler
    // is made; addProxy sets them before the proxy is added to the layer.
    return QuirnA11y::interactiveValue (
        *this, proxyTitle, [this] { return getValue(); }, [this] (double v) { setFromUser (v); }, getMinimum(),
        getMaximum(), getInterval(), [this] { return getTextFromValue (getValue()); }, getDescription(),
        juce::AccessibilityRole::slider);
}

void Editor::SettingsA11yLayer::ParamProxy::setFromUser (double v)
{
    {
        // One change gesture, as a drag on the panel gives the host.
        juce::Slider::ScopedDragNotification gesture (*this);
        // The synchronous notification lets the attachment write the parameter inside the gesture,
        // before the gesture ends with this block.
        setValue (v, juce::sendNotificationSync);
    }
    // Runs after the gesture has closed, and passes on the value the slider really took rather
    // than the one asked for: with whole steps, a request of 5.4 reaches the hook as 5.
    if (onUserChange)
        onUserChange (getValue());
}

bool Editor::SettingsA11yLayer::ParamProxy::keyPressed (const juce::KeyPress& key)
{
    const int direction = QuirnA11y::arrowDirection (key);
    if (direction == 0)
        return false;

    // Through the screen reader's path, so the request hooks run as they do for a set value
    // (the framework's slider would move the parameter alone, without a change gesture).
    const double current = getValue();
    const double target = QuirnA11y::steppedValue (*this, current, direction);
    // At the end of the range the step may lead nowhere. Then no gesture is opened and no hook
    // runs, but the key still counts as used, so it does not travel on to the parent.
    if (target != current)
        setFromUser (target);
    return true;
}

// Settings without a valueText function, such as the channels and octaves, are spoken as a plain
// whole number.
juce::String Editor::SettingsA11yLayer::ParamProxy::getTextFromValue (double value)
{
    return valueText ? valueText (value) : juce::String (quirn::truncatedInt ((float) value));
}

std::unique_ptr<juce::AccessibilityHandler> Editor::SettingsA11yLayer::ToggleProxy::createAccessibilityHandler()
{
    setWantsKeyboardFocus (true);
    // The phrase carries both the title and the state, for example "mute, on" at the end of a
    // voice's title. It is worked out from the slider value when asked for, with 0.5 as the border
    // between off and on.
    return std::make_unique<QuirnA11y::PhraseHandler> (
        *this, juce::AccessibilityRole::toggleButton, [this] { press(); },
        [this] { return proxyTitle + ", " + (getValue() >= 0.5 ? "on" : "off"); });
}

// Press keys flip the toggle; the rest go to the base class, where an arrow key steps the value
// between 0 and 1 and so sets a direction instead of flipping.
bool Editor::SettingsA11yLayer::ToggleProxy::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key))
        return ParamProxy::keyPressed (key);
    press();
    return true;
}

// Flips the value in one gesture and leaves the parameter to the attachment. Unlike setFromUser it
// does not call onUserChange, so a hook given to a toggle would not hear of a press; the mutes
// made in this layer have none.
void Editor::SettingsA11yLayer::ToggleProxy::press()
{
    juce::Slider::ScopedDragNotification gesture (*this);
    setValue (getValue() >= 0.5 ? 0.0 : 1.0, juce::sendNotificationSync);
}

std::unique_ptr<juce::AccessibilityHandler> Editor::SettingsA11yLayer::ActionProxy::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this]
        {
            // Tested at the time of the press, so the action can be assigned after the element is
            // made.
            if (action)
                action();
        }));
}

bool Editor::SettingsA11yLayer::ActionProxy::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key))
        return false;
    if (action)
        action();
    return true;
}

// Sets up one proxy, ties it to its parameter and takes ownership. The title, text function and
// range come first, because the attachment moves the parameter's current value into the slider as
// soon as it is built. Callers add onUserChange to the returned reference afterwards.
Editor::SettingsA11yLayer::ParamProxy& Editor::SettingsA11yLayer::addProxy (
    std::unique_ptr<ParamProxy> proxy, const juce::String& parameterId, const juce::String& title,
    const juce::String& description, std::function<juce::String (double)> valueText, double minimum, double maximum,
    double step)
{
    proxy->proxyTitle = title;
    proxy->valueText = std::move (valueText);
    proxy->setRange (minimum, maximum, step);
    proxy->setSliderStyle (juce::Slider::LinearBar);
    proxy->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Fully transparent rather than hidden: a component that is not visible would drop out of the
    // accessibility tree and could not take the focus. Mouse clicks are let through to what lies
    // beneath.
    proxy->setAlpha (0.0f);
    proxy->setInterceptsMouseClicks (false, false);
    proxy->setWantsKeyboardFocus (true);
    proxy->setDescription (description);
    // The Rescan element draws from the same counter, so the focus order is simply the order in
    // which the constructor adds things.
    proxy->setExplicitFocusOrder (nextFocusOrder++);
    addAndMakeVisible (*proxy);
    attachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, parameterId, *proxy));
    proxies.push_back (std::move (proxy));
    // The vector holds pointers, so this reference stays valid when later proxies make the vector
    // grow.
    return *proxies.back();
}

Editor::SettingsA11yLayer::ParamProxy& Editor::SettingsA11yLayer::addParamProxy (
    const juce::String& parameterId, const juce::String& title, const juce::String& description,
    std::function<juce::String (double)> valueText, double minimum, double maximum, double step)
{
    return addProxy (std::make_unique<ParamProxy>(), parameterId, title, description, std::move (valueText), minimum,
                     maximum, step);
}

// Turns a 1-based position in the device list into a name, with 0 or less read as "None".
juce::String Editor::SettingsA11yLayer::deviceText (double value) const
{
    const int position = quirn::truncatedInt ((float) value);
    if (position <= 0)
        return "None";

    juce::StringArray names;
    // The list is chosen by the surface type in the applied settings, not by the value of the type
    // proxy. Type 1 lists Launchpads; otherwise the names come from the monome controller, and
    // without one the list stays empty.
    if ((int) processor.appliedSurfaceSettings.activeSurfaceType == 1)
    {
        juce::StringArray ids;
        LaunchpadGrid::listDevices (names, ids);
    }
    else if (auto* monome = processor.getMonomeController())
    {
        names = monomeDeviceNames (*monome);
    }

    // A position past the end of the list still gets a text. With two devices connected, 2 gives
    // the second name and 3 gives "Device 3".
    return position > names.size() ? "Device " + juce::String (position) : names[position - 1];
}

juce::String Editor::SettingsA11yLayer::portText (double value) const
{
    const int position = quirn::truncatedInt ((float) value);

    // A port the project names but the system lacks has no position: 0 (the host, which gets
    // the notes meanwhile) reads as the drawer shows it.
    if (position <= 0 && ! processor.isMidiOutputWaiting())
        return "Host";

    const auto names = processor.getMidiOutputNames();
    // Only a waiting output can still be at position 0 here. Its stored name is read plainly if
    // the system lists that port again, and otherwise in the panel's wording for an absent one.
    if (position <= 0)
    {
        const auto& name = processor.midiOutName;
        return names.contains (name) ? name : SettingsPanel::absentOutputText (name);
    }

    return position > names.size() ? "Port " + juce::String (position) : names[position - 1];
}

// The order of the calls below sets both the focus order and the rows. The attachment writes the
// parameter for each setting; the hooks add a request to the editor, and each tests its own
// callback when it runs, so the callbacks can be assigned after construction.
Editor::SettingsA11yLayer::SettingsA11yLayer (NewProjectAudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p), parameters (state)
{
    namespace ids = quirn::ids;
    auto onOff = [] (const char* on, const char* off)
    {
        // Captures the bare pointers, so both words must outlive the proxies. The string literals
        // passed here last as long as the program.
        return [on, off] (double v) { return juce::String (v >= 0.5 ? on : off); };
    };

    // 1 is Launchpad and 0 is monome, the same coding that deviceText uses to choose its list.
    auto& type = addParamProxy (ids::surfaceType, "Control surface type", "Which grid controller Quirn drives.",
                                onOff ("Launchpad", "monome"), 0.0, 1.0, 1.0);
    type.onUserChange = [this] (double v)
    {
        if (onSurfaceTypeRequested)
            onSurfaceTypeRequested (v >= 0.5 ? 1 : 0);
    };

    auto& device = addParamProxy (ids::surfaceDevIndex, "Control surface device",
                                  "Which connected grid to use, by position in the device list. Zero means none. The "
                                  "device list is discovered at runtime, so a given number can point at a different "
                                  "grid if the hardware changes.",
                                  [this] (double v) { return deviceText (v); }, 0.0, 16.0, 1.0);
    device.onUserChange = [this] (double v)
    {
        if (onSurfaceDeviceRequested)
            onSurfaceDeviceRequested (quirn::truncatedInt ((float) v));
    };

    auto& connect = addParamProxy (ids::surfaceConnect, "Control surface connect",
                                   "Connects or disconnects the selected grid controller.",
                                   onOff ("Connected", "Disconnected"), 0.0, 1.0, 1.0);
    connect.onUserChange = [this] (double v)
    {
        if (onConnectRequested)
            onConnectRequested (v >= 0.5);
    };

    // Rescan is an action without a parameter, so it has no attachment and is not kept in proxies.
    // That is why resized needs rescanPosition to find its row.
    rescanElement = std::make_unique<ActionProxy>();
    rescanElement->action = [this]
    {
        if (onRescanRequested)
            onRescanRequested();
    };
    rescanElement->setTitle ("Rescan control surface devices");
    rescanElement->setDescription ("Refreshes the list of connected grid controllers.");
    rescanElement->setWantsKeyboardFocus (true);
    rescanElement->setInterceptsMouseClicks (false, false);
    rescanElement->setExplicitFocusOrder (nextFocusOrder++);
    addAndMakeVisible (*rescanElement);
    // Three proxies exist at this point (type, device and connect), so the value is 3 and Rescan
    // gets the row just after connect. Adding a proxy above this line moves it along.
    rescanPosition = (int) proxies.size();

    auto& rotation = addParamProxy (ids::gridRotation, "Grid rotation",
                                    "Orientation of the monome grid, in ninety degree steps.",
                                    [] (double v) { return juce::String (quirn::truncatedInt ((float) v) * 90) + " degrees"; },
                                    0.0, 3.0, 1.0);
    rotation.onUserChange = [this] (double v)
    {
        if (onRotationRequested)
            onRotationRequested (quirn::truncatedInt ((float) v));
    };

    auto& variBright = addParamProxy (ids::gridVariBright, "Grid variable brightness",
                                      "Use the monome's variable LED brightness. Off for grids without it.",
                                      onOff ("On", "Off"), 0.0, 1.0, 1.0);
    variBright.onUserChange = [this] (double v)
    {
        if (onVariBrightRequested)
            onVariBrightRequested (v >= 0.5);
    };

    auto& level = addParamProxy (ids::gridBgLevel, "Grid background level",
                                 "Brightness of the unlit background LEDs on a variable-brightness grid.", {}, 1.0, 14.0,
                                 1.0);
    level.onUserChange = [this] (double v)
    {
        if (onBackgroundLevelRequested)
            onBackgroundLevelRequested (quirn::truncatedInt ((float) v));
    };

    auto& port = addParamProxy (ids::midiOutIndex, "MIDI output device",
                                "Sends generated notes straight to this MIDI port instead of back to the host. Zero means "
                                "use the host output. Selected by position in the port list, so a given number can "
                                "point at a different port if the hardware changes.",
                                [this] (double v) { return portText (v); }, 0.0, 16.0, 1.0);
    port.onUserChange = [this] (double v)
    {
        if (onMidiOutputRequested)
            onMidiOutputRequested (quirn::truncatedInt ((float) v));
    };

    // The ids do not count alike: cpChan and cpTrans take 1 to 4, while cpMute and the outputNames
    // array take 0 to 3.
    for (int n = 1; n <= 4; ++n)
    {
        const juce::String line = ids::outputNames[n - 1];
        addParamProxy (ids::cpChan (n), line + " output channel",
                       "Only used in Counterpoint mode. The MIDI channel this voice is sent on when a direct MIDI "
                       "output device is selected.",
                       {}, 1.0, 16.0, 1.0);
        addParamProxy (ids::cpTrans (n), line + " transpose",
                       "Only used in Counterpoint mode. Transposes this voice in semitones, independently of the "
                       "global transpose.",
                       [] (double v) { return juce::String (quirn::truncatedInt ((float) v)) + " semitones"; }, -36.0,
                       36.0, 1.0);
        addProxy (std::make_unique<ToggleProxy>(), ids::cpMute (n - 1), line + " mute",
                  "Only used in Counterpoint mode. Silences this voice without changing its pattern. Notes already "
                  "sounding are released as the mute engages.",
                  {}, 0.0, 1.0, 1.0);
    }

    // From here on no proxy gets an onUserChange hook: these settings change through their
    // attachments alone.
    addParamProxy (ids::slideCc, "CC on Slide",
                   "Sends a MIDI CC while generated notes slide (overlap into the next note), for hardware that needs "
                   "an explicit signal to glide. In Counterpoint mode it applies to the Quirn voice only.",
                   onOff ("On", "Off"), 0.0, 1.0, 1.0);
    addParamProxy (ids::slideCcNum, "Slide CC number",
                   "Which CC is sent when a note slides. 102 by default; CC 65 is the MIDI-standard Portamento On/Off.",
                   {}, 0.0, 127.0, 1.0);
    addParamProxy (ids::midiOutChannel, "MIDI output channel",
                   "The channel generated notes are sent on. Used outside Counterpoint mode when a MIDI output device "
                   "is selected. Counterpoint gives each voice its own channel, and host output is routed by the host.",
                   {}, 1.0, 16.0, 1.0);
    addParamProxy (ids::octaveLow, "Octave low", "Lowest octave the generated notes can use.", {}, -1.0, 2.0, 1.0);
    addParamProxy (ids::octaveHigh, "Octave high", "Highest octave the generated notes can use.", {}, -1.0, 2.0, 1.0);
}

// Each attachment listens to its slider and refers to it until destroyed, so the attachments must
// go before the proxies. Rescan's action captures this layer and goes first.
Editor::SettingsA11yLayer::~SettingsA11yLayer()
{
    rescanElement.reset();
    attachments.clear();
    proxies.clear();
}

void Editor::SettingsA11yLayer::resized()
{
    const int n = (int) proxies.size();
    // One row more than there are proxies, for Rescan: 24 proxies in a height of 500 give rows of
    // 20. The minimum of 1 keeps the bounds from being empty when the layer is very low.
    const int h = juce::jmax (getHeight() / (n + 1), 1);
    const int w = getWidth();
    int row = 0;
    // Runs one past the last proxy, so that Rescan would still be placed if it came after all of
    // them. With rescanPosition 3, Rescan takes row 3 and proxy 3 moves on to row 4.
    for (int i = 0; i <= n; ++i)
    {
        if (i == juce::jmin (rescanPosition, n) && rescanElement != nullptr)
            rescanElement->setBounds (0, h * row++, w, h);
        if (i < n)
            proxies[(size_t) i]->setBounds (0, h * row++, w, h);
    }
}
