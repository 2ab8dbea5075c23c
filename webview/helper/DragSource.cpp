/*
 * Turns a mouse press held in one widget into a GTK drag that begins at another. The press handler
 * keeps a copy of the event, start() spends that copy to begin the drag and stores the URI list,
 * and the drop side is served from that list until the drag ends. So start() works only between a
 * press and its release, and once per press.
 */
#include "webview/helper/DragSource.h"

#include <cstring>
#include <vector>

namespace ruvo
{
DragSource::DragSource (GtkWidget* pressTargetToWatch, GtkWidget* sourceWidget)
    : pressTarget (pressTargetToWatch),
      source (sourceWidget)
{
    // Connected before the view's own handlers run, and never consuming the event: the page
    // still sees every press and release.
    handlers[0] = g_signal_connect (pressTarget, "button-press-event", G_CALLBACK (&DragSource::pressed), this);
    handlers[1] = g_signal_connect (pressTarget, "button-release-event", G_CALLBACK (&DragSource::released), this);
    handlers[2] = g_signal_connect (source, "drag-data-get", G_CALLBACK (&DragSource::dataGet), this);
    handlers[3] = g_signal_connect (source, "drag-end", G_CALLBACK (&DragSource::dragEnded), this);

    // The widgets may be destroyed first (the embedder's window went): then the pointers clear.
    g_object_add_weak_pointer (G_OBJECT (pressTarget), reinterpret_cast<gpointer*> (&pressTarget));
    g_object_add_weak_pointer (G_OBJECT (source), reinterpret_cast<gpointer*> (&source));
}

DragSource::~DragSource()
{
    // Null means the widget went first and took its handlers with it. Otherwise the weak pointer
    // must be removed too, or GLib would later write null into this object's freed memory.
    if (pressTarget != nullptr)
    {
        g_object_remove_weak_pointer (G_OBJECT (pressTarget), reinterpret_cast<gpointer*> (&pressTarget));
        g_signal_handler_disconnect (pressTarget, handlers[0]);
        g_signal_handler_disconnect (pressTarget, handlers[1]);
    }

    if (source != nullptr)
    {
        g_object_remove_weak_pointer (G_OBJECT (source), reinterpret_cast<gpointer*> (&source));
        g_signal_handler_disconnect (source, handlers[2]);
        g_signal_handler_disconnect (source, handlers[3]);
    }

    if (heldPress != nullptr)
        gdk_event_free (heldPress);
}

bool DragSource::start (const std::string& uriList)
{
    if (heldPress == nullptr || uriList.empty() || source == nullptr)
        return false;

    // Stored before the drag begins, because dataGet() reads it whenever a drop target asks.
    uris = uriList;

    auto* targets = gtk_target_list_new (nullptr, 0);
    gtk_target_list_add_uri_targets (targets, 0);

    const auto& press = heldPress->button;
    // GTK takes the device and time of its pointer grab from the event, so the whole press is
    // kept, not just its button and position.
    auto* context =
        gtk_drag_begin_with_coordinates (source, targets, GDK_ACTION_COPY, static_cast<gint> (press.button), heldPress,
                                         static_cast<gint> (press.x), static_cast<gint> (press.y));
    gtk_target_list_unref (targets);

    // The drag owns the pointer from now on; the press will not be released in the view.
    gdk_event_free (heldPress);
    // The press is spent even if no drag began: another try needs a new press.
    heldPress = nullptr;
    return context != nullptr;
}

gboolean DragSource::pressed (GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& self = *static_cast<DragSource*> (data);

    // A double click also arrives here as GDK_2BUTTON_PRESS, after its plain press; the plain one
    // is kept.
    if (event->type == GDK_BUTTON_PRESS)
    {
        if (self.heldPress != nullptr)
            gdk_event_free (self.heldPress);

        // The event belongs to GTK and is valid only during the signal, hence a copy.
        self.heldPress = gdk_event_copy (reinterpret_cast<GdkEvent*> (event));
    }

    return FALSE;
}

gboolean DragSource::released (GtkWidget*, GdkEventButton*, gpointer data)
{
    auto& self = *static_cast<DragSource*> (data);

    if (self.heldPress != nullptr)
    {
        gdk_event_free (self.heldPress);
        self.heldPress = nullptr;
    }

    return FALSE;
}

void DragSource::dataGet (GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data)
{
    auto& self = *static_cast<DragSource*> (data);
    std::vector<std::string> lines;
    std::vector<gchar*> pointers;

    for (std::size_t start = 0; start < self.uris.size();)
    {
        auto end = self.uris.find ("\r\n", start);

        if (end == std::string::npos)
            end = self.uris.size();

        if (end > start)
            lines.push_back (self.uris.substr (start, end - start));

        start = end + 2;
    }

    // Only once lines is complete: growing the vector may move its strings, and short ones hold
    // their characters inside themselves, so earlier pointers would dangle.
    for (auto& line : lines)
        pointers.push_back (line.data());

    pointers.push_back (nullptr);
    gtk_selection_data_set_uris (selection, pointers.data());
}

void DragSource::dragEnded (GtkWidget*, GdkDragContext*, gpointer data)
{
    static_cast<DragSource*> (data)->uris.clear();
}
} // namespace ruvo
