/*
 * Downloads over libcurl on worker threads and hands every report back to the main thread. A
 * public method copies the downloader's settings into a Transfer. startWorker then runs the work
 * on a detached thread that is counted in the Shared state, and perform or the batch code drive
 * the library. The library's write and progress callbacks fill the file or buffer and post
 * progress. A file is written under its ".temp" name, then flushed, synced, closed and renamed on
 * success, or removed on failure; reports reach the owner only through a weak reference, and the
 * destructor sets the shared stop flag and waits until the worker count is zero.
 */
#include "engine/network/Downloader.h"
#include "engine/network/DownloaderTransfer.h"
#include "engine/network/TrustStore.h"

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/files/RegularFile.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx::extension {

namespace {

// Lets curl_global_init run once per process, before the first handle of any downloader is made.
std::once_flag curlGlobalInit;

} // namespace

// ---- reports on the main thread ------------------------------------------

void DownloaderDelivery::error(const TransferSettings& settings, const Downloader::Error& error)
{
    // The lambda captures a weak owner and a copy of the error; when the downloader is gone by the
    // time the main thread runs it, the report is dropped.
    settings.shared->scheduler->performFunctionInCalyxThread([owner = settings.owner, error] {
        if (auto downloader = owner.lock())
            downloader->deliverError(error);
    });
}

void DownloaderDelivery::progress(const TransferSettings& settings, const Downloader::ProgressData& record)
{
    // The record is copied into the lambda, so later progress on the worker never changes a report
    // already queued.
    settings.shared->scheduler->performFunctionInCalyxThread([record] {
        auto downloader = record.downloader.lock();
        if (downloader && downloader->_onProgress)
            downloader->_onProgress(record.totalToDownload, record.downloaded, record.url, record.customId);
    });
}

void DownloaderDelivery::success(const TransferSettings& settings, const std::string& url,
    const std::string& storagePath, const std::string& customId)
{
    // Same weak-owner pattern; an empty success callback also drops the report.
    settings.shared->scheduler->performFunctionInCalyxThread([owner = settings.owner, url, storagePath, customId] {
        auto downloader = owner.lock();
        if (downloader && downloader->_onSuccess)
            downloader->_onSuccess(url, storagePath, customId);
    });
}

// Builds an Error with a printf-style message and leaves url empty; e.g. the format "errno %d"
// with 2 gives the message "errno 2".
Downloader::Error makeError(
    Downloader::ErrorCode code, const std::string& customId, int easyCode, int multiCode, const char* format, ...)
{
    Downloader::Error error;
    error.code = code;
    error.curlEasyCode = easyCode;
    error.curlMultiCode = multiCode;
    error.customId = customId;
    va_list args;
    va_start(args, format);
    error.message = formatToStringV(format, args);
    va_end(args);
    return error;
}

// ---- transfer plumbing shared by single and batch downloads --------------

size_t fileWriteFunc(char* data, size_t size, size_t count, void* target)
{
    // Write callback of file transfers; the target is the Transfer passed as CURLOPT_WRITEDATA.
    auto* transfer = static_cast<Transfer*>(target);
    const long long bytes = static_cast<long long>(size * count);
    const long long bound = transfer->settings.maxFileSize;
    // The room left is the bound minus what the partial file already held and what this transfer
    // wrote. E.g. with bound 1000, resumeOffset 600 and written 300, a chunk of 150 exceeds the
    // 100 left and stops the transfer. A bound of 0 lets every chunk through.
    if (bound > 0 && bytes > bound - transfer->resumeOffset - transfer->written) {
        transfer->pastBound = true;
        return 0; // the library ends the transfer with a write error: nothing more is read
    }
    // A short fwrite returns fewer bytes than offered, which libcurl also treats as a write error.
    const size_t written = fwrite(data, 1, size * count, transfer->fp);
    transfer->written += static_cast<long long>(written);
    return written;
}

// True when this write callback refused a chunk or when the library refused an announced length
// through CURLOPT_MAXFILESIZE_LARGE.
bool passedBound(const Transfer& transfer, CURLcode result)
{
    return transfer.pastBound || result == CURLE_FILESIZE_EXCEEDED;
}

Downloader::Error boundError(const Transfer& transfer, ErrorCode code, CURLcode result)
{
    logMessage("Downloader: %s is larger than %lld bytes; the download was stopped", transfer.progress.url.c_str(),
        transfer.settings.maxFileSize);
    return makeError(code, transfer.progress.customId, result, 0,
        "Unable to download file: it is larger than %lld bytes", transfer.settings.maxFileSize);
}

// A nonzero return from libcurl's progress callback aborts the transfer; the stop flag set by the
// destructor ends every running transfer this way at its next call.
int downloadProgressFunc(void* target, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(target);
    if (transfer->settings.shared->stopping)
        return 1;
    double base = 0;
    // On a resumed transfer the library counts only the rest. A 206 answer means the bytes already
    // in the file count too, so 600 kept plus 100 of 400 reports 700 of 1000.
    if (transfer->resumeOffset > 0) {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 206)
            base = static_cast<double>(transfer->resumeOffset);
    }
    ProgressData& record = transfer->progress;
    if (total > 0)
        record.totalToDownload = base + static_cast<double>(total);
    double downloaded = base + static_cast<double>(now);
    // Reports only when the count moved, since the library calls this often with the same numbers.
    if (downloaded != record.downloaded) {
        record.downloaded = downloaded;
        DownloaderDelivery::progress(transfer->settings, record);
    }
    return 0;
}

