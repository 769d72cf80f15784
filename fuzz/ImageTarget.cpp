// Image decoding without GL. The first byte picks the entry: 0 the whole
// file path (compressed container, gzip, format detection), 1 to 9 one
// decoder directly (PNG, JPEG, TIFF, WebP, PVR, PKM, DDS, KTX, TGA), so
// mutations of a header are not lost to format detection. The GPU block
// decoders (ETC1, S3TC, ATITC, PVRTC) run behind their containers: without
// a GL context no compressed format counts as supported.
#include "engine/rendering/Image.h"
#include "engine/rendering/TGALoader.h"

#include <cstdint>

namespace {

struct DecoderAccess : calyx::Image {
    bool decodeAs(uint8_t selector, const unsigned char* data, ssize_t size)
    {
        switch (selector % 10) {
        case 1:
            return initWithPngData(data, size);
        case 2:
            return initWithJpgData(data, size);
        case 3:
            return initWithTiffData(data, size);
        case 4:
            return initWithWebpData(data, size);
        case 5:
            return initWithPVRData(data, size);
        case 6:
            return initWithETCData(data, size);
        case 7:
            return initWithS3TCData(data, size);
        case 8:
            return initWithATITCData(data, size);
        case 9: {
            calyx::TGAImage* tga = calyx::loadTGAFromBuffer(data, size, getMaxDecodeSide(), getMaxDecodedBytes());
            const bool ok = tga && tga->status == calyx::TGA_OK && initWithTGAData(tga);
            if (ok)
                tga->imageData = nullptr; // now the image's
            calyx::releaseTGAImage(tga);
            return ok;
        }
        default:
            return initWithImageData(data, size);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    auto* image = new DecoderAccess();
    if (image->decodeAs(data[0], data + 1, static_cast<ssize_t>(size - 1))) {
        // Touch what a texture upload would read.
        volatile unsigned char sink = 0;
        const unsigned char* pixels = image->getData();
        const ssize_t length = image->getDataLen();
        if (pixels && length > 0)
            sink = static_cast<unsigned char>(pixels[0] ^ pixels[length - 1]);
        for (int i = 0; i < image->getNumberOfMipmaps(); ++i) {
            const calyx::MipmapInfo& level = image->getMipmaps()[i];
            if (level.address && level.len > 0)
                sink = static_cast<unsigned char>(sink ^ level.address[level.len - 1]);
        }
        (void)sink;
    }
    image->release();
    return 0;
}
