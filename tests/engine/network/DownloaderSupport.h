#pragma once

// A downloader whose reports go to a scheduler of the test's own, ticked by
// the test as the main thread would, and recorded in arrival order.

#include "engine/core/Scheduler.h"
#include "engine/network/Downloader.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {

using extension::Downloader;

// The bytes the loopback server sends for /bytes/<n>, from `start` to `end`.
inline std::string patternBytes(size_t start, size_t end)
{
    std::string bytes;
    for (size_t i = start; i < end; ++i)
        bytes.push_back(static_cast<char>(i % 251));
    return bytes;
}

struct Report {
    char kind; // 'e' error, 'p' progress, 's' success
    Downloader::Error error;
    double total = 0, downloaded = 0;
    std::string url, path, id;
};

class DownloaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = new Scheduler();
        downloader = std::make_shared<Downloader>(scheduler);
        downloader->setErrorCallback([this](const Downloader::Error& error) {
            reports.push_back({ 'e', error, 0, 0, "", "", "" });
        });
        downloader->setProgressCallback(
            [this](double total, double downloaded, const std::string& url, const std::string& id) {
                reports.push_back({ 'p', {}, total, downloaded, url, "", id });
            });
        downloader->setSuccessCallback([this](const std::string& url, const std::string& path, const std::string& id) {
            reports.push_back({ 's', {}, 0, 0, url, path, id });
        });
    }

    void TearDown() override
    {
        downloader.reset();
        scheduler->release();
    }

    // Ticks the scheduler until `done` holds (false after `limit`).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            scheduler->update(0);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Waits for a report of that kind carrying that id ("" for the batch's end).
    bool pumpUntilReport(char kind, const std::string& id)
    {
        return pumpUntil([&] { return find(kind, id) != nullptr; });
    }

    const Report* find(char kind, const std::string& id) const
    {
        for (const Report& report : reports)
            if (report.kind == kind && (kind == 'e' ? report.error.customId : report.id) == id)
                return &report;
        return nullptr;
    }

    size_t count(char kind, const std::string& id) const
    {
        size_t n = 0;
        for (const Report& report : reports)
            n += report.kind == kind && (kind == 'e' ? report.error.customId : report.id) == id;
        return n;
    }

    // Each unit's progress counts rise strictly and never exceed the total.
    void expectProgressRises(const std::string& id, double total) const
    {
        double last = -1;
        size_t seen = 0;
        for (const Report& report : reports) {
            if (report.kind != 'p' || report.id != id)
                continue;
            ++seen;
            EXPECT_GT(report.downloaded, last) << id;
            EXPECT_EQ(report.total, total) << id;
            last = report.downloaded;
        }
        EXPECT_GT(seen, 0u) << id;
        EXPECT_EQ(last, total) << id;
    }

    Scheduler* scheduler = nullptr;
    std::shared_ptr<Downloader> downloader;
    std::vector<Report> reports;
    TempDir dir;
};

} // namespace calyx::test
