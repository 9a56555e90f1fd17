#include "app/media-ui/XRCameraPreviewViewController.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/media/camera/XRAVCameraPreviewer.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/phone/XRRemoteCameraPreviewer.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/MVDispatchHelpers.h"
#include "platform/Log.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kChosenCameraDevice = QStringLiteral("chosenCameraDevice");

std::mutex& servicesMutex()
{
    static std::mutex mutex;
    return mutex;
}

XRCameraPreviewViewController::Services& sharedServices()
{
    static XRCameraPreviewViewController::Services services;
    return services;
}

// The engine's view of the preview: the shared controller, which lives as long as the process.
class PreviewSink final : public XRCameraPreviewSink
{
public:
    explicit PreviewSink(XRCameraPreviewViewController* controller) : m_controller(controller) {}
    bool isDisplayedInFloatingWindow() const override { return m_controller->isDisplayedInFloatingWindow(); }
    void displayPicture(const QImage& picture, std::uint64_t hostTime) override
    {
        m_controller->displaySampleBuffer(picture, hostTime);
    }
    void stopRunning() override { m_controller->stopRunning(); }
    void startRunningObservingDefault() override { m_controller->startRunningObservingDefault(); }

private:
    XRCameraPreviewViewController* m_controller;
};

}  // namespace

void XRCameraPreviewViewController::setServices(Services services)
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    sharedServices() = std::move(services);
}

XRCameraPreviewViewController& XRCameraPreviewViewController::shared()
{
    static XRCameraPreviewViewController* controller = [] {
        auto* made = new XRCameraPreviewViewController();
        XRCameraPreviewSink::setShared(std::make_shared<PreviewSink>(made));
        return made;
    }();
    return *controller;
}

XRCameraPreviewViewController::XRCameraPreviewViewController() : QWidget(nullptr)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(100, 75);
    resize(320, 180);
    m_closeButton = new QPushButton(QStringLiteral("×"), this);
    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->move(4, 4);
    m_closeButton->hide();
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeFloatingWindow(); });

    // A small window above every other window, kept out of the task bar.
    m_floatingWindow = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    m_floatingWindow->setWindowTitle(QStringLiteral("Camera"));
    auto* layout = new QVBoxLayout(m_floatingWindow);
    layout->setContentsMargins(0, 0, 0, 0);
}

XRCameraPreviewViewController::~XRCameraPreviewViewController()
{
    stopRunning();
}

void XRCameraPreviewViewController::startRunningObservingDefault()
{
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC startRunningObservingDefault");
    if (isRunning() && m_observingDefault) {
        MVLog(kMVLogLevelInfo, "XRCameraPreviewVC startRunningObservingDefault -- already observing, bailing");
        return;
    }
    if (isRunning()) {
        MVLog(kMVLogLevelInfo, "XRCameraPreviewVC startRunningObservingDefault -- already running, stopping first.");
        stopRunning();
    }
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    m_defaultObserver = defaults.addObserverForKey(kChosenCameraDevice, [this](const QString&, const QVariant& value) {
        const QString uid = platform::UserDefaultsStore::stringValue(value);
        auto restart = [this, uid] {
            if (!m_observingDefault)
                return;
            MVLog(kMVLogLevelInfo, "XRCameraPreviewVC chosen camera changing...");
            if (m_previewer) {
                m_previewer->stopRunning();
                m_previewer->setDelegate(nullptr);
                m_previewer.reset();
            }
            startRunningForDeviceInternal(uid);
            MVLog(kMVLogLevelInfo, "XRCameraPreviewVC chosen camera changed.");
        };
        if (QThread::currentThread() == thread())
            restart();
        else
            QMetaObject::invokeMethod(this, restart, Qt::QueuedConnection);
    });
    m_observingDefault = true;
    startRunningForDeviceInternal(defaults.stringForKey(kChosenCameraDevice));
}

void XRCameraPreviewViewController::startRunningForDevice(const QString& uid)
{
    if (isRunning())
        stopRunning();
    stopObservingDefault();
    startRunningForDeviceInternal(uid);
}

void XRCameraPreviewViewController::startRunningForDeviceInternal(const QString& uid)
{
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC _startRunningForDevice: %s", uid.toUtf8().constData());
    clear();
    if (uid.isEmpty()) {
        showError(QStringLiteral("No Device"));
        return;
    }
    hideError();
    Services services;
    {
        std::lock_guard<std::mutex> lock(servicesMutex());
        services = sharedServices();
    }
    if (uid == RemoteConnectedCameraDeviceID) {
        m_previewer = services.makeRemotePreviewer ? services.makeRemotePreviewer()
                                                   : std::make_unique<XRRemoteCameraPreviewer>();
    } else {
        m_previewer = services.makeLocalPreviewer ? services.makeLocalPreviewer()
                                                  : std::make_unique<XRAVCameraPreviewer>();
    }
    if (!m_previewer)
        return;
    m_previewer->setDelegate(this);
    m_previewer->startRunning();
}

void XRCameraPreviewViewController::stopObservingDefault()
{
    if (!m_observingDefault)
        return;
    platform::UserDefaultsStore::standard().removeObserver(m_defaultObserver);
    m_observingDefault = false;
}

void XRCameraPreviewViewController::stopRunning()
{
    MVLog(kMVLogLevelInfo, isRunning() ? "XRCameraPreviewVC stopRunning" : "XRCameraPreviewVC stopRunning -- (but isn't running)");
    stopObservingDefault();
    if (m_previewer) {
        m_previewer->stopRunning();
        m_previewer->setDelegate(nullptr);
        m_previewer.reset();
    }
    clear();
}

