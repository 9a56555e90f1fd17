#include "appkit/MVMenuFilteringMenuItem.h"

#include "appkit/MVFilteringMenu.h"

#include "platform/KeyCodes.h"

#include <QKeyEvent>

#include <optional>

namespace appkit {
namespace {

using namespace platform;

// The platform key codes of Qt's keys that the menu keeps for itself, for keys that come without an X11 key code
// (on the offscreen platform).
std::optional<quint16> virtualKeyForQtKey(int key)
{
    switch (key) {
    case Qt::Key_Home: return VirtualKey::Home;
    case Qt::Key_Delete: return VirtualKey::ForwardDelete;
    case Qt::Key_PageUp: return VirtualKey::PageUp;
    case Qt::Key_End: return VirtualKey::End;
    case Qt::Key_PageDown: return VirtualKey::PageDown;
    case Qt::Key_Left: return VirtualKey::LeftArrow;
    case Qt::Key_Right: return VirtualKey::RightArrow;
    case Qt::Key_Down: return VirtualKey::DownArrow;
    case Qt::Key_Up: return VirtualKey::UpArrow;
    case Qt::Key_Space: return VirtualKey::Space;
    case Qt::Key_Return: return VirtualKey::Return;
    case Qt::Key_Escape: return VirtualKey::Escape;
    case Qt::Key_Tab: return VirtualKey::Tab;
    case Qt::Key_Clear: return VirtualKey::KeypadClear;
    case Qt::Key_Enter: return VirtualKey::KeypadEnter;
    case Qt::Key_Help:
    case Qt::Key_Insert: return VirtualKey::Help;
    case Qt::Key_F1: return VirtualKey::F1;
    case Qt::Key_F2: return VirtualKey::F2;
    case Qt::Key_F3: return VirtualKey::F3;
    case Qt::Key_F4: return VirtualKey::F4;
    case Qt::Key_F5: return VirtualKey::F5;
    case Qt::Key_F6: return VirtualKey::F6;
    case Qt::Key_F7: return VirtualKey::F7;
    case Qt::Key_F8: return VirtualKey::F8;
    case Qt::Key_F9: return VirtualKey::F9;
    case Qt::Key_F10: return VirtualKey::F10;
    case Qt::Key_F11: return VirtualKey::F11;
    case Qt::Key_F12: return VirtualKey::F12;
    case Qt::Key_F13: return VirtualKey::F13;
    case Qt::Key_F14: return VirtualKey::F14;
    case Qt::Key_F15: return VirtualKey::F15;
    case Qt::Key_F16: return VirtualKey::F16;
    case Qt::Key_F17: return VirtualKey::F17;
    case Qt::Key_F18: return VirtualKey::F18;
    case Qt::Key_F19: return VirtualKey::F19;
    default: return std::nullopt;
    }
}

bool isMenuKey(quint16 code)
{
    static constexpr quint16 kMenuKeys[] = {
        115, 117, 116, 119, 121,                               // Home, Forward Delete, Page Up, End, Page Down
        123, 124, 125, 126,                                    // arrows
        49, 36, 53, 48,                                        // Space, Return, Escape, Tab
        71, 76, 114,                                           // keypad Clear, keypad Enter, Help
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111,  // F1 to F12
        105, 107, 113, 106, 64, 79, 80,                        // F13 to F19
    };
    for (quint16 key : kMenuKeys)
        if (key == code)
            return true;
    return false;
}

quint64 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint32 state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= kX11ShiftMask;
    if (modifiers & Qt::ControlModifier)
        state |= kX11ControlMask;
    if (modifiers & Qt::AltModifier)
        state |= kX11Mod1Mask;
    if (modifiers & Qt::MetaModifier)
        state |= kX11Mod4Mask;
    return keycodes::modifierFlagsFromX11State(state);
}

}  // namespace

MVMenuFilteringMenuItemView::MVMenuFilteringMenuItemView(QWidget* parent) : QWidget(parent)
{
    m_field = new QLineEdit(this);
    m_field->setClearButtonEnabled(true);
    QFont small = m_field->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_field->setFont(small);
    m_field->addAction(QIcon(QPixmap::fromImage(MVFilteringMenuSearchView::filterImage())), QLineEdit::LeadingPosition);
    m_field->hide();
    setFixedSize(120, 1);
    setShowsFilterField(true);
}

void MVMenuFilteringMenuItemView::setShowsFilterField(bool shows)
{
    if (shows == m_showsFilterField)
        return;
    m_showsFilterField = shows;
    const int width = parentWidget() && parentWidget()->width() >= 120 ? parentWidget()->width() : 120;
    if (shows) {
        setFixedSize(width, 19 + 2 + 6);
        m_field->setGeometry(8, 6, width - 16, 19);
        m_field->show();
    } else {
        setFixedSize(width, 1);
        m_field->clear();
        m_field->hide();
    }
}

