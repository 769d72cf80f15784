/*
 * Builds the grids that effects draw through. A GridBase owns a capture texture and a Grabber;
 * beforeDraw sends the node's drawing into the texture under a pixel projection, and afterDraw
 * restores the director's projection and draws the texture through a mesh. Grid3D shares corners
 * between neighbouring cells, while TiledGrid3D gives each tile four corners of its own so tiles
 * can move apart. Each mesh keeps its current vertices and a source copy. Vertex access goes
 * through offsetOf, which answers -1 outside the mesh; reads then give zero vectors and writes do
 * nothing.
 */
#include "engine/actions/Grid.h"

#include "engine/actions/Grabber.h"
#include "engine/base/Log.h"
#include "engine/base/Utils.h"
#include "engine/math/Mat4.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace calyx {

namespace {

// The largest count of columns or rows accepted.
constexpr float kMaxGridSide = 65535.0f;
// Meshes are indexed with 16-bit indices, so a mesh holds at most 65536 vertices (indices 0 to
// 65535).
constexpr float kMaxMeshVertices = 65536.0f;

// Allocates, runs the init lambda, releases the object when init fails and autoreleases it
// otherwise; null on any failure.
template <class T, class Init> T* makeGrid(Init&& init)
{
    T* grid = new (std::nothrow) T();
    if (grid == nullptr)
        return nullptr;
    if (!init(grid)) {
        grid->release();
        return nullptr;
    }
    grid->autorelease();
    return grid;
}

// A whole number from 1 to 65535. 2.5 fails the floor test, and NaN fails every comparison, so it
// is refused too.
bool isWholeInRange(float value)
{
    return value >= 1.0f && value <= kMaxGridSide && std::floor(value) == value;
}

} // namespace

// ---- GridMesh ----

bool GridMesh::allocate(int meshColumns, int meshRows, unsigned int meshVertexCount, unsigned int meshIndexCount)
{
    // Clearing first frees the buffers of an earlier allocation.
    clear();
    vertices = static_cast<float*>(std::malloc(sizeof(float) * 3 * meshVertexCount));
    sourceVertices = static_cast<float*>(std::malloc(sizeof(float) * 3 * meshVertexCount));
    textureCoordinates = static_cast<float*>(std::malloc(sizeof(float) * 2 * meshVertexCount));
    indices = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * meshIndexCount));
    // When any one allocation fails, all four buffers are freed (freeing null does nothing), and
    // the mesh is left empty with zero counts.
    if (vertices == nullptr || sourceVertices == nullptr || textureCoordinates == nullptr || indices == nullptr) {
        clear();
        return false;
    }
    // The counts are set only on success, so zero counts mark an empty mesh.
    vertexCount = meshVertexCount;
    indexCount = meshIndexCount;
    columns = meshColumns;
    rows = meshRows;
    return true;
}

void GridMesh::clear()
{
    std::free(vertices);
    std::free(sourceVertices);
    std::free(textureCoordinates);
    std::free(indices);
    vertices = nullptr;
    sourceVertices = nullptr;
    textureCoordinates = nullptr;
    indices = nullptr;
    vertexCount = 0;
    indexCount = 0;
    columns = 0;
    rows = 0;
}

void GridMesh::keepCurrentAsSource()
{
    // An empty mesh has null buffers, so nothing is copied.
    if (vertexCount > 0)
        std::memcpy(sourceVertices, vertices, sizeof(float) * 3 * vertexCount);
}

// ---- GridBase ----

GridBase* GridBase::create(const Size& gridSize)
{
    return makeGrid<GridBase>([&](GridBase* grid) { return grid->initWithSize(gridSize); });
}

GridBase* GridBase::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return makeGrid<GridBase>([&](GridBase* grid) { return grid->initWithSize(gridSize, texture, flipped); });
}

GridBase::GridBase() = default;

GridBase::~GridBase()
{
    if (_texture != nullptr)
        _texture->release();
    if (_grabber != nullptr)
        _grabber->release();
}

bool GridBase::isValidGridSize(const Size& gridSize)
{
    return isWholeInRange(gridSize.width) && isWholeInRange(gridSize.height);
}

void GridBase::logRefusedGridSize(const char* who, const Size& gridSize)
{
    logMessage("%s: grid size %g x %g refused: columns and rows must be whole numbers of at least 1 and the mesh must "
               "fit 16-bit indices",
        who, gridSize.width, gridSize.height);
}