void XRCameraPreviewViewController::displayInFloatingWindow()
{
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC displayInFloatingWindow");
    m_closeButton->show();
    m_closeButton->raise();
    m_floatingWindow->layout()->addWidget(this);
    m_floatingWindow->resize(size());
    m_floating = true;
    resizeWindowToFit();
    m_hasResizedWindowToFit = false;
    m_floatingWindow->show();
    m_floatingWindow->raise();
    m_floatingWindow->activateWindow();
}

void XRCameraPreviewViewController::closeFloatingWindow()
{
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC closeFloatingWindow");
    m_floating = false;
    m_floatingWindow->hide();
    m_floatingWindow->layout()->removeWidget(this);
    setParent(nullptr);
    stopRunning();
    m_closeButton->hide();
}

void XRCameraPreviewViewController::willDisplayInPopover()
{
    if (isDisplayedInFloatingWindow())
        closeFloatingWindow();
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC willDisplayInPopover");
    m_hasResizedWindowToFit = false;
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    m_videoDimensions = QSize(0, 0);
}

void XRCameraPreviewViewController::displaySampleBuffer(const QImage& picture, std::uint64_t hostTime)
{
    static std::atomic<double> lastLog{0};
    __AllowOnceEvery([&] {
        MVLog(kMVLogLevelDetail, "XRCameraPreviewVC displaySampleBuffer hostTime: %f, current host time %f",
              XRConvertHostTimeToSeconds(hostTime), XRCurrentHostSeconds());
    }, &lastLog, 1.0);
    if (picture.isNull())
        return;
    bool resize = false;
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_picture = picture;
        if (picture.size() != m_videoDimensions) {
            m_videoDimensions = picture.size();
            m_hasResizedWindowToFit = false;
        }
        resize = !m_hasResizedWindowToFit.load() && isDisplayedInFloatingWindow();
    }
    if (resize)
        resizeWindowToFit();
    schedulePaint();
}

void XRCameraPreviewViewController::schedulePaint()
{
    // One repaint in flight at a time, however fast frames come.
    if (m_paintPending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_paintPending = false;
        update();
    }, Qt::QueuedConnection);
}

QSize XRCameraPreviewViewController::fittedSize(QSize video)
{
    const int w = video.width();
    const int h = video.height();
    if (w <= 0 || h <= 0)
        return {};
    const QSize limits = w == h ? QSize(200, 200) : w > h ? QSize(320, 180) : QSize(140, 240);
    const double aspect = double(w) / double(h);
    double width = w;
    double height = h;
    if (width > limits.width()) {
        width = limits.width();
        height = std::floor(limits.width() / aspect);
    }
    if (limits.height() < height) {
        height = limits.height();
        width = std::floor(aspect * limits.height());
    }
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

void XRCameraPreviewViewController::resizeWindowToFit()
{
    const QSize video = videoDimensions();
    if (video.isEmpty())
        return;
    m_hasResizedWindowToFit = true;
    auto fit = [this, video] {
        const QSize fitted = fittedSize(video);
        if (size() == fitted)
            return;
        resize(fitted);
        if (isDisplayedInFloatingWindow())
            m_floatingWindow->resize(fitted);
    };
    if (QThread::currentThread() == thread())
        fit();
    else
        QMetaObject::invokeMethod(this, fit, Qt::QueuedConnection);
}

void XRCameraPreviewViewController::showError(const QString& message)
{
    MVLog(kMVLogLevelError, "XRCameraPreviewVC showError: %s", message.toUtf8().constData());
    clear();
    m_errorText = message;
    update();
}

void XRCameraPreviewViewController::hideError()
{
    m_errorText.clear();
    update();
}

void XRCameraPreviewViewController::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        m_picture = QImage();
    }
    update();
}

QString XRCameraPreviewViewController::errorText() const
{
    return m_errorText;
}

QImage XRCameraPreviewViewController::currentPicture() const
{
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    return m_picture;
}

QSize XRCameraPreviewViewController::videoDimensions() const
{
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    return m_videoDimensions;
}

void XRCameraPreviewViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage picture = currentPicture();
    if (!picture.isNull()) {
        QSize scaled = picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    }
    if (!m_errorText.isEmpty()) {
        QFont font = painter.font();
        font.setPointSize(11);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const int textWidth = std::max(1, width() - 40);
        const QRect measured = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 10000),
                                                               Qt::AlignHCenter | Qt::TextWordWrap, m_errorText);
        const int textHeight = measured.height();
        const int y = int(std::floor(height() / 2.0 - textHeight / 2.0));
        painter.drawText(QRect(20, y, textWidth, textHeight), Qt::AlignHCenter | Qt::TextWordWrap, m_errorText);
    }
}

void XRCameraPreviewViewController::cameraDidEncounterError(const QString& message)
{
    QMetaObject::invokeMethod(this, [this, message] { showError(message); }, Qt::QueuedConnection);
}

void XRCameraPreviewViewController::cameraDidSendSampleBuffer(const QImage& picture, std::uint64_t hostTime)
{
    displaySampleBuffer(picture, hostTime);
}

void XRCameraPreviewViewController::remoteCameraDidConnect()
{
    MVLog(kMVLogLevelInfo, "XRCameraPreviewVC remoteCameraDidConnect");
}

void XRCameraPreviewViewController::remoteCameraDidDisconnect()
{
    QMetaObject::invokeMethod(this, [this] { clear(); }, Qt::QueuedConnection);
}
