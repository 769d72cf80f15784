#pragma once

// Conversions between engine vectors of objects and script arrays of their
// twins.

#include "engine/base/Vector.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"

#include <type_traits>

// A new array of the twins of the vector's elements, in order (undefined for
// an element whose class has no script class); null when the array cannot be
// made. A failed store ends the array early.
template <class T> JS::Value ccvector_to_jsval(JSContext* cx, const calyx::Vector<T>& items)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return JS::NullValue();
    uint32_t index = 0;
    JS::RootedValue element(cx);
    for (T item : items) {
        element.setUndefined();
        if (item) {
            if (js_proxy* proxy = js_get_or_create_proxy<std::remove_pointer_t<T>>(cx, item))
                element = proxy->obj ? JS::ObjectValue(*proxy->obj.get()) : JS::NullValue();
        }
        if (!JS_SetElement(cx, array, index++, element))
            break;
    }
    return JS::ObjectValue(*array);
}

// Appends to `out` the engine objects behind the linked elements of a script
// array (retaining each); elements that are not linked, or whose engine object
// is not a T, are skipped. False when the value is not an array, and when it
// is longer than the engine takes (refused and raised by arrayLength).
template <class T> bool jsval_to_ccvector(JSContext* cx, JS::HandleValue value, calyx::Vector<T>* out)
{
    if (!value.isObject())
        return false;
    JS::RootedObject array(cx, &value.toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx, array, &isArray) || !isArray)
        return false;
    uint32_t length = 0;
    if (!calyx::script::conversions::arrayLength(cx, array, &length, "jsval_to_ccvector"))
        return false;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, array, i, &element) || !element.isObject())
            continue;
        js_proxy* proxy = js_proxy_find_by_jsobject(&element.toObject());
        if (!proxy || !proxy->ref)
            continue;
        // An element of another class is skipped like an unlinked one.
        if (T item = dynamic_cast<T>(proxy->ref))
            out->pushBack(item);
    }
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    return true;
}
