#include "engine/network/HttpClient.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"
#include "engine/network/TrustStore.h"

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace calyx::network {

namespace {

void releaseBuffered(size_t bytes);

// A response waiting for its delivery: holds the response, the reference
// the client took on its request and the part of the buffering bound its
// buffers take. Dropped undelivered (a scheduler torn down with it still
// queued), it still gives all three back.
struct Delivery {
    HttpResponse* response;
    size_t buffered;
    explicit Delivery(HttpResponse* r, size_t bytes = 0)
        : response(r)
        , buffered(bytes)
    {
    }
    ~Delivery() { releasePair(); }
    void releasePair()
    {
        if (!response)
            return;
        HttpRequest* request = response->getHttpRequest();
        response->release();
        if (request)
            request->release();
        response = nullptr;
        releaseBuffered(buffered);
        buffered = 0;
    }
};

struct QueuedTransfer {
    HttpResponse* response;
    Scheduler* scheduler;
};

struct ImmediateThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

// Shared by the client and its threads. Never destroyed: a detached reader
// at process end must not meet a destroyed mutex.
struct ClientState {
    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<QueuedTransfer> queue;
    bool workerStarted = false;
    bool stopWorker = false;
    std::thread worker;

    // Touched on the main thread only.
    std::list<ImmediateThread> immediates;

    // Set while the client ends: every running transfer gives up.
    std::atomic<bool> abortTransfers { false };

    // The schedulers transfers answer to, each retained until no transfer
    // sent from it runs any more (the count), so that the engine may swap or
    // end its scheduler meanwhile. Retained and released on the main thread
    // only; workers only count down.
    std::mutex schedulersMutex;
    std::unordered_map<Scheduler*, int> answeringTo;

    std::mutex settingsMutex;
    std::string caFile;
    size_t maxResponseSize = HttpClient::kDefaultMaxResponseSize;

    // The bound on what the buffers of all transfers in flight hold, and
    // what they hold now (allocated sizes).
    std::atomic<size_t> maxBufferedTotal { HttpClient::kDefaultMaxBufferedTotal };
    std::atomic<size_t> bufferedTotal { 0 };
};

ClientState& state()
{
    static ClientState* shared = new ClientState;
    return *shared;
}

HttpClient* s_instance = nullptr;

// Takes `bytes` of the buffering bound; false (nothing taken) when they do
// not fit.
bool chargeBuffered(size_t bytes)
{
    ClientState& shared = state();
    const size_t bound = shared.maxBufferedTotal.load(std::memory_order_relaxed);
    size_t held = shared.bufferedTotal.load(std::memory_order_relaxed);
    do {
        if (bytes > bound || held > bound - bytes)
            return false;
    } while (!shared.bufferedTotal.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void releaseBuffered(size_t bytes)
{
    if (bytes)
        state().bufferedTotal.fetch_sub(bytes, std::memory_order_relaxed);
}

// A buffer of a megabyte or more has just been freed. The allocator keeps
// freed blocks below its (growing) mapping threshold in the transfer
// thread's heap, still resident: given back now, the process holds no more
// than the buffers charged to the bound.
void giveBackFreed(size_t bytes)
{
    if (bytes >= (size_t(1) << 20))
        malloc_trim(0);
}

// One buffer of a transfer (its body or its header block): its own limit,
// the length announced for it when one was, and the part of the buffering
// bound its allocation takes.
struct Sink {
    std::vector<char>* bytes = nullptr;
    size_t limit = 0;
    size_t charged = 0;
    const char* what = "";
    // The Content-Length of a body; 0 when none came.
    size_t announced = 0;

    // Room for `needed` bytes in all, with room to grow. False, with the
    // reason in `refusal`, past the bound or out of memory.
    //
    // A buffer grows as its bytes arrive, announced or not: a server that
    // announces much and sends little holds only what it sent. It doubles,
    // so one that ends at n bytes is copied about log2(n) times, never once
    // a chunk, and an announced one takes its announced size at its last
    // step, no more. While it is copied the old and the new allocation are
    // both held: the new one is charged before it is made and the old one
    // given back after, so the charge is never less than what is held. A
    // buffer whose next step does not fit the bound is refused then and
    // there, as one past its own limit is.
    bool reserve(size_t needed, std::string* refusal)
    {
        if (needed <= charged)
            return true;
        size_t wanted = std::min(limit, std::max({ needed, charged * 2, size_t(16) << 10 }));
        if (needed <= announced)
            wanted = std::min(wanted, announced);
        if (!chargeBuffered(wanted)) {
            *refusal = "the transfers in flight already buffer the most they may ("
                + std::to_string(state().maxBufferedTotal.load(std::memory_order_relaxed)) + " bytes)";
            return false;
        }
        try {
            bytes->reserve(wanted);
        } catch (const std::bad_alloc&) {
            releaseBuffered(wanted);
            *refusal = std::string("out of memory for the ") + what;
            return false;
        }
        releaseBuffered(charged);
        giveBackFreed(charged);
        charged = wanted;
        return true;
    }
    // False, with the reason in `refusal`, when `length` bytes are past the
    // limit.
    bool fits(unsigned long long length, std::string* refusal) const
    {
        if (length <= limit)
            return true;
        *refusal = std::string(what) + " larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    bool append(const char* data, size_t length, std::string* refusal)
    {
        if (!fits(static_cast<unsigned long long>(bytes->size()) + length, refusal)
            || !reserve(bytes->size() + length, refusal))
            return false;
        bytes->insert(bytes->end(), data, data + length);
        return true;
    }
    // Drops the bytes and gives their allocation and its charge back.
    void free()
    {
        std::vector<char>().swap(*bytes);
        releaseBuffered(charged);
        giveBackFreed(charged);
        charged = 0;
    }
};

struct Transfer {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    HttpRequest* request = nullptr;
    Sink body {};
    Sink header {};
    bool bodyStarted = false;
    // Whether the header block of the response being read has ended (its
    // blank line came).
    bool headerEnded = false;
    // The Content-Length of the response being read; -1 until one is seen.
    long long announced = -1;
    // Why this side ended the transfer; empty when it did not.
    std::string refusal;
    ~Transfer()
    {
        if (curl)
            curl_easy_cleanup(curl);
        if (headers)
            curl_slist_free_all(headers);
    }
};

bool stopped(Transfer& transfer)
{
    if (!state().abortTransfers.load(std::memory_order_relaxed) && !transfer.request->isCancelled())
        return false;
    if (transfer.refusal.empty())
        transfer.refusal = "cancelled";
    return true;
}

int checkStop(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return stopped(*static_cast<Transfer*>(userData)) ? 1 : 0;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// A Content-Length value (blanks and the line end around it): digits only,
// at most 18 of them. -1 for anything else (a sign, a list, nothing).
long long parseLength(std::string_view value)
{
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos || last - first + 1 > 18)
        return -1;
    long long length = 0;
    for (size_t i = first; i <= last; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return -1;
        length = length * 10 + (value[i] - '0');
    }
    return length;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t length = size * count;
    if (stopped(*transfer) || !transfer->header.append(data, length, &transfer->refusal))
        return 0; // libcurl ends the transfer with a write error
    const std::string_view line(data, length);
    if (line.compare(0, 5, "HTTP/") == 0) {
        // The next response of a redirect chain.
        transfer->announced = -1;
        transfer->headerEnded = false;
    } else if (line == "\r\n" || line == "\n") {
        transfer->headerEnded = true;
    } else if (startsWithNoCase(line, "content-length:")) {
        // libcurl reads a negative length as "until the connection closes"
        // and so would hand over a cut body as complete.
        const long long announced = parseLength(line.substr(15));
        if (announced < 0 || (transfer->announced >= 0 && announced != transfer->announced)) {
            transfer->refusal = "the response's Content-Length is no length";
            return 0;
        }
        transfer->announced = announced;
    }
    return length;
}

size_t receiveBody(char* data, size_t size, size_t count, void* userData)
{
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t length = size * count;
    if (stopped(*transfer))
        return 0;
    if (!transfer->bodyStarted) {
        transfer->bodyStarted = true;
        // An announced body past the limit is refused before it arrives;
        // any other is charged to the bound only as it arrives.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > 0) {
            if (!transfer->body.fits(static_cast<unsigned long long>(announced), &transfer->refusal))
                return 0;
            transfer->body.announced = static_cast<size_t>(announced);
        }
    }
    return transfer->body.append(data, length, &transfer->refusal) ? length : 0;
}

bool hasLineBreak(const std::string& line)
{
    return line.find_first_of("\r\n") != std::string::npos;
}

// Options whose failure ends the setup are checked; the others are best effort.
bool configureCurl(Transfer& transfer, HttpRequest* request, HttpResponse* response, char* errorBuffer)
{
    CURL* curl = transfer.curl;
    if (curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer) != CURLE_OK)
        return false;
    if (curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(HttpClient::kReadTimeout)) != CURLE_OK)
        return false;
    if (curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(HttpClient::kConnectTimeout)) != CURLE_OK)
        return false;

    std::string caFile;
    size_t limit;
    {
        std::lock_guard<std::mutex> lock(state().settingsMutex);
        caFile = state().caFile;
        limit = state().maxResponseSize;
    }
    transfer.request = request;
    transfer.body = { response->getResponseData(), limit, 0, "response body", 0 };
    transfer.header
        = { response->getResponseHeader(), std::min(limit, HttpClient::kMaxHeaderBlockSize), 0, "header block", 0 };
    if (!useTrustStore(curl, caFile))
        return false;
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const std::vector<std::string>& lines = request->getHeaders();
    if (!lines.empty()) {
        for (const std::string& line : lines) {
            if (hasLineBreak(line)) {
                // A line break would let the caller's text forge further
                // header lines or a second request.
                snprintf(errorBuffer, CURL_ERROR_SIZE, "header line holds a line break; request not sent");
                logMessage(
                    "HttpClient: refused a header line holding a line break (url %s)", request->getUrl().c_str());
                return false;
            }
            curl_slist* grown = curl_slist_append(transfer.headers, line.c_str());
            if (!grown)
                return false;
            transfer.headers = grown;
        }
        if (curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.headers) != CURLE_OK)
            return false;
    }

    return curl_easy_setopt(curl, CURLOPT_URL, request->getUrl().c_str()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
}

bool setBody(CURL* curl, HttpRequest* request)
{
    // An empty body still gets a (empty) buffer: without one libcurl would
    // read the body from its default reader, standard input.
    static const char kEmpty[] = "";
    const char* data = request->getRequestData();
    return curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data ? data : kEmpty) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request->getRequestDataSize())) == CURLE_OK;
}

