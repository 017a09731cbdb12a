// A processor some of whose parameters are windows onto values kept outside the parameters (the
// step cell a selector points at). Such a window is not read back after every edit of what it
// shows, so it can hold an old value; a host's write of the value it holds is then still a
// write of the thing it shows. A processor that implements this interface lets the adapter pass
// such writes on instead of dropping them as no change.
#pragma once

namespace quirnclap
{
struct ParameterWindows
{
    virtual ~ParameterWindows() = default;

    /** True when the parameter at this index (the processor's parameter order) is such a
        window. Asked once per parameter, when the adapter attaches to the processor. */
    virtual bool isWindowParameter (int parameterIndex) const = 0;

    /** The host wrote the value such a window already holds, which changes no parameter and so
        reaches no parameter listener: apply it to what the window shows. Called on the thread
        the host writes on (its audio thread while it processes), so it must be as real-time
        safe as a parameter change is. */
    virtual void applyWindowValueAgain (int parameterIndex) = 0;
};
} // namespace quirnclap
