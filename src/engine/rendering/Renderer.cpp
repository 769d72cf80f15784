/*
 * Collects a frame's render commands into queues and draws them, merging consecutive quad and
 * triangle commands of one material into shared GL buffers. addCommand files each command in the
 * queue of the group on top of the stack. Quad commands' vertices are moved to world space at once
 * and copied into a staging buffer that later feeds the quad batch directly. render sorts each
 * queue by global order, walks the main queue and the group queues it names, and flushes what is
 * batched. It then draws the transparent list back to front with depth testing and clears
 * everything. Quads and triangles each have their own vertex/index buffer pair, plus a VAO when
 * shareable ones are supported. Nothing is drawn until initGLView has created the GL objects.
 */
#include "engine/rendering/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/FrameProfile.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/math/MathKernels.h"
#include "engine/rendering/BatchCommand.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/rendering/MeshCommand.h"
#include "engine/rendering/PrimitiveCommand.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/rendering/TrianglesCommand.h"
#include "engine/scene/Camera.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"

namespace calyx {

namespace {

// Each quad takes four vertices of the batch vertex buffer.
constexpr int kQuadCapacity = Renderer::VBO_SIZE / 4;
// Quads a frame may stage (24 MiB of vertices); a frame's quads past it are
// transformed as they are drawn.
constexpr int kStagedQuadLimit = 1 << 18;
// These are the sizes the buffers get at setup; each upload later re-specifies the vertex store at
// the size of the batch being drawn.
constexpr GLsizeiptr kVertexBytes = sizeof(QuadVertex) * Renderer::VBO_SIZE;
constexpr GLsizeiptr kIndexBytes = sizeof(GLushort) * Renderer::INDEX_VBO_SIZE;

// Points the fixed attributes at a bound buffer of QuadVertex records.
void setQuadVertexPointers()
{
    // Positions are three floats, colours four normalised bytes and texture coordinates two
    // floats, all strided by one QuadVertex.
    glVertexAttribPointer(kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, position)));
    glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, color)));
    glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
        reinterpret_cast<GLvoid*>(offsetof(QuadVertex, texCoords)));
    ccGLCountCalls(3);
}

// Copies `count` vertices with their positions moved to world space by `mv`:
// each destination vertex is written once, from the source (the batch buffer
// is far larger than the caches, so it is not read back).
// The matrix is held in registers for the whole run: read through the
// reference, it would be read again after every store (the destination might
// overlap it). The sums are Mat4::transformPoint's, in its order.
void copyTransformed(const QuadVertex* source, int count, const Mat4& mv, QuadVertex* destination)
{
    using MathKernels::Lanes;
    const Lanes c0 = MathKernels::loadLanes(mv.m);
    const Lanes c1 = MathKernels::loadLanes(mv.m + 4);
    const Lanes c2 = MathKernels::loadLanes(mv.m + 8);
    const Lanes c3 = MathKernels::loadLanes(mv.m + 12);
    for (int i = 0; i < count; ++i) {
        const QuadVertex& in = source[i];
        QuadVertex& out = destination[i];
        // The columns scaled by x, y, z and 1 sum to the moved point. The fourth lane is dropped,
        // so no perspective divide takes place.
        const Lanes r = c0 * in.position.x + c1 * in.position.y + c2 * in.position.z + c3 * 1.0f;
        out.position = Vec3(r[0], r[1], r[2]);
        out.color = in.color;
        out.texCoords = in.texCoords;
    }
}

// Commands live in their nodes, far apart on the heap: the ones a few
// places ahead that will be read are asked for while this one is processed.
// (Staged quads are read in order, and their commands only where a run
// changes material.)
void prefetchCommands(const RenderQueue& queue, ssize_t index)
{
    // Prefetching looks eight slots ahead. slot returns null past the end, so the last commands of
    // a queue prefetch nothing.
    const RenderQueue::Slot* ahead = queue.slot(index + 8);
    if (ahead && ahead->staged < 0) {
        const char* bytes = reinterpret_cast<const char*>(ahead->command);
        // The two prefetches cover the first 128 bytes of the command.
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + 64);
    }
}

// A quad command's slot, with its quads left where they are.
RenderQueue::Slot quadSlot(QuadCommand* command)
{
    RenderQueue::Slot slot;
    slot.command = command;
    // The material id is copied now, so drawing a staged run reads a command only where that run
    // starts.
    slot.materialID = command->getMaterialID();
    // More quads than an int counts cannot be drawn in any case.
    slot.quadCount = static_cast<int>(std::min<ssize_t>(command->getQuadCount(), 0x7FFFFFFF));
    return slot;
}

