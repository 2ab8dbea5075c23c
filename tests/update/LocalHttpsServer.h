#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace ruvo::test
{
/** A real HTTPS server on 127.0.0.1 (https_test_server.py, port picked by the system) with a
    certificate of a throw-away authority made for it (good for 127.0.0.2 and localhost too),
    and a few ways of misbehaving. It can listen on another loopback address, or speak plain
    http, to stand for a server a redirect should not lead to. Routes can
    be changed at any time; unknown paths get a 404. The process is killed when this goes. */
class LocalHttpsServer
{
public:
    enum class Behaviour
    {
        complete,
        stallAfterHeaders,
        stallMidBody,
        closeEarly, // half the announced body, then the connection closes
        trickle,    // the body at `rate` bytes a second
        redirect,   // `status` (a 3xx) to `location`
        redirectLoop
    };

    struct Route
    {
        juce::MemoryBlock body;
        Behaviour behaviour = Behaviour::complete;
        int status = 200;
        juce::int64 announce = -1; // Content-Length sent; -1: the body's length
        int rate = 0;
        juce::String location;
    };

    struct Listening
    {
        juce::String address = "127.0.0.1";
        bool plainHttp = false;
    };

    LocalHttpsServer()
        : LocalHttpsServer (Listening {})
    {
    }
    explicit LocalHttpsServer (const Listening& listening);
    ~LocalHttpsServer();

    bool isListening() const { return port > 0; }
    void serve (const juce::String& path, const Route& route);
    /** Serves a file where it lies, for bodies too large to copy. */
    void serveFile (const juce::String& path, const juce::File& file);

    juce::String urlFor (const juce::String& path) const;
    /** The test authority's certificate (the same for every server of this process). */
    juce::File authorityCertificate() const;

private:
    void writeRoutes();

    const Listening where;
    juce::File folder;
    juce::ChildProcess process;
    int port = 0;
    std::map<juce::String, juce::var> routes;
    int bodies = 0;
};

/** Makes the test process, and only it, trust the authority's certificate: the process moves to
    a mount namespace of its own (private propagation, so nothing leaks back to the machine) and
    the certificate is bind-mounted over the CA bundle that libcurl reads. Nothing on disk
    changes and the machine's trust store is left as it was. Returns an empty text on success,
    else why it failed. Call on the message thread before any worker starts: threads started
    later see the same mounts. */
juce::String trustOnlyInThisProcess (const juce::File& authorityCertificate);

/** Closed port on 127.0.0.1: bound once to learn a free number, then released. */
int closedLoopbackPort();
} // namespace ruvo::test
