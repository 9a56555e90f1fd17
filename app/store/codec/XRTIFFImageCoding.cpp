#include "app/store/codec/XRTIFFImageCoding.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace XRTIFFImageCoding {
namespace {

// libtiff reads and writes through these callbacks over a byte buffer in memory.
struct MemoryFile {
    QByteArray* writable = nullptr;    // writing
    const QByteArray* readable = nullptr;  // reading
    toff_t position = 0;

    qint64 size() const { return writable ? writable->size() : readable->size(); }
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0 || file->position >= toff_t(file->size()))
        return 0;
    const tmsize_t available = std::min<tmsize_t>(size, tmsize_t(file->size() - qint64(file->position)));
    const char* base = file->writable ? file->writable->constData() : file->readable->constData();
    std::memcpy(buffer, base + file->position, std::size_t(available));
    file->position += toff_t(available);
    return available;
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->writable || size < 0)
        return -1;
    const qint64 end = qint64(file->position) + size;
    if (end > file->writable->size())
        file->writable->resize(end, '\0');
    std::memcpy(file->writable->data() + file->position, buffer, std::size_t(size));
    file->position = toff_t(end);
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = qint64(file->position);
    else if (whence == SEEK_END)
        base = file->size();
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    file->position = toff_t(target);
    return file->position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->size()); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Damaged files are expected input: keep libtiff's complaints out of the console.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TIFFClose {
    void operator()(TIFF* tiff) const { ::TIFFClose(tiff); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TIFFClose> open(MemoryFile* file, const char* mode)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxSide) * kMaxSide * 4);
    return std::unique_ptr<TIFF, TIFFClose>(TIFFClientOpenExt("image", mode, file, readProc, writeProc, seekProc,
                                                              closeProc, sizeProc, mapProc, unmapProc,
                                                              options.get()));
}

}  // namespace

QByteArray tiffRepresentation(const platform::Image& image)
{
    QByteArray data;
    MemoryFile file{&data, nullptr, 0};
    {
        auto tiff = open(&file, "w");
        if (!tiff)
            return {};
        for (const QImage& representation : image.representations()) {
            const QImage rgba = representation.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            const std::uint32_t width = std::uint32_t(rgba.width());
            const std::uint32_t height = std::uint32_t(rgba.height());
            const double pointsWide = image.size().width() > 0 ? image.size().width() : double(width);
            const double pointsHigh = image.size().height() > 0 ? image.size().height() : double(height);
            const std::uint16_t extraSamples[1] = {EXTRASAMPLE_ASSOCALPHA};
            TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
            TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extraSamples);
            TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, height);
            TIFFSetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tiff.get(), TIFFTAG_XRESOLUTION, float(72.0 * width / pointsWide));
            TIFFSetField(tiff.get(), TIFFTAG_YRESOLUTION, float(72.0 * height / pointsHigh));
            for (std::uint32_t row = 0; row < height; ++row) {
                if (TIFFWriteScanline(tiff.get(), const_cast<uchar*>(rgba.constScanLine(int(row))), row, 0) < 0)
                    return {};
            }
            if (!TIFFWriteDirectory(tiff.get()))
                return {};
        }
    }
    return data;
}

std::optional<platform::Image> imageFromTIFFData(const QByteArray& data)
{
    MemoryFile file{nullptr, &data, 0};
    auto tiff = open(&file, "rm");
    if (!tiff)
        return std::nullopt;
    platform::Image image;
    do {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)
            || width == 0 || height == 0 || width > std::uint32_t(kMaxSide) || height > std::uint32_t(kMaxSide))
            return std::nullopt;
        QImage representation(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
        if (representation.isNull())
            return std::nullopt;
        // libtiff's RGBA raster is R, G, B, A in memory with associated alpha: QImage's RGBA8888_Premultiplied.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(representation.bits()),
                                       ORIENTATION_TOPLEFT, 0))
            return std::nullopt;
        if (image.isNull()) {
            float xResolution = 0, yResolution = 0;
            QSizeF points(width, height);
            if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &xResolution) && xResolution > 0
                && TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &yResolution) && yResolution > 0
                && std::isfinite(xResolution) && std::isfinite(yResolution))
                points = QSizeF(std::round(width * 72.0 / xResolution * 1000) / 1000,
                                std::round(height * 72.0 / yResolution * 1000) / 1000);
            image.setSize(points);
        }
        image.addRepresentation(representation);
    } while (TIFFReadDirectory(tiff.get()));
    return image;
}

}  // namespace XRTIFFImageCoding