void setCommonOptions(CURL* handle, Transfer& transfer, curl_write_callback write, void* writeTarget)
{
    // Set here so downloadProgressFunc can ask for the response code; callers clear it after
    // cleanup.
    transfer.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, transfer.progress.url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, writeTarget);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, downloadProgressFunc);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // FAILONERROR turns an HTTP status of 400 or more into a failed transfer instead of a saved
    // error page.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // Emptied before the library may fill it, so failureCause can tell whether it holds text from
    // this transfer.
    transfer.errorText[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.errorText);
    setConnectionOptions(handle, transfer.settings);
}

const char* failureCause(const Transfer& transfer, CURLcode result)
{
    // Prefers the library's detailed text, such as why a certificate was refused, over the generic
    // text for the code.
    return transfer.errorText[0] != '\0' ? transfer.errorText : curl_easy_strerror(result);
}

void setConnectionOptions(CURL* handle, const TransferSettings& settings)
{
    if (settings.connectTimeout > 0)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout));
    // NOSIGNAL keeps the library from using signals, as libcurl requires when it is used from
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A transfer slower than 1 byte per second for 5 seconds is aborted, so a stalled server never
    // holds a worker forever.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 5L);
    // Only http and https are allowed, for the first request and for redirects alike.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An announced length past the bound fails before any byte is written.
    if (settings.maxFileSize > 0)
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxFileSize));
    // Peers are verified against the trust store, or against settings.caFile when that is set.
    network::useTrustStore(handle, settings.caFile);
}

