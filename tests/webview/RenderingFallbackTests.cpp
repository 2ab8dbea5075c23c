/*
 * Checks which environment variables are chosen to make the web engine draw without the GPU, and
 * how that choice is remembered in a profile folder. The first test puts a map in place of the
 * user's environment and compares the variables returned for it. The second takes the remembered
 * state through absent, written, overwritten and unwritable.
 */
#include "webview/helper/RenderingFallback.h"

#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The pretend environment. lookUp is a plain function without captures, so its data has to live
// outside it; each case replaces the whole map before the call.
std::map<std::string, std::string> userSet;

// Answers as getenv does: null for a name that is not set, but a pointer to an empty text for one
// set to nothing. The empty value case depends on that difference.
const char* lookUp (const char* name)
{
    const auto found = userSet.find (name);
    return found != userSet.end() ? found->second.c_str() : nullptr;
}

// A map compares by content, so the order in which the variables are returned does not matter.
std::map<std::string, std::string> asMap (const std::vector<std::pair<std::string, std::string>>& pairs)
{
    return { pairs.begin(), pairs.end() };
}

TEST (RenderingFallback, SetsOnlyWhatTheUserHasNotSet)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-rendering-");
    const auto vendor = folder.getChildFile ("50_mesa.json");
    // The file has to exist, because the vendor variable is expected only when its file is there.
    // The ".missing" case extends this path to get one that is not.
    ASSERT_TRUE (vendor.create());
    const auto vendorPath = vendor.getFullPathName().toStdString();

    struct Case
    {
        const char* name;
        std::map<std::string, std::string> userSet;
        std::string vendorFile;
        // Holds only what is to be added: a variable the user has set is left out, not repeated
        // with the user's value.
        std::map<std::string, std::string> expected;
    };

    const std::map<std::string, std::string> all { { "WEBKIT_DISABLE_DMABUF_RENDERER", "1" },
                                                   { "WEBKIT_DISABLE_COMPOSITING_MODE", "1" },
                                                   { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" },
                                                   { "LIBGL_ALWAYS_SOFTWARE", "1" },
                                                   { "__EGL_VENDOR_LIBRARY_FILENAMES", vendorPath } };
    auto withoutVendor = all;
    withoutVendor.erase ("__EGL_VENDOR_LIBRARY_FILENAMES");
    auto withoutDmabuf = all;
    withoutDmabuf.erase ("WEBKIT_DISABLE_DMABUF_RENDERER");
    // Same content as withoutVendor for another reason: here the file exists, but the user's own
    // value wins.
    auto withoutUsersVendor = all;
    withoutUsersVendor.erase ("__EGL_VENDOR_LIBRARY_FILENAMES");

    const Case cases[] = {
        { "nothing set", {}, vendorPath, all },
        { "no Mesa vendor file", {}, vendorPath + ".missing", withoutVendor },
        { "the user's 0 stays", { { "WEBKIT_DISABLE_DMABUF_RENDERER", "0" } }, vendorPath, withoutDmabuf },
        { "even an empty value is the user's",
          { { "WEBKIT_DISABLE_DMABUF_RENDERER", "" } },
          vendorPath,
          withoutDmabuf },
        { "the user's vendor stays",
          { { "__EGL_VENDOR_LIBRARY_FILENAMES", "/opt/gpu.json" } },
          vendorPath,
          withoutUsersVendor },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        userSet = c.userSet;
        EXPECT_EQ (asMap (RenderingFallback::safeVariables (&lookUp, c.vendorFile)), c.expected);
    }

    folder.deleteRecursively();
}

TEST (RenderingFallback, IsRememberedInTheProfileFolder)
{
    const auto folder = ruvo::test::makeUniqueTemporaryFolder ("ruvo-rendering-");
    const auto profile = folder.getChildFile ("WebView").getFullPathName().toStdString();

    // Nothing has created the WebView folder yet, so an absent folder must read as not remembered,
    // and remember() has to manage without it.
    EXPECT_FALSE (RenderingFallback::isRemembered (profile));
    ASSERT_TRUE (RenderingFallback::remember (profile));
    EXPECT_TRUE (RenderingFallback::isRemembered (profile));
    EXPECT_EQ (RenderingFallback::stateFile (profile), profile + "/rendering");

    // Anything else in the file is not a remembered fallback.
    ASSERT_TRUE (juce::File (RenderingFallback::stateFile (profile)).replaceWithText ("gpu\n"));
    EXPECT_FALSE (RenderingFallback::isRemembered (profile));

    // An unwritable place is reported, not assumed written.
    EXPECT_FALSE (RenderingFallback::remember ("/proc/ruvo-no-such-folder"));
    folder.deleteRecursively();
}
} // namespace
