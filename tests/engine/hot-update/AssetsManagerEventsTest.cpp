/*
 * Tests the hot-update event and its listener. One test builds events directly and checks every
 * accessor, the defaults of the short constructor and the numeric order of the codes. The fixture
 * gives each test a fresh enabled dispatcher and its own autorelease pool. Listeners are created
 * for two fixed manager addresses and record "tag:code" strings, and events are sent under the
 * name `listenerIdFor` gives a manager, so the tests can check which listeners heard which events.
 */
#include "engine/hot-update/EventAssetsManagerEx.h"
#include "engine/hot-update/EventListenerAssetsManagerEx.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using calyx::AutoreleasePool;
using calyx::EventCustom;
using calyx::EventDispatcher;
using calyx::extension::AssetsManagerEx;
using calyx::extension::EventAssetsManagerEx;
using calyx::extension::EventListenerAssetsManagerEx;

namespace {

using Code = EventAssetsManagerEx::EventCode;

// Stand-ins for two managers: the events and listeners only compare their
// addresses and never look inside.
alignas(16) char managerA[16];
alignas(16) char managerB[16];
AssetsManagerEx* const kManagerA = reinterpret_cast<AssetsManagerEx*>(managerA);
AssetsManagerEx* const kManagerB = reinterpret_cast<AssetsManagerEx*>(managerB);

TEST(EventAssetsManagerEx, CarriesItsFieldsAndTheCodesScriptsSee)
{
    // The long constructor takes the percent, the percent by file, the asset id, the message and
    // the two curl codes, in the order the getters below check them.
    EventAssetsManagerEx full(EventListenerAssetsManagerEx::listenerIdFor(kManagerA), kManagerA, Code::ASSET_FAILED,
        40.5f, 25.0f, "img/a.png", "Couldn't connect", 7, 3);
    EXPECT_EQ(full.getEventName(), EventListenerAssetsManagerEx::listenerIdFor(kManagerA));
    EXPECT_EQ(full.getAssetsManagerEx(), kManagerA);
    EXPECT_EQ(full.getEventCode(), Code::ASSET_FAILED);
    EXPECT_FLOAT_EQ(full.getPercent(), 40.5f);
    EXPECT_FLOAT_EQ(full.getPercentByFile(), 25.0f);
    EXPECT_EQ(full.getAssetId(), "img/a.png");
    EXPECT_EQ(full.getMessage(), "Couldn't connect");
    EXPECT_EQ(full.getCURLECode(), 7);
    EXPECT_EQ(full.getCURLMCode(), 3);

    // The three-argument form leaves the asset id and message empty and both curl codes at 0.
    EventAssetsManagerEx bare("name", kManagerB, Code::UPDATE_DONE);
    EXPECT_EQ(bare.getAssetId(), "");
    EXPECT_EQ(bare.getMessage(), "");
    EXPECT_EQ(bare.getCURLECode(), 0);
    EXPECT_EQ(bare.getCURLMCode(), 0);

    // Scripts compare the codes as numbers.
    const Code codes[] = { Code::LOCAL_MANIFEST_MISSING, Code::MANIFEST_DOWNLOAD_FAILED, Code::MANIFEST_PARSE_FAILED,
        Code::VERSION_AVAILABLE, Code::VERSION_CURRENT, Code::PROGRESS, Code::ASSET_DONE, Code::ASSET_FAILED,
        Code::UPDATE_DONE, Code::UPDATE_INCOMPLETE, Code::UNZIP_FAILED };
    // The i-th listed code must equal i. So PROGRESS is 5, UPDATE_DONE is 8 and UNZIP_FAILED is
    // 10, the numbers the recorder writes in the tests below.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(static_cast<int>(codes[i]), i);
    EXPECT_STREQ(EventAssetsManagerEx::kUnzipFailedMessage, "Unable to decompress file ");
}

class AssetsManagerListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // Listeners leave the dispatcher first, then the pool holding the autoreleased objects is
        // drained, and last the dispatcher made in SetUp is released.
        dispatcher->removeAllEventListeners();
        pool.clear();
        dispatcher->release();
    }

    // The listener's callback records (listener tag, event or null).
    EventListenerAssetsManagerEx::Callback recorder(const std::string& tag)
    {
        // The tag is captured by value, so the callback stays valid after `recorder` returns. A
        // PROGRESS event heard by tag "a" records "a:5"; an event that reaches the callback as
        // null records "a:null".
        return [this, tag](EventAssetsManagerEx* event) {
            heard.push_back(tag + ":" + (event ? std::to_string(static_cast<int>(event->getEventCode())) : "null"));
        };
    }

    void send(AssetsManagerEx* manager, Code code)
    {
        // The event is named after its manager's listener id, so only listeners made for that
        // manager match it.
        EventAssetsManagerEx event(EventListenerAssetsManagerEx::listenerIdFor(manager), manager, code);
        dispatcher->dispatchEvent(&event);
    }

    AutoreleasePool pool { "assets manager listener test" };
    EventDispatcher* dispatcher = nullptr;
    std::vector<std::string> heard;
};

