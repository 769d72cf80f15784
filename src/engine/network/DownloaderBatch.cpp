// Batch downloads: the units of a batch run in groups of parallel transfers
// on one worker thread, through the library's multi interface.

#include "engine/network/Downloader.h"
#include "engine/network/DownloaderTransfer.h"

#include "engine/base/Log.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace calyx::extension {

// Turns libcurl's advised wait into microseconds. No advice, or advice of 2000 ms or more, gives
// one second. E.g. 1500 gives 1500000, 250 gives 250000 and 0 gives 0.
long Downloader::batchWaitMicroseconds(long advisedMs)
{
    if (advisedMs < 0)
        return 1000000;
    if (advisedMs / 1000 > 1)
        return 1000000;
    return (advisedMs / 1000) * 1000000 + (advisedMs % 1000) * 1000;
}

namespace {

using Group = std::vector<const Downloader::DownloadUnit*>;

// Whether the server answers a range request with 206: partial files may
// then be continued.
bool probeResume(const TransferSettings& settings, const std::string& url)
{
    // Probes with a HEAD request for the range "0-"; any failure leaves the status at 0 and so
    // gives false.
    CURL* handle = curl_easy_init();
    if (!handle)
        return false;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle, CURLOPT_RANGE, "0-");
    setConnectionOptions(handle, settings);
    long status = 0;
    if (curl_easy_perform(handle) == CURLE_OK)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    return status == 206;
}

// A multi failure belongs to no single unit, so the custom id is empty.
void reportMultiFailure(const TransferSettings& settings, CURLMcode code)
{
    DownloaderDelivery::error(settings,
        makeError(ErrorCode::CURL_MULTI_FAILURE, "", 0, code, "Unable to continue the download process: [curl error]%s",
            curl_multi_strerror(code)));
}

// Opens the unit's file and makes its transfer; null (after an error report)
// when the unit cannot start.
std::unique_ptr<Transfer> startUnit(
    const TransferSettings& settings, const Downloader::DownloadUnit& unit, bool resumable, CURLM* multi)
{
    Downloader::Error error;
    std::unique_ptr<Transfer> transfer = prepareDownload(
        settings, unit.srcUrl, unit.storagePath, unit.customId, resumable && unit.resumeDownload, &error);
    if (!transfer) {
        DownloaderDelivery::error(settings, error);
        return nullptr;
    }
    CURL* handle = curl_easy_init();
    if (!handle) {
        // The partial file is closed but kept, as it is for other failed batch units.
        fclose(transfer->fp);
        DownloaderDelivery::error(settings,
            makeError(ErrorCode::CURL_EASY_FAILURE, unit.customId, 0, 0, "Can not init curl with curl_easy_init"));
        return nullptr;
    }
    setCommonOptions(handle, *transfer, fileWriteFunc, transfer.get());
    // Batch transfers follow at most 2 redirects.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 2L);
    // The private pointer lets collectResults find the Transfer of a finished handle.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, transfer.get());
    // With a resume offset, the request asks only for the bytes after those already in the file.
    if (transfer->resumeOffset > 0)
        curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(transfer->resumeOffset));
    CURLMcode added = curl_multi_add_handle(multi, handle);
    if (added != CURLM_OK) {
        fclose(transfer->fp);
        // The handle is freed here because it never joined the multi handle.
        curl_easy_cleanup(handle);
        DownloaderDelivery::error(settings,
            makeError(ErrorCode::CURL_MULTI_FAILURE, unit.customId, 0, added,
                "Unable to add curl handler for %s: [curl error]%s", unit.customId.c_str(),
                curl_multi_strerror(added)));
        return nullptr;
    }
    return transfer;
}

// A resumed transfer whose server answered with the whole file instead of
// the rest: empty the partial file and fetch the file from its start.
bool restartFromScratch(Transfer& transfer, CURLM* multi)
{
    // The handle leaves the multi handle so that it can be added again and start over.
    curl_multi_remove_handle(multi, transfer.handle);
    // Buffered bytes are written out before the truncation; because the file is in append mode,
    // later writes then go to its new end at offset 0.
    fflush(transfer.fp);
    if (ftruncate(fileno(transfer.fp), 0) != 0) {
        logMessage("Downloader: cannot empty %s: errno %d", transfer.tempPath.c_str(), errno);
        return false;
    }
    transfer.resumeOffset = 0;
    transfer.progress.downloaded = 0;
    // Cleared so that an old error text is not taken for the new attempt's.
    transfer.errorText[0] = '\0';
    curl_easy_setopt(transfer.handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    // On false, collectResults records the range error as the transfer's result.
    return curl_multi_add_handle(multi, transfer.handle) == CURLM_OK;
}

// Records the result of every transfer that has ended; true when one of
// them started over.
bool collectResults(CURLM* multi)
{
    bool restarted = false;
    int left = 0;
    // curl_multi_info_read hands out each message once; left counts the messages still queued.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (!transfer)
            continue;
        CURLcode result = message->data.result;
        // Only a resumed transfer whose range was refused is restarted; any other result ends the
        // transfer.
        if (result == CURLE_RANGE_ERROR && transfer->resumeOffset > 0 && restartFromScratch(*transfer, multi)) {
            restarted = true;
            continue;
        }
        // A transfer that never reaches this line stays unfinished, and judgeUnit reports it as
        // ended short.
        transfer->finished = true;
        transfer->result = result;
    }
    return restarted;
}

// Steps the multi handle until it stops asking for an immediate call.
CURLMcode performAll(CURLM* multi, int* running)
{
    CURLMcode code;
    bool restarted = false;
    do {
        do {
            // CURLM_CALL_MULTI_PERFORM asks for another call at once.
            code = curl_multi_perform(multi, running);
        } while (code == CURLM_CALL_MULTI_PERFORM);
        // A restarted transfer needs another perform call to get going again.
        restarted = collectResults(multi);
    } while (restarted && code == CURLM_OK);
    return code;
}

