/*
 * Drives the iOS video view wrapper and the web view wrapper through their public calls, and
 * checks what reaches the underlying player or web view and what comes back through the owner's
 * events or the wrapper's callbacks. The video test needs a player from setURL before play, frame
 * or scaling calls have any effect, and it reads the owner's event list as a record of the order
 * of those calls. The web test needs a URL load to create the web view. It also sets the script
 * scheme and callbacks before navigating, so that each navigation result can be traced into the
 * log.
 */
#include "engine/platform/media/UIVideoViewWrapperIos.h"
#include "engine/platform/media/UIWebViewWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

// Owner that stores every event code the wrapper reports, in arrival order, so the whole sequence
// can be compared at once.
class EventLog : public VideoPlayer {
public:
    void onPlayEvent(int event) override { events.push_back(event); }
    std::vector<int> events;
};

TEST(VideoViewWrapperTest, PlayEventsFollowThePlayerStates)
{
    // The owner is declared first so it outlives the wrapper that reports to it.
    EventLog owner;
    UIVideoViewWrapperIos video(&owner);
    video.play(); // no player yet: nothing
    // A first argument of 1 gives a streaming source. The file source with 0 is checked further
    // down.
    video.setURL(1, "http://127.0.0.1/movie.mp4");
    MoviePlayerController* player = video.moviePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->sourceType(), MoviePlayerController::kSourceStreaming);
    EXPECT_EQ(player->scalingMode(), MoviePlayerController::kScalingFill);
    EXPECT_FALSE(player->allowsAirPlay());

    video.play();
    // Playing before any setFrame leaves the player's view with zero width. The frame is applied
    // only when setFrame comes.
    EXPECT_EQ(player->viewFrame().size.width, 0.0f) << "no frame yet";
    video.setFrame(10, 20, 300, 200);
    EXPECT_EQ(player->viewFrame().size.width, 300.0f);
    video.resume(); // playing, not paused: nothing
    video.pause();
    video.resume();
    player->finishPlayback(); // the movie ends while playing
    video.stop(); // stopped, and the finished notice sends nothing more
    // One code per state change, in call order: play 0, pause 1, resume 0, the finished playback
    // 3, stop 2. The first play and the resume while playing add nothing.
    EXPECT_EQ(owner.events, (std::vector<int> { 0, 1, 0, 3, 2 }));

    video.setKeepRatioEnabled(true);
    // Keeping the ratio switches the player from fill to aspect-fit scaling.
    EXPECT_EQ(player->scalingMode(), MoviePlayerController::kScalingAspectFit);
    video.setFullScreenEnabled(true);
    EXPECT_TRUE(video.isFullScreenEnabled());
    video.setVisible(false);
    EXPECT_TRUE(player->isViewHidden());

    // A new source replaces the player without events from the old one.
    owner.events.clear();
    video.setURL(0, "movie.mp4");
    EXPECT_EQ(video.moviePlayer()->sourceType(), MoviePlayerController::kSourceFile);
    // The replacement player takes the aspect-fit mode set on the earlier one.
    EXPECT_EQ(video.moviePlayer()->scalingMode(), MoviePlayerController::kScalingAspectFit);
    EXPECT_TRUE(owner.events.empty());
}

TEST(WebViewWrapperTest, NavigationCallbacksAndScriptScheme)
{
    auto web = UIWebViewWrapper::webViewWrapper();
    // Before any URL load there is no web view, so the HTML string is dropped rather than queued.
    web->loadHTMLString("<p>hi</p>", ""); // no web view yet: dropped
    EXPECT_EQ(web->uiWebView(), nullptr);

    std::vector<std::string> log;
    web->setJavascriptInterfaceScheme("calyx");
    web->onJsCallback = [&log](const std::string& url) { log.push_back("js " + url); };
    web->didFinishLoading = [&log](const std::string& url) { log.push_back("finished " + url); };
    web->didFailLoading = [&log](const std::string& url) { log.push_back("failed " + url); };

    web->loadUrl("http://127.0.0.1/a");
    ASSERT_NE(web->uiWebView(), nullptr);
    web->webViewDidFinishLoad();
    // A URL in the script scheme is handed to onJsCallback and refused as a navigation, so the
    // current URL stays on the page loaded before.
    EXPECT_FALSE(web->uiWebView()->navigate("calyx://ping?x=1"));
    EXPECT_EQ(web->uiWebView()->currentURL(), "http://127.0.0.1/a");
    EXPECT_TRUE(web->uiWebView()->navigate("http://127.0.0.1/b"));
    EXPECT_TRUE(web->canGoBack());
    // A failure with an empty URL produces no "failed" entry, and only the second call is logged.
    web->didFailLoadWithError(""); // no failing URL: not reported
    web->didFailLoadWithError("http://127.0.0.1/b");

    web->shouldStartLoading = [](const std::string& url) { return url.find("blocked") == std::string::npos; };
    // When shouldStartLoading returns false, the navigation is refused and nothing is logged for
    // it.
    EXPECT_FALSE(web->uiWebView()->navigate("http://127.0.0.1/blocked"));
    web->goBack();
    EXPECT_EQ(web->uiWebView()->currentURL(), "http://127.0.0.1/a");
    EXPECT_TRUE(web->canGoForward());

    // Exactly three entries: the refused "blocked" load and the goBack add none.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "finished http://127.0.0.1/a", "js calyx://ping?x=1", "failed http://127.0.0.1/b" }));

    web->setFrame(1, 2, 30, 40);
    web->setVisible(false);
    web->evaluateJS("f()");
    EXPECT_TRUE(web->uiWebView()->isHidden());
    // The frame height 40 comes from the fourth setFrame argument.
    EXPECT_EQ(web->uiWebView()->frame().size.height, 40.0f);
    EXPECT_EQ(web->uiWebView()->evaluatedScripts(), (std::vector<std::string> { "f()" }));
}

} // namespace
} // namespace calyx::test
