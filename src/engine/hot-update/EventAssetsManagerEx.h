#pragma once

// What an assets manager reports, sent as a custom event through the event
// dispatcher: its name is the sending manager's event name, so it reaches only
// that manager's listeners. The sender builds it on the stack and dispatches
// it synchronously; it lives only during its dispatch.

#include "engine/core/EventCustom.h"

#include <cstdint>
#include <string>

namespace calyx::extension {

class AssetsManagerEx;

class EventAssetsManagerEx : public EventCustom {
public:
    enum class EventCode : int32_t {
        // No local manifest could be loaded.
        LOCAL_MANIFEST_MISSING = 0,
        // No remote manifest URL, or its download failed (asset id "@manifest").
        MANIFEST_DOWNLOAD_FAILED = 1,
        MANIFEST_PARSE_FAILED = 2,
        VERSION_AVAILABLE = 3,
        // The remote version is the local one, or there was nothing to download.
        VERSION_CURRENT = 4,
        // Version file or manifest download progress ("@version", "@manifest"),
        // the start of an update, a new overall percentage, a finished asset,
        // the unpacking of the downloaded archives ("@unpack").
        PROGRESS = 5,
        // One asset arrived (asset id: its key).
        ASSET_DONE = 6,
        // One asset failed (asset id: its key; the downloader's message and codes).
        ASSET_FAILED = 7,
        UPDATE_DONE = 8,
        UPDATE_INCOMPLETE = 9,
        // A compressed asset could not be unpacked.
        UNZIP_FAILED = 10,
    };

    // The message of UNZIP_FAILED is this text followed by the file's path.
    static constexpr const char* kUnzipFailedMessage = "Unable to decompress file ";

    // The asset id and message are taken over (pass them moved when long).
    EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, EventCode code, float percent = 0,
        float percentByFile = 0, std::string assetId = {}, std::string message = {}, int curleCode = 0,
        int curlmCode = 0);

    EventCode getEventCode() const { return _code; }
    // The sender (not retained; valid during the dispatch).
    AssetsManagerEx* getAssetsManagerEx() const { return _manager; }
    const std::string& getMessage() const { return _message; }
    const std::string& getAssetId() const { return _assetId; }
    // The transfer's library code; 0 when not set.
    int getCURLECode() const { return _curleCode; }
    // The multi-transfer library code; 0 when not set.
    int getCURLMCode() const { return _curlmCode; }
    // The manager's overall percentage when the event was sent.
    float getPercent() const { return _percent; }
    // The manager's share of finished files, in percent, when the event was sent.
    float getPercentByFile() const { return _percentByFile; }

private:
    EventCode _code;
    AssetsManagerEx* _manager;
    std::string _message;
    std::string _assetId;
    int _curleCode;
    int _curlmCode;
    float _percent;
    float _percentByFile;
};

} // namespace calyx::extension
