#pragma once
// A test suite over a director drawing into a Width x Height GL context, with
// a temporary folder first in the search paths and the resolution scale 1,
// reading ".ccbi" bytes through fresh readers.
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/platform/files/FileUtils.h"
#include "support/DirectorFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace calyx::test {

inline std::shared_ptr<Data> dataOf(const std::string& bytes)
{
    auto data = std::make_shared<Data>();
    data->copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
    return data;
}

template <int Width, int Height> class ReaderTest : public DirectorFixture<Width, Height> {
protected:
    void SetUp() override
    {
        DirectorFixture<Width, Height>::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        calyxbuilder::CCBReader::setResolutionScale(1.0f);
        savedPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(dir.path(), true);
    }
    void TearDown() override
    {
        calyxbuilder::CCBReader::setResolutionScale(1.0f);
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        DirectorFixture<Width, Height>::TearDown();
    }

    // Reads bytes through a fresh reader kept for the test (the shared
    // library unless one is given).
    Node* read(
        const std::string& bytes, Size parent = Size(100, 50), calyxbuilder::NodeLoaderLibrary* library = nullptr)
    {
        reader = new calyxbuilder::CCBReader(library ? library : calyxbuilder::NodeLoaderLibrary::getInstance());
        reader->autorelease();
        return reader->readNodeGraphFromData(dataOf(bytes), nullptr, parent);
    }

    TempDir dir;
    calyxbuilder::CCBReader* reader = nullptr;
    std::vector<std::string> savedPaths;
};

} // namespace calyx::test
