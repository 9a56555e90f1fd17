#include "app/store/codec/XRVTFormatDescription.h"

#include <QVariantList>

XRVTFormatDescription::XRVTFormatDescription(std::uint32_t codecType, std::int32_t width, std::int32_t height,
                                             QVariantMap extensions)
    : m_codecType(codecType), m_width(width), m_height(height), m_extensions(std::move(extensions))
{
}

QByteArray XRVTFormatDescription::extensionAtom(const QString& atom) const
{
    const QVariant atoms = m_extensions.value(kExtensionAtomsKey);
    if (atoms.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant value = atoms.toMap().value(atom);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (!list.isEmpty() && list.first().typeId() == QMetaType::QByteArray)
            return list.first().toByteArray();
    }
    return {};
}

bool XRVTFormatDescription::operator==(const XRVTFormatDescription& other) const
{
    return m_codecType == other.m_codecType && m_width == other.m_width && m_height == other.m_height &&
           m_extensions == other.m_extensions;
}
