#include "appkit/MVShelfView.h"

#include "appkit/KitPainting.h"
#include "appkit/MVAnimation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

QColor windowFrameColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Dark);
}

bool pointInRect(QPointF point, const QRectF& rect)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

}  // namespace

MVShelfView::MVShelfView(QWidget* parent) : MVShelfView(QRect(), nullptr, nullptr, parent)
{
}

MVShelfView::MVShelfView(const QRect& frame, QWidget* shelfView, QWidget* contentView, QWidget* parent) : QWidget(parent)
{
    if (frame.isValid())
        setGeometry(frame);
    setMouseTracking(true);
    m_buttonView = new MVShelfViewButtonView(this);
    m_buttonView->resize(200, 22);
    m_buttonView->setShelfView(this);
    m_currentShelfWidth = defaultShelfWidth();
    m_isShelfVisible = true;
    m_activeControlPart = NoPart;
    adjustViews();
    setDelegate(nullptr);
    setShelfView(shelfView);
    setContentView(contentView);
}

void MVShelfView::setDelegate(QObject* delegate)
{
    m_delegate = delegate;
    m_delegateValidatesWidth = delegate
        && delegate->metaObject()->indexOfMethod(QMetaObject::normalizedSignature("shelfSplitViewValidateWidth(appkit::MVShelfView*,double)")) >= 0;
}

void MVShelfView::setShelfView(QWidget* shelfView)
{
    if (shelfView == m_shelfView)
        return;
    delete m_shelfView;
    m_shelfView = shelfView;
    if (shelfView) {
        shelfView->setParent(this);
        shelfView->show();
    }
    adjustViews();
}

void MVShelfView::setContentView(QWidget* contentView)
{
    if (contentView == m_contentView)
        return;
    if (m_contentView)
        m_contentView->setParent(nullptr);
    m_contentView = contentView;
    if (contentView) {
        contentView->setParent(this);
        contentView->show();
    }
    adjustViews();
}

void MVShelfView::setShelfBackgroundColor(const QColor& color)
{
    m_shelfBackgroundColor = color;
    update();
}

QRectF MVShelfView::frameForShelfView(bool shown) const
{
    const double shelf = m_currentShelfWidth;
    return QRectF(shown ? 0 : -shelf, controlHeight() + 1, shelf, height() - (controlHeight() + 1));
}

QRectF MVShelfView::frameForContentView(bool shown) const
{
    const double shelf = shown ? m_currentShelfWidth : 0;
    return QRectF(shelf + 1, 0, width() - shelf - 1, height());
}

void MVShelfView::place(QWidget* view, const QRectF& frame)
{
    if (view)
        view->setGeometry(kit::flipped(frame, height()).toRect());
}

void MVShelfView::adjustViews()
{
    if (m_isShelfVisible) {
        const double shelf = m_currentShelfWidth;
        m_controlRect = QRectF(0, 0, shelf, controlHeight());
        m_resizeThumbRect = QRectF(shelf - thumbWidth(), 0, thumbWidth(), controlHeight());
        m_resizeBarRect = QRectF(shelf - 0.5, 0, resizeBarEffectiveWidth(), height());
        m_controlRect.setWidth(shelf - thumbWidth());
        place(m_buttonView, m_controlRect);
    }
    place(m_shelfView, frameForShelfView(m_isShelfVisible));
    place(m_contentView, frameForContentView(m_isShelfVisible));
    update();
}

void MVShelfView::setShelfWidth(double width)
{
    if (!std::isfinite(width))
        return;
    double lowest = thumbWidth();
    if (m_delegateValidatesWidth && m_delegate) {
        double answer = lowest;
        QMetaObject::invokeMethod(m_delegate, "shelfSplitViewValidateWidth", Qt::DirectConnection, Q_RETURN_ARG(double, answer),
                                  Q_ARG(appkit::MVShelfView*, this), Q_ARG(double, width));
        if (std::isfinite(answer))
            lowest = std::max(answer, lowest);
    }
    m_currentShelfWidth = std::min(std::ceil(this->width() * 0.5), std::max(width, lowest));
    adjustViews();
    if (m_delegate && m_delegate->metaObject()->indexOfMethod(QMetaObject::normalizedSignature("shelfSplitViewDidResize(appkit::MVShelfView*)")) >= 0)
        QMetaObject::invokeMethod(m_delegate, "shelfSplitViewDidResize", Qt::DirectConnection, Q_ARG(appkit::MVShelfView*, this));
}

