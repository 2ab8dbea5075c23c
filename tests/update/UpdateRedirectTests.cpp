// Redirects of the update download: every hop must keep to the release-address rule, as the
// request's own address does. Real servers on loopback: the release server over HTTPS, and the
// places a hostile redirect would lead to (another host, plain http) holding the same bytes, so
// that only the rule stands between the download and a file from elsewhere.
#include "UpdateTestSupport.h"

#include "update/UpdateDownload.h"

using namespace ruvo::test;
using Behaviour = LocalHttpsServer::Behaviour;

namespace
{
const juce::String installer = "Ruvo-Linux-x86_64.deb";
const juce::String releases = releasesPath;

class UpdateRedirects : public HttpsFixture
{
protected:
    /** The request as the release server's own address, with only that server's releases allowed. */
    UpdateRequest requestFor (const juce::String& path) const
    {
        return { server.urlFor (path),
                 sha256Of (body),
                 installer,
                 (juce::int64) body.getSize(),
                 { { server.urlFor (releases) }, false } };
    }

    void redirect (const juce::String& from, const juce::String& to)
    {
        LocalHttpsServer::Route route;
        route.behaviour = Behaviour::redirect;
        route.status = 302;
        route.location = to;
        server.serve (from, route);
    }

    /** The installer's very bytes, wherever they are served: a redirect that is followed succeeds. */
    juce::String holdTheInstaller (LocalHttpsServer& where, const juce::String& path) const
    {
        LocalHttpsServer::Route route;
        route.body = body;
        where.serve (path, route);
        return where.urlFor (path);
    }

    UpdateOutcome download (const UpdateRequest& request)
    {
        reports = 0;
        return downloadUpdateInstaller (request, {}, [this] (juce::int64, juce::int64) { ++reports; });
    }

    const juce::MemoryBlock body = randomBytes (20000, 21);
    LocalHttpsServer otherHost { { "127.0.0.2", false } };
    LocalHttpsServer plainHttp { { "127.0.0.1", true } };
    LocalHttpsServer plainOtherHost { { "127.0.0.2", true } };
    int reports = 0;
};
} // namespace

TEST_F (UpdateRedirects, EveryHopOutsideTheReleasesIsRefusedAndNamed)
{
    ASSERT_TRUE (otherHost.isListening() && plainHttp.isListening() && plainOtherHost.isListening());

    const struct
    {
        const char* name;
        juce::String target;
        juce::String location; // as the server sends it; empty: the target itself
    } cases[] = {
        { "another host", holdTheInstaller (otherHost, releases + installer), {} },
        { "plain http", holdTheInstaller (plainHttp, releases + installer), {} },
        { "another path", holdTheInstaller (server, "/not-a-release/" + installer), {} },
        { "another path, relative", server.urlFor ("/not-a-release/" + installer), "/not-a-release/" + installer },
        { "plain http, another host and path", holdTheInstaller (plainOtherHost, "/not-a-release/evil.bin"), {} },
    };

    for (const auto& c : cases)
    {
        for (const auto hops : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", hop " + juce::String (hops));
            const auto location = c.location.isNotEmpty() ? c.location : c.target;

            // Two hops: the first stays within the releases, the second leaves them.
            if (hops == 2)
            {
                redirect (releases + installer, server.urlFor (releases + "hop/" + installer));
                redirect (releases + "hop/" + installer, location);
            }
            else
            {
                redirect (releases + installer, location);
            }

            const auto outcome = download (requestFor (releases + installer));

            EXPECT_FALSE (outcome.ok);
            EXPECT_TRUE (outcome.path.isEmpty());
            EXPECT_EQ (outcome.error, "network");
            EXPECT_EQ (outcome.message, "Refused the redirect to " + c.target);
            EXPECT_EQ (reports, 0);
            EXPECT_EQ (filesIn (downloads()), juce::StringArray());
        }
    }
}

TEST_F (UpdateRedirects, RedirectsWithinTheReleasesAreFollowed)
{
    holdTheInstaller (server, releases + "v2/" + installer);

    const struct
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> hops;
    } cases[] = {
        { "one hop, relative", { { releases + installer, releases + "v2/" + installer } } },
        { "two hops, absolute",
          { { releases + installer, server.urlFor (releases + "hop/" + installer) },
            { releases + "hop/" + installer, server.urlFor (releases + "v2/" + installer) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto& [from, to] : c.hops)
            redirect (from, to);

        const auto outcome = download (requestFor (releases + installer));

        ASSERT_TRUE (outcome.ok) << outcome.error << ": " << outcome.message;
        EXPECT_EQ (outcome.path, downloads().getChildFile (installer).getFullPathName());
        EXPECT_EQ (sha256Of (
                       [&]
                       {
                           juce::MemoryBlock saved;
                           downloads().getChildFile (installer).loadFileAsData (saved);
                           return saved;
                       }()),
                   sha256Of (body));
        EXPECT_EQ (reports, 2);
        downloads().getChildFile (installer).deleteFile();
    }
}
