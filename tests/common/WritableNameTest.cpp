// Names that climb out of the writable folder, whether a script passes them
// on from a server reply or a package's scripts give them as the alias, are
// refused by every file operation of the common library with a log line:
// nothing is written, read, downloaded or installed outside the folder.

#include "common/CommonTestSupport.h"
#include "common/PackageTestSupport.h"
#include "common/QilCommon.h"
#include "common/QilResUpdate.h"
#include "common/ScrambledFile.h"
#include "engine/rendering/Image.h"
#include "engine/scene/Node.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace calyx;
using namespace calyx::common;
using calyx::test::CommonFixture;
using calyx::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The names as a script string literal.
std::string scriptString(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\0')
            out += "\\u0000";
        else if (c == '\\' || c == '\'')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The writable folder one level down in a folder of the test's own, so that
// ".." lands somewhere the test can look.
class WritableNameTest : public CommonFixture {
protected:
    void SetUp() override
    {
        CommonFixture::SetUp();
        fs::create_directories(writablePath() + "a");
        platform::setStoragePaths({ bundle.path(), writablePath() });
        FileUtils::destroyInstance();
    }
    std::string writablePath() const { return outer.path() + "w/"; }
    // A scrambled file holding `text` at `fullPath`, wherever that is.
    void plantScrambled(const std::string& fullPath, const std::string& text)
    {
        saveScrambledFile(text.data(), "plant.o", static_cast<int32_t>(text.size()));
        fs::rename(writablePath() + "plant.o", fullPath);
    }

    TempDir outer;
};

} // namespace

TEST_F(WritableNameTest, NamesOutsideTheWritableFolderAreRefusedEverywhere)
{
    const unsigned char pixels[4] = { 255, 0, 0, 255 };
    auto* image = new Image();
    ASSERT_TRUE(image->initWithRawData(pixels, sizeof pixels, 1, 1, 8));
    ASSERT_TRUE(image->saveToFile(serverFiles->path() + "pic.png", false));
    image->release();
    QilCommon* common = QilCommon::getInstance();
    Node* node = Node::create();

    struct Case {
        std::string name;
        // Where the name leads when it is joined as it is (a zero byte cuts
        // the joined path short).
        std::string reaches;
    };
    const std::vector<Case> cases = {
        { "../up.o", outer.path() + "up.o" },
        { "a/../../up.o", outer.path() + "up.o" },
        { outer.path() + "up.o", outer.path() + "up.o" },
        { std::string("ok\0/../../up.o", 14), writablePath() + "ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scriptString(c.name));
        // A C string, or a script's string, ends at a zero byte: only the
        // operations that take the whole name can be handed one.
        const bool cString = c.name.find('\0') == std::string::npos;
        const std::string name = scriptString(c.name);
        test::LogCapture log;

        // Reading a file that is there; writing.
        if (cString) {
            plantScrambled(c.reaches, "secret");
            EXPECT_EQ(loadScrambledFile(c.name.c_str()), "");
            EXPECT_EQ(run("qil.Common.getInstance().loadFromFile(" + name + ")"), "");
            fs::remove(c.reaches);
            saveScrambledFile("x", c.name.c_str(), 1);
            run("qil.Common.getInstance().saveToFile('x', " + name + ")");
        }

        // Downloading, capturing.
        std::vector<Value> answers;
        common->downloadImage(
            server->url("/files/pic.png"), c.name, [&answers](const Value& result) { answers.push_back(result); },
            true);
        ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
        EXPECT_TRUE(answers[0].isNull());
        EXPECT_EQ(common->saveImage(node, c.name), "");

        // A package alias: a zip waiting where the alias leads is neither
        // installed at launch nor after a version check.
        const std::string zip = c.reaches + "_121.zip";
        const std::string zipReached = cString ? zip : c.reaches;
        ASSERT_TRUE(test::writeZip(zipReached, { { "main.js", "hijacked" } }));
        saveScrambledFile(c.name.data(), QilResUpdate::kAliasFile, static_cast<int32_t>(c.name.size()));
        saveScrambledFile("121", QilResUpdate::kVersionFile, 3);
        EXPECT_FALSE(QilResUpdate::getInstance()->checkLocalUpdate());
        run("qil.getConfig = function () { return " + name + "; };");
        QilResUpdate::getInstance()->updateToVersion(-1);
        EXPECT_TRUE(fs::exists(zipReached)) << "the zip was taken";
        fs::remove(zipReached);

        EXPECT_EQ(entries(outer.path()), std::vector<std::string> { "w" });
        EXPECT_EQ(entries(writablePath()), (std::vector<std::string> { "NoIsrev.o", "Saila.o", "a" }));
        EXPECT_TRUE(fs::is_empty(writablePath() + "a"));
        EXPECT_TRUE(log.contains("refused"));
    }
    EXPECT_EQ(server->requestCount("/files/pic.png"), 0);
}