bool byOrderThenArrival(float leftOrder, std::uint32_t leftArrival, float rightOrder, std::uint32_t rightArrival)
{
    // Orders are compared first; the arrival number only breaks ties.
    return leftOrder < rightOrder || (leftOrder == rightOrder && leftArrival < rightArrival);
}

} // namespace

// ---- RenderQueue ----

void RenderQueue::push_back(RenderCommand* command)
{
    Slot slot;
    slot.command = command;
    push_back(slot);
}

void RenderQueue::push_back(const Slot& slot)
{
    // Commands are kept apart by the sign of their order. Only the two signed lists are sorted;
    // zero-order commands are all equal and already in arrival order, so they need no sort.
    const float order = slot.command->getGlobalOrder();
    if (order < 0)
        _negative.push_back({ order, _arrivals++, slot });
    else if (order > 0)
        _positive.push_back({ order, _arrivals++, slot });
    else
        _zero.push_back(slot);
}

ssize_t RenderQueue::size() const
{
    return static_cast<ssize_t>(_negative.size() + _zero.size() + _positive.size());
}

void RenderQueue::sort()
{
    // Ties keep their order of arrival, so equal orders never flicker; the
    // arrival number makes the plain sort stable without a scratch buffer.
    auto compare = [](const Entry& left, const Entry& right) {
        return byOrderThenArrival(left.order, left.arrival, right.order, right.arrival);
    };
    std::sort(_negative.begin(), _negative.end(), compare);
    std::sort(_positive.begin(), _positive.end(), compare);
}

// The three lists are indexed as one sequence, negatives first. With 2 negative, 3 zero and 1
// positive entries, index 4 is the third zero entry, index 5 is the positive one, and index 6
// gives null.
const RenderQueue::Slot* RenderQueue::slot(ssize_t index) const
{
    if (index < 0)
        return nullptr;
    auto position = static_cast<size_t>(index);
    if (position < _negative.size())
        return &_negative[position].slot;
    position -= _negative.size();
    if (position < _zero.size())
        return &_zero[position];
    position -= _zero.size();
    if (position < _positive.size())
        return &_positive[position].slot;
    return nullptr;
}

RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    const Slot* found = slot(index);
    return found ? found->command : nullptr;
}

void RenderQueue::clear()
{
    _negative.clear();
    _zero.clear();
    _positive.clear();
    // The arrival numbers restart each frame.
    _arrivals = 0;
}

// ---- Renderer ----

Renderer::Renderer()
    : _verts(new QuadVertex[VBO_SIZE]())
    , _indices(new GLushort[INDEX_VBO_SIZE]())
    , _quadVerts(new QuadVertex[VBO_SIZE]())
    , _quadIndices(new GLushort[INDEX_VBO_SIZE]())
{
    // Queue 0 is the main queue and the bottom of the group stack. _visiting holds one flag per
    // queue and grows together with _renderGroups.
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
    _visiting.push_back(0);
    _batchedCommands.reserve(BATCH_COMMAND_RESERVED_SIZE);
    _batchQuadCommands.reserve(BATCH_COMMAND_RESERVED_SIZE);
    _transparentCommands.reserve(BATCH_COMMAND_RESERVED_SIZE);
    _groupCommandManager = new GroupCommandManager(this);
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    // The manager is detached before it is released, so whatever still holds it no longer reaches
    // this renderer.
    _groupCommandManager->detachRenderer();
    _groupCommandManager->release();
    // The GL names exist only after initGLView has created them.
    if (_glViewAssigned) {
        glDeleteBuffers(2, _buffersVBO);
        glDeleteBuffers(2, _quadbuffersVBO);
        if (_usesVAO) {
            glExtensions().deleteVertexArrays(1, &_buffersVAO);
            glExtensions().deleteVertexArrays(1, &_quadVAO);
            ccGLBindVAO(0);
        }
    }
}

