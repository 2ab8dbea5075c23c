/*
 * Decides from plain values alone where a navigation goes, with one shared test for whether the
 * browser may have the address.
 */
#include "webview/helper/NavigationRules.h"

namespace NavigationRules
{
bool mayOpenInBrowser (std::string_view address)
{
    constexpr std::string_view secure = "https://";
    constexpr std::string_view local = "http://localhost";

    if (address.substr (0, secure.size()) == secure)
        return true;

    if (address.substr (0, local.size()) != local)
        return false;

    const auto rest = address.substr (local.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

Decision decide (const Navigation& navigation)
{
    const auto mayOpen = navigation.userGesture && ! navigation.redirect && mayOpenInBrowser (navigation.address);

    if (navigation.newWindow)
        return mayOpen ? Decision::openInBrowser : Decision::drop;

    if (navigation.appLoadPending || navigation.toAppOrigin)
        return Decision::load;

    return mayOpen ? Decision::openInBrowser : Decision::drop;
}
} // namespace NavigationRules