void MVShelfView::setShelfIsVisible(bool visible)
{
    if (!m_shelfView || visible == m_isShelfVisible)
        return;
    if (visible)
        m_shelfView->show();
    MVViewAnimation animation(0.25, AnimationCurve::EaseIn);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    animation.setViewAnimations({
        ViewAnimation{m_contentView, kit::flipped(frameForContentView(m_isShelfVisible), height()).toRect(),
                      kit::flipped(frameForContentView(visible), height()).toRect()},
        ViewAnimation{m_shelfView, kit::flipped(frameForShelfView(m_isShelfVisible), height()).toRect(),
                      kit::flipped(frameForShelfView(visible), height()).toRect()},
    });
    animation.startAnimation();
    if (!visible && m_shelfView)
        m_shelfView->hide();
    m_isShelfVisible = visible;
    adjustViews();
}

void MVShelfView::toggleShelf(QObject*)
{
    setShelfIsVisible(!m_isShelfVisible);
    update();
}

void MVShelfView::drawControlBackground(QPainter& painter, const QRectF& rect, bool active)
{
    painter.fillRect(rect, kit::grey(active ? 0.63 : 0.97));
    painter.fillRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height() / 2.0), kit::grey(active ? 0.59 : 0.9));
}

void MVShelfView::paintEvent(QPaintEvent*)
{
    if (!m_isShelfVisible)
        return;
    QPainter painter(this);
    kit::flipPainter(painter, height());
    const double shelf = m_currentShelfWidth;
    drawControlBackground(painter, QRectF(0, 0, shelf, controlHeight()), false);
    const QColor frame = windowFrameColor(palette());
    painter.fillRect(QRectF(0, controlHeight(), shelf, 1), frame);
    painter.fillRect(QRectF(shelf, 0, 1, height()), frame);
    const QColor grip = palette().color(QPalette::Disabled, QPalette::WindowText);
    const QRectF thumb = m_resizeThumbRect;
    double x = thumb.x() + (thumb.width() - (thumbLineSpacing() * 2 + 3)) / 2.0;
    for (int line = 0; line < 3; ++line) {
        painter.fillRect(QRectF(x, thumb.height() * 0.25, 1, thumb.height() * 0.5), grip);
        x += thumbLineSpacing() + 1;
    }
    if (m_shelfBackgroundColor.isValid())
        painter.fillRect(QRectF(0, controlHeight() + 1, shelf, height()), m_shelfBackgroundColor);
}

void MVShelfView::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = yUp(event->position());
    if (pointInRect(point, m_resizeThumbRect))
        m_activeControlPart = ThumbPart;
    else if (pointInRect(point, m_resizeBarRect))
        m_activeControlPart = DividerPart;
    else
        m_activeControlPart = NoPart;
    update(kit::flipped(m_controlRect, height()).toAlignedRect());
    if (m_activeControlPart == NoPart || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_tracking = true;
    event->accept();
}

void MVShelfView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && (event->buttons() & Qt::LeftButton)) {
        setShelfWidth(event->position().x());
        return;
    }
    updateCursor(yUp(event->position()));
    QWidget::mouseMoveEvent(event);
}

void MVShelfView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking)
        return QWidget::mouseReleaseEvent(event);
    m_tracking = false;
    update(kit::flipped(m_controlRect, height()).toAlignedRect());
}

void MVShelfView::updateCursor(QPointF point)
{
    const bool resizing = m_isShelfVisible && (pointInRect(point, m_resizeThumbRect) || pointInRect(point, m_resizeBarRect));
    if (resizing)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
}

void MVShelfView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    adjustViews();
}

MVShelfViewButtonView::MVShelfViewButtonView(QWidget* parent) : QWidget(parent)
{
}

QList<MVShelfViewButton*> MVShelfViewButtonView::buttons() const
{
    QList<MVShelfViewButton*> list;
    for (const QPointer<MVShelfViewButton>& button : m_buttons) {
        if (button)
            list.append(button);
    }
    return list;
}

void MVShelfViewButtonView::addButton(MVShelfViewButton* button)
{
    if (!button)
        return;
    button->setShelfView(m_shelfView);
    m_buttons.append(button);
    button->setParent(this);
    button->show();
    adjustButtons();
}

void MVShelfViewButtonView::adjustButtons()
{
    double remaining = width();
    double x = 0;
    for (MVShelfViewButton* button : buttons()) {
        if (remaining > MVShelfView::buttonWidth()) {
            button->setGeometry(kit::flipped(QRectF(x, 0, MVShelfView::buttonWidth(), MVShelfView::controlHeight()), height()).toRect());
            remaining -= MVShelfView::buttonWidth();
            x += MVShelfView::buttonWidth();
        }
    }
}

void MVShelfViewButtonView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    kit::flipPainter(painter, height());
    MVShelfView::drawControlBackground(painter, kit::flipped(QRectF(event->rect()), height()), false);
}

