#pragma once

#include "engine/base/Ref.h"
#include "engine/core/Director.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

#include <cstdint>

namespace calyx {

class GLProgram;
class Grabber;
class Node;
class Texture2D;

// The four corners of one tile of a tiled grid: lower-left, lower-right,
// upper-left, upper-right.
struct TileQuad {
    Vec3 bl;
    Vec3 br;
    Vec3 tl;
    Vec3 tr;
};

// The arrays a grid draws, from the C allocator: current and source
// positions (float triples), texture coordinates (float pairs) and 16-bit
// indices, with the grid size they were built for.
struct GridMesh {
    GridMesh() = default;
    ~GridMesh() { clear(); }
    GridMesh(const GridMesh&) = delete;
    GridMesh& operator=(const GridMesh&) = delete;

    // Frees the arrays, then allocates them for the counts. False, leaving the
    // mesh empty, when an allocation fails.
    bool allocate(int columns, int rows, unsigned int vertexCount, unsigned int indexCount);
    // Frees and nulls the arrays; the mesh is empty (0 x 0).
    void clear();
    // Copies the current positions over the source positions.
    void keepCurrentAsSource();

    float* vertices = nullptr;
    float* sourceVertices = nullptr;
    float* textureCoordinates = nullptr;
    std::uint16_t* indices = nullptr;
    unsigned int vertexCount = 0;
    unsigned int indexCount = 0;
    int columns = 0;
    int rows = 0;
};

// A picture of a subtree, captured into a texture of its own and drawn back
// through a mesh. The base owns the capture texture, the grabber and the
// projection for the capture, and draws nothing itself (its blit is empty);
// Grid3D and TiledGrid3D give it a mesh. Main thread only, with the engine's
// GL context current.
//
// Grid sizes are columns x rows, whole numbers of at least 1 within the
// 16-bit index range of the mesh kind; initialisation refuses others.
class GridBase : public Ref {
public:
    // An autoreleased grid capturing the window, or null (logged) when the
    // grid size, the texture or the grabber cannot be had.
    static GridBase* create(const Size& gridSize);
    // An autoreleased grid over the given texture, or null (logged) when the
    // grid size is refused, the texture is null or no grabber can be made.
    static GridBase* create(const Size& gridSize, Texture2D* texture, bool flipped);

    // An inactive grid without texture, grabber or mesh: it captures and
    // draws nothing until initialised.
    GridBase();
    ~GridBase() override;

    // Makes a capture texture the size of the window in pixels, rounded up
    // to powers of two (content: the window), and initialises with it, not
    // flipped. False when any step fails, the grabber included.
    bool initWithSize(const Size& gridSize);
    // Inactive, reuse count 0, the texture retained, the step from the
    // texture's content size in points, a grabber attached to the texture
    // and the mesh built. False (logged) for a refused grid size or a null
    // texture, with nothing changed; false when no grabber can be made.
    bool initWithSize(const Size& gridSize, Texture2D* texture, bool flipped);

    bool isActive() const { return _active; }
    // Switching off applies the director's projection again.
    void setActive(bool active);
    // How many later grid actions of this kind and size reuse this grid.
    int getReuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int reuseGrid) { _reuseGrid = reuseGrid; }
    // Stores only: the mesh follows at the next calculateVertexPoints.
    const Size& getGridSize() const { return _gridSize; }
    void setGridSize(const Size& gridSize) { _gridSize = gridSize; }
    // One cell in points. Stores only, like setGridSize.
    const Vec2& getStep() const { return _step; }
    void setStep(const Vec2& step) { _step = step; }
    bool isTextureFlipped() const { return _isTextureFlipped; }
    // Rebuilds the mesh when the flag changes.
    void setTextureFlipped(bool flipped);
    Texture2D* getTexture() const { return _texture; }

    // Viewport and projection for drawing into the capture texture: the
    // window in pixels, orthographic with near -1 and far 1, identity model-view.
    void set2DProjection();
    // Saves the director's projection, sets the capture projection and
    // starts capturing. Nothing without a grabber, or while a capture runs.
    void beforeDraw();
    // Ends the capture beforeDraw began, restores the director's projection
    // and draws the texture through the mesh; nothing when no capture runs.
    // The node is not read.
    void afterDraw(Node* target);
    // Between beforeDraw and afterDraw.
    bool isCapturing() const { return _capturing; }

    virtual void beforeBlit() { }
    virtual void afterBlit() { }
    // Draws the mesh with the texture bound on unit 0.
    virtual void blit() { }
    // With a positive reuse count: the current shape becomes the source shape
    // and the count drops by one.
    virtual void reuse() { }
    // Rebuilds the mesh from the grid size, the step and the texture.
    virtual void calculateVertexPoints() { }