TEST_F(AssetsManagerListenerTest, EachManagerReachesOnlyItsOwnListenersAndClones)
{
    auto* a = EventListenerAssetsManagerEx::create(kManagerA, recorder("a"));
    auto* b = EventListenerAssetsManagerEx::create(kManagerB, recorder("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->getListenerID(), b->getListenerID());
    // `rfind` starting at position 0 returns 0 only when the id begins with LISTENER_ID.
    EXPECT_EQ(a->getListenerID().rfind(EventListenerAssetsManagerEx::LISTENER_ID, 0), 0u);
    EventListenerAssetsManagerEx* copy = a->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getListenerID(), a->getListenerID());
    EXPECT_EQ(copy->getAssetsManagerEx(), kManagerA);

    dispatcher->addEventListenerWithFixedPriority(a, 1);
    dispatcher->addEventListenerWithFixedPriority(b, 2);
    // The clone keeps a's id and manager, so it hears A's events beside a. That gives "a:5" twice
    // for A's PROGRESS, and b hears only B's UNZIP_FAILED as "b:10".
    dispatcher->addEventListenerWithFixedPriority(copy, 3);
    send(kManagerA, Code::PROGRESS);
    send(kManagerB, Code::UNZIP_FAILED);
    EXPECT_EQ(heard, (std::vector<std::string> { "a:5", "a:5", "b:10" }));
}

TEST_F(AssetsManagerListenerTest, ListenersWithoutManagerOrCallbackAreRefused)
{
    EventListenerAssetsManagerEx* noManager = EventListenerAssetsManagerEx::create(nullptr, recorder("x"));
    EventListenerAssetsManagerEx* noCallback = EventListenerAssetsManagerEx::create(kManagerA, nullptr);
    auto* unset = new EventListenerAssetsManagerEx();
    unset->autorelease();
    for (EventListenerAssetsManagerEx* listener : { noManager, noCallback, unset }) {
        ASSERT_NE(listener, nullptr);
        // A missing manager, a missing callback or neither makes `checkAvailable` false, and the
        // dispatcher then leaves the listener unregistered.
        EXPECT_FALSE(listener->checkAvailable());
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        EXPECT_FALSE(listener->isRegistered());
    }
    // Neither a null manager's event nor A's reaches anyone, since no listener was registered.
    send(nullptr, Code::PROGRESS);
    send(kManagerA, Code::PROGRESS);
    EXPECT_TRUE(heard.empty());
}

TEST_F(AssetsManagerListenerTest, AnotherCustomEventOfTheSameNameReachesTheCallbackAsNull)
{
    dispatcher->addEventListenerWithFixedPriority(EventListenerAssetsManagerEx::create(kManagerA, recorder("a")), 1);
    // A plain custom event under A's listener id still reaches a's callback, but as null; the real
    // event after it records "a:8".
    EventCustom plain(EventListenerAssetsManagerEx::listenerIdFor(kManagerA));
    dispatcher->dispatchEvent(&plain);
    send(kManagerA, Code::UPDATE_DONE);
    EXPECT_EQ(heard, (std::vector<std::string> { "a:null", "a:8" }));
}

} // namespace
