#pragma once

#include "TestSupport.h"
#include "support/UniqueTemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace ruvo::test
{
/** A `zenity` first on PATH while the object lives, as the framework's save dialog runs it on
    Linux. Each call records its arguments and working folder, then waits for the test's answer:
    a path, which it prints as zenity does, or a cancel, for which it exits with status 1 and
    prints nothing. It gives up (as a cancel) after 120 s, well beyond the slowest checking build.
    `zenity --version` it answers at once, as Debian 12's zenity: JUCE 8 asks that before every
    dialog (to choose its options), and waits for the answer on the message thread.
*/
class ZenityStandIn
{
public:
    ZenityStandIn()
        : savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", ""))
    {
        bin().createDirectory();
        const auto script = bin().getChildFile ("zenity");
        script.replaceWithText ("#!/bin/sh\n"
                                "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                                "dir='" +
                                    root.getFullPathName() +
                                    "'\n"
                                    "printf '%s\\0' \"$@\" > \"$dir/args\"\n"
                                    "pwd > \"$dir/cwd\"\n"
                                    ": > \"$dir/asked\"\n"
                                    "i=0\n"
                                    "while [ ! -e \"$dir/answer\" ]; do\n"
                                    "    sleep 0.02; i=$((i+1)); [ $i -gt 6000 ] && exit 1\n"
                                    "done\n"
                                    "answer=$(cat \"$dir/answer\"); rm -f \"$dir/answer\" \"$dir/asked\"\n"
                                    "[ \"$answer\" = '<cancel>' ] && exit 1\n"
                                    "printf '%s\\n' \"$answer\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (bin().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~ZenityStandIn()
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    /** Waits (running the message loop) until a dialog is open. */
    bool waitUntilAsked (int timeoutMs = 10000) const
    {
        return runMessageLoopUntil ([this] { return root.getChildFile ("asked").exists(); }, timeoutMs);
    }

    void choose (const juce::File& file) const
    {
        root.getChildFile ("answer").replaceWithText (file.getFullPathName());
    }
    void cancel() const { root.getChildFile ("answer").replaceWithText ("<cancel>"); }

    /** The last call's arguments and working folder. */
    juce::StringArray args() const
    {
        juce::MemoryBlock bytes;
        root.getChildFile ("args").loadFileAsData (bytes);
        juce::StringArray result;
        const auto* data = static_cast<const char*> (bytes.getData());

        for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
        {
            if (data[i] == 0)
            {
                result.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                start = i + 1;
            }
        }

        return result;
    }

    juce::File workingFolder() const { return juce::File (root.getChildFile ("cwd").loadFileAsString().trim()); }

private:
    juce::File bin() const { return root.getChildFile ("bin"); }

    const juce::File root { makeUniqueTemporaryFolder ("ruvo-zenity-") };
    juce::String savedPath;
};
} // namespace ruvo::test
