#include "app/export/gif/MVGIFWriter.h"

#include "app/export/gif/MVGIFIndexRuns.h"

#include "app/export/support/XRExportErrors.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSinkBufferBytes = 64 * 1024;
constexpr int kQuantizerSpeed = 8;
// A palette of a colour strategy that makes one per frame stays while its mean squared error per channel on the
// new rectangle is within this factor of its error on the picture it was made from, or below the floor (about
// 39 dB, finer than the palettes of a whole-animation two-pass quantizer draw a film with).
constexpr double kKeptPaletteErrorRatio = 1.5;
constexpr double kKeptPaletteErrorFloor = 8.0;

platform::Error gifError(const char* function, int code, bool trailingSpace, int savedErrno, const QString& path)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(MVGIFWriter::kErrorDomain);
        b.setCode(code);
        b.setLocalizedDescription(QCoreApplication::translate("Localizable", "Creating the gif image failed."));
        QString reason = QCoreApplication::translate("Localizable", "The function %1 returned an error of %2.")
                             .arg(QString::fromLatin1(function))
                             .arg(code);
        if (trailingSpace)
            reason += QLatin1Char(' ');
        b.setLocalizedFailureReason(reason);
        // The system's reason for a failed write, so that a full disk reads as one.
        if (savedErrno != 0)
            b.setUnderlyingError(XRExportErrors::errorForErrno(savedErrno, path));
    });
}

}  // namespace

// Every byte of the file passes here: buffered, written with write(2), the first failure's errno kept. Once a
// write has failed, every later one fails too, so giflib stops at its next call.
struct MVGIFWriter::Sink {
    int fd = -1;
    int savedErrno = 0;
    std::vector<std::uint8_t> buffer;

    bool writeAll(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                savedErrno = errno;
                return false;
            }
            if (n == 0) {
                savedErrno = EIO;
                return false;
            }
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }
    bool flush()
    {
        if (savedErrno != 0)
            return false;
        const bool ok = writeAll(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }
    bool append(const std::uint8_t* data, std::size_t size)
    {
        if (savedErrno != 0)
            return false;
        if (buffer.size() + size > kSinkBufferBytes && !flush())
            return false;
        if (size >= kSinkBufferBytes)
            return writeAll(data, size);
        buffer.insert(buffer.end(), data, data + size);
        return true;
    }

    static int output(GifFileType* gif, const GifByteType* data, int length)
    {
        auto* sink = static_cast<Sink*>(gif->UserData);
        return length >= 0 && sink->append(data, std::size_t(length)) ? length : 0;
    }
};

MVGIFWriter::MVGIFWriter(const QString& path, unsigned pixelsWide, unsigned pixelsHigh)
    : m_path(path), m_pixelsWide(pixelsWide), m_pixelsHigh(pixelsHigh), m_sink(std::make_unique<Sink>())
{
}

