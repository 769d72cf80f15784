/*
 * Releases the callback's target on destruction, copies or clears the body, and stores a
 * member-function callback while retaining its new target.
 */
#include "engine/network/HttpRequest.h"

namespace calyx::network {

HttpRequest::~HttpRequest()
{
    if (_target)
        _target->release();
}

void HttpRequest::setRequestData(const char* data, size_t size)
{
    // A null pointer or a zero size empties the body, so getRequestData then returns null.
    if (data == nullptr || size == 0) {
        _requestData.clear();
        return;
    }
    _requestData.assign(data, data + size);
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    setRetained(_target, target);
    _selector = selector;
}

} // namespace calyx::network
