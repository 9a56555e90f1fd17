#include "app/compositing/visualizers/XRVisualizerStyleManager.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>

XRVisualizerStyleManager& XRVisualizerStyleManager::shared()
{
    static XRVisualizerStyleManager manager;
    return manager;
}

void XRVisualizerStyleManager::loadStyles()
{
    std::lock_guard lock(m_mutex);
    loadStylesLocked();
}

void XRVisualizerStyleManager::loadStylesLocked()
{
    if (m_styles)
        return;
    XRVisualizerStyleOptions::registerClasses();
    StyleTable styles;
    styles[XRVisualizerStyleMouseType];
    styles[XRVisualizerStyleKeyboardType];
    const QVariant stored = platform::UserDefaultsStore::standard().valueForKey(kDefaultsKey);
    if (stored.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap types = stored.toMap();
        for (auto type = types.begin(); type != types.end(); ++type) {
            if (type.value().metaType() != QMetaType::fromType<QVariantMap>())
                continue;
            auto& table = styles[type.key()];
            table.clear();
            const QVariantMap archives = type.value().toMap();
            for (auto entry = archives.begin(); entry != archives.end(); ++entry) {
                platform::Error error;
                std::shared_ptr<XRVisualizerStyle> style;
                if (entry.value().metaType() == QMetaType::fromType<QByteArray>())
                    style = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRVisualizerStyle>(
                        entry.value().toByteArray(), &error);
                if (!style) {
                    MVLogString(1, QStringLiteral("Can't load XRVisualizerStyle from data: %1").arg(error.description()));
                    continue;
                }
                table.insert(entry.key(), style);
            }
        }
    }
    if (!styles[XRVisualizerStyleMouseType].contains(XRVisualizerStyleDefaultID))
        styles[XRVisualizerStyleMouseType].insert(
            XRVisualizerStyleDefaultID,
            std::make_shared<XRVisualizerStyle>(XRVisualizerStyleDefaultID, XRVisualizerStyleMouseType,
                                                QStringLiteral("Default"),
                                                std::make_shared<XRMouseVisualizerClassicStyleOptions>()));
    if (!styles[XRVisualizerStyleKeyboardType].contains(XRVisualizerStyleDefaultID))
        styles[XRVisualizerStyleKeyboardType].insert(
            XRVisualizerStyleDefaultID,
            std::make_shared<XRVisualizerStyle>(XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType,
                                                QStringLiteral("Default"),
                                                std::make_shared<XRKeyboardVisualizerKeysStyleOptions>()));
    m_styles = std::move(styles);
}

void XRVisualizerStyleManager::saveStyles()
{
    std::lock_guard lock(m_mutex);
    saveStylesLocked();
}

void XRVisualizerStyleManager::saveStylesLocked()
{
    if (!m_styles)
        return;
    QVariantMap types{{XRVisualizerStyleMouseType, QVariantMap()}, {XRVisualizerStyleKeyboardType, QVariantMap()}};
    for (auto type = m_styles->begin(); type != m_styles->end(); ++type) {
        QVariantMap archives;
        for (auto entry = type.value().begin(); entry != type.value().end(); ++entry) {
            platform::Error error;
            const QByteArray data = platform::KeyedArchiver::archivedData(platform::CodingPtr(entry.value()), &error);
            if (!data.isEmpty())
                archives.insert(entry.key(), data);
        }
        types.insert(type.key(), archives);
    }
    platform::UserDefaultsStore::standard().setValue(kDefaultsKey, types);
}

std::vector<std::shared_ptr<XRVisualizerStyle>> XRVisualizerStyleManager::stylesOfType(const QString& type)
{
    std::vector<std::shared_ptr<XRVisualizerStyle>> styles;
    {
        std::lock_guard lock(m_mutex);
        loadStylesLocked();
        for (const auto& style : m_styles->value(type))
            styles.push_back(style);
    }
    std::stable_sort(styles.begin(), styles.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a->name().toCaseFolded(), b->name().toCaseFolded()) < 0;
    });
    return styles;
}

std::shared_ptr<XRVisualizerStyle> XRVisualizerStyleManager::styleWithID(const QString& identifier,
                                                                         const QString& type)
{
    std::lock_guard lock(m_mutex);
    loadStylesLocked();
    const auto table = m_styles->find(type);
    if (table == m_styles->end())
        return nullptr;
    return table->value(identifier);
}

std::shared_ptr<XRVisualizerStyle> XRVisualizerStyleManager::defaultingStyleWithID(const QString& identifier,
                                                                                   const QString& type)
{
    if (!identifier.isNull())
        if (auto style = styleWithID(identifier, type))
            return style;
    return styleWithID(XRVisualizerStyleDefaultID, type);
}

void XRVisualizerStyleManager::saveStyle(const std::shared_ptr<XRVisualizerStyle>& style)
{
    const QString type = style->type();
    const QString uuid = style->uuid();
    {
        std::lock_guard lock(m_mutex);
        loadStylesLocked();
        (*m_styles)[type].insert(uuid, style);
        saveStylesLocked();
    }
    platform::NotificationCenter::defaultCenter().post(XRVisualizerStyleDidChangeNotificationName, nullptr,
                                                       {{QStringLiteral("type"), type}, {QStringLiteral("uuid"), uuid}});
}

void XRVisualizerStyleManager::removeStyle(const std::shared_ptr<XRVisualizerStyle>& style)
{
    std::lock_guard lock(m_mutex);
    loadStylesLocked();
    const auto table = m_styles->find(style->type());
    if (table != m_styles->end())
        table->remove(style->uuid());
    saveStylesLocked();
}

void XRVisualizerStyleManager::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    m_styles.reset();
}
