#include "app/movies-ui/XRMoviesUISupport.h"

#include "platform/Log.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QPalette>
#include <QMessageBox>
#include <QPushButton>

namespace xrmovies {

void presentError(QWidget* window, const platform::Error& error)
{
    MVLog(kMVLogLevelError, "Presenting error: %s", qPrintable(error.description()));
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(error.localizedDescription());
    QStringList details;
    if (!error.localizedFailureReason().isEmpty())
        details << error.localizedFailureReason();
    if (!error.localizedRecoverySuggestion().isEmpty())
        details << error.localizedRecoverySuggestion();
    alert->setInformativeText(details.join(QLatin1Char(' ')));
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    if (error.userInfo().value(QStringLiteral("email")).toBool())
        alert->addButton(QStringLiteral("Email Support"), QMessageBox::HelpRole);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->setObjectName(QStringLiteral("XRErrorAlert"));
    alert->open();
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(38, 38, 38));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(44, 44, 44));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(58, 58, 58));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(50, 50, 50));
    p.setColor(QPalette::Dark, QColor(24, 24, 24));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(50, 50, 50));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

QPalette chosenSegmentPalette()
{
    QPalette p = darkPalette();
    // A shade under the accent: the style lightens a button's top, and white reads on it.
    p.setColor(QPalette::Button, p.color(QPalette::Highlight).darker(150));
    p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
    return p;
}

void revealInFileManager(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, path] {
        watcher->deleteLater();
        if (!watcher->isError())
            return;
        MVLog(kMVLogLevelInfo, "No file manager shows items (%s); opening the folder instead",
              qPrintable(watcher->error().name()));
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
}

void beep()
{
    QApplication::beep();
}

int platformKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
        return kKeyCodeReturn;
    case Qt::Key_Space:
        return kKeyCodeSpace;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return kKeyCodeDelete;
    case Qt::Key_Escape:
        return kKeyCodeEscape;
    case Qt::Key_Left:
        return kKeyCodeLeftArrow;
    case Qt::Key_Right:
        return kKeyCodeRightArrow;
    default:
        return -1;
    }
}

}  // namespace xrmovies
