#include "script/manual/GLNode.h"

#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "script/manual/GLScriptFixture.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace calyx::test {
namespace {

// What the script's "draw" saw of the director's model-view stack.
struct DrawObservation {
    int calls = 0;
    Mat4 top;
    size_t depth = 0;
};
DrawObservation observed;

bool observeMatrix(JSContext*, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Director* director = Director::getInstance();
    ++observed.calls;
    observed.top = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    observed.depth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);
    args.rval().setUndefined();
    return true;
}

// Leaves the director's matrix stacks unbalanced the way its argument says:
// "push" pushes every stack and loads a translation into it, "pop" pops the
// model-view stack twice.
bool unbalanceMatrices(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    Director* director = Director::getInstance();
    JS::RootedString mode(cx, JS::ToString(cx, args.get(0)));
    bool push = false;
    if (!mode || !JS_StringEqualsLiteral(cx, mode, "push", &push))
        return false;
    for (int i = 0; i < 3; ++i) {
        const auto type = static_cast<MatrixStackType>(i);
        if (push) {
            director->pushMatrix(type);
            Mat4 moved;
            Mat4::createTranslation(5, 6, 7, &moved);
            director->loadMatrix(type, moved);
        } else if (type == MatrixStackType::MATRIX_STACK_MODELVIEW) {
            director->popMatrix(type);
            director->popMatrix(type);
        }
    }
    args.rval().setUndefined();
    return true;
}

class GLNodeTest : public GLScriptFixture {
protected:
    void SetUp() override
    {
        GLScriptFixture::SetUp();
        if (HasFatalFailure())
            return;
        observed = DrawObservation();
        JS::RootedObject g(cx, global.ref());
        JS_DefineFunction(cx, g, "observeMatrix", observeMatrix, 0, 0);
        JS_DefineFunction(cx, g, "unbalanceMatrices", unbalanceMatrices, 1, 0);
        scene = Scene::create();
        scene->retain();
        scene->onEnter();
    }
    void TearDown() override
    {
        scene->onExit();
        scene->cleanup();
        scene->release();
        GLScriptFixture::TearDown();
    }

    // The engine node behind a script value.
    GLNode* nodeOf(const char* script)
    {
        JS::RootedValue v(cx, eval(script));
        if (!v.isObject())
            return nullptr;
        return jsb_native<GLNode>(&v.toObject());
    }

    void renderFrame()
    {
        context->clear(0, 0, 0, 1);
        scene->render(Director::getInstance()->getRenderer());
    }

    Scene* scene = nullptr;
};

TEST_F(GLNodeTest, ScriptDrawsATriangleThroughGlAndReadsItBack)
{
    defineProgramHelper();
    eval("var node = new cc.GLNode();"
         "var seen = null;"
         "node.draw = function () {"
         "  observeMatrix();"
         "  if (!this.program) {"
         "    this.program = makeProgram('attribute vec4 a_position; void main() { gl_Position = a_position; }',"
         "      'precision mediump float; void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }');"
         "    this.buffer = gl._createBuffer();"
         "  }"
         "  gl._useProgram(this.program);"
         "  gl._bindBuffer(GL.ARRAY_BUFFER, this.buffer);"
         "  gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1]), GL.STATIC_DRAW);"
         "  gl.enableVertexAttribArray(0);"
         "  gl.vertexAttribPointer(0, 2, GL.FLOAT, false, 0, 0);"
         "  gl.drawArrays(GL.TRIANGLES, 0, 3);"
         "  seen = new Uint8Array(8);"
         "  gl.readPixels(8, 8, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, seen.subarray(0, 4));"
         "  gl.readPixels(56, 56, 1, 1, GL.RGBA, GL.UNSIGNED_BYTE, seen.subarray(4));"
         "};");
    ASSERT_EQ(takeError(), "");
    GLNode* node = nodeOf("node");
    ASSERT_NE(node, nullptr);
    node->setPosition(Vec2(10, 20));
    scene->addChild(node);

    const size_t depthBefore = Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);
    const Mat4 topBefore = Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    renderFrame();
    ASSERT_EQ(takeError(), "");
    ASSERT_EQ(observed.calls, 1);
    // The script saw the node's own transform, one level up the stack.
    EXPECT_EQ(observed.top.m[12], 10.0f);
    EXPECT_EQ(observed.top.m[13], 20.0f);
    EXPECT_EQ(observed.depth, depthBefore + 1);
    EXPECT_EQ(Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), depthBefore);
    EXPECT_EQ(Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW).m[12], topBefore.m[12]);

    // Inside the triangle: its colour; outside: the clear colour.
    EXPECT_EQ(evalText("Array.from(seen).join()"), "255,128,0,255,0,0,0,255");
    const GLTestContext::Pixel inside = context->pixel(8, 8);
    EXPECT_EQ(inside[0], 255);
    EXPECT_NEAR(inside[1], 128, 1);
    EXPECT_EQ(context->pixel(56, 56)[0], 0);

    // The engine's GL state is back for the commands after the node.
    GLint program = -1;
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_NE(program, eval("node.program").toInt32());
    EXPECT_NE(arrayBuffer, eval("node.buffer").toInt32());

    // Invisible nodes are not drawn.
    node->setVisible(false);
    renderFrame();
    EXPECT_EQ(observed.calls, 1);
    node->removeFromParent();
    eval("gl._deleteProgram(node.program); gl._deleteBuffer(node.buffer);");
}

