#include "app/shell/progress/XRProgressPanel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

XRProgressPanel* XRProgressPanel::progressPanelWithTitle(const QString& title)
{
    return new XRProgressPanel(title);
}

XRProgressPanel::XRProgressPanel(const QString& title, QWidget* parent)
    : QDialog(parent),
      m_titleField(new QLabel(this)),
      m_statusField(new QLabel(this)),
      m_progressIndicator(new QProgressBar(this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("XRProgressPanel"));
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_statusField->setObjectName(QStringLiteral("statusField"));
    m_statusField->setMinimumHeight(m_statusField->fontMetrics().lineSpacing() * 2);
    m_statusField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_progressIndicator->setRange(0, kBarSteps);
    m_progressIndicator->setValue(0);
    m_progressIndicator->setTextVisible(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_titleField);
    layout->addWidget(m_progressIndicator);
    layout->addWidget(m_statusField);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    setTitle(title);
}

XRProgressPanel::~XRProgressPanel() = default;

QString XRProgressPanel::title() const
{
    return m_titleField->text();
}

void XRProgressPanel::setTitle(const QString& title)
{
    m_titleField->setText(title);
    setWindowTitle(title);
}

QString XRProgressPanel::status() const
{
    return m_statusField->text();
}

void XRProgressPanel::setStatus(const QString& status)
{
    m_statusField->setText(status);
}

void XRProgressPanel::setMaxValue(double value)
{
    // A blocking queued call to one's own thread would wait for ever.
    if (QThread::currentThread() == thread()) {
        applyMaxValue(value);
        return;
    }
    QMetaObject::invokeMethod(this, [this, value] { applyMaxValue(value); }, Qt::BlockingQueuedConnection);
}

void XRProgressPanel::setDoubleValue(double value)
{
    if (QThread::currentThread() == thread()) {
        applyDoubleValue(value);
        return;
    }
    QMetaObject::invokeMethod(this, [this, value] { applyDoubleValue(value); }, Qt::BlockingQueuedConnection);
}

void XRProgressPanel::incrementBy(double delta)
{
    applyDoubleValue(m_doubleValue + delta);
}

void XRProgressPanel::applyMaxValue(double value)
{
    m_maxValue = value;
    updateBar();
}

void XRProgressPanel::applyDoubleValue(double value)
{
    m_doubleValue = value;
    updateBar();
}

void XRProgressPanel::updateBar()
{
    double fraction = m_maxValue > 0 ? m_doubleValue / m_maxValue : 0.0;
    if (!std::isfinite(fraction))
        fraction = 0.0;
    m_progressIndicator->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps)));
}

void XRProgressPanel::beginSheetModalForWindow(QWidget* window, DidEndHandler didEnd)
{
    m_didEnd = std::move(didEnd);
    m_sheetShown = true;
    if (window) {
        setParent(window->window(), Qt::Sheet | Qt::Dialog);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    show();
}

void XRProgressPanel::endSheet(int returnCode)
{
    if (!m_sheetShown)
        return;
    m_sheetShown = false;
    hide();
    DidEndHandler didEnd = std::move(m_didEnd);
    m_didEnd = nullptr;
    if (didEnd)
        didEnd(this, returnCode);
    deleteLater();
}

void XRProgressPanel::reject()
{
    // Escape and the window's close button are the Cancel button.
    if (m_sheetShown)
        cancel();
    else
        QDialog::reject();
}
