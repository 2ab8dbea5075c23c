#pragma once

#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace ruvo::test
{
/** Stand-ins for the desktop's programs (xdg-open, gdbus), first on PATH while the object
    lives. Each call of a stand-in records its arguments, NUL-terminated so that any byte
    survives, into a file of its own, then exits with the status it was given.
*/
class DesktopStandIns
{
public:
    struct Call
    {
        juce::String program;
        juce::StringArray args;

        bool operator<(const Call& other) const
        {
            return program != other.program ? program < other.program
                                            : args.joinIntoString ("\n") < other.args.joinIntoString ("\n");
        }

        bool operator== (const Call& other) const { return program == other.program && args == other.args; }
    };

    /** With keepSystemPath false, PATH holds the stand-ins' folder alone. */
    explicit DesktopStandIns (bool keepSystemPath = true)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile (
                        "ruvo-desktop-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), "",
                        false)),
          savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", ""))
    {
        bin().createDirectory();
        callsFolder().createDirectory();
        const auto path = bin().getFullPathName() + (keepSystemPath ? ":" + savedPath : juce::String());
        setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~DesktopStandIns()
    {
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    /** Puts a stand-in for the program on PATH. It writes only through shell built-ins, so it
        also works with nothing else on PATH.
    */
    void install (const juce::String& program, int exitStatus = 0) const
    {
        const auto record = callsFolder().getChildFile (program).getFullPathName();
        const auto script = bin().getChildFile (program);
        script.replaceWithText (
            "#!/bin/sh\n"
            "record='" +
                record +
                "'.$$\n"
                "printf '%s\\0' \"$@\" > \"$record.args\"\n"
                "if [ -n \"$RUVO_TEST_WATCHED_FD\" ] && [ -e \"/proc/self/fd/$RUVO_TEST_WATCHED_FD\" ]; then\n"
                "    : > \"$record.inherited\"\n"
                "fi\n"
                ": > \"$record.done\"\n"
                "exit " +
                juce::String (exitStatus) + "\n",
            false, false, "\n");
        script.setExecutePermission (true);
    }

    /** Finished calls, sorted, so that tests compare them whatever order they ran in. */
    std::vector<Call> calls() const
    {
        std::vector<Call> result;

        for (const auto& done : callsFolder().findChildFiles (juce::File::findFiles, false, "*.done"))
        {
            juce::MemoryBlock bytes;
            done.withFileExtension ("args").loadFileAsData (bytes);

            Call call { done.getFileName().upToFirstOccurrenceOf (".", false, false), {} };
            const auto* data = static_cast<const char*> (bytes.getData());

            for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
            {
                if (data[i] == 0)
                {
                    call.args.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                    start = i + 1;
                }
            }

            result.push_back (call);
        }

        std::sort (result.begin(), result.end());
        return result;
    }

    /** Waits until at least count calls have finished; false on time-out. */
    bool waitForCalls (size_t count, int timeoutMs = 10000) const
    {
        return runMessageLoopUntil ([&] { return calls().size() >= count; }, timeoutMs);
    }

    /** Gives calls that should not happen time to show up, then returns what did happen. */
    std::vector<Call> callsAfterGrace (int graceMs = 300) const
    {
        juce::Thread::sleep (graceMs);
        return calls();
    }

    /** True if any call still had the watched descriptor open. */
    bool anyCallInheritedWatchedDescriptor() const
    {
        return ! callsFolder().findChildFiles (juce::File::findFiles, false, "*.inherited").isEmpty();
    }

    juce::File folder() const { return root; }

private:
    juce::File bin() const { return root.getChildFile ("bin"); }
    juce::File callsFolder() const { return root.getChildFile ("calls"); }

    juce::File root;
    juce::String savedPath;

    JUCE_DECLARE_NON_COPYABLE (DesktopStandIns)
};

inline void PrintTo (const DesktopStandIns::Call& call, std::ostream* os)
{
    *os << call.program << " [";

    for (const auto& arg : call.args)
        *os << " <" << arg << ">";

    *os << " ]";
}

inline std::vector<DesktopStandIns::Call> sortedCalls (std::vector<DesktopStandIns::Call> calls)
{
    std::sort (calls.begin(), calls.end());
    return calls;
}
} // namespace ruvo::test
