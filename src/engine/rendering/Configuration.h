#pragma once

#include <string>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace calyx {

// What the GPU can do (read once from GL when the GL view is attached) and the
// engine's settings, a string-keyed dictionary of values. Main thread only.
class Configuration : public Ref {
public:
    // Created (and `init` run) on first use.
    static Configuration* getInstance();
    static void destroyInstance();

    ~Configuration() override;

    // Writes the engine's own keys ("calyx.x.version" and the build facts).
    // Answers true. Does not touch GL.
    bool init();

    // Reads the limits and extension support of the current GL context into
    // the fields and the "gl.*" keys, and makes the maximum texture size the
    // largest side Image decodes. Needs a current context.
    void gatherGPUInfo();
    // The same with `extensions` standing for the GL_EXTENSIONS text; limits
    // and strings still come from the current context. For tests of the
    // decisions that depend on extensions.
    void gatherGPUInfo(const std::string& extensions);

    // Every GPU answer is 0 or false until gatherGPUInfo has run.
    int getMaxTextureSize() const { return _maxTextureSize; }
    int getMaxModelviewStackDepth() const { return _maxModelviewStackDepth; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSamplesAllowed() const { return _maxSamplesAllowed; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsPVRTC() const { return _supportsPVRTC; }
    // Always false: ETC1 data is decoded in software whatever the GPU offers.
    bool supportsETC() const { return false; }
    bool supportsS3TC() const { return _supportsS3TC; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsDiscardFramebuffer() const { return _supportsDiscardFramebuffer; }
    // True only when the extension is named and its entry points resolved.
    bool supportsShareableVAO() const { return _supportsShareableVAO; }
    // Whether indexed draws may take 32-bit indices (GL_OES_element_index_uint).
    bool supportsElementIndexUint() const { return _supportsElementIndexUint; }

    // Light counts the lit shaders are built for (1 each by default).
    int getMaxSupportDirLightInShader() const { return _maxDirLightInShader; }
    int getMaxSupportPointLightInShader() const { return _maxPointLightInShader; }
    int getMaxSupportSpotLightInShader() const { return _maxSpotLightInShader; }

    // Plain substring test on the GL_EXTENSIONS text; false before it was read.
    bool checkForGLExtension(const std::string& searchName) const;

    // A copy of the stored value, or `defaultValue` when the key is absent.
    Value getValue(const std::string& key, const Value& defaultValue = Value::Empty) const;
    void setValue(const std::string& key, const Value& value);

    // The whole dictionary described as one map value.
    std::string getInfo() const;

    // Merges a property list {"metadata": {"format": 1}, "data": {...}}: keys
    // of "data" that are not yet present are added (present keys win), then
    // the three light counts are read from (or written to) the dictionary. A
    // file that is unreadable or not of that shape changes nothing.
    void loadConfigFile(const std::string& filename);

protected:
    Configuration();

private:
    void readLightCount(const char* key, int& count);

    int _maxTextureSize = 0;
    int _maxModelviewStackDepth = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    bool _supportsElementIndexUint = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    // A copy: the driver's string belongs to a context that may be recreated.
    std::string _glExtensions;
    bool _extensionsRead = false;
    int _maxDirLightInShader = 1;
    int _maxPointLightInShader = 1;
    int _maxSpotLightInShader = 1;
    ValueMap _valueDict;
};

} // namespace calyx