namespace {

// A file of this transfer's own at `path`: a regular file of one name, so
// that nothing written to it lands anywhere else.
bool isOwnPartialFile(const struct stat& info)
{
    // A link count above one means that writing would also change a file under another name.
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// The partial file at `path`, opened for writing. A resumed transfer goes on
// with the one there when it is its own (*resumeOffset its size). Otherwise
// a new file is created, never opened through a name already there: what
// stands there goes first, said in a line when it is no file of a download's
// (a link, a pipe, a file with other names) so never written through. Null,
// with errno, when no file can be had.
FILE* openPartialFile(const std::string& path, bool resume, long* resumeOffset)
{
    struct stat seen;
    // lstat, not stat, so that a symbolic link is seen as a link rather than as its target.
    const bool present = ::lstat(path.c_str(), &seen) == 0;
    if (present && resume && isOwnPartialFile(seen)) {
        // O_NONBLOCK keeps open from hanging if the name became a pipe after lstat. fstat then
        // checks what was really opened, and the flag is cleared before any write.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && isOwnPartialFile(info)
            && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
            if (FILE* file = ::fdopen(fd, "ab")) {
                *resumeOffset = static_cast<long>(info.st_size);
                return file;
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Reached when no resume was asked for, the entry is not the transfer's own, or reopening
    // failed; whatever stands at the name is removed first.
    if (present) {
        const char* kind = platform::nonFileKind(seen.st_mode);
        // Only an odd entry is logged; an ordinary leftover partial file is removed without a
        // line.
        if (std::remove(path.c_str()) == 0 && (kind || seen.st_nlink > 1))
            logMessage("Downloader: removed %s (%s at the name of a partial download; never written through)",
                path.c_str(), kind ? kind : "a file with another name elsewhere");
    }
    // O_EXCL with O_NOFOLLOW fails when anything still stands at the name, e.g. after a failed
    // removal, so the file is never opened through an existing entry.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    // errno is saved across close and remove, so the caller's message shows why fdopen failed.
    if (!file) {
        const int error = errno;
        ::close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return file;
}

} // namespace

// Sets up a file transfer: it splits the target path and opens the partial file, returning null
// with *error when either step fails.
std::unique_ptr<Transfer> prepareDownload(const TransferSettings& settings, const std::string& url,
    const std::string& storagePath, const std::string& customId, bool resume, Downloader::Error* error)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->settings = settings;
    transfer->progress.downloader = settings.owner;
    transfer->progress.customId = customId;
    transfer->progress.url = url;

    size_t separator = storagePath.find_last_of("/\\");
    // E.g. "dl/a.png" gives the name "a.png" and the path "dl/"; "a.png" and "dl/" are refused.
    if (separator == std::string::npos || separator + 1 == storagePath.size()) {
        *error = makeError(
            ErrorCode::BAD_TARGET_PATH, customId, 0, 0, "Invalid url or filename not exist error: %s", url.c_str());
        return nullptr;
    }
    transfer->progress.name = storagePath.substr(separator + 1);
    transfer->progress.path = storagePath.substr(0, separator + 1);
    transfer->storagePath = storagePath;
    transfer->tempPath = storagePath + ".temp";

    long resumeOffset = 0;
    transfer->fp = openPartialFile(transfer->tempPath, resume, &resumeOffset);
    if (!transfer->fp) {
        *error = makeError(ErrorCode::CANNOT_CREATE_FILE, customId, 0, 0, "Can not create file %s: errno %d",
            transfer->tempPath.c_str(), errno);
        return nullptr;
    }
    // Zero unless the transfer's own partial file was reopened for resuming.
    transfer->resumeOffset = resumeOffset;
    return transfer;
}

bool finishFile(Transfer& transfer, bool complete, Downloader::Error* error)
{
    // The stream is taken out of the transfer first, so the transfer never keeps a closed FILE.
    FILE* fp = transfer.fp;
    transfer.fp = nullptr;
    // A complete file is on the disk before the rename gives it its name, so
    // that a crash never leaves a short file under the final name. (Worker
    // threads only: the frame never waits for this.)
    bool written = !complete || (fflush(fp) == 0 && ::fsync(fileno(fp)) == 0);
    // A failing fclose also fails the file, as buffered bytes may be lost; an incomplete file is
    // only closed, never synced.
    if (fclose(fp) != 0)
        written = false;
    // errno here comes from the flush, sync or close that failed.
    if (!written) {
        *error = makeError(ErrorCode::CANNOT_CREATE_FILE, transfer.progress.customId, 0, 0,
            "Can not write file %s: errno %d", transfer.tempPath.c_str(), errno);
        return false;
    }
    return true;
}

bool commitFile(Transfer& transfer, Downloader::Error* error)
{
    // On failure the partial file is removed, so no ".temp" file is left behind.
    if (std::rename(transfer.tempPath.c_str(), transfer.storagePath.c_str()) != 0) {
        *error = makeError(ErrorCode::CANNOT_CREATE_FILE, transfer.progress.customId, 0, 0,
            "Can not rename %s to %s: errno %d", transfer.tempPath.c_str(), transfer.storagePath.c_str(), errno);
        std::remove(transfer.tempPath.c_str());
        return false;
    }
    return true;
}

// ---- single downloads (worker threads) ------------------------------------

namespace {

// Write callback of buffer downloads; it copies each chunk into the caller's buffer at the running
// offset.
size_t bufferWriteFunc(char* data, size_t size, size_t count, void* target)
{
    auto* transfer = static_cast<Transfer*>(target);
    Downloader::StreamData& stream = transfer->stream;
    size_t bytes = size * count;
    // E.g. with total 100 and offset 90, a chunk of 16 returns 0, which fails the transfer with a
    // write error.
    if (bytes > static_cast<size_t>(stream.total - stream.offset))
        return 0; // larger than the caller's buffer: the library fails the transfer
    std::copy(data, data + bytes, stream.buffer + stream.offset);
    stream.offset += static_cast<long>(bytes);
    return bytes;
}

void reportTransferFailure(const Transfer& transfer, CURLcode code)
{
    // No report once the downloader is stopping, because the transfer was aborted by that stop.
    if (transfer.settings.shared->stopping)
        return;
    // Bound failures get their own message; other failures carry the library's cause and the HTTP
    // status.
    if (passedBound(transfer, code)) {
        DownloaderDelivery::error(transfer.settings, boundError(transfer, ErrorCode::CURL_EASY_FAILURE, code));
        return;
    }
    const char* cause = failureCause(transfer, code);
    logMessage("Downloader: %s failed: %s", transfer.progress.url.c_str(), cause);
    Downloader::Error error = makeError(ErrorCode::CURL_EASY_FAILURE, transfer.progress.customId, code, 0,
        "Unable to download file: [curl error]%s", cause);
    error.httpStatus = static_cast<int>(transfer.httpStatus);
    DownloaderDelivery::error(transfer.settings, error);
}

// Runs the transfer on this thread; false (after its report) when the
// library could not make a handle.
bool perform(Transfer& transfer, curl_write_callback write, CURLcode* code)
{
    CURL* handle = curl_easy_init();
    if (!handle) {
        DownloaderDelivery::error(transfer.settings,
            makeError(ErrorCode::CURL_EASY_FAILURE, transfer.progress.customId, 0, 0,
                "Can not init curl with curl_easy_init"));
        return false;
    }
    // The transfer is its own write target, so both callbacks reach the same Transfer.
    setCommonOptions(handle, transfer, write, &transfer);
    *code = curl_easy_perform(handle);
    // Read after the transfer, so a failed one still gives its last status; it stays 0 when no
    // response came.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.httpStatus);
    curl_easy_cleanup(handle);
    // Cleared because the handle no longer exists.
    transfer.handle = nullptr;
    return true;
}

void downloadToBuffer(Transfer& transfer)
{
    CURLcode code = CURLE_OK;
    if (!perform(transfer, bufferWriteFunc, &code))
        return;
    if (code != CURLE_OK) {
        reportTransferFailure(transfer, code);
        return;
    }
    // A buffer download succeeds with an empty storage path.
    DownloaderDelivery::success(transfer.settings, transfer.progress.url, "", transfer.progress.customId);
}

void download(Transfer& transfer)
{
    CURLcode code = CURLE_OK;
    // perform has already reported the failure; only the file is closed and removed here.
    if (!perform(transfer, fileWriteFunc, &code)) {
        fclose(transfer.fp);
        std::remove(transfer.tempPath.c_str());
        return;
    }

    Downloader::Error error;
    // Closes the file in every case and syncs it first only when the transfer ended well.
    bool closed = finishFile(transfer, code == CURLE_OK, &error);
    // Every failure removes the partial file, unlike in a failed batch unit.
    if (code != CURLE_OK || !closed) {
        std::remove(transfer.tempPath.c_str());
        if (code != CURLE_OK)
            reportTransferFailure(transfer, code);
        else if (!transfer.settings.shared->stopping)
            DownloaderDelivery::error(transfer.settings, error);
        return;
    }
    // commitFile removes the partial file itself when the rename fails.
    if (!commitFile(transfer, &error)) {
        DownloaderDelivery::error(transfer.settings, error);
        return;
    }
    DownloaderDelivery::success(
        transfer.settings, transfer.progress.url, transfer.storagePath, transfer.progress.customId);
}

} // namespace

// ---- the downloader --------------------------------------------------------

Downloader::Downloader()
    : Downloader(Director::getInstance()->getScheduler())
{
}

Downloader::Downloader(Scheduler* scheduler)
    : _shared(std::make_shared<Shared>())
{
    std::call_once(curlGlobalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _shared->scheduler = scheduler;
    // Retained because queued reports and workers use the scheduler until the destructor has
    // waited for them.
    scheduler->retain();
}

Downloader::~Downloader()
{
    // Running transfers see the flag in downloadProgressFunc and abort; batch loops leave between
    // groups and steps.
    _shared->stopping = true;
    {
        std::unique_lock<std::mutex> lock(_shared->mutex);
        // Waits for the notification that startWorker's threads send when the count reaches zero;
        // the predicate also covers a count that is already zero and spurious wakeups.
        _shared->idle.wait(lock, [this] { return _shared->workers == 0; });
    }
    // Released only after the workers have ended, since they post their reports through it.
    _shared->scheduler->release();
}

void Downloader::setConnectionTimeout(int seconds)
{
    // 0 is kept, and setConnectionOptions then leaves the library's default in place.
    if (seconds >= 0)
        _connectionTimeout = seconds;
}

void Downloader::setMaxFileSize(long long bytes)
{
    // E.g. -5 and 0 both mean no bound.
    _maxFileSize = bytes > 0 ? bytes : 0;
}

TransferSettings Downloader::settings()
{
    TransferSettings settings;
    // weak_from_this is empty when no shared_ptr owns the downloader, and every report is then
    // dropped.
    settings.owner = weak_from_this();
    settings.shared = _shared;
    settings.connectTimeout = _connectionTimeout;
    settings.caFile = _caFile;
    settings.maxFileSize = _maxFileSize;
    return settings;
}

void Downloader::deliverError(const Error& error) const
{
    if (_onError)
        _onError(error);
}

// Runs body on a detached thread; returns false when no thread could be started.
bool Downloader::startWorker(std::function<void()> body)
{
    std::shared_ptr<Shared> shared = _shared;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Counted before the thread exists, so a destructor that runs meanwhile still waits for
        // it.
        ++shared->workers;
    }
    // The lambda holds its own shared pointer, so the Shared state outlives the downloader until
    // the last worker ends.
    auto run = [shared, body = std::move(body)]() mutable {
        body();
        body = nullptr; // what the work held goes before the downloader may end
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->workers == 0)
            shared->idle.notify_all();
    };
    try {
        std::thread(std::move(run)).detach();
        return true;
    } catch (const std::system_error& failure) {
        logMessage("Downloader: cannot start a worker thread: %s", failure.what());
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->workers == 0)
            shared->idle.notify_all();
        return false;
    }
}

double Downloader::getContentSize(const std::string& url)
{
    // Stays -1 also when the server announces no length, since libcurl then reports -1.
    double size = -1;
    CURL* handle = curl_easy_init();
    if (!handle)
        return size;
    TransferSettings connection = settings();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // NOBODY makes this a HEAD request; kContentSizeTimeout caps the whole request.
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kContentSizeTimeout);
    setConnectionOptions(handle, connection);
    if (curl_easy_perform(handle) == CURLE_OK) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            size = static_cast<double>(length);
    }
    curl_easy_cleanup(handle);
    return size;
}

