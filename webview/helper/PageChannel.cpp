#include "webview/helper/PageChannel.h"

#include "webview/HelperProtocol.h"

namespace PageChannel
{
namespace Protocol = ruvo::HelperProtocol;

namespace
{
// Runs in the helper's world, whose globals the page's scripts never see: self.origin and top
// here are the engine's own, not anything a page redefined. A text longer than the limit in
// UTF-16 units is longer in UTF-8 too, so it never leaves the page's process.
std::string gateScript()
{
    return std::string ("(function () {\n"
                        "  var handler = window.webkit.messageHandlers.") +
           Protocol::scriptMessageHandlerName +
           ";\n"
           "  var allowed = false;\n"
           "  try { allowed = self.origin !== \"null\" && self.origin === top.origin; } catch (error) {}\n"
           "  if (!allowed) return;\n"
           "  window.addEventListener(\"" +
           Protocol::pageMessageEventName +
           "\", function (event) {\n"
           "    var text = event.detail;\n"
           "    if (typeof text !== \"string\") return;\n"
           "    if (text.length > " +
           std::to_string (Protocol::maxPageMessageSize) +
           ") {\n"
           "      console.error(\"Ruvo: a page message of \" + text.length + \" characters was refused\");\n"
           "      return;\n"
           "    }\n"
           "    handler.postMessage(text);\n"
           "  });\n"
           "})();\n";
}
} // namespace

void install (WebKitUserContentManager* contentManager)
{
    webkit_user_content_manager_register_script_message_handler_in_world (
        contentManager, Protocol::scriptMessageHandlerName, Protocol::scriptWorldName);

    auto* script = webkit_user_script_new_for_world (gateScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                     Protocol::scriptWorldName, nullptr, nullptr);
    webkit_user_content_manager_add_script (contentManager, script);
    webkit_user_script_unref (script);
}

std::string refusalFor (std::size_t messageBytes)
{
    if (messageBytes <= Protocol::maxPageMessageSize)
        return {};

    return "ruvo-webview: a page message of " + std::to_string (messageBytes) + " bytes was refused (the limit is " +
           std::to_string (Protocol::maxPageMessageSize) + ")";
}
} // namespace PageChannel
