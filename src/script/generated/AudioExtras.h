#pragma once

// What the sound natives need beyond the common conversions: the file
// operations with a script string (the engine takes C strings), the unlink of
// the engine's script object before the engine is destroyed, and the script
// form of the engine, which is not a reference-counted engine object.

#include "engine/audio/SimpleAudioEngineFacade.h"
#include "script/host/Binding.h"
#include "script/host/ScriptLink.h"

#include <string>

namespace calyx::script {

inline void audioPreloadMusic(CalyxSound::SimpleAudioEngine* self, const std::string& file)
{
    self->preloadBackgroundMusic(file.c_str());
}

inline void audioPlayMusic(CalyxSound::SimpleAudioEngine* self, const std::string& file, bool loop = false)
{
    self->playBackgroundMusic(file.c_str(), loop);
}

inline void audioPreloadEffect(CalyxSound::SimpleAudioEngine* self, const std::string& file)
{
    self->preloadEffect(file.c_str());
}

inline void audioUnloadEffect(CalyxSound::SimpleAudioEngine* self, const std::string& file)
{
    self->unloadEffect(file.c_str());
}

inline unsigned int audioPlayEffect(CalyxSound::SimpleAudioEngine* self, const std::string& file, bool loop = false,
    float pitch = 1.0f, float pan = 0.0f, float gain = 1.0f)
{
    return self->playEffect(file.c_str(), loop, pitch, pan, gain);
}

// Before the static end destroys the engine: the script object that stands
// for it is unlinked, so that a script still holding it fails with "Invalid
// Native Object" instead of reaching the destroyed engine. The next
// getInstance links a new object to the new engine.
inline bool audioEngineUnlink(jsb::Call& call)
{
    if (CalyxSound::SimpleAudioEngine* engine = CalyxSound::SimpleAudioEngine::getInstanceIfAny())
        js_proxy_remove_by_native(call.cx(), engine);
    return true;
}

} // namespace calyx::script

namespace jsb {

// The one sound engine has one script object, of the class "AudioEngine".
template <> struct Convert<CalyxSound::SimpleAudioEngine*> {
    static JS::Value to(JSContext* cx, CalyxSound::SimpleAudioEngine* const& value) { return getJSObject(cx, value); }
};

} // namespace jsb