std::unique_ptr<MVGIFWriter> MVGIFWriter::create(const QString& path, unsigned pixelsWide, unsigned pixelsHigh,
                                                 platform::Error* error)
{
    std::unique_ptr<MVGIFWriter> writer(new MVGIFWriter(path, pixelsWide, pixelsHigh));
    Sink& sink = *writer->m_sink;
    const QByteArray native = QFile::encodeName(path);
    sink.fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink.fd < 0) {
        platform::fail(error, gifError("EGifOpenFileName", E_GIF_ERR_OPEN_FAILED, true, errno, path));
        return nullptr;
    }
    sink.buffer.reserve(kSinkBufferBytes);
    const auto refuse = [&](int code) {
        ::close(sink.fd);
        ::unlink(native.constData());
        writer->releaseResources();
        platform::fail(error, gifError("EGifOpenFileName", code, true, 0, path));
        return nullptr;
    };
    const std::size_t pixels = std::size_t(pixelsWide) * std::size_t(pixelsHigh);
    if (pixels == 0 || pixelsWide > 65535 || pixelsHigh > 65535)
        return refuse(E_GIF_ERR_DATA_TOO_BIG);
    int code = 0;
    writer->m_gif = EGifOpen(&sink, &Sink::output, &code);
    if (!writer->m_gif)
        return refuse(code);
    EGifSetGifVersion(writer->m_gif, true);
    writer->m_qattr = liq_attr_create();
    writer->m_indexedImgBuffer.reset(new (std::nothrow) std::uint8_t[pixels]);
    writer->m_canvas.reset(new (std::nothrow) std::uint32_t[pixels]);
    if (!writer->m_qattr || !writer->m_indexedImgBuffer || !writer->m_canvas) {
        EGifCloseFile(writer->m_gif, nullptr);
        writer->m_gif = nullptr;
        return refuse(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    liq_set_max_colors(writer->m_qattr, 256);
    liq_set_quality(writer->m_qattr, 0, 100);
    liq_set_last_index_transparent(writer->m_qattr, 1);
    liq_set_speed(writer->m_qattr, kQuantizerSpeed);
    return writer;
}

MVGIFWriter::~MVGIFWriter()
{
    // Finishing or cancelling releases the file and the quantizer; a writer dropped without it is a bug.
    MV_ASSERT(!m_gif && !m_qattr && !m_globalQuantization && !m_runningQuantization && !m_globalColorMap &&
              !m_runningColorMap && !m_indexedImgBuffer && !m_canvas);
}

std::uint16_t MVGIFWriter::clampedDelay(std::int64_t hundredths)
{
    return std::uint16_t(std::clamp<std::int64_t>(hundredths, 0, kMaxDelay));
}

void MVGIFWriter::recordError(const char* function, int code, bool trailingSpace)
{
    m_error = gifError(function, code, trailingSpace, m_sink ? m_sink->savedErrno : 0, m_path);
}

void MVGIFWriter::recordGifError(const char* function, int code, bool trailingSpace)
{
    recordError(function, code, trailingSpace);
    MVLogString(1, QStringLiteral("MVGIFWriter: %1").arg(m_error.description()));
}

bool MVGIFWriter::appendPixelBuffer(const platform::PixelBuffer& pixelBuffer, platform::MediaTime presentationTime,
                                    bool uniqueColorTable)
{
    if (m_status != StatusWriting)
        return false;
    MV_ASSERT(unsigned(pixelBuffer.width()) == m_pixelsWide && unsigned(pixelBuffer.height()) == m_pixelsHigh);
    std::unique_ptr<MVGIFFrame> frame = gif::makeRGBAFrame(pixelBuffer);
    if (!frame) {
        MVLog(1, "XRGIFMakeRGBAPixelBuffer - CVPixelBufferCreateWithBytes - %d", platform::kPixelBufferErrorAllocationFailed);
        recordError("XRGIFMakeRGBAPixelBuffer", 0, true);
        m_status = StatusFailed;
        return false;
    }
    const std::int64_t appendedAt = presentationTime.convertScale(100).value();
    if (m_hasAppendedFrame)
        m_lastFrameIntervalHundredths = appendedAt - m_lastAppendedHundredths;
    m_lastAppendedHundredths = appendedAt;
    m_hasAppendedFrame = true;
    if (!m_previous.frame) {
        m_previous = Held{std::move(frame), nullptr, presentationTime, uniqueColorTable};
        return true;
    }
    const std::int64_t first = gif::firstDifference(*m_previous.frame, *frame);
    std::unique_ptr<MVGIFFrame> diff;
    if (first >= 0) {
        diff = gif::makeDiffFrame(*m_previous.frame, *frame, first);
        if (!diff)
            MVLog(1, "XRDuplicateRGBAPixelBuffer - CVPixelBufferCreateWithBytes - %d",
                  platform::kPixelBufferErrorAllocationFailed);
    }
    if (!diff) {
        // Unchanged: the held frame stays on screen until a frame that differs.
        MVLog(5, "Skipping %f", presentationTime.seconds());
        return true;
    }
    const std::int64_t delay =
        presentationTime.convertScale(100).value() - m_previous.presentationTime.convertScale(100).value();
    const bool written = writeFrame(*m_previous.frame, m_previous.diffFrame.get(), clampedDelay(delay),
                                    m_previous.useUniqueColorTable);
    m_previous = Held{std::move(frame), std::move(diff), presentationTime, uniqueColorTable};
    if (!written) {
        m_status = StatusFailed;
        return false;
    }
    return true;
}

bool MVGIFWriter::writeLastFrameWithDuration(std::uint16_t delay)
{
    if (!m_previous.frame)
        return true;
    const bool written =
        writeFrame(*m_previous.frame, m_previous.diffFrame.get(), delay, m_previous.useUniqueColorTable);
    m_previous = Held{};
    return written;
}

bool MVGIFWriter::writeFrame(const MVGIFFrame& frame, const MVGIFFrame* diff, std::uint16_t delay,
                             bool uniqueColorTable)
{
    std::uint8_t* indices = m_indexedImgBuffer.get();
    bool madePalette = !m_hasWrittenFirstFrame;
    if (!m_hasWrittenFirstFrame) {
        if (!m_globalQuantization) {
            switch (m_colorStrategy) {
            case ColorStrategyGlobalFromFirstFrame:
            case ColorStrategyPerFrame: m_globalQuantization = quantizeRGBAPixelBuffer(frame); break;
            case ColorStrategyWebSafe: m_globalQuantization = generateWebSafeQuantization(); break;
            default:
                // The strategy comes from stored options: an unknown one fails the export.
                recordError("colorStrategy", int(m_colorStrategy), true);
                break;
            }
            if (!m_globalQuantization)
                return false;
        }
        if (!remapPixelBuffer(frame, indices, m_globalQuantization))
            return false;
        if (!m_hasWrittenFileHeader && !writeFileHeaderWithGlobalQuantization(m_globalQuantization))
            return false;
    } else {
        MV_ASSERT(diff);
        bool madeRunning = false;
        bool remapped = false;
        if (!uniqueColorTable && m_colorStrategy == ColorStrategyPerFrame) {
            // The palette in use stays while it draws the new rectangle about as well as it drew the picture it
            // was made for: the same colours leave more pixels as they were shown, and the global one needs no
            // table of its own.
            liq_result* inUse = m_runningQuantization ? m_runningQuantization : m_globalQuantization;
            const ColorMapObject* inUseMap = m_runningColorMap ? m_runningColorMap : m_globalColorMap;
            const std::uint8_t inUseTransparent =
                m_runningColorMap ? m_runningColorMapTransparencyIndex : m_globalColorMapTransparencyIndex;
            if (!remapPixelBuffer(*diff, indices, inUse))
                return false;
            const double error = meanSquaredError(*diff, indices, *inUseMap, inUseTransparent);
            remapped = error <= std::max(m_paletteError * kKeptPaletteErrorRatio, kKeptPaletteErrorFloor);
        }
        if (!remapped && (uniqueColorTable || m_colorStrategy == ColorStrategyPerFrame)) {
            if (!updateRunningQuantizationForRGBAPixelBuffer(*diff))
                return false;
            madeRunning = true;
        }
        liq_result* inUse = m_runningQuantization ? m_runningQuantization : m_globalQuantization;
        if (!remapped && !remapPixelBuffer(*diff, indices, inUse))
            return false;
        if (!madeRunning && !remapped && m_minFrameQuality != 0) {
            const int quality = liq_get_remapping_quality(inUse);
            if (quality > 0 && unsigned(quality) < m_minFrameQuality &&
                updateRunningQuantizationForRGBAPixelBuffer(*diff)) {
                madeRunning = true;
                if (!remapPixelBuffer(*diff, indices, m_runningQuantization))
                    return false;
            }
        }
        madePalette = madeRunning;
    }

    ColorMapObject* map = m_runningColorMap ? m_runningColorMap : m_globalColorMap;
    const std::uint8_t transparent =
        m_runningColorMap ? m_runningColorMapTransparencyIndex : m_globalColorMapTransparencyIndex;
    // Disposal 1 (leave in place) with the transparent-colour flag, the delay, the transparent index.
    const GifByteType control[4] = {0x05, GifByteType(delay & 0xff), GifByteType(delay >> 8), transparent};
    if (const int rc = EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, control); rc != GIF_OK) {
        recordGifError("EGifPutExtension", m_gif->Error, false);
        return false;
    }
    // The first frame covers the screen; a later one only the rectangle of its difference image.
    const MVGIFFrame& image = m_hasWrittenFirstFrame ? *diff : frame;
    if (madePalette)
        m_paletteError = meanSquaredError(image, indices, *map, transparent);
    if (m_hasWrittenFirstFrame)
        chooseIndices(image, indices, map, transparent);
    // An image drawn with the global table leaves it out: a decoder takes the global one where none is given.
    ColorMapObject* local = map == m_globalColorMap ? nullptr : map;
    if (const int rc = EGifPutImageDesc(m_gif, image.left(), image.top(), image.width(), image.height(), false, local);
        rc != GIF_OK) {
        recordGifError("EGifPutImageDesc", m_gif->Error, false);
        return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        if (EGifPutLine(m_gif, indices + std::size_t(y) * std::size_t(image.width()), image.width()) != GIF_OK) {
            recordGifError("EGifPutLine", m_gif->Error, false);
            return false;
        }
    }
    updateCanvas(image, indices, map, transparent);
    m_hasWrittenFirstFrame = true;
    return true;
}

