#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace veltra
{

/** Lets a thread that queued work for the processor's asynchronous update wait,
    for a bounded time, until the message thread has done it.

    The message thread brackets every run of the update with updateStarted() and
    updateFinished(). A thread that queues work takes a ticket with expect() after
    queueing and before it triggers the update; the ticket is done once an update
    that started after the work was queued has finished. Since JUCE clears an
    update's trigger before running it, the trigger that follows expect() always
    brings such an update.

    isPending() is lock-free, for the audio thread; waitFor() blocks and belongs
    to host threads and to non-realtime processing, never to the message thread.
*/
class UpdateWaiter
{
public:
    using Ticket = std::uint64_t;

    /** Call after queueing work and before triggering the update. */
    Ticket expect() noexcept;

    void updateStarted() noexcept;
    void updateFinished();

    /** True while queued work waits for its update. */
    bool isPending() const noexcept;

    /** The ticket of the work queued last. */
    Ticket latest() const noexcept { return awaited.load(); }

    /** Waits until the ticket is done or the time has run out; true when it is done. */
    bool waitFor (Ticket ticket, int milliseconds);

private:
    std::atomic<Ticket> started { 0 }, finished { 0 }, awaited { 0 };
    std::mutex mutex;
    std::condition_variable done;
};

} // namespace veltra
