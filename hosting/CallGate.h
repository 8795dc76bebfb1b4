#pragma once

#include <atomic>

namespace torvane::hosting
{

/** Counts calls from host threads that are forwarding into the hosted plug-in
    (parameter names, texts, parsing), so that the message thread can let them
    finish before it deletes the plug-in.

    A caller enters the gate before it reads the pointer it forwards to; the
    message thread clears every such pointer first and deletes the plug-in only
    once the gate is idle. Either the caller saw the pointer cleared, or the
    deletion waits for it. The message thread must not block on the gate: the
    framework's hosted parameters take the message manager's lock inside their
    text getters, so the deletion is deferred instead. The audio thread never
    passes through the gate.
*/
class CallGate
{
public:
    /** Marks one forwarding call in flight; a null gate is allowed and does nothing. */
    class Scope
    {
    public:
        explicit Scope (const CallGate* g) noexcept : gate (g)
        {
            if (gate != nullptr)
                gate->calls.fetch_add (1);
        }

        ~Scope()
        {
            if (gate != nullptr)
                gate->calls.fetch_sub (1);
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        const CallGate* gate;
    };

    /** True when no call is in flight. */
    bool isIdle() const noexcept { return calls.load() == 0; }

private:
    mutable std::atomic<int> calls { 0 };
};

} // namespace torvane::hosting