// Runs on a worker thread; touches only the request and the response.
// Answers how much of the buffering bound the response's buffers still take.
size_t processResponse(HttpResponse* response, char* errorBuffer)
{
    HttpRequest* request = response->getHttpRequest();
    const HttpRequest::Type type = request->getRequestType();
    if (type != HttpRequest::Type::GET && type != HttpRequest::Type::POST && type != HttpRequest::Type::PUT
        && type != HttpRequest::Type::DELETE) {
        response->setResponseCode(-1);
        response->setSucceed(true);
        return 0;
    }

    long code = -1;
    bool ok = false;
    size_t buffered = 0;
    if (request->isCancelled()) {
        snprintf(errorBuffer, CURL_ERROR_SIZE, "cancelled");
    } else {
        Transfer transfer;
        transfer.curl = curl_easy_init();
        bool ready = transfer.curl && configureCurl(transfer, request, response, errorBuffer);
        if (ready) {
            CURL* curl = transfer.curl;
            switch (type) {
            case HttpRequest::Type::GET:
                ready = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
                break;
            case HttpRequest::Type::POST:
                ready = curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK && setBody(curl, request);
                break;
            case HttpRequest::Type::PUT:
                ready = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT") == CURLE_OK && setBody(curl, request);
                break;
            default:
                ready = curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK
                    && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
                break;
            }
        }
        if (ready) {
            CURLcode result = curl_easy_perform(transfer.curl);
            // libcurl takes a connection closed inside the header block for
            // the end of a response without a body.
            if (result == CURLE_OK && !transfer.headerEnded) {
                transfer.refusal = "the header block ended halfway";
                result = CURLE_RECV_ERROR;
            }
            long status = 0;
            const bool answered
                = curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0;
            if (result == CURLE_OK) {
                code = answered ? status : -1;
                ok = code >= 200 && code <= 299;
            } else {
                // A status that came without its complete answer is none:
                // nothing received is handed over as if it were.
                code = answered ? 0 : -1;
                if (!transfer.refusal.empty()) {
                    snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", transfer.refusal.c_str());
                    if (transfer.refusal != "cancelled")
                        logMessage("HttpClient: %s; the transfer of %s failed", transfer.refusal.c_str(),
                            request->getUrl().c_str());
                } else {
                    if (errorBuffer[0] == '\0')
                        snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", curl_easy_strerror(result));
                    // Said once here, as a script only sees a network error:
                    // no answer at all (a connection refused, a host name
                    // not found, the time limit reached) or one the library
                    // refused after its status line (a NUL byte in a header,
                    // a line that is no header, a body cut short).
                    logMessage("HttpClient: %s; the transfer of %s failed", errorBuffer, request->getUrl().c_str());
                }
                transfer.body.free();
                transfer.header.free();
            }
        } else if (errorBuffer[0] == '\0') {
            snprintf(errorBuffer, CURL_ERROR_SIZE, "could not set up the transfer");
            logMessage("HttpClient: %s; the transfer of %s failed", errorBuffer, request->getUrl().c_str());
        }
        buffered = transfer.body.charged + transfer.header.charged;
    }
    response->setResponseCode(int32_t(code));
    response->setSucceed(ok);
    if (!ok)
        response->setErrorBuffer(errorBuffer);
    return buffered;
}

