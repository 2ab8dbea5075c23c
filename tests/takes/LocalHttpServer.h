#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace ruvo::test
{
/** A small HTTP/1.1 server on 127.0.0.1 (port picked by the system) for fetch tests, with a few
    ways of misbehaving. It serves one connection at a time on its own thread; unknown paths get
    a 404 page. Stops within about 100 ms when destroyed. */
class LocalHttpServer : private juce::Thread
{
public:
    enum class Behaviour
    {
        complete,          // status, length and the whole body
        stallAfterHeaders, // headers promising the body, then silence with the connection open
        stallMidBody,      // headers and half the body, then silence
        endless,           // no length, body bytes until the client gives up
        pausesInBody,      // the body in four parts, pauseMs apart
        trickle            // headers at once, then the body one byte every pauseMs
    };

    struct Route
    {
        int status = 200;
        juce::MemoryBlock body;
        Behaviour behaviour = Behaviour::complete;
        juce::String location = {}; // sent as a Location header when not empty
        int pauseMs = 0;            // silence before the headers (and between parts of the body)
                                    // or, for trickle, between bytes only
        juce::String headers = {};  // further header lines, each ending in "\r\n"
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    bool isListening() const { return port > 0; }
    void serve (const juce::String& path, Route route);
    void serveFile (const juce::String& path, const juce::File& file);

    /** The address on "localhost", the only plain-http host takes may come from. */
    juce::String urlFor (const juce::String& path) const;

private:
    void run() override;
    void answer (std::unique_ptr<juce::StreamingSocket> connection);

    juce::StreamingSocket listener;
    int port = 0;
    juce::CriticalSection lock;
    std::map<juce::String, Route> routes;
    std::vector<std::unique_ptr<juce::StreamingSocket>> stalled; // kept open until the server stops
};
} // namespace ruvo::test
