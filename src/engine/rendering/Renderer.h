#pragma once

#include <GLES2/gl2.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class GroupCommandManager;
class MeshCommand;
class QuadCommand;
class TrianglesCommand;

// The commands of one render queue, filed by the sign of their global Z
// order. Indexing runs through the negative list, then the zero list, then the
// positive list; an index past the end gives null. The queue borrows its
// commands. Filing and clearing keep the lists' storage between frames.
class RenderQueue {
public:
    enum QUEUE_GROUP { GLOBALZ_NEG = 0, GLOBALZ_ZERO = 1, GLOBALZ_POS = 2, QUEUE_COUNT = 3 };

    // A filed command. For a quad command whose quads the renderer moved to
    // world space when it was added, where they are (`staged`, else -1),
    // how many and its material: the render pass then reads the command
    // itself only where a run of quads changes material.
    struct Slot {
        RenderCommand* command = nullptr;
        std::uint32_t materialID = 0;
        int staged = -1;
        int quadCount = 0;
    };

    // Below 0 to the negative list, above 0 to the positive list, anything
    // else (0 or not a number) to the zero list.
    void push_back(RenderCommand* command);
    void push_back(const Slot& slot);
    ssize_t size() const;
    // Orders the negative and positive lists by ascending global Z; commands
    // of equal order keep their order of arrival. The zero list is not touched.
    void sort();
    RenderCommand* operator[](ssize_t index) const;
    const Slot* slot(ssize_t index) const;
    void clear();

private:
    struct Entry {
        float order;
        std::uint32_t arrival;
        Slot slot;
    };
    std::vector<Entry> _negative;
    std::vector<Slot> _zero;
    std::vector<Entry> _positive;
    std::uint32_t _arrivals = 0;
};

// Turns the render commands that nodes add during a traversal into GL draws:
// after the traversal, render() sorts the queues by global Z order and runs
// them. Quads and triangles are moved to world space on the CPU (quads as
// their command is added, triangles as they are copied into a client-side
// batch buffer) and drawn with one call per run of consecutive commands of
// one material; every other kind first draws what is pending.
// Owned by the director; main thread only.
class Renderer {
public:
    // Batch buffer limits.
    static constexpr int VBO_SIZE = 65536; // vertices
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6 / 4; // 98304 indices
    static constexpr int BATCH_COMMAND_RESERVED_SIZE = 64;
    static constexpr int MATERIAL_ID_DO_NOT_BATCH = 0;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Builds the static quad indices and creates the GL buffers; render()
    // draws only after this. Needs a current context; later calls do nothing.
    void initGLView();

    // Files the command in the queue on top of the group stack (or the given
    // queue). Transparent commands go to the depth-tested pass instead. The
    // command must stay alive and unchanged until render() returns. An
    // unknown queue id is refused with a log line. A quad command's quads
    // are moved to world space here, into a buffer of the frame, while the
    // node that adds them still has them in the cache; the render pass then
    // hands runs of them to GL as they lie.
    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueue);

    void pushGroup(int renderQueueID);
    // Never pops the main queue.
    void popGroup();

    // Appends an empty queue; answers its id.
    int createRenderQueue();

    // Sorts and executes every queue, then empties them all (also when the GL
    // view was never initialised, in which case nothing is drawn). The
    // director's renderer first ends the render textures still begun.
    void render();
    // Empties every queue and the pending batches without drawing.
    void clean();
    // Draws the pending quads and triangles and closes an open mesh batch.
    void flush();

    void clearDrawStats()
    {
        _drawnBatches = 0;
        _drawnVertices = 0;
    }
    void addDrawnBatches(ssize_t number) { _drawnBatches += number; }
    void addDrawnVertices(ssize_t number) { _drawnVertices += number; }
    ssize_t getDrawnBatches() const { return _drawnBatches; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }

    // Whether a node with the given node-to-world transform and content size
    // can be seen. Only the running scene's default camera culls: while any
    // other camera is visited everything is on screen.
    bool isOnScreen(const Mat4& transform, const Size& size) const;

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }

    bool isRendering() const { return _isRendering; }
    bool isGLViewAssigned() const { return _glViewAssigned; }
    size_t getRenderQueueCount() const { return _renderGroups.size(); }

private:
    // A run of consecutive pending quads of one material (a command of
    // material 0 is a run of its own): the first command applies it.
    struct PendingQuads {
        QuadCommand* command;
        std::uint32_t materialID;
        int quadCount;
    };

    void setupBuffer();
    void setupBuffersWithVAO();
    void setupBuffersWithoutVAO();
    void visitRenderQueue(int queueID);
    void visitTransparentList();
    void clearQueues();
    void processQuads(const RenderQueue::Slot& quads);
    void processTrianglesCommand(TrianglesCommand* command);
    void processMeshCommand(MeshCommand* command);
    void closeMeshBatch();
    // Adds as many of the quads from `first` as fit to the pending ones;
    // answers how many. Staged quads join the pending run when they follow
    // it, else they are copied; others are moved to world space now.
    int appendQuads(const RenderQueue::Slot& quads, int first);
    // The command's slot, with its quads moved to world space into the
    // frame's staged quads (not staged when they would pass kStagedQuadLimit).
    RenderQueue::Slot stageQuads(QuadCommand* command);
    // Copies the pending run of staged quads into the batch buffer, so that
    // quads from elsewhere can follow it.
    void unstagePendingQuads();
    bool appendTriangles(TrianglesCommand* command);
    void drawPendingQuads();
    void drawPendingTriangles();
    void uploadVertices(GLuint vao, GLuint vbo, const void* data, GLsizeiptr bytes);
    void drawRun(int indexCount, int startIndex);

    std::vector<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;
    // Per queue: 1 while it is being visited.
    std::vector<char> _visiting;
    std::vector<RenderCommand*> _transparentCommands;
    std::uint32_t _lastMaterialID = 0;
    MeshCommand* _lastBatchedMeshCommand = nullptr;
    std::vector<TrianglesCommand*> _batchedCommands;
    std::vector<PendingQuads> _batchQuadCommands;

    std::unique_ptr<QuadVertex[]> _verts;
    std::unique_ptr<GLushort[]> _indices;
    GLuint _buffersVAO = 0;
    GLuint _buffersVBO[2] = { 0, 0 };
    int _filledVertex = 0;
    int _filledIndex = 0;

    std::unique_ptr<QuadVertex[]> _quadVerts;
    std::unique_ptr<GLushort[]> _quadIndices;
    struct FreeStorage {
        void operator()(QuadVertex* vertices) const { std::free(vertices); }
    };
    // World-space quads of the quad commands added since the last render
    // (four vertices each); the pending quads are a run of them from
    // `_pendingStagedQuad` when that is not -1, else they lie in `_quadVerts`.
    // Raw storage, written before it is read: untouched pages cost nothing.
    std::unique_ptr<QuadVertex[], FreeStorage> _stagedVerts;
    int _stagedQuadCapacity = 0;
    int _stagedQuads = 0;
    int _pendingStagedQuad = -1;
    GLuint _quadVAO = 0;
    GLuint _quadbuffersVBO[2] = { 0, 0 };
    int _numberQuads = 0;

    bool _glViewAssigned = false;
    bool _usesVAO = false; // decided once, when the buffers are made
    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    bool _isRendering = false;
    GroupCommandManager* _groupCommandManager = nullptr;
};

} // namespace calyx