void joinFinishedImmediates();

// Main thread: the one call of the request's callback.
void dispatchResponseCallbacks(Delivery& delivery)
{
    HttpResponse* response = delivery.response;
    if (!response)
        return;
    HttpRequest* request = response->getHttpRequest();
    if (request) {
        if (const HttpRequestCallback& callback = request->getCallback()) {
            callback(s_instance, response);
        } else if (request->getTarget() && request->getSelector()) {
            (request->getTarget()->*request->getSelector())(s_instance, response);
        }
    }
    delivery.releasePair();
    // The threads of finished transfers go now, not at the next send: a game
    // may send nothing more for a long while.
    joinFinishedImmediates();
}

void post(Scheduler* scheduler, HttpResponse* response, size_t buffered)
{
    scheduler->performFunctionInCalyxThread(
        [delivery = std::make_shared<Delivery>(response, buffered)] { dispatchResponseCallbacks(*delivery); });
}

// Main thread: keeps `scheduler` alive for one more transfer.
void holdScheduler(Scheduler* scheduler)
{
    ClientState& shared = state();
    std::lock_guard<std::mutex> lock(shared.schedulersMutex);
    auto [entry, added] = shared.answeringTo.try_emplace(scheduler, 0);
    if (added)
        scheduler->retain();
    ++entry->second;
}

