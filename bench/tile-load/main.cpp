// calyx-tile-load SIDE: loads a SIDE × SIDE map of one dense layer (gid 1 in
// every cell, base64 + zlib, written here) into an offscreen 320 × 240 view,
// draws two frames, and prints one line of figures:
//   side tiles map_bytes drawn load_ms us_per_tile cpu_us_per_tile
//   first_frame_ms next_frame_ms base_kib peak_kib bytes_per_tile
// load_ms times TMXTiledMap::createWithXML (us_per_tile is it per cell,
// cpu_us_per_tile the process's CPU time over it per cell); first_frame_ms
// the frame after it (which gives the GL buffers their storage and fills
// them), next_frame_ms the one after that. base_kib is the resident size
// once the GL context, the director, the tileset and the map text are
// ready; peak_kib the process's high-water mark after the load and the
// first frame; bytes_per_tile what those added to the peak, per cell. One
// map per process, so that each size has its own peak: calyx_bench's
// tileLayerLoad runs this program once per size.
#include <GLES2/gl2.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Scene.h"
#include "engine/tilemaps/TMXLayer.h"
#include "engine/tilemaps/TMXTiledMap.h"

namespace {

using namespace calyx;

constexpr int kTile = 16;

// User and system CPU time of the process so far.
double cpuMs()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long statusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

std::string base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8
            | uint32_t(uint8_t(bytes[i + 2]));
        for (int s = 18; s >= 0; s -= 6)
            out += digits[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The cells as a zlib stream, compressed in slices so that the raw GIDs never
// need to exist as one buffer.
std::string zlibCells(size_t cells)
{
    z_stream stream {};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        return {};
    std::vector<unsigned char> slice(4096 * 4);
    for (size_t i = 0; i < slice.size(); i += 4)
        slice[i] = 1; // gid 1, little-endian
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    size_t left = cells * 4;
    int flush = Z_NO_FLUSH;
    do {
        const size_t now = std::min(left, slice.size());
        left -= now;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = slice.data();
        stream.avail_in = uInt(now);
        do {
            stream.next_out = buffer.data();
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return out;
}

std::string mapText(int side)
{
    const std::string s = std::to_string(side);
    return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"orthogonal\" width=\"" + s + "\" height=\"" + s
        + "\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" "
          "tileheight=\"16\"><image source=\"tiles.png\"/></tileset><layer name=\"ground\" width=\""
        + s + "\" height=\"" + s + "\"><data encoding=\"base64\" compression=\"zlib\">"
        + base64(zlibCells(size_t(side) * size_t(side))) + "</data></layer></map>";
}

bool writeTileset(const std::string& folder)
{
    const int side = 4 * kTile;
    std::vector<uint8_t> pixels(size_t(side) * side * 4, 200);
    platform::PngImage image;
    image.pixels = pixels.data();
    image.width = side;
    image.height = side;
    return platform::writePng(folder + "/tiles.png", image);
}

} // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 0;
    if (side <= 0 || side > 8192) {
        std::fprintf(stderr, "usage: calyx-tile-load SIDE (1 to 8192)\n");
        return 2;
    }
    char pattern[] = "/tmp/calyx-tile-load-XXXXXX";
    if (!mkdtemp(pattern) || !writeTileset(pattern)) {
        std::fprintf(stderr, "calyx-tile-load: cannot write the tileset\n");
        return 1;
    }
    const std::string folder = pattern;

    platform::GLContextHost host;
    platform::SurfaceOptions options;
    options.width = 320;
    options.height = 240;
    options.offscreen = true;
    options.vsync = false;
    if (!host.open(options)) {
        std::fprintf(stderr, "calyx-tile-load: %s\n", host.lastError().c_str());
        return 1;
    }
    Configuration::getInstance()->gatherGPUInfo();
    Director* director = Director::getInstance();
    director->setOpenGLView(HeadlessGLView::create(320, 240));
    director->setProjection(Director::Projection::_2D);
    Renderer* renderer = director->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    scene->onEnter();
    scene->render(renderer);
    glFinish();

    const std::string text = mapText(side);
    const long baseKib = statusKib("VmRSS");

    const double cpuStart = cpuMs();
    const auto start = std::chrono::steady_clock::now();
    TMXTiledMap* map = TMXTiledMap::createWithXML(text, folder);
    const auto loaded = std::chrono::steady_clock::now();
    const double loadCpuMs = cpuMs() - cpuStart;
    if (!map) {
        std::fprintf(stderr, "calyx-tile-load: the map did not load\n");
        return 1;
    }
    scene->addChild(map);
    scene->render(renderer);
    glFinish();
    const auto drawn = std::chrono::steady_clock::now();
    const long peakKib = statusKib("VmHWM");
    scene->render(renderer);
    glFinish();
    const auto again = std::chrono::steady_clock::now();

    TMXLayer* ground = map->getLayer("ground");
    const double tiles = double(side) * double(side);
    const double loadMs = std::chrono::duration<double, std::milli>(loaded - start).count();
    const double frameMs = std::chrono::duration<double, std::milli>(drawn - loaded).count();
    const double nextFrameMs = std::chrono::duration<double, std::milli>(again - drawn).count();
    std::printf("side %d tiles %.0f map_bytes %zu drawn %zd load_ms %.1f us_per_tile %.3f cpu_us_per_tile %.3f "
                "first_frame_ms %.1f next_frame_ms %.1f base_kib %ld peak_kib %ld bytes_per_tile %.1f\n",
        side, tiles, text.size(), ground ? ground->getTextureAtlas()->getTotalQuads() : ssize_t(0), loadMs,
        loadMs * 1000.0 / tiles, loadCpuMs * 1000.0 / tiles, frameMs, nextFrameMs, baseKib, peakKib,
        double(peakKib - baseKib) * 1024.0 / tiles);
    std::fflush(stdout);

    scene->onExit();
    scene->cleanup();
    scene->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    std::remove((folder + "/tiles.png").c_str());
    std::remove(folder.c_str());
    // The director and the GL context are left to the process's end.
    _exit(0);
}
