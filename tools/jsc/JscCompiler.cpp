// calyx-jsc INPUT.js [OUTPUT.jsc]
//
// Compiles a script with the engine the player embeds and writes its bytecode
// (by default beside the input, with the extension ".jsc"). The bytecode only
// runs on that exact engine build; the player falls back to the source
// otherwise. Exit status: 0 written, 1 the script or the output failed,
// 2 usage.

#include "engine/platform/files/AtomicFile.h"
#include "script/host/ScriptBytecode.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Class of the compile-only global: the engine's default global class ops and no other hooks.
const JSClass kGlobalClass = { "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr };

// "dir/a.js" gives "dir/a.jsc". In "dir.v/run" the last dot comes before the name, so the result
// is "dir.v/run.jsc". In ".hidden" the dot is at the name's start, so the result is ".hidden.jsc".
std::string defaultOutput(const std::string& input)
{
    const size_t slash = input.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.rfind('.');
    const std::string stem = dot == std::string::npos || dot <= nameStart ? input : input.substr(0, dot);
    return stem + ".jsc";
}

void printPendingError(JSContext* cx, const std::string& input)
{
    // No pending exception means the encoding failed without an engine error to show.
    if (!JS_IsExceptionPending(cx)) {
        std::fprintf(stderr, "calyx-jsc: %s: could not be encoded\n", input.c_str());
        return;
    }
    JS::ExceptionStack stack(cx);
    if (!JS::StealPendingExceptionStack(cx, &stack)) {
        std::fprintf(stderr, "calyx-jsc: %s: compile error\n", input.c_str());
        return;
    }
    JS::ErrorReportBuilder report(cx);
    // NoSideEffects builds the report without running script code, such as a thrown object's
    // toString.
    if (report.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects) && report.report()) {
        JSErrorReport* r = report.report();
        // The report's own filename is preferred, because it is the name passed to the encoder,
        // which is the input path here.
        std::fprintf(stderr, "calyx-jsc: %s:%u:%u: %s\n", r->filename ? r->filename : input.c_str(), r->lineno,
            r->column, r->message().c_str() ? r->message().c_str() : "error");
    } else {
        std::fprintf(stderr, "calyx-jsc: %s: compile error\n", input.c_str());
    }
}

int compile(const std::string& input, const std::string& output)
{
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "calyx-jsc: cannot read %s\n", input.c_str());
        return 1;
    }
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
    if (!cx || !JS::InitSelfHostedCode(cx)) {
        std::fprintf(stderr, "calyx-jsc: the script engine could not be started\n");
        return 1;
    }
    // The inner block ends the rooted global and the realm before JS_DestroyContext. Both must go
    // before their context does.
    int status = 0;
    {
        JS::RealmOptions options;
        JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (!global) {
            std::fprintf(stderr, "calyx-jsc: the script engine could not be started\n");
            status = 1;
        } else {
            // Encoding runs inside the new global's realm.
            JSAutoRealm realm(cx, global);
            std::vector<uint8_t> bytes;
            if (!jsb_encode_script(cx, source, input.c_str(), &bytes)) {
                printPendingError(cx, input);
                status = 1;
            } else if (!calyx::platform::writeFileAtomically(
                           output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
                std::fprintf(stderr, "calyx-jsc: cannot write %s\n", output.c_str());
                status = 1;
            }
        }
    }
    JS_DestroyContext(cx);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // "--help" as the only argument exits 0. Any other wrong use exits 2, including "--help"
    // followed by a second argument and an empty input path.
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help" || std::string(argv[1]).empty()) {
        std::fprintf(stderr, "usage: calyx-jsc INPUT.js [OUTPUT.jsc]\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::string input = argv[1];
    const std::string output = argc == 3 ? argv[2] : defaultOutput(input);
    // JS_Init must come before any context is made. JS_ShutDown follows only after compile has
    // destroyed its context.
    if (!JS_Init()) {
        std::fprintf(stderr, "calyx-jsc: the script engine could not be initialised\n");
        return 1;
    }
    // The hook is installed before compiling, so the encoded bytecode is tied to the build id that
    // jsb_bytecode_build_id reports.
    JS::SetProcessBuildIdOp(jsb_bytecode_build_id);
    const int status = compile(input, output);
    JS_ShutDown();
    return status;
}
