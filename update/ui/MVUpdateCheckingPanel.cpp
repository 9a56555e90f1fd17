#include "update/ui/MVUpdateCheckingPanel.h"

#include "appkit/MVProgressSpinner.h"
#include "update/MVUpdateHost.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* english)
{
    return QCoreApplication::translate("MVUpdateCheckingPanel", english);
}

}  // namespace

MVUpdateCheckingPanel::MVUpdateCheckingPanel()
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    auto* row = new QHBoxLayout;
    mProgressIndicator = new appkit::MVProgressSpinner;
    mProgressIndicator->setFixedSize(24, 24);
    mTitleField = new QLabel;
    QFont bold = mTitleField->font();
    bold.setBold(true);
    mTitleField->setFont(bold);
    row->addWidget(mProgressIndicator);
    row->addWidget(mTitleField, 1);
    layout->addLayout(row);
    mMessageField = new QLabel;
    mMessageField->setWordWrap(true);
    layout->addWidget(mMessageField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    mButton = new QPushButton;
    buttons->addWidget(mButton);
    layout->addLayout(buttons);
    connect(mButton, &QPushButton::clicked, this, [this] {
        if (mUpToDate)
            closePanel();
        else
            cancel();
    });
}

int MVUpdateCheckingPanel::runModal()
{
    mUpToDate = false;
    mTitleField->setText(text("Checking for update…"));
    mButton->setText(text("Cancel"));
    mMessageField->hide();
    mProgressIndicator->show();
    mProgressIndicator->setAnimating(true);
    mRunning = true;
    setMinimumWidth(360);
    const int code = exec();
    mRunning = false;
    mProgressIndicator->setAnimating(false);
    return code;
}

void MVUpdateCheckingPanel::closePanel()
{
    if (mRunning)
        done(1);
}

void MVUpdateCheckingPanel::cancel()
{
    if (mRunning)
        done(0);
}

void MVUpdateCheckingPanel::showUpToDate()
{
    mUpToDate = true;
    const QString name = MVUpdateHost::host().name();
    mTitleField->setText(text("%1 is up to date.").arg(name));
    mMessageField->setText(text("You are running the latest version of %1.").arg(name));
    mMessageField->show();
    mButton->setText(text("OK"));
    mButton->setDefault(true);
    mProgressIndicator->setAnimating(false);
    mProgressIndicator->hide();
    layout()->activate();
}