// Any thread: a transfer has posted its answer (or will never post one).
void letGoOfScheduler(Scheduler* scheduler)
{
    ClientState& shared = state();
    std::lock_guard<std::mutex> lock(shared.schedulersMutex);
    --shared.answeringTo[scheduler];
}

// Main thread: gives back the schedulers no transfer needs any more. One
// released for the last time takes its undelivered answers with it.
void releaseIdleSchedulers()
{
    ClientState& shared = state();
    std::vector<Scheduler*> idle;
    {
        std::lock_guard<std::mutex> lock(shared.schedulersMutex);
        for (auto it = shared.answeringTo.begin(); it != shared.answeringTo.end();) {
            if (it->second == 0) {
                idle.push_back(it->first);
                it = shared.answeringTo.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Scheduler* scheduler : idle)
        scheduler->release();
}

void networkThread()
{
    ClientState& shared = state();
    for (;;) {
        QueuedTransfer next;
        {
            std::unique_lock<std::mutex> lock(shared.queueMutex);
            shared.wake.wait(lock, [&] { return shared.stopWorker || !shared.queue.empty(); });
            if (shared.stopWorker)
                return;
            next = shared.queue.front();
            shared.queue.pop_front();
        }
        // One transfer at a time, so one buffer serves them all.
        static char errorBuffer[CURL_ERROR_SIZE];
        errorBuffer[0] = '\0';
        const size_t buffered = processResponse(next.response, errorBuffer);
        post(next.scheduler, next.response, buffered);
        letGoOfScheduler(next.scheduler);
    }
}

void networkThreadAlone(HttpResponse* response, Scheduler* scheduler, std::shared_ptr<std::atomic<bool>> finished)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const size_t buffered = processResponse(response, errorBuffer);
    post(scheduler, response, buffered);
    letGoOfScheduler(scheduler);
    finished->store(true);
}

Scheduler* mainScheduler()
{
    Director* director = Director::getInstance();
    return director ? director->getScheduler() : nullptr;
}

// Builds the response on the calling (main) thread, so worker threads never
// touch reference counts.
HttpResponse* prepare(HttpRequest* request)
{
    HttpResponse* response = new (std::nothrow) HttpResponse(request);
    if (!response) {
        logMessage("HttpClient: out of memory; request for %s dropped", request->getUrl().c_str());
        return nullptr;
    }
    request->retain();
    return response;
}

void joinFinishedImmediates()
{
    auto& threads = state().immediates;
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

HttpClient* HttpClient::getInstance()
{
    if (!s_instance) {
        static std::once_flag globalInit;
        std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        s_instance = new (std::nothrow) HttpClient();
    }
    return s_instance;
}

void HttpClient::destroyInstance()
{
    delete s_instance;
}

HttpClient::~HttpClient()
{
    ClientState& shared = state();
    shared.abortTransfers.store(true);
    std::deque<QueuedTransfer> dropped;
    {
        std::lock_guard<std::mutex> lock(shared.queueMutex);
        shared.stopWorker = true;
        dropped.swap(shared.queue);
    }
    shared.wake.notify_all();
    if (shared.worker.joinable())
        shared.worker.join();
    for (ImmediateThread& immediate : shared.immediates)
        immediate.thread.join();
    shared.immediates.clear();
    for (QueuedTransfer& transfer : dropped) {
        Delivery(transfer.response).releasePair();
        letGoOfScheduler(transfer.scheduler);
    }
    releaseIdleSchedulers();
    {
        std::lock_guard<std::mutex> lock(shared.queueMutex);
        shared.stopWorker = false;
        shared.workerStarted = false;
    }
    shared.abortTransfers.store(false);
    if (s_instance == this)
        s_instance = nullptr;
}

void HttpClient::lazyInitThread()
{
    ClientState& shared = state();
    std::lock_guard<std::mutex> lock(shared.queueMutex);
    if (shared.workerStarted)
        return;
    try {
        shared.worker = std::thread(networkThread);
        shared.workerStarted = true;
    } catch (const std::system_error& error) {
        // Queued requests wait; the next send tries again.
        logMessage("HttpClient: cannot start the transfer thread (%s)", error.what());
    }
}

void HttpClient::send(HttpRequest* request)
{
    lazyInitThread();
    if (!request)
        return;
    Scheduler* scheduler = mainScheduler();
    HttpResponse* response = scheduler ? prepare(request) : nullptr;
    if (!response)
        return;
    holdScheduler(scheduler);
    releaseIdleSchedulers();
    ClientState& shared = state();
    {
        std::lock_guard<std::mutex> lock(shared.queueMutex);
        shared.queue.push_back({ response, scheduler });
    }
    shared.wake.notify_one();
}

void HttpClient::sendImmediate(HttpRequest* request)
{
    if (!request)
        return;
    joinFinishedImmediates();
    Scheduler* scheduler = mainScheduler();
    HttpResponse* response = scheduler ? prepare(request) : nullptr;
    if (!response)
        return;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    holdScheduler(scheduler);
    releaseIdleSchedulers();
    try {
        state().immediates.push_back({ std::thread(networkThreadAlone, response, scheduler, finished), finished });
    } catch (const std::system_error& error) {
        logMessage("HttpClient: cannot start a transfer thread (%s); request for %s dropped", error.what(),
            request->getUrl().c_str());
        Delivery(response).releasePair();
        letGoOfScheduler(scheduler);
    }
}

void HttpClient::setCertificateAuthorityFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(state().settingsMutex);
    state().caFile = path;
}

void HttpClient::setMaxResponseSize(size_t bytes)
{
    std::lock_guard<std::mutex> lock(state().settingsMutex);
    state().maxResponseSize = bytes ? bytes : kDefaultMaxResponseSize;
}

void HttpClient::setMaxBufferedTotal(size_t bytes)
{
    state().maxBufferedTotal.store(bytes ? bytes : kDefaultMaxBufferedTotal);
}

size_t HttpClient::getBufferedTotal()
{
    return state().bufferedTotal.load();
}

} // namespace calyx::network
