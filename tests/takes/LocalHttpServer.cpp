/*
 * Answers each HTTP connection with a canned response looked up by request path, either
 * well-formed or deliberately slow or cut short. Callers fill the route map while the server
 * thread accepts a connection, reads the request head, copies the matching route and writes it
 * out. The lock guards that map, the state both sides change while the server runs. The port is
 * settled before the thread starts and stays fixed, so it is read without the lock.
 */
#include "LocalHttpServer.h"

#include <csignal>

namespace ruvo::test
{
LocalHttpServer::LocalHttpServer()
    : juce::Thread ("Test HTTP server")
{
    // A client that hangs up mid-body must not kill the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // Port 0 asks the system for a free port. If binding fails, the member stays 0, which
    // isListening() reports.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    // The thread must end before the listener closes, because run() keeps polling it until it sees
    // the exit request.
    stopThread (5000);
    listener.close();
}

void LocalHttpServer::serve (const juce::String& path, Route route)
{
    const juce::ScopedLock scoped (lock);
    routes[path] = std::move (route);
}

void LocalHttpServer::serveFile (const juce::String& path, const juce::File& file)
{
    Route route;
    // The bytes are read once, here, so later changes to the file do not alter what is served.
    file.loadFileAsData (route.body);
    serve (path, std::move (route));
}

juce::String LocalHttpServer::urlFor (const juce::String& path) const
{
    return "http://localhost:" + juce::String (port) + path;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        // The 50 ms limit keeps an idle server checking for the exit request.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
            answer (std::move (connection));
    }

    stalled.clear();
}

/** Accepted sockets do not block, so a large body goes out as the client takes it; false once
    the client has gone or stopped reading for 5 s. */
static bool writeAll (juce::StreamingSocket& connection, const void* data, size_t size)
{
    for (size_t sent = 0; sent < size;)
    {
        if (connection.waitUntilReady (false, 5000) != 1)
            return false;

        // Capping a call at 65536 bytes keeps the int cast in range, and a short write only
        // advances by what was taken. A 150000-byte body needs at least three calls: 65536, 65536
        // and 18928.
        const auto count =
            connection.write (static_cast<const char*> (data) + sent, (int) juce::jmin (size - sent, (size_t) 65536));

        if (count < 0)
            return false;

        sent += (size_t) count;
    }

    return true;
}

void LocalHttpServer::answer (std::unique_ptr<juce::StreamingSocket> connection)
{
    // The request line and headers, up to the blank line; a client that sends nothing is dropped.
    juce::MemoryOutputStream request;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (! request.toString().contains ("\r\n\r\n") && juce::Time::getMillisecondCounter() < deadline &&
           ! threadShouldExit())
    {
        if (connection->waitUntilReady (true, 50) != 1)
            continue;

        char buffer[1024];
        const auto count = connection->read (buffer, (int) sizeof (buffer), false);

        if (count <= 0)
            return;

        request.write (buffer, (size_t) count);
    }

    // "GET /take.wav HTTP/1.1" is cut down to "/take.wav". The method is ignored, and a query
    // string would remain part of the lookup key.
    const auto path = request.toString()
                          .upToFirstOccurrenceOf ("\r\n", false, false)
                          .fromFirstOccurrenceOf (" ", false, false)
                          .upToFirstOccurrenceOf (" ", false, false);

    Route route;
    {
        // The route is copied so the lock is released before any slow sending; serve() never waits
        // for a stalled client.
        const juce::ScopedLock scoped (lock);
        const auto found = routes.find (path);

        if (found != routes.end())
            route = found->second;
        else
            route = { 404, juce::MemoryBlock ("<html><body>404 Not Found</body></html>", 39), Behaviour::complete };
    }

    juce::String head;
    const auto reason = route.status == 200 ? "OK" : route.status == 302 ? "Found" : "Not Found";
    head << "HTTP/1.1 " << route.status << " " << reason << "\r\n"
         << "Content-Type: application/octet-stream\r\nConnection: close\r\n";

    if (route.location.isNotEmpty())
        head << "Location: " << route.location << "\r\n";

    head << route.headers;

    // Without a length, only the closing connection can mark the end of the body.
    if (route.behaviour != Behaviour::endless)
        head << "Content-Length: " << (juce::int64) route.body.getSize() << "\r\n";

    head << "\r\n";

    // A server that renders the take first: connected at once, silent for a while.
    if (route.behaviour != Behaviour::trickle && route.pauseMs > 0 && wait (route.pauseMs))
        return;

    if (! writeAll (*connection, head.toRawUTF8(), head.getNumBytesAsUTF8()))
        return;

    switch (route.behaviour)
    {
    case Behaviour::complete:
        writeAll (*connection, route.body.getData(), route.body.getSize());
        break;

    case Behaviour::stallMidBody:
        writeAll (*connection, route.body.getData(), route.body.getSize() / 2);
        // Keeping the connection stops it closing when this method returns, so the client waits
        // for the missing half instead of seeing an end.
        stalled.push_back (std::move (connection));
        break;

    case Behaviour::stallAfterHeaders:
        stalled.push_back (std::move (connection));
        break;

    case Behaviour::pausesInBody:
    {
        const auto part = route.body.getSize() / 4;

        for (size_t start = 0; start < route.body.getSize(); start += part)
        {
            const auto* bytes = static_cast<const char*> (route.body.getData()) + start;

            // wait() returns true when the thread is woken, as stopThread() does, so a pause never
            // delays shutdown.
            if ((start > 0 && wait (route.pauseMs)) ||
                ! writeAll (*connection, bytes, juce::jmin (part, route.body.getSize() - start)))
                break;
        }

        break;
    }

    case Behaviour::trickle:
        for (size_t sent = 0; sent < route.body.getSize(); ++sent)
            if ((sent > 0 && wait (route.pauseMs)) ||
                ! writeAll (*connection, static_cast<const char*> (route.body.getData()) + sent, 1))
                break;

        break;

    case Behaviour::endless:
    {
        // Bounded all the same, so a client that never stops reading cannot keep this thread.
        const juce::HeapBlock<char> chunk (65536, true);

        // 65536 chunks of 65536 bytes cap the body at 4 GiB.
        for (int sent = 0; sent < 64 * 1024 && ! threadShouldExit(); ++sent)
            if (! writeAll (*connection, chunk, 65536))
                break;

        break;
    }
    }
}
} // namespace ruvo::test
