/*
 * Remembers which origin the requested load ended up at, and compares addresses with it in
 * WebKit's serialised form.
 */
#include "webview/helper/AppOrigin.h"

#include <webkit2/webkit2.h>

void AppOrigin::committed (const char* uri)
{
    shown = originOf (uri);

    // Commits without a preceding expectLoad() change only shown, so navigating elsewhere leaves
    // the app's origin as it was.
    if (loadPending)
        origin = shown;

    loadPending = false;
}

bool AppOrigin::matches (const char* uri) const { return ! origin.empty() && originOf (uri) == origin; }

std::string originOf (const char* uri)
{
    if (uri == nullptr)
        return {};

    auto* origin = webkit_security_origin_new_for_uri (uri);
    auto* text = webkit_security_origin_to_string (origin);
    std::string result (text != nullptr ? text : "");
    g_free (text);
    webkit_security_origin_unref (origin);
    return result;
}
