// Writes the seed corpus of every fuzz target: small valid files of each
// kind the parsers read, made here through the image libraries (with the
// tests' fixture builders), FFmpeg's encoders, zlib, minizip and byte by byte.
//   fuzz_make_corpus CORPUS_DIR
#include "engine/hot-update/Installation.h"
#include "engine/hot-update/StateJournal.h"
#include "fixtures/AudioFixtures.h"
#include "fixtures/ImageFixtures.h"

#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fixtures = calyx::fixtures;
using Bytes = std::string;

// Root folder of the whole corpus, set from the command line before anything is saved; every save
// lands in one subfolder per fuzz target beneath it.
fs::path gRoot;

// Writes one seed as gRoot/target/name, creating the target's folder first and replacing any file
// of that name. A stream that fails to open writes nothing and reports nothing, so a bad corpus
// path only shows as missing seeds.
void save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The image target's first byte picks the decoder (see ImageTarget.cpp).
enum Selector : char { Detect = 0, Png, Jpeg, Tiff, Webp, Pvr, Pkm, Dds, Ktx, Tga };

// Puts the selector byte in front of the file. The image target reads the first byte modulo 10 to
// pick the entry and hands it the rest, so Png (1) goes straight to the PNG decoder and Detect (0)
// goes through format detection.
void saveImage(Selector selector, const std::string& name, const fixtures::Bytes& file)
{
    save("image", name, Bytes(1, selector) + Bytes(file.begin(), file.end()));
}

