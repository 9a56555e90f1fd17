#pragma once

// The emblem image of a recording: a picture drawn at a screen position for a while or for the whole movie. A
// copyable value (a copy shares the image), archived into the recording's Options file and emblem presets.
//
// Changes made by key (the interface's bindings) post XREmblemOptionsChangedNotification when the value really
// changes; the plain setters post nothing.

#include "platform/Coding.h"
#include "platform/Image.h"
#include "foundation/MVObservable.h"

#include <QSet>

#include <memory>

inline const QString XREmblemOptionsChangedNotification = QStringLiteral("XREmblemOptionsChangedNotification");

class XREmblemOptions : public MVObservable, public platform::Coding
{
public:
    using ImagePtr = std::shared_ptr<const platform::Image>;

    static constexpr double kFadeDurationSeconds = 1.0;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }
    static QSet<QString> keyPathsOfInterestForObserving();

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Starts from the defaults; a missing padding keeps 20, every other missing key reads as 0 or NO.
    static std::shared_ptr<XREmblemOptions> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<XREmblemOptions> copy() const { return std::make_shared<XREmblemOptions>(*this); }

    void setValue(const QVariant& value, const QString& key) override;

    const ImagePtr& emblemImage() const { return m_emblemImage; }
    void setEmblemImage(ImagePtr image) { m_emblemImage = std::move(image); }
    // A screen position, numbered as the camera's.
    qint32 emblemPosition() const { return m_emblemPosition; }
    void setEmblemPosition(qint32 position) { m_emblemPosition = position; }
    // Pixels from the frame's edges.
    quint64 emblemEdgePadding() const { return m_emblemEdgePadding; }
    void setEmblemEdgePadding(quint64 padding) { m_emblemEdgePadding = padding; }
    // A code that the emblem and camera visualizers interpret.
    qint64 emblemDuration() const { return m_emblemDuration; }
    void setEmblemDuration(qint64 duration) { m_emblemDuration = duration; }
    bool emblemScalesWithMovie() const { return m_emblemScalesWithMovie; }
    void setEmblemScalesWithMovie(bool scales) { m_emblemScalesWithMovie = scales; }
    double fadeDuration() const { return kFadeDurationSeconds; }

    // The same image object (or both none), position, padding, duration and scaling.
    bool operator==(const XREmblemOptions& other) const;

private:
    ImagePtr m_emblemImage;
    qint32 m_emblemPosition = 7;
    quint64 m_emblemEdgePadding = 20;
    qint64 m_emblemDuration = 0;
    bool m_emblemScalesWithMovie = true;
};

Q_DECLARE_METATYPE(XREmblemOptions::ImagePtr)
