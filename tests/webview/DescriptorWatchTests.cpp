/*
 * Checks when a watch on a file descriptor calls back, using real pipes and the running message
 * loop. A byte written to a pipe makes its read end ready, and the loop runs until the callback
 * has counted. Both tests let the loop run on after the watches have ended, so that a late call
 * would show in the count.
 */
#include "webview/DescriptorWatch.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
struct Pipe
{
    int ends[2] = { -1, -1 };

    // Non-blocking, so that reading an empty pipe returns -1 instead of waiting; the reading loop
    // in the second test needs this to end.
    Pipe() { EXPECT_EQ (pipe2 (ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (auto fd : ends)
            close (fd);
    }

    void fill() const { EXPECT_EQ (write (ends[1], "x", 1), 1); }
};
} // namespace

// The event loop collects the callbacks of every ready descriptor before it calls the first: one
// that ends the other watches of its pass (their owner went) must be the only one called.
TEST (DescriptorWatch, WatchesEndedByAnEarlierCallbackOfTheSamePassAreNotCalled)
{
    // Declared before the watches and so destroyed after them: the descriptors stay open for as
    // long as they are watched.
    Pipe pipes[3];
    std::unique_ptr<ruvo::DescriptorWatch> watches[3];
    int calls = 0;

    for (int i = 0; i < 3; ++i)
        watches[i] = std::make_unique<ruvo::DescriptorWatch> (pipes[i].ends[0],
                                                              [&]
                                                              {
                                                                  ++calls;

                                                                  // Its own watch among them.
                                                                  for (auto& watch : watches)
                                                                      watch.reset();
                                                              });

    // All three are made ready before the loop runs, so that one pass can find them together.
    for (const auto& pipe : pipes)
        pipe.fill();

    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return calls > 0; }));
    ASSERT_TRUE (ruvo::test::runPostedMessages());
    EXPECT_EQ (calls, 1);
}

TEST (DescriptorWatch, CallsWhileReadableAndNeverAfterItsEnd)
{
    Pipe pipe;
    int calls = 0;
    auto watch = std::make_unique<ruvo::DescriptorWatch> (pipe.ends[0],
                                                          [&]
                                                          {
                                                              char byte;

                                                              // Empties the pipe, so that it is not readable again
                                                              // until the next fill.
                                                              while (read (pipe.ends[0], &byte, 1) == 1)
                                                                  ++calls;
                                                          });

    pipe.fill();
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return calls == 1; }));
    pipe.fill();
    ASSERT_TRUE (ruvo::test::runMessageLoopUntil ([&] { return calls == 2; }));

    // The byte written after this stays unread; a further call would raise the count to 3.
    watch.reset();
    pipe.fill();
    ASSERT_TRUE (ruvo::test::runPostedMessages());
    EXPECT_EQ (calls, 2);
}
