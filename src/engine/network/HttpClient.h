#pragma once

#include <cstddef>
#include <string>

namespace calyx {
class Scheduler;
}

namespace calyx::network {

class HttpRequest;
class HttpResponse;

// The process-wide HTTP client. Transfers run on worker threads over
// libcurl; every response goes to its request's callback on the main thread
// through the director's scheduler, exactly once, and the client releases
// the response and its request right after the callback returns.
//
// A transfer that fails (no connection, a body cut short of its
// Content-Length, a Content-Length that is no length, a limit below reached,
// a redirect loop stopped after 20 hops, a cancel) is answered as a failure
// with no body (see HttpResponse::getResponseCode for its code); only a
// complete response carries its status and body. Each failure but a cancel
// is logged once, with its reason and URL ("HttpClient: <reason>; the
// transfer of <url> failed").
//
// Two modes: send() queues the request for one shared worker that handles
// requests one at a time in arrival order (deliveries keep that order);
// sendImmediate() runs the request on a thread of its own (deliveries come in
// completion order). TLS peers are verified against the trust store
// (TrustStore.h: the system's, or what SSL_CERT_FILE and SSL_CERT_DIR name),
// and only http and https are spoken, redirects included. A refused
// certificate fails the transfer with libcurl's account of why (as "SSL
// certificate problem: certificate has expired").
//
// Each answer goes to the scheduler that was the director's when its request
// was sent; the client keeps that scheduler until the transfer has posted its
// answer, so the engine may swap or end its scheduler meanwhile (answers left
// in a scheduler nobody ticks are dropped with it, requests released).
//
// Every member except the constructor of the transfers runs on the main
// thread.
class HttpClient {
public:
    // Seconds to establish a connection, and for the whole transfer.
    static constexpr int kConnectTimeout = 30;
    static constexpr int kReadTimeout = 60;
    // A response body growing (or announced by its Content-Length) past this
    // fails the transfer.
    static constexpr size_t kDefaultMaxResponseSize = size_t(256) << 20;
    // The header blocks of all responses of a redirect chain together
    // growing past this, or past the response size limit when that is
    // lower, fail the transfer (libcurl also refuses one response's block
    // past 300 KiB).
    static constexpr size_t kMaxHeaderBlockSize = size_t(1) << 20;
    // What the buffers of all transfers in flight may hold together (their
    // allocated size, a growing buffer's old allocation included while it
    // is copied), counted from a transfer's first byte until its answer has
    // been handled or dropped. A buffer grows by doubling as its bytes
    // arrive, an announced body's too (its last step ends at the announced
    // length): a transfer is charged for what it received, not for what it
    // announced. A transfer whose buffer's next step would pass the bound
    // fails at once, as one past its own limit does.
    static constexpr size_t kDefaultMaxBufferedTotal = size_t(512) << 20;

    // What one transfer in flight takes beside its buffers: its thread's
    // stack and the transfer library's handle (measured from outside: about
    // 47 KiB a transfer). Given back when the transfer ends; its owner may
    // tell it to a collector meanwhile.
    static constexpr size_t kTransferBytes = size_t(48) << 10;

    // The client, made on the first call; null only when out of memory.
    static HttpClient* getInstance();
    // Ends the client: running transfers are stopped (they are delivered as
    // failures), their threads waited for, and requests still queued are
    // dropped unanswered. A callback that arrives after this gets a null
    // client. Nothing of the engine needs it; tests and a clean process end
    // do.
    static void destroyInstance();

    // Queues `request` (retained until its delivery). A null request only
    // starts the shared worker.
    void send(HttpRequest* request);
    // Runs `request` (retained until its delivery) on a new thread. A null
    // request is ignored.
    void sendImmediate(HttpRequest* request);

    int getTimeoutForConnect() const { return _timeoutForConnect; }
    int getTimeoutForRead() const { return _timeoutForRead; }

    // Tests only: trust the authority in this PEM file in place of the trust
    // store's bundle, SSL_CERT_FILE's included (empty: the store's bundle
    // again). Verification stays on.
    static void setCertificateAuthorityFile(const std::string& path);
    // Tests only: the response size limit (0: the default).
    static void setMaxResponseSize(size_t bytes);
    // Tests only: the bound on what all transfers in flight buffer (0: the
    // default).
    static void setMaxBufferedTotal(size_t bytes);
    // What the buffers of the transfers in flight hold now. Any thread.
    static size_t getBufferedTotal();

    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    HttpClient() = default;

    void lazyInitThread();

    int _timeoutForConnect = kConnectTimeout;
    int _timeoutForRead = kReadTimeout;
};

} // namespace calyx::network
