#pragma once

#include "webview/HelperProtocol.h"
#include "webview/helper/AppOrigin.h"
#include "webview/helper/EventWriter.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ruvo
{
class DragSource;
}

class ClickFocus;
class KeyboardContract;
class NavigationPolicy;

/** One editor's view in the helper: its own user content manager, web view (and so its own web
    content process) and plug in the editor's socket, and everything that works on them. Every
    view of the helper shares one web context, so one network process serves them all.

    GTK main thread only.
*/
class HelperView
{
public:
    /** What every view of the helper shares; it outlives them all. */
    struct Shared
    {
        WebKitWebContext* context = nullptr;
        EventWriter* events = nullptr;
        std::FILE* trace = nullptr; // for the benchmark: a line per page message, or none
        bool discardPageMessages = false;
    };

    /** Called when the view can show its page no more: its web process ended (with WebKit's
        reason), or its plug went with the editor's socket (no reason). The owner ends the view
        later, never from inside this call.
    */
    using EndCallback = std::function<void (HelperView&, std::optional<WebKitWebProcessTerminationReason>)>;

    /** Plugs a new view into the socket window; the scale is applied by the owner (applyScale). */
    HelperView (std::uint32_t id, const Shared&, unsigned long socketWindow, EndCallback);

    /** Lets go of the view's plug (if it is still there) and of everything that works on it. */
    ~HelperView();

    HelperView (const HelperView&) = delete;
    HelperView& operator= (const HelperView&) = delete;

    /** A command from the editor for this view (setScale excepted: see applyScale). */
    void handleCommand (const ruvo::HelperProtocol::Frame&);

    /** Renders at the scale: with the display's window scale set to it where ownsDisplayScale
        (the view is the helper's only one), within the window scale already in force otherwise.
    */
    void applyScale (double scale, bool ownsDisplayScale);

    /** Sends an event of this view to the editor. */
    void send (ruvo::HelperProtocol::FrameType, std::string_view body) const;

    std::uint32_t getId() const { return id; }
    bool hasShownPage() const { return pageShown; }

private:
    void createView();
    void startAtSocketSize (unsigned long socketWindow);
    void evaluate (const ruvo::HelperProtocol::Evaluation&);
    void ended (std::optional<WebKitWebProcessTerminationReason>);

    static void scriptMessageReceived (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
    static void loadChanged (WebKitWebView*, WebKitLoadEvent, gpointer);
    static void webProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void plugDestroyed (GtkWidget*, gpointer);

    const std::uint32_t id;
    const Shared& shared;
    EndCallback onEnd;
    bool endReported = false;
    bool pageShown = false;

    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr; // our own reference: the plug's goes when the plug is destroyed
    GtkWidget* plug = nullptr;     // null once destroyed
    AppOrigin appOrigin;
    std::unique_ptr<NavigationPolicy> navigationPolicy;
    std::unique_ptr<ruvo::DragSource> dragSource;
    std::unique_ptr<ClickFocus> clickFocus;
    std::unique_ptr<KeyboardContract> keyboard;
};
