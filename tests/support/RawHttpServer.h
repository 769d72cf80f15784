#pragma once

// A loopback HTTP server on 127.0.0.1 whose answers the test writes byte for
// byte, for the answers a well-behaved server never gives: a body cut short
// of its length, an endless body or header block, a header block closed
// halfway, a length that is no length, a redirect loop. Each connection's
// request head is read, then the handler routed for its path writes what it
// wants; the connection closes when the handler returns. The server also
// tells whether the client went away while a handler wrote or waited.

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace calyx::test {

class RawHttpServer {
public:
    // One accepted connection, handed to a handler.
    class Connection {
    public:
        // The request line's path (with its query).
        const std::string& path() const { return _path; }
        // Writes all of `bytes`; false once the client has gone.
        bool write(std::string_view bytes);
        // Writes `count` bytes of filler ('x'), or until the client goes;
        // false once it has gone.
        bool writeFiller(size_t count);
        // Waits until the client closes the connection (true) or `seconds`
        // pass (false), reading and dropping what it sends meanwhile.
        bool waitForClientClose(int seconds);

    private:
        friend class RawHttpServer;
        Connection(RawHttpServer& server, int fd)
            : _server(server)
            , _fd(fd)
        {
        }
        void noteGone();

        RawHttpServer& _server;
        int _fd;
        std::string _path;
        bool _gone = false;
    };
    using Handler = std::function<void(Connection&)>;

    // Listens on a free port; handlers are routed before the first request.
    RawHttpServer();
    // Stops accepting, ends the connections (handlers see the client gone)
    // and waits for their threads.
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // The handler for requests whose path (without the query) is `path`;
    // other paths are answered 404.
    void route(const std::string& path, Handler handler);

    bool running() const { return _port != 0; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    // Requests seen for a path (without the query).
    int requestCount(const std::string& path) const;
    // Connections of that path whose client went away while their handler
    // wrote or waited.
    int clientGoneCount(const std::string& path) const;

private:
    void acceptLoop();
    void serve(int fd);
    void count(std::map<std::string, int>& counts, const std::string& path);

    int _listenFd = -1;
    int _port = 0;
    std::atomic<bool> _stopping { false };
    std::thread _acceptor;
    mutable std::mutex _mutex;
    std::map<std::string, Handler> _handlers;
    std::map<std::string, int> _requests;
    std::map<std::string, int> _gone;
    std::list<std::thread> _connections;
};

} // namespace calyx::test