double MVGIFWriter::meanSquaredError(const MVGIFFrame& image, const std::uint8_t* indices, const ColorMapObject& map,
                                     std::uint8_t transparent)
{
    // Over the pixels drawn: transparent black in a difference image is a pixel that did not change.
    std::uint64_t sum = 0, count = 0;
    const std::uint8_t* rgba = image.bytes();
    const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
        if (!(rgba[0] | rgba[1] | rgba[2] | rgba[3]) || indices[i] == transparent)
            continue;
        const GifColorType& c = map.Colors[indices[i]];
        const int r = rgba[0] - c.Red, g = rgba[1] - c.Green, b = rgba[2] - c.Blue;
        sum += std::uint64_t(r * r + g * g + b * b);
        ++count;
    }
    return count ? double(sum) / double(count * 3) : 0.0;
}

void MVGIFWriter::updateCanvas(const MVGIFFrame& image, const std::uint8_t* indices, const ColorMapObject* map,
                               std::uint8_t transparent)
{
    for (int y = 0; y < image.height(); ++y) {
        std::uint32_t* shown = m_canvas.get() + std::size_t(image.top() + y) * m_pixelsWide + std::size_t(image.left());
        const std::uint8_t* row = indices + std::size_t(y) * std::size_t(image.width());
        for (int x = 0; x < image.width(); ++x)
            if (row[x] != transparent)
                shown[x] = gif::packedColor(map->Colors[row[x]].Red, map->Colors[row[x]].Green, map->Colors[row[x]].Blue);
    }
}

