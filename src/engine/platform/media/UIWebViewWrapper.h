#pragma once

#include "engine/math/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx {

// A web view laid over the platform view. On this platform it renders and
// fetches nothing: it records what it was asked to load, keeps a history of
// the pages it navigated to, and asks its wrapper before each navigation.
class UIWebView {
public:
    // One load request as given.
    struct Load {
        std::string kind; // "url", "file", "html", "data"
        std::string content;
        std::string baseURL;
        std::string mimeType;
        std::string encoding;
    };

    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    bool scalesPageToFit() const { return _scalesPageToFit; }
    void setScalesPageToFit(bool scales) { _scalesPageToFit = scales; }
    bool isInSuperview() const { return _inSuperview; }
    void setInSuperview(bool in) { _inSuperview = in; }

    void request(const Load& load);
    const std::vector<Load>& loads() const { return _loads; }
    const std::vector<std::string>& evaluatedScripts() const { return _scripts; }
    void evaluate(const std::string& script) { _scripts.push_back(script); }
    int stopCount() const { return _stops; }
    void stopLoading() { ++_stops; }
    void reload();
    bool canGoBack() const { return _current > 0; }
    bool canGoForward() const { return _current + 1 < static_cast<int>(_history.size()); }
    void goBack();
    void goForward();
    // The page shown, or "" before any.
    std::string currentURL() const;

    // What a link followed on the page does: asks shouldStart, then moves to
    // the page (the caller reports finish or failure).
    bool navigate(const std::string& url);

    // Set by the wrapper: asked before each navigation.
    std::function<bool(const std::string& url)> shouldStart;

private:
    Rect _frame;
    bool _hidden = false;
    bool _scalesPageToFit = false;
    bool _inSuperview = false;
    std::vector<Load> _loads;
    std::vector<std::string> _scripts;
    std::vector<std::string> _history;
    int _current = -1;
    int _stops = 0;
};

// Shows pages in a web view over the platform view and reports navigation
// through four callbacks; links with the JavaScript-interface scheme go to the
// script callback instead of loading. The web view is made by the first
// operation that needs it. Main thread only.
class UIWebViewWrapper {
public:
    static std::unique_ptr<UIWebViewWrapper> webViewWrapper();
    UIWebViewWrapper();
    ~UIWebViewWrapper();
    UIWebViewWrapper(const UIWebViewWrapper&) = delete;
    UIWebViewWrapper& operator=(const UIWebViewWrapper&) = delete;

    void setVisible(bool visible);
    void setFrame(float x, float y, float width, float height);
    void setJavascriptInterfaceScheme(const std::string& scheme) { _jsScheme = scheme; }
    // Neither makes a missing web view: before one exists they do nothing.
    void loadData(
        const std::string& data, const std::string& mimeType, const std::string& encoding, const std::string& baseURL);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadUrl(const std::string& url);
    void loadFile(const std::string& path);
    void evaluateJS(const std::string& script);
    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    void setScalesPageToFit(bool scales);

    // The web view's delegate answers.
    bool shouldStartLoadWithRequest(const std::string& url);
    void webViewDidFinishLoad();
    // failingURL: the failing URL text of the error; empty when it has none.
    void didFailLoadWithError(const std::string& failingURL);

    UIWebView* uiWebView() const { return _uiWebView.get(); }

    std::function<bool(const std::string&)> shouldStartLoading;
    std::function<void(const std::string&)> didFinishLoading;
    std::function<void(const std::string&)> didFailLoading;
    std::function<void(const std::string&)> onJsCallback;

private:
    void setupWebView();

    std::unique_ptr<UIWebView> _uiWebView;
    std::string _jsScheme;
};

} // namespace calyx
