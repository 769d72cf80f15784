#pragma once

#include "engine/widgets/Widget.h"

#include <functional>
#include <string>

namespace calyx {

class Sprite;

namespace ui {

// A two-state box: a background with a cross on top while selected. Each tap
// that ends inside toggles the selection and reports it. Five plain sprites:
// background, pressed background, cross, disabled background and disabled
// cross. Touch is on from the start.
class CheckBox : public Widget {
public:
    enum class EventType { SELECTED = 0, UNSELECTED = 1 };
    using ccCheckBoxCallback = std::function<void(Ref*, EventType)>;
    // A member function of a target, the older way of listening.
    using SEL_SelectedEvent = void (Ref::*)(Ref*, EventType);

    static CheckBox* create();
    static CheckBox* create(const std::string& backGround, const std::string& backGroundSelected,
        const std::string& cross, const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
        TextureSource source = TextureSource::LOCAL_FILE);
    // The object-factory creator.
    static Ref* createInstance();

    bool init() override;
    using Widget::init;
    virtual bool init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
        const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
        TextureSource source = TextureSource::LOCAL_FILE);

    std::string getDescription() const override;

    // An empty name leaves that image as it was.
    void loadTextures(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
        const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
        TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureBackGround(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureBackGroundSelected(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureFrontCross(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureBackGroundDisabled(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureFrontCrossDisabled(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);

    // Silent: only a tap notifies.
    void setSelected(bool selected);
    bool isSelected() const { return _isSelected; }

    // Each replaces the earlier listener; the target is not retained.
    void addEventListener(const ccCheckBoxCallback& callback) { _checkBoxEventCallback = callback; }
    void addEventListenerCheckBox(Ref* target, SEL_SelectedEvent selector);

    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    Sprite* getBackGroundRenderer() const { return _renderers[BACKGROUND]; }
    Sprite* getBackGroundSelectedRenderer() const { return _renderers[BACKGROUND_SELECTED]; }
    Sprite* getFrontCrossRenderer() const { return _renderers[CROSS]; }
    Sprite* getBackGroundDisabledRenderer() const { return _renderers[BACKGROUND_DISABLED]; }
    Sprite* getFrontCrossDisabledRenderer() const { return _renderers[CROSS_DISABLED]; }

    CheckBox();

protected:
    ~CheckBox() override;

    void onSizeChanged() override;
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void dispatchTouchEnded() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    enum Part { BACKGROUND, BACKGROUND_SELECTED, CROSS, BACKGROUND_DISABLED, CROSS_DISABLED, PART_COUNT };

    void loadPart(Part part, const std::string& name, TextureSource source);
    void dispatchSelectionEvent(EventType type);

    Sprite* _renderers[PART_COUNT] = {};
    bool _isSelected = true;
    Ref* _checkBoxEventListener = nullptr;
    SEL_SelectedEvent _checkBoxEventSelector = nullptr;
    ccCheckBoxCallback _checkBoxEventCallback;
    TextureSource _sources[PART_COUNT] = { TextureSource::LOCAL_FILE, TextureSource::LOCAL_FILE,
        TextureSource::LOCAL_FILE, TextureSource::LOCAL_FILE, TextureSource::LOCAL_FILE };
    std::string _files[PART_COUNT];
    bool _adaptDirty[PART_COUNT] = { true, true, true, true, true };
};

} // namespace ui
} // namespace calyx
