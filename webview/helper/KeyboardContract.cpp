#include "webview/helper/KeyboardContract.h"

#include "webview/HelperProtocol.h"

#include <cstdio>

namespace
{
// Run in the helper's own script world, which the page's scripts cannot change. A frame's
// document keeps its keys too: it may hold a field the outer page cannot see into.
constexpr const char* editableFocusScript = R"js((() => {
  let element = document.activeElement;
  while (element && element.shadowRoot && element.shadowRoot.activeElement)
    element = element.shadowRoot.activeElement;
  if (!element) return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT" || tag === "IFRAME") return true;
  if (tag !== "INPUT") return false;
  const type = (element.getAttribute("type") || "text").toLowerCase();
  return !["button", "checkbox", "radio", "range", "color", "submit", "reset", "image", "file"].includes(type);
})())js";

// A copy of the sender: the answer may come after the view and its contract have gone.
struct PendingKey
{
    std::function<void (std::string)> send;
    std::string keyText;
};
} // namespace

KeyboardContract::KeyboardContract (GtkWidget* plugToUse, WebKitWebView* viewToUse,
                                    std::function<void (std::string)> sendUnhandledToUse)
    : plug (plugToUse),
      view (viewToUse),
      sendUnhandled (std::move (sendUnhandledToUse))
{
    // After the view's own handler: WebKit sends each event the page did not handle through the
    // window again, and then lets it pass here. The window's key bindings (Space activates the
    // focus widget) never see it: the key is the host's.
    g_signal_connect_after (view, "key-press-event", G_CALLBACK (&KeyboardContract::keyNotHandled), this);
}

gboolean KeyboardContract::keyNotHandled (GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& self = *static_cast<KeyboardContract*> (data);

    if (event->is_modifier != 0)
        return FALSE;

    const auto modifiers = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    auto* pending =
        new PendingKey { self.sendUnhandled, std::to_string (event->keyval) + " " + std::to_string (modifiers) };

    webkit_web_view_evaluate_javascript (
        self.view, editableFocusScript, -1, ruvo::HelperProtocol::scriptWorldName, nullptr, nullptr,
        +[] (GObject* source, GAsyncResult* result, gpointer pendingData)
        {
            auto* key = static_cast<PendingKey*> (pendingData);
            auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, nullptr);
            // Where the focus cannot be told, the page keeps the key.
            const auto editable = value == nullptr || jsc_value_to_boolean (value);

            if (value != nullptr)
                g_object_unref (value);

            if (! editable)
                key->send (key->keyText);

            delete key;
        },
        pending);

    return TRUE;
}

void KeyboardContract::inject (const std::string& keyText)
{
    unsigned int keyval = 0, state = 0;
    char rest = 0;

    if (std::sscanf (keyText.c_str(), "%u %u%c", &keyval, &state, &rest) != 2 || keyval == 0)
        return;

    auto* window = gtk_widget_get_window (plug);

    if (window == nullptr)
        return;

    auto* display = gdk_window_get_display (window);
    GdkKeymapKey* entries = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    guint8 group = 0;

    if (gdk_keymap_get_entries_for_keyval (gdk_keymap_get_for_display (display), keyval, &entries, &count) && count > 0)
    {
        keycode = static_cast<guint16> (entries[0].keycode);
        group = static_cast<guint8> (entries[0].group);
    }

    g_free (entries);

    for (const auto type : { GDK_KEY_PRESS, GDK_KEY_RELEASE })
    {
        auto* event = gdk_event_new (type);
        event->key.window = GDK_WINDOW (g_object_ref (window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        event->key.string = g_strdup ("");
        gdk_event_set_device (event, gdk_seat_get_keyboard (gdk_display_get_default_seat (display)));
        gtk_main_do_event (event);
        gdk_event_free (event);
    }
}
