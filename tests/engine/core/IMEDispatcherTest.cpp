#include "engine/core/IMEDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using calyx::IMEDelegate;
using calyx::IMEDispatcher;
using calyx::KeyboardNotificationInfo;

namespace {

// A delegate that answers as told and writes what reaches it into a shared log.
class Recorder : public IMEDelegate {
public:
    Recorder(std::string name, std::vector<std::string>& log, bool canAttach = true, bool canDetach = true)
        : attachable(canAttach)
        , detachable(canDetach)
        , _name(std::move(name))
        , _log(log)
    {
    }

    bool attachable;
    bool detachable;
    // Run inside keyboardWillShow (to change the list mid-walk).
    std::function<void()> onWillShow;

protected:
    bool canAttachWithIME() override { return attachable; }
    bool canDetachWithIME() override { return detachable; }
    void didAttachWithIME() override { _log.push_back(_name + " attached"); }
    void didDetachWithIME() override { _log.push_back(_name + " detached"); }
    void insertText(const char* text, size_t len) override
    {
        _log.push_back(_name + " text " + std::string(text, len));
    }
    void deleteBackward() override { _log.push_back(_name + " delete"); }
    void keyboardWillShow(KeyboardNotificationInfo& info) override
    {
        _log.push_back(_name + " willShow " + std::to_string(static_cast<int>(info.end.size.height)));
        if (onWillShow) {
            onWillShow();
        }
    }
    void keyboardDidHide(KeyboardNotificationInfo&) override { _log.push_back(_name + " didHide"); }

private:
    std::string _name;
    std::vector<std::string>& _log;
};

// Keeps every default answer.
class Plain : public IMEDelegate { };

using Log = std::vector<std::string>;

IMEDispatcher* ime()
{
    return IMEDispatcher::getInstance();
}

TEST(IMEDispatcherTest, DefaultDelegateNeverAttachesAndTextGoesNowhere)
{
    Plain plain;
    EXPECT_FALSE(plain.attachWithIME());
    EXPECT_EQ(ime()->getAttachedDelegate(), nullptr);
    ime()->dispatchInsertText("abc", 3); // nothing to receive it, nothing to crash
    EXPECT_FALSE(plain.detachWithIME());
}

TEST(IMEDispatcherTest, AttachTextAndHandOverFollowTheCanAnswers)
{
    Log log;
    Recorder a("A", log, true, false);
    Recorder b("B", log, true, true);

    ASSERT_TRUE(a.attachWithIME());
    // A will not let go: B is refused, A keeps the text.
    EXPECT_FALSE(b.attachWithIME());
    ime()->dispatchInsertText("hi!", 2);
    ime()->dispatchDeleteBackward();
    // Neither a null text nor an empty one reaches anybody.
    ime()->dispatchInsertText(nullptr, 4);
    ime()->dispatchInsertText("x", 0);
    EXPECT_FALSE(a.detachWithIME());
    EXPECT_FALSE(b.detachWithIME()); // not the attached one

    a.detachable = true;
    ASSERT_TRUE(b.attachWithIME());
    ime()->dispatchInsertText("ok", 2);
    EXPECT_EQ(ime()->getAttachedDelegate(), &b);

    // Attaching the attached delegate again goes through detach and attach.
    ASSERT_TRUE(b.attachWithIME());
    ASSERT_TRUE(b.detachWithIME());
    EXPECT_EQ(ime()->getAttachedDelegate(), nullptr);

    EXPECT_EQ(log,
        (Log { "A attached", "A text hi", "A delete", "A detached", "B attached", "B text ok", "B detached",
            "B attached", "B detached" }));
}

TEST(IMEDispatcherTest, RefusalsLeaveTheAttachedDelegateInPlace)
{
    Log log;
    Recorder a("A", log);
    Recorder shy("S", log, false, true);
    ASSERT_TRUE(a.attachWithIME());
    EXPECT_FALSE(shy.attachWithIME()); // A would let go, but S does not accept
    EXPECT_FALSE(ime()->attachDelegate(nullptr));
    EXPECT_FALSE(ime()->detachDelegate(nullptr));

    // An unregistered delegate cannot attach.
    Recorder gone("G", log);
    ime()->removeDelegate(&gone);
    EXPECT_FALSE(gone.attachWithIME());
    ime()->addDelegate(&gone); // destructor unregisters it again

    EXPECT_EQ(ime()->getAttachedDelegate(), &a);
    EXPECT_EQ(log, (Log { "A attached" }));
    ASSERT_TRUE(a.detachWithIME());
}

TEST(IMEDispatcherTest, DestroyingTheAttachedDelegateDetachesSilently)
{
    Log log;
    {
        Recorder a("A", log);
        ASSERT_TRUE(a.attachWithIME());
    }
    EXPECT_EQ(ime()->getAttachedDelegate(), nullptr);
    ime()->dispatchInsertText("lost", 4);
    ime()->dispatchDeleteBackward();
    EXPECT_EQ(log, (Log { "A attached" }));

    // A newcomer attaches without anyone to detach.
    Recorder b("B", log);
    ASSERT_TRUE(b.attachWithIME());
    EXPECT_EQ(log, (Log { "A attached", "B attached" }));
    ASSERT_TRUE(b.detachWithIME());
}

TEST(IMEDispatcherTest, KeyboardNotificationsReachEveryDelegateNewestFirst)
{
    Log log;
    Recorder first("1", log);
    Recorder second("2", log);
    auto third = std::make_unique<Recorder>("3", log);
    ASSERT_TRUE(first.attachWithIME());
    log.clear();

    KeyboardNotificationInfo info;
    info.end = calyx::Rect(0, 0, 320, 216);
    info.duration = 0.25f;
    ime()->dispatchKeyboardWillShow(info);
    ime()->dispatchKeyboardDidHide(info);
    EXPECT_EQ(
        log, (Log { "3 willShow 216", "2 willShow 216", "1 willShow 216", "3 didHide", "2 didHide", "1 didHide" }));

    // The newest delegate destroys the next one in line while it is
    // notified: that one is skipped, the rest still hear about it.
    log.clear();
    Recorder newest("N", log);
    newest.onWillShow = [&] { third.reset(); };
    ime()->dispatchKeyboardWillShow(info);
    EXPECT_EQ(log, (Log { "N willShow 216", "2 willShow 216", "1 willShow 216" }));
    ASSERT_TRUE(first.detachWithIME());
}

} // namespace
