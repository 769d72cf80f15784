#pragma once

// The local player's queue of scores whose report failed, kept in
// "<writable>/<playerID>.storedScores.plist" (a JSON array of
// {"category", "value"}, replaced atomically) and resubmitted after the next
// successful report or authentication. Main thread only; file writes are
// serialised by a lock.

#include "plugins/services/PlayerService.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace calyx::plugin {

class PlayerModel : public std::enable_shared_from_this<PlayerModel> {
public:
    // For the player signed in now.
    PlayerModel();

    // Reads the queue file: a readable queue is resubmitted at once; a
    // missing or unreadable file (logged) gives an empty queue.
    void loadStoredScores();
    // Newest first; each leaves the queue and is reported again.
    void resubmitStoredScores();
    void writeStoredScore();
    void storeScore(const ReportedScore& score);
    // Dropped when nobody is signed in or the value is 0.
    void submitScore(const ReportedScore& score);

    const std::vector<ReportedScore>& storedScores() const { return _storedScores; }
    const std::string& storedScoresFilename() const { return _storedScoresFilename; }

private:
    std::mutex _writeLock;
    std::vector<ReportedScore> _storedScores;
    std::string _storedScoresFilename;
};

} // namespace calyx::plugin
