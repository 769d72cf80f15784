#pragma once

#include "engine/scene/AtlasNode.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class Texture2D;

// A text node drawn from a character map: an image cut into equal cells
// holding consecutive character codes from a first character, left to right
// and top to bottom. One quad per byte of the text is written straight into
// the atlas node's texture atlas. Main thread only.
class LabelAtlas : public AtlasNode, public LabelProtocol {
public:
    // An empty label with no texture (it draws nothing until initialised).
    static LabelAtlas* create();
    // Null when the image cannot be loaded or the cell size is not positive.
    static LabelAtlas* create(
        const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    // Always a label; without a loadable image it stays empty and draws nothing.
    static LabelAtlas* create(const std::string& string, const std::string& fntFile);

    bool initWithString(
        const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    // Reads the description ("textureFilename", "itemWidth", "itemHeight",
    // "firstChar"); answers true whatever the image-file form answered.
    bool initWithString(const std::string& string, const std::string& fntFile);

    // Replaces the text; the content size becomes (bytes × item width, item height).
    void setString(const std::string& label) override;
    const std::string& getString() const override { return _string; }

    void updateAtlasValues() override;
    void onDisplayedColorChanged() override;
    // "<LabelAtlas | Tag = %d, Label = '%s'>".
    std::string getDescription() const override;

protected:
    LabelAtlas() = default;

    std::string _string;
    int _mapStartChar = 0;
};

} // namespace calyx
