#include "app/shell/window/XRMainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

XRMainWindow::XRMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tessaro"));
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("contentView"));
    setCentralWidget(m_content);
    qApp->installEventFilter(this);
}

bool XRMainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        emit becameKey();
    return QMainWindow::event(event);
}

bool XRMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A shortcut override accepted here sends the key to the text field as an ordinary key press, so a menu item
    // bound to Ctrl+Backspace does not fire while the user edits.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool editing = qobject_cast<QLineEdit*>(watched) || qobject_cast<QTextEdit*>(watched)
                             || qobject_cast<QPlainTextEdit*>(watched);
        if (editing && widget->window() == this && key->key() == Qt::Key_Backspace
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
