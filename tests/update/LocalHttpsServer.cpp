/*
 * Runs a Python web server as a child process and steers it through files in a temporary folder.
 * The constructor hands the folder to the script and blocks on its output until the port line
 * arrives; only then does urlFor give a usable address. Each later change of a route updates a map
 * in memory and rewrites the whole routes.json. The servers of one process share one certificate
 * folder, so trust set up once by trustOnlyInThisProcess holds for servers made afterwards too.
 */
#include "LocalHttpsServer.h"

#include "support/UniqueTemporaryFolder.h"

#include <sched.h>
#include <sys/mount.h>

namespace ruvo::test
{
namespace
{
// The text goes into routes.json as the route's "behaviour", so these spellings have to stay the
// ones the script knows.
const char* behaviourName (LocalHttpsServer::Behaviour behaviour)
{
    switch (behaviour)
    {
    case LocalHttpsServer::Behaviour::complete:
        return "complete";
    case LocalHttpsServer::Behaviour::stallAfterHeaders:
        return "stallAfterHeaders";
    case LocalHttpsServer::Behaviour::stallMidBody:
        return "stallMidBody";
    case LocalHttpsServer::Behaviour::closeEarly:
        return "closeEarly";
    case LocalHttpsServer::Behaviour::trickle:
        return "trickle";
    case LocalHttpsServer::Behaviour::redirect:
        return "redirect";
    case LocalHttpsServer::Behaviour::redirectLoop:
        return "redirectLoop";
    }

    // Reached only by a value outside the enumerators, as each of them returns above.
    return "complete";
}
/** One test authority per process: the first server makes it, later ones reuse it, so a
    trust set up once covers every server of the run. */
struct SharedCertificates
{
    ~SharedCertificates() { folder.deleteRecursively(); }
    const juce::File folder = makeUniqueTemporaryFolder ("ruvo-test-authority-");
};

SharedCertificates& sharedCertificates()
{
    // Made on the first call and destroyed when the process exits, so the folder outlives each
    // single server.
    static SharedCertificates shared;
    return shared;
}

const juce::StringArray certificateFiles { "ca.pem", "ca.key", "server.pem", "server.key" };
} // namespace

LocalHttpsServer::LocalHttpsServer (const Listening& listening)
    : where (listening),
      folder (makeUniqueTemporaryFolder ("ruvo-https-"))
{
    const auto shared = sharedCertificates().folder;
    // Decided before the start, because the same answer tells the end of this constructor whether
    // to copy the certificates back.
    const auto haveShared = shared.getChildFile ("server.pem").existsAsFile();

    if (haveShared)
        for (const auto& name : certificateFiles)
            shared.getChildFile (name).copyFileTo (folder.getChildFile (name));

    juce::StringArray command { "/usr/bin/python3", RUVO_HTTPS_TEST_SERVER, folder.getFullPathName(), "--host",
                                where.address };

    if (where.plainHttp)
        command.add ("--plain");

    // A failed start leaves port at 0, so isListening() stays false.
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return;

    // The server prints its port once it listens; the certificates are made before that.
    juce::String line;
    char c = 0;

    // Single bytes, since the server goes on running and a larger read could wait for output that
    // never comes. If the process ends early, the read yields nothing and the loop ends too.
    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line << c;

    // "port 40123" gives 40123; any other line leaves 0.
    if (line.startsWith ("port "))
        port = line.fromFirstOccurrenceOf ("port ", false, false).getIntValue();

    if (! haveShared)
        for (const auto& name : certificateFiles)
            folder.getChildFile (name).copyFileTo (shared.getChildFile (name));
}

LocalHttpsServer::~LocalHttpsServer()
{
    process.kill();
    // Waits for the end before deleting, so the server no longer uses the folder.
    process.waitForProcessToFinish (5000);
    folder.deleteRecursively();
}

void LocalHttpsServer::serve (const juce::String& path, const Route& route)
{
    auto* entry = new juce::DynamicObject();
    // A new number for each call (body-1, body-2), so changing a route doesn't overwrite a body
    // that may still be on its way out.
    const auto bodyFile = folder.getChildFile ("body-" + juce::String (++bodies));
    bodyFile.replaceWithData (route.body.getData(), route.body.getSize());
    entry->setProperty ("body", bodyFile.getFileName());
    entry->setProperty ("behaviour", behaviourName (route.behaviour));
    entry->setProperty ("status", route.status);

    // Zero is a length worth announcing, so only negative values leave the key out.
    if (route.announce >= 0)
        entry->setProperty ("announce", route.announce);

    if (route.rate > 0)
        entry->setProperty ("rate", route.rate);

    if (route.location.isNotEmpty())
        entry->setProperty ("location", route.location);

    // The var takes a counted reference to the object and thereby owns it; an earlier entry for
    // the path is replaced.
    routes[path] = juce::var (entry);
    writeRoutes();
}

void LocalHttpsServer::serveFile (const juce::String& path, const juce::File& file)
{
    auto* entry = new juce::DynamicObject();
    // A full path instead of a name in the folder: the file must stay in place as long as the
    // route is used.
    entry->setProperty ("body", file.getFullPathName());
    routes[path] = juce::var (entry);
    writeRoutes();
}

void LocalHttpsServer::writeRoutes()
{
    auto* table = new juce::DynamicObject();

    for (const auto& [path, entry] : routes)
        table->setProperty (path, entry);

    // Replaced in one step, so the server never reads half a table.
    const auto next = folder.getChildFile ("routes.json.next");
    next.replaceWithText (juce::JSON::toString (juce::var (table)));
    next.moveFileTo (folder.getChildFile ("routes.json"));
}

juce::File LocalHttpsServer::authorityCertificate() const
{
    return sharedCertificates().folder.getChildFile ("ca.pem");
}

juce::String LocalHttpsServer::urlFor (const juce::String& path) const
{
    // The path has to bring its own leading slash.
    return (where.plainHttp ? "http://" : "https://") + where.address + ":" + juce::String (port) + path;
}

juce::String trustOnlyInThisProcess (const juce::File& authorityCertificate)
{
    // Runs once per process. Later calls return the first outcome, a failure included, and ignore
    // their argument.
    static juce::String outcome = [&]() -> juce::String
    {
        // libcurl in Debian reads this bundle, set when it was built; JUCE sets no CA options.
        const char* bundle = "/etc/ssl/certs/ca-certificates.crt";

        if (::unshare (CLONE_NEWNS) != 0)
            return "unshare(CLONE_NEWNS) failed (needs root): " + juce::String (strerror (errno));

        // Has to come before the bind mount: a new namespace can inherit shared propagation, and
        // the bind would then show outside.
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "making / private failed: " + juce::String (strerror (errno));

        if (! juce::File (bundle).existsAsFile())
            return juce::String ("no CA bundle at ") + bundle;

        if (::mount (authorityCertificate.getFullPathName().toRawUTF8(), bundle, nullptr, MS_BIND, nullptr) != 0)
            return "bind mount failed: " + juce::String (strerror (errno));

        return {};
    }();

    return outcome;
}

int closedLoopbackPort()
{
    juce::StreamingSocket socket;

    if (! socket.createListener (0, "127.0.0.1"))
        return 1;

    // Asked before closing, as a closed socket has no port to report.
    const auto port = socket.getBoundPort();
    socket.close();
    return port;
}
} // namespace ruvo::test