void driveTransfers(const TransferSettings& settings, CURLM* multi)
{
    int running = 0;
    CURLMcode code = performAll(multi, &running);
    if (code != CURLM_OK) {
        reportMultiFailure(settings, code);
        return;
    }
    // Ends when no transfer runs or the downloader is stopping; judgeUnit then removes the
    // transfers that have not finished.
    while (running > 0 && !settings.shared->stopping) {
        long advised = -1;
        curl_multi_timeout(multi, &advised);
        // E.g. advice of 250 ms gives a wait of 250 ms, and no advice gives 1000 ms.
        int waitMs = static_cast<int>(Downloader::batchWaitMicroseconds(advised) / 1000);
        // Waits for activity on the transfers' sockets, or until the time has passed.
        code = curl_multi_wait(multi, nullptr, 0, waitMs, nullptr);
        if (code != CURLM_OK) {
            reportMultiFailure(settings, code);
            return;
        }
        code = performAll(multi, &running);
        if (code != CURLM_OK)
            reportMultiFailure(settings, code);
    }
}

// A unit succeeded when its transfer ended well (the library checks the
// announced length) and its file was written and renamed.
void judgeUnit(Transfer& transfer, CURLM* multi)
{
    // Every transfer is removed and its handle freed first, whatever its outcome.
    curl_multi_remove_handle(multi, transfer.handle);
    curl_easy_cleanup(transfer.handle);
    transfer.handle = nullptr;
    Downloader::Error error;
    // A stopping downloader never syncs its files.
    const bool complete = transfer.finished && transfer.result == CURLE_OK && !transfer.settings.shared->stopping;
    bool closed = finishFile(transfer, complete, &error);
    // While stopping, no report is made and the partial file stays on disk.
    if (transfer.settings.shared->stopping)
        return;
    if (transfer.finished && passedBound(transfer, transfer.result)) {
        // Nothing worth resuming: the next try would stop at the same bound.
        std::remove(transfer.tempPath.c_str());
        DownloaderDelivery::error(
            transfer.settings, boundError(transfer, ErrorCode::INCOMPLETE_DOWNLOAD, transfer.result));
        return;
    }
    // Unfinished and failed transfers keep their partial file, so a later batch can resume it.
    if (!transfer.finished) {
        logMessage("Downloader: %s ended short: not finished", transfer.progress.url.c_str());
        DownloaderDelivery::error(transfer.settings,
            makeError(ErrorCode::INCOMPLETE_DOWNLOAD, transfer.progress.customId, 0, 0, "Unable to download file"));
        return;
    }
    if (transfer.result != CURLE_OK) {
        const char* cause = failureCause(transfer, transfer.result);
        logMessage("Downloader: %s ended short: %s", transfer.progress.url.c_str(), cause);
        DownloaderDelivery::error(transfer.settings,
            makeError(ErrorCode::INCOMPLETE_DOWNLOAD, transfer.progress.customId, 0, 0,
                "Unable to download file: [curl error]%s", cause));
        return;
    }
    // A write or rename failure is reported with the error that finishFile or commitFile built.
    if (!closed || !commitFile(transfer, &error)) {
        DownloaderDelivery::error(transfer.settings, error);
        return;
    }
    DownloaderDelivery::success(
        transfer.settings, transfer.progress.url, transfer.storagePath, transfer.progress.customId);
}

void groupBatchDownload(const TransferSettings& settings, const Group& group, bool resumable)
{
    CURLM* multi = curl_multi_init();
    if (!multi) {
        // Without a multi handle there is one report for the whole batch, then one for each unit,
        // so every unit still gets its error report.
        reportMultiFailure(settings, CURLM_OUT_OF_MEMORY);
        for (const Downloader::DownloadUnit* unit : group)
            DownloaderDelivery::error(
                settings, makeError(ErrorCode::INCOMPLETE_DOWNLOAD, unit->customId, 0, 0, "Unable to download file"));
        return;
    }
    std::vector<std::unique_ptr<Transfer>> transfers;
    for (const Downloader::DownloadUnit* unit : group) {
        // Units that cannot start have already reported and are left out.
        if (auto transfer = startUnit(settings, *unit, resumable, multi))
            transfers.push_back(std::move(transfer));
    }
    driveTransfers(settings, multi);
    // Judged after the driving ends, in the order the units were started.
    for (auto& transfer : transfers)
        judgeUnit(*transfer, multi);
    // Freed only after judgeUnit has removed every handle from it.
    curl_multi_cleanup(multi);
}

} // namespace

void batchDownloadSync(
    const TransferSettings& settings, const Downloader::DownloadUnits& units, const std::string& batchId)
{
    if (units.empty())
        return;
    // The probe uses only the url of the map's first entry, and its answer holds for every unit of
    // the batch.
    bool resumable = probeResume(settings, units.begin()->second.srcUrl);
    Group group;
    for (const auto& entry : units) {
        // A stopping downloader leaves between units and makes no batch report.
        if (settings.shared->stopping)
            return;
        // A full group runs before the next unit joins; e.g. 45 units run as 20, 20 and 5.
        if (group.size() == Downloader::kGroupSize) {
            groupBatchDownload(settings, group, resumable);
            group.clear();
        }
        group.push_back(&entry.second);
    }
    if (!group.empty() && !settings.shared->stopping)
        groupBatchDownload(settings, group, resumable);
    // The batch report comes after every group, and only when the downloader is not stopping.
    if (!settings.shared->stopping)
        DownloaderDelivery::success(settings, "", "", batchId);
}

} // namespace calyx::extension
