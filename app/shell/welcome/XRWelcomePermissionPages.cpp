#include "app/shell/welcome/XRWelcomePermissionPages.h"

#include "app/shell/support/XRShortcutText.h"
#include "app/shell/welcome/XRWelcomeButton.h"

#include "app/capture/input/XRInputMonitor.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/compositing/sources/XRAVMovieFrameSource.h"
#include "platform/Log.h"
#include "platform/PixelBuffer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace welcome {

namespace {

PermissionSources g_sources;

qint64 deviceStatus(platform::CaptureMediaType type)
{
    const capture::CapturePermissionServices services = capture::capturePermissionServices();
    return services.authorizationStatus ? services.authorizationStatus(type) : capture::deviceAccessAuthorizationStatus(type);
}

}  // namespace

void setPermissionSources(PermissionSources sources)
{
    g_sources = std::move(sources);
}

const PermissionSources& permissionSources()
{
    return g_sources;
}

StatusLight::StatusLight(QWidget* parent) : QLabel(parent)
{
    setFixedSize(14, 14);
    setAvailable(false);
}

void StatusLight::setAvailable(bool available)
{
    m_available = available;
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(QSize(14, 14) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(available ? QColor(0x2f, 0xb3, 0x4a) : QColor(0xe0, 0x3e, 0x36));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.end();
    setPixmap(pixmap);
    setAccessibleName(available ? tr("Allowed") : tr("Not allowed"));
}

}  // namespace welcome

