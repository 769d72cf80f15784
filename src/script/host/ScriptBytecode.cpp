/*
 * Supplies the build id that engine bytecode is tagged with, and compiles a script's source to a
 * stencil that it encodes into a byte vector for a ".jsc" file.
 */
#include "script/host/ScriptBytecode.h"

#include <string>

bool jsb_bytecode_build_id(JS::BuildIdCharVector* buildId)
{
    // Bytecode is only valid for the exact engine build that wrote it.
    static const std::string id = std::string("calyx-jsc/") + JS_GetImplementationVersion();
    // The id string is built once, on the first call; a failed append, such as running out of
    // memory, is passed back as false.
    return buildId->append(id.data(), id.size());
}

bool jsb_encode_script(JSContext* cx, const std::string& source, const char* filename, std::vector<uint8_t>* out)
{
    JS::CompileOptions options(cx);
    options.setFileAndLine(filename, 1);
    JS::SourceText<mozilla::Utf8Unit> text;
    // Borrowed: the text points into `source` without copying it, which stays valid because
    // `source` outlives this call.
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed))
        return false;
    RefPtr<JS::Stencil> stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
    if (!stencil)
        return false;
    JS::TranscodeBuffer buffer;
    if (JS::EncodeStencil(cx, stencil, buffer) != JS::TranscodeResult::Ok)
        return false;
    // The caller's vector is changed only on success.
    out->assign(buffer.begin(), buffer.end());
    return true;
}
