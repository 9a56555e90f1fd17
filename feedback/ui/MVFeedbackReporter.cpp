#include "feedback/ui/MVFeedbackReporter.h"

#include "appkit/WorkspaceAdditions.h"
#include "feedback/MVFeedbackReportSubmitter.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDateOfLastSubmissionKey = QStringLiteral("MVFeedbackDateOfLastSubmission");
const QString kDateOfLastCrashCheckKey = QStringLiteral("MVFeedbackDateOfLastCrashCheckDate");
const QString kShouldSubmitCrashesKey = QStringLiteral("MVFeedbackShouldSubmitCrashes");
const QString kShouldSubmitLogsKey = QStringLiteral("MVFeedbackShouldSubmitLogs");
const QString kUserEmailKey = QStringLiteral("MVFeedbackUserEmailAddress");
const QString kLogFileName = QStringLiteral("Report.txt");

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

// The framework's own texts.
QString localized(const char* key)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("FeedbackReportTitle"), QStringLiteral("Send Feedback about %1")},
        {QStringLiteral("FeedbackReportMessage"),
         QStringLiteral("Tell us what you think of %1: problems, ideas and praise are all welcome.")},
        {QStringLiteral("CrashReportTitle"), QStringLiteral("%1 quit unexpectedly")},
        {QStringLiteral("CrashReportMessage"),
         QStringLiteral("A crash report was made. Sending it to %1 helps fix the problem. It holds the crash log and "
                        "a description of this computer; Show Log shows all of it.")},
        {QStringLiteral("Send"), QStringLiteral("Send")},
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("DontSend"), QStringLiteral("Don\u2019t Send")},
        {QStringLiteral("ShowLog"), QStringLiteral("Show Log")},
        {QStringLiteral("SubmitLogs"), QStringLiteral("Include recent messages and the previous log")},
        {QStringLiteral("Email"), QStringLiteral("Your e-mail address:")},
        {QStringLiteral("EmailPlaceholder"), QStringLiteral("Optional, so that we can reply")},
        {QStringLiteral("Comments"), QStringLiteral("Comments:")},
        {QStringLiteral("CommentsPlaceholder"), QStringLiteral("Your comments")},
        {QStringLiteral("CrashCommentsPlaceholder"), QStringLiteral("It crashed when...")},
        {QStringLiteral("DefaultCompanyName"), QStringLiteral("Morvane")},
        {QStringLiteral("IndicatorText"), QStringLiteral("Reply to me")},
    };
    return texts.value(QLatin1String(key));
}

// The "bomb": a round dark bomb with a lit fuse.
QPixmap bombImage(qreal scale)
{
    const int side = 64;
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient body(QPointF(24, 30), 30, QPointF(20, 26));
    body.setColorAt(0, QColor(0x6a, 0x6f, 0x78));
    body.setColorAt(1, QColor(0x1c, 0x1e, 0x22));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(QPointF(28, 38), 22, 22);
    painter.setBrush(QColor(0x2c, 0x2f, 0x34));
    painter.drawRoundedRect(QRectF(34, 12, 12, 10).translated(-2, 2), 2, 2);
    QPainterPath fuse(QPointF(40, 14));
    fuse.cubicTo(QPointF(44, 4), QPointF(52, 10), QPointF(54, 6));
    painter.setPen(QPen(QColor(0x9a, 0x7b, 0x4f), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(fuse);
    QRadialGradient spark(QPointF(55, 6), 7);
    spark.setColorAt(0, QColor(0xff, 0xf3, 0xb0));
    spark.setColorAt(0.5, QColor(0xff, 0xa5, 0x1f));
    spark.setColorAt(1, QColor(0xff, 0x50, 0x00, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(spark);
    painter.drawEllipse(QPointF(55, 6), 7, 7);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawEllipse(QPointF(20, 30), 6, 4);
    return pixmap;
}

// The "HoveringIndicator": a bubble whose point, at its left middle, touches the e-mail field.
constexpr QSize kIndicatorSize(124, 66);

QPainterPath indicatorShape()
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(16, 20, 106, 26), 13, 13);
    QPainterPath point;
    point.moveTo(2, 33);
    point.lineTo(20, 25);
    point.lineTo(20, 41);
    point.closeSubpath();
    return bubble.united(point);
}

QPixmap indicatorImage(qreal scale)
{
    QPixmap pixmap(kIndicatorSize * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x7b, 0xf6));
    painter.drawPath(indicatorShape());
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(22, 20, 98, 26), Qt::AlignCenter, localized("IndicatorText"));
    return pixmap;
}

