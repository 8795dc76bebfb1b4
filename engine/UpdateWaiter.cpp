#include "engine/UpdateWaiter.h"

#include <chrono>

namespace veltra
{

UpdateWaiter::Ticket UpdateWaiter::expect() noexcept
{
    const auto ticket = started.load() + 1;
    auto latestTicket = awaited.load();

    while (latestTicket < ticket && ! awaited.compare_exchange_weak (latestTicket, ticket))
    {
    }

    return ticket;
}

void UpdateWaiter::updateStarted() noexcept
{
    started.fetch_add (1);
}

void UpdateWaiter::updateFinished()
{
    {
        // Under the mutex, so that a waiter between its check and its sleep cannot miss it.
        const std::lock_guard<std::mutex> lock (mutex);
        finished.fetch_add (1);
    }

    done.notify_all();
}

bool UpdateWaiter::isPending() const noexcept
{
    return finished.load() < awaited.load();
}

bool UpdateWaiter::waitFor (Ticket ticket, int milliseconds)
{
    std::unique_lock<std::mutex> lock (mutex);
    return done.wait_for (lock, std::chrono::milliseconds (milliseconds), [&] { return finished.load() >= ticket; });
}

} // namespace veltra
