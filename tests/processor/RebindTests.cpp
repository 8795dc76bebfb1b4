#include "ProcessorFixture.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace veltra::test
{
namespace
{

using Rebinding = ProcessorTest;

/** The host's side of a relay: the gestures it is told about, in order. */
struct HostSide : juce::AudioProcessorParameter::Listener
{
    // The cases below also push a "|" here, right after the binding changed, to part what the
    // change itself caused from what came later.
    std::vector<std::string> seen;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { seen.push_back (starting ? "begin" : "end"); }
};

using Seen = std::vector<std::string>;

TEST_F (Rebinding, MapLearningByGrabbingAControlEndsTheGestureItsRelayForwarded)
{
    auto& fake = host();
    auto& grabbed = fake.parameter (1);
    auto* relay = processor.relays[1];
    // With no target set, slot 1 stands for parameter 1. The test means nothing without this
    // binding.
    ASSERT_EQ (relay->getBound(), &grabbed);

    HostSide hostSide;
    relay->addListener (&hostSide);
    processor.mapMode = true;
    grabbed.beginChangeGesture();
    // The mapping is awaited by pumping messages, while the gesture begun above is still open.
    ASSERT_TRUE (pumpUntil ([&] { return processor.targetParameters[0].load() == &grabbed; }));
    // Parameter 1 is a target now, so its relay stands for nothing. The "end" came from the relay
    // itself, as the control has not been released yet.
    EXPECT_EQ (relay->getBound(), nullptr);
    EXPECT_EQ (hostSide.seen, (Seen { "begin", "end" }));

    // The user lets go of the control only now.
    grabbed.setValueNotifyingHost (0.7f);
    grabbed.endChangeGesture();
    // The late release finds no relay bound, so the host does not get a second "end" for one
    // "begin".
    EXPECT_EQ (hostSide.seen, (Seen { "begin", "end" }));
    // The listener is a local, while the relay belongs to the fixture's processor and outlives it.
    relay->removeListener (&hostSide);
}

TEST_F (Rebinding, ARelayEndsTheGesturesItBeganAndNoOthers)
{
    struct Case
    {
        const char* name;
        std::function<void (FakeInstrument&, torvane::hosting::RelayParameter&, Seen&)> steps;
        Seen seen;
    };

    const Case cases[] = {
        { "rebound to another parameter in the middle of a gesture on each",
          [] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              fake.parameter (2).beginChangeGesture();
              relay.bind (&fake.parameter (2));
              seen.push_back ("|");
              fake.parameter (0).endChangeGesture();
              fake.parameter (2).endChangeGesture();
              fake.parameter (2).beginChangeGesture();
              fake.parameter (2).endChangeGesture();
          },
          { "begin", "end", "|", "begin", "end" } },
        { "bound again to the parameter it stands for",
          [] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              relay.bind (&fake.parameter (0));
              seen.push_back ("|");
              fake.parameter (0).endChangeGesture();
          },
          { "begin", "|", "end" } },
        { "unbound after its gesture ended",
          [] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              fake.parameter (0).endChangeGesture();
              relay.bind (nullptr);
              seen.push_back ("|");
          },
          { "begin", "end", "|" } },
        { "rebound during a host's state call, its end sent once, later",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              ++processor.hostStateCalls;
              relay.bind (&fake.parameter (2));
              --processor.hostStateCalls;
              seen.push_back ("|");
              relay.sendOwedGestures();
              relay.sendOwedGestures();
              fake.parameter (0).endChangeGesture();
          },
          { "begin", "|", "end" } },
        { "a gesture begun while a rebind's end is held back continues the one the host holds",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              ++processor.hostStateCalls;
              relay.bind (&fake.parameter (2));
              --processor.hostStateCalls;
              fake.parameter (2).beginChangeGesture();
              seen.push_back ("|");
              relay.sendOwedGestures();
              fake.parameter (2).endChangeGesture();
              relay.sendOwedGestures();
          },
          { "begin", "|", "end" } },
        { "ended during a host's state call and begun again before the end was sent",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              ++processor.hostStateCalls;
              fake.parameter (0).endChangeGesture();
              fake.parameter (0).beginChangeGesture();
              --processor.hostStateCalls;
              seen.push_back ("|");
              fake.parameter (0).endChangeGesture();
              relay.sendOwedGestures();
          },
          { "begin", "|", "end" } },
        { "ended during a host's state call, which is sent once, later",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              fake.parameter (0).beginChangeGesture();
              ++processor.hostStateCalls;
              fake.parameter (0).endChangeGesture();
              seen.push_back ("|");
              --processor.hostStateCalls;
              relay.sendOwedGestures();
              relay.sendOwedGestures();
          },
          { "begin", "|", "end" } },
        { "begun during a host's state call and ended after it, before the owed begin was sent",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              --processor.hostStateCalls;
              fake.parameter (0).endChangeGesture();
              seen.push_back ("|");
              relay.sendOwedGestures();
              relay.sendOwedGestures();
          },
          { "|", "begin", "end" } },
        { "begun during a host's state call and still held when the owed begin is sent",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              --processor.hostStateCalls;
              seen.push_back ("|");
              relay.sendOwedGestures();
              seen.push_back ("|");
              fake.parameter (0).endChangeGesture();
              relay.sendOwedGestures();
          },
          { "|", "begin", "|", "end" } },
        { "begun and ended during a host's state call",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              fake.parameter (0).endChangeGesture();
              --processor.hostStateCalls;
              seen.push_back ("|");
              relay.sendOwedGestures();
          },
          { "|" } },
        { "begun again after a call, before the gesture begun and ended since was sent",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              --processor.hostStateCalls;
              fake.parameter (0).endChangeGesture();
              fake.parameter (0).beginChangeGesture();
              seen.push_back ("|");
              relay.sendOwedGestures();
              fake.parameter (0).endChangeGesture();
              relay.sendOwedGestures();
          },
          { "|", "begin", "end" } },
        { "begun during a host's state call and rebound in it",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              relay.bind (&fake.parameter (2));
              --processor.hostStateCalls;
              seen.push_back ("|");
              relay.sendOwedGestures();
              fake.parameter (0).endChangeGesture();
              fake.parameter (2).beginChangeGesture();
              fake.parameter (2).endChangeGesture();
          },
          { "|", "begin", "end" } },
        { "begun during a host's state call and rebound after it, before the owed begin was sent",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter& relay, Seen& seen) {
              ++processor.hostStateCalls;
              fake.parameter (0).beginChangeGesture();
              --processor.hostStateCalls;
              relay.bind (&fake.parameter (2));
              seen.push_back ("|");
              relay.sendOwedGestures();
              fake.parameter (0).endChangeGesture();
          },
          { "|" } },
        { "unbound by an unload",
          [this] (FakeInstrument& fake, torvane::hosting::RelayParameter&, Seen& seen) {
              // A host thread in a relay's getter keeps the plug-in alive past the unload.
              const torvane::hosting::CallGate::Scope inFlight (&processor.hostedCalls);
              fake.parameter (0).beginChangeGesture();
              processor.unload();
              seen.push_back ("|");
              fake.parameter (0).endChangeGesture();
          },
          { "begin", "end", "|" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& fake = host();
        auto& relay = *processor.relays[0];
        ASSERT_EQ (relay.getBound(), &fake.parameter (0));

        HostSide hostSide;
        relay.addListener (&hostSide);
        c.steps (fake, relay, hostSide.seen);
        relay.removeListener (&hostSide);
        EXPECT_EQ (hostSide.seen, c.seen);
    }
}

