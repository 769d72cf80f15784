#pragma once

#include <string>

namespace calyx {

// The engine-side application: the launch hook and the life-cycle messages.
class ApplicationProtocol {
public:
    // Destroys the script engine holder, then the autorelease pool stack.
    virtual ~ApplicationProtocol();

    // The launch hook; false keeps the display link from starting.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // Frame interval of the display link, in seconds.
    virtual void setAnimationInterval(double interval) = 0;
    virtual void reservedHook() { }
    // Language number of the user's first preferred language.
    virtual int getCurrentLanguage() = 0;
    // Its two-letter code, in a buffer the next call overwrites.
    virtual const char* getCurrentLanguageCode() = 0;
    virtual int getTargetPlatform() = 0;
    virtual bool openURL(const std::string& url) = 0;
};

// Languages by number.
enum class LanguageType : int {
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
};

// Target platforms by number.
constexpr int kTargetIphone = 4;
constexpr int kTargetIpad = 5;

// The application object of this platform. One exists at a time; the
// constructor registers it and the destructor forgets it.
class Application : public ApplicationProtocol {
public:
    Application();
    ~Application() override;

    static Application* getInstance();

    // Runs the launch hook; when it answers true, starts the display link.
    // Answers 0.
    int run();

    void setAnimationInterval(double interval) override;
    int getCurrentLanguage() override;
    const char* getCurrentLanguageCode() override;
    // 5 on a pad, else 4 (from the device profile).
    int getTargetPlatform() override;
    // A URL without a scheme answers false; otherwise the URL handler
    // (xdg-open when present) is asked.
    bool openURL(const std::string& url) override;
    virtual void onScreenSizeChanged(int width, int height);

    // The language number of a language identifier ("zh-Hans" gives 1).
    static int languageNumberFor(const std::string& code);

    // Replaces how URLs are opened (null restores the default).
    using UrlHandler = bool (*)(const std::string& url);
    static void setUrlHandler(UrlHandler handler);

private:
    static Application* s_sharedApplication;
};

} // namespace calyx
