#pragma once

// The downloader's inner parts shared by its single and batch downloads: what
// a worker copies from the downloader, the state of one transfer, and the
// reports it queues for the main thread.

#include "engine/network/Downloader.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace calyx::extension {

using ErrorCode = Downloader::ErrorCode;
using ProgressData = Downloader::ProgressData;

// Lives as long as the downloader or its last worker, whichever ends later.
struct Downloader::Shared {
    Scheduler* scheduler = nullptr; // retained by the downloader, which outlives its workers
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::condition_variable idle;
    int workers = 0;
};

// A worker's copy of the downloader's settings: it never reads the
// downloader itself.
struct TransferSettings {
    std::weak_ptr<Downloader> owner;
    std::shared_ptr<Downloader::Shared> shared;
    int connectTimeout = 0;
    std::string caFile;
    long long maxFileSize = 0; // 0: no bound
};

// One transfer, owned by the worker that runs it.
struct Transfer {
    TransferSettings settings;
    ProgressData progress;
    Downloader::StreamData stream; // buffer downloads
    FILE* fp = nullptr; // file downloads: the open ".temp" file
    CURL* handle = nullptr;
    std::string storagePath;
    std::string tempPath;
    // Bytes already in the ".temp" file when the transfer resumed it; back to
    // 0 when the server sent the whole file instead and it started over.
    long resumeOffset = 0;
    // Body bytes written by this transfer.
    long long written = 0;
    // The body would have taken the file past its settings' bound: the
    // transfer was stopped there.
    bool pastBound = false;
    // The HTTP status of the last response; 0 when none came.
    long httpStatus = 0;
    bool finished = false;
    CURLcode result = CURLE_OK;
    // The library's own account of a failure (a refused certificate names
    // its reason here); empty when it gave none.
    char errorText[CURL_ERROR_SIZE] = {};
};

// Queues reports for the main thread; each runs only while the downloader
// exists and has that callback.
struct DownloaderDelivery {
    static void error(const TransferSettings& settings, const Downloader::Error& error);
    static void progress(const TransferSettings& settings, const ProgressData& record);
    static void success(const TransferSettings& settings, const std::string& url, const std::string& storagePath,
        const std::string& customId);
};

Downloader::Error makeError(ErrorCode code, const std::string& customId, int easyCode, int multiCode,
    const char* format, ...) __attribute__((format(printf, 5, 6)));

// The options of every download transfer: url, write function, progress
// reports, failure on HTTP errors, and the connection options below.
void setCommonOptions(CURL* handle, Transfer& transfer, curl_write_callback write, void* writeTarget);
// Connect timeout, the low-speed abort, http and https only, no signals, the
// file size bound and the trust store (TrustStore.h; the test CA in place of
// its bundle when given). TLS verification keeps the library's default (on).
void setConnectionOptions(CURL* handle, const TransferSettings& settings);
// Writes to the ".temp" file; refuses (and so fails the transfer) what would
// take the file past the bound of its settings.
size_t fileWriteFunc(char* data, size_t size, size_t count, void* target);
// Why the transfer failed with `result`: the library's own account, else
// the text of its code.
const char* failureCause(const Transfer& transfer, CURLcode result);
// The transfer ended because its file would pass the bound: announced by the
// server (`result`) or met while writing.
bool passedBound(const Transfer& transfer, CURLcode result);
// Logs that the transfer passed its bound and makes the error reported for it.
Downloader::Error boundError(const Transfer& transfer, ErrorCode code, CURLcode result);

// Opens "<storagePath>.temp": appended to when `resume` and a regular file
// of one name is there, else created new (anything at that name, a link
// above all, removed first and never written through); on failure fills
// `error` and answers null.
std::unique_ptr<Transfer> prepareDownload(const TransferSettings& settings, const std::string& url,
    const std::string& storagePath, const std::string& customId, bool resume, Downloader::Error* error);
// Closes the file, first flushed to the disk when `complete` (about to be
// renamed to its final name); false (and `error`) when its last bytes could
// not be written.
bool finishFile(Transfer& transfer, bool complete, Downloader::Error* error);
// Gives the ".temp" file its final name; false (and `error`) when that
// fails, the ".temp" file then removed.
bool commitFile(Transfer& transfer, Downloader::Error* error);

// The worker body of a batch.
void batchDownloadSync(
    const TransferSettings& settings, const Downloader::DownloadUnits& units, const std::string& batchId);

} // namespace calyx::extension
