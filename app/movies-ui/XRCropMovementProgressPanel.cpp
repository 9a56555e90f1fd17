#include "app/movies-ui/XRCropMovementProgressPanel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

XRCropMovementProgressPanel::XRCropMovementProgressPanel(QWidget* parent) : QDialog(parent), m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("XRCropMovementProgressPanel"));
    setWindowTitle(QStringLiteral("Calculating Crop Movement"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Calculating how the crop follows the cursor…"), this));
    layout->addWidget(m_bar);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    m_bar->setTextVisible(false);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &XRCropMovementProgressPanel::updateProgress);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_progress)
            m_progress->cancel();
        endSheet(0);
    });
    // Closing the sheet by its window is a Cancel too.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_handler) {
            if (m_progress)
                m_progress->cancel();
            endSheet(0);
        }
    });
}

void XRCropMovementProgressPanel::beginSheetModalForWindow(QWidget* window, std::function<void(int)> handler)
{
    m_handler = std::move(handler);
    if (window && parentWidget() != window)
        setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
    m_timer.start();
    updateProgress();
    open();
}

void XRCropMovementProgressPanel::endSheet(int returnCode)
{
    m_timer.stop();
    auto handler = std::exchange(m_handler, nullptr);
    hide();
    if (handler)
        handler(returnCode);
}

void XRCropMovementProgressPanel::updateProgress()
{
    if (m_progress) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(m_progress->fractionCompleted() * 1000));
    } else {
        m_bar->setRange(0, 0);
    }
}