bool GridBase::initWithSize(const Size& gridSize)
{
    // Builds its own capture texture, sized to the window in pixels.
    if (!acceptsGridSize(gridSize)) {
        logRefusedGridSize("GridBase::initWithSize", gridSize);
        return false;
    }
    const Size window = Director::getInstance()->getWinSizeInPixels();
    // Also refuses a NaN size, which fails every comparison.
    if (!(window.width >= 1.0f && window.height >= 1.0f && window.width <= 1e6f && window.height <= 1e6f)) {
        logMessage("GridBase::initWithSize: no window to capture (%g x %g pixels)", window.width, window.height);
        return false;
    }
    // Each side is rounded up by nextPowerOfTwo, so a 960-pixel-wide window gives a texture 1024
    // pixels wide.
    const unsigned int pixelsWide = nextPowerOfTwo(static_cast<unsigned int>(window.width));
    const unsigned int pixelsHigh = nextPowerOfTwo(static_cast<unsigned int>(window.height));
    // 4 bytes per RGBA8888 pixel.
    const size_t length = static_cast<size_t>(pixelsWide) * pixelsHigh * 4;
    // Zero-filled, so the texture starts as transparent black.
    void* zeros = std::calloc(length, 1);
    if (zeros == nullptr) {
        logMessage("GridBase::initWithSize: no memory for a %u x %u capture texture", pixelsWide, pixelsHigh);
        return false;
    }
    auto* texture = new (std::nothrow) Texture2D();
    const bool made = texture != nullptr
        && texture->initWithData(zeros, static_cast<ssize_t>(length), Texture2D::PixelFormat::RGBA8888,
            static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh), window);
    // The zeros are freed whether or not the texture was made.
    std::free(zeros);
    if (!made) {
        logMessage("GridBase::initWithSize: the %u x %u capture texture could not be made", pixelsWide, pixelsHigh);
        if (texture != nullptr)
            texture->release();
        return false;
    }
    // The texture is a power of two; only the window's part of it is drawn into.
    texture->setContentSizeInPixels(window);
    const bool initialised = initWithSize(gridSize, texture, false);
    // Drops this function's reference; the grid keeps its own reference, which the destructor
    // releases.
    texture->release();
    return initialised;
}

bool GridBase::initWithSize(const Size& gridSize, Texture2D* texture, bool flipped)
{
    if (!acceptsGridSize(gridSize)) {
        logRefusedGridSize("GridBase::initWithSize", gridSize);
        return false;
    }
    if (texture == nullptr) {
        logMessage("GridBase::initWithSize: no texture");
        return false;
    }
    // Re-initialising starts the grid inactive, with no pending reuse.
    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;
    setRetained(_texture, texture);
    _isTextureFlipped = flipped;

    // The step is in points per cell: content of 480 x 320 on a 16 x 10 grid gives a step of 30 x
    // 32.
    const Size contentSize = _texture->getContentSize();
    _step.x = contentSize.width / _gridSize.width;
    _step.y = contentSize.height / _gridSize.height;

    // Without a grabber the mesh is still built, but initialisation answers false.
    setRetained(_grabber, Grabber::create());
    if (_grabber != nullptr)
        _grabber->attachTexture(_texture);
    else
        logMessage("GridBase::initWithSize: no grabber; the grid cannot capture");

    _shaderProgram = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
    calculateVertexPoints();
    return _grabber != nullptr;
}

void GridBase::setActive(bool active)
{
    _active = active;
    // Switching off reapplies the director's projection, undoing any pixel projection a capture
    // set.
    if (!active) {
        Director* director = Director::getInstance();
        director->setProjection(director->getProjection());
    }
}

void GridBase::setTextureFlipped(bool flipped)
{
    // Texture coordinates are rebuilt only when the value changes.
    if (_isTextureFlipped == flipped)
        return;
    _isTextureFlipped = flipped;
    calculateVertexPoints();
}

// With this projection one unit is one window pixel, and the modelview is the identity.
void GridBase::set2DProjection()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSizeInPixels();
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));

    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    Mat4 orthographic;
    Mat4::createOrthographicOffCenter(0, size.width, 0, size.height, -1, 1, &orthographic);
    director->multiplyMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, orthographic);
    director->loadIdentityMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    ccGLProjectionChanged();
}

