#include "appkit/MVFilteringMenu.h"

#include "appkit/ResourceBundle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace appkit {
namespace {

constexpr char kTagProperty[] = "appkit.tag";

bool isPrintableStart(const QString& text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    return !first.isSpace() && first.category() != QChar::Other_Control && first.isPrint();
}

}  // namespace

MVFilteringMenuSearchView::MVFilteringMenuSearchView(QWidget* parent) : QWidget(parent)
{
    m_field = new QLineEdit(this);
    m_field->setClearButtonEnabled(true);
    m_field->setPlaceholderText(localizedString(QStringLiteral("Filter")));
    QImage glass = filterImage();
    m_field->addAction(QIcon(QPixmap::fromImage(glass)), QLineEdit::LeadingPosition);
    m_field->setGeometry(8, 6, 184, 21);
    setMinimumSize(120, 29);
    resize(200, 29);
}

QImage MVFilteringMenuSearchView::filterImage(qreal devicePixelRatio)
{
    QImage image(QSize(18, 12) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn y up, as the image is described: flip once.
    painter.translate(0, 12);
    painter.scale(1, -1);
    painter.save();
    painter.setClipRect(QRectF(1, 6, 12, 6));
    painter.setBrush(QColor(0, 0, 0, 191));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(2, 1.5, 9, 9));
    painter.restore();
    painter.fillRect(QRectF(1.5, 6, 10, 1), Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(QRectF(1.5, 1, 10, 10));
    painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
    painter.drawEllipse(QRectF(1.5, 1, 10, 10));
    return image;
}

void MVFilteringMenuSearchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_field->setText(std::exchange(m_initial, QString()));
    emit enteredMenu();
    m_field->end(false);
}

void MVFilteringMenuSearchView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_field->setGeometry(8, 6, std::max(0, width() - 16), 21);
}

MVFilteringMenu::MVFilteringMenu(const QString& title, bool initiallyShowsSearch, QWidget* parent)
    : QMenu(title, parent), m_initiallyShowsSearch(initiallyShowsSearch)
{
    connect(this, &QMenu::aboutToShow, this, &MVFilteringMenu::menuWillOpen);
    connect(this, &QMenu::aboutToHide, this, &MVFilteringMenu::menuDidClose);
}

QWidgetAction* MVFilteringMenu::searchItem() const
{
    const QList<QAction*> items = actions();
    if (items.isEmpty())
        return nullptr;
    if (items.first()->property(kTagProperty).toInt() != MVFilteringMenuSearchItemTag)
        return nullptr;
    return qobject_cast<QWidgetAction*>(items.first());
}

MVFilteringMenuSearchView* MVFilteringMenu::searchView() const
{
    QWidgetAction* item = searchItem();
    return item ? qobject_cast<MVFilteringMenuSearchView*>(item->defaultWidget()) : nullptr;
}

void MVFilteringMenu::menuWillOpen()
{
    if (auto* delegate = dynamic_cast<MVFilteringMenuDelegate*>(m_delegate.data()))
        delegate->menuWillOpen(this);
    if (m_initiallyShowsSearch) {
        if (!searchItem())
            setUpSearchFieldInMenu(QString(QLatin1String("")));
    } else if (QWidgetAction* leftOver = searchItem()) {
        removeAction(leftOver);
        leftOver->deleteLater();
    }
    performSearchWithString(std::nullopt);
}

void MVFilteringMenu::menuDidClose()
{
    if (!m_initiallyShowsSearch)
        if (MVFilteringMenuSearchView* view = searchView())
            view->hide();
    if (auto* delegate = dynamic_cast<MVFilteringMenuDelegate*>(m_delegate.data()))
        delegate->menuDidClose(this);
}

void MVFilteringMenu::setUpSearchFieldInMenu(const QString& string)
{
    // Typing belongs to an open submenu.
    if (QAction* active = activeAction(); active && active->menu() && active->menu()->isVisible())
        return;
    QWidgetAction* item = searchItem();
    if (!item) {
        auto* view = new MVFilteringMenuSearchView();
        view->setInitialStringValue(string);
        view->searchField()->installEventFilter(this);
        connect(view->searchField(), &QLineEdit::textEdited, this,
                [this](const QString& text) { performSearchWithString(text); });
        connect(view, &MVFilteringMenuSearchView::enteredMenu, this, [this, view] {
            QLineEdit* field = view->searchField();
            if (!field->hasFocus()) {
                setActiveAction(searchItem());
                field->setFocus(Qt::OtherFocusReason);
            }
            performSearchWithString(field->text());
        });
        item = new QWidgetAction(this);
        item->setText(string.isEmpty() ? localizedString(QStringLiteral("Filter")) : string);
        item->setProperty(kTagProperty, MVFilteringMenuSearchItemTag);
        item->setDefaultWidget(view);
        const QList<QAction*> items = actions();
        if (items.isEmpty())
            addAction(item);
        else
            insertAction(items.first(), item);
    } else if (MVFilteringMenuSearchView* view = searchView()) {
        view->searchField()->setText(string);
        view->show();
    }
    setActiveAction(item);
    if (MVFilteringMenuSearchView* view = searchView()) {
        if (isVisible() && view->searchField()->text() != string && view->initialStringValue().isEmpty())
            view->searchField()->setText(string);
        view->searchField()->setFocus(Qt::OtherFocusReason);
    }
    performSearchWithString(string);
}

void MVFilteringMenu::performSearchWithString(const std::optional<QString>& string)
{
    auto* delegate = dynamic_cast<MVFilteringMenuDelegate*>(m_delegate.data());
    if (!delegate || !delegate->respondsToFilterItems())
        return;
    QList<QAction*> items = actions();
    if (searchItem())
        items = items.size() < 2 ? QList<QAction*>() : items.mid(1);
    delegate->filterItems(items, this, string);
}

QList<QAction*> MVFilteringMenu::qualifyingItems() const
{
    QList<QAction*> qualifying;
    QAction* search = searchItem();
    for (QAction* item : actions())
        if (item != search && item->isVisible() && !item->isSeparator() && item->isEnabled())
            qualifying.append(item);
    return qualifying;
}

bool MVFilteringMenu::startsSearch(const QKeyEvent* event) const
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return isPrintableStart(text) && text.size() == 1;
}

void MVFilteringMenu::keyPressEvent(QKeyEvent* event)
{
    MVFilteringMenuSearchView* view = searchView();
    const bool fieldEditing = view && view->isVisible() && view->searchField()->hasFocus();
    if (!fieldEditing && startsSearch(event)) {
        setUpSearchFieldInMenu(event->text());
        return;
    }
    QMenu::keyPressEvent(event);
}

bool MVFilteringMenu::handleFieldKey(QKeyEvent* event)
{
    MVFilteringMenuSearchView* view = searchView();
    if (!view)
        return false;
    QLineEdit* field = view->searchField();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        QMenu::keyPressEvent(event);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!field->text().isEmpty())
            return false;
        QMenu::keyPressEvent(event);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QList<QAction*> qualifying = qualifyingItems();
        if (qualifying.size() != 1)
            return true;  // nothing to choose; the field keeps the key
        setActiveAction(qualifying.first());
        QMenu::keyPressEvent(event);
        return true;
    }
    default:
        return false;
    }
}

bool MVFilteringMenu::eventFilter(QObject* watched, QEvent* event)
{
    MVFilteringMenuSearchView* view = searchView();
    if (view && watched == view->searchField() && event->type() == QEvent::KeyPress)
        if (handleFieldKey(static_cast<QKeyEvent*>(event)))
            return true;
    return QMenu::eventFilter(watched, event);
}

}  // namespace appkit
