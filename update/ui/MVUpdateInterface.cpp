#include "update/ui/MVUpdateInterface.h"

#include "update/MVUpdate.h"
#include "update/MVUpdateAppMover.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace MVUpdateInterface {

void install()
{
    MVUpdate::Hooks hooks = MVUpdate::hooks();
    hooks.showAlert = [](const QString& message, const QString& informative, const QString& button,
                         std::function<void()> closed) {
        auto* box = new QMessageBox(QMessageBox::Information, message, message);
        box->setInformativeText(informative);
        box->addButton(button, QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [closed](int) { closed(); });
        box->open();
    };
    MVUpdate::setHooks(hooks);

    MVUpdateAppMover::Hooks mover;
    mover.ask = [](const MVUpdateAppMover::Question& question, bool* suppress) {
        QMessageBox box(QMessageBox::Question, question.messageText, question.messageText);
        box.setInformativeText(question.informativeText);
        QPushButton* move = box.addButton(question.moveButton, QMessageBox::AcceptRole);
        box.addButton(question.declineButton, QMessageBox::RejectRole);
        auto* check = new QCheckBox(QObject::tr("Do not ask again"));
        QFont small = check->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        check->setFont(small);
        box.setCheckBox(check);
        box.exec();
        if (suppress)
            *suppress = check->isChecked();
        return box.clickedButton() == move;
    };
    mover.showAlert = [](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, message, message);
        box.setInformativeText(informative);
        box.exec();
    };
    MVUpdateAppMover::setHooks(mover);
}

}  // namespace MVUpdateInterface
