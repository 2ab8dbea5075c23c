#pragma once

#include <string>

/** Opens an address in the user's default browser with xdg-open, started from an argument
    vector (never a shell), detached from the helper: in a new session, its standard streams on
    /dev/null, default signal handling and none of our descriptors, and never left as a zombie.

    GTK thread only; returns without waiting. True means xdg-open was started.
*/
namespace BrowserLauncher
{
bool open (const std::string& address);

/** The executable a program name resolves to through the absolute folders of PATH (an empty
    or relative entry would mean the working folder, and is skipped); empty if none.
*/
std::string findProgram (const std::string& name);
} // namespace BrowserLauncher