void Renderer::initGLView()
{
    if (_glViewAssigned)
        return;
    // The quad index pattern is written before setupBuffer uploads it. It never changes
    // afterwards, since every quad batch starts at vertex 0 and index 0.
    writeQuadIndices(_quadIndices.get(), kQuadCapacity);
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupBuffer()
{
    // VAOs are used only when the configuration allows shared ones and the extension functions
    // exist. Otherwise, the attributes are set again at each upload.
    _usesVAO = Configuration::getInstance()->supportsShareableVAO() && glExtensions().hasVertexArrays();
    if (_usesVAO)
        setupBuffersWithVAO();
    else
        setupBuffersWithoutVAO();
}

void Renderer::setupBuffersWithVAO()
{
    const GLExtensionFunctions& gl = glExtensions();
    struct Set {
        GLuint* vao;
        GLuint* buffers;
        const void* vertices;
        const void* indices;
    } sets[2] = {
        { &_buffersVAO, _buffersVBO, _verts.get(), _indices.get() },
        { &_quadVAO, _quadbuffersVBO, _quadVerts.get(), _quadIndices.get() },
    };
    // The first set serves triangle commands and the second serves quad commands. Each VAO records
    // its attribute pointers and element buffer once.
    for (Set& set : sets) {
        gl.genVertexArrays(1, set.vao);
        ccGLBindVAO(*set.vao);
        glGenBuffers(2, set.buffers);
        glBindBuffer(GL_ARRAY_BUFFER, set.buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, kVertexBytes, set.vertices, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(kVertexAttribPosition);
        glEnableVertexAttribArray(kVertexAttribColor);
        glEnableVertexAttribArray(kVertexAttribTexCoord);
        setQuadVertexPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, set.buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, kIndexBytes, set.indices, GL_STATIC_DRAW);
        // The VAO is unbound before the element binding is cleared. That binding is part of VAO
        // state, so clearing it with the VAO still bound would detach the index buffer from it.
        ccGLBindVAO(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void Renderer::setupBuffersWithoutVAO()
{
    glGenBuffers(2, _buffersVBO);
    glGenBuffers(2, _quadbuffersVBO);
    // No VAO may be bound while these buffers are set up, or the element bindings would be
    // recorded in it.
    ccGLBindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, kVertexBytes, _verts.get(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, _quadbuffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, kVertexBytes, _quadVerts.get(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kIndexBytes, _indices.get(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kIndexBytes, _quadIndices.get(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::addCommand(RenderCommand* command)
{
    // Commands go to the queue of the innermost pushed group.
    addCommand(command, _commandGroupStack.back());
}

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (!command)
        return;
    // Valid ids come from createRenderQueue; a pushed id that was never created ends here.
    if (renderQueue < 0 || static_cast<size_t>(renderQueue) >= _renderGroups.size()) {
        logMessage("Renderer: render queue %d does not exist; the command is dropped", renderQueue);
        return;
    }
    // Transparent commands skip their queue. They are drawn after all queues, in one list sorted
    // by global order, and their quads are never staged.
    if (command->isTransparent()) {
        _transparentCommands.push_back(command);
        return;
    }
    RenderQueue& queue = _renderGroups[static_cast<size_t>(renderQueue)];
    // Quad commands are staged as they arrive. Their positions are therefore moved with the
    // model-view matrix and copied from the quads as they stand at this call.
    if (command->getType() == RenderCommand::Type::QUAD_COMMAND)
        queue.push_back(stageQuads(static_cast<QuadCommand*>(command)));
    else
        queue.push_back(command);
}

RenderQueue::Slot Renderer::stageQuads(QuadCommand* command)
{
    RenderQueue::Slot slot = quadSlot(command);
    const int count = slot.quadCount;
    // Nothing is staged before GL is set up, for empty commands, or past the frame's limit; the
    // limit test is written as a subtraction so it cannot overflow. Such slots are returned as
    // quadSlot built them, and their quads are transformed when drawn.
    if (!_glViewAssigned || count <= 0 || count > kStagedQuadLimit - _stagedQuads)
        return slot;
    if (_stagedQuads + count > _stagedQuadCapacity) {
        // Growth doubles the capacity, starts at 1024 quads, takes at least what is needed and
        // stops at the limit. With 1020 quads staged in a capacity of 1024 and 10 more arriving,
        // the new capacity is 2048.
        const int capacity
            = std::min(kStagedQuadLimit, std::max({ 1024, _stagedQuadCapacity * 2, _stagedQuads + count }));
        std::unique_ptr<QuadVertex[], FreeStorage> grown(
            static_cast<QuadVertex*>(std::malloc(sizeof(QuadVertex) * 4 * static_cast<size_t>(capacity))));
        // On allocation failure, the old buffer and its staged quads stay as they were, and this
        // command is drawn unstaged.
        if (!grown)
            return slot;
        if (_stagedQuads > 0)
            std::memcpy(grown.get(), _stagedVerts.get(), sizeof(QuadVertex) * 4 * static_cast<size_t>(_stagedQuads));
        _stagedVerts = std::move(grown);
        _stagedQuadCapacity = capacity;
    }
    copyTransformed(reinterpret_cast<const QuadVertex*>(command->getQuads()), count * 4, command->getModelView(),
        &_stagedVerts[static_cast<size_t>(_stagedQuads) * 4]);
    // A frame's staged quads are consecutive in arrival order, which lets appendQuads draw
    // straight from this buffer.
    slot.staged = _stagedQuads;
    _stagedQuads += count;
    return slot;
}

void Renderer::pushGroup(int renderQueueID)
{
    // The id is not checked here; addCommand refuses commands for a queue that does not exist.
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    // The main queue stays at the bottom whatever unbalanced callers do.
    if (_commandGroupStack.size() > 1)
        _commandGroupStack.pop_back();
}

int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    _visiting.push_back(0);
    // The new queue's id is its index, which pushGroup and group commands use.
    return static_cast<int>(_renderGroups.size() - 1);
}

void Renderer::render()
{
    FrameProfile::Scope profile(FrameProfile::Render);
    // A render texture begun and not ended would have its group on top of
    // the stack from now on, filling a queue nothing runs: it ends here,
    // while commands can still be added.
    if (Director* director = Director::peekInstance(); director && director->getRenderer() == this)
        RenderTexture::endUnfinished("before the frame's commands were rendered");
    _isRendering = true;
    if (_glViewAssigned) {
        for (RenderQueue& queue : _renderGroups)
            queue.sort();
        // Only queue 0 is walked directly; other queues are drawn only where a group command names
        // them.
        visitRenderQueue(0);
        // Whatever the walk left batched is drawn before the transparent pass starts.
        flush();
        if (!_transparentCommands.empty()) {
            // Drawing goes back to front, highest global order first, and the stable sort keeps
            // equal orders in the order they were added.
            std::stable_sort(_transparentCommands.begin(), _transparentCommands.end(),
                [](const RenderCommand* left, const RenderCommand* right) {
                    return left->getGlobalOrder() > right->getGlobalOrder();
                });
            glEnable(GL_DEPTH_TEST);
            visitTransparentList();
            glDisable(GL_DEPTH_TEST);
        }
    }
    // This runs even when nothing was drawn, so commands and staged quads never carry over to the
    // next frame.
    clearQueues();
    _isRendering = false;
}

void Renderer::clean()
{
    clearQueues();
}

void Renderer::clearQueues()
{
    for (RenderQueue& queue : _renderGroups)
        queue.clear();
    _batchedCommands.clear();
    _batchQuadCommands.clear();
    _transparentCommands.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    _numberQuads = 0;
    _pendingStagedQuad = -1;
    // The staging buffer keeps its capacity; only its fill count restarts.
    _stagedQuads = 0;
    _lastMaterialID = 0;
    _lastBatchedMeshCommand = nullptr;
}

void Renderer::visitRenderQueue(int queueID)
{
    // A group command naming the queue being visited (or one of its parents)
    // would recurse without end.
    if (_visiting[static_cast<size_t>(queueID)]) {
        logMessage("Renderer: render queue %d contains itself; the nested visit is skipped", queueID);
        return;
    }
    // The flag stays set while nested groups are visited and is cleared on return, so another
    // group command may still visit this queue later in the frame.
    _visiting[static_cast<size_t>(queueID)] = 1;
    // The size is taken once, before any command's own code runs.
    const ssize_t size = _renderGroups[static_cast<size_t>(queueID)].size();
    for (ssize_t index = 0; index < size; ++index) {
        // Found again for each command: a command's own code (a script's
        // draw, a render texture begun from it) may make new queues, and the
        // list of queues may move.
        const RenderQueue& queue = _renderGroups[static_cast<size_t>(queueID)];
        prefetchCommands(queue, index);
        // A copy: a command's own code may file more commands and move the
        // queue's storage.
        const RenderQueue::Slot* filed = queue.slot(index);
        if (!filed)
            break;
        const RenderQueue::Slot slot = *filed;
        // Staged quads need nothing from their command here, so the command is not touched.
        if (slot.staged >= 0) {
            processQuads(slot);
            continue;
        }
        RenderCommand* command = slot.command;
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND:
            // A quad command reaching this case was not staged, and processQuads transforms its
            // quads while copying them.
            processQuads(slot);
            break;
        case RenderCommand::Type::TRIANGLES_COMMAND:
            processTrianglesCommand(static_cast<TrianglesCommand*>(command));
            break;
        case RenderCommand::Type::CUSTOM_COMMAND:
            // Batched geometry filed before this command is drawn first, so draw order follows
            // queue order; the same holds for each flushing case below.
            flush();
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            flush();
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND: {
            flush();
            // A group id outside the list of queues is ignored.
            const int groupID = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (groupID >= 0 && static_cast<size_t>(groupID) < _renderGroups.size())
                visitRenderQueue(groupID);
            break;
        }
        case RenderCommand::Type::PRIMITIVE_COMMAND:
            flush();
            static_cast<PrimitiveCommand*>(command)->execute();
            break;
        case RenderCommand::Type::MESH_COMMAND:
            processMeshCommand(static_cast<MeshCommand*>(command));
            break;
        default:
            break;
        }
    }
    _visiting[static_cast<size_t>(queueID)] = 0;
}

void Renderer::closeMeshBatch()
{
    if (_lastBatchedMeshCommand) {
        _lastBatchedMeshCommand->endBatch();
        _lastBatchedMeshCommand = nullptr;
    }
}

void Renderer::processQuads(const RenderQueue::Slot& quads)
{
    // Quads and triangles use separate buffers, so pending triangles are drawn first to keep the
    // draw order. The material is then forgotten, because their draws changed GL state.
    closeMeshBatch();
    if (_filledIndex > 0) {
        drawPendingTriangles();
        _lastMaterialID = 0;
    }
    const int total = quads.quadCount;
    // A command larger than the buffer is drawn in buffer-sized pieces.
    for (int copied = 0; copied < total;) {
        // A command is split only when it alone exceeds a batch. With a capacity of 1000 quads,
        // 400 pending and a 700-quad command, 400 + 700 > 1000 draws the 400 first, and the 700
        // then go in as one piece. A 2500-quad command goes in as 1000, 1000 and 500.
        if (_numberQuads + std::min(total - copied, kQuadCapacity) > kQuadCapacity)
            drawPendingQuads();
        copied += appendQuads(quads, copied);
    }
}

int Renderer::appendQuads(const RenderQueue::Slot& quads, int first)
{
    // Fills whatever room is left and returns how many quads went in, 0 when the batch is full.
    const int room = kQuadCapacity - _numberQuads;
    const int count = std::min(quads.quadCount - first, room);
    if (count <= 0)
        return 0;
    const int staged = quads.staged;
    // A staged run that starts an empty batch is only remembered, and drawPendingQuads uploads it
    // straight from the staging buffer. Quads that continue that run in staging order also copy
    // nothing: with the run pending at 100, 20 quads batched and these at 120, the test 100 + 20
    // == 120 holds.
    if (staged >= 0 && _numberQuads == 0) {
        _pendingStagedQuad = staged + first;
    } else if (staged < 0 || _pendingStagedQuad < 0 || _pendingStagedQuad + _numberQuads != staged + first) {
        // Not the continuation of the pending run: the run and these quads
        // go to the batch buffer.
        unstagePendingQuads();
        // These quads are written after the run, which unstagePendingQuads moved to the start of
        // the batch buffer.
        QuadVertex* destination = &_quadVerts[static_cast<size_t>(_numberQuads) * 4];
        if (staged >= 0) {
            std::memcpy(destination, &_stagedVerts[static_cast<size_t>(staged + first) * 4],
                sizeof(QuadVertex) * 4 * static_cast<size_t>(count));
        } else {
            const auto* command = static_cast<const QuadCommand*>(quads.command);
            // Unstaged quads are moved to world space only now, using the command's current
            // matrix.
            copyTransformed(reinterpret_cast<const QuadVertex*>(command->getQuads() + first), count * 4,
                command->getModelView(), destination);
        }
    }
    // Quads of the material of the run before join it: the draw step then
    // reads no command but a run's first.
    const std::uint32_t materialID = quads.materialID;
    // Runs are never merged for the do-not-batch id, so each such command keeps its own run and
    // its own material call.
    if (!_batchQuadCommands.empty() && materialID != MATERIAL_ID_DO_NOT_BATCH
        && _batchQuadCommands.back().materialID == materialID)
        _batchQuadCommands.back().quadCount += count;
    else
        _batchQuadCommands.push_back({ static_cast<QuadCommand*>(quads.command), materialID, count });
    _numberQuads += count;
    return count;
}

void Renderer::unstagePendingQuads()
{
    // Copies the pending run to the start of the batch buffer, where its _numberQuads quads
    // belong, and stops drawing straight from staging.
    if (_pendingStagedQuad >= 0 && _numberQuads > 0)
        std::memcpy(_quadVerts.get(), &_stagedVerts[static_cast<size_t>(_pendingStagedQuad) * 4],
            sizeof(QuadVertex) * 4 * static_cast<size_t>(_numberQuads));
    _pendingStagedQuad = -1;
}

void Renderer::processTrianglesCommand(TrianglesCommand* command)
{
    closeMeshBatch();
    // This mirrors processQuads: pending quads are drawn before any triangles are batched.
    if (_numberQuads > 0) {
        drawPendingQuads();
        _lastMaterialID = 0;
    }
    const int vertexCount = command->getVertexCount();
    const int indexCount = command->getIndexCount();
    // A command larger than the whole buffer could never fit, so it is dropped instead of causing
    // a flush.
    if (vertexCount > VBO_SIZE || indexCount > INDEX_VBO_SIZE) {
        logMessage("Renderer: a triangles command of %d vertices and %d indices exceeds the batch buffer (%d, %d); "
                   "it is not drawn",
            vertexCount, indexCount, VBO_SIZE, INDEX_VBO_SIZE);
        return;
    }
    // Otherwise, the batch is drawn first when this command would overflow its vertices or its
    // indices.
    if (_filledVertex + vertexCount > VBO_SIZE || _filledIndex + indexCount > INDEX_VBO_SIZE)
        drawPendingTriangles();
    appendTriangles(command);
}

bool Renderer::appendTriangles(TrianglesCommand* command)
{
    const int vertexCount = command->getVertexCount();
    const int indexCount = command->getIndexCount();
    if (vertexCount <= 0 || indexCount <= 0)
        return false;
    const unsigned short* source = command->getIndices();
    // Indices are written in place while they are checked. A refused command leaves _filledIndex
    // unchanged, so the next command overwrites them.
    GLushort* indices = &_indices[static_cast<size_t>(_filledIndex)];
    for (int i = 0; i < indexCount; ++i) {
        // An index past the command's own vertices would read another
        // command's geometry (or beyond the buffer).
        if (source[i] >= vertexCount) {
            logMessage(
                "Renderer: a triangles command indexes vertex %u of %d; it is not drawn", source[i], vertexCount);
            return false;
        }
        // Each index is rebased onto where the command's vertices go: with 40 vertices already
        // batched, index 3 becomes 43.
        indices[i] = static_cast<GLushort>(source[i] + _filledVertex);
    }
    copyTransformed(
        command->getVertices(), vertexCount, command->getModelView(), &_verts[static_cast<size_t>(_filledVertex)]);
    _batchedCommands.push_back(command);
    _filledVertex += vertexCount;
    _filledIndex += indexCount;
    return true;
}

void Renderer::processMeshCommand(MeshCommand* command)
{
    // Meshes draw themselves, so both batches are emptied first and the material is forgotten.
    drawPendingQuads();
    _lastMaterialID = 0;
    drawPendingTriangles();
    _lastMaterialID = 0;
    // Consecutive meshes with one batch id share the batch opened by the first; a different id
    // closes that batch and opens a new one.
    if (_lastBatchedMeshCommand && _lastBatchedMeshCommand->getBatchId() == command->getBatchId()) {
        command->drawInBatch();
        return;
    }
    closeMeshBatch();
    command->beginBatch();
    command->drawInBatch();
    _lastBatchedMeshCommand = command;
}

void Renderer::uploadVertices(GLuint vao, GLuint vbo, const void* data, GLsizeiptr bytes)
{
    FrameProfile::Scope profile(FrameProfile::GL);
    // With VAOs, the attribute pointers are already recorded, so only the data moves. Without
    // them, the data is re-specified and the attributes are set again each time.
    if (_usesVAO) {
        ccGLBindVAO(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // Re-specifying the store first lets the driver hand out fresh memory
        // instead of waiting for draws of the previous frame.
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
        const GLExtensionFunctions& gl = glExtensions();
        // Mapping is used when it is available; otherwise, or when mapping fails, glBufferSubData
        // writes the same bytes.
        void* mapped = gl.hasMapBuffer() ? gl.mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES) : nullptr;
        if (mapped) {
            std::memcpy(mapped, data, static_cast<size_t>(bytes));
            gl.unmapBuffer(GL_ARRAY_BUFFER);
            ccGLCountCalls(2);
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
            ccGLCountCalls(1);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ccGLCountCalls(3);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, bytes, data, GL_DYNAMIC_DRAW);
        // The triangles batch uses the same QuadVertex layout, so these three attributes serve
        // both batches.
        ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
        setQuadVertexPointers();
        ccGLCountCalls(2);
    }
}

void Renderer::drawRun(int indexCount, int startIndex)
{
    FrameProfile::Scope profile(FrameProfile::GL);
    // The offset is in bytes: a run starting at index 60 starts at byte 120.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT,
        reinterpret_cast<GLvoid*>(static_cast<uintptr_t>(startIndex) * sizeof(GLushort)));
    ccGLCountCalls(1);
    _drawnBatches++;
    // Indices are added as drawn vertices, so each quad counts six.
    _drawnVertices += indexCount;
}

void Renderer::drawPendingQuads()
{
    if (_numberQuads <= 0 || _batchQuadCommands.empty())
        return;
    // A batch that is a single staged run is uploaded straight from the staging buffer; any other
    // batch was assembled in _quadVerts.
    const QuadVertex* vertices
        = _pendingStagedQuad >= 0 ? &_stagedVerts[static_cast<size_t>(_pendingStagedQuad) * 4] : _quadVerts.get();
    uploadVertices(
        _quadVAO, _quadbuffersVBO[0], vertices, static_cast<GLsizeiptr>(sizeof(QuadVertex)) * _numberQuads * 4);
    // The quad index buffer holds the fixed pattern, so it is bound but not uploaded.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _quadbuffersVBO[1]);
    ccGLCountCalls(1);

    int indexCount = 0;
    int startIndex = 0;
    for (const PendingQuads& pending : _batchQuadCommands) {
        const std::uint32_t materialID = pending.materialID;
        // A new run starts when the material differs from the last one applied, or is the
        // do-not-batch id. _lastMaterialID carries over between draws within processQuads, so a
        // batch cut by a full buffer does not reapply its material. Runs of 10 quads of A then 5
        // of B draw 60 indices from 0, then 30 indices from 60.
        if (materialID != _lastMaterialID || materialID == MATERIAL_ID_DO_NOT_BATCH) {
            if (indexCount > 0) {
                drawRun(indexCount, startIndex);
                startIndex += indexCount;
                indexCount = 0;
            }
            pending.command->useMaterial();
            _lastMaterialID = materialID;
        }
        // Each quad needs six indices, for its two triangles.
        indexCount += pending.quadCount * 6;
    }
    if (indexCount > 0)
        drawRun(indexCount, startIndex);

    // With VAOs, unbinding the VAO is enough; without them, both buffers are unbound by hand.
    if (_usesVAO) {
        ccGLBindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ccGLCountCalls(2);
    }
    _batchQuadCommands.clear();
    _numberQuads = 0;
    _pendingStagedQuad = -1;
}

void Renderer::drawPendingTriangles()
{
    if (_filledVertex <= 0 || _filledIndex <= 0 || _batchedCommands.empty())
        return;
    uploadVertices(
        _buffersVAO, _buffersVBO[0], _verts.get(), static_cast<GLsizeiptr>(sizeof(QuadVertex)) * _filledVertex);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // Unlike the quad pattern, triangle indices differ for each batch and are uploaded every time.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GLushort)) * _filledIndex, _indices.get(),
        GL_STATIC_DRAW);
    ccGLCountCalls(2);

    int indexCount = 0;
    int startIndex = 0;
    for (TrianglesCommand* command : _batchedCommands) {
        const std::uint32_t materialID = command->getMaterialID();
        if (materialID != _lastMaterialID || materialID == MATERIAL_ID_DO_NOT_BATCH) {
            if (indexCount > 0) {
                drawRun(indexCount, startIndex);
                startIndex += indexCount;
                indexCount = 0;
            }
            command->useMaterial();
            _lastMaterialID = materialID;
        }
        // Each command's indices follow the previous command's, so the indices of a run are
        // contiguous.
        indexCount += command->getIndexCount();
    }
    if (indexCount > 0)
        drawRun(indexCount, startIndex);

    if (_usesVAO) {
        ccGLBindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ccGLCountCalls(2);
    }
    _batchedCommands.clear();
    _filledVertex = 0;
    _filledIndex = 0;
}

void Renderer::flush()
{
    drawPendingQuads();
    // The material is forgotten after each kind, because whatever follows a flush may change GL
    // state itself.
    _lastMaterialID = 0;
    drawPendingTriangles();
    _lastMaterialID = 0;
    closeMeshBatch();
}

void Renderer::visitTransparentList()
{
    // The opaque pass ended with flush; this only makes sure the triangle batch starts empty.
    _batchedCommands.clear();
    _filledVertex = 0;
    _filledIndex = 0;
    for (RenderCommand* command : _transparentCommands) {
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND: {
            const RenderQueue::Slot quads = quadSlot(static_cast<QuadCommand*>(command));
            for (int copied = 0; copied < quads.quadCount;) {
                // Each piece is drawn at once, so transparent commands are never merged with one
                // another. A piece of 0 ends the loop instead of repeating forever.
                const int appended = appendQuads(quads, copied);
                drawPendingQuads();
                if (appended == 0)
                    break;
                copied += appended;
            }
            break;
        }
        case RenderCommand::Type::TRIANGLES_COMMAND: {
            auto* triangles = static_cast<TrianglesCommand*>(command);
            // Oversized triangle commands are skipped. appendTriangles refuses bad indices, and
            // only what it accepted is drawn.
            if (triangles->getVertexCount() <= VBO_SIZE && triangles->getIndexCount() <= INDEX_VBO_SIZE
                && appendTriangles(triangles))
                drawPendingTriangles();
            break;
        }
        case RenderCommand::Type::CUSTOM_COMMAND:
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Type::PRIMITIVE_COMMAND:
            static_cast<PrimitiveCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND: {
            // Nested queues are walked as in the opaque pass and batch normally.
            const int groupID = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (groupID >= 0 && static_cast<size_t>(groupID) < _renderGroups.size())
                visitRenderQueue(groupID);
            break;
        }
        case RenderCommand::Type::MESH_COMMAND:
            // Meshes are executed one by one here instead of joining a batch.
            static_cast<MeshCommand*>(command)->execute();
            break;
        default:
            break;
        }
    }
}

bool Renderer::isOnScreen(const Mat4& transform, const Size& size) const
{
    Director* director = Director::getInstance();
    Scene* scene = director->getRunningScene();
    // Culling is done only for the scene's default camera; under any other camera, every node
    // counts as on screen.
    if (scene && scene->getDefaultCamera() != Camera::getVisitingCamera())
        return true;

    const Size& winSize = director->getWinSize();
    const float halfWidth = winSize.width / 2;
    const float halfHeight = winSize.height / 2;
    const float halfSizeX = size.width / 2;
    const float halfSizeY = size.height / 2;

    // The centre moved as Mat4::transformVector moves (x, y, 0, 1), inline.
    float centre[3];
    // This is the centre of the node's box in window coordinates, which is then measured from the
    // window centre.
    MathKernels::transformVec4(transform.m, halfSizeX, halfSizeY, 0.0f, 1.0f, centre);
    const float centreX = centre[0] - halfWidth;
    const float centreY = centre[1] - halfHeight;

    const float* m = transform.m;
    // These are the half-extents of the transformed box along x and y, each the larger of its two
    // diagonals' projections.
    const float extentX
        = std::max(std::fabs(halfSizeX * m[0] + halfSizeY * m[4]), std::fabs(halfSizeX * m[0] - halfSizeY * m[4]));
    const float extentY
        = std::max(std::fabs(halfSizeX * m[1] + halfSizeY * m[5]), std::fabs(halfSizeX * m[1] - halfSizeY * m[5]));
    // A node is visible while its box reaches inside the window on both axes; a box that only
    // touches an edge counts as off screen. With an identity transform, a 100 by 50 node and a 960
    // by 640 window, the centre offset is (-430, -295) and the extents are 50 and 25. Since 380 <
    // 480 and 270 < 320, the node is on screen.
    return std::fabs(centreX) - extentX < halfWidth && std::fabs(centreY) - extentY < halfHeight;
}

} // namespace calyx
