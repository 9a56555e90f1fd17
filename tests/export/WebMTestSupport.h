#pragma once

// What the WebM tests share: pictures of known colours in every pixel format the VP8/VP9 encoder takes, an
// encoder run that collects every output, libvpx's decoder, and the mkvtoolnix readers.

#include "app/export/webm/VPXEncoder.h"
#include "platform/DispatchQueue.h"
#include "platform/PixelBuffer.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace webmtest {

// Four quadrants (red, green on top; blue, white below) with their studio-range BT.709 Y, Cb and Cr.
struct Colour {
    std::uint8_t r, g, b;
    int y, cb, cr;
};
inline const std::array<Colour, 4> kQuadrants{{
    {255, 0, 0, 63, 102, 240},
    {0, 255, 0, 173, 42, 26},
    {0, 0, 255, 32, 240, 118},
    {255, 255, 255, 235, 128, 128},
}};

// The same quadrants with their studio-range BT.601 Y, Cb and Cr.
inline const std::array<Colour, 4> kQuadrantsBT601{{
    {255, 0, 0, 81, 90, 240},
    {0, 255, 0, 145, 54, 34},
    {0, 0, 255, 41, 240, 110},
    {255, 255, 255, 235, 128, 128},
}};

inline const Colour& quadrantAt(int x, int y, int width, int height)
{
    return kQuadrants[std::size_t((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0))];
}

// A picture of the four quadrants in `format`; 2vuy takes the studio-range values directly.
inline platform::PixelBufferRef quadrantPicture(platform::PixelFormat format, int width, int height)
{
    std::int32_t status = 0;
    platform::PixelBufferRef picture = platform::PixelBuffer::create(width, height, format, &status);
    if (!picture)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture->baseAddress() + std::size_t(y) * picture->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const Colour& c = quadrantAt(x, y, width, height);
            switch (format) {
            case platform::PixelFormat::BGRA32: {
                const std::uint8_t p[4] = {c.b, c.g, c.r, 255};
                std::memcpy(row + 4 * x, p, 4);
                break;
            }
            case platform::PixelFormat::ARGB32: {
                const std::uint8_t p[4] = {255, c.r, c.g, c.b};
                std::memcpy(row + 4 * x, p, 4);
                break;
            }
            case platform::PixelFormat::YUV422_2vuy:
                // Cb Y0 Cr Y1 per pair of pixels.
                row[2 * x + 1] = std::uint8_t(c.y);
                row[2 * x] = std::uint8_t(x % 2 ? c.cr : c.cb);
                break;
            default: break;
            }
        }
    }
    return picture;
}

struct Output {
    std::int32_t status;
    std::uint32_t flags;
    std::shared_ptr<platform::SampleBuffer> sample;
    platform::MediaTime pts;
    platform::MediaTime duration;
};

// Collects every output of an encoder on its own serial queue.
class OutputCollector
{
public:
    OutputCollector() : m_queue(QStringLiteral("VPX test outputs")) {}
    void attach(VPXEncoder& encoder)
    {
        encoder.setOutputHandler(
            [this](std::int32_t status, std::uint32_t flags, const std::shared_ptr<platform::SampleBuffer>& sample,
                   platform::MediaTime pts, platform::MediaTime duration) {
                std::lock_guard lock(m_mutex);
                m_outputs.push_back(Output{status, flags, sample, pts, duration});
            },
            m_queue);
    }
    // Everything delivered so far, once the output queue has run it.
    std::vector<Output> outputs()
    {
        m_queue.sync([] {});
        std::lock_guard lock(m_mutex);
        return m_outputs;
    }

private:
    platform::DispatchQueue m_queue;
    std::mutex m_mutex;
    std::vector<Output> m_outputs;
};

// libvpx's decoder over a stream of frames; the last picture's planes stay readable.
class VPXDecoder
{
public:
    explicit VPXDecoder(std::uint32_t codec)
    {
        m_ok = vpx_codec_dec_init(&m_context, codec == VPXEncoder::kCodecVP9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx(),
                                  nullptr, 0) == VPX_CODEC_OK;
    }
    ~VPXDecoder()
    {
        if (m_ok)
            vpx_codec_destroy(&m_context);
    }
    // The decoded picture, or null.
    const vpx_image_t* decode(const std::vector<std::uint8_t>& frame)
    {
        if (!m_ok || vpx_codec_decode(&m_context, frame.data(), unsigned(frame.size()), nullptr, 0) != VPX_CODEC_OK)
            return nullptr;
        vpx_codec_iter_t iterator = nullptr;
        const vpx_image_t* last = nullptr;
        while (const vpx_image_t* image = vpx_codec_get_frame(&m_context, &iterator))
            last = image;
        return last;
    }

private:
    vpx_codec_ctx_t m_context{};
    bool m_ok = false;
};

inline int planeValue(const vpx_image_t& image, int plane, int x, int y)
{
    return image.planes[plane][std::ptrdiff_t(y) * image.stride[plane] + x];
}

// A tool's standard output once it has ended (empty when it could not run).
inline QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return process.readAllStandardOutput();
}

inline QJsonObject mkvmergeIdentify(const QString& path)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral("mkvmerge"), {QStringLiteral("-J"), path})).object();
}

}  // namespace webmtest
