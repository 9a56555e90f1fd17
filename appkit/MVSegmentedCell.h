#pragma once

#include "platform/Coding.h"
#include "platform/Image.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <memory>

#include <QMenu>

// One segment of an MVSegmentedControl: a plain model object (the control lays it out and its style draws it).
// It is the sender of its segment's action. Archived with the keys "segmentedControl" (a back reference, written
// but not read: the control re-links its segments), "tag", "identifier", "imageName", "title", "isEnabled",
// "isHighlighted", "state", "width", "minimumWidth", "toolTip". Main thread only.

namespace appkit {

class MVSegmentedControl;

class MVSegmentedCell : public QObject, public platform::Coding
{
    Q_OBJECT
public:
    explicit MVSegmentedCell(MVSegmentedControl* control = nullptr);

    MVSegmentedControl* segmentedControl() const { return m_segmentedControl; }
    void setSegmentedControl(MVSegmentedControl* control) { m_segmentedControl = control; }
    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    QMenu* menu() const { return m_menu; }
    void setMenu(QMenu* menu) { m_menu = menu; }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    QVariant identifier() const { return m_identifier; }
    void setIdentifier(const QVariant& identifier) { m_identifier = identifier; }
    bool isHighlighted() const { return m_isHighlighted; }
    void setHighlighted(bool highlighted) { m_isHighlighted = highlighted; }
    QRectF cellFrame() const { return m_cellFrame; }
    void setCellFrame(const QRectF& frame) { m_cellFrame = frame; }

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    platform::Image image() const { return m_image; }
    void setImage(const platform::Image& image);
    // The image by name from the application's images (the kit's bundle here), and its name ("" without one).
    void p_setImageName(const QString& name);
    QString p_imageName() const { return m_image.isNull() ? QString() : m_imageName; }
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    qint64 state() const { return m_state; }
    void setState(qint64 state);
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    double width() const { return m_width; }
    // A value below the minimum width is raised to it.
    void setWidth(double width);
    double minimumWidth() const { return m_minimumWidth; }
    void setMinimumWidth(double width);

    // Whether the segment sizes itself to its title: a width whose whole part is 0.
    bool cellAutoresizes() const;
    // The width layout gives the segment: its fixed width, or its measured title plus 8; at least the minimum
    // width; rounded up.
    double desiredCellWidth() const;
    QSizeF minimumCellSize() const;

    static QStringList codingClassHierarchy() { return {QStringLiteral("MVSegmentedCell"), platform::kNSObjectClass}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<MVSegmentedCell> decode(platform::KeyedUnarchiver& coder);

    // While archiving a control: the object written as the back reference.
    void setArchivedControl(const platform::CodingPtr& control) { m_archivedControl = control; }

private:
    void controlNeedsLayout();
    void controlNeedsDisplay();

    QPointer<MVSegmentedControl> m_segmentedControl;
    qint64 m_tag = 0;
    QVariant m_identifier;
    QPointer<QObject> m_target;
    QByteArray m_action;
    platform::Image m_image;
    QString m_imageName;
    QString m_title;
    QPointer<QMenu> m_menu;
    bool m_isEnabled = true;
    bool m_isHighlighted = false;
    qint64 m_state = 0;
    double m_width = 0.0;
    double m_minimumWidth = 0.0;
    QRectF m_cellFrame;
    QString m_toolTip;
    platform::CodingPtr m_archivedControl;
};

}  // namespace appkit
