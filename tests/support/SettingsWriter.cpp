// A writer of the per-user settings file in a process of its own, for the tests of several
// processes writing the file at once. It writes the keys NAME.0 ... NAME.<COUNT - 1> (each with
// its number as value) one after another through a processor, as the settings panel writes a
// key, then waits until every write is saved. Started several at once, each writer begins only
// when all of them are ready, so that their writes overlap.
//
//   quirn_settings_writer NAME COUNT BARRIER-FOLDER WRITERS
//
// The settings file is the one under $HOME. Exits 0 once every write is saved; 1 on a bad call,
// 2 when the other writers never got ready, 3 when writes still waited for the lock at the end.

#include "core/PluginProcessor.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
template <typename Condition>
bool waitFor (Condition condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

int run (const juce::String& name, int count, const juce::File& barrier, int writers)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    auto processor = std::make_unique<NewProjectAudioProcessor>();

    barrier.getChildFile (name + ".ready").create();
    if (! waitFor ([&] { return barrier.getNumberOfChildFiles (juce::File::findFiles, "*.ready") >= writers; }, 60))
        return 2;

    for (int i = 0; i < count; ++i)
    {
        processor->writeSetting (name + "." + juce::String (i), i);
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}   // the timer's retries among them
    }

    const bool saved = waitFor ([&] { return ! processor->hasUnsavedSettings(); }, 30);
    processor.reset();
    return saved ? 0 : 3;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5 || std::atoi (argv[2]) < 1 || std::atoi (argv[4]) < 1)
        return 1;

    return run (juce::String::fromUTF8 (argv[1]), std::atoi (argv[2]), juce::File (juce::String::fromUTF8 (argv[3])),
                std::atoi (argv[4]));
}
