#pragma once

#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"
#include "platform/Coding.h"

#include <QString>

#include <memory>
#include <mutex>

inline const QString XRVisualizerStyleMouseType = QStringLiteral("mouse");
inline const QString XRVisualizerStyleKeyboardType = QStringLiteral("keyboard");
inline const QString XRVisualizerStyleDefaultID = QStringLiteral("default");

// A named, stored set of drawing options for the mouse or the keyboard overlay. Thread-safe: each property is
// read and written whole.
class XRVisualizerStyle : public platform::Coding
{
public:
    XRVisualizerStyle() = default;
    XRVisualizerStyle(QString uuid, QString type, QString name, std::shared_ptr<XRVisualizerStyleOptions> options);

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("XRVisualizerStyle"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRVisualizerStyle> decode(platform::KeyedUnarchiver& coder);

    QString uuid() const;
    void setUuid(const QString& uuid);
    QString type() const;
    void setType(const QString& type);
    QString name() const;
    void setName(const QString& name);
    std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const;
    void setStyleOptions(std::shared_ptr<XRVisualizerStyleOptions> options);

private:
    mutable std::mutex m_mutex;
    QString m_uuid;
    QString m_type;
    QString m_name;
    std::shared_ptr<XRVisualizerStyleOptions> m_styleOptions;
};
