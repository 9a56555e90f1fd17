#include "app/compositing/visualizers/XRVisualizerStyle.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

XRVisualizerStyle::XRVisualizerStyle(QString uuid, QString type, QString name,
                                     std::shared_ptr<XRVisualizerStyleOptions> options)
    : m_uuid(std::move(uuid)), m_type(std::move(type)), m_name(std::move(name)), m_styleOptions(std::move(options))
{
}

void XRVisualizerStyle::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString(uuid(), QStringLiteral("uuid"));
    coder.encodeString(type(), QStringLiteral("type"));
    coder.encodeString(name(), QStringLiteral("name"));
    coder.encodeObject(platform::CodingPtr(styleOptions()), QStringLiteral("styleOptions"));
}

std::shared_ptr<XRVisualizerStyle> XRVisualizerStyle::decode(platform::KeyedUnarchiver& coder)
{
    XRVisualizerStyleOptions::registerClasses();
    auto style = std::make_shared<XRVisualizerStyle>();
    style->setUuid(coder.decodeString(QStringLiteral("uuid")));
    style->setType(coder.decodeString(QStringLiteral("type")));
    style->setName(coder.decodeString(QStringLiteral("name")));
    style->setStyleOptions(coder.decodeObjectOfClass<XRVisualizerStyleOptions>(QStringLiteral("styleOptions")));
    return style;
}

QString XRVisualizerStyle::uuid() const
{
    std::lock_guard lock(m_mutex);
    return m_uuid;
}

void XRVisualizerStyle::setUuid(const QString& uuid)
{
    std::lock_guard lock(m_mutex);
    m_uuid = uuid;
}

QString XRVisualizerStyle::type() const
{
    std::lock_guard lock(m_mutex);
    return m_type;
}

void XRVisualizerStyle::setType(const QString& type)
{
    std::lock_guard lock(m_mutex);
    m_type = type;
}

QString XRVisualizerStyle::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void XRVisualizerStyle::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

std::shared_ptr<XRVisualizerStyleOptions> XRVisualizerStyle::styleOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_styleOptions;
}

void XRVisualizerStyle::setStyleOptions(std::shared_ptr<XRVisualizerStyleOptions> options)
{
    std::lock_guard lock(m_mutex);
    m_styleOptions = std::move(options);
}
