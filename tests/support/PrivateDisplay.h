#pragma once

namespace ruvo::test
{
/** Gives this test process its own virtual X display, so that windows never reach the
    developer's screen and tests running side by side never share one.

    The first call starts Xvfb (1920 x 1080; it picks a free display number itself and reports
    it on a pipe), points DISPLAY at it and stops it when the process ends; later calls only
    return the first call's result. Returns false if Xvfb did not report within 15 seconds.
    Call it before the first window of the process is created. Message thread only.
*/
bool usePrivateDisplay();
} // namespace ruvo::test