void MVGIFWriter::chooseIndices(const MVGIFFrame& image, std::uint8_t* indices, const ColorMapObject* map,
                                std::uint8_t transparent)
{
    // The colours of the table an unchanged pixel may be drawn with: only an exact match shows what is there.
    gif::ColorIndex colors;
    std::uint32_t packed[256] = {};
    for (int i = 0; i < map->ColorCount; ++i) {
        packed[i] = gif::packedColor(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        if (i != transparent)
            colors.insert(packed[i], std::uint8_t(i));
    }
    const std::uint8_t* rgba = image.bytes();
    const std::uint32_t* canvas = m_canvas.get();
    gif::chooseIndices(image.width(), image.height(), indices, [&](int x, int y, int index) -> int {
        const std::uint32_t shown = canvas[std::size_t(image.top() + y) * m_pixelsWide + std::size_t(image.left() + x)];
        if (index != transparent)
            return packed[index] == shown ? transparent : -1;
        // The difference image holds transparent black exactly where the picture did not change.
        const std::uint8_t* pixel = rgba + (std::size_t(y) * std::size_t(image.width()) + std::size_t(x)) * 4;
        if (pixel[0] | pixel[1] | pixel[2] | pixel[3])
            return -1;
        return colors.find(shown);
    }, m_runScratch);
}

liq_result* MVGIFWriter::quantizeRGBAPixelBuffer(const MVGIFFrame& frame)
{
    liq_image* image = liq_image_create_rgba(m_qattr, frame.bytes(), frame.width(), frame.height(), 0);
    if (!image) {
        recordError("liq_image_create_rgba", 0, true);
        return nullptr;
    }
    liq_result* result = quantizeImage(image, m_dithering, true);
    liq_image_destroy(image);
    return result;
}

liq_result* MVGIFWriter::quantizeImage(liq_image* image, double dithering, bool reserveTransparent)
{
    if (reserveTransparent && liq_image_add_fixed_color(image, liq_color{0, 0, 0, 0}) != LIQ_OK) {
        recordError("liq_image_add_fixed_color", 0, true);
        return nullptr;
    }
    liq_result* result = nullptr;
    if (liq_image_quantize(image, m_qattr, &result) != LIQ_OK || !result) {
        recordError("liq_quantize_image", 0, true);
        return nullptr;
    }
    // The level comes from stored options; the quantizer takes 0 to 1 only.
    const double level = std::isfinite(dithering) ? std::clamp(dithering, 0.0, 1.0) : 0.0;
    liq_set_dithering_level(result, float(level));
    return result;
}

liq_result* MVGIFWriter::generateWebSafeQuantization()
{
    std::unique_ptr<MVGIFFrame> palette = MVGIFFrame::create(256, 1);
    if (!palette) {
        recordError("liq_image_create_rgba", 0, true);
        return nullptr;
    }
    std::uint8_t* p = palette->bytes();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                *p++ = std::uint8_t(r * 51);
                *p++ = std::uint8_t(g * 51);
                *p++ = std::uint8_t(b * 51);
                *p++ = 255;
            }
    for (int i = 1; i <= 40; ++i) {
        const std::uint8_t grey = std::uint8_t(i * 255 / 41);
        *p++ = grey;
        *p++ = grey;
        *p++ = grey;
        *p++ = 255;
    }
    return quantizeRGBAPixelBuffer(*palette);
}

