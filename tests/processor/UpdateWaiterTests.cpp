/*
 * Checks the ticket protocol between code that queues work and the updates that carry it out. A
 * ticket from expect() is settled only by an update that both starts and finishes after that call.
 * The first test steps through this on one thread with zero timeouts; the second blocks a real
 * thread on a ticket.
 */
#include "engine/UpdateWaiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace veltra::test
{
namespace
{

TEST (UpdateWaiter, WorkIsDoneOnlyByAnUpdateThatStartedAfterItWasQueued)
{
    UpdateWaiter waiter;
    EXPECT_FALSE (waiter.isPending());

    const auto first = waiter.expect();
    EXPECT_TRUE (waiter.isPending());
    EXPECT_FALSE (waiter.waitFor (first, 0));

    waiter.updateStarted();
    waiter.updateFinished();
    EXPECT_FALSE (waiter.isPending());
    EXPECT_TRUE (waiter.waitFor (first, 0));

    // Queued while an update runs, which may already have looked for work.
    waiter.updateStarted();
    const auto second = waiter.expect();
    waiter.updateFinished();
    EXPECT_TRUE (waiter.isPending());
    EXPECT_FALSE (waiter.waitFor (second, 0));

    waiter.updateStarted();
    waiter.updateFinished();
    EXPECT_FALSE (waiter.isPending());
    EXPECT_TRUE (waiter.waitFor (second, 0));
}

TEST (UpdateWaiter, AWaitingThreadWakesWhenItsUpdateFinishes)
{
    UpdateWaiter waiter;
    const auto ticket = waiter.expect();
    bool done = false;

    // The wait may begin before or after the update finishes, and must succeed either way.
    std::thread host ([&] { done = waiter.waitFor (ticket, 10000); });

    waiter.updateStarted();
    waiter.updateFinished();
    host.join();
    EXPECT_TRUE (done);
}

} // namespace
} // namespace veltra::test