MVMenuFilteringMenuItem::MVMenuFilteringMenuItem(QObject* parent) : QWidgetAction(parent)
{
    m_view = new MVMenuFilteringMenuItemView();
    m_view->setShowsFilterField(false);
    setDefaultWidget(m_view);
    setText(QStringLiteral(" "));
    m_view->filterField()->installEventFilter(this);
    connect(m_view->filterField(), &QLineEdit::textChanged, this, [this] { filter(); });
}

MVMenuFilteringMenuItem::~MVMenuFilteringMenuItem()
{
    if (m_filtered)
        m_filtered->removeEventFilter(this);
}

void MVMenuFilteringMenuItem::setMenu(QMenu* menu)
{
    if (m_filtered)
        m_filtered->removeEventFilter(this);
    m_filtered = nullptr;
    if (m_menu) {
        disconnect(m_menu, nullptr, this, nullptr);
        m_menu->removeAction(this);
    }
    m_menu = menu;
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToShow, this, &MVMenuFilteringMenuItem::menuDidBeginTracking);
    connect(menu, &QMenu::aboutToHide, this, &MVMenuFilteringMenuItem::menuDidEndTracking);
    menu->addAction(this);
}

QString MVMenuFilteringMenuItem::filterString() const
{
    return m_view ? m_view->filterField()->text() : QString();
}

void MVMenuFilteringMenuItem::setFilterString(const std::optional<QString>& string)
{
    if (!m_view)
        return;
    const QString text = string.value_or(QString());
    if (m_view->filterField()->text() == text)
        filter();
    else
        m_view->filterField()->setText(text);
}

void MVMenuFilteringMenuItem::setAlwaysShowsFilterField(bool always)
{
    m_alwaysShowsFilterField = always;
    if (always && m_view)
        m_view->setShowsFilterField(true);
}

void MVMenuFilteringMenuItem::menuDidBeginTracking()
{
    m_isMenuOpen = true;
    if (m_menu) {
        m_menu->installEventFilter(this);
        m_filtered = m_menu.data();
    }
    if (m_alwaysShowsFilterField && m_view) {
        m_view->setShowsFilterField(true);
        m_view->filterField()->setFocus();
    }
}

void MVMenuFilteringMenuItem::menuDidEndTracking()
{
    m_isMenuOpen = false;
    if (m_filtered)
        m_filtered->removeEventFilter(this);
    m_filtered = nullptr;
    // The next opening starts unfiltered.
    setFilterString(std::nullopt);
    if (m_view && !m_alwaysShowsFilterField)
        m_view->setShowsFilterField(false);
}

void MVMenuFilteringMenuItem::filter()
{
    if (!m_isMenuOpen || !m_menu)
        return;
    if (auto* delegate = dynamic_cast<MVMenuNeedsUpdateDelegate*>(m_menuDelegate.data()))
        delegate->menuNeedsUpdate(m_menu);
    m_menu->update();
}

bool MVMenuFilteringMenuItem::shouldInterceptKey(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers,
                                                 const QString& text)
{
    if (modifierFlags(modifiers) & 0x1C0000)
        return false;
    std::optional<quint16> code = nativeScanCode ? keycodes::virtualKeyCodeFromX11Keycode(nativeScanCode) : std::nullopt;
    if (!code)
        code = virtualKeyForQtKey(qtKey);
    if (code && isMenuKey(*code))
        return false;
    return !text.isEmpty() && text.at(0).isPrint();
}

bool MVMenuFilteringMenuItem::moveHighlight(int step)
{
    if (!m_menu)
        return true;
    const QList<QAction*> items = m_menu->actions();
    QAction* from = m_menu->activeAction() ? m_menu->activeAction() : this;
    const qsizetype index = items.indexOf(from) + step;
    if (index >= 0 && index < items.size())
        m_menu->setActiveAction(items.at(index));
    return true;
}

bool MVMenuFilteringMenuItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_view)
        return QWidgetAction::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = m_view->filterField();
    if (watched == field) {
        if (key->key() == Qt::Key_Up)
            return moveHighlight(-1);
        if (key->key() == Qt::Key_Down)
            return moveHighlight(1);
        return false;
    }
    if (watched == m_filtered && m_isMenuOpen && !field->hasFocus()
        && shouldInterceptKey(key->key(), key->nativeScanCode(), key->modifiers(), key->text())) {
        m_view->setShowsFilterField(true);
        m_menu->setActiveAction(this);
        field->setFocus(Qt::OtherFocusReason);
        setFilterString(key->text());
        return true;
    }
    return QWidgetAction::eventFilter(watched, event);
}

}  // namespace appkit
