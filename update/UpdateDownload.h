#pragma once

#include "flow/StopFlag.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateRequest.h"

#include <functional>

/** Called on the worker thread with the bytes received so far and the request's size. */
using UpdateProgressSink = std::function<void (juce::int64 received, juce::int64 total)>;

/** Bounds on one download. */
struct UpdateDownloadLimits
{
    /** Connection time-out; libcurl also abandons a transfer that moves fewer than 100 bytes a
        second for this long, which is how a server that falls silent ends ("The download
        stalled", 20 to 30 s after the last byte, as libcurl averages the speed over a few seconds). */
    int connectionTimeoutMs = 20000;
    /** Each one followed only to an address that passes the request's release rule. */
    int redirectsToFollow = 3;
    /** A server that keeps trickling just fast enough is cut off after this long in all. Two
        hours: 512 MiB, the largest installer, needs only about 75 kB/s to arrive in time. */
    int maxDurationMs = 2 * 60 * 60 * 1000;
    /** Between throttled progress reports. */
    int progressIntervalMs = 200;
};

/** The folder installers are saved in: "Downloads" in the user's home folder. Any thread. */
juce::File updateDownloadFolder();

/** Fetches the installer into the download folder under a temporary name created for this run
    alone, checks its size and SHA-256, and gives it its final name (never over an existing file;
    an identical installer already there is kept and reported instead). Redirects are followed
    one hop at a time, each only to an address that passes the same release rule as the request's
    own; any other ends the download as "network", naming the refused address. Reports progress at most
    once per progress interval, plus once when the transfer has ended cleanly. Any raised stop
    flag ends the download within about a second, its temporary file deleted ("cancelled").

    Runs on a worker thread; blocks for as long as the download takes. Downloads into one folder
    run one at a time, even from several processes, so a stopping worker never deletes a newer
    worker's temporary file. */
UpdateOutcome downloadUpdateInstaller (const UpdateRequest& request, const StopFlag& stop,
                                       const UpdateProgressSink& progress, const UpdateDownloadLimits& limits = {});
