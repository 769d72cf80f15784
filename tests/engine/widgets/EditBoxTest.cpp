#include "engine/widgets/EditBox.h"

#include "ImageWidgetTestSupport.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/text/Label.h"
#include "engine/widgets/EditBoxImplIOS.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/TextField.h"
#include "support/LogCapture.h"
#include "support/RemovalInCallback.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

using ui::EditBox;

class Recorder : public ui::EditBoxDelegate {
public:
    void editBoxEditingDidBegin(EditBox*) override { log.push_back("begin"); }
    void editBoxEditingDidEnd(EditBox*) override { log.push_back("end"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override { log.push_back("changed " + text); }
    void editBoxReturn(EditBox*) override { log.push_back("return"); }
    std::vector<std::string> log;
};

// Edit boxes over a real platform view of the same size as the test surface.
class EditBoxTest : public ImageWidgetFixture {
protected:
    void SetUp() override
    {
        ImageWidgetFixture::SetUp();
        platform::DeviceProfile profile;
        profile.systemVersion = 9.0f; // keyboard arithmetic as portrait
        platform::setDeviceProfile(profile);
        CCEAGLView::setScreenSurface(&context->host());
        glView = GLViewImpl::createWithViewRect("edit", Rect(0, 0, kWidth, kHeight));
        ASSERT_NE(glView, nullptr);
        headless = director->getOpenGLView();
        headless->retain();
        director->setOpenGLView(glView);
        view = glView->getEAGLView();
        background = solidImage("box.png", 8, 8, Color4B(40, 90, 200, 255));
    }
    void TearDown() override
    {
        ImageWidgetFixture::TearDown();
        director->setOpenGLView(headless);
        headless->release();
        CCEAGLView::setScreenSurface(nullptr);
        platform::setDeviceProfile(platform::DeviceProfile());
    }

    EditBox* box(float x, float y, float w = 60, float h = 16)
    {
        EditBox* b = EditBox::create(Size(w, h), background);
        b->setPosition(Vec2(x, y));
        b->setDelegate(&recorder);
        scene->addChild(b);
        return b;
    }
    static ui::EditBoxImplIOS* impl(EditBox* b) { return static_cast<ui::EditBoxImplIOS*>(b->getImpl()); }
    static UICustomUITextField* field(EditBox* b) { return impl(b)->nativeControl()->textField(); }
    void tap(EditBox* b)
    {
        const Vec2 p = b->convertToWorldSpace(Vec2(b->getContentSize().width / 2, b->getContentSize().height / 2));
        touch(EventTouch::EventCode::BEGAN, p.x, p.y);
        touch(EventTouch::EventCode::ENDED, p.x, p.y);
    }

    GLViewImpl* glView = nullptr;
    GLView* headless = nullptr;
    CCEAGLView* view = nullptr;
    std::string background;
    Recorder recorder;
};

TEST_F(EditBoxTest, SettersReachTheNativeFieldOnlyWhenComplete)
{
    EditBox* b = box(48, 40);
    EXPECT_EQ(b->getMaxLength(), 0);
    EXPECT_EQ(impl(b)->getMaxLength(), -1) << "typing starts unlimited";
    EXPECT_EQ(b->getDescription(), "Widget");

    const float initialSize = field(b)->fontSize();
    b->setFontName("Serif");
    EXPECT_EQ(field(b)->fontName(), "") << "no size yet";
    b->setFontSize(12);
    EXPECT_EQ(field(b)->fontName(), "Serif");
    EXPECT_FLOAT_EQ(field(b)->fontSize(), 12.0f);
    EXPECT_NE(initialSize, 12.0f);

    b->setPlaceholderFontSize(16);
    b->setPlaceholderFontName("Mono");
    EXPECT_EQ(impl(b)->placeholderLabel()->getSystemFontName(), "Mono");
    EXPECT_FLOAT_EQ(impl(b)->placeholderLabel()->getSystemFontSize(), 16.0f);

    b->setText("hello");
    b->setText(nullptr);
    EXPECT_STREQ(b->getText(), "hello");
    b->setPlaceHolder("name");
    EXPECT_EQ(field(b)->placeholder(), "name");

    // Input modes, flags and return keys become native keyboard settings.
    const std::pair<EditBox::InputMode, int> modes[] = { { EditBox::InputMode::EMAIL_ADDRESS, 7 },
        { EditBox::InputMode::NUMERIC, 8 }, { EditBox::InputMode::DECIMAL, 8 }, { EditBox::InputMode::PHONE_NUMBER, 5 },
        { EditBox::InputMode::URL, 3 }, { EditBox::InputMode::SINGLE_LINE, 0 } };
    for (auto [mode, keyboard] : modes) {
        b->setInputMode(mode);
        EXPECT_EQ(field(b)->keyboardType(), keyboard) << static_cast<int>(mode);
    }
    b->setReturnType(EditBox::KeyboardReturnType::SEARCH);
    EXPECT_EQ(field(b)->returnKeyType(), 6);
    b->setInputFlag(EditBox::InputFlag::INITIAL_CAPS_SENTENCE);
    EXPECT_EQ(field(b)->autocapitalizationType(), 2);
    b->setInputFlag(EditBox::InputFlag::SENSITIVE);
    EXPECT_EQ(field(b)->autocorrectionType(), 1);
    EXPECT_EQ(field(b)->autocapitalizationType(), 2) << "nothing is switched back off";

    // Password: one bullet per byte while not editing.
    b->setInputFlag(EditBox::InputFlag::PASSWORD);
    EXPECT_TRUE(field(b)->isSecureTextEntry());
    b->setText("\xC3\xA9\xC3\xA8\xC3\xA0");
    EXPECT_EQ(
        impl(b)->textLabel()->getString(), "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F");
    EXPECT_TRUE(impl(b)->textLabel()->isVisible());
    EXPECT_FALSE(impl(b)->placeholderLabel()->isVisible());

    // Without a background there is no box.
    EXPECT_EQ(EditBox::create(Size(10, 10), static_cast<ui::Scale9Sprite*>(nullptr)), nullptr);
}

TEST_F(EditBoxTest, TouchOpensTheFieldAndTypedTextReachesTheDelegate)
{
    EditBox* b = box(48, 40);
    b->setMaxLength(4);
    tap(b);
    EXPECT_TRUE(field(b)->isFirstResponder());
    EXPECT_FALSE(field(b)->isHidden());
    EXPECT_TRUE(impl(b)->isEditing());
    EXPECT_FALSE(impl(b)->placeholderLabel()->isVisible());

    // The platform view's text input goes to the field, not the IME.
    view->insertText("ab");
    view->insertText("cde"); // would make 5 units: refused whole
    view->insertText("\xF0\x9F\x98\x80"); // two UTF-16 units: fits exactly
    view->insertText("x");
    EXPECT_STREQ(b->getText(), "ab\xF0\x9F\x98\x80");
    view->deleteBackward();
    EXPECT_STREQ(b->getText(), "ab");
    view->insertText("\n");
    EXPECT_EQ(recorder.log,
        (std::vector<std::string> {
            "begin", "changed ab", "changed ab\xF0\x9F\x98\x80", "changed ab", "end", "return" }));
    EXPECT_FALSE(field(b)->isFirstResponder());
    EXPECT_TRUE(field(b)->isHidden());
    EXPECT_EQ(impl(b)->textLabel()->getString(), "ab");
    EXPECT_TRUE(impl(b)->textLabel()->isVisible());

    // Object replacement characters the platform inserts are not text.
    field(b)->setText("a\xEF\xBF\xBC"
                      "b");
    EXPECT_STREQ(b->getText(), "ab");

    // Maximum 0: nothing can be typed.
    b->setMaxLength(0);
    tap(b);
    view->insertText("z");
    EXPECT_STREQ(b->getText(), "ab");
}

TEST_F(EditBoxTest, KeyboardSlidesTheViewForTheEditedBoxOnly)
{
    // The keyboard covers the bottom 40% (25.6 units) of the 64-unit view.
    EditBox* low = box(48, 18, 60, 12); // bottom edge at y = 12
    EditBox* high = box(48, 50, 60, 12);
    const Rect original = view->frame();
    tap(low);
    EXPECT_TRUE(view->isKeyboardShown());
    EXPECT_NEAR(low->getAdjustHeight(), 64 * 0.4f - 12 + 4, 1e-3);
    EXPECT_NEAR(view->frame().origin.y, original.origin.y - low->getAdjustHeight(), 1e-3);
    EXPECT_EQ(high->getAdjustHeight(), 0.0f) << "clear of the keyboard";

    // A touch on the view while the keyboard is up ends editing and the view
    // returns.
    view->touchesBegan({ { 7, 90, 2 } });
    view->touchesEnded({ { 7, 90, 2 } });
    EXPECT_FALSE(field(low)->isFirstResponder());
    EXPECT_FALSE(view->isKeyboardShown());
    EXPECT_EQ(view->frame().origin.y, original.origin.y);

    // Editing the high box never moves the view.
    tap(high);
    EXPECT_TRUE(field(high)->isFirstResponder());
    EXPECT_EQ(view->frame().origin.y, original.origin.y);

    // Opening the low box while the high one holds the keyboard: the high one
    // ends, and the re-posted show notice on the next frame places the view.
    recorder.log.clear();
    impl(low)->openKeyboard();
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "end", "return", "begin" }));
    director->getScheduler()->update(0.0f);
    EXPECT_NEAR(view->frame().origin.y, original.origin.y - low->getAdjustHeight(), 1e-3);
    scene->removeChild(low); // leaving the scene closes the keyboard
    EXPECT_FALSE(view->isKeyboardShown());
    EXPECT_EQ(view->frame().origin.y, original.origin.y);
}

