#pragma once

// Dragging files out of the web view. The page asks for a drag while it handles a pointer press,
// and that press landed in this process's window: only the owner of the press's implicit grab can
// turn it into an X11 drag, so the drag starts here, not in the editor. GTK main thread only.

#include <gtk/gtk.h>

#include <string>

namespace ruvo
{
class DragSource
{
public:
    /** Watches `pressTarget` for presses; drags start from `source` (a widget of ours whose
        drag handlers nothing else uses). Both must outlive this. */
    DragSource (GtkWidget* pressTarget, GtkWidget* source);
    ~DragSource();

    /** Starts a copy drag of the text/uri-list from the held press; false (and nothing) when
        no button is held in the view. */
    bool start (const std::string& uriList);

private:
    static gboolean pressed (GtkWidget*, GdkEventButton*, gpointer);
    static gboolean released (GtkWidget*, GdkEventButton*, gpointer);
    static void dataGet (GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
    static void dragEnded (GtkWidget*, GdkDragContext*, gpointer);

    GtkWidget* pressTarget;
    GtkWidget* source;
    GdkEvent* heldPress = nullptr;
    std::string uris;
    gulong handlers[4] {};
};
} // namespace ruvo
