#pragma once

// The camera picture-in-picture of a recording. A copyable value, archived into the recording's Options file,
// camera presets and the user defaults (the starting value of new recordings).
//
// Changes made by key (the interface's bindings) post XRCameraOptionsChangedNotification when the value really
// changes; the plain setters post nothing.

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <QSet>

#include <memory>

inline const QString XRCameraOptionsChangedNotification = QStringLiteral("XRCameraOptionsChangedNotification");

class XRCameraOptions : public MVObservable, public platform::Coding
{
public:
    static inline const QString kDefaultsKey = QStringLiteral("cameraOptions");

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }
    static QSet<QString> keyPathsOfInterestForObserving();

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Starts from an all-zero record and reads the older keys "usage" and "applyPersonSegmentation" too.
    static std::shared_ptr<XRCameraOptions> decode(platform::KeyedUnarchiver& coder);

    static void saveAsUserDefaults(const XRCameraOptions& options);
    static std::shared_ptr<XRCameraOptions> optionsFromUserDefaults();

    std::shared_ptr<XRCameraOptions> copy() const { return std::make_shared<XRCameraOptions>(*this); }

    void setValue(const QVariant& value, const QString& key) override;

    bool showsCamera() const { return m_showsCamera; }
    void setShowsCamera(bool shows) { m_showsCamera = shows; }
    // A screen position: 0 centre, 1 top centre, 2 right middle, 3 bottom centre, 4 left middle, 5 top left,
    // 6 top right, 7 bottom right, 8 bottom left.
    qint32 position() const { return m_position; }
    void setPosition(qint32 position) { m_position = position; }
    // Scales the camera visualizer's edge padding.
    double edgePadding() const { return m_edgePadding; }
    void setEdgePadding(double padding) { m_edgePadding = padding; }
    // Mapped by the camera visualizer between its smallest and largest picture.
    double size() const { return m_size; }
    void setSize(double size) { m_size = size; }
    // 0 the whole camera rectangle, 1 a rounded square, 2 a circle.
    quint64 cropShape() const { return m_cropShape; }
    void setCropShape(quint64 shape) { m_cropShape = shape; }
    // 0 off; other values select the camera visualizer's person-segmentation treatment.
    quint64 personSegmentationOption() const { return m_personSegmentationOption; }
    void setPersonSegmentationOption(quint64 option) { m_personSegmentationOption = option; }

    bool operator==(const XRCameraOptions& other) const;

private:
    bool m_showsCamera = true;
    qint32 m_position = 7;
    double m_edgePadding = 0.1;
    double m_size = 0.4;
    quint64 m_cropShape = 0;
    quint64 m_personSegmentationOption = 0;
};