ColorMapObject* MVGIFWriter::convertPaletteToColorMap(liq_result* quantization, std::uint8_t* transparentIndex)
{
    // The smallest table that holds the palette: a table of 2^k entries codes every pixel of its images in
    // k + 1 bits and up, so a few colours cost a few bits each instead of nine and up.
    const liq_palette* palette = liq_get_palette(quantization);
    const unsigned count = std::min(palette->count, 256u);
    int entries = 2;
    while (unsigned(entries) < count)
        entries *= 2;
    ColorMapObject* map = GifMakeMapObject(entries, nullptr);
    if (!map)
        return nullptr;
    std::memset(map->Colors, 0, std::size_t(entries) * sizeof(GifColorType));
    for (unsigned i = 0; i < count; ++i)
        map->Colors[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    *transparentIndex = count > 0 ? std::uint8_t(count - 1) : 255;
    return map;
}

bool MVGIFWriter::writeFileHeaderWithGlobalQuantization(liq_result* quantization)
{
    m_globalColorMap = convertPaletteToColorMap(quantization, &m_globalColorMapTransparencyIndex);
    if (!m_globalColorMap) {
        recordGifError("EGifPutScreenDesc", E_GIF_ERR_NOT_ENOUGH_MEM, true);
        return false;
    }
    if (EGifPutScreenDesc(m_gif, int(m_pixelsWide), int(m_pixelsHigh), 256, 0, m_globalColorMap) != GIF_OK) {
        recordGifError("EGifPutScreenDesc", m_gif->Error, true);
        return false;
    }
    if (m_looping) {
        static const GifByteType kApplication[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType kLoopForever[3] = {1, 0, 0};
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK) {
            recordGifError("EGifPutExtensionLeader", m_gif->Error, true);
            return false;
        }
        if (EGifPutExtensionBlock(m_gif, 11, kApplication) != GIF_OK ||
            EGifPutExtensionBlock(m_gif, 3, kLoopForever) != GIF_OK) {
            recordGifError("EGifPutExtensionBlock", m_gif->Error, true);
            return false;
        }
        if (EGifPutExtensionTrailer(m_gif) != GIF_OK) {
            recordGifError("EGifPutExtensionTrailer", m_gif->Error, true);
            return false;
        }
    }
    m_hasWrittenFileHeader = true;
    return true;
}

bool MVGIFWriter::remapPixelBuffer(const MVGIFFrame& frame, std::uint8_t* buffer, liq_result* quantization)
{
    MV_ASSERT(buffer && quantization);
    liq_image* image = liq_image_create_rgba(m_qattr, frame.bytes(), frame.width(), frame.height(), 0);
    if (!image) {
        recordError("liq_image_create_rgba", 0, true);
        return false;
    }
    const liq_error rc = liq_write_remapped_image(quantization, image, buffer, frame.byteCount() / 4);
    liq_image_destroy(image);
    if (rc != LIQ_OK) {
        recordError("liq_write_remapped_image", 0, true);
        return false;
    }
    return true;
}

bool MVGIFWriter::updateRunningQuantizationForRGBAPixelBuffer(const MVGIFFrame& frame)
{
    // The palette in use stays until a new one is made, so a failure here never leaves indices without a map.
    liq_result* result = quantizeRGBAPixelBuffer(frame);
    if (!result)
        return false;
    std::uint8_t transparent = 255;
    ColorMapObject* map = convertPaletteToColorMap(result, &transparent);
    if (!map) {
        liq_result_destroy(result);
        recordError("GifMakeMapObject", E_GIF_ERR_NOT_ENOUGH_MEM, true);
        return false;
    }
    if (m_runningQuantization)
        liq_result_destroy(m_runningQuantization);
    if (m_runningColorMap)
        GifFreeMapObject(m_runningColorMap);
    m_runningQuantization = result;
    m_runningColorMap = map;
    m_runningColorMapTransparencyIndex = transparent;
    return true;
}

bool MVGIFWriter::finishWriting()
{
    if (!m_gif)
        return m_status == StatusCompleted;
    bool ok = m_status == StatusWriting;
    if (ok) {
        // Seconds × 100, truncated; a negative, huge or missing value cannot wrap the 16-bit delay. No duration
        // keeps the held frame's own time (to the last frame appended, plus one frame's interval): a delay of 0
        // would flash it when the animation loops.
        const double hundredths = m_durationOfLastFrame * 100.0;
        std::int64_t delay = std::isfinite(hundredths) ? std::int64_t(std::clamp(hundredths, -1.0, 65536.0)) : 0;
        if (m_durationOfLastFrame == 0.0 && m_previous.frame)
            delay = m_lastAppendedHundredths - m_previous.presentationTime.convertScale(100).value()
                  + m_lastFrameIntervalHundredths;
        ok = writeLastFrameWithDuration(clampedDelay(delay));
    }
    if (ok && !m_hasWrittenFileHeader) {
        // Without a frame there is no screen descriptor: a file of a trailer alone is no image.
        recordGifError("EGifCloseFile", E_GIF_ERR_NO_COLOR_MAP, false);
        ok = false;
    }
    ok = closeFile() && ok;
    m_status = ok ? StatusCompleted : StatusFailed;
    releaseResources();
    return ok;
}

bool MVGIFWriter::closeFile()
{
    int code = E_GIF_SUCCEEDED;
    bool ok = EGifCloseFile(m_gif, &code) == GIF_OK;
    m_gif = nullptr;
    Sink& sink = *m_sink;
    // giflib does not check the trailer's write: the sink does, and a flush that fails fails the file.
    if (ok && !sink.flush()) {
        ok = false;
        code = E_GIF_ERR_WRITE_FAILED;
    }
    // On disk before the rename that publishes it; devices such as /dev/full cannot be synced.
    if (ok && ::fsync(sink.fd) != 0 && errno != EINVAL && errno != EROFS) {
        sink.savedErrno = errno;
        ok = false;
        code = E_GIF_ERR_WRITE_FAILED;
    }
    if (::close(sink.fd) != 0 && ok) {
        sink.savedErrno = errno;
        ok = false;
        code = E_GIF_ERR_CLOSE_FAILED;
    }
    sink.fd = -1;
    if (!ok)
        recordGifError("EGifCloseFile", code, false);
    return ok;
}

void MVGIFWriter::cancelWriting()
{
    if (m_gif)
        finishWriting();
    const QByteArray native = QFile::encodeName(m_path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        MVLogString(1, QStringLiteral("MVGIFWriter: could not remove %1: %2").arg(m_path, qt_error_string(errno)));
    releaseResources();
    m_status = StatusCancelled;
}

void MVGIFWriter::releaseResources()
{
    if (m_globalColorMap)
        GifFreeMapObject(m_globalColorMap);
    if (m_runningColorMap)
        GifFreeMapObject(m_runningColorMap);
    m_globalColorMap = m_runningColorMap = nullptr;
    if (m_globalQuantization)
        liq_result_destroy(m_globalQuantization);
    if (m_runningQuantization)
        liq_result_destroy(m_runningQuantization);
    m_globalQuantization = m_runningQuantization = nullptr;
    if (m_qattr)
        liq_attr_destroy(m_qattr);
    m_qattr = nullptr;
    m_indexedImgBuffer.reset();
    m_canvas.reset();
    m_previous = Held{};
}
