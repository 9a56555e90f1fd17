#include "app/media-ui/PLRRemoteTableCellView.h"

#include "app/media/remote/PLRMachineModel.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

// Theme icons that stand for the device images where the theme has none of ours.
QString fallbackIconName(int type)
{
    switch (type) {
    case PLRMachineTypeLaptop:
        return QStringLiteral("computer-laptop");
    case PLRMachineTypeIPhone:
        return QStringLiteral("phone");
    case PLRMachineTypeIPad:
        return QStringLiteral("tablet");
    default:
        return QStringLiteral("computer");
    }
}

QPixmap statusDot(const QColor& color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(color.darker(130));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return pixmap;
}

}  // namespace

PLRRemoteTableCellView::PLRRemoteTableCellView(QWidget* parent)
    : QWidget(parent), m_imageView(new QLabel(this)), m_textField(new QLabel(this)),
      m_connectionStatusImageView(new QLabel(this)), m_connectionStatusField(new QLabel(this)),
      m_allowPulldown(new QComboBox(this)), m_denyButton(new QPushButton(tr("Deny"), this))
{
    m_allowPulldown->addItems({tr("Allow"), tr("Allow Once"), tr("Allow Always")});
    // A phone names itself; its name is text, never markup.
    m_textField->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_imageView);
    layout->addWidget(m_textField, 1);
    layout->addWidget(m_connectionStatusImageView);
    layout->addWidget(m_connectionStatusField);
    layout->addWidget(m_denyButton);
    layout->addWidget(m_allowPulldown);
    for (QWidget* control : {static_cast<QWidget*>(m_denyButton), static_cast<QWidget*>(m_allowPulldown)}) {
        auto* effect = new QGraphicsOpacityEffect(control);
        effect->setOpacity(1.0);
        control->setGraphicsEffect(effect);
    }
}

PLRRemoteTableCellView::~PLRRemoteTableCellView()
{
    setObjectValue(nullptr);
}

void PLRRemoteTableCellView::setObjectValue(PLRRemotePeerRef peer)
{
    if (peer == m_peer)
        return;
    disconnect(m_observation);
    m_peer = std::move(peer);
    if (!m_peer)
        return;
    updateUI();
    m_observation = connect(m_peer.get(), &PLRRemotePeer::statusChanged, this, [this] { updateUI(); });
}

double PLRRemoteTableCellView::targetOpacity(QWidget* control)
{
    const QVariant target = control->property("targetOpacity");
    if (target.isValid())
        return target.toDouble();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void PLRRemoteTableCellView::fade(QWidget* control, bool enabled, double opacity)
{
    control->setEnabled(enabled);
    control->setProperty("targetOpacity", opacity);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(control->graphicsEffect());
    if (!effect || effect->opacity() == opacity)
        return;
    auto* animation = new QPropertyAnimation(effect, "opacity", control);
    animation->setDuration(kFadeMs);
    animation->setEndValue(opacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLRRemoteTableCellView::updateUI()
{
    if (!m_peer)
        return;
    const int type = PLRMachineTypeFromIdentifier(m_peer->modelIdentifier());
    m_deviceImageName = PLRMachineTypeImage(type);
    const QIcon icon = QIcon::fromTheme(m_deviceImageName, QIcon::fromTheme(fallbackIconName(type)));
    m_imageView->setPixmap(icon.pixmap(24, 24));
    m_textField->setText(m_peer->peerID() ? m_peer->peerID()->displayName() : QString());

    struct Look {
        QString image;
        QColor color;
        QString text;
        bool denyEnabled;
        double denyOpacity;
        bool allowEnabled;
        double allowOpacity;
    };
    Look look;
    switch (m_peer->status()) {
    case PLRRemotePeer::NotConnected:
        look = {kStatusUnavailable, QColor(220, 60, 50), tr("Not Connected"), true, 1, false, 0};
        break;
    case PLRRemotePeer::Requesting:
        look = {kStatusPartiallyAvailable, QColor(240, 190, 40), tr("Requesting"), true, 1, true, 1};
        break;
    case PLRRemotePeer::Accepting:
        look = {kStatusPartiallyAvailable, QColor(240, 190, 40), tr("Accepting"), false, 0, false, 0};
        break;
    case PLRRemotePeer::Connected:
        look = {kStatusAvailable, QColor(80, 190, 70), tr("Connected"), false, 0, false, 0};
        break;
    default:
        return;
    }
    m_statusImageName = look.image;
    m_connectionStatusImageView->setPixmap(statusDot(look.color));
    m_connectionStatusField->setText(look.text);
    fade(m_denyButton, look.denyEnabled, look.denyOpacity);
    fade(m_allowPulldown, look.allowEnabled, look.allowOpacity);
}
