// Writing images to PNG and JPEG files.
#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "engine/base/Log.h"
#include "engine/platform/files/AtomicFile.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/Image.h"

namespace calyx {

namespace {

// Only these two formats have a layout the savers below handle, 4 or 3 bytes per pixel with red
// first, so saveToFile turns away every other format before either encoder runs.
bool isWritableFormat(Texture2D::PixelFormat format)
{
    return format == Texture2D::PixelFormat::RGBA8888 || format == Texture2D::PixelFormat::RGB888;
}

// RGB bytes of the image's pixels (the alpha byte of RGBA pixels dropped).
std::vector<unsigned char> toRGB(const unsigned char* data, std::size_t pixels, bool hasAlpha)
{
    // The output is packed at 3 bytes per pixel while the source is read in steps of 4 or 3, so
    // with alpha pixel 2 reads source bytes 8 to 10 and writes bytes 6 to 8; the caller must
    // supply at least pixels times that step.
    std::vector<unsigned char> rgb(pixels * 3);
    const std::size_t stride = hasAlpha ? 4 : 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[i * 3 + 0] = data[i * stride + 0];
        rgb[i * 3 + 1] = data[i * stride + 1];
        rgb[i * 3 + 2] = data[i * stride + 2];
    }
    return rgb;
}

// manager must stay the first member: libjpeg hands jpegErrorExit the address of manager, and that
// address is cast back to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Stands in for libjpeg's default error exit: instead of ending the process, it unwinds to the
// setjmp in saveImageToJPG with the value 1.
void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Drops libjpeg's warning and error text, so a failed encode only shows up in this module's own
// log line.
void jpegSilentMessage(j_common_ptr) { }

// jpeg_mem_dest fills these two fields with the encoded buffer and its length; saveImageToJPG
// releases the buffer with std::free, on success and on failure alike.
struct JpegOutput {
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
};

} // namespace

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    if (_data == nullptr || _width <= 0 || _height <= 0 || !isWritableFormat(_renderFormat)) {
        logMessage("Image: cannot save \"%s\": only RGBA8888 and RGB888 images are written", filename.c_str());
        return false;
    }
    const std::size_t bytesPerPixel = _renderFormat == Texture2D::PixelFormat::RGBA8888 ? 4 : 3;
    // The product is taken in 64 bits so that large sizes cannot wrap around; a 100 by 50 RGBA
    // image needs at least 20000 bytes.
    if (static_cast<uint64_t>(_dataLen) < static_cast<uint64_t>(_width) * _height * bytesPerPixel) {
        logMessage("Image: cannot save \"%s\": the pixel data is shorter than the image", filename.c_str());
        return false;
    }

    std::string lower = filename;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The search is case-insensitive and matches anywhere in the name, so both "a.PNG" and
    // "x.png.jpg" are written as PNG.
    if (lower.find(".png") != std::string::npos)
        return saveImageToPNG(filename, isToRGB);
    // Every other name, including one with no extension, is encoded as JPEG, and there isToRGB has
    // no effect.
    return saveImageToJPG(filename);
}

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB)
{
    const bool withAlpha = hasAlpha() && !isToRGB;
    const std::size_t pixels = static_cast<std::size_t>(_width) * _height;
    platform::PngImage image;
    image.width = _width;
    image.height = _height;

    std::vector<unsigned char> converted;
    if (withAlpha) {
        // The pixels are taken as premultiplied and the file holds straight
        // alpha, so colours are divided back by their alpha.
        converted.assign(_data, _data + pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            unsigned char* p = &converted[i * 4];
            const unsigned a = p[3];
            // Alpha 0 is skipped to avoid a division by zero and alpha 255 needs no change; for
            // colour 64 at alpha 128 the step gives (64*255+64)/128 = 128, and min clamps a colour
            // that exceeds its alpha.
            if (a == 0 || a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
        image.channels = 4;
    } else {
        // Here the alpha byte is simply dropped, and the colours keep whatever scaling they
        // already have.
        converted = toRGB(_data, pixels, _renderFormat == Texture2D::PixelFormat::RGBA8888);
        image.channels = 3;
    }
    image.pixels = converted.data();
    return platform::writePng(filePath, image);
}

bool Image::saveImageToJPG(const std::string& filePath)
{
    const std::size_t pixels = static_cast<std::size_t>(_width) * _height;
    const std::vector<unsigned char> rgb = toRGB(_data, pixels, _renderFormat == Texture2D::PixelFormat::RGBA8888);

    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegSilentMessage;
    // The encoder grows this buffer behind our back; kept off the stack so
    // it is still known after an error jumps back here.
    auto output = std::make_unique<JpegOutput>();

    // setjmp returns 0 on this first pass; any libjpeg failure below lands here with 1, and the
    // code then frees whatever the encoder had allocated.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(output->bytes);
        logMessage("Image: cannot encode \"%s\" as JPEG", filePath.c_str());
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &output->bytes, &output->size);
    cinfo.image_width = static_cast<JDIMENSION>(_width);
    cinfo.image_height = static_cast<JDIMENSION>(_height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 100, with TRUE limiting the quantisation tables to baseline values.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(_width) * 3;
    // next_scanline grows by one for each written row; in a 10 pixel wide image, row 3 starts at
    // byte 90 of rgb.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);

    // Only a fully encoded buffer reaches the file, and only through the atomic writer.
    const bool written = platform::writeFileAtomically(
        filePath, std::string_view(reinterpret_cast<const char*>(output->bytes), output->size));
    std::free(output->bytes);
    return written;
}

} // namespace calyx
