#pragma once

#include "app/export/gif/MVGIFFrame.h"
#include "platform/Error.h"
#include "platform/MediaTime.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct ColorMapObject;
struct GifFileType;
struct liq_attr;
struct liq_image;
struct liq_result;

// Writes an animated GIF from frames with presentation times in hundredths of a second. It keeps one frame back
// so that it knows how long each is shown, drops frames that show no change, writes every later frame as the
// rectangle of its changed pixels, each unchanged one transparent or in the colour already shown (whichever makes
// longer runs), and reduces colours to at most 256 per palette. Tables are as small as their colours allow, and
// an image drawn with the global table carries none of its own.
//
// Every byte goes through one checked writer: the first failing write keeps its errno, which stays under the
// giflib call's error (ENOSPC as the disk-full error), and every later write and the finishing fail too.
//
// Used from one thread. Every writer must be finished or cancelled before it is destroyed.
class MVGIFWriter
{
public:
    static inline const QString kErrorDomain = QStringLiteral("XRGIFErrorDomain");

    enum Status : unsigned { StatusWriting = 1, StatusCompleted = 2, StatusFailed = 3, StatusCancelled = 4 };
    enum ColorStrategy : unsigned {
        ColorStrategyGlobalFromFirstFrame = 0,  // one palette, made from the first frame
        ColorStrategyPerFrame = 1,              // the first frame's, then one per later frame
        ColorStrategyWebSafe = 2,               // the web-safe colours with extra greys
    };
    // GIF delays are 16-bit hundredths: a longer still is shown this long.
    static constexpr std::uint32_t kMaxDelay = 65535;

    // Opens (creates or truncates) the file; null with an error when it cannot be opened.
    static std::unique_ptr<MVGIFWriter> create(const QString& path, unsigned pixelsWide, unsigned pixelsHigh,
                                               platform::Error* error);
    ~MVGIFWriter();
    MVGIFWriter(const MVGIFWriter&) = delete;
    MVGIFWriter& operator=(const MVGIFWriter&) = delete;

    unsigned status() const { return m_status; }
    const platform::Error& error() const { return m_error; }
    unsigned colorStrategy() const { return m_colorStrategy; }
    void setColorStrategy(unsigned strategy) { m_colorStrategy = strategy; }
    double dithering() const { return m_dithering; }
    void setDithering(double dithering) { m_dithering = dithering; }
    bool looping() const { return m_looping; }
    void setLooping(bool looping) { m_looping = looping; }
    // 0 off; otherwise a frame whose remapping quality is above 0 and below this gets a palette of its own.
    unsigned minFrameQuality() const { return m_minFrameQuality; }
    void setMinFrameQuality(unsigned quality) { m_minFrameQuality = quality; }
    // Seconds the last frame is shown; 0 shows it for its own time, as long as the frames before it.
    double durationOfLastFrame() const { return m_durationOfLastFrame; }
    void setDurationOfLastFrame(double seconds) { m_durationOfLastFrame = seconds; }

    // Only while writing; false (and status failed) when the frame could not be copied or the frame before it
    // could not be written. The buffer is 'ARGB' or 'BGRA' (any other format is a broken invariant).
    bool appendPixelBuffer(const platform::PixelBuffer& pixelBuffer, platform::MediaTime presentationTime,
                           bool uniqueColorTable);
    // Writes the held frame and closes the file; true when every byte reached the disk.
    bool finishWriting();
    // Finishes, then deletes the file.
    void cancelWriting();

    // A delay in hundredths as the file stores it: negative gives 0, past kMaxDelay gives kMaxDelay.
    static std::uint16_t clampedDelay(std::int64_t hundredths);

private:
    struct Sink;
    struct Held {
        std::unique_ptr<MVGIFFrame> frame;
        std::unique_ptr<MVGIFFrame> diffFrame;
        platform::MediaTime presentationTime;
        bool useUniqueColorTable = false;
    };

    MVGIFWriter(const QString& path, unsigned pixelsWide, unsigned pixelsHigh);

    bool writeLastFrameWithDuration(std::uint16_t delay);
    bool writeFrame(const MVGIFFrame& frame, const MVGIFFrame* diff, std::uint16_t delay, bool uniqueColorTable);
    liq_result* quantizeRGBAPixelBuffer(const MVGIFFrame& frame);
    liq_result* quantizeImage(liq_image* image, double dithering, bool reserveTransparent);
    liq_result* generateWebSafeQuantization();
    bool writeFileHeaderWithGlobalQuantization(liq_result* quantization);
    bool remapPixelBuffer(const MVGIFFrame& frame, std::uint8_t* buffer, liq_result* quantization);
    bool updateRunningQuantizationForRGBAPixelBuffer(const MVGIFFrame& frame);
    static ColorMapObject* convertPaletteToColorMap(liq_result* quantization, std::uint8_t* transparentIndex);
    // Each pixel of a difference image drawn as remapped, transparent or in the colour already shown, whichever
    // of those that show the same makes longer runs of one index.
    void chooseIndices(const MVGIFFrame& image, std::uint8_t* indices, const ColorMapObject* map,
                               std::uint8_t transparent);
    // The mean squared error per channel of the pixels an image draws.
    static double meanSquaredError(const MVGIFFrame& image, const std::uint8_t* indices, const ColorMapObject& map,
                                   std::uint8_t transparent);
    // What a viewer shows after the image at its place with those indices.
    void updateCanvas(const MVGIFFrame& image, const std::uint8_t* indices, const ColorMapObject* map,
                      std::uint8_t transparent);
    bool closeFile();
    void releaseResources();

    // `function` returned `code`; the failure reason ends in a space for the set-up and palette steps.
    void recordError(const char* function, int code, bool trailingSpace);
    void recordGifError(const char* function, int code, bool trailingSpace);

    const QString m_path;
    const unsigned m_pixelsWide;
    const unsigned m_pixelsHigh;
    unsigned m_status = StatusWriting;
    platform::Error m_error;
    unsigned m_colorStrategy = ColorStrategyGlobalFromFirstFrame;
    double m_dithering = 0.0;
    bool m_looping = false;
    unsigned m_minFrameQuality = 0;
    double m_durationOfLastFrame = 0.0;
    // Hundredths: when the last frame was appended and how long after the one before it.
    bool m_hasAppendedFrame = false;
    std::int64_t m_lastAppendedHundredths = 0;
    std::int64_t m_lastFrameIntervalHundredths = 0;

    std::unique_ptr<Sink> m_sink;
    GifFileType* m_gif = nullptr;
    bool m_hasWrittenFileHeader = false;
    ColorMapObject* m_globalColorMap = nullptr;
    ColorMapObject* m_runningColorMap = nullptr;
    std::uint8_t m_globalColorMapTransparencyIndex = 255;
    std::uint8_t m_runningColorMapTransparencyIndex = 255;
    liq_attr* m_qattr = nullptr;
    liq_result* m_globalQuantization = nullptr;
    liq_result* m_runningQuantization = nullptr;
    bool m_hasWrittenFirstFrame = false;
    std::unique_ptr<std::uint8_t[]> m_indexedImgBuffer;
    // The picture shown so far, one gif::packedColor a pixel: an unchanged pixel may be drawn opaque only in
    // exactly this colour.
    std::unique_ptr<std::uint32_t[]> m_canvas;
    std::vector<std::uint8_t> m_runScratch;
    // The mean squared error of the palette in use on the picture it was made from.
    double m_paletteError = 0.0;
    Held m_previous;
};
