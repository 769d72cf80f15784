/*
 * Wraps a web view that draws nothing and only records what it is asked to do. The wrapper creates
 * its UIWebView on the first setFrame, loadUrl, loadFile or evaluateJS call. It points the view's
 * shouldStart hook back at shouldStartLoadWithRequest, which sends URLs in the script scheme to
 * onJsCallback and passes other URLs to shouldStartLoading. The view logs every load and keeps a
 * history list with a cursor. Wrapper calls other than those four do nothing until the view
 * exists.
 */
#include "engine/platform/media/UIWebViewWrapper.h"

namespace calyx {

namespace {

// The scheme of a URL: the text before its first ':', or "" when it has none.
std::string schemeOf(const std::string& url)
{
    // With "app:call?x=1" the colon is at 3, so the scheme is "app".
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

} // namespace

// ---- Web view ----------------------------------------------------------------------

void UIWebView::request(const Load& load)
{
    _loads.push_back(load);
    if (load.kind == "url" || load.kind == "file") {
        const std::string url = load.kind == "file" ? "file://" + load.content : load.content;
        // A refused URL stays in _loads but never enters the history. html and data loads never
        // enter it either.
        if (shouldStart && !shouldStart(url))
            return;
        // This drops any forward entries before appending. With history [A,B,C] and _current 0,
        // loading D leaves [A,D] with _current 1. When _current is -1 the history is emptied.
        _history.resize(static_cast<size_t>(_current + 1));
        _history.push_back(url);
        _current = static_cast<int>(_history.size()) - 1;
    }
}

bool UIWebView::navigate(const std::string& url)
{
    if (shouldStart && !shouldStart(url))
        return false;
    _history.resize(static_cast<size_t>(_current + 1));
    _history.push_back(url);
    _current = static_cast<int>(_history.size()) - 1;
    return true;
}

void UIWebView::reload()
{
    // This records a reload of the current page and leaves the history unchanged. Before any page
    // has loaded it does nothing.
    if (_current >= 0)
        _loads.push_back(Load { "reload", _history[static_cast<size_t>(_current)], "", "", "" });
}

void UIWebView::goBack()
{
    if (canGoBack())
        --_current;
}

void UIWebView::goForward()
{
    if (canGoForward())
        ++_current;
}

std::string UIWebView::currentURL() const
{
    return _current >= 0 ? _history[static_cast<size_t>(_current)] : std::string();
}

// ---- Wrapper -----------------------------------------------------------------------

std::unique_ptr<UIWebViewWrapper> UIWebViewWrapper::webViewWrapper()
{
    return std::make_unique<UIWebViewWrapper>();
}

UIWebViewWrapper::UIWebViewWrapper()
    : shouldStartLoading([](const std::string&) { return true; })
    , didFinishLoading([](const std::string&) {})
    , didFailLoading([](const std::string&) {})
{
}

UIWebViewWrapper::~UIWebViewWrapper()
{
    if (_uiWebView) {
        // The hook captures this, so it is cleared before the wrapper goes away.
        _uiWebView->shouldStart = nullptr;
        _uiWebView->setInSuperview(false);
    }
}

void UIWebViewWrapper::setupWebView()
{
    if (!_uiWebView) {
        _uiWebView = std::make_unique<UIWebView>();
        // Capturing this ties the hook to this wrapper. The wrapper cannot be copied, so the
        // capture always refers to the view's owner.
        _uiWebView->shouldStart = [this](const std::string& url) { return shouldStartLoadWithRequest(url); };
    }
    if (!_uiWebView->isInSuperview())
        _uiWebView->setInSuperview(true);
}

void UIWebViewWrapper::setVisible(bool visible)
{
    if (_uiWebView)
        _uiWebView->setHidden(!visible);
}

void UIWebViewWrapper::setFrame(float x, float y, float width, float height)
{
    setupWebView();
    const Rect frame(x, y, width, height);
    // The frame is assigned only when it differs from the current one.
    if (!_uiWebView->frame().equals(frame))
        _uiWebView->setFrame(frame);
}

void UIWebViewWrapper::loadData(
    const std::string& data, const std::string& mimeType, const std::string& encoding, const std::string& baseURL)
{
    // Unlike loadUrl, this neither creates a missing view nor queues the load for later.
    if (_uiWebView)
        _uiWebView->request({ "data", data, baseURL, mimeType, encoding });
}

void UIWebViewWrapper::loadHTMLString(const std::string& html, const std::string& baseURL)
{
    if (_uiWebView)
        _uiWebView->request({ "html", html, baseURL, "", "" });
}

void UIWebViewWrapper::loadUrl(const std::string& url)
{
    setupWebView();
    _uiWebView->request({ "url", url, "", "", "" });
}

void UIWebViewWrapper::loadFile(const std::string& path)
{
    setupWebView();
    _uiWebView->request({ "file", path, "", "", "" });
}

void UIWebViewWrapper::evaluateJS(const std::string& script)
{
    setupWebView();
    _uiWebView->evaluate(script);
}

void UIWebViewWrapper::stopLoading()
{
    if (_uiWebView)
        _uiWebView->stopLoading();
}

void UIWebViewWrapper::reload()
{
    if (_uiWebView)
        _uiWebView->reload();
}

void UIWebViewWrapper::goBack()
{
    if (_uiWebView)
        _uiWebView->goBack();
}

void UIWebViewWrapper::goForward()
{
    if (_uiWebView)
        _uiWebView->goForward();
}

bool UIWebViewWrapper::canGoBack() const
{
    return _uiWebView && _uiWebView->canGoBack();
}

bool UIWebViewWrapper::canGoForward() const
{
    return _uiWebView && _uiWebView->canGoForward();
}

void UIWebViewWrapper::setScalesPageToFit(bool scales)
{
    if (_uiWebView)
        _uiWebView->setScalesPageToFit(scales);
}

bool UIWebViewWrapper::shouldStartLoadWithRequest(const std::string& url)
{
    // An empty _jsScheme turns diversion off. A diverted URL goes only to onJsCallback and is
    // never loaded.
    if (!_jsScheme.empty() && schemeOf(url) == _jsScheme) {
        if (onJsCallback)
            onJsCallback(url);
        return false;
    }
    // An empty URL is allowed without asking shouldStartLoading.
    if (shouldStartLoading && !url.empty())
        return shouldStartLoading(url);
    return true;
}

void UIWebViewWrapper::webViewDidFinishLoad()
{
    // Before any page has loaded, this reports "".
    if (didFinishLoading && _uiWebView)
        didFinishLoading(_uiWebView->currentURL());
}

void UIWebViewWrapper::didFailLoadWithError(const std::string& failingURL)
{
    // A failure that has no URL is not reported.
    if (didFailLoading && !failingURL.empty())
        didFailLoading(failingURL);
}

} // namespace calyx