void GridBase::beforeDraw()
{
    // A grid that was never initialised has nothing to capture into.
    if (_capturing || _grabber == nullptr || _texture == nullptr)
        return;
    // Saved so that afterDraw can put it back.
    _directorProjection = Director::getInstance()->getProjection();
    set2DProjection();
    _grabber->beginCapture(_texture);
    _capturing = true;
}

void GridBase::afterDraw(Node*)
{
    // Ending a capture that never began would bind a framebuffer of an
    // earlier frame.
    if (!_capturing)
        return;
    // Cleared before the blit, so the next frame can begin a new capture.
    _capturing = false;
    _grabber->endCapture(_texture);
    Director::getInstance()->setProjection(_directorProjection);
    // The captured texture is bound, and then the subclass's blit hooks run in order.
    ccGLBindTexture2D(_texture->getName());
    beforeBlit();
    blit();
    afterBlit();
}

void GridBase::drawMesh(const GridMesh& mesh) const
{
    // The mesh lives in client memory: no buffer object may stay bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Positions take 3 floats per vertex and texture coordinates take 2, both tightly packed.
    glVertexAttribPointer(kVertexAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, mesh.vertices);
    glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, mesh.textureCoordinates);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indexCount), GL_UNSIGNED_SHORT, mesh.indices);
    ccGLCountCalls(5);
}

void GridBase::reuseMesh(GridMesh& mesh)
{
    // While the count is positive, each call makes the current vertices the new source and counts
    // down: a count of 2 covers the next two calls.
    if (_reuseGrid <= 0)
        return;
    mesh.keepCurrentAsSource();
    --_reuseGrid;
}

bool GridBase::prepareMesh(GridMesh& mesh, const char* who, unsigned int (*vertexCount)(int columns, int rows))
{
    // Clearing first means any failure leaves an empty mesh, which blit skips because its index
    // count is 0.
    mesh.clear();
    if (_texture == nullptr)
        return false;
    if (!acceptsGridSize(_gridSize)) {
        logRefusedGridSize(who, _gridSize);
        return false;
    }
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    // 6 indices per cell, for two triangles: a 4 x 3 grid takes 72.
    if (!mesh.allocate(columns, rows, vertexCount(columns, rows), static_cast<unsigned int>(6 * columns * rows))) {
        logMessage("%s: no memory for a %d x %d mesh", who, columns, rows);
        return false;
    }
    return true;
}

// Divides by the texture's full power-of-two size. With flipping, y is mirrored about the image
// height: y = 10 in a 640-high image becomes 630.
Vec2 GridBase::textureCoordinateOf(float x, float y) const
{
    const float imageHeight = _texture->getContentSizeInPixels().height;
    return Vec2(x / static_cast<float>(_texture->getPixelsWide()),
        (_isTextureFlipped ? imageHeight - y : y) / static_cast<float>(_texture->getPixelsHigh()));
}

// ---- Grid3D ----

Grid3D* Grid3D::create(const Size& gridSize)
{
    return makeGrid<Grid3D>([&](Grid3D* grid) { return grid->initWithSize(gridSize); });
}

Grid3D* Grid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return makeGrid<Grid3D>([&](Grid3D* grid) { return grid->initWithSize(gridSize, texture, flipped); });
}

bool Grid3D::isValidGridSize(const Size& gridSize)
{
    // (columns + 1) * (rows + 1) corners must fit 16-bit indices: 255 x 255 gives 65536 and is
    // accepted, while 256 x 255 gives 65792 and is refused.
    return GridBase::isValidGridSize(gridSize)
        && (gridSize.width + 1.0f) * (gridSize.height + 1.0f) <= kMaxMeshVertices;
}

int Grid3D::offsetOf(const Vec2& position) const
{
    // Corners run from 0 to the count of columns and of rows inclusive. The vertices are
    // column-major, with rows + 1 per column.
    if (!(position.x >= 0.0f && position.x <= static_cast<float>(_mesh.columns) && position.y >= 0.0f
            && position.y <= static_cast<float>(_mesh.rows)))
        return -1;
    // With 3 rows, position (2, 1) gives (2 * 4 + 1) * 3 = 27.
    const int offset = static_cast<int>((position.x * static_cast<float>(_mesh.rows + 1) + position.y) * 3.0f);
    // This keeps a read of three floats inside the vertex buffer.
    return offset + 3 <= static_cast<int>(_mesh.vertexCount * 3) ? offset : -1;
}

Vec3 Grid3D::sourceVertexAt(const Vec2& position) const
{
    const int offset = offsetOf(position);
    if (offset < 0)
        return Vec3();
    const float* v = _mesh.sourceVertices + offset;
    return Vec3(v[0], v[1], v[2]);
}

