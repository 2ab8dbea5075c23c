#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

/** The page's side of the keyboard contract. While anything editable in the page has focus,
    every key stays with the page; otherwise a key the page leaves unhandled goes back to the
    editor, which passes it on through JUCE's propagation towards the host. Keys the editor
    received for the page (hosts forward theirs to the plug-in's window) are handed to the view
    as if typed into it. GTK thread.
*/
class KeyboardContract
{
public:
    /** sendUnhandled gets "<keyval> <state>" of each key that goes back to the editor. A copy
        of it may run after the contract has gone (the page's answer came late): it must not
        refer to the view. */
    KeyboardContract (GtkWidget* plug, WebKitWebView* view, std::function<void (std::string)> sendUnhandled);

    /** A key from the editor: "<keyval> <state>"; anything else is ignored. */
    void inject (const std::string& keyText);

private:
    static gboolean keyNotHandled (GtkWidget*, GdkEventKey*, gpointer);

    GtkWidget* plug;
    WebKitWebView* view;
    std::function<void (std::string)> sendUnhandled;
};