void Downloader::downloadToBufferAsync(
    const std::string& url, unsigned char* buffer, long size, const std::string& customId)
{
    if (!buffer)
        return;
    auto transfer = std::make_shared<Transfer>();
    transfer->settings = settings();
    transfer->progress.downloader = transfer->settings.owner;
    transfer->progress.customId = customId;
    transfer->progress.url = url;
    // A negative size acts as an empty buffer, so any non-empty body fails.
    transfer->stream.total = size < 0 ? 0 : size;
    transfer->stream.buffer = buffer;
    // The worker lambda shares the transfer and keeps it alive until the work ends.
    startWorker([transfer] { downloadToBuffer(*transfer); });
}

void Downloader::downloadAsync(const std::string& url, const std::string& storagePath, const std::string& customId)
{
    Error error;
    // resume is false, so a single download always starts a new partial file.
    std::shared_ptr<Transfer> transfer = prepareDownload(settings(), url, storagePath, customId, false, &error);
    if (!transfer) {
        // Setup errors reach the error callback directly, on the calling thread, not through the
        // scheduler.
        deliverError(error);
        return;
    }
    if (!startWorker([transfer] { download(*transfer); })) {
        // No worker ran, so the partial file is closed and removed here.
        fclose(transfer->fp);
        std::remove(transfer->tempPath.c_str());
    }
}

void Downloader::batchDownloadAsync(DownloadUnits units, const std::string& batchId)
{
    if (units.empty())
        return;
    TransferSettings connection = settings();
    // The settings are copied now, so setter calls made later do not change a running batch.
    startWorker([connection, units = std::move(units), batchId] { batchDownloadSync(connection, units, batchId); });
}

} // namespace calyx::extension