TEST_F(EditBoxTest, DestroyingABoxWhileEditingCallsNothingBack)
{
    EditBox* b = EditBox::create(Size(60, 12), background);
    b->retain();
    b->setDelegate(&recorder);
    b->setPosition(Vec2(48, 10));
    impl(b)->openKeyboard();
    EXPECT_TRUE(view->isKeyboardShown());
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    b->release();
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "begin" }));
    EXPECT_FALSE(view->isKeyboardShown());
    EXPECT_EQ(view->firstResponderField(), nullptr);
}

// A delegate that removes the box (or its parent), with or without cleanup,
// in each of its calls: the text field that called it goes on with a box
// that is still alive, and a new box then edits as usual.
TEST_F(EditBoxTest, DelegateCallsThatRemoveTheBox)
{
    class RigDelegate : public ui::EditBoxDelegate {
    public:
        explicit RigDelegate(RemovalRig* rig)
            : _rig(rig)
        {
        }
        void editBoxEditingDidBegin(EditBox*) override { _rig->hear("begin"); }
        void editBoxEditingDidEnd(EditBox*) override { _rig->hear("end"); }
        void editBoxTextChanged(EditBox*, const std::string&) override { _rig->hear("changed"); }
        void editBoxReturn(EditBox*) override { _rig->hear("return"); }

    private:
        RemovalRig* _rig;
    };
    for (const char* call : { "begin", "changed", "changed#2", "end", "return" }) {
        for (Removal removal : { Removal::Widget, Removal::WidgetKept, Removal::Parent, Removal::ParentKept }) {
            SCOPED_TRACE(std::string(call) + " removes " + removalName(removal));
            RemovalRig rig(scene, removal, call);
            RigDelegate delegate(&rig);
            EditBox* b = EditBox::create(Size(60, 16), background);
            b->setPosition(Vec2(48, 40));
            b->setDelegate(&delegate);
            rig.holder->addChild(b);
            rig.widget = b;
            const Vec2 at = b->convertToWorldSpace(Vec2(30, 8));
            Node* holder = rig.holder;
            rig.arm();
            touch(EventTouch::EventCode::BEGAN, at.x, at.y);
            touch(EventTouch::EventCode::ENDED, at.x, at.y);
            view->insertText("a");
            view->insertText("b\n");
            EXPECT_TRUE(rig.removed);
            const auto& children = scene->getChildren();
            if (std::find(children.begin(), children.end(), holder) != children.end())
                holder->removeFromParent();
            RemovalRig::dropTestReferences();
            EXPECT_EQ(view->firstResponderField(), nullptr);
        }
    }
    recorder.log.clear();
    EditBox* b = box(48, 40);
    tap(b);
    view->insertText("ok\n");
    EXPECT_EQ(recorder.log, (std::vector<std::string> { "begin", "changed ok", "end", "return" }));
}

