// Many tests here use the framework's timers and message queue without a scoped initialiser of
// their own, so its timer thread can outlive the last test. Left running, it may still hold its
// lock while the static destructors at exit destroy that lock. Shutting the framework down once
// all tests have run stops the thread first.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{
struct ShutDownTheFramework final : ::testing::Environment
{
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};

[[maybe_unused]] const auto* const shutdown = ::testing::AddGlobalTestEnvironment (new ShutDownTheFramework);
} // namespace
