/*
 * Implements the platform application object. Run starts the display link through the director
 * caller only when the launch hook answers true. Language queries read the first preferred
 * language from the device profile and map its prefix to a number. URLs with a valid scheme go to
 * an installable handler or, by default, to xdg-open, which is spawned as a child process and
 * reaped on a detached thread. One static pointer tracks the live instance.
 */
#include "engine/core/view/Application.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/platform/device/DeviceProfile.h"

#include <cctype>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace calyx {

namespace {

// Null selects the default opener; set by setUrlHandler and read by openURL.
Application::UrlHandler g_urlHandler = nullptr;

// A URL needs a scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool hasScheme(const std::string& url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (size_t i = 1; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c == ':')
            return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool openWithDesktop(const std::string& url)
{
    pid_t pid = 0;
    // The URL starts with a letter, so the opener cannot take it for an option.
    std::string program = "xdg-open";
    std::string argument = url;
    // posix_spawnp takes mutable char* arguments, hence the local strings whose non-const data()
    // is passed.
    char* argv[] = { program.data(), argument.data(), nullptr };
    // posix_spawnp searches PATH for the program; a nonzero result means no child exists, so
    // nothing is left to reap.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        logMessage("cannot open %s: xdg-open is not available", url.c_str());
        return false;
    }
    // Reaped in the background so the opener never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace

ApplicationProtocol::~ApplicationProtocol()
{
    ScriptEngineManager::destroyInstance();
    AutoreleasePoolStack::destroyInstance();
}

Application* Application::s_sharedApplication = nullptr;

Application::Application()
{
    s_sharedApplication = this;
}

Application::~Application()
{
    // Only the registered instance clears the pointer, so destroying an older object after a newer
    // one was constructed keeps the newer one registered.
    if (s_sharedApplication == this)
        s_sharedApplication = nullptr;
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    if (applicationDidFinishLaunching())
        CCDirectorCaller::sharedDirectorCaller()->startMainLoop();
    return 0;
}

void Application::setAnimationInterval(double interval)
{
    CCDirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

const char* Application::getCurrentLanguageCode()
{
    // Static storage lets the returned pointer outlive the call; each call rewrites it, and the
    // third byte stays zero as the terminator.
    static char code[3] = { 0, 0, 0 };
    const auto& languages = platform::deviceProfile().preferredLanguages;
    code[0] = code[1] = code[2] = 0;
    if (!languages.empty()) {
        const std::string& identifier = languages.front();
        for (size_t i = 0; i < 2 && i < identifier.size(); ++i) {
            const char c = identifier[i];
            // Stops at a separator or a non-ASCII byte, so "e-US" yields "e".
            if (c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80)
                break;
            code[i] = c;
        }
    }
    return code;
}

int Application::languageNumberFor(const std::string& code)
{
    static const char* const kCodes[]
        = { "zh", "en", "fr", "it", "de", "es", "nl", "ru", "ko", "ja", "hu", "pt", "ar", "nb", "pl" };
    // Parallel to kCodes: "zh" maps to 1 and "en" to 0, matching LanguageType; a code not listed
    // also gives 0.
    static const int kNumbers[] = { 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
    // Cuts at the first '-' or '_', so "pt_BR" becomes "pt" and gives 11; with no separator, npos
    // keeps the whole string.
    const std::string language = code.substr(0, code.find_first_of("-_"));
    for (size_t i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i) {
        if (language == kCodes[i])
            return kNumbers[i];
    }
    return 0;
}

int Application::getCurrentLanguage()
{
    return languageNumberFor(getCurrentLanguageCode());
}

int Application::getTargetPlatform()
{
    return platform::deviceProfile().idiom == platform::DeviceProfile::Idiom::Pad ? kTargetIpad : kTargetIphone;
}

bool Application::openURL(const std::string& url)
{
    if (!hasScheme(url))
        return false;
    // The scheme check runs before either opener, so a handler never sees a URL without a scheme.
    return g_urlHandler ? g_urlHandler(url) : openWithDesktop(url);
}

void Application::onScreenSizeChanged(int, int) { }

void Application::setUrlHandler(UrlHandler handler)
{
    g_urlHandler = handler;
}

} // namespace calyx
