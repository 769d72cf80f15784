// Tile maps: the frame cost of a 256 × 256 layer of 32-pixel tiles scrolled
// under a 960 × 640 view (the layer hands its whole atlas to the renderer in
// one batch; one atlas addresses at most 16,384 quads, so a full layer draws
// that many), the time to build such a map from TMX text, and tile edits.
// Counters show the quads submitted, the draw calls and the tiles the view
// actually shows.
//
// tileLayerLoad/SIDE loads one dense SIDE × SIDE layer (gid 1 everywhere,
// base64 + zlib) in a process of its own (calyx-tile-load), so that each size
// has its own peak: load time per tile, the child's peak resident memory
// (wait4's ru_maxrss) and what the load and first frame added to it per
// tile. 1,495² is the largest square under the quad budget
// (TMXLayer::kMaxQuadBytes); 2,048² passes it and is refused: drawn is 0.
#include "BenchDirector.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Scene.h"
#include "engine/tilemaps/TMXLayer.h"
#include "engine/tilemaps/TMXTiledMap.h"

namespace {

using namespace calyx;

constexpr int kSide = 256;
constexpr int kTile = 32;
constexpr float kViewWidth = 960;
constexpr float kViewHeight = 640;

// A folder holding an 8 × 8 tileset of 32-pixel cells; empty on failure.
const std::string& resourceFolder()
{
    static std::string folder;
    if (folder.empty()) {
        char pattern[] = "/tmp/calyx-tilemap-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return folder;
        const int side = 8 * kTile;
        std::vector<std::uint8_t> pixels(size_t(side) * side * 4);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                std::uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
                const int cell = x / kTile + (y / kTile) * 8;
                p[0] = std::uint8_t(cell * 4);
                p[1] = std::uint8_t(255 - cell * 4);
                p[2] = std::uint8_t(x ^ y);
                p[3] = 255;
            }
        }
        platform::PngImage image;
        image.pixels = pixels.data();
        image.width = side;
        image.height = side;
        if (platform::writePng(std::string(pattern) + "/tiles.png", image))
            folder = pattern;
        std::atexit([] {
            std::remove((folder + "/tiles.png").c_str());
            std::remove(folder.c_str());
        });
    }
    return folder;
}

// A 256 × 256 map; every cell filled (a pattern of the 64 tiles with flips).
const std::string& mapText()
{
    static std::string text;
    if (text.empty()) {
        text = "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"orthogonal\" width=\"256\" "
               "height=\"256\" tilewidth=\"32\" tileheight=\"32\"><tileset firstgid=\"1\" name=\"t\" "
               "tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/></tileset>"
               "<layer name=\"ground\" width=\"256\" height=\"256\"><data encoding=\"csv\">";
        for (int i = 0; i < kSide * kSide; ++i) {
            std::uint32_t gid = std::uint32_t(1 + (i * 7) % 64);
            if (i % 5 == 0)
                gid |= 0x80000000u;
            text += (i ? "," : "") + std::to_string(gid);
        }
        text += "</data></layer></map>";
    }
    return text;
}

TMXTiledMap* makeMap(benchmark::State& state)
{
    if (!calyx::bench::openBenchDirector(state))
        return nullptr;
    if (resourceFolder().empty()) {
        state.SkipWithError("no tileset folder");
        return nullptr;
    }
    TMXTiledMap* map = TMXTiledMap::createWithXML(mapText(), resourceFolder());
    if (!map)
        state.SkipWithError("the map did not build");
    return map;
}

void tileMapFrame(benchmark::State& state)
{
    TMXTiledMap* map = makeMap(state);
    if (!map)
        return;
    Renderer* renderer = Director::getInstance()->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    scene->addChild(map);
    scene->onEnter();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    scene->render(renderer);

    ssize_t draws = 0;
    ssize_t quads = 0;
    float scroll = 0;
    for (auto _ : state) {
        scroll = scroll > 4000 ? 0 : scroll + 3;
        map->setPosition(-scroll, -scroll * 0.5f);
        renderer->clearDrawStats();
        scene->render(renderer);
        glFinish();
        draws = renderer->getDrawnBatches();
        // The renderer counts the indices it draws: six per quad.
        quads = renderer->getDrawnVertices() / 6;
    }
    TMXLayer* ground = map->getLayer("ground");
    state.counters["quads_submitted"] = double(quads);
    state.counters["draw_calls"] = double(draws);
    state.counters["atlas_quads"] = double(ground ? ground->getTextureAtlas()->getTotalQuads() : 0);
    state.counters["tiles_in_view"] = double((kViewWidth / kTile) * (kViewHeight / kTile));

    scene->onExit();
    scene->cleanup();
    scene->release();
}

void tileMapBuild(benchmark::State& state)
{
    if (!calyx::bench::openBenchDirector(state) || resourceFolder().empty())
        return;
    mapText();
    for (auto _ : state) {
        TMXTiledMap* map = TMXTiledMap::createWithXML(mapText(), resourceFolder());
        benchmark::DoNotOptimize(map);
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// Replaces tiles that have quads (a rewrite in place), then empties and
// refills cells (an insert into the sorted atlas).
void tileMapEdits(benchmark::State& state)
{
    TMXTiledMap* map = makeMap(state);
    if (!map)
        return;
    map->retain();
    TMXLayer* ground = map->getLayer("ground");
    const bool insert = state.range(0) != 0;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        // Cells of the first 64 rows have quads (the atlas holds 16,384).
        const Vec2 cell(float(seed % kSide), float((seed >> 8) % 64));
        if (insert) {
            ground->removeTileAt(cell);
            ground->setTileGID(3, cell);
        } else {
            ground->setTileGID(1 + (seed >> 16) % 64, cell);
        }
    }
    state.SetItemsProcessed(state.iterations());
    map->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

#ifdef CALYX_TILE_LOAD
// The number after `key ` in the loader's line, or -1.
double figure(const std::string& line, const char* key)
{
    const std::string needle = std::string(" ") + key + " ";
    const size_t at = (" " + line).find(needle);
    return at == std::string::npos ? -1.0 : std::strtod(line.c_str() + at + needle.size() - 1, nullptr);
}

void tileLayerLoad(benchmark::State& state)
{
    const std::string side = std::to_string(state.range(0));
    for (auto _ : state) {
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = { const_cast<char*>(CALYX_TILE_LOAD), const_cast<char*>(side.c_str()), nullptr };
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, CALYX_TILE_LOAD, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char buffer[512];
        ssize_t got = 0;
        while (spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, size_t(got));
        close(out[0]);
        int status = 0;
        struct rusage usage { };
        if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("calyx-tile-load failed");
            return;
        }
        const double tiles = figure(line, "tiles");
        state.SetIterationTime(figure(line, "load_ms") / 1000.0);
        state.counters["us_per_tile"] = figure(line, "us_per_tile");
        state.counters["cpu_us_per_tile"] = figure(line, "cpu_us_per_tile");
        state.counters["load_ms"] = figure(line, "load_ms");
        state.counters["first_frame_ms"] = figure(line, "first_frame_ms");
        state.counters["next_frame_ms"] = figure(line, "next_frame_ms");
        state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["bytes_per_tile"] = figure(line, "bytes_per_tile");
        state.counters["drawn"] = figure(line, "drawn");
        state.counters["tiles"] = tiles;
    }
}
BENCHMARK(tileLayerLoad)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(1495)
    ->Arg(2048)
    ->ArgName("side")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(tileMapFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(tileMapBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(tileMapEdits)->Arg(0)->Arg(1)->ArgName("insert")->Unit(benchmark::kMicrosecond);

} // namespace
