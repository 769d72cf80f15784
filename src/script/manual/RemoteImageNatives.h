#pragma once

// jsb.loadRemoteImg(url, callback): downloads an image on the downloader's
// worker thread and, back on the main thread, adds it to the texture cache
// under the URL and calls callback(true, texture); callback(false) when the
// transfer fails, and callback(false, null) when the bytes are no image the
// engine decodes or exceed 32 MiB. The callback runs with the global object
// as `this`, never before the native returned. Main thread only.

#include "script/host/ScriptEngineHeaders.h"

bool js_load_remote_image(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "loadRemoteImg" on the global object "jsb" (made when absent).
void jsb_register_remote_image_natives(JSContext* cx, JS::HandleObject global);