void MVShelfViewButtonView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Buttons keep their distance from the row's bottom.
    if (event->oldSize().isValid()) {
        const int dy = event->size().height() - event->oldSize().height();
        for (MVShelfViewButton* button : buttons())
            button->move(button->x(), button->y() + dy);
    }
    adjustButtons();
}

MVShelfViewButton::MVShelfViewButton(QWidget* parent) : QAbstractButton(parent)
{
    resize(30, 22);
    // Option is read wherever the keyboard is; unhiding the application lets it go.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            flagsChanged({});
    });
}

void MVShelfViewButton::setImage(const platform::Image& image)
{
    m_image = image;
    update();
}

void MVShelfViewButton::setAlternateImage(const platform::Image& image)
{
    m_alternateImage = image;
    update();
}

void MVShelfViewButton::setMenu(QMenu* menu)
{
    m_menu = menu;
    if (menu)
        m_hasMenu = true;
}

void MVShelfViewButton::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    const bool option = modifiers & Qt::AltModifier;
    if (option != m_useAlternates) {
        m_useAlternates = option;
        update();
    }
}

bool MVShelfViewButton::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_AltGr)
            flagsChanged(event->type() == QEvent::KeyPress ? key->modifiers() | Qt::AltModifier : key->modifiers() & ~Qt::AltModifier);
    }
    return QAbstractButton::eventFilter(watched, event);
}

QRectF MVShelfViewButton::imageRectForFrame(QSizeF imageSize, const QRectF& frame)
{
    QRectF rect;
    if (imageSize.width() > frame.width()) {
        rect.setX(frame.x());
        rect.setWidth(frame.width());
    } else if (imageSize.width() < frame.width()) {
        rect.setX(frame.x() + std::trunc((frame.width() - imageSize.width()) / 2.0));
        rect.setWidth(imageSize.width());
    } else {
        rect.setX(frame.x());
        rect.setWidth(imageSize.width());
    }
    if (imageSize.height() > frame.height()) {
        rect.setY(frame.y());
        rect.setHeight(frame.height());
    } else if (imageSize.height() < frame.height()) {
        rect.setY(frame.y() + std::ceil((frame.height() - imageSize.height()) / 2.0));
        rect.setHeight(imageSize.height());
    } else {
        rect.setY(frame.y());
        rect.setHeight(imageSize.height());
    }
    return rect;
}

void MVShelfViewButton::mousePressEvent(QMouseEvent* event)
{
    if (hasMenu() && event->button() == Qt::LeftButton) {
        if (!isEnabled())
            return;
        QMenu* menu = m_menu;
        QObject* delegate = m_shelfView ? m_shelfView->delegate() : nullptr;
        if (!menu && delegate
            && delegate->metaObject()->indexOfMethod(
                   QMetaObject::normalizedSignature("menuForButton(appkit::MVShelfViewButton*,appkit::MVShelfViewButton*)")) >= 0) {
            QMetaObject::invokeMethod(delegate, "menuForButton", Qt::DirectConnection, Q_RETURN_ARG(QMenu*, menu),
                                      Q_ARG(appkit::MVShelfViewButton*, this), Q_ARG(appkit::MVShelfViewButton*, this));
        }
        if (menu && !menu->actions().isEmpty()) {
            setDown(true);
            repaint();
            QPointer<MVShelfViewButton> guard(this);
            menu->exec(mapToGlobal(QPoint(0, height())));
            if (guard) {
                setDown(false);
                update();
            }
            return;
        }
    }
    QAbstractButton::mousePressEvent(event);
}

void MVShelfViewButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    kit::flipPainter(painter, height());
    const QRectF frame(0, 0, width(), height());
    const bool highlighted = isDown();
    MVShelfView::drawControlBackground(painter, frame, highlighted);
    if (!highlighted)
        painter.fillRect(QRectF(frame.x() + frame.width() - 2, 0, 1, frame.height()), kit::grey(0.96));
    painter.fillRect(QRectF(frame.x() + frame.width() - 1, 0, 1, frame.height()), windowFrameColor(palette()));
    const platform::Image& image = m_useAlternates && !m_alternateImage.isNull() ? m_alternateImage : m_image;
    if (image.isNull())
        return;
    kit::drawImage(painter, image.representations().constLast(), imageRectForFrame(image.size(), frame), isEnabled() ? 1.0 : 0.5);
}

void MVShelfAuxiliaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    kit::flipPainter(painter, height());
    MVShelfView::drawControlBackground(painter, QRectF(0, 0, width(), height()), false);
    painter.fillRect(QRectF(0, MVShelfView::controlHeight(), width(), 1), windowFrameColor(palette()));
}

}  // namespace appkit
