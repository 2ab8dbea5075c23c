/* A small X11 drop target for the drag tests: a GTK 3 window at a given place that accepts a
   text/uri-list drop, writes each URI it received on its own line to the given file, and exits.
   It gives up by itself after 60 seconds.

     ruvo-drop-target <output file> <x> <y> <width> <height>
*/
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>

static const char* outputPath;

static void received (GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time, gpointer user)
{
    (void) widget;
    (void) x;
    (void) y;
    (void) info;
    (void) user;
    gchar** uris = gtk_selection_data_get_uris (data);
    FILE* out = fopen (outputPath, "w");

    if (out != NULL)
    {
        for (gchar** uri = uris; uri != NULL && *uri != NULL; ++uri)
            fprintf (out, "%s\n", *uri);

        fclose (out);
    }

    g_strfreev (uris);
    gtk_drag_finish (context, TRUE, FALSE, time);
    gtk_main_quit();
}

static gboolean giveUp (gpointer user)
{
    (void) user;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static gboolean announce (gpointer user)
{
    (void) user;
    printf ("ready\n");
    fflush (stdout);
    return G_SOURCE_REMOVE;
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        fprintf (stderr, "usage: %s <output file> <x> <y> <width> <height>\n", argv[0]);
        return 2;
    }

    outputPath = argv[1];
    gdk_set_allowed_backends ("x11");
    gtk_init (NULL, NULL);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "ruvo-drop-target");
    gtk_window_move (GTK_WINDOW (window), atoi (argv[2]), atoi (argv[3]));
    gtk_window_set_default_size (GTK_WINDOW (window), atoi (argv[4]), atoi (argv[5]));

    GtkTargetList* targets = gtk_target_list_new (NULL, 0);
    gtk_target_list_add_uri_targets (targets, 0);
    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_dest_set_target_list (window, targets);
    gtk_target_list_unref (targets);

    g_signal_connect (window, "drag-data-received", G_CALLBACK (received), NULL);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), NULL);
    g_timeout_add_seconds (60, giveUp, NULL);
    gtk_widget_show_all (window);
    g_timeout_add (300, announce, NULL);
    gtk_main();
    return 0;
}