TEST_F(GLNodeTest, CommandsUseTheGlobalZOrderAndScriptErrorsDoNotStopTheFrame)
{
    eval("var order = [];"
         "var low = new cc.GLNode(); low.draw = function () { order.push('low'); throw new Error('draw failed'); };"
         "var high = new cc.GLNode(); high.draw = function () { order.push('high'); observeMatrix(); };");
    GLNode* low = nodeOf("low");
    GLNode* high = nodeOf("high");
    ASSERT_TRUE(low && high);
    // Added first and with a higher local order, "high" still draws last.
    scene->addChild(high, 10);
    scene->addChild(low, 0);
    high->setGlobalZOrder(5);
    const size_t depthBefore = Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);
    renderFrame();
    EXPECT_EQ(evalText("order.join()"), "low,high");
    EXPECT_EQ(observed.calls, 1) << "the next command ran after the exception";
    EXPECT_EQ(Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), depthBefore);
    EXPECT_FALSE(JS_IsExceptionPending(cx));
    low->removeFromParent();
    high->removeFromParent();
}

TEST_F(GLNodeTest, NodesWithoutScriptDrawDrawNothingAndNativeNodesGetATwin)
{
    // A node made natively and never shown to scripts gets a "GLNode" twin at
    // its first drawing; without a "draw" it leaves the stack alone.
    auto* native = new GLNode();
    scene->addChild(native);
    native->release();
    const size_t depthBefore = Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);
    renderFrame();
    js_proxy* twin = js_proxy_find_by_native(static_cast<Node*>(native));
    ASSERT_NE(twin, nullptr);
    JS::RootedValue twinValue(cx, JS::ObjectValue(*twin->obj.get()));
    JS::RootedObject g(cx, global.ref());
    ASSERT_TRUE(JS_SetProperty(cx, g, "twin", twinValue));
    EXPECT_EQ(evalText("twin instanceof cc.GLNode"), "true");
    EXPECT_EQ(Director::getInstance()->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), depthBefore);

    // A draw added later to the prototype is found at the next frame.
    eval("cc.GLNode.prototype.draw = function () { observeMatrix(); };");
    renderFrame();
    EXPECT_EQ(observed.calls, 1);
    eval("delete cc.GLNode.prototype.draw;");
    native->removeFromParent();
}

TEST_F(GLNodeTest, ConstructionFormsAndTheirFailures)
{
    EXPECT_EQ(evalText("try { new cc.GLNode(1); 'made' } catch (e) { e.message }"),
        "wrong number of arguments: 1, was expecting 0");

    // "create" answers a node with a reference of its own.
    GLNode* created = nodeOf("var created = cc.GLNode.create(); created");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getReferenceCount(), 1u);
    EXPECT_EQ(evalText("created instanceof cc.GLNode"), "true");

    // Script subclasses link their own object through "ctor".
    GLNode* sub = nodeOf("function Sub() { cc.GLNode.prototype.ctor.call(this); }"
                         "Sub.prototype = Object.create(cc.GLNode.prototype);"
                         "var sub = new Sub(); sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(sub, created);

    // Autoreleased nodes go with the pool; created ones stay until released.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(nodeOf("sub"), nullptr);
    EXPECT_EQ(nodeOf("created"), created);
    created->release();
    EXPECT_EQ(nodeOf("created"), nullptr);
}

// Frame after frame, a draw that throws between its push and its pop must
// not pile matrices up (nor one that pops what it did not push eat the
// director's).
TEST_F(GLNodeTest, ADrawThatThrowsLeavesTheMatrixStacksAsItFoundThem)
{
    Director* director = Director::getInstance();
    for (const char* mode : { "push", "pop" }) {
        SCOPED_TRACE(mode);
        const std::string script = std::string("var unbalanced = new cc.GLNode(); unbalanced.draw = function () {")
            + " unbalanceMatrices('" + mode + "'); throw new Error('lost its pop'); };";
        eval(script.c_str());
        GLNode* node = nodeOf("unbalanced");
        ASSERT_NE(node, nullptr);
        scene->addChild(node);
        size_t depths[3];
        Mat4 tops[3];
        for (int i = 0; i < 3; ++i) {
            depths[i] = director->getMatrixStackDepth(static_cast<MatrixStackType>(i));
            tops[i] = director->getMatrix(static_cast<MatrixStackType>(i));
        }
        for (int frame = 0; frame < 3; ++frame)
            renderFrame();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(director->getMatrixStackDepth(static_cast<MatrixStackType>(i)), depths[i]) << "stack " << i;
            const Mat4 top = director->getMatrix(static_cast<MatrixStackType>(i));
            EXPECT_TRUE(std::equal(std::begin(top.m), std::end(top.m), std::begin(tops[i].m))) << "stack " << i;
        }
        node->removeFromParent();
    }
}

} // namespace
} // namespace calyx::test