Vec3 Grid3D::vertexAt(const Vec2& position) const
{
    const int offset = offsetOf(position);
    if (offset < 0)
        return Vec3();
    const float* v = _mesh.vertices + offset;
    return Vec3(v[0], v[1], v[2]);
}

void Grid3D::setVertexAt(const Vec2& position, const Vec3& vertex)
{
    const int offset = offsetOf(position);
    if (offset < 0)
        return;
    float* v = _mesh.vertices + offset;
    v[0] = vertex.x;
    v[1] = vertex.y;
    v[2] = vertex.z;
}

void Grid3D::beforeBlit()
{
    // Depth testing is turned on only when _needDepthTestForBlit is set, and afterBlit restores
    // the state saved here.
    if (!_needDepthTestForBlit)
        return;
    _savedDepthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    glEnable(GL_DEPTH_TEST);
}

void Grid3D::afterBlit()
{
    if (!_needDepthTestForBlit)
        return;
    if (_savedDepthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void Grid3D::blit()
{
    // Skips drawing when there is no program or the mesh is empty.
    if (_shaderProgram == nullptr || _mesh.indexCount == 0)
        return;
    ccGLEnableVertexAttribs(kVertexAttribFlagPosition | kVertexAttribFlagTexCoord);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    drawMesh(_mesh);
}

void Grid3D::reuse()
{
    reuseMesh(_mesh);
}

void Grid3D::calculateVertexPoints()
{
    auto points = [](int columns, int rows) { return static_cast<unsigned int>((columns + 1) * (rows + 1)); };
    if (!prepareMesh(_mesh, "Grid3D::calculateVertexPoints", points))
        return;
    const int columns = _mesh.columns;
    const int rows = _mesh.rows;

    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y) {
            // Cells are numbered row by row for the index buffer, while corners are numbered
            // column by column.
            const int cell = y * columns + x;
            const float x1 = static_cast<float>(x) * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = static_cast<float>(y) * _step.y;
            const float y2 = y1 + _step.y;

            // Lower-left, lower-right, upper-right, upper-left.
            const int a = x * (rows + 1) + y;
            const int b = (x + 1) * (rows + 1) + y;
            const int c = (x + 1) * (rows + 1) + (y + 1);
            const int d = x * (rows + 1) + (y + 1);
            // Two triangles, a-b-d and b-c-d, sharing the diagonal b-d.
            const int cellIndices[6] = { a, b, d, b, c, d };
            for (int k = 0; k < 6; ++k)
                _mesh.indices[6 * cell + k] = static_cast<std::uint16_t>(cellIndices[k]);

            const int corners[4] = { a, b, c, d };
            const Vec3 positions[4] = { Vec3(x1, y1, 0), Vec3(x2, y1, 0), Vec3(x2, y2, 0), Vec3(x1, y2, 0) };
            for (int k = 0; k < 4; ++k) {
                float* vertex = _mesh.vertices + 3 * corners[k];
                vertex[0] = positions[k].x;
                vertex[1] = positions[k].y;
                vertex[2] = positions[k].z;
                const Vec2 coordinate = textureCoordinateOf(positions[k].x, positions[k].y);
                _mesh.textureCoordinates[2 * corners[k]] = coordinate.x;
                _mesh.textureCoordinates[2 * corners[k] + 1] = coordinate.y;
            }
        }
    }
    // The source starts out as the flat grid.
    _mesh.keepCurrentAsSource();
}

// ---- TiledGrid3D ----

TiledGrid3D* TiledGrid3D::create(const Size& gridSize)
{
    return makeGrid<TiledGrid3D>([&](TiledGrid3D* grid) { return grid->initWithSize(gridSize); });
}

TiledGrid3D* TiledGrid3D::create(const Size& gridSize, Texture2D* texture, bool flipped)
{
    return makeGrid<TiledGrid3D>([&](TiledGrid3D* grid) { return grid->initWithSize(gridSize, texture, flipped); });
}

bool TiledGrid3D::isValidGridSize(const Size& gridSize)
{
    // Four corners per tile must fit 16-bit indices: 128 x 128 gives exactly 65536.
    return GridBase::isValidGridSize(gridSize) && 4.0f * gridSize.width * gridSize.height <= kMaxMeshVertices;
}