// A game may take every child off a box, its text labels included: the box
// keeps using them (resized, entering a scene) without reaching freed ones.
TEST_F(EditBoxTest, ChildrenRemovedByTheGameStayUsable)
{
    EditBox* b = box(10, 10);
    b->removeAllChildren();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    b->setContentSize(Size(80, 20));
    b->setPlaceHolder("name");
    b->onExit();
    b->onEnter();
    EXPECT_EQ(b->getChildrenCount(), 0);
}

TEST_F(EditBoxTest, FieldFollowsTheBoxInViewPoints)
{
    EditBox* b = box(48, 40, 60, 16);
    b->setAnchorPoint(Vec2(0, 0));
    // Top-left corner (48, 56) in a 64-high view with y down: (48, 8).
    EXPECT_EQ(field(b)->frame().origin.x, 48.0f);
    EXPECT_EQ(field(b)->frame().origin.y, 8.0f);
    EXPECT_EQ(field(b)->frame().size.width, 60.0f);
    b->setPosition(Vec2(10, 10));
    EXPECT_EQ(field(b)->frame().origin.y, 38.0f);
}

TEST_F(EditBoxTest, DrawsBackgroundAndPlaceholder)
{
    EditBox* b = box(48, 32, 80, 24);
    b->setPlaceHolder("Name");
    b->setPlaceholderFontColor(Color3B(255, 255, 0));
    renderFrame();
    saveFrame("edit-box");
    EXPECT_TRUE(shows(76, 24, Color3B(40, 90, 200)));
    EXPECT_TRUE(shows(48, 50, Color3B(0, 0, 0))) << "outside the box";
    int yellow = 0;
    for (int x = 8; x < 60; ++x)
        for (int y = 20; y < 44; ++y) {
            const auto p = pixel(x, y);
            yellow += p[0] > 150 && p[1] > 150 && p[2] < 120;
        }
    EXPECT_GT(yellow, 10) << "placeholder text drawn";
}