// The window Later leaves by its close button and Escape.
class FeedbackDialog : public QDialog
{
public:
    std::function<void()> onLater;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (isVisible() && onLater) {
            event->ignore();
            onLater();
            return;
        }
        QDialog::closeEvent(event);
    }
    void reject() override
    {
        if (onLater)
            onLater();
    }
};

std::mutex g_openerMutex;
std::function<bool(const QUrl&)> g_logOpener;

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t done = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

}  // namespace

MVFeedbackReporter::MVFeedbackReporter()
{
    registerDefaultsOnFirstUse();
}

MVFeedbackReporter::~MVFeedbackReporter()
{
    delete m_indicator;
    delete m_window;
}

MVFeedbackReporter* MVFeedbackReporter::sharedReporter()
{
    static MVFeedbackReporter* shared = new MVFeedbackReporter;
    return shared;
}

void MVFeedbackReporter::registerDefaultsOnFirstUse()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::UserDefaultsStore& store = defaults();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (!store.valueForKey(kDateOfLastSubmissionKey).isValid())
            store.setValue(kDateOfLastSubmissionKey, now);
        if (!store.valueForKey(kDateOfLastCrashCheckKey).isValid()) {
            const QString executable = MVFeedbackReport::executableName(platform::mainBundleInfo());
            if (!executable.isEmpty())
                store.setValue(kDateOfLastCrashCheckKey, QVariantMap{{executable, now}});
        }
        if (!store.valueForKey(kShouldSubmitCrashesKey).isValid())
            store.setValue(kShouldSubmitCrashesKey, true);
    });
}

QString MVFeedbackReporter::companyName()
{
    const QString name = platform::mainBundleInfoValue(QStringLiteral("MVFeedbackCompanyName")).toString();
    return name.isEmpty() ? localized("DefaultCompanyName") : name;
}

MVFeedbackReport::Fields MVFeedbackReporter::fieldsToSend(const MVFeedbackReport& report)
{
    if (defaults().boolForKey(kShouldSubmitLogsKey))
        return report.dictionary();
    MVFeedbackReport withoutLogs = report;
    withoutLogs.setConsoleLog(QString());
    withoutLogs.setAdditionalCrashInfo(QString());
    return withoutLogs.dictionary();
}

QString MVFeedbackReporter::textOfFields(const MVFeedbackReport::Fields& fields)
{
    QString text;
    for (const auto& [key, value] : fields)
        text += key + QStringLiteral(":\n") + value + QStringLiteral("\n\n");
    return text;
}

void MVFeedbackReporter::setLogOpener(std::function<bool(const QUrl&)> opener)
{
    std::lock_guard lock(g_openerMutex);
    g_logOpener = std::move(opener);
}

QString MVFeedbackReporter::logFolder()
{
    static const QString folder = [] {
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (base.isEmpty() || !QFileInfo(base).isDir())
            base = QDir::tempPath();
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/tessaro-report-XXXXXX"));
        // mkdtemp makes it 0700: only we can read what a report holds, and nobody can plant a link in it.
        if (!::mkdtemp(pattern.data()))
            return QString();
        return QFile::decodeName(pattern);
    }();
    return folder;
}

