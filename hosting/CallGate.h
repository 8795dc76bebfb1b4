#pragma once

#include <atomic>
#include <thread>

namespace torvane::hosting
{

/** Counts calls from host threads that are forwarding into the hosted plug-in
    (parameter names, texts, parsing), so that the message thread can let them
    finish before it deletes the plug-in.

    A caller enters the gate before it reads the pointer it forwards to; the
    message thread clears every such pointer first and then waits until the gate
    is idle. Either the caller saw the pointer cleared, or the deletion waits for
    it. The audio thread never passes through the gate.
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

    /** Waits until no call is in flight. Message thread, after clearing the pointers. */
    void waitUntilIdle() const noexcept
    {
        while (calls.load() != 0)
            std::this_thread::yield();
    }

private:
    mutable std::atomic<int> calls { 0 };
};

} // namespace torvane::hosting
