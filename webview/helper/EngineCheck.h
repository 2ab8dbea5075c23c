#pragma once

/** The helper's check mode, run by ruvo-webview-check: starts the engine off screen on a
    small page, with the same sandbox choice as for the editor, and prints the keyword of
    WebViewDiagnosis's finding on its output. Returns the exit status: 0 once the page showed,
    else the one the editor reads for that problem. GTK thread, after gtk_init.
*/
namespace EngineCheck
{
int run (bool sandboxed);
}
