#pragma once

// Fetches remote files into local files or into a caller's buffer over
// libcurl, on worker threads, and reports to three callbacks on the main
// thread: error, progress and success.
//
// A file download writes to "<storage path>.temp" and gives the file its
// final name only once the whole body has arrived; a failed single download
// removes its partial file, a failed batch unit keeps it so that a later
// batch can resume it (unless it failed by passing the size bound). Every
// report is queued on the scheduler of the main thread and holds only a weak
// reference to the downloader: reports that arrive after the owner has
// released it are dropped. Releasing the downloader stops its transfers and
// waits until its workers have ended.
//
// TLS peers are verified against the trust store (TrustStore.h: the
// system's, or what SSL_CERT_FILE and SSL_CERT_DIR name). A failed transfer's
// error message, "Unable to download file: [curl error]<cause>", and its log
// line carry libcurl's own account of the failure: a refused certificate
// says why ("SSL certificate problem: certificate has expired").
//
// Always create it shared (std::make_shared): the reports need a weak
// reference to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace calyx {
class Scheduler;
}

namespace calyx::extension {

struct TransferSettings;

class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    enum class ErrorCode : int32_t {
        CANNOT_CREATE_FILE = 0,
        INCOMPLETE_DOWNLOAD = 1,
        CURL_MULTI_FAILURE = 5,
        CURL_EASY_FAILURE = 6,
        BAD_TARGET_PATH = 7,
    };

    struct Error {
        ErrorCode code = ErrorCode::CANNOT_CREATE_FILE;
        int curlMultiCode = 0; // 0 unless a multi-interface call failed
        int curlEasyCode = 0; // 0 unless a transfer failed
        std::string message;
        std::string customId;
        std::string url; // left empty by the downloader
        // The HTTP status of the transfer's last response (a status of 400 or
        // more fails it); 0 when no response came.
        int httpStatus = 0;
    };

    // The state of one transfer, copied into every progress report.
    struct ProgressData {
        std::weak_ptr<Downloader> downloader;
        std::string customId;
        std::string url;
        std::string path; // folder of the target, ending with its separator
        std::string name; // file name of the target
        double downloaded = 0;
        double totalToDownload = 0; // 0 until known
    };

    // The caller's buffer of a buffer download.
    struct StreamData {
        long offset = 0;
        long total = 0;
        unsigned char* buffer = nullptr;
    };

    struct DownloadUnit {
        std::string srcUrl;
        std::string storagePath; // full path of the target file
        std::string customId; // comes back in every report about the unit
        bool resumeDownload = false; // its partial ".temp" file may be continued
    };
    using DownloadUnits = std::unordered_map<std::string, DownloadUnit>;

    using ErrorCallback = std::function<void(const Error&)>;
    // (total announced by the transfer, bytes received so far, url, custom id)
    using ProgressCallback = std::function<void(double, double, const std::string&, const std::string&)>;
    // (url, storage path, custom id)
    using SuccessCallback = std::function<void(const std::string&, const std::string&, const std::string&)>;

    // Reports go to the running director's scheduler.
    Downloader();
    // Reports go to the given scheduler (retained; the main thread must tick it).
    explicit Downloader(Scheduler* scheduler);
    // Stops the transfers still running and waits for their workers to end.
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // An empty callback switches that report off.
    void setErrorCallback(const ErrorCallback& callback) { _onError = callback; }
    void setProgressCallback(const ProgressCallback& callback) { _onProgress = callback; }
    void setSuccessCallback(const SuccessCallback& callback) { _onSuccess = callback; }

    // Seconds allowed to connect; 0 leaves the library's default, a negative
    // value is ignored. 5 at construction.
    void setConnectionTimeout(int seconds);
    int getConnectionTimeout() const { return _connectionTimeout; }

    // The most bytes a downloaded file may have: a transfer that announces
    // more fails before writing, one that brings more is stopped there (not
    // read to its end); both fail with a log line and a message naming the
    // bound, and leave no partial file, also a batch unit's. 0 (the default,
    // and for any value below 1): no bound. For transfers started afterwards
    // (a batch takes the bound in force when it starts).
    void setMaxFileSize(long long bytes);
    long long getMaxFileSize() const { return _maxFileSize; }

    // Tests only: trust this PEM file of certificate authorities in place of
    // the trust store's bundle (TrustStore.h), SSL_CERT_FILE's included.
    // Verification itself stays on.
    void setCertificateAuthorityFileForTesting(const std::string& caFile) { _caFile = caFile; }

    // The size the server announces for url (a HEAD request), or -1. Blocks
    // the calling thread: at most kContentSizeTimeout seconds, less when the
    // connection fails or stalls.
    double getContentSize(const std::string& url);

    // Downloads into the caller's buffer of `size` bytes, which must stay
    // alive until the report (or the downloader's end). A body larger than
    // the buffer fails. A null buffer does nothing.
    void downloadToBufferAsync(const std::string& url, unsigned char* buffer, long size, const std::string& customId);

    // Downloads into the file at storagePath; success reports (url,
    // storagePath, customId).
    void downloadAsync(const std::string& url, const std::string& storagePath, const std::string& customId);

    // Downloads the units in groups of at most 20 parallel transfers. Each
    // unit ends with one success report (once its file has its final name)
    // or one error report; the batch ends with a success report ("", "",
    // batchId) after all of them. An empty map reports nothing. One batch at
    // a time per downloader. Only the units count, not the names they are
    // filed under. The units are taken over: pass them moved, as a copy of a
    // large batch (or of long texts in it) costs the calling thread.
    void batchDownloadAsync(DownloadUnits units, const std::string& batchId);

    static constexpr long kContentSizeTimeout = 30;
    // The most transfers a batch runs at once.
    static constexpr size_t kGroupSize = 20;
    // The wait between two steps of a batch for a library time-out advice of
    // `advisedMs` milliseconds (negative: none), in microseconds.
    static long batchWaitMicroseconds(long advisedMs);

    // What the workers share with the downloader; defined in Downloader.cpp.
    struct Shared;

private:
    // What a worker copies from the downloader when it starts.
    TransferSettings settings();
    void deliverError(const Error& error) const;
    bool startWorker(std::function<void()> body);

    ErrorCallback _onError;
    ProgressCallback _onProgress;
    SuccessCallback _onSuccess;
    int _connectionTimeout = 5;
    long long _maxFileSize = 0;
    std::string _caFile;
    std::shared_ptr<Shared> _shared;

    friend struct DownloaderDelivery;
};

} // namespace calyx::extension
