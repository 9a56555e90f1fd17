#include "app/recording-ui/XRRecordingPaneViews.h"

#include "foundation/AppearanceAdditions.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWindow>

namespace {

// A hairline of black at `opacity` over what is there.
void fillLine(QPainter& painter, const QRectF& rect, double opacity)
{
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(rect, QColor::fromRgbF(0, 0, 0, float(opacity)));
}

QImage blankImage(QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

QImage XRRecordingPaneImage(const QString& name, qreal ratio)
{
    if (name == QLatin1String("inline_error")) {
        QImage image = blankImage(QSize(14, 14), ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(222, 54, 42));
        painter.drawEllipse(QRectF(1, 1, 12, 12));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(6.2, 3.2, 1.6, 5), 0.8, 0.8);
        painter.drawEllipse(QRectF(6.1, 9.2, 1.8, 1.8));
        return image;
    }
    if (name == QLatin1String("HoveringIndicator")) {
        // A bubble whose point (the hot spot, 55 by 33) touches what it indicates, on its left.
        QImage image = blankImage(QSize(110, 66), ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(66, 20, 40, 26), 8, 8);
        QPainterPath arrow;
        arrow.moveTo(55, 33);
        arrow.lineTo(68, 25);
        arrow.lineTo(68, 41);
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(10, 132, 255));
        painter.drawPath(bubble.united(arrow));
        painter.setBrush(Qt::white);
        for (int dot = 0; dot < 3; ++dot)
            painter.drawEllipse(QRectF(74 + dot * 9, 31, 4, 4));
        return image;
    }
    if (name == QLatin1String("InputPermissionGiven") || name == QLatin1String("InputPermissionNotGiven")) {
        const bool given = name == QLatin1String("InputPermissionGiven");
        QImage image = blankImage(QSize(16, 16), ratio);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(given ? QColor(52, 168, 83) : QColor(242, 153, 0));
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (given) {
            painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2), QPointF(7, 10.8), QPointF(11.5, 5.5)}));
        } else {
            painter.drawLine(QPointF(8, 4.5), QPointF(8, 8.8));
            painter.drawPoint(QPointF(8, 11.5));
        }
        return image;
    }
    return {};
}

void XRRecordingViewSectionView::paintEvent(QPaintEvent*)
{
    if (!m_showsSeparator)
        return;
    QPainter painter(this);
    fillLine(painter, QRectF(0, height() - 1, width(), 1), appkit::mv_isDark(palette()) ? 0.2 : 0.06);
}

void XRRecordingViewTitlebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!appkit::mv_isDark(palette()))
        painter.fillRect(rect(), QColor::fromRgbF(0.945f, 0.945f, 0.945f));
    // Counted from the bottom, as the lines sit on the edge the content meets.
    fillLine(painter, QRectF(0, height() - 2, width(), 1), 0.1);
    fillLine(painter, QRectF(0, height() - 1, width(), 1), 0.05);
}

void XRRecordingViewTitlebarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void XRClickablePopup::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (isEnabled() && event->button() == Qt::LeftButton)
        emit pressed();
}

void XRClickablePopup::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void XRClickablePopup::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

XRIndicatorWindow::XRIndicatorWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_image(new XRIndicatorImageView(this)),
      m_fade(new QPropertyAnimation(this, "windowOpacity", this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("hoveringIndicator"));
    resize(m_image->sizeHint());
    m_image->setGeometry(rect());
    m_fade->setDuration(250);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
}

XRIndicatorWindow::~XRIndicatorWindow() = default;

void XRIndicatorWindow::attachIndicatorWindow(QWidget* parent, QPoint point)
{
    if (!parent || parent == m_parent)
        return;
    m_parent = parent;
    // Transient for the window it points into: it stays above it and goes with it.
    setParent(parent, windowFlags());
    move(parent->mapToGlobal(point) - kHotSpot);
    setWindowOpacity(0.0);
}

void XRIndicatorWindow::displayIndicatorWindow()
{
    show();
    raise();
    m_fade->stop();
    m_fade->start();
}

void XRIndicatorWindow::detachIndicatorWindow()
{
    m_fade->stop();
    hide();
    if (m_parent) {
        const Qt::WindowFlags flags = windowFlags();
        setParent(nullptr, flags);
        m_parent = nullptr;
    }
}

XRIndicatorImageView::XRIndicatorImageView(XRIndicatorWindow* window) : QWidget(window), m_window(window) {}

QSize XRIndicatorImageView::sizeHint() const { return QSize(110, 66); }

void XRIndicatorImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), XRRecordingPaneImage(QStringLiteral("HoveringIndicator"), devicePixelRatioF()));
}

void XRIndicatorImageView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_window->detachIndicatorWindow();
}

XRRecordingOptionsButton::XRRecordingOptionsButton(QWidget* parent) : QPushButton(parent) { setCheckable(true); }

XRRecordingOptionsButton::~XRRecordingOptionsButton() { delete m_indicator; }

void XRRecordingOptionsButton::indicateMenu()
{
    if (!m_indicator)
        m_indicator = new XRIndicatorWindow;
    const QRect bounds(mapTo(window(), QPoint(0, 0)), size());
    m_indicator->attachIndicatorWindow(window(), QPoint(bounds.right() + 1 + 12, bounds.top() + bounds.height() / 2));
    m_indicator->displayIndicatorWindow();
}

void XRRecordingOptionsButton::openMenu()
{
    if (!isEnabled() || !m_menu)
        return;
    setChecked(true);
    repaint();
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        setChecked(false);
        update();
    }, Qt::SingleShotConnection);
    m_menu->popup(mapToGlobal(QPoint(0, height() + 8)));
}

void XRRecordingOptionsButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_indicator)
        m_indicator->detachIndicatorWindow();
    openMenu();
}

void XRRecordingOptionsButton::hideEvent(QHideEvent* event)
{
    if (m_indicator)
        m_indicator->detachIndicatorWindow();
    QPushButton::hideEvent(event);
}

bool XRRecordingOptionsButton::event(QEvent* event)
{
    if (event->type() == QEvent::ParentAboutToChange && m_indicator)
        m_indicator->detachIndicatorWindow();
    return QPushButton::event(event);
}