bool MVFeedbackReporter::beginModalForWindow(QWidget* parent, std::shared_ptr<MVFeedbackReport> report)
{
    if (m_isWindowDisplayed)
        return false;
    if (m_delegate && report)
        m_delegate->willDisplayFeedbackReport(*report, *this);
    m_report = report;
    if (report && m_delegate && !m_delegate->shouldDisplayFeedbackReport(*report)) {
        MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(report->applicationName());
        return false;
    }
    if (!report)
        return false;
    m_comments = report->comments();
    m_email = report->email();
    m_ending = Ending::None;
    loadWindow();

    const QString name = report->applicationName();
    if (report->type() == MVFeedbackReport::Feedback) {
        m_title->setText(localized("FeedbackReportTitle").arg(name));
        m_messageLabel->setText(!m_message.isEmpty() ? m_message : localized("FeedbackReportMessage").arg(name));
        m_commentsField->setPlaceholderText(localized("CommentsPlaceholder"));
    } else if (report->type() == MVFeedbackReport::Crash) {
        const QString shown = report->applicationDisplayName().isEmpty() ? name : report->applicationDisplayName();
        m_title->setText(localized("CrashReportTitle").arg(shown));
        m_messageLabel->setText(!m_message.isEmpty() ? m_message : localized("CrashReportMessage").arg(companyName()));
        m_mainImage->setPixmap(bombImage(m_window->devicePixelRatioF()));
        m_commentsField->setPlaceholderText(localized("CrashCommentsPlaceholder"));
    }
    m_window->setWindowTitle(m_title->text());
    m_emailField->setText(m_email);
    m_commentsField->setPlainText(m_comments);
    m_commentsField->setVisible(m_showComments);
    m_commentsLabel->setVisible(m_showComments);

    // What leaves is always shown: the log row stands for every crash and feedback report; the choice of the
    // recent messages only where there are some and the application lets the user decide.
    const bool hasMessages = !report->consoleLog().isEmpty() || !report->additionalCrashInfo().isEmpty();
    m_logRow->setVisible(report->type() == MVFeedbackReport::Crash || report->type() == MVFeedbackReport::Feedback);
    m_logsCheckBox->setVisible(m_displayLogPermission && hasMessages);
    m_logsCheckBox->setChecked(defaults().boolForKey(kShouldSubmitLogsKey));

    if (m_allowsDontSend) {
        m_dontSendButton->show();
        m_sendButton->setText(localized("Send"));
    } else {
        m_dontSendButton->hide();
        m_sendButton->setText(localized("OK"));
    }
    m_sendButton->setDefault(true);
    m_sendButton->setAutoDefault(true);

    m_window->adjustSize();
    m_isWindowDisplayed = true;
    if (!parent) {
        m_isShownAsSheet = false;
        m_window->setParent(nullptr, m_window->windowFlags());
        m_window->setWindowModality(Qt::ApplicationModal);
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        m_window->show();
        m_sendButton->setFocus();
        attachIndicator();
        displayIndicator();
        m_window->exec();
        return true;
    }
    m_isShownAsSheet = true;
    parent->window()->raise();
    m_window->setParent(parent->window(), m_window->windowFlags() | Qt::Sheet);
    m_window->setWindowModality(Qt::WindowModal);
    m_window->show();
    attachIndicator();
    displayIndicator();
    return true;
}

