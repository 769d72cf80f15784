// Scene document loading: a ".ccbi" document of 2,001 node records (50 groups of
// sprites from one sheet, colour layers, plain nodes, a menu of four items
// with callbacks and a TrueType label; every tenth sprite animated) read
// from memory into a node tree. Textures and the sheet are already loaded, so
// the figure is decoding, node creation and property application. Counters
// give the nodes and the heap allocations of one load.
#include "BenchDirector.h"
#include "MallocCount.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CcbiWriter.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "support/TempDir.h"

namespace {

using namespace calyx;
using calyx::test::CcbiDocument;

// The tests below build a document of exactly 50 groups, each with 20 sprites, 8 colour layers, 5
// nodes, a menu of 4 items and a label, all written under one root.
constexpr int kGroups = 50;
constexpr int kFrames = 16;
// Per group: the group, 20 sprites, 8 colour layers, 5 nodes, a menu with 4
// items and a label; and the root.
constexpr int kDocumentNodes = kGroups * (1 + 20 + 8 + 5 + 5 + 1) + 1;

// A 256 x 256 sheet of 16 frames of 64 x 64, "sheet.plist" beside it.
void writeSheet(const std::string& folder)
{
    std::vector<unsigned char> pixels(256 * 256 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    Image image;
    image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 256, 256, 8);
    image.saveToFile(folder + "/sheet.png", false);
    std::string plist
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>frames</key><dict>";
    for (int i = 0; i < kFrames; ++i) {
        // Frames fill the sheet four to a row, so frame 5 gets x = 5 % 4 x 64 = 64 and y = 5 / 4 x
        // 64 = 64, giving {{64,64},{64,64}}.
        const std::string rect = "{{" + std::to_string(i % 4 * 64) + "," + std::to_string(i / 4 * 64) + "},{64,64}}";
        plist += "<key>f" + std::to_string(i) + ".png</key><dict><key>frame</key><string>" + rect
            + "</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
              "<key>sourceColorRect</key><string>{{0,0},{64,64}}</string><key>sourceSize</key><string>{64,64}</"
              "string></dict>";
    }
    plist += "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
             "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>";
    std::ofstream(folder + "/sheet.plist") << plist;
}

void sprite(CcbiDocument& doc, int index)
{
    auto& b = doc.body;
    // Indices run 0 to 999 as g x 20 + i, so each group animates exactly two sprites (g x 20 and g
    // x 20 + 10), 100 in all.
    const bool animated = index % 10 == 0;
    doc.str("CCSprite"), doc.str(""), b.uint(0);
    if (animated) {
        b.uint(1), b.uint(0), b.uint(2); // sequence 0: two properties
        doc.str("position"), b.uint(0), b.uint(2);
        b.flt(0), b.uint(1), b.flt(0), b.flt(0);
        b.flt(1), b.uint(3), b.flt(2), b.flt(50), b.flt(20);
        doc.str("opacity"), b.uint(12), b.uint(2);
        b.flt(0), b.uint(1), b.byte(1);
        b.flt(1), b.uint(1), b.byte(0);
    } else {
        b.uint(0);
    }
    b.uint(8), b.uint(0);
    // Grid placement from the index: sprite 13 sits at 5 / 8 = 0.625 across and 1 / 5 = 0.2 up.
    doc.prop(0, "position"), doc.position(float(index % 8) / 8, float(index / 8) / 5, 0, 2, 2);
    doc.prop(2, "anchorPoint"), doc.point(0.5f, 0.5f);
    doc.prop(4, "scale"), b.flt(0.5f), b.flt(0.5f), b.byte(0);
    // Rotation grows 9 degrees per index, so sprite 40 turns a full 360.
    doc.prop(5, "rotation"), b.flt(float(index * 9));
    // The frame cycles through the 16 written by writeSheet: sprite 17 uses f1.
    doc.prop(10, "spriteFrame"), doc.str("sheet/f" + std::to_string(index % kFrames) + ".png");
    doc.prop(7, "opacity"), b.flt(0.9f);
    doc.prop(13, "color"), doc.colour(1, 0.8f, 0.6f);
    doc.prop(15, "flip"), b.byte(index % 2), b.byte(0);
    doc.endNode(0);
}

std::string document()
{
    CcbiDocument doc;
    doc.sequenceCount = 1;
    doc.sequences.flt(1), doc.sequences.uint(doc.ref("loop")), doc.sequences.uint(0), doc.sequences.sint(-1);
    doc.sequences.uint(0), doc.sequences.uint(0);
    doc.beginNode("CCNode", 1);
    doc.prop(1, "contentSize"), doc.size(1, 1, 2, 2);
    // The argument matches the number of child records written right after the node: 50 group
    // records here, 0 for leaves.
    doc.endNode(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        doc.beginNode("CCNode", 3);
        doc.prop(0, "position"), doc.position(float(g % 10) / 10, float(g / 10) / 5, 0, 2, 2);
        doc.prop(1, "contentSize"), doc.size(0.1f, 0.2f, 2, 2);
        doc.prop(6, "tag"), doc.body.sint(g);
        // Thirty-five children follow: 20 sprites, 8 layers, 5 nodes, the menu and the label, in
        // that order.
        doc.endNode(20 + 8 + 5 + 1 + 1);
        for (int i = 0; i < 20; ++i)
            sprite(doc, g * 20 + i);
        for (int i = 0; i < 8; ++i) {
            doc.beginNode("CCNodeColor", 3);
            doc.prop(1, "contentSize"), doc.size(0.5f, 0.1f, 2, 2);
            doc.prop(13, "color"), doc.colour(0.2f, 0.4f, float(i) / 8);
            doc.prop(7, "opacity"), doc.body.flt(0.5f);
            doc.endNode(0);
        }
        for (int i = 0; i < 5; ++i) {
            doc.beginNode("CCNode", 3);
            doc.prop(0, "position"), doc.position(float(i), 2, 1);
            doc.prop(6, "tag"), doc.body.sint(i);
            doc.prop(6, "level"), doc.body.sint(g + i);
            doc.endNode(0);
        }
        doc.beginNode("CCMenu", 1);
        doc.prop(1, "contentSize"), doc.size(1, 1, 2, 2);
        doc.endNode(4);
        for (int i = 0; i < 4; ++i) {
            doc.beginNode("CCMenuItemImage", 4);
            doc.prop(0, "position"), doc.position(float(i) / 4, 0.1f, 0, 2, 2);
            doc.prop(10, "normalSpriteFrame"), doc.str("sheet/f" + std::to_string(i) + ".png");
            doc.prop(10, "selectedSpriteFrame"), doc.str("sheet/f" + std::to_string(i + 4) + ".png");
            doc.prop(21, "block"), doc.str("onItem" + std::to_string(i)), doc.body.uint(1);
            doc.endNode(0);
        }
        doc.beginNode("CCLabelTTF", 3);
        doc.prop(18, "string"), doc.text("Group " + std::to_string(g));
        doc.prop(26, "fontSize"), doc.floatScale(14);
        doc.prop(13, "fontColor"), doc.colour(1, 1, 1);
        doc.endNode(0);
    }
    return doc.bytes();
}

// Counts the node itself plus every descendant, so a leaf gives 1.
int countNodes(Node* node)
{
    int count = 1;
    for (Node* child : node->getChildren())
        count += countNodes(child);
    return count;
}

void BM_CCBReaderLoad2000Nodes(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    test::TempDir folder;
    writeSheet(folder.path());
    // The caller's search paths are kept so the folder added next can be taken out again at the
    // end, leaving later benchmarks unaffected.
    const std::vector<std::string> savedPaths = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->addSearchPath(folder.path(), true);
    const std::string bytes = document();
    // One in-memory copy of the document is read on every load, so no file reading enters the
    // timed loop.
    auto data = std::make_shared<Data>();
    data->copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));

    // The root is retained so it outlives the pool clears below; the reader is released either
    // way, and a failed read gives null.
    auto load = [&] {
        auto* reader = new calyxbuilder::CCBReader(calyxbuilder::NodeLoaderLibrary::getInstance());
        Node* root = reader->readNodeGraphFromData(data, nullptr, Size(1024, 768));
        if (root)
            root->retain();
        reader->release();
        return root;
    };
    Node* warm = load(); // loads the sheet, its texture and the label font
    if (!warm) {
        state.SkipWithError("the document did not read");
        return;
    }
    // This count includes the nodes the engine adds while loading, so it can exceed
    // kDocumentNodes.
    const int nodes = countNodes(warm);
    warm->release();
    // Clearing the pool frees what the warm load autoreleased before timing starts.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    long allocations = 0;
    for (auto _ : state) {
        // The heap allocations of this load alone; after the loop the counter holds the last
        // iteration's figure.
        const long before = calyx::bench::mallocCount();
        Node* root = load();
        allocations = calyx::bench::mallocCount() - before;
        benchmark::DoNotOptimize(root);
        // Releasing the tree and clearing the pool run untimed, so teardown stays out of the
        // per-load figure.
        state.PauseTiming();
        root->release();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.counters["document_nodes"] = kDocumentNodes;
    // With the nodes the engine adds (menu item images, label sprites).
    state.counters["tree_nodes"] = nodes;
    state.counters["document_bytes"] = static_cast<double>(bytes.size());
    state.counters["allocations_per_load"] = static_cast<double>(allocations);
    // Divides by the 2,001 records in the document, not by the larger tree count.
    state.counters["allocations_per_node"] = static_cast<double>(allocations) / kDocumentNodes;
    // Puts back the search paths saved before the sheet's folder was added.
    FileUtils::getInstance()->setSearchPaths(savedPaths);
}
// Reported in milliseconds, since one load of two thousand nodes takes far longer than a
// microsecond.
BENCHMARK(BM_CCBReaderLoad2000Nodes)->Unit(benchmark::kMillisecond);

} // namespace