/** A hosted parameter that notes whether the audio road's lock was free whenever
    its ID, from which slots and targets are worked out, was asked for. */
class LockWatchingParameter : public CountingParameter
{
public:
    LockWatchingParameter (int index, juce::SpinLock& lock, std::atomic<int>& asked, std::atomic<int>& underLock)
        : CountingParameter (index), processLock (lock), askedCount (asked), underLockCount (underLock)
    {
    }

    juce::String getParameterID() const override
    {
        ++askedCount;

        // A spin lock is not re-entrant, so the attempt also fails when the calling thread itself
        // holds the lock. That is how a lookup made under the lock gets noticed.
        if (processLock.tryEnter())
            processLock.exit();
        else
            ++underLockCount;

        return CountingParameter::getParameterID();
    }

private:
    juce::SpinLock& processLock;
    std::atomic<int>& askedCount;
    std::atomic<int>& underLockCount;
};

TEST_F (Rebinding, ATargetChangeWorksOutTheSlotsBeforeTakingTheAudioLock)
{
    std::atomic<int> asked { 0 }, underLock { 0 };
    // Starts with no parameters, so that each one added below has an index equal to its ID.
    auto plugin = std::make_unique<FakeInstrument> (2, 2, 0);

    for (int i = 0; i < 4000; ++i)
    {
        auto parameter = std::make_unique<LockWatchingParameter> (i, processor.processLock, asked, underLock);
        plugin->addCustomParameter (std::move (parameter));
    }

    auto& fake = host (std::move (plugin));
    // Hosting asks for IDs too. The counters start again here, so they cover the target changes
    // alone.
    asked = 0;
    underLock = 0;

    // Parameter 5 sits in slot 6, parameter 3000 in none.
    processor.setTargetIndex (5);
    EXPECT_EQ (processor.relays[5]->getBound(), nullptr);
    // The slot remembers its ID while its relay is unbound.
    EXPECT_EQ (processor.slotIDs[5], "5");

    processor.setTargetIndex (3000);
    EXPECT_EQ (processor.targetParameters[0].load(), &fake.parameter (3000));
    // Moving the target away gives slot 6 its parameter back.
    EXPECT_EQ (processor.relays[5]->getBound(), &fake.parameter (5));

    processor.setTargetIndex (-1);
    EXPECT_EQ (processor.targetParameters[0].load(), nullptr);

    for (int slot = 0; slot < VeltraProcessor::numSlots; ++slot)
        EXPECT_EQ (processor.relays[(size_t) slot]->getBound(), &fake.parameter (slot));

    // Three changes over 4000 parameters make at least 12000 lookups. Without this check, a zero
    // below could just mean that no ID was asked for.
    EXPECT_GE (asked.load(), 3 * 4000) << "every target change looked at every ID";
    EXPECT_EQ (underLock.load(), 0);
}

} // namespace
} // namespace veltra::test
