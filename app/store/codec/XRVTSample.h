#pragma once

#include "app/store/codec/XRVTFormatDescription.h"
#include "platform/MediaTime.h"

#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// One compressed video sample: its bytes (for H.264 and HEVC the NAL units each preceded by a 4-byte big-endian
// length, as the configuration record says; for ProRes one frame), its format description (may be null), its
// presentation time and the four sample attachments the version-4 record keeps.
//
// The bytes are not owned: a sample handed to a compression session's output handler is valid only during that
// call; a sample a reader makes refers to memory the reader keeps until decoding has returned. `owner`, when set,
// keeps that memory alive for as long as the sample is.
struct XRVTSample
{
    // The platform's attachment keys, as stored in the record's attachments property list.
    static inline const QString kNotSyncKey = QStringLiteral("NotSync");
    static inline const QString kPartialSyncKey = QStringLiteral("PartialSync");
    static inline const QString kIsDependedOnByOthersKey = QStringLiteral("IsDependedOnByOthers");
    static inline const QString kDependsOnOthersKey = QStringLiteral("DependsOnOthers");

    // Each attachment only when the sample has it.
    struct Attachments
    {
        std::optional<bool> notSync;
        std::optional<bool> partialSync;
        std::optional<bool> isDependedOnByOthers;
        std::optional<bool> dependsOnOthers;

        // A key frame is one that does not depend on others.
        bool isKeyFrame() const { return dependsOnOthers.has_value() && !*dependsOnOthers; }
        QVariantMap toVariantMap() const;
        // Keys that are not booleans, and keys not listed above, are left out.
        static Attachments fromVariantMap(const QVariantMap& map);
        bool operator==(const Attachments&) const = default;
    };

    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const void> owner;
    XRVTFormatDescriptionRef formatDescription;
    platform::MediaTime presentationTime;
    Attachments attachments;
};