    // Whole numbers from 1 to 65535 for both.
    static bool isValidGridSize(const Size& gridSize);
    // Whether this grid's mesh can be built for the size.
    virtual bool acceptsGridSize(const Size& gridSize) const { return isValidGridSize(gridSize); }

protected:
    // Logs why a grid size was refused.
    static void logRefusedGridSize(const char* who, const Size& gridSize);
    // Points to the position and texture-coordinate arrays (client memory)
    // and draws the indexed triangles.
    void drawMesh(const GridMesh& mesh) const;
    // The meshes' reuse: with a positive count, the current shape becomes the
    // source and the count drops by one.
    void reuseMesh(GridMesh& mesh);
    // The start of every mesh build: frees the mesh, then, with a texture and
    // a grid size this kind accepts, allocates it with vertexCount(columns,
    // rows) vertices and six indices a cell. False, the mesh left empty
    // (logged unless there is no texture), otherwise.
    bool prepareMesh(GridMesh& mesh, const char* who, unsigned int (*vertexCount)(int columns, int rows));
    // The texture coordinate of a point of the mesh, in points: over the
    // texture's pixel size, rows counted from the content's top when flipped.
    Vec2 textureCoordinateOf(float x, float y) const;

    bool _active = false;
    int _reuseGrid = 0;
    Size _gridSize;
    Texture2D* _texture = nullptr; // retained
    Vec2 _step;
    Grabber* _grabber = nullptr; // retained
    bool _isTextureFlipped = false;
    GLProgram* _shaderProgram = nullptr; // the cache's
    Director::Projection _directorProjection = Director::Projection::_2D;
    bool _capturing = false;
};

// A lattice of (W+1)(H+1) shared points that bends as one surface. Grid point
// (x, y) is vertex x(H+1) + y; cell (x, y) owns six indices from 6(yW + x).
class Grid3D : public GridBase {
public:
    static Grid3D* create(const Size& gridSize);
    static Grid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    Grid3D() = default;

    // The source position of a grid point (0 <= x <= W, 0 <= y <= H, whole
    // numbers); zeros outside the mesh.
    Vec3 sourceVertexAt(const Vec2& position) const;
    // The current position of a grid point; zeros outside the mesh.
    Vec3 vertexAt(const Vec2& position) const;
    // Writes the current position of a grid point; ignored outside the mesh.
    void setVertexAt(const Vec2& position, const Vec3& vertex);

    bool getNeedDepthTestForBlit() const { return _needDepthTestForBlit; }
    void setNeedDepthTestForBlit(bool needDepthTest) { _needDepthTestForBlit = needDepthTest; }

    // With the depth test for blit set: switch GL_DEPTH_TEST on for the blit
    // and back to what it was after.
    void beforeBlit() override;
    void afterBlit() override;
    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    // (W+1)(H+1) <= 65536 besides the base's rule.
    static bool isValidGridSize(const Size& gridSize);
    bool acceptsGridSize(const Size& gridSize) const override { return isValidGridSize(gridSize); }

    const GridMesh& getMesh() const { return _mesh; }

private:
    // The float offset of a grid point's triple, or -1 outside the mesh.
    int offsetOf(const Vec2& position) const;

    GridMesh _mesh;
    bool _needDepthTestForBlit = false;
    bool _savedDepthTest = false;
};

// W x H tiles of four corners each, free to move apart. Tile (x, y) is tile
// xH + y; its corners are lower-left, lower-right, upper-left, upper-right.
class TiledGrid3D : public GridBase {
public:
    static TiledGrid3D* create(const Size& gridSize);
    static TiledGrid3D* create(const Size& gridSize, Texture2D* texture, bool flipped);

    TiledGrid3D() = default;

    // The source corners of a tile (0 <= x < W, 0 <= y < H, whole numbers);
    // zeros outside the mesh.
    TileQuad sourceTileAt(const Vec2& position) const;
    // The current corners of a tile; zeros outside the mesh.
    TileQuad tileAt(const Vec2& position) const;
    // Writes the current corners of a tile; ignored outside the mesh.
    void setTileAt(const Vec2& position, const TileQuad& coords);

    // Also counts one batch and its indices in the renderer's statistics.
    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    // 4·W·H <= 65536 besides the base's rule.
    static bool isValidGridSize(const Size& gridSize);
    bool acceptsGridSize(const Size& gridSize) const override { return isValidGridSize(gridSize); }

    const GridMesh& getMesh() const { return _mesh; }

private:
    // The float offset of a tile's twelve floats, or -1 outside the mesh.
    int offsetOf(const Vec2& position) const;

    GridMesh _mesh;
};

} // namespace calyx