// Keys from the window system, delivered as the player delivers them: the
// edited box takes them until Return, then the text field attached to the
// keyboard takes the rest. Text that is not well-formed UTF-8 reaches neither
// and is logged.
TEST_F(EditBoxTest, WindowSystemTypingReachesTheBoxThenTheAttachedField)
{
    ui::TextField* field = ui::TextField::create("", "Arial", 12);
    field->setMaxLengthEnabled(true);
    field->setMaxLength(3);
    field->setPasswordEnabled(true);
    scene->addChild(field);
    field->attachWithIME();
    EditBox* b = box(48, 40);
    b->setMaxLength(std::numeric_limits<int>::max());
    tap(b);

    using Kind = platform::TextInput::Kind;
    ASSERT_TRUE(context->host().queueTextInput(
        { { Kind::Text, "ok\xff" }, { Kind::Text, "\xed\xa0\x80" }, { Kind::Text, "ab" }, { Kind::Backspace, "" },
            { Kind::Newline, "" }, { Kind::Text, "\xc0\xaf" }, { Kind::Text, "\xc3\xa9t\xc3\xa9s" },
            { Kind::Backspace, "" }, { Kind::Newline, "" }, { Kind::Text, "late" } }));
    LogCapture log;
    std::vector<platform::HostEvent> lifecycle;
    std::vector<platform::TextInput> typed;
    context->host().pollEvents(lifecycle, nullptr, &typed);
    for (const platform::TextInput& input : typed) {
        if (input.kind == Kind::Backspace)
            view->deleteBackward();
        else
            view->insertText(input.kind == Kind::Newline ? std::string("\n") : input.text);
    }

    EXPECT_STREQ(b->getText(), "a");
    EXPECT_EQ(recorder.log.back(), "return");
    EXPECT_EQ(field->getString(), "\xc3\xa9t") << "cut to 3 characters, one deleted";
    EXPECT_EQ(field->getTextRenderer()->Label::getString(), "**") << "the label shows the mask";
    int dropped = 0;
    for (const std::string& line : log.lines())
        dropped += line.find("typed text dropped: it is not well-formed UTF-8") != std::string::npos;
    EXPECT_EQ(dropped, 3);
    EXPECT_TRUE(log.contains("(byte 2 of 3)"));
}

