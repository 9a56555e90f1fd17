#pragma once

#include "app/store/model/XRCapturedMovieCrop.h"
#include "platform/Coding.h"
#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The crop rectangles of a follow-the-cursor crop, one per frame of the recording, computed once by running the
// follow-the-mouse camera over the recorded cursor positions and kept in the package as `Crop Movement`
// (little-endian: a 36-byte header with the code 'PLcm', then 44 bytes per frame). The compositor reads it back
// and asks for the rectangle in force at each output frame's time.
//
// Immutable except for the cursor of the time lookup, which is atomic: lookups from several compositing threads
// stay correct, and sequential lookups cost one step per frame.
class XRCropMovement : public platform::Coding
{
public:
    static constexpr std::uint32_t kCode = 0x504C636D;  // 'PLcm', on disk 6D 63 4C 50
    static constexpr qint64 kHeaderSize = 36;
    static constexpr qint64 kEntrySize = 44;
    // The entries as the archive's "entries" data holds them: time, x, y, width, height in machine byte order.
    static constexpr qint64 kArchivedEntrySize = 24;

    struct Dimensions {
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool operator==(const Dimensions&) const = default;
    };
    struct Entry {
        double time = 0.0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    static_assert(sizeof(Entry) == kArchivedEntrySize);

    // Reads `Crop Movement`. Null with the stream's error when the file cannot be opened or is cut before its
    // entries end; null without touching `error` when the code is wrong.
    static std::shared_ptr<XRCropMovement> movementWithFilePath(const QString& filePath, platform::Error* error);

    // Asked every 100 frames with the frames done and the total; answering false cancels the calculation.
    using ProgressHandler = std::function<bool(std::uint64_t completed, std::uint64_t total)>;

    // Runs the camera over the cursor of every frame of `videoPath`, writes `Crop Movement` into `packageFolder`
    // (atomically) and reads it back. Null with a cleared error for crops that do not follow the cursor and for a
    // cancelled calculation (nothing is written then); null with the error when the video cannot be opened or the
    // file cannot be written.
    static std::shared_ptr<XRCropMovement> calculateMovement(const QString& videoPath, const QString& packageFolder,
                                                             Dimensions originalSize, const XRCapturedMovieCrop& crop,
                                                             const ProgressHandler& progress, platform::Error* error);
    // The stored movement of the package when it was made for this follow mode and crop size; null otherwise.
    static std::shared_ptr<XRCropMovement> storedMovement(const QString& packageFolder, const XRCapturedMovieCrop& crop);
    static bool cropRequiresMovement(const XRCapturedMovieCrop& crop);
    static QString filePathInPackage(const QString& packageFolder);

    std::int32_t mode() const { return m_mode; }
    Dimensions fullDimensions() const { return m_fullDimensions; }
    Dimensions croppedDimensions() const { return m_croppedDimensions; }
    std::uint64_t numberOfFrames() const { return m_entries.size(); }
    double duration() const { return m_duration; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Entry `index`'s rectangle (index below numberOfFrames(), a broken invariant otherwise), its time through
    // `timestamp` when given.
    XRCropRect cropRectAtIndex(std::uint64_t index, double* timestamp = nullptr) const;
    // The rectangle of the last entry at or before `seconds`: the zero rectangle before the first entry, the last
    // entry's after the end. A movement without entries answers the zero rectangle.
    XRCropRect cropRectAtTime(double seconds) const;

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Null when "entries" holds fewer bytes than the count asks for.
    static std::shared_ptr<XRCropMovement> decode(platform::KeyedUnarchiver& coder);

private:
    std::int32_t m_mode = 0;
    Dimensions m_fullDimensions;
    Dimensions m_croppedDimensions;
    double m_duration = 0.0;
    std::vector<Entry> m_entries;
    mutable std::atomic<std::uint64_t> m_lastIndex{0};
};
