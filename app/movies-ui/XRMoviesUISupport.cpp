#include "app/movies-ui/XRMoviesUISupport.h"

#include "platform/Log.h"

#include <QApplication>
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