void MVFeedbackReporter::loadWindow()
{
    if (m_window)
        return;
    auto* dialog = new FeedbackDialog;
    dialog->onLater = [this] { later(); };
    dialog->installEventFilter(this);
    m_window = dialog;
    dialog->setObjectName(QStringLiteral("MVFeedbackWindow"));
    // The window keeps its light look and white ground whatever the desktop's theme, like an alert.
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);

    m_mainImage = new QLabel;
    m_mainImage->setFixedSize(64, 64);
    m_mainImage->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("titleField"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_title->setFont(titleFont);
    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("messageField"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setMinimumWidth(380);

    auto* emailLabel = new QLabel(localized("Email"));
    m_emailField = new QLineEdit;
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_emailField->setPlaceholderText(localized("EmailPlaceholder"));
    connect(m_emailField, &QLineEdit::textChanged, this, &MVFeedbackReporter::emailChanged);

    m_commentsLabel = new QLabel(localized("Comments"));
    m_commentsField = new QPlainTextEdit;
    m_commentsField->setObjectName(QStringLiteral("commentsField"));
    m_commentsField->setMinimumHeight(110);
    m_commentsField->document()->setDocumentMargin(4);
    connect(m_commentsField, &QPlainTextEdit::textChanged, this,
            [this] { m_comments = m_commentsField->toPlainText(); });

    m_logRow = new QWidget;
    auto* logLayout = new QHBoxLayout(m_logRow);
    logLayout->setContentsMargins(0, 0, 0, 0);
    m_logsCheckBox = new QCheckBox(localized("SubmitLogs"));
    m_logsCheckBox->setObjectName(QStringLiteral("submitLogsCheckBox"));
    connect(m_logsCheckBox, &QCheckBox::toggled, this,
            [](bool on) { defaults().setValue(kShouldSubmitLogsKey, on); });
    auto* showLogButton = new QPushButton(localized("ShowLog"));
    showLogButton->setObjectName(QStringLiteral("showLogButton"));
    showLogButton->setAutoDefault(false);
    connect(showLogButton, &QPushButton::clicked, this, [this] { showLog(); });
    logLayout->addWidget(m_logsCheckBox);
    logLayout->addStretch(1);
    logLayout->addWidget(showLogButton);

    m_sendButton = new QPushButton;
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_dontSendButton = new QPushButton(localized("DontSend"));
    m_dontSendButton->setObjectName(QStringLiteral("dontSendButton"));
    m_dontSendButton->setAutoDefault(false);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(m_dontSendButton, &QPushButton::clicked, this, [this] { cancel(); });

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    text->addWidget(m_title);
    text->addWidget(m_messageLabel);
    text->addSpacing(10);
    text->addWidget(emailLabel);
    text->addWidget(m_emailField);
    text->addSpacing(4);
    text->addWidget(m_commentsLabel);
    text->addWidget(m_commentsField, 1);
    text->addWidget(m_logRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_dontSendButton);
    buttons->addWidget(m_sendButton);
    text->addSpacing(6);
    text->addLayout(buttons);

    auto* top = new QHBoxLayout(dialog);
    top->setContentsMargins(20, 20, 20, 16);
    top->setSpacing(16);
    auto* imageColumn = new QVBoxLayout;
    imageColumn->addWidget(m_mainImage);
    imageColumn->addStretch(1);
    top->addLayout(imageColumn);
    top->addLayout(text, 1);

    // The hovering indicator: a frameless tool window of its own, so it can reach past the window's edge.
    m_indicator = new QLabel;
    m_indicator->setObjectName(QStringLiteral("HoveringIndicator"));
    m_indicator->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_indicator->setAttribute(Qt::WA_ShowWithoutActivating);
    m_indicator->setAttribute(Qt::WA_TranslucentBackground);
    m_indicator->setFixedSize(kIndicatorSize);
    const QPixmap image = indicatorImage(dialog->devicePixelRatioF());
    static_cast<QLabel*>(m_indicator.data())->setPixmap(image);
    // Without a compositing manager only the bubble's own shape shows.
    m_indicator->setMask(QRegion(indicatorShape().toFillPolygon().toPolygon()));
    m_indicatorFade = new QPropertyAnimation(m_indicator, "windowOpacity", this);
    m_indicatorFade->setDuration(200);
}

void MVFeedbackReporter::attachIndicator()
{
    if (!m_indicator || !m_window)
        return;
    if (m_indicator->parentWidget() != m_window) {
        m_indicator->setParent(m_window, m_indicator->windowFlags());
        m_indicator->setWindowOpacity(0.0);
    }
    placeIndicator();
}

bool MVFeedbackReporter::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager places and frames the window after it was shown, and the user may move it: the
    // indicator follows.
    if (watched == m_window && m_isWindowDisplayed
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeIndicator();
    return QObject::eventFilter(watched, event);
}

void MVFeedbackReporter::placeIndicator()
{
    if (!m_indicator || !m_emailField)
        return;
    // The field's right edge less 55 and its middle less 33, taken upwards from the bottom (y up): the bubble's
    // point rests on the field's right end.
    const QRect field(m_emailField->mapToGlobal(QPoint(0, 0)), m_emailField->size());
    const int bottomUpY = field.top() + field.height() / 2 + 33;
    m_indicator->move(field.right() + 1 - 55, bottomUpY - m_indicator->height());
}

void MVFeedbackReporter::displayIndicator()
{
    if (!m_indicator)
        return;
    m_indicator->show();
    m_indicator->raise();
    fadeIndicatorTo(m_email.isEmpty() ? 1.0 : 0.0);
}

void MVFeedbackReporter::detachIndicator()
{
    if (!m_indicator)
        return;
    m_indicatorFade->stop();
    m_indicator->hide();
}

void MVFeedbackReporter::fadeIndicatorTo(double opacity)
{
    m_indicatorTarget = opacity;
    m_indicatorFade->stop();
    m_indicatorFade->setStartValue(m_indicator->windowOpacity());
    m_indicatorFade->setEndValue(opacity);
    m_indicatorFade->start();
}

void MVFeedbackReporter::emailChanged(const QString& text)
{
    m_email = text;
    const double target = text.isEmpty() ? 1.0 : 0.0;
    if (m_indicator && m_indicatorTarget != target)
        fadeIndicatorTo(target);
}

bool MVFeedbackReporter::showLog()
{
    if (!m_report)
        return false;
    const QString folder = logFolder();
    if (folder.isEmpty())
        return false;
    MVFeedbackReport shown = *m_report;
    shown.setComments(m_comments);
    shown.setEmail(m_email);
    const QByteArray text = textOfFields(fieldsToSend(shown)).toUtf8();
    // Written beside its final name and renamed over it only once complete: a full disk or a kill leaves the
    // earlier file or none, never half a report.
    const QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + kLogFileName + QStringLiteral(".tmp"));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    const QString path = folder + QLatin1Char('/') + kLogFileName;
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    std::function<bool(const QUrl&)> opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = g_logOpener;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    return opener ? opener(url) : appkit::openURLInBackground(url);
}

