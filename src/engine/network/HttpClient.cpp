#include "engine/network/HttpClient.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace calyx::network {

namespace {

// A response waiting for its delivery: holds the response and the reference
// the client took on its request. Dropped undelivered (a scheduler torn down
// with it still queued), it still gives both back.
struct Delivery {
    HttpResponse* response;
    explicit Delivery(HttpResponse* r)
        : response(r)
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
};

ClientState& state()
{
    static ClientState* shared = new ClientState;
    return *shared;
}

HttpClient* s_instance = nullptr;

struct Sink {
    std::vector<char>* bytes;
    size_t limit;
};

size_t appendBytes(char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<Sink*>(userData);
    const size_t length = size * count;
    if (sink->bytes->size() + length > sink->limit)
        return 0; // libcurl ends the transfer with a write error
    sink->bytes->insert(sink->bytes->end(), data, data + length);
    return length;
}

int checkAbort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return state().abortTransfers.load(std::memory_order_relaxed) ? 1 : 0;
}

struct Transfer {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    Sink body {};
    Sink header {};
    ~Transfer()
    {
        if (curl)
            curl_easy_cleanup(curl);
        if (headers)
            curl_slist_free_all(headers);
    }
};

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
    // Peer and host verification keep libcurl's defaults (on).
    if (!caFile.empty() && curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str()) != CURLE_OK)
        return false;
    if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);

    const std::vector<std::string>& lines = request->getHeaders();
    if (!lines.empty()) {
        for (const std::string& line : lines) {
            if (hasLineBreak(line)) {
                // A line break would let the caller's text forge further
                // header lines or a second request.
                snprintf(errorBuffer, CURL_ERROR_SIZE, "header line holds a line break; request not sent");
                logMessage("HttpClient: refused a header line holding a line break (url %s)", request->getUrl().c_str());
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

    transfer.body = { response->getResponseData(), limit };
    transfer.header = { response->getResponseHeader(), limit };
    return curl_easy_setopt(curl, CURLOPT_URL, request->getUrl().c_str()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBytes) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.body) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendBytes) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.header) == CURLE_OK;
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
void processResponse(HttpResponse* response, char* errorBuffer)
{
    HttpRequest* request = response->getHttpRequest();
    const HttpRequest::Type type = request->getRequestType();
    if (type != HttpRequest::Type::GET && type != HttpRequest::Type::POST && type != HttpRequest::Type::PUT
        && type != HttpRequest::Type::DELETE) {
        response->setResponseCode(-1);
        response->setSucceed(true);
        return;
    }

    long code = -1;
    bool ok = false;
    {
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
            const CURLcode result = curl_easy_perform(transfer.curl);
            long status = 0;
            if (curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
                code = status;
            if (result != CURLE_OK) {
                if (errorBuffer[0] == '\0')
                    snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", curl_easy_strerror(result));
            } else {
                ok = code >= 200 && code <= 299;
            }
        } else if (errorBuffer[0] == '\0') {
            snprintf(errorBuffer, CURL_ERROR_SIZE, "could not set up the transfer");
        }
    }
    response->setResponseCode(int32_t(code));
    response->setSucceed(ok);
    if (!ok)
        response->setErrorBuffer(errorBuffer);
}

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
}

void post(Scheduler* scheduler, HttpResponse* response)
{
    scheduler->performFunctionInCalyxThread(
        [delivery = std::make_shared<Delivery>(response)] { dispatchResponseCallbacks(*delivery); });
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
        processResponse(next.response, errorBuffer);
        post(next.scheduler, next.response);
        letGoOfScheduler(next.scheduler);
    }
}

void networkThreadAlone(HttpResponse* response, Scheduler* scheduler, std::shared_ptr<std::atomic<bool>> finished)
{
    char errorBuffer[CURL_ERROR_SIZE] = {};
    processResponse(response, errorBuffer);
    post(scheduler, response);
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

} // namespace calyx::network
