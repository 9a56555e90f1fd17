#include "app/shell/preferences/XRPaintCache.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace paintcache {
namespace {

constexpr const char* kCacheProperty = "_tessaroPaintCache";

struct Key {
    QSize size;
    qreal devicePixelRatio = 1;
    QString text;
    QString font;
    qint64 palette = 0;
    const QStyle* style = nullptr;
    int state = 0;
    int alignment = 0;

    bool operator==(const Key& other) const
    {
        return size == other.size && devicePixelRatio == other.devicePixelRatio && text == other.text && font == other.font
               && palette == other.palette && style == other.style && state == other.state && alignment == other.alignment;
    }
};

Key keyOf(QWidget* widget)
{
    Key key;
    key.size = widget->size();
    key.devicePixelRatio = widget->devicePixelRatioF();
    key.font = widget->font().key();
    key.palette = widget->palette().cacheKey();
    key.style = widget->style();
    int state = (widget->isEnabled() ? 1 : 0) | (widget->hasFocus() ? 2 : 0) | (widget->underMouse() ? 4 : 0)
                | (widget->testAttribute(Qt::WA_KeyboardFocusChange) ? 16 : 0);
    // The active window's colours count only where they differ from an inactive one's.
    if (widget->isActiveWindow() && !widget->palette().isEqual(QPalette::Active, QPalette::Inactive))
        state |= 8;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        key.text = button->text();
        state |= (button->isDown() ? 32 : 0) | (button->isChecked() ? 64 : 0);
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            state |= int(box->checkState()) << 8;
        key.text += QLatin1Char('\x1f') + QString::number(button->icon().cacheKey());
        if (auto* push = qobject_cast<QPushButton*>(widget))
            state |= (push->isDefault() ? 1 << 12 : 0) | (push->autoDefault() ? 1 << 13 : 0) | (push->isFlat() ? 1 << 14 : 0);
        if (auto* tool = qobject_cast<QToolButton*>(widget))
            state |= (tool->autoRaise() ? 1 << 12 : 0) | (int(tool->toolButtonStyle()) << 13)
                     | (tool->iconSize().width() << 16);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        key.text = label->text();
        key.alignment = int(label->alignment()) | (label->wordWrap() ? 1 << 20 : 0) | (int(label->textFormat()) << 22);
        state |= (label->indent() & 0xff) << 12 | (label->margin() & 0xff) << 20;
    }
    key.state = state;
    return key;
}

bool isSupported(QWidget* widget)
{
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
        return true;
    // Push buttons with a menu show it in place; tool buttons with one have an arrow that reacts on its own.
    if (auto* push = qobject_cast<QPushButton*>(widget))
        return !push->menu();
    if (auto* tool = qobject_cast<QToolButton*>(widget))
        return !tool->menu() && (!tool->defaultAction() || !tool->defaultAction()->menu()) && tool->arrowType() == Qt::NoArrow;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Links change colour under the pointer and selections follow the mouse: not a still picture.
        const bool links = label->text().contains(QLatin1String("<a"), Qt::CaseInsensitive) || label->openExternalLinks();
        const bool selectable = label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return !label->text().isEmpty() && label->pixmap().isNull() && !label->movie() && !links && !selectable;
    }
    return false;
}

class Cache : public QObject
{
public:
    explicit Cache(QWidget* widget) : QObject(widget), m_widget(widget) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_rendering)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Labels change their links and selection rules at any time: check at each paint.
        if (!isSupported(widget))
            return false;
        if (!m_picture.isNull() && keyOf(widget) == m_key) {
            QPainter painter(widget);
            painter.drawPixmap(0, 0, m_picture);
            return true;
        }
        // A widget may not paint itself again inside its own paint event: it paints as usual this time, and the
        // picture is taken once the event loop is back.
        if (!m_refreshPending) {
            m_refreshPending = true;
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void refresh()
    {
        m_refreshPending = false;
        if (!m_widget->isVisible() || !isSupported(m_widget))
            return;
        const Key key = keyOf(m_widget);
        QPixmap picture(key.size * key.devicePixelRatio);
        picture.setDevicePixelRatio(key.devicePixelRatio);
        picture.fill(Qt::transparent);
        m_rendering = true;
        m_widget->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
        m_rendering = false;
        m_picture = picture;
        m_key = key;
    }

    QWidget* m_widget;
    QPixmap m_picture;
    Key m_key;
    bool m_rendering = false;
    bool m_refreshPending = false;
};

void install(QWidget* widget)
{
    if (!isSupported(widget) || widget->property(kCacheProperty).toBool())
        return;
    widget->setProperty(kCacheProperty, true);
    widget->installEventFilter(new Cache(widget));
}

}  // namespace

void installBelow(QWidget* root)
{
    install(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        install(child);
}

bool isCached(const QWidget* widget)
{
    return widget->property(kCacheProperty).toBool();
}

}  // namespace paintcache
