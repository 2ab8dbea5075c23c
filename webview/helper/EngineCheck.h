#pragma once

#include "webview/WebViewDiagnosis.h"

/** The helper's check mode, run by ruvo-webview-check: starts the engine off screen on a
    small page, with the same sandbox choice as for the editor; where its web process dies as
    it starts, once more with the safe rendering the editor would fall back to. GTK thread,
    after gtk_init.
*/
namespace EngineCheck
{
struct Outcome
{
    ruvo::WebViewDiagnosis::Problem problem;
    bool safeRendering; // the page showed only with software rendering
};

Outcome run (bool sandboxed);
} // namespace EngineCheck
