// The hot update's journal of download states as a resumed update meets it:
// the input is a journal file left by an earlier run, whole, cut short or
// damaged anywhere. It is applied to the states of a manifest of kAssets
// assets, then three changes are appended and it is applied again. Beyond
// not crashing:
// - only whole records that check are applied, each a known state of an
//   asset the manifest has, and never more than the file holds;
// - an append goes after the last whole record (a damaged tail is dropped,
//   a journal of another manifest started again), so the journal then reads
//   as before with the three changes after it: every one of them applied,
//   last, unless the journal stopped before its end at a record naming an
//   asset the manifest does not have (the same place both times).
#include "FuzzSupport.h"
#include "ScratchFolder.h"
#include "engine/hot-update/StateJournal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace journal = calyx::extension::journal;
using calyx::fuzz::require;

namespace {

constexpr size_t kAssets = 64;
// The seeds' journals are written for this manifest (MakeCorpus.cpp).
constexpr uint64_t kIdentity = 0x5EED5EED0A55E75ull;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kRecordBytes = 8;
constexpr uint8_t kDone = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = calyx::fuzz::scratchFolder("journal") + "project.manifest.temp.journal";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::vector<uint8_t> states(kAssets, 0);
    const size_t applied = journal::apply(path, kIdentity, states);
    require(applied <= (size > kHeaderBytes ? (size - kHeaderBytes) / kRecordBytes : 0));
    for (uint8_t state : states)
        require(state <= kDone);

    const std::vector<journal::Change> changes { { 3, 1 }, { static_cast<uint32_t>(kAssets - 1), kDone }, { 3, 2 } };
    require(journal::append(path, kIdentity, changes));
    std::vector<uint8_t> again(kAssets, 0);
    const size_t reread = journal::apply(path, kIdentity, again);
    require(reread == applied || reread == applied + changes.size());
    if (reread == applied + changes.size()) {
        require(again[3] == 2 && again[kAssets - 1] == kDone);
        for (size_t i = 0; i < kAssets; ++i)
            require(i == 3 || i == kAssets - 1 || again[i] == states[i]);
    } else {
        require(again == states);
    }
    return 0;
}