// Sizes and limits a script can get wrong: the box and the field are built
// and drawn without harm; a background in another tree is refused, and a
// second initialisation replaces the first background.
TEST_F(EditBoxTest, HostileSizesAndBackgroundsAreHandled)
{
    EditBox* tiny = box(20, 20, -40, -10);
    tiny->setText("negative");
    tiny->setMaxLength(-5);
    EXPECT_EQ(tiny->getMaxLength(), -5);
    impl(tiny)->openKeyboard();
    view->insertText(" size");
    EXPECT_STREQ(tiny->getText(), "negative size") << "a negative limit is no limit";
    view->insertText("\n");

    ui::TextField* field = ui::TextField::create("placeholder", "Arial", 12);
    field->ignoreContentAdaptWithSize(false);
    field->setTextAreaSize(Size(-50, -10));
    field->setFontSize(-3);
    field->setPosition(Vec2(60, 40));
    scene->addChild(field);
    renderFrame();
    saveFrame("edit-box-hostile");

    ui::Scale9Sprite* first = ui::Scale9Sprite::create(background);
    ui::Scale9Sprite* second = ui::Scale9Sprite::create(background);
    EditBox* b = EditBox::create(Size(40, 12), first, second);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(first->getParent(), b);
    EXPECT_EQ(second->getParent(), nullptr) << "the pressed sprite is not used";
    EXPECT_TRUE(b->initWithSizeAndBackgroundSprite(Size(40, 12), second));
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), b);
    EXPECT_TRUE(b->initWithSizeAndBackgroundSprite(Size(50, 12), second)) << "the same background again";
    EXPECT_EQ(second->getParent(), b);

    LogCapture log;
    EXPECT_EQ(EditBox::create(Size(40, 12), second), nullptr);
    EXPECT_TRUE(log.contains("EditBox: the background is already a child of another node"));
    EXPECT_EQ(second->getParent(), b);
}

// The native field draws nothing here: while editing, the box's own label
// shows the field's text (bullets for a password) and a caret, the end of a
// long text kept in view; the frame shows it. Ending the edit restores the
// plain text.
TEST_F(EditBoxTest, WhileEditingTheBoxShowsTheTypedTextAndACaret)
{
    EditBox* b = box(48, 40);
    b->setFontName("Sans");
    b->setFontSize(12);
    b->setPlaceHolder("name");
    const auto shown = [&] { return impl(b)->textLabel()->getString(); };
    // White (text label) pixels inside the box; the placeholder is grey.
    const auto brightPixels = [&] {
        renderFrame();
        int count = 0;
        for (int y = 33; y < 48; ++y) {
            for (int x = 19; x < 78; ++x) {
                const GLTestContext::Pixel p = pixel(x, y);
                count += p[0] > 210 && p[1] > 210 && p[2] > 210;
            }
        }
        return count;
    };
    EXPECT_EQ(brightPixels(), 0) << "the placeholder is grey";

    tap(b);
    ASSERT_TRUE(impl(b)->isEditing());
    EXPECT_EQ(shown(), "|");
    EXPECT_TRUE(impl(b)->textLabel()->isVisible());
    EXPECT_FALSE(impl(b)->placeholderLabel()->isVisible());
    const int caretOnly = brightPixels();
    view->insertText("HW");
    EXPECT_EQ(shown(), "HW|");
    EXPECT_GT(brightPixels(), caretOnly + 10);
    saveFrame("editbox-editing");
    view->deleteBackward();
    EXPECT_EQ(shown(), "H|");
    b->setText("xyz");
    EXPECT_EQ(shown(), "xyz|");

    // Wider than the box: whole characters go from the front.
    view->insertText("\xC3\xA9" + std::string(40, 'w'));
    const std::string tail = shown();
    EXPECT_LT(tail.size(), std::string(b->getText()).size() + 1);
    EXPECT_EQ(std::string(b->getText()).substr(std::string(b->getText()).size() + 1 - tail.size()) + "|", tail);
    EXPECT_LE(impl(b)->textLabel()->getContentSize().width, b->getContentSize().width - 10);

    view->insertText("\n");
    EXPECT_FALSE(impl(b)->isEditing());
    EXPECT_EQ(shown(), b->getText());
    b->setText("ok");
    EXPECT_EQ(shown(), "ok") << "no caret once editing ended";

    // A password shows one bullet per byte, then the caret.
    b->setInputFlag(EditBox::InputFlag::PASSWORD);
    b->setText("");
    tap(b);
    view->insertText("\xC3\xA9");
    EXPECT_EQ(shown(), "\xE2\x97\x8F\xE2\x97\x8F|");
}

} // namespace
} // namespace calyx::test