// Appends the low byte first, then the next one: 20 becomes 0x14 0x00. Bits above the low 16 are
// dropped.
void le16(Bytes& out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// Little-endian through two le16 calls, low half first: 0x12345678 is written as 78 56 34 12.
void le32(Bytes& out, uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// w x h pixels of `channels` bytes: a gradient with a transparent corner.
fixtures::Bytes pixels(int w, int h, int channels)
{
    // Row-major, channels interleaved. Each byte is x*32 + y*8 + c*64 cut to 8 bits: x=1, y=2, c=1
    // gives 32+16+64 = 112. Only a fourth channel (c == 3) is cleared in the 2 x 2 top-left
    // corner, so buffers of 1 to 3 channels have no transparent corner.
    fixtures::Bytes p(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                p[(size_t(y) * w + x) * channels + c]
                    = (c == 3 && x < 2 && y < 2) ? 0 : uint8_t(x * 32 + y * 8 + c * 64);
    return p;
}

// Deterministic filler for block-compressed payloads (any bits decode).
fixtures::Bytes noise(size_t count, uint32_t seed)
{
    // A linear congruential step per byte, keeping the top 8 bits of the 32-bit state. The same
    // count and seed always give the same bytes, so rerunning the tool writes an identical corpus.
    fixtures::Bytes out(count);
    for (uint8_t& byte : out) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    return out;
}

fixtures::Bytes png(int w, int h, int colorType, int bitDepth, bool interlaced)
{
    // Palette and gray images both fall to one channel here. The channel count only sizes the
    // rows; the colour type itself goes to the encoder.
    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    fixtures::PngSpec layout;
    layout.width = w;
    layout.height = h;
    layout.colorType = colorType;
    layout.bitDepth = bitDepth;
    layout.interlaced = interlaced;
    // The rows are packed at the PNG bit depth, so the buffer is built as a 1-channel image whose
    // width is the row length in bytes. For example 9 wide gray at 2 bits is (18 + 7) / 8 = 3
    // bytes a row, and 4 wide RGB at 16 bits is 192 / 8 = 24 bytes.
    layout.pixels = pixels(int((size_t(w) * channels * bitDepth + 7) / 8), h, 1);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Each byte is masked to 0..3 so that every 8-bit index points into the four palette
        // entries below. The two transparency values cover only the first two entries.
        for (auto& b : layout.pixels)
            b &= 3;
        layout.palette = { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };
        layout.transparency = { 0, 128 };
    }
    return fixtures::encodePng(layout);
}

// Run-length TGA data: alternately a run of 3 equal pixels and a raw packet of 2.
fixtures::Bytes tgaRle(int w, int h, int bytes)
{
    // Trace for 5 x 4 = 20 pixels: i=0 run of 3, i=3 raw 2, i=5 run of 3, i=8 raw 2, and so on.
    // The runs land on multiples of 5 and the output ends exactly at i=20. For 3 x 3 the last step
    // at i=8 has one pixel left and writes a raw packet of 1.
    const fixtures::Bytes image = pixels(w, h, bytes);
    fixtures::Bytes out;
    for (size_t i = 0; i < size_t(w) * h;) {
        const size_t left = size_t(w) * h - i;
        const size_t count = i % 5 == 0 && left >= 3 ? 3 : left >= 2 ? 2 : 1;
        // A run header is 0x80 with count-1 (2) in the low bits. A raw header is just count-1.
        out.push_back(uint8_t(count == 3 ? 0x80 | 2 : count - 1));
        // A run packet carries a single pixel that the decoder repeats three times. A raw packet
        // carries each of its pixels.
        out.insert(out.end(), image.begin() + i * bytes, image.begin() + (count == 3 ? i + 1 : i + count) * bytes);
        i += count;
    }
    return out;
}

// Rounds each side up to whole 4 x 4 blocks: 10 x 6 with 8-byte blocks is 3 * 2 * 8 = 48 bytes,
// and 5 x 3 with 16-byte blocks is 2 * 1 * 16 = 32.
size_t blockBytes(uint32_t w, uint32_t h, int block)
{
    return size_t((w + 3) / 4) * ((h + 3) / 4) * block;
}

// All levels of a w x h block-compressed image down to 1 x 1 or `levels`.
fixtures::Bytes blockLevels(uint32_t w, uint32_t h, int block, int levels, std::vector<fixtures::Bytes>* each = nullptr)
{
    // The loop always makes exactly `levels` levels; once a side reaches 1 it stays 1. For 8 x 8
    // with 8-byte blocks and 4 levels the sizes are 32, 8, 8, 8, so 56 bytes in all.
    fixtures::Bytes out;
    for (int i = 0; i < levels; ++i) {
        // The seed mixes the level's size with its index, so equal-sized levels of one image still
        // get different bytes.
        const fixtures::Bytes level = noise(blockBytes(w, h, block), w * 7 + h + i);
        if (each)
            each->push_back(level);
        out.insert(out.end(), level.begin(), level.end());
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out;
}

fixtures::Bytes ktx(uint32_t w, uint32_t h, uint32_t internalFormat, int levels, uint32_t keyValueBytes)
{
    std::vector<fixtures::Bytes> each;
    // Only the per-level list is used; the joined result is thrown away. Format 0x8C92 gets 8-byte
    // blocks and any other format 16.
    blockLevels(w, h, internalFormat == 0x8C92 ? 8 : 16, levels, &each);
    return fixtures::ktx(w, h, internalFormat, each, keyValueBytes);
}

// The bytes of a scratch file, which is removed.
Bytes takeFile(const std::string& path)
{
    // A missing file reads as empty. The stream is closed before the file is removed.
    std::ifstream in(path, std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(path.c_str());
    return out;
}

Bytes zipArchive()
{
    // mkstemp only reserves a unique name. The descriptor is closed right away and minizip then
    // creates the file anew at that path.
    char path[] = "/tmp/calyx-corpus-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    const Bytes stored = "plain text entry\n";
    const Bytes deflated = Bytes(200, 'a') + "tail";
    zip_fileinfo info {};
    // Three entries cover the kinds the zip reader meets: one stored (method 0), one deflated at
    // level 9, and an empty deflated entry with no data written. zipClose also writes an archive
    // comment.
    zipOpenNewFileInZip(zip, "res/stored.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
    zipWriteInFileInZip(zip, stored.data(), unsigned(stored.size()));
    zipCloseFileInZip(zip);
    zipOpenNewFileInZip(zip, "res/deflated.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
    zipWriteInFileInZip(zip, deflated.data(), unsigned(deflated.size()));
    zipCloseFileInZip(zip);
    zipOpenNewFileInZip(zip, "empty", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
    zipCloseFileInZip(zip);
    zipClose(zip, "comment");
    return takeFile(path);
}

// A tone (50 ms unless said) in the given encoding and container, as bytes.
Bytes sound(const std::string& name, const char* encoder, int channels, int rate, double seconds = 0.05)
{
    // Each sound gets its own temporary file named after its corpus entry. AAC in a .caf goes
    // through a separate writer; every other pair goes through writeTone with the named encoder.
    const std::string path = (fs::temp_directory_path() / ("calyx-corpus-" + name)).string();
    const bool written = name.ends_with(".caf") && std::string(encoder) == "aac"
        ? calyx::test::writeAacCaf(path, channels, rate, seconds)
        : calyx::test::writeTone(path, encoder, channels, rate, seconds);
    // The file is read and removed even after a failed write, so nothing is left in the temp
    // folder. The seed is then saved empty, with only the warning to show for it.
    Bytes out = takeFile(path);
    if (!written)
        std::fprintf(stderr, "fuzz_make_corpus: %s could not be written\n", name.c_str());
    return written ? out : Bytes();
}

// An MP4 of a few short tracks: sound with an edit and composition offsets,
// video, and sound in a track fragment (no sound decodes from it).
Bytes tracks()
{
    // The three track specs use designated initialisers: sound with one edit and composition
    // offsets, a video track ("vide" handler), and sound carried in a fragment. Each has 64
    // samples.
    const std::string path = (fs::temp_directory_path() / "calyx-corpus-tracks.mp4").string();
    const bool written = calyx::test::writeMp4Tracks(path,
        { { .samples = 64, .edits = 1, .offsets = true }, { .handler = "vide", .samples = 64 },
            { .samples = 64, .fragment = true } });
    Bytes out = takeFile(path);
    return written ? out : Bytes();
}

} // namespace

// Exits with 2 on a wrong argument count. Otherwise it always returns 0, even when some sound
// seeds came out empty.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus CORPUS_DIR\n");
        return 2;
    }
    gRoot = argv[1];

    // Images: one or more of each kind the engine reads.
    using fixtures::pvr3Channels;
    // One PNG of each colour type the helper knows, with 2-bit interlaced gray and 16-bit RGB to
    // reach the unusual depths.
    saveImage(Png, "png-rgba", png(8, 6, PNG_COLOR_TYPE_RGB_ALPHA, 8, false));
    saveImage(Png, "png-palette-trns", png(5, 4, PNG_COLOR_TYPE_PALETTE, 8, false));
    saveImage(Png, "png-gray2-interlaced", png(9, 7, PNG_COLOR_TYPE_GRAY, 2, true));
    saveImage(Png, "png-rgb16", png(4, 3, PNG_COLOR_TYPE_RGB, 16, false));
    // JPEG seeds are given as width, height, channel count, pixels and quality 50.
    saveImage(Jpeg, "jpeg-rgb", fixtures::encodeJpeg(16, 8, 3, pixels(16, 8, 3), 50));
    saveImage(Jpeg, "jpeg-gray", fixtures::encodeJpeg(9, 9, 1, pixels(9, 9, 1), 50));
    saveImage(Tiff, "tiff-rgba-ii", fixtures::encodeTiff("/tmp/", 6, 5, 4, pixels(6, 5, 4), false));
    saveImage(Tiff, "tiff-rgb-mm", fixtures::encodeTiff("/tmp/", 7, 3, 3, pixels(7, 3, 3), true));
    saveImage(Webp, "webp-lossless", fixtures::encodeWebpLossless(5, 3, pixels(5, 3, 4)));
    {
        const fixtures::Bytes rgba = pixels(8, 8, 4);
        uint8_t* lossy = nullptr;
        // The stride is 32 because 8 pixels * 4 bytes = 32, and the quality is 50. libwebp
        // allocates the output, which must be released with WebPFree. The returned size is 0 on
        // failure.
        const size_t size = WebPEncodeRGBA(rgba.data(), 8, 8, 32, 50, &lossy);
        saveImage(Webp, "webp-lossy", fixtures::Bytes(lossy, lossy + size));
        WebPFree(lossy);
    }
    // The payload is 64 bytes, 4 for each of the 16 pixels of a 4 x 4 image.
    saveImage(Pvr, "pvr2-rgba8888", fixtures::pvr2(4, 4, 0x12, 0, noise(64, 1)));
    saveImage(Pvr, "pvr2-pvrtc4-mips", fixtures::pvr2(8, 8, 0x19, 3, noise(32 * 4, 2), 4));
    saveImage(Pvr, "pvr3-rgb565", fixtures::pvr3(4, 2, pvr3Channels("rgb", 5, 6, 5, 0), 0, 1, noise(16, 3)));
    saveImage(Pvr, "pvr3-pvrtc2", fixtures::pvr3(16, 8, 1, 2, 1, noise(32, 4)));
    saveImage(Pvr, "pvr3-etc1-meta", fixtures::pvr3(8, 4, 6, 0, 2, noise(16 + 8, 5), 12));
    // 10 x 6 rounds up to 3 x 2 blocks of 8 bytes, so 48 bytes.
    saveImage(Pkm, "pkm-etc1", fixtures::pkm(10, 6, noise(blockBytes(10, 6, 8), 6)));
    // DXT1 uses 8-byte blocks and DXT3 and DXT5 use 16-byte blocks. The level count passed to dds
    // matches the levels built.
    saveImage(Dds, "dds-dxt1-mips", fixtures::dds(8, 8, 4, "DXT1", blockLevels(8, 8, 8, 4)));
    saveImage(Dds, "dds-dxt3", fixtures::dds(5, 3, 1, "DXT3", blockLevels(5, 3, 16, 1)));
    saveImage(Dds, "dds-dxt5-mips", fixtures::dds(4, 8, 4, "DXT5", blockLevels(4, 8, 16, 4)));
    // The first one's key/value area is empty and the second's is 8 bytes, so both paths of the
    // KTX reader's metadata skip run.
    saveImage(Ktx, "ktx-atc-rgb", ktx(8, 4, 0x8C92, 2, 0));
    saveImage(Ktx, "ktx-atc-explicit", ktx(4, 4, 0x8C93, 1, 8));
    saveImage(Ktx, "ktx-atc-interpolated", ktx(6, 6, 0x87EE, 3, 0));
    // Each TGA seed's pixel buffer matches its second and third arguments as width and height.
    // Image types 2, 10 and 3 are the uncompressed true-colour, run-length true-colour and gray
    // types of the TGA format. Bit 0x20 of the descriptor byte marks rows stored top-down.
    saveImage(Tga, "tga-rgba-top", fixtures::tga(2, 4, 3, 32, 0x20, pixels(4, 3, 4), "abc"));
    saveImage(Tga, "tga-rle-rgb", fixtures::tga(10, 5, 4, 24, 0, tgaRle(5, 4, 3)));
    saveImage(Tga, "tga-gray", fixtures::tga(3, 3, 3, 8, 0, pixels(3, 3, 1)));
    saveImage(Tga, "tga-16", fixtures::tga(2, 2, 2, 16, 0, pixels(2, 2, 2)));
    // These go through detection, so the wrappers (the engine's container and gzip) are unpacked
    // before the format is sniffed.
    saveImage(Detect, "detect-ccz-png", fixtures::ccz(png(3, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, false)));
    saveImage(Detect, "detect-gzip-tga", fixtures::gzip(fixtures::tga(2, 3, 2, 24, 0, pixels(3, 2, 3))));
    saveImage(Detect, "detect-webp", fixtures::encodeWebpLossless(3, 3, pixels(3, 3, 4)));

    // TGA files as tile maps: every depth and both row orders, run-length
    // data, an identification field and a colour map before the pixels.
    const auto tgaText = [](const fixtures::Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); };
    // Saved without a selector byte, because this target takes the whole input as a TGA file.
    save("tga", "rgb-bottom-up", tgaText(fixtures::tga(2, 4, 3, 24, 0, pixels(4, 3, 3))));
    save("tga", "rgb-top-down-id", tgaText(fixtures::tga(2, 3, 2, 24, 0x20, pixels(3, 2, 3), "map")));
    save("tga", "rgba", tgaText(fixtures::tga(2, 2, 3, 32, 0, pixels(2, 3, 4))));
    save("tga", "rle-rgb", tgaText(fixtures::tga(10, 5, 4, 24, 0, tgaRle(5, 4, 3))));
    save("tga", "rle-rgba-top-down", tgaText(fixtures::tga(10, 3, 3, 32, 0x20, tgaRle(3, 3, 4))));
    save("tga", "gray", tgaText(fixtures::tga(3, 3, 2, 8, 0, pixels(3, 2, 1))));
    save("tga", "rgb16", tgaText(fixtures::tga(2, 2, 2, 16, 0, pixels(2, 2, 2))));
    {
        // A true-colour image that still carries a 2-entry, 24-bit colour map.
        fixtures::Bytes data(6, 0x55);
        fixtures::append(data, pixels(2, 1, 3));
        // The TGA header holds the colour-map type at byte 1, the map length at bytes 5 and 6, and
        // the entry size at byte 7. Setting them describes the six 0x55 bytes at the head of the
        // data as two 3-byte entries, which the reader must skip before the pixels.
        fixtures::Bytes mapped = fixtures::tga(2, 2, 1, 24, 0, data);
        mapped[1] = 1;
        mapped[5] = 2;
        mapped[7] = 24;
        save("tga", "rgb-colour-map", tgaText(mapped));
    }

    // Property lists, in each form.
    save("plist", "xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
        "<key>frames</key><dict><key>a.png</key><dict><key>frame</key><string>{{0,0},{8,8}}</string>"
        "<key>rotated</key><false/></dict></dict><key>n</key><integer>-42</integer><key>r</key><real>1.5</real>"
        "<key>t</key><true/><key>d</key><data>AAEC</data><key>list</key><array><string>x &amp; y</string>"
        "<date>2020-01-01T00:00:00Z</date></array></dict></plist>\n");
    {
        // bplist00: { "k": [1, "v"] } with one-byte references.
        Bytes b = "bplist00";
        // Offsets recorded as each object is appended: the dict at 8, "k" at 11, the 2-element
        // array at 13, the integer 1 at 16 and "v" at 18. That puts the offset table at 20.
        const size_t o0 = b.size();
        b += "\xD1\x01\x02"; // dict, 1 entry: key ref 1, value ref 2
        const size_t o1 = b.size();
        b += "\x51k";
        const size_t o2 = b.size();
        b += "\xA2\x03\x04";
        const size_t o3 = b.size();
        b += "\x10\x01";
        const size_t o4 = b.size();
        b += "\x51v";
        const size_t table = b.size();
        for (size_t o : { o0, o1, o2, o3, o4 })
            b += char(o);
        // The 32-byte bplist trailer holds 6 unused bytes, the two 1-byte sizes, and then three
        // big-endian 64-bit values: 5 objects, top object 0, and the offset table at 20.
        Bytes trailer(6, '\0');
        trailer += char(1); // offset size
        trailer += char(1); // reference size
        for (uint64_t v : { uint64_t(5), uint64_t(0), uint64_t(table) }) {
            for (int i = 7; i >= 0; --i)
                trailer += char((v >> (8 * i)) & 0xFF);
        }
        save("plist", "binary", b + trailer);
    }
    // The old-style text form, with a nested dictionary and a hex data block.
    save("plist", "text", "{ name = \"calyx\"; list = (a, \"b c\", { x = 1; }); data = <0102 0a0b>; }");

    // Property lists as cc.PlistParser converts them for scripts: every kind
    // of value, the spellings of numbers, blank strings, text JSON escapes,
    // and lists the engine's reader refuses.
    {
        // Wraps a body in the XML plist envelope, leaving out the DOCTYPE line.
        const auto plist = [](const Bytes& body) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
        };
        save("plistjson", "values",
            plist("<dict><key>s</key><string>hi</string><key>n</key><integer>-42</integer><key>r</key><real>1.5</real>"
                  "<key>t</key><true/><key>f</key><false/><key>a</key><array><dict/><array/><string/></array>"
                  "<key>d</key><dict><key>k</key><string>v</string></dict></dict>"));
        // Octal-looking, hex, signed and out-of-range spellings. The unsigned 64-bit maximum and
        // 1e999 overflow their types.
        save("plistjson", "numbers",
            plist("<array><integer>010</integer><integer> 0x1A </integer><integer>+7</integer><integer>-0</integer>"
                  "<integer>18446744073709551615</integer><real>2e3</real><real> .5 </real><real>+1</real>"
                  "<real>1e999</real><real>nan</real></array>"));
        save("plistjson", "blank-strings",
            plist("<dict><key> </key><string> </string><key>\t</key><string>\r\n</string>"
                  "<key>c</key><string><![CDATA[ ]]></string></dict>"));
        save("plistjson", "escapes",
            plist("<array><string>\"q\" \\ &lt;&amp;&gt; &#1;&#31;\t\xC3\xA9</string><key>k&quot;</key></array>"));
        save("plistjson", "refused",
            plist("<dict><key>i</key><integer>1e999</integer><key>d</key><date>2020-01-01T00:00:00Z</date>"
                  "<key>x</key><data> AQI= </data><key>u</key><unknown/></dict>"));
    }

    // XML for the event reader.
    save("sax", "map",
        "<?xml version=\"1.0\"?><map version=\"1.0\" width=\"2\"><!-- c --><tileset name=\"t\">"
        "<image source=\"a.png\"/></tileset><layer><data encoding=\"csv\">1,2,\n3,4</data></layer>"
        "<text><![CDATA[<raw>&amp;]]> &lt;x&gt; &#65;&#x42;</text></map>");
    // Forty nested elements, each with an attribute, closed in reverse order.
    std::string nested;
    for (int i = 0; i < 40; ++i)
        nested += "<e a=\"" + std::to_string(i) + "\">";
    for (int i = 0; i < 40; ++i)
        nested += "</e>";
    save("sax", "nested", nested);

    // Bitmap-font descriptions.
    save("bmfont", "text",
        "info face=\"Seed\" size=16 bold=0 italic=0 padding=1,2,3,4 spacing=1,1\n"
        "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0\n"
        "page id=0 file=\"page.png\"\nchars count=3\n"
        "char id=65 x=0 y=0 width=8 height=16 xoffset=-1 yoffset=2 xadvance=10 page=0 chnl=15\n"
        "char id=66 x=8 y=0 width=8.5 height=16 xoffset=0 yoffset=2 xadvance=9 page=0 chnl=15\n"
        "char id=8364 x=16 y=0 width=10 height=16 xoffset=0 yoffset=1 xadvance=12 page=0 chnl=15\n"
        "kernings count=1\nkerning first=65 second=66 amount=-2\n");
    {
        // A binary BMFont block is one type byte, then a little-endian 32-bit length, then the
        // data.
        auto block = [](int type, const Bytes& data) {
            Bytes out(1, char(type));
            le32(out, uint32_t(data.size()));
            return out + data;
        };
        Bytes info(14, '\0');
        info[7] = 1;
        Bytes common;
        le16(common, 20);
        common += Bytes(13, '\0');
        Bytes chars;
        // Each char record is a 4-byte id, seven 16-bit fields and 2 zero bytes, so 20 bytes. Two
        // records make the block 40 bytes.
        for (uint32_t id : { 65u, 66u }) {
            le32(chars, id);
            for (unsigned v : { 0u, 0u, 8u, 16u, 0xFFFFu, 2u, 10u })
                le16(chars, v);
            chars += Bytes(2, '\0');
        }
        // One kerning pair is two 32-bit ids and a 16-bit amount, so 10 bytes.
        Bytes kerning;
        le32(kerning, 65);
        le32(kerning, 66);
        le16(kerning, 0xFFFE);
        save("bmfont", "binary",
            Bytes("BMF\x03", 4) + block(1, info) + block(2, common) + block(3, Bytes("page.png\0", 9)) + block(4, chars)
                + block(5, kerning));
    }

    // config.json.
    save("config", "full",
        "{\n  \"init_cfg\": { \"isLandscape\": true, \"isWindowTop\": false, \"name\": \"Seed Game\",\n"
        "    \"width\": 960, \"height\": 640, \"entry\": \"main.js\", \"consolePort\": 6050 },\n"
        "  \"simulator_screen_size\": [ { \"title\": \"iPhone\", \"width\": 480, \"height\": 320 },\n"
        "    { \"title\": \"Pad\", \"width\": 1024, \"height\": 768 } ]\n}\n");
    // Every field has the wrong kind or a value out of range, and the screen-size list is an
    // object.
    save("config", "odd", "{\"init_cfg\":{\"width\":-1,\"height\":1.5,\"name\":[\"x\"]},\"simulator_screen_size\":{}}");

    // The inflaters: the first byte picks the entry (see InflateTarget.cpp).
    const Bytes plain = "inflate me, inflate me, inflate me: " + Bytes(300, 'z');
    const fixtures::Bytes plainBytes(plain.begin(), plain.end());
    // compressBound gives the worst-case size. compress then sets packedSize to the real length,
    // which the resize keeps.
    uLongf packedSize = compressBound(plainBytes.size());
    fixtures::Bytes packed(packedSize);
    compress(packed.data(), &packedSize, plainBytes.data(), plainBytes.size());
    packed.resize(packedSize);
    auto asText = [](const fixtures::Bytes& bytes) { return Bytes(bytes.begin(), bytes.end()); };
    // Selector 0 is even, so the zlib inflater runs with a first buffer of 1 + 0 = 1 byte and no
    // cap. 16 is also even, with a buffer of 1 + 8 = 9 bytes. 1 is odd and clears the top bit, so
    // it takes the compressed-container entry with no cap.
    save("inflate", "zlib-small-buffer", Bytes(1, char(0)) + asText(packed));
    save("inflate", "gzip", Bytes(1, char(16)) + asText(fixtures::gzip(plainBytes)));
    save("inflate", "ccz", Bytes(1, char(1)) + asText(fixtures::ccz(plainBytes)));

    // Zip archives.
    save("zip", "archive", zipArchive());

    // TMX maps: one per layer encoding, and one with objects and properties.
    {
        auto base64 = [](const Bytes& bytes) { return fixtures::base64(fixtures::Bytes(bytes.begin(), bytes.end())); };
        // The tile ids carry flag bits in the top three bits. 2|0x80000000 is 2147483650,
        // 3|0x40000000 is 1073741827 and 4|0x20000000 is 536870916, the same values the XML and
        // CSV layers spell out in decimal.
        Bytes gids;
        for (uint32_t gid : { 1u, 2u | 0x80000000u, 0u, 3u | 0x40000000u, 4u | 0x20000000u, 2u })
            le32(gids, gid);
        const fixtures::Bytes gidBytes(gids.begin(), gids.end());
        uLongf zlibSize = compressBound(gidBytes.size());
        fixtures::Bytes zlibBytes(zlibSize);
        compress(zlibBytes.data(), &zlibSize, gidBytes.data(), gidBytes.size());
        zlibBytes.resize(zlibSize);
        auto map = [](const Bytes& orientation, const Bytes& data) {
            return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"" + orientation
                + "\" width=\"3\" height=\"2\" tilewidth=\"16\" tileheight=\"16\">"
                  "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" spacing=\"1\" "
                  "margin=\"1\" tilecount=\"4\"><image source=\"t.png\"/><tile id=\"1\"><properties>"
                  "<property name=\"solid\" value=\"1\"/></properties></tile></tileset>"
                  "<tileset firstgid=\"9\" source=\"other.tsx\"/>"
                  "<layer name=\"l\" width=\"3\" height=\"2\" opacity=\"0.5\">"
                + data + "</layer></map>";
        };
        // The plain-XML layer lists only four tiles for a 3 x 2 layer.
        save("tmx", "xml-tiles",
            map("orthogonal",
                "<data><tile gid=\"1\"/><tile gid=\"2147483650\"/><tile gid=\"0\"/>"
                "<tile gid=\"3\"/></data>"));
        save("tmx", "csv", map("isometric", "<data encoding=\"csv\">1,2147483650,0,\n1073741827,536870916,2</data>"));
        // The base64 text is wrapped in a newline and spaces, so the decoder meets whitespace
        // around the data.
        save("tmx", "base64", map("hexagonal", "<data encoding=\"base64\">\n  " + base64(gids) + "\n</data>"));
        save("tmx", "base64-zlib",
            map("staggered",
                "<data encoding=\"base64\" compression=\"zlib\">" + base64(asText(zlibBytes)) + "</data>"));
        save("tmx", "base64-gzip",
            map("orthogonal",
                "<data encoding=\"base64\" compression=\"gzip\">" + base64(asText(fixtures::gzip(gidBytes)))
                    + "</data>"));
        save("tmx", "objects",
            "<map width=\"4\" height=\"4\" tilewidth=\"8\" tileheight=\"8\"><properties><property name=\"a\" "
            "value=\"b\"/></properties><objectgroup name=\"g\" x=\"1\" y=\"1\"><properties><property "
            "name=\"p\" value=\"q\"/></properties><object name=\"a\" type=\"t\" x=\"3\" y=\"4\" width=\"5\" "
            "height=\"6\"><properties><property name=\"o\" value=\"1\"/></properties>"
            "<polygon points=\"0,0 8,0 8,-8\"/></object><object name=\"b\" gid=\"2\"><polyline "
            "points=\"1,2 3,4\"/></object></objectgroup></map>");
    }

    // Particle plists: gravity mode with a texture path, radius mode under a
    // configuration name with embedded gzip and zlib images, and a bad mode.
    {
        // Builds a plist whose top dictionary lists the entries in the given order, one key/value
        // pair per line.
        auto plist = [](const std::vector<std::pair<Bytes, Bytes>>& entries) {
            Bytes body;
            for (const auto& [key, value] : entries)
                body += "<key>" + key + "</key>" + value + "\n";
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" + body
                + "</dict></plist>\n";
        };
        auto real = [](const char* v) { return Bytes("<real>") + v + "</real>"; };
        auto text = [](const Bytes& v) { return "<string>" + v + "</string>"; };
        const fixtures::Bytes image = png(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, false);
        uLongf packedImageSize = compressBound(image.size());
        fixtures::Bytes packedImage(packedImageSize);
        compress(packedImage.data(), &packedImageSize, image.data(), image.size());
        packedImage.resize(packedImageSize);
        const std::vector<std::pair<Bytes, Bytes>> common = { { "maxParticles", real("12") }, { "angle", real("90") },
            { "angleVariance", real("20") }, { "duration", real("-1") }, { "blendFuncSource", real("770") },
            { "blendFuncDestination", real("1") }, { "startColorRed", real("1") }, { "startColorAlpha", real("1") },
            { "startColorVarianceGreen", real("0.5") }, { "finishColorBlue", real("1") },
            { "finishColorVarianceAlpha", real("0.2") }, { "startParticleSize", real("8") },
            { "startParticleSizeVariance", real("2") }, { "finishParticleSize", real("-1") },
            { "sourcePositionx", real("10") }, { "sourcePositiony", real("20") },
            { "sourcePositionVariancex", real("3") }, { "rotationStart", real("5") }, { "rotationEnd", real("90") },
            { "particleLifespan", real("1.5") }, { "particleLifespanVariance", real("0.5") } };
        // Puts the shared entries before the mode-specific ones. A key given in both appears twice
        // in the dictionary.
        auto with = [&](std::vector<std::pair<Bytes, Bytes>> extra) {
            extra.insert(extra.begin(), common.begin(), common.end());
            return plist(extra);
        };
        save("particles", "gravity-texture-path",
            with({ { "emitterType", real("0") }, { "gravityx", real("1") }, { "gravityy", real("-30") },
                { "speed", real("40") }, { "speedVariance", real("5") }, { "radialAcceleration", real("-3") },
                { "tangentialAcceleration", real("4") }, { "rotationIsDir", "<true/>" },
                { "textureFileName", text("missing/spark.png") } }));
        // The embedded image is a PNG, gzip-compressed and then base64-encoded. The zlib seed
        // below does the same with zlib's compress instead.
        save("particles", "radius-embedded-gzip",
            with({ { "configName", text("orbit") }, { "emitterType", real("1") }, { "maxRadius", real("30.5") },
                { "maxRadiusVariance", real("4") }, { "minRadius", real("-1") }, { "rotatePerSecond", real("45") },
                { "yCoordFlipped", "<integer>-1</integer>" }, { "textureFileName", text("") },
                { "textureImageData", text(fixtures::base64(fixtures::gzip(image))) } }));
        save("particles", "radius-embedded-zlib",
            with({ { "emitterType", real("1") }, { "maxRadius", real("10") }, { "minRadius", real("40") },
                { "minRadiusVariance", real("2") }, { "rotatePerSecondVariance", real("30") },
                { "textureImageData", text(fixtures::base64(packedImage)) } }));
        // Only the emitter type differs from the shared entries, with a value outside the two used
        // by the other seeds.
        save("particles", "bad-emitter-type", with({ { "emitterType", real("2") } }));
    }

    // Hot-update manifests: a local one and a remote one, split at a NUL
    // byte (see ManifestTarget.cpp).
    {
        // A single NUL byte separates the two manifests. A seed with no NUL, such as one-manifest,
        // gives only the local side.
        auto pair = [](const Bytes& local, const Bytes& remote) { return local + Bytes(1, '\0') + remote; };
        const Bytes head = "\"packageUrl\": \"http://127.0.0.1/pkg\",\n"
                           "  \"remoteManifestUrl\": \"http://127.0.0.1/project.manifest\",\n"
                           "  \"remoteVersionUrl\": \"http://127.0.0.1/version.manifest\",\n";
        const Bytes local = "{\n  " + head
            + "  \"version\": \"1.0\", \"groupVersions\": {\"g1\": \"1\"}, \"engineVersion\": \"3.0\",\n"
              "  \"assets\": {\n"
              "    \"res/a.png\": {\"md5\": \"0cc175b9c0f1b6a831c399e269772661\"},\n"
              "    \"res/b.js\": {\"md5\": \"b1\", \"path\": \"src/b.js\"},\n"
              "    \"res/gone.txt\": {\"md5\": \"g\"}\n"
              "  },\n"
              "  \"searchPaths\": [\"res\", \"src/\"]\n}\n";
        const Bytes remote = "{\n  " + head
            + "  \"version\": \"2.0\", \"groupVersions\": {\"g1\": \"2\", \"g2\": \"1\"},\n"
              "  \"assets\": {\n"
              "    \"res/a.png\": {\"md5\": \"0cc175b9c0f1b6a831c399e269772661\", \"downloadState\": 2},\n"
              "    \"res/b.js\": {\"md5\": \"b2\", \"path\": \"src/b.js\", \"downloadState\": 1},\n"
              "    \"res/pack.zip\": {\"md5\": \"z\", \"compressed\": true}\n"
              "  },\n"
              "  \"searchPaths\": [\"res\"]\n}\n";
        save("manifest", "update", pair(local, remote));
        save("manifest", "same-version", pair(local, local));
        // The version file of the remote version: no assets.
        save("manifest", "version-file",
            pair(local, "{" + head + "\"version\": \"2.0\", \"groupVersions\": {\"g1\": \"2\"}}"));
        // Wrong kinds, repeated keys and paths that leave the folder.
        save("manifest", "odd",
            pair("{\"version\": 1, \"packageUrl\": \"\", \"groupVersions\": {\"g\": 7, \"g\": \"1\"},"
                 " \"assets\": {\"x\": 5, \"y\": {\"md5\": 2, \"compressed\": 1, \"downloadState\": \"2\"}},"
                 " \"searchPaths\": [\"../up\", 3, \"/abs\", \"ok\"]}",
                "{\"version\": \"2\", \"assets\": {\"y\": {\"md5\": \"n\", \"path\": \"../../etc/x\","
                " \"downloadState\": 7}, \"z\": {\"path\": \"/abs/z\", \"downloadState\": 1}, \"y\": {}},"
                " \"searchPaths\": \"res\"}"));
        save("manifest", "one-manifest", local);
        save("manifest", "not-objects", pair("[1, 2]", "\"text\""));
        // Both begin with a UTF-8 byte order mark, as some editors write them.
        save("manifest", "marked", pair("\xEF\xBB\xBF" + local, "\xEF\xBB\xBF" + remote));
        // Members the engine does not use, nested as deep as the reader allows.
        const auto nested = [](int levels) { return Bytes(levels, '[') + Bytes(levels, ']'); };
        // Counting objects and arrays, each path goes 512 levels deep. Top object plus 511 arrays
        // is 512. Top, assets and "a" plus 509 arrays is 512. Top, assets, "b", the outer array
        // and 508 more is 512.
        save("manifest", "deep-members",
            pair(local,
                "{\"version\": \"2\", \"x\": " + nested(511) + ", \"assets\": {\"a\": {\"x\": " + nested(509)
                    + "}, \"b\": {\"y\": [" + nested(508) + ", {\"z\": 1.50}]}}}"));
    }

    // Journals of download states, written by the engine for the manifest
    // StateJournalTarget.cpp names: whole, cut inside a record, with a tail of
    // zeros, and one of another manifest.
    {
        namespace journal = calyx::extension::journal;
        // Any fixed value works here; the other-manifest seed differs only in using kIdentity + 1.
        constexpr uint64_t kIdentity = 0x5EED5EED0A55E75ull;
        const std::string path = (fs::temp_directory_path() / "calyx-corpus-states.journal").string();
        // Starts from a removed file so journal::append writes a fresh journal. The journal is
        // read back and removed at once.
        auto written = [&](uint64_t identity, const std::vector<journal::Change>& changes) {
            fs::remove(path);
            journal::append(path, identity, changes);
            std::ifstream in(path, std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            fs::remove(path);
            return bytes;
        };
        const Bytes whole = written(kIdentity, { { 0, 1 }, { 0, 2 }, { 5, 1 }, { 63, 2 }, { 7, 0 } });
        save("journal", "whole", whole);
        // Dropping the last 3 bytes cuts the final record short.
        save("journal", "cut", whole.substr(0, whole.size() - 3));
        save("journal", "zero-tail", whole + Bytes(16, '\0'));
        save("journal", "other-manifest", written(kIdentity + 1, { { 1, 2 } }));
        // The pairs include 64, which lies beyond the positions used in the whole journal.
        save("journal", "past-the-assets", written(kIdentity, { { 2, 2 }, { 64, 2 }, { 3, 1 } }));
    }

    // Plans of an install, written by the engine for the storage folder
    // InstallPlanTarget.cpp lays out: one that installs (a file giving way to
    // a folder among its steps), one through links to a folder outside, one
    // whose staged file is gone (undone), one naming a path outside (not a
    // plan this engine wrote, worked out again from the folder), an empty
    // one and cut ones.
    {
        using calyx::extension::Installation;
        const std::string folder = (fs::temp_directory_path() / "calyx-corpus-plan/").string();
        // Writes the plan into a scratch folder through the engine's own writer, so each seed is
        // byte-for-byte what the engine would leave, then reads it back and removes the folder.
        auto written = [&](const Installation::Plan& plan) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            Installation::writePlan(folder, plan);
            std::ifstream in(folder + Installation::PLAN_FILENAME, std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            fs::remove_all(folder);
            return bytes;
        };
        // A Plan is three lists. The first two are parallel, one flag per path, and the third is a
        // separate list of paths.
        const Bytes whole = written(
            { { "a.txt", "d/c.txt", "n/e.txt", "z/w.txt" }, { true, false, false, false }, { "gone.txt", "z" } });
        save("install", "whole", whole);
        // The install target counts an input as an engine plan only if it begins with
        // "calyx-install 1\n" and ends in 'E' then NUL. These cut seeds and the zeros seed fail
        // that test, so the target then demands an install worked out from the folder.
        save("install", "cut", whole.substr(0, whole.size() - 3));
        save("install", "through-links", written({ { "link/a.txt", "out/keep.txt" }, { true, false }, {} }));
        save("install", "staged-gone", written({ { "a.txt", "missing.txt" }, { true, false }, { "gone.txt" } }));
        save("install", "outside", written({ { "../outside.txt" }, { false }, {} }));
        save("install", "empty", written({}));
        // What a power cut can leave of a plan whose data never reached the
        // disk, and a plan cut between two entries.
        save("install", "zeros", Bytes(4096, '\0'));
        // Two bytes removed here, three in "cut" above, so the two seeds stop at different places
        // near the end.
        save("install", "cut-between-entries", whole.substr(0, whole.size() - 2));
    }

    // Sounds: every container and encoding the decoder reads, short and mono
    // at low rates so that each stays small.
    {
        // Each row names the corpus file, whose extension picks the container, then the encoder,
        // the channel count and the sample rate.
        struct Kind {
            const char* name;
            const char* encoder;
            int channels;
            int rate;
        } kinds[] = {
            { "pcm.wav", "pcm_s16le", 1, 8000 },
            { "u8.wav", "pcm_u8", 2, 8000 },
            { "s8.aiff", "pcm_s8", 1, 8000 },
            { "float.aifc", "pcm_f32be", 1, 8000 },
            { "tone.flac", "flac", 1, 8000 },
            { "tone.ogg", "libvorbis", 1, 8000 },
            { "tone.opus", "libopus", 1, 8000 },
            { "tone.mp3", "libmp3lame", 1, 8000 },
            { "tone.m4a", "aac", 2, 8000 },
            { "tone.aac", "aac", 1, 8000 },
            { "pcm.caf", "pcm_s16be", 1, 8000 },
            { "ima4.caf", "adpcm_ima_qt", 1, 8000 },
            { "alac.caf", "alac", 1, 8000 },
            { "aac.caf", "aac", 1, 8000 },
            { "ima4.mov", "adpcm_ima_qt", 1, 8000 },
        };
        for (const Kind& k : kinds)
            save("audio", k.name, sound(k.name, k.encoder, k.channels, k.rate));
        // A second of AAC whose sample tables declare 89 million samples.
        save("audio", "tables.m4a",
            calyx::test::withOverstatedSampleTables(sound("one.m4a", "aac", 1, 44100, 1.0), 89'000'000));
        save("audio", "tracks.mp4", tracks());
        // A tone in a track's own tables beside two more PCM tracks, and
        // fragments of all three named by a segment index.
        save("audio", "fragments.mp4",
            calyx::test::fragmentedMp4({ .tracks = 3,
                .rate = 8000,
                .toneFrames = 400,
                .fragments = 6,
                .fragmentFrames = 32,
                .indexed = true }));
        // Empty fragments where the demuxer still finds them: in a wave box
        // after the last track's description fields, and in the item list
        // of a QuickTime meta box, past its handler.
        save("audio", "fragments-in-wave.mp4",
            calyx::test::fragmentedMp4(
                { .tracks = 2, .rate = 8000, .toneFrames = 400, .fragments = 4, .fragmentsIn = "stsd/wave" }));
        save("audio", "fragments-in-items.mp4",
            calyx::test::fragmentedMp4(
                { .tracks = 2, .rate = 8000, .toneFrames = 400, .fragments = 4, .fragmentsIn = "udta/meta/ilst" }));
        // Structures the demuxer spends on while it opens a file, a few of
        // each: a chapter track named twice, pictures named as chapters, a
        // table of metadata keys each set by an item.
        save("audio", "chapters.mov",
            calyx::test::chapteredMovHead({ .toneFrames = 400, .chapters = 4, .titleLetters = 6, .named = 2 }));
        // The picture bytes are not part of the head. They are appended as zeros, pictureBytes
        // long.
        const calyx::test::ChapteredMov pictures { .toneFrames = 400, .pictures = 2, .pictureBytes = 64 };
        save("audio", "pictures.mov", calyx::test::chapteredMovHead(pictures) + Bytes(pictures.pictureBytes, '\0'));
        save("audio", "keys.mov", calyx::test::metadataKeysMov(6, 24, 400));
    }
    return 0;
}
