#pragma once

#include <string>

/** The origin of the app's page: the one whose frames may talk to the native side and to which
    main-frame navigations may go. It is the origin the editor's own address ended up at, after
    any redirects, and is taken when that load commits.

    GTK thread only.
*/
class AppOrigin
{
public:
    /** The editor asked for an address: its load decides the origin once it commits. */
    void expectLoad() { loadPending = true; }

    /** A main-frame load committed at this address. */
    void committed (const char* uri);

    /** True if the document now in the main frame is of the app's origin: only then may the
        native side's messages and completions reach it.
    */
    bool isOnAppPage() const { return ! origin.empty() && shown == origin; }

    /** True while the editor's own load has not committed yet. */
    bool isLoadPending() const { return loadPending; }

    /** True if the address is of the app's origin (never before the first commit). */
    bool matches (const char* uri) const;

private:
    std::string origin;
    std::string shown; // the origin of the last committed main-frame document
    bool loadPending = false;
};

/** The serialised origin of an address (scheme, host and port), empty if it has none.
    Callable on any thread.
*/
std::string originOf (const char* uri);
