/*
 * Keeps the local player's failed score reports in a JSON file named after the player, reloads it
 * and sends its scores again. submitScore reports one score; the completion puts it back in the
 * queue on failure and resends the whole queue on success. Resending moves the queue out, reports
 * each entry newest first and rewrites the file with whatever the queue then holds. The completion
 * holds only a weak pointer, so the model must be owned by a shared_ptr, and a completion arriving
 * after the model is released does nothing.
 */
#include "plugins/gamecenter/PlayerModel.h"

#include "engine/platform/files/AtomicFile.h"
#include "engine/platform/files/RegularFile.h"
#include "engine/platform/files/StoragePaths.h"
#include "plugins/PlatformRuntime.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace calyx::plugin {

namespace {

// A queue of scores waiting to be sent is small; one far larger is not read.
constexpr size_t kMaxStoredScoresSize = 16 * 1024 * 1024;

} // namespace

// The filename is fixed from the player signed in at construction; a different player needs a new
// model.
PlayerModel::PlayerModel()
    : _storedScoresFilename(platform::documentsPath() + PlayerService::playerID() + ".storedScores.plist")
{
}

void PlayerModel::loadStoredScores()
{
    // Cleared first, so every early return below leaves an empty queue.
    _storedScores.clear();
    std::string text;
    std::string why;
    switch (platform::readRegularFile(_storedScoresFilename, kMaxStoredScoresSize, text, &why)) {
    case platform::FileCheck::Missing:
        return;
    // A file that is not regular or is over 16 MiB is passed to setAside with the reason.
    case platform::FileCheck::NotRegular:
    case platform::FileCheck::TooLarge:
        platform::setAside(_storedScoresFilename, "Game Center", why, "starting with an empty queue");
        return;
    // A failed read is only logged; the file stays where it is.
    case platform::FileCheck::Failed:
        platformLog("Stored scores in %s %s; starting with an empty queue", _storedScoresFilename.c_str(), why.c_str());
        return;
    case platform::FileCheck::Opened:
        break;
    }
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    // Invalid JSON or a top level other than an array drops the whole queue.
    if (document.HasParseError() || !document.IsArray()) {
        platformLog("Stored scores in %s are unreadable; starting with an empty queue", _storedScoresFilename.c_str());
        return;
    }
    for (const auto& entry : document.GetArray()) {
        // Each entry needs a string "category" and an int64 "value"; {"value": 1.5} is skipped
        // while the other entries are kept.
        if (!entry.IsObject() || !entry.HasMember("category") || !entry["category"].IsString()
            || !entry.HasMember("value") || !entry["value"].IsInt64()) {
            platformLog("A stored score in %s is malformed and is skipped", _storedScoresFilename.c_str());
            continue;
        }
        _storedScores.push_back({ entry["category"].GetString(), entry["value"].GetInt64(), false });
    }
    resubmitStoredScores();
}

void PlayerModel::resubmitStoredScores()
{
    // The queue moves into a local copy, and the member is cleared because a moved-from vector's
    // contents are unspecified.
    std::vector<ReportedScore> queue = std::move(_storedScores);
    _storedScores.clear();
    // Reverse order sends the newest first: a queue [a, b, c] is reported as c, b, a.
    for (auto it = queue.rbegin(); it != queue.rend(); ++it)
        submitScore(*it);
    writeStoredScore();
}

void PlayerModel::writeStoredScore()
{
    // The lock only serialises building and writing the file; the queue itself is not guarded.
    std::lock_guard<std::mutex> lock(_writeLock);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (const ReportedScore& score : _storedScores) {
        writer.StartObject();
        writer.Key("category");
        writer.String(score.category.c_str(), static_cast<rapidjson::SizeType>(score.category.size()));
        writer.Key("value");
        writer.Int64(score.value);
        writer.EndObject();
    }
    writer.EndArray();
    // A failed write is logged by the writer and otherwise ignored: the queue stays in memory.
    platform::writeFileAtomically(_storedScoresFilename, std::string_view(buffer.GetString(), buffer.GetSize()));
}

void PlayerModel::storeScore(const ReportedScore& score)
{
    // New entries go to the end, which resubmitStoredScores reads first.
    _storedScores.push_back(score);
    writeStoredScore();
}

void PlayerModel::submitScore(const ReportedScore& score)
{
    // Returns without a completion, so such a score is neither reported nor stored.
    if (!PlayerService::isAuthenticated() || score.value == 0)
        return;
    // The score is captured by value, so it outlives the caller's copy.
    PlayerService::reportScore(score, [weak = weak_from_this(), score](const PlayerServiceError& error) {
        auto model = weak.lock();
        if (!model)
            return;
        // Any error puts this one score back in the queue; success triggers a resend of the whole
        // queue.
        if (error.any())
            model->storeScore(score);
        else
            model->resubmitStoredScores();
    });
}

} // namespace calyx::plugin