namespace {

qint64 screenState()
{
    const auto& sources = welcome::permissionSources();
    return sources.screen ? sources.screen() : capture::tessaro_authorizationStatusForScreen();
}

qint64 cameraState()
{
    const auto& sources = welcome::permissionSources();
    return sources.camera ? sources.camera() : welcome::deviceStatus(platform::CaptureMediaType::Video);
}

qint64 microphoneState()
{
    const auto& sources = welcome::permissionSources();
    return sources.microphone ? sources.microphone() : welcome::deviceStatus(platform::CaptureMediaType::Audio);
}

bool keyboardTrusted()
{
    const auto& sources = welcome::permissionSources();
    return sources.keyboard ? sources.keyboard() : XRInputMonitor::hasPermissionToMonitorEvents();
}

void showAlert(QWidget* page, const QString& message, const QString& informative)
{
    if (welcome::permissionSources().alert) {
        welcome::permissionSources().alert(page->window(), message, informative);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, message, message, QMessageBox::Ok, page->window());
    box->setInformativeText(informative);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

XRWelcomeButton* pageButton(const QString& title, QWidget* parent, bool primary)
{
    auto* button = new XRWelcomeButton(parent);
    button->setText(title);
    button->setMomentary(true);
    button->setCornerRadius(4);
    if (!primary) {
        button->setNormalColors({QColor(0x8a, 0x8a, 0x8a), QColor(0, 0, 0, 0), QColor(), QColor(0x1f, 0x6f, 0xeb)});
        button->setHighlightColors({QColor(0x8a, 0x8a, 0x8a), QColor(0x1f, 0x6f, 0xeb, 40), QColor(), QColor(0x1f, 0x6f, 0xeb)});
        button->setBorderWidth(1);
    }
    return button;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.6);
    else
        font.setPixelSize(int(font.pixelSize() * 1.6));
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* body(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Hides the button of a granted permission; the light follows the button.
void showState(qint64 state, XRWelcomeButton* button, welcome::StatusLight* light)
{
    if (state >= 0 && state <= 3)
        button->setVisible(state != capture::AuthorizationStatusAuthorized);
    light->setAvailable(button->isHidden());
}

}  // namespace

XRWelcomePermissionsViewController::XRWelcomePermissionsViewController(QWidget* parent)
    : QWidget(parent),
      m_screenButton(pageButton(tr("Allow\u2026"), this, false)),
      m_videoButton(pageButton(tr("Allow\u2026"), this, false)),
      m_audioButton(pageButton(tr("Allow\u2026"), this, false)),
      m_screenLight(new welcome::StatusLight(this)),
      m_cameraLight(new welcome::StatusLight(this)),
      m_audioLight(new welcome::StatusLight(this)),
      m_continueButton(pageButton(tr("Continue"), this, true))
{
    setObjectName(QStringLiteral("permissions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->addWidget(heading(tr("Recording needs your permission"), this));
    layout->addWidget(body(tr("Tessaro records only what you choose, and only while you record."), this));
    layout->addSpacing(14);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    const struct { welcome::StatusLight* light; const char* title; XRWelcomeButton* button; } rows[] = {
        {m_screenLight, "Screen recording", m_screenButton},
        {m_cameraLight, "Camera", m_videoButton},
        {m_audioLight, "Microphone", m_audioButton},
    };
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(rows[row].light, row, 0);
        grid->addWidget(new QLabel(tr(rows[row].title), this), row, 1);
        grid->addWidget(rows[row].button, row, 2, Qt::AlignRight);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_continueButton);
    layout->addLayout(bottom);
    connect(m_screenButton, &QAbstractButton::clicked, this, &XRWelcomePermissionsViewController::giveScreenPermission);
    connect(m_videoButton, &QAbstractButton::clicked, this, &XRWelcomePermissionsViewController::giveCameraPermission);
    connect(m_audioButton, &QAbstractButton::clicked, this, &XRWelcomePermissionsViewController::giveAudioPermission);
    connect(m_continueButton, &QAbstractButton::clicked, this, &XRWelcomePermissionsViewController::continueRequested);
}

bool XRWelcomePermissionsViewController::checkForPermissions()
{
    showState(screenState(), m_screenButton, m_screenLight);
    showState(microphoneState(), m_audioButton, m_audioLight);
    showState(cameraState(), m_videoButton, m_cameraLight);
    return m_screenButton->isHidden() && m_videoButton->isHidden() && m_audioButton->isHidden();
}

void XRWelcomePermissionsViewController::giveScreenPermission()
{
    if (screenState() == capture::AuthorizationStatusAuthorized)
        return;
    showAlert(this, tr("Give screen recording permission."),
              tr("When a recording starts, your desktop asks which screen or window Tessaro may record. Choose "
                 "one and allow it."));
}

void XRWelcomePermissionsViewController::giveCameraPermission()
{
    giveDevicePermission(true);
}

void XRWelcomePermissionsViewController::giveAudioPermission()
{
    giveDevicePermission(false);
}

void XRWelcomePermissionsViewController::giveDevicePermission(bool video)
{
    const qint64 state = video ? cameraState() : microphoneState();
    if (state == capture::AuthorizationStatusRestricted || state == capture::AuthorizationStatusDenied) {
        if (video)
            showAlert(this, tr("Give video device recording permission."),
                      tr("Tessaro cannot open your camera. Your user needs access to the camera's device (on most "
                         "systems, membership of the \u201cvideo\u201d group), and no other program may hold it."));
        else
            showAlert(this, tr("Give audio recording permission."),
                      tr("Tessaro cannot reach the sound server. Check that the sound server runs for your user and "
                         "that a microphone is connected."));
        return;
    }
    if (state == capture::AuthorizationStatusNotDetermined) {
        const capture::CapturePermissionServices services = capture::capturePermissionServices();
        if (!services.requestAccess)
            return;
        QPointer<XRWelcomePermissionsViewController> self(this);
        services.requestAccess(video ? platform::CaptureMediaType::Video : platform::CaptureMediaType::Audio,
                               [self](bool) {
                                   QMetaObject::invokeMethod(qApp, [self] {
                                       if (self)
                                           self->checkForPermissions();
                                   }, Qt::QueuedConnection);
                               });
    }
}

XRWelcomeKeyboardPermissionsViewController::XRWelcomeKeyboardPermissionsViewController(QWidget* parent)
    : QWidget(parent),
      m_keyboardButton(pageButton(tr("Allow\u2026"), this, false)),
      m_keyboardLight(new welcome::StatusLight(this)),
      m_continueButton(pageButton(tr("Skip"), this, true)),
      m_playerView(new QLabel(this))
{
    setObjectName(QStringLiteral("keyboard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->addWidget(heading(tr("Show key presses in recordings"), this));
    layout->addWidget(body(tr("Tessaro can draw the keys you press into the movie, so viewers follow along."), this));
    m_playerView->setObjectName(QStringLiteral("playerView"));
    m_playerView->setFixedSize(480, 200);
    m_playerView->setAlignment(Qt::AlignCenter);
    layout->addSpacing(8);
    layout->addWidget(m_playerView, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->addWidget(m_keyboardLight);
    row->addWidget(new QLabel(tr("Key presses"), this), 1);
    row->addWidget(m_keyboardButton);
    layout->addLayout(row);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_continueButton);
    layout->addLayout(bottom);
    connect(m_keyboardButton, &QAbstractButton::clicked, this, &XRWelcomeKeyboardPermissionsViewController::giveKeyboardPermission);
    connect(m_continueButton, &QAbstractButton::clicked, this, &XRWelcomeKeyboardPermissionsViewController::continueRequested);

    m_playTimer.setInterval(1000 / 15);
    connect(&m_playTimer, &QTimer::timeout, this, &XRWelcomeKeyboardPermissionsViewController::showNextFrame);
    // The movie reader takes a file: the demo comes out of the resources once.
    static const QString demoPath = [] {
        auto* file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/tessaro-demo-XXXXXX.mp4"));
        QFile resource(QStringLiteral(":/PLWelcomeKeyboardDemo.mp4"));
        if (!file->open() || !resource.open(QIODevice::ReadOnly))
            return QString();
        file->write(resource.readAll());
        file->flush();
        return file->fileName();
    }();
    m_demoPath = demoPath;
}

XRWelcomeKeyboardPermissionsViewController::~XRWelcomeKeyboardPermissionsViewController() = default;

bool XRWelcomeKeyboardPermissionsViewController::checkForPermissions()
{
    const bool trusted = keyboardTrusted();
    m_keyboardButton->setVisible(!trusted);
    m_keyboardLight->setAvailable(trusted);
    m_continueButton->setText(trusted ? tr("Continue") : tr("Skip"));
    return trusted;
}

void XRWelcomeKeyboardPermissionsViewController::giveKeyboardPermission()
{
    showAlert(this, tr("Give permission to show key presses."),
              tr("Tessaro sees key presses in X11 sessions. In a Wayland session no program may watch the keyboard: "
                 "to show key presses, log in to an X11 session (often called \u201con Xorg\u201d on the login "
                 "screen)."));
}

void XRWelcomeKeyboardPermissionsViewController::setVisibleInWelcome(bool visible)
{
    m_isVisible = visible;
    if (visible) {
        checkForPermissions();
        startDemo();
    } else {
        m_playTimer.stop();
        m_demo.reset();
    }
}

void XRWelcomeKeyboardPermissionsViewController::startDemo()
{
    platform::Error error;
    m_demo = XRAVMovieFrameSource::create(m_demoPath, 0, platform::PixelFormat::BGRA32, &error);
    if (!m_demo) {
        MVLogString(kMVLogLevelWarning, QStringLiteral("The key-press demo cannot be played: %1").arg(error.description()));
        return;
    }
    ++m_demoStarts;
    m_demoClock = std::make_unique<QElapsedTimer>();
    m_demoClock->start();
    showNextFrame();
    m_playTimer.start();
}

void XRWelcomeKeyboardPermissionsViewController::showNextFrame()
{
    if (!m_demo)
        return;
    const double seconds = m_demoClock->elapsed() / 1000.0;
    if (m_demo->duration() > 0 && seconds >= m_demo->duration()) {
        // The reader goes forward only: from the beginning is a new reader.
        m_playTimer.stop();
        startDemo();
        return;
    }
    const platform::PixelBufferRef frame = m_demo->frameAtTime(seconds);
    if (!frame)
        return;
    frame->lockBaseAddress(platform::kPixelBufferLockReadOnly);
    const QImage image(frame->baseAddress(), frame->width(), frame->height(), int(frame->bytesPerRow()),
                       QImage::Format_ARGB32);
    m_playerView->setPixmap(QPixmap::fromImage(image.scaled(m_playerView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    frame->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
}

XRWelcomeFinishedViewController::XRWelcomeFinishedViewController(QWidget* parent)
    : QWidget(parent), m_takeTour(pageButton(tr("Take the Tour"), this, false)), m_done(pageButton(tr("Done"), this, true))
{
    setObjectName(QStringLiteral("finished"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->addStretch();
    auto* title = heading(tr("You are all set"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    const QString activation = shortcutTextForDefaultsKey(QStringLiteral("activationShortcut"));
    auto* text = body(activation.isEmpty()
                          ? tr("Start a recording from the main window at any time, or take a short tour first.")
                          : tr("Press %1 at any time to start a recording, or take a short tour first.").arg(activation),
                      this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_takeTour);
    bottom->addSpacing(10);
    bottom->addWidget(m_done);
    bottom->addStretch();
    layout->addLayout(bottom);
    connect(m_takeTour, &QAbstractButton::clicked, this, &XRWelcomeFinishedViewController::takeTourRequested);
    connect(m_done, &QAbstractButton::clicked, this, &XRWelcomeFinishedViewController::doneRequested);
}
