#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <cstdint>
#include <memory>

// What a compressed video sample is: its codec (a four-character code as stored in version-4 video files), its
// size in pixels and the extensions dictionary, which keeps the codec's configuration record under
// "SampleDescriptionExtensionAtoms" ({"avcC" or "hvcC": data}) and the colour tags. The keys are the
// platform's, so records written on either side decode on the other; readers ignore keys they do not know.
//
// Immutable once made; shared between the samples of one stream, so any thread may read it.
class XRVTFormatDescription
{
public:
    // Codec types as stored in the files (the u32 of the four characters, first character most significant).
    static constexpr std::uint32_t kCodecTypeH264 = 0x61766331;        // 'avc1'
    static constexpr std::uint32_t kCodecTypeHEVC = 0x68766331;        // 'hvc1'
    static constexpr std::uint32_t kCodecTypeProRes4444 = 0x61703468;  // 'ap4h'
    static constexpr std::uint32_t kCodecTypePLJ1 = 0x504c4a31;        // 'PLJ1', the JPEG rectangles of version 3

    static inline const QString kExtensionAtomsKey = QStringLiteral("SampleDescriptionExtensionAtoms");
    static inline const QString kColorPrimariesKey = QStringLiteral("CVImageBufferColorPrimaries");
    static inline const QString kTransferFunctionKey = QStringLiteral("CVImageBufferTransferFunction");
    static inline const QString kYCbCrMatrixKey = QStringLiteral("CVImageBufferYCbCrMatrix");
    static inline const QString kFormatNameKey = QStringLiteral("FormatName");
    static inline const QString kITU_R_709_2 = QStringLiteral("ITU_R_709_2");
    static inline const QString kITU_R_601_4 = QStringLiteral("ITU_R_601_4");

    XRVTFormatDescription(std::uint32_t codecType, std::int32_t width, std::int32_t height,
                          QVariantMap extensions = {});

    std::uint32_t codecType() const { return m_codecType; }
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    // Empty when the description has none.
    const QVariantMap& extensions() const { return m_extensions; }

    // The data stored under the extension atoms for `atom` ("avcC", "hvcC"), or a null QByteArray. A list of data
    // (several atoms of one type) answers its first.
    QByteArray extensionAtom(const QString& atom) const;

    // Same codec, size and extensions.
    bool operator==(const XRVTFormatDescription& other) const;

private:
    const std::uint32_t m_codecType;
    const std::int32_t m_width;
    const std::int32_t m_height;
    const QVariantMap m_extensions;
};

using XRVTFormatDescriptionRef = std::shared_ptr<const XRVTFormatDescription>;