int TiledGrid3D::offsetOf(const Vec2& position) const
{
    // Tile positions are cells, so the upper bounds are exclusive.
    if (!(position.x >= 0.0f && position.x < static_cast<float>(_mesh.columns) && position.y >= 0.0f
            && position.y < static_cast<float>(_mesh.rows)))
        return -1;
    // Each tile holds 4 corners of 3 floats, 12 in all, and tiles are column-major: with 3 rows,
    // tile (2, 1) starts at (3 * 2 + 1) * 12 = 84.
    const int offset = static_cast<int>((static_cast<float>(_mesh.rows) * position.x + position.y) * 12.0f);
    return offset + 12 <= static_cast<int>(_mesh.vertexCount * 3) ? offset : -1;
}

namespace {

TileQuad readQuad(const float* v)
{
    return TileQuad { Vec3(v[0], v[1], v[2]), Vec3(v[3], v[4], v[5]), Vec3(v[6], v[7], v[8]),
        Vec3(v[9], v[10], v[11]) };
}

} // namespace

TileQuad TiledGrid3D::sourceTileAt(const Vec2& position) const
{
    const int offset = offsetOf(position);
    return offset < 0 ? TileQuad() : readQuad(_mesh.sourceVertices + offset);
}

TileQuad TiledGrid3D::tileAt(const Vec2& position) const
{
    const int offset = offsetOf(position);
    return offset < 0 ? TileQuad() : readQuad(_mesh.vertices + offset);
}

void TiledGrid3D::setTileAt(const Vec2& position, const TileQuad& coords)
{
    const int offset = offsetOf(position);
    if (offset < 0)
        return;
    float* v = _mesh.vertices + offset;
    // The order bl, br, tl, tr matches the corners that calculateVertexPoints writes: (x1, y1),
    // (x2, y1), (x1, y2), (x2, y2).
    const Vec3* corners[4] = { &coords.bl, &coords.br, &coords.tl, &coords.tr };
    for (const Vec3* corner : corners) {
        *v++ = corner->x;
        *v++ = corner->y;
        *v++ = corner->z;
    }
}

void TiledGrid3D::blit()
{
    if (_shaderProgram == nullptr || _mesh.indexCount == 0)
        return;
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    ccGLEnableVertexAttribs(kVertexAttribFlagPosition | kVertexAttribFlagTexCoord);
    drawMesh(_mesh);
    // Counts one batch, with the index count as vertices.
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(_mesh.indexCount);
}

void TiledGrid3D::reuse()
{
    reuseMesh(_mesh);
}

void TiledGrid3D::calculateVertexPoints()
{
    auto corners = [](int columns, int rows) { return static_cast<unsigned int>(4 * columns * rows); };
    if (!prepareMesh(_mesh, "TiledGrid3D::calculateVertexPoints", corners))
        return;
    const int columns = _mesh.columns;
    const int rows = _mesh.rows;
    const int tiles = columns * rows;

    float* vertex = _mesh.vertices;
    float* coordinate = _mesh.textureCoordinates;
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y) {
            const float x1 = static_cast<float>(x) * _step.x;
            const float x2 = x1 + _step.x;
            const float y1 = static_cast<float>(y) * _step.y;
            const float y2 = y1 + _step.y;
            const float corners[4][2] = { { x1, y1 }, { x2, y1 }, { x1, y2 }, { x2, y2 } };
            for (const auto& corner : corners) {
                *vertex++ = corner[0];
                *vertex++ = corner[1];
                *vertex++ = 0.0f;
                const Vec2 textureCoordinate = textureCoordinateOf(corner[0], corner[1]);
                *coordinate++ = textureCoordinate.x;
                *coordinate++ = textureCoordinate.y;
            }
        }
    }
    // Tile k uses vertices 4k to 4k + 3 in two triangles, bl-br-tl and br-tl-tr: tile 2 gives 8,
    // 9, 10, 9, 10, 11.
    for (int tile = 0; tile < tiles; ++tile) {
        const auto first = static_cast<std::uint16_t>(4 * tile);
        std::uint16_t* index = _mesh.indices + 6 * tile;
        index[0] = first;
        index[1] = static_cast<std::uint16_t>(first + 1);
        index[2] = static_cast<std::uint16_t>(first + 2);
        index[3] = static_cast<std::uint16_t>(first + 1);
        index[4] = static_cast<std::uint16_t>(first + 2);
        index[5] = static_cast<std::uint16_t>(first + 3);
    }
    _mesh.keepCurrentAsSource();
}

} // namespace calyx
