#include "app/shell/window/XRPlaceholderViews.h"

#include "app/shell/support/XRShortcutText.h"
#include "app/shell/window/XRToolbarUpdateButton.h"
#include "appkit/ActionRouter.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

XRToolbarUpdateButton* XRRecordingPlaceholderViewController::toolbarUpdateButton()
{
    loadedView();
    return m_updateButton;
}

QWidget* XRRecordingPlaceholderViewController::makeView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("recordingView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 12, 24, 24);
    auto* top = new QHBoxLayout;
    top->addStretch();
    m_updateButton = new XRToolbarUpdateButton(view);
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    m_updateButton->hide();
    top->addWidget(m_updateButton);
    layout->addLayout(top);

    auto* title = new QLabel(QStringLiteral("Record your screen"), view);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    const QString activation = shortcutTextForDefaultsKey(QStringLiteral("activationShortcut"));
    auto* hint = new QLabel(activation.isEmpty() ? QStringLiteral("Press the button below to start a recording.")
                                                 : QStringLiteral("Press %1 or the button below to start a recording.").arg(activation),
                            view);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addSpacing(16);

    auto* record = new QPushButton(QStringLiteral("Start Recording"), view);
    record->setObjectName(QStringLiteral("recordButton"));
    record->setMinimumSize(160, 36);
    record->setDefault(true);
    QObject::connect(record, &QPushButton::clicked, record, [record] {
        appkit::ActionRouter::sendAction("recordMovie", nullptr, record, record->window());
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(record);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    view->resize(480, 300);
    return view;
}

QWidget* XRMoviesPlaceholderViewController::makeView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("moviesView"));
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(QStringLiteral("Your recordings appear here."), view);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    view->resize(940, 540);
    return view;
}
