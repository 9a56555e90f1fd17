#pragma once

#include "app/media/remote/PLRRemotePeer.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QComboBox;
class QPushButton;

// A phone in the remote pane's list: its device icon and name, its status as an image and a text, and the
// deny button and allow pop-up, which the pane wires to the link. It follows the peer's status as it changes.
class PLRRemoteTableCellView : public QWidget
{
    Q_OBJECT

public:
    // The standard status images.
    static inline const QString kStatusAvailable = QStringLiteral("NSStatusAvailable");
    static inline const QString kStatusPartiallyAvailable = QStringLiteral("NSStatusPartiallyAvailable");
    static inline const QString kStatusUnavailable = QStringLiteral("NSStatusUnavailable");
    static constexpr int kFadeMs = 150;

    explicit PLRRemoteTableCellView(QWidget* parent = nullptr);
    ~PLRRemoteTableCellView() override;

    const PLRRemotePeerRef& objectValue() const { return m_peer; }
    const PLRRemotePeerRef& peer() const { return m_peer; }
    void setObjectValue(PLRRemotePeerRef peer);

    QLabel* imageView() const { return m_imageView; }
    QLabel* textField() const { return m_textField; }
    QLabel* connectionStatusImageView() const { return m_connectionStatusImageView; }
    QLabel* connectionStatusField() const { return m_connectionStatusField; }
    QComboBox* allowPulldown() const { return m_allowPulldown; }
    QPushButton* denyButton() const { return m_denyButton; }
    // The names of the images shown, for what cannot be read back from a pixmap.
    QString deviceImageName() const { return m_deviceImageName; }
    QString statusImageName() const { return m_statusImageName; }
    // The opacity a control is fading to (or has).
    static double targetOpacity(QWidget* control);

private:
    void updateUI();
    void fade(QWidget* control, bool enabled, double opacity);

    PLRRemotePeerRef m_peer;
    QMetaObject::Connection m_observation;
    QLabel* m_imageView;
    QLabel* m_textField;
    QLabel* m_connectionStatusImageView;
    QLabel* m_connectionStatusField;
    QComboBox* m_allowPulldown;
    QPushButton* m_denyButton;
    QString m_deviceImageName;
    QString m_statusImageName;
};