void MVFeedbackReporter::send()
{
    sendReport();
    end(Ending::Sent);
}

void MVFeedbackReporter::cancel()
{
    end(Ending::NotSent);
    if (m_report)
        MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(m_report->applicationName());
}

void MVFeedbackReporter::later()
{
    end(Ending::Later);
}

void MVFeedbackReporter::sendReport()
{
    if (!m_report)
        return;
    m_report->setComments(m_comments);
    m_report->setEmail(m_email);
    const MVFeedbackReport::Fields fields = fieldsToSend(*m_report);
    if (!defaults().boolForKey(kShouldSubmitLogsKey)) {
        m_report->setConsoleLog(QString());
        m_report->setAdditionalCrashInfo(QString());
    }
    defaults().setValue(kDateOfLastSubmissionKey, QDateTime::currentDateTimeUtc());
    defaults().setValue(kUserEmailKey, m_email);
    MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(m_report->applicationName());
    if (!m_allowSending)
        return;
    if (m_delegate && !m_delegate->willSendFeedbackReport(*m_report))
        return;
    MVFeedbackReportSubmitter::submitFields(fields);
}

void MVFeedbackReporter::end(Ending ending)
{
    if (!m_isWindowDisplayed)
        return;
    m_isWindowDisplayed = false;
    m_ending = ending;
    detachIndicator();
    if (m_window) {
        if (m_isShownAsSheet)
            m_window->hide();
        else
            m_window->done(0);
    }
    emit ended(ending);
}
