#include "app/recording-ui/XRDelayedStartIndicator.h"

#include "app/capture/session/XRRecordingController.h"
#include "appkit/X11FloatingWindow.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Assert.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kCornerRadius = 10;

// Dark, rounded and dragged by its background; a window manager's close leaves it, as only Cancel ends the wait.
class IndicatorWindow final : public QWidget
{
public:
    IndicatorWindow() : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QStringLiteral("Tessaro"));
        connect(&appkit::x11::CompositorWatch::shared(), &appkit::x11::CompositorWatch::compositingChanged, this,
                [this] { appkit::x11::updateRoundedOutline(this, kCornerRadius); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30, 235));
        painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        appkit::x11::updateRoundedOutline(this, kCornerRadius);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (event->spontaneous())
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
    }
};

}  // namespace

XRDelayedStartIndicator& XRDelayedStartIndicator::sharedInstance()
{
    static XRDelayedStartIndicator* indicator = new XRDelayedStartIndicator();
    return *indicator;
}

XRDelayedStartIndicator::XRDelayedStartIndicator()
    : m_cancel([] { XRRecordingController::sharedInstance().stopRecording(); }),
      m_clock([] { return QDateTime::currentDateTime(); })
{
}

XRDelayedStartIndicator::~XRDelayedStartIndicator()
{
    delete m_window;
}

std::optional<QString> XRDelayedStartIndicator::textForReason(std::int64_t code, const QDateTime& startAt,
                                                              const QDateTime& now, const QLocale& locale)
{
    switch (code) {
    case WaitingForScreenChange:
        return QStringLiteral("The screen recording will start after the screen resolution changes.");
    case WaitingForDelay:
        return QStringLiteral("The screen recording will start in a moment.");
    case WaitingForScheduledDate:
        if (now.secsTo(startAt) < 86'400)
            return QStringLiteral("The screen recording will start at %1").arg(locale.toString(startAt.time(), QLocale::ShortFormat));
        return QStringLiteral("The screen recording will start %1")
            .arg(locale.toString(startAt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                 + locale.toString(startAt.time(), QLocale::ShortFormat));
    case WaitingForRemote:
        return QStringLiteral("The screen recording will start when the Tessaro Remote app starts it.");
    default:
        return std::nullopt;
    }
}

void XRDelayedStartIndicator::loadWindow()
{
    if (m_window)
        return;
    auto* window = new IndicatorWindow();
    m_window = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(12);
    m_textField = new QLabel(window);
    m_textField->setWordWrap(true);
    m_textField->setAlignment(Qt::AlignCenter);
    m_textField->setStyleSheet(QStringLiteral("color: white;"));
    m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_textField);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancelButton->setAutoDefault(true);
    m_cancelButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelRecording(); });
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    window->setFixedWidth(360);
}

QString XRDelayedStartIndicator::text() const
{
    return m_textField ? m_textField->text() : QString();
}

void XRDelayedStartIndicator::showWindow()
{
    if (m_waitingFor == 0)
        platform::assertionFailure("-[XRDelayedStartIndicator showWindow:]", __FILE__, __LINE__, "false");
    loadWindow();
    if (const std::optional<QString> text = textForReason(m_waitingFor, m_startRecordingAt, m_clock()))
        m_textField->setText(*text);
    m_window->setFixedHeight(m_window->layout()->heightForWidth(m_window->width()) > 0
                                 ? m_window->layout()->heightForWidth(m_window->width())
                                 : m_window->sizeHint().height());
    if (QScreen* screen = appkit::screenWithMenubar()) {
        const QRect area = screen->geometry();
        m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void XRDelayedStartIndicator::hideWindow()
{
    if (m_window)
        m_window->hide();
}

void XRDelayedStartIndicator::cancelRecording()
{
    if (m_cancel)
        m_cancel();
}
