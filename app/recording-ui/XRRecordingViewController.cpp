#include "app/recording-ui/XRRecordingViewController.h"

#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "app/capture/input/XRInputMonitor.h"
#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/media-ui/XRCameraPreviewViewController.h"
#include "app/media-ui/XRSystemAudioPanel.h"
#include "app/media/devices/AudioSystem.h"
#include "app/media/loopback/XRSystemAudio.h"
#include "app/media/phone/RemoteCameraDeviceManager.h"
#include "app/pixels/XRDesktopHidingColor.h"
#include "app/recording-ui/XRMicrophoneOptionsViewController.h"
#include "app/recording-ui/XRRecordApplicationsListViewController.h"
#include "app/recording-ui/XRRecordingPaneViews.h"
#include "app/recording-ui/XRRunningApplications.h"
#include "appkit/ActionRouter.h"
#include "appkit/MVNSSegmentedControl.h"
#include "appkit/MVProgressSpinner.h"
#include "foundation/AppearanceAdditions.h"
#include "platform/CaptureDeviceNotices.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

platform::UserDefaultsStore& defaults() { return platform::UserDefaultsStore::standard(); }

const QString kRecordSystemAudio = QStringLiteral("recordSystemAudio");
const QString kRecordMicrophoneInput = QStringLiteral("recordMicrophoneInput");
const QString kChosenMicrophoneDevice = QStringLiteral("chosenMicrophoneDevice");
const QString kChosenMicrophoneDeviceName = QStringLiteral("chosenMicrophoneDeviceName");
const QString kRecordCameraInput = QStringLiteral("recordCameraInput");
const QString kChosenCameraDevice = QStringLiteral("chosenCameraDevice");
const QString kChosenCameraDeviceName = QStringLiteral("chosenCameraDeviceName");
const QString kShowCameraBounds = QStringLiteral("showCameraBounds");
const QString kCameraMode = QStringLiteral("cameraMode");
const QString kOverrideShowMouseCursor = QStringLiteral("overrideShowMouseCursorInRecording");
const QString kAllowTranslucentAppearance = QStringLiteral("allowTranslucentAppearance");
const QString kWarnAboutAppAudioOutputChange = QStringLiteral("warnAboutAppAudioOutputChange");
const QString kRecordApplicationsMode = QStringLiteral("recordApplicationsMode");
const QString kRecordApplicationsList = QStringLiteral("recordApplicationsList");
const QString kHideDesktop = QStringLiteral("hideDesktop");
const QString kHideDesktopWith = QStringLiteral("hideDesktopWith");
const QString kDesktopHidingImage = QStringLiteral("desktopHidingImage");
const QString kDesktopHidingColor = QStringLiteral("desktopHidingColor");
const QString kCaptureRate = QStringLiteral("captureRate");
const QString kSupportPageURL = QStringLiteral("supportPageURL");
const QString kDefaultSupportPage = QStringLiteral("https://tessaro.org/support/tessaro");
// Posted by the URL scheme and the intents after they changed the chosen devices.
const QString kChosenDevicesChanged = QStringLiteral("XRSomethingDidChangeChosenRecordingDevicesNotificationName");
const QString kAppearanceChanged = QStringLiteral("NSApplicationEffectiveAppearanceDidChangeNotificationName");
const QString kDockIdentifier = QStringLiteral("com.apple.dock");

XRRecordingViewController::Services& services()
{
    static XRRecordingViewController::Services installed = XRRecordingViewController::defaultServices();
    return installed;
}

// The devices the recording controller will look for: its services', else the platform's.
std::vector<platform::CaptureDevice> devicesOf(platform::CaptureMediaType type)
{
    if (const auto devices = captureDeviceServices().devices)
        return devices(type);
    return type == platform::CaptureMediaType::Video ? platform::videoCaptureDevices() : platform::audioCaptureDevices();
}

std::int64_t authorizationStatus(platform::CaptureMediaType type)
{
    if (const auto status = capture::capturePermissionServices().authorizationStatus)
        return status(type);
    return capture::deviceAccessAuthorizationStatus(type);
}

void requestAccess(platform::CaptureMediaType type, std::function<void(bool)> answer)
{
    if (const auto request = capture::capturePermissionServices().requestAccess)
        request(type, std::move(answer));
    else
        answer(capture::deviceAccessAuthorizationStatus(type) == capture::AuthorizationStatusAuthorized);
}

int tagAt(const QComboBox* popup, int index) { return index < 0 ? -1 : popup->itemData(index).toInt(); }

}  // namespace

// One user action's writes: the first failure is presented once when the action ends, and the controls then
// show what the store holds.
class XRRecordingViewController::Writes
{
public:
    explicit Writes(XRRecordingViewController* pane) : m_pane(pane) { ++m_pane->m_writeDepth; }
    ~Writes()
    {
        if (--m_pane->m_writeDepth == 0 && m_pane->m_writeFailed)
            m_pane->presentWriteFailure();
    }

private:
    XRRecordingViewController* m_pane;
};

void XRRecordingViewController::setServices(Services installed) { services() = std::move(installed); }

XRRecordingViewController::Services XRRecordingViewController::defaultServices()
{
    Services s;
    s.showAlert = [](QWidget* window, const QString& message, const QString& information, bool modal) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tessaro"), message, QMessageBox::Ok, window);
        box->setInformativeText(information);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (modal)
            box->exec();
        else
            box->open();
    };
    s.presentError = [](QWidget* window, const platform::Error& error) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tessaro"),
                                    QStringLiteral("Your choice could not be saved."), QMessageBox::Ok, window);
        box->setInformativeText(error.localizedDescription());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    s.showRecordingTips = [](QWidget* window, const QString& information, std::function<void(bool, bool)> done) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tessaro"),
                                    QStringLiteral("Some running applications require preference changes for their "
                                                   "audio to be recorded."),
                                    QMessageBox::NoButton, window);
        box->setInformativeText(information);
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        QPushButton* more = box->addButton(QStringLiteral("Tell Me More"), QMessageBox::HelpRole);
        box->setCheckBox(new QCheckBox(QStringLiteral("Do not show this message again")));
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [box, more, done] {
            done(box->clickedButton() == more, box->checkBox()->isChecked());
        });
        box->open();
    };
    s.showSystemAudioPanel = [](QWidget* window) { XRSystemAudioPanel::systemAudioPanel(window)->beginSheetModalForWindow({}); };
    s.showKeyboardPermissionAlert = [](QWidget* window) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tessaro"),
                        QStringLiteral("Tessaro cannot see key presses in this session."), QMessageBox::Ok, window);
        box.setInformativeText(QStringLiteral("Key presses are shown in recordings made in an X11 session. On Wayland, "
                                              "log in with an X11 session to record them."));
        box.exec();
    };
    s.hasPermissionToMonitorEvents = [] { return XRInputMonitor::hasPermissionToMonitorEvents(); };
    s.runningApplications = [](QObject* context, std::function<void(const QStringList&)> done) {
        XRRunningApplications::gatherApplicationIdentifiers(context, std::move(done));
    };
    s.canWindowsBeInvisibleToCapture = [] { return XRRecordingController::canWindowsBeInvisibleToCapture(); };
    s.maximumRefreshRate = [] {
        double rate = 0;
        for (const QScreen* screen : QGuiApplication::screens())
            rate = std::max(rate, screen->refreshRate());
        return rate;
    };
    s.connectedPhoneCamera = []() -> std::optional<QString> {
        const std::shared_ptr<RemoteCameraDevice> device = RemoteCameraDeviceManager::shared().connectedDevice();
        if (!device)
            return std::nullopt;
        return device->name();
    };
    s.beep = [] { QApplication::beep(); };
    return s;
}

XRRecordingViewController::XRRecordingViewController(QObject* parent) : appkit::MVRespondingViewController(parent) {}

XRRecordingViewController::~XRRecordingViewController()
{
    for (const platform::ObserverToken& token : m_tokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    defaults().removeObserver(m_cameraModeToken);
    defaults().removeObserver(m_translucencyToken);
    if (m_cameraPopover && m_cameraPopover->contentWidget())
        m_cameraPopover->contentWidget()->setParent(nullptr);
    if (m_microphonePopover && m_microphonePopover->contentWidget())
        m_microphonePopover->contentWidget()->setParent(nullptr);
    delete m_cameraPopover;
    delete m_microphonePopover;
    delete m_listPopover;
    delete m_colorPanel;
}

QWidget* XRRecordingViewController::loadedView()
{
    if (!m_view) {
        m_view = makeView();
        setView(m_view);
        viewDidLoad();
    }
    return m_view;
}

QSize XRRecordingViewController::minimumSize() { return loadedView()->sizeHint().expandedTo(QSize(560, 0)); }

QWidget* XRRecordingViewController::window() const { return m_view ? m_view->window() : nullptr; }

void XRRecordingViewController::setTitlebarAccessory(QWidget* accessory)
{
    loadedView();
    accessory->setParent(m_titlebarRight);
    m_titlebarRight->layout()->addWidget(accessory);
}

void XRRecordingViewController::viewDidLoad()
{
    observe();
    m_showsOverrideCursor = defaults().boolForKey(kOverrideShowMouseCursor);
    m_overrideCursor->setVisible(m_showsOverrideCursor);
    m_overrideCursor->setChecked(m_showsOverrideCursor);
    reloadCaptureRates();
    reloadCaptureDevices();
    reloadWindows();
    updateShowCameraBounds();
    applySidebarTranslucency();
    updateKeyboardPermission();
    m_keyboardSidebarView->show();
    m_keyboardSectionView->show();
    if (!services().canWindowsBeInvisibleToCapture()) {
        m_recordFromView->hide();
        m_appsLabel->hide();
        // Nothing is left in the section: it goes as a whole.
        m_windowsSectionView->hide();
        if (auto* sidebar = qobject_cast<QWidget*>(m_windowsSectionView->property("sidebar").value<QObject*>()))
            sidebar->hide();
    }
    hideDesktopPopupMenuWillOpen();
    refreshFromDefaults();
}

void XRRecordingViewController::observe()
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    const auto onMain = [this](std::function<void()> work) {
        return [this, work](const platform::Notification&) {
            QMetaObject::invokeMethod(this, work, Qt::QueuedConnection);
        };
    };
    m_tokens.push_back(center.addObserver(platform::CaptureDevicesDidChangeNotification, nullptr,
                                          onMain([this] { reloadCaptureDevices(); })));
    for (const QString& name : {RemoteCameraDeviceManagerDidChangeDiscoveredDevicesNotificationName,
                                RemoteCameraDeviceManagerDidConnectToRemoteCameraNotificationName,
                                RemoteCameraDeviceManagerDidDisconnectFromRemoteCameraNotificationName, kChosenDevicesChanged})
        m_tokens.push_back(center.addObserver(name, nullptr, onMain([this] { reloadCaptureDevices(); })));
    m_tokens.push_back(center.addObserver(RemoteCameraDidChangeNameNotificationName, nullptr, [this](const platform::Notification& note) {
        const void* object = note.object();
        QMetaObject::invokeMethod(this, [this, object] {
            const std::shared_ptr<RemoteCameraDevice> connected = RemoteCameraDeviceManager::shared().connectedDevice();
            if (connected && connected.get() == object)
                reloadCameraDevices();
        }, Qt::QueuedConnection);
    }));
    m_tokens.push_back(center.addObserver(kAppearanceChanged, nullptr, onMain([this] { applySidebarTranslucency(); })));
    m_cameraModeToken = defaults().addObserverForKey(kCameraMode, [this](const QString&, const QVariant&) {
        QMetaObject::invokeMethod(this, [this] { updateShowCameraBounds(); }, Qt::QueuedConnection);
    });
    m_translucencyToken = defaults().addObserverForKey(kAllowTranslucentAppearance, [this](const QString&, const QVariant&) {
        QMetaObject::invokeMethod(this, [this] { applySidebarTranslucency(); }, Qt::QueuedConnection);
    });
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::refreshRateChanged, this, [this] { reloadCaptureRates(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        reloadCaptureRates();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { reloadCaptureRates(); });
    // The device notices start with the first pane that listens.
    platform::CaptureDeviceNotices::shared();
}

bool XRRecordingViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_keyboardSidebarView && event->type() == QEvent::MouseButtonPress)
        toggleOverrideMouseOption(static_cast<QMouseEvent*>(event)->modifiers());
    if (watched == m_view && event->type() == QEvent::ParentChange && m_view->window() != m_view) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = m_view->window();
        m_watchedWindow->installEventFilter(this);
        applySidebarTranslucency();
        m_startRecordingButton->setFocus();
    }
    // The sidebar's tint is made from the view's colours: a window that changes its palette (the movies view
    // leaves the window dark) tints it again.
    if ((watched == m_watchedWindow && event->type() == QEvent::ActivationChange)
        || (watched == m_view && event->type() == QEvent::PaletteChange))
        applySidebarTranslucency();
    return appkit::MVRespondingViewController::eventFilter(watched, event);
}

bool XRRecordingViewController::isShowingKeyboardPermissionRequest() const
{
    return m_keyboardSectionView && !m_keyboardSectionView->isHidden();
}

void XRRecordingViewController::windowDidBecomeKey()
{
    checkForAppsNeedingAudioPreferenceChange();
    applySidebarTranslucency();
}

// ---- writes

bool XRRecordingViewController::write(const QString& key, const QVariant& value)
{
    platform::Error error;
    if (defaults().setValue(key, value, &error))
        return true;
    MVLog(kMVLogLevelError, "Could not store %s: %s", qUtf8Printable(key), qUtf8Printable(error.localizedDescription()));
    if (m_writeDepth > 0 && !m_writeFailed) {
        m_writeFailed = true;
        m_writeError = error;
    }
    return false;
}

void XRRecordingViewController::remove(const QString& key) { write(key, QVariant()); }

void XRRecordingViewController::storeChoice(const QString& key, const QVariant& value)
{
    const Writes writes(this);
    write(key, value);
}

void XRRecordingViewController::presentWriteFailure()
{
    const platform::Error error = m_writeError;
    m_writeFailed = false;
    m_writeError = platform::Error();
    // What the store holds goes back on screen first; writes of that refresh report nothing more.
    ++m_writeDepth;
    refreshFromDefaults();
    m_writeFailed = false;
    --m_writeDepth;
    if (services().presentError)
        services().presentError(window(), error);
}

void XRRecordingViewController::refreshFromDefaults()
{
    reloadAudioDevices();
    reloadCameraDevices();
    reloadWindows();
    updateShowCameraBounds();
    hideDesktopPopupMenuWillOpen();
    m_hideDesktopCheckbox->setChecked(defaults().boolForKey(kHideDesktop));
    m_overrideCursor->setChecked(defaults().boolForKey(kOverrideShowMouseCursor));
    const int rateIndex = indexOfTag(m_captureRatePopup, int(defaults().integerForKey(kCaptureRate)));
    m_captureRatePopup->setCurrentIndex(rateIndex);
    const int modeIndex = indexOfTag(m_cameraModePopup, int(defaults().integerForKey(kCameraMode)));
    m_cameraModePopup->setCurrentIndex(modeIndex);
}

int XRRecordingViewController::indexOfTag(const QComboBox* popup, int tag)
{
    for (int i = 0; i < popup->count(); ++i) {
        if (popup->itemData(i).isValid() && popup->itemData(i).toInt() == tag)
            return i;
    }
    return -1;
}

// ---- devices

void XRRecordingViewController::logDeviceChanges(const std::vector<platform::CaptureDevice>& before,
                                                 const std::vector<platform::CaptureDevice>& after)
{
    const auto has = [](const std::vector<platform::CaptureDevice>& list, const platform::CaptureDevice& device) {
        return std::any_of(list.begin(), list.end(), [&](const platform::CaptureDevice& d) { return d.uniqueID == device.uniqueID; });
    };
    for (const platform::CaptureDevice& device : after)
        if (!has(before, device))
            MVLog(kMVLogLevelDetail, "Capture device connected: %s", qUtf8Printable(device.localizedName));
    for (const platform::CaptureDevice& device : before)
        if (!has(after, device))
            MVLog(kMVLogLevelDetail, "Capture device disconnected: %s", qUtf8Printable(device.localizedName));
}

void XRRecordingViewController::reloadCaptureDevices()
{
    if (!m_view)
        return;
    ++m_deviceReloads;
    reloadAudioDevices();
    reloadCameraDevices();
    checkForScreenRecordingPermission();
}

void XRRecordingViewController::reloadAudioDevices()
{
    const std::int64_t status = authorizationStatus(platform::CaptureMediaType::Audio);
    if (status >= 0 && status <= 3)
        m_audioPermissionButton->setVisible(status == capture::AuthorizationStatusRestricted
                                            || status == capture::AuthorizationStatusDenied);

    const QSignalBlocker block(m_microphonePopup);
    m_microphonePopup->clear();
    m_microphoneReloadIndicator->show();
    m_microphoneReloadIndicator->setAnimating(true);
    m_recordMicrophone->setChecked(defaults().boolForKey(kRecordMicrophoneInput));

    const std::vector<platform::CaptureDevice> inputs = devicesOf(platform::CaptureMediaType::Audio);
    logDeviceChanges(m_lastAudioDevices, inputs);
    m_lastAudioDevices = inputs;
    m_microphones = XRRecordingPaneRules::availableMicrophones(inputs, [](const QString& uid) {
        return XRSystemAudio::isDeviceForSystemAudioRecording(uid);
    });

    const QString chosen = defaults().stringForKey(kChosenMicrophoneDevice);
    int chosenIndex = -1;
    for (const XRMicrophoneDeviceRecord& record : m_microphones) {
        m_microphonePopup->addItem(record.name, record.uniqueID);
        if (record.uniqueID == chosen)
            chosenIndex = m_microphonePopup->count() - 1;
    }
    m_microphoneReloadIndicator->setAnimating(false);
    m_microphoneReloadIndicator->hide();

    bool placeholder = false;
    const QVariant storedName = defaults().valueForKey(kChosenMicrophoneDeviceName);
    if (chosenIndex >= 0) {
        write(kChosenMicrophoneDevice, chosen);
        write(kChosenMicrophoneDeviceName, m_microphonePopup->itemText(chosenIndex));
        m_microphonePopup->setCurrentIndex(chosenIndex);
    } else if (!chosen.isEmpty() && storedName.isValid() && !storedName.isNull()) {
        // The absent device stays chosen, shown in error above a separator.
        m_microphonePopup->insertSeparator(0);
        m_microphonePopup->insertItem(0, QIcon(QPixmap::fromImage(XRRecordingPaneImage(QStringLiteral("inline_error"), 2.0))),
                                      platform::UserDefaultsStore::stringValue(storedName), chosen);
        m_microphonePopup->setCurrentIndex(0);
        placeholder = true;
    } else {
        write(kChosenMicrophoneDevice, QString(QLatin1String("")));
        remove(kChosenMicrophoneDeviceName);
        write(kRecordMicrophoneInput, false);
        if (m_microphonePopup->count() > 0)
            m_microphonePopup->setCurrentIndex(0);
    }

    if (m_microphonePopup->count() > 0) {
        m_recordMicrophone->setEnabled(true);
        m_recordMicrophone->setChecked(defaults().boolForKey(kRecordMicrophoneInput));
        m_microphonePopup->setEnabled(m_recordMicrophone->isChecked());
        m_micOptionsButton->setEnabled(m_recordMicrophone->isChecked() && !placeholder);
    } else {
        m_recordMicrophone->setEnabled(false);
        m_recordMicrophone->setChecked(false);
        m_microphonePopup->setEnabled(false);
        m_micOptionsButton->setEnabled(false);
    }

    const QString loopback = XRSystemAudio::availableExtensionAudioDeviceUID();
    if (AudioSystem::system().audioDeviceWithUID(loopback)) {
        m_recordSystemAudio->setChecked(defaults().boolForKey(kRecordSystemAudio));
        checkForAppsNeedingAudioPreferenceChange();
    } else {
        write(kRecordSystemAudio, false);
        m_recordSystemAudio->setChecked(false);
    }
}

void XRRecordingViewController::reloadCameraDevices()
{
    const std::int64_t status = authorizationStatus(platform::CaptureMediaType::Video);
    if (status >= 0 && status <= 3)
        m_videoPermissionButton->setVisible(status == capture::AuthorizationStatusRestricted
                                            || status == capture::AuthorizationStatusDenied);

    const QSignalBlocker block(m_cameraPopup);
    m_cameraPopup->clear();
    m_cameraReloadIndicator->show();
    m_cameraReloadIndicator->setAnimating(true);
    m_cameraPreviewButton->hide();
    m_cameraReloadIndicator->setAnimating(false);
    m_cameraReloadIndicator->hide();

    const std::vector<platform::CaptureDevice> cameras = devicesOf(platform::CaptureMediaType::Video);
    logDeviceChanges(m_lastVideoDevices, cameras);
    m_lastVideoDevices = cameras;
    QStringList titles;
    for (const platform::CaptureDevice& camera : cameras) {
        m_cameraPopup->addItem(camera.localizedName, camera.uniqueID);
        titles << camera.localizedName;
    }
    if (const std::optional<QString> phone = services().connectedPhoneCamera ? services().connectedPhoneCamera() : std::nullopt)
        m_cameraPopup->addItem(XRRecordingPaneRules::phoneCameraTitle(*phone, titles), RemoteConnectedCameraDeviceID);

    const QString chosen = defaults().stringForKey(kChosenCameraDevice);
    const int chosenIndex = chosen.isEmpty() ? -1 : m_cameraPopup->findData(chosen);
    bool placeholder = false;
    const QVariant storedName = defaults().valueForKey(kChosenCameraDeviceName);
    if (chosenIndex >= 0) {
        write(kChosenCameraDevice, chosen);
        write(kChosenCameraDeviceName, m_cameraPopup->itemText(chosenIndex));
        m_cameraPopup->setCurrentIndex(chosenIndex);
    } else if (!chosen.isEmpty() && storedName.isValid() && !storedName.isNull()) {
        m_cameraPopup->insertSeparator(0);
        m_cameraPopup->insertItem(0, QIcon(QPixmap::fromImage(XRRecordingPaneImage(QStringLiteral("inline_error"), 2.0))),
                                  platform::UserDefaultsStore::stringValue(storedName), chosen);
        m_cameraPopup->setCurrentIndex(0);
        placeholder = true;
    } else {
        write(kChosenCameraDevice, QString(QLatin1String("")));
        remove(kChosenCameraDeviceName);
        write(kRecordCameraInput, false);
        if (m_cameraPopup->count() > 0)
            m_cameraPopup->setCurrentIndex(0);
    }

    m_cameraPreviewButton->show();
    if (m_cameraPopup->count() > 0) {
        m_recordCamera->setEnabled(true);
        m_recordCamera->setChecked(defaults().boolForKey(kRecordCameraInput));
        m_cameraPopup->setEnabled(m_recordCamera->isChecked());
        m_cameraPreviewButton->setEnabled(m_cameraPopup->isEnabled() && !placeholder);
    } else {
        m_cameraPopup->setEnabled(false);
        m_recordCamera->setEnabled(false);
        m_recordCamera->setChecked(false);
        m_cameraPreviewButton->setEnabled(false);
    }
}

void XRRecordingViewController::checkForScreenRecordingPermission()
{
    m_screenPermissionButton->setVisible(capture::tessaro_authorizationStatusForScreen() != capture::AuthorizationStatusAuthorized);
}

void XRRecordingViewController::reloadCaptureRates()
{
    if (!m_view)
        return;
    const int index = indexOfTag(m_captureRatePopup, 120);
    auto* model = qobject_cast<QStandardItemModel*>(m_captureRatePopup->model());
    if (index < 0 || !model)
        return;
    const bool shown = services().maximumRefreshRate && services().maximumRefreshRate() > 60.5;
    if (auto* view = qobject_cast<QListView*>(m_captureRatePopup->view()))
        view->setRowHidden(index, !shown);
    model->item(index)->setEnabled(shown);
    m_captureRatePopup->setProperty("shows120", shown);
}

bool XRRecordingViewController::isCaptureRate120Shown() const { return m_captureRatePopup->property("shows120").toBool(); }

// ---- permissions and the keyboard section

void XRRecordingViewController::provideScreenPermission()
{
    if (capture::tessaro_authorizationStatusForScreen() > capture::AuthorizationStatusDenied)
        return;
    services().showAlert(window(), QStringLiteral("You must give Tessaro permission to record from the screen before starting the recording."),
                         QStringLiteral("Allow Tessaro to record the screen when your desktop asks, when the recording starts."), true);
}

void XRRecordingViewController::provideVideoPermission()
{
    const std::int64_t status = authorizationStatus(platform::CaptureMediaType::Video);
    if (status == capture::AuthorizationStatusRestricted || status == capture::AuthorizationStatusDenied) {
        services().showAlert(window(), QStringLiteral("You must give Tessaro permission to record from the video device before starting the recording."),
                             QStringLiteral("Allow Tessaro to record from video devices by adding your user to the \"video\" group "
                                            "(then log out and back in), or turn off video camera recording."),
                             true);
    } else if (status == capture::AuthorizationStatusNotDetermined) {
        QPointer<XRRecordingViewController> self(this);
        requestAccess(platform::CaptureMediaType::Video, [self](bool) {
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->reloadCameraDevices();
            }, Qt::QueuedConnection);
        });
    }
}

void XRRecordingViewController::provideAudioPermission()
{
    const std::int64_t status = authorizationStatus(platform::CaptureMediaType::Audio);
    if (status == capture::AuthorizationStatusRestricted || status == capture::AuthorizationStatusDenied) {
        services().showAlert(window(), QStringLiteral("You must give Tessaro permission to record audio before starting the recording."),
                             QStringLiteral("Allow Tessaro to record from audio devices by letting it use the sound server "
                                            "(PulseAudio or PipeWire), or turn off audio recording."),
                             true);
    } else if (status == capture::AuthorizationStatusNotDetermined) {
        QPointer<XRRecordingViewController> self(this);
        requestAccess(platform::CaptureMediaType::Audio, [self](bool) {
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->reloadAudioDevices();
            }, Qt::QueuedConnection);
        });
    }
}

void XRRecordingViewController::provideKeyboardPermission()
{
    if (services().showKeyboardPermissionAlert)
        services().showKeyboardPermissionAlert(window());
    updateKeyboardPermission();
}

void XRRecordingViewController::updateKeyboardPermission()
{
    const bool permitted = services().hasPermissionToMonitorEvents && services().hasPermissionToMonitorEvents();
    m_keyboardPermissionButton->setVisible(!permitted);
    const qreal ratio = m_view ? m_view->devicePixelRatioF() : 1.0;
    m_keyboardPermissionImageView->setPixmap(QPixmap::fromImage(XRRecordingPaneImage(
        permitted ? QStringLiteral("InputPermissionGiven") : QStringLiteral("InputPermissionNotGiven"), ratio)));
    m_keyboardStatusLabel->setText(permitted ? QStringLiteral("Clicks and key presses will be captured for optional display.")
                                             : QStringLiteral("Permission is needed to display key presses in the recording."));
}

void XRRecordingViewController::toggleOverrideMouseOption(Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::AltModifier))
        return;
    if (defaults().boolForKey(kOverrideShowMouseCursor))
        m_showsOverrideCursor = true;
    else
        m_showsOverrideCursor = !m_showsOverrideCursor;
    m_overrideCursor->setVisible(m_showsOverrideCursor);
}

// ---- audio

void XRRecordingViewController::recordSystemAudioChanged()
{
    const Writes writes(this);
    const bool on = m_recordSystemAudio->isChecked();
    const bool available = XRSystemAudio::hasAnExtensionAvailable();
    if (XRSystemAudio::loopbackIsInstalledButNeedsRestarting()) {
        services().showAlert(window(), QStringLiteral("Log Out to Finish"),
                             QStringLiteral("To record system audio, first log out and back in to finish installing Tessaro Loopback."),
                             true);
    } else if (!available && on) {
        systemAudioExtensions();
    }
    const bool value = on && available;
    write(kRecordSystemAudio, value);
    m_recordSystemAudio->setChecked(value);
    checkForAppsNeedingAudioPreferenceChange();
}

void XRRecordingViewController::systemAudioExtensions()
{
    if (services().showSystemAudioPanel)
        services().showSystemAudioPanel(window());
}

void XRRecordingViewController::recordMicrophoneInputChanged()
{
    const Writes writes(this);
    if (m_recordMicrophone->isChecked() && m_microphonePopup->currentIndex() < 0 && m_microphonePopup->count() > 0)
        m_microphonePopup->setCurrentIndex(0);
    if (m_microphonePopup->count() > 0) {
        m_microphonePopup->setEnabled(m_recordMicrophone->isChecked());
        m_micOptionsButton->setEnabled(m_recordMicrophone->isChecked());
    } else {
        m_microphonePopup->setEnabled(false);
        m_recordMicrophone->setChecked(false);
    }
    write(kRecordMicrophoneInput, m_recordMicrophone->isChecked());
    const int index = m_microphonePopup->currentIndex();
    write(kChosenMicrophoneDevice, index >= 0 ? m_microphonePopup->itemData(index).toString() : QString(QLatin1String("")));
    if (index >= 0)
        write(kChosenMicrophoneDeviceName, m_microphonePopup->itemText(index));
}

void XRRecordingViewController::microphoneInputDeviceChanged()
{
    const Writes writes(this);
    const int index = m_microphonePopup->currentIndex();
    const QString uid = index >= 0 ? m_microphonePopup->itemData(index).toString() : QString();
    if (uid.isEmpty()) {
        write(kChosenMicrophoneDevice, QString(QLatin1String("")));
        remove(kChosenMicrophoneDeviceName);
        return;
    }
    QString name;
    if (!XRRecordingController::doesMicrophoneExistWithDeviceUID(uid, &name)) {
        XRRecordingController::showErrorForDisconnectedMicrophoneNamed(m_microphonePopup->itemText(index), uid);
        // The pop-up goes back to what stays chosen.
        refreshFromDefaults();
        return;
    }
    write(kChosenMicrophoneDevice, uid);
    write(kChosenMicrophoneDeviceName, m_microphonePopup->itemText(index));
}

void XRRecordingViewController::showAudioPopover()
{
    const QString chosen = defaults().stringForKey(kChosenMicrophoneDevice);
    const auto record = std::find_if(m_microphones.begin(), m_microphones.end(),
                                     [&](const XRMicrophoneDeviceRecord& r) { return !chosen.isEmpty() && r.uniqueID == chosen; });
    if (record == m_microphones.end()) {
        QStringList ids;
        for (const XRMicrophoneDeviceRecord& r : m_microphones)
            ids << r.uniqueID;
        MVLog(kMVLogLevelError, "The chosen mic device %s is not available. (%s)", qUtf8Printable(chosen),
              qUtf8Printable(ids.join(QStringLiteral(", "))));
        if (services().beep)
            services().beep();
        return;
    }
    XRMicrophoneOptionsViewController& options = XRMicrophoneOptionsViewController::shared();
    if (!m_microphonePopover) {
        m_microphonePopover = new XRPanePopover(false, window());
        m_microphonePopover->setObjectName(QStringLiteral("microphonePopover"));
        m_microphonePopover->setContentWidget(options.view());
        connect(m_microphonePopover, &XRPanePopover::closed, this,
                [] { XRMicrophoneOptionsViewController::shared().viewDidDisappear(); });
    }
    options.setupForDevice(chosen, &*record);
    m_microphonePopover->showRelativeTo(m_micOptionsButton);
}

// ---- camera

void XRRecordingViewController::recordCameraInputChanged()
{
    const Writes writes(this);
    if (m_cameraPopup->count() > 0) {
        m_cameraPopup->setEnabled(m_recordCamera->isChecked());
        m_cameraPreviewButton->setEnabled(m_cameraPopup->isEnabled());
    } else {
        m_cameraPopup->setEnabled(false);
        m_cameraPreviewButton->setEnabled(false);
    }
    write(kRecordCameraInput, m_recordCamera->isChecked());
    const int index = m_cameraPopup->currentIndex();
    if (m_recordCamera->isChecked()) {
        write(kChosenCameraDevice, index >= 0 ? m_cameraPopup->itemData(index).toString() : QString(QLatin1String("")));
        if (index >= 0)
            write(kChosenCameraDeviceName, m_cameraPopup->itemText(index));
    } else {
        // Turning the camera off forgets it (the microphone is kept).
        write(kChosenCameraDevice, QString(QLatin1String("")));
        remove(kChosenCameraDeviceName);
    }
}

void XRRecordingViewController::cameraInputDeviceChanged()
{
    const Writes writes(this);
    const int index = m_cameraPopup->currentIndex();
    const QString uid = index >= 0 ? m_cameraPopup->itemData(index).toString() : QString();
    if (uid.isEmpty()) {
        write(kChosenCameraDevice, QString(QLatin1String("")));
        remove(kChosenCameraDeviceName);
        return;
    }
    QString name;
    if (!XRRecordingController::doesCameraExistWithDeviceUID(uid, &name)) {
        XRRecordingController::showErrorForDisconnectedCameraNamed(m_cameraPopup->itemText(index), uid);
        refreshFromDefaults();
        return;
    }
    write(kChosenCameraDevice, uid);
    write(kChosenCameraDeviceName, m_cameraPopup->itemText(index));
}

void XRRecordingViewController::showCameraPreview()
{
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    if (!m_cameraPopover) {
        m_cameraPopover = new XRPanePopover(true, window());
        m_cameraPopover->setObjectName(QStringLiteral("cameraPopover"));
        connect(m_cameraPopover, &XRPanePopover::closed, this, [this](XRPanePopover::CloseReason reason) {
            XRCameraPreviewViewController& shared = XRCameraPreviewViewController::shared();
            if (reason == XRPanePopover::CloseReason::Detached) {
                if (QWidget* floating = shared.floatingWindow())
                    floating->resize(shared.size());
                shared.displayInFloatingWindow();
            } else {
                shared.stopRunning();
                if (shared.parentWidget() == m_cameraPopover)
                    shared.setParent(nullptr);
            }
            // The popover goes; the shared preview does not go with it.
            m_cameraPopover->deleteLater();
        });
    }
    preview.willDisplayInPopover();
    preview.setMinimumSize(320, 180);
    m_cameraPopover->setContentWidget(&preview);
    preview.startRunningObservingDefault();
    m_cameraPopover->showRelativeTo(m_cameraPreviewButton);
}

void XRRecordingViewController::changeShowCameraBounds()
{
    const Writes writes(this);
    write(kShowCameraBounds, m_showMovieBounds->isChecked());
}

void XRRecordingViewController::updateShowCameraBounds()
{
    if (!m_view)
        return;
    const bool applies = defaults().integerForKey(kCameraMode) == 0 || services().canWindowsBeInvisibleToCapture();
    m_showMovieBounds->setEnabled(applies);
    m_showMovieBounds->setChecked(applies && defaults().boolForKey(kShowCameraBounds));
    const int modeIndex = indexOfTag(m_cameraModePopup, int(defaults().integerForKey(kCameraMode)));
    m_cameraModePopup->setCurrentIndex(modeIndex);
}

// ---- applications that need their output changed, and the tips

void XRRecordingViewController::checkForAppsNeedingAudioPreferenceChange()
{
    if (!m_view || !services().runningApplications)
        return;
    QPointer<XRRecordingViewController> self(this);
    services().runningApplications(this, [self](const QStringList& identifiers) {
        if (!self)
            return;
        self->m_appsNeedingChange = XRRecordingPaneRules::appsNeedingAudioPreferenceChange(identifiers);
        self->m_recordingTipsButton->setVisible(defaults().boolForKey(kWarnAboutAppAudioOutputChange)
                                                && defaults().boolForKey(kRecordSystemAudio)
                                                && !self->m_appsNeedingChange.isEmpty());
    });
}

void XRRecordingViewController::showRecordingTips()
{
    QString information = QStringLiteral(
        "The audio \"Output\" or \"Speakers\" device preference of the following applications should be set to "
        "\"Tessaro Loopback\" before you start the recording, and changed back after you stop the recording. Once you "
        "start the recording, you will hear everything fine.\n");
    for (const QString& name : m_appsNeedingChange)
        information += QStringLiteral("\n• ") + name;
    QPointer<XRRecordingViewController> self(this);
    services().showRecordingTips(window(), information, [self](bool tellMeMore, bool suppress) {
        if (suppress && self) {
            const Writes writes(self);
            self->write(kWarnAboutAppAudioOutputChange, false);
            self->checkForAppsNeedingAudioPreferenceChange();
        }
        if (tellMeMore) {
            const QString address = defaults().stringForKey(kSupportPageURL);
            QDesktopServices::openUrl(QUrl(address.isEmpty() ? kDefaultSupportPage : address));
        }
    });
}

// ---- windows filter

void XRRecordingViewController::reloadWindows()
{
    if (!m_view)
        return;
    const qint64 mode = defaults().integerForKey(kRecordApplicationsMode);
    const QStringList list = defaults().valueForKey(kRecordApplicationsList).toStringList();
    QStringList names;
    for (const QString& identifier : list) {
        if (identifier.compare(XRRecordApplicationsMacOSUIServicesIdentifier, Qt::CaseInsensitive) == 0)
            names << QStringLiteral("Desktop UI Services");
        else if (const auto application = XRRunningApplications::applicationForIdentifier(identifier))
            names << application->name;
        else
            names << identifier;
    }
    m_recordFromPopup->setCurrentIndex(indexOfTag(m_recordFromPopup, int(mode)));
    if (mode == 0) {
        m_recordFromChangeButton->hide();
        m_appsLabel->hide();
    } else if (mode == 1 || mode == 2) {
        m_recordFromChangeButton->show();
        m_appsLabel->setVisible(services().canWindowsBeInvisibleToCapture());
        m_appsLabel->setText(names.join(QStringLiteral(", ")));
    }
}

void XRRecordingViewController::windows_changeRecordFrom()
{
    const Writes writes(this);
    const qint64 previous = defaults().integerForKey(kRecordApplicationsMode);
    const int mode = tagAt(m_recordFromPopup, m_recordFromPopup->currentIndex());
    if (!write(kRecordApplicationsMode, mode))
        return;
    switch (mode) {
    case 0:
        remove(kRecordApplicationsList);
        reloadWindows();
        break;
    case 1:
        if (previous == 0)
            write(kRecordApplicationsList, QStringList{kDockIdentifier, XRRecordApplicationsMacOSUIServicesIdentifier});
        reloadWindows();
        windows_changeAppsList();
        break;
    case 2:
        if (previous == 0)
            remove(kRecordApplicationsList);
        windows_changeAppsList();
        break;
    default:
        break;
    }
}

void XRRecordingViewController::windows_changeAppsList()
{
    if (!services().canWindowsBeInvisibleToCapture()) {
        if (services().beep)
            services().beep();
        return;
    }
    delete m_listPopover;
    m_listController = new XRRecordApplicationsListViewController(this);
    m_listController->setRecordApplicationsList(defaults().valueForKey(kRecordApplicationsList).toStringList());
    const int tag = tagAt(m_recordFromPopup, m_recordFromPopup->currentIndex());
    if (tag == 1)
        m_listController->setPrompt(QStringLiteral("Record Windows from these Applications"));
    else if (tag == 2)
        m_listController->setPrompt(QStringLiteral("Don't Record Windows from these Applications"));
    m_listPopover = new XRPanePopover(false, window());
    m_listPopover->setObjectName(QStringLiteral("applicationsPopover"));
    m_listPopover->setContentWidget(m_listController->view());
    connect(m_listPopover, &XRPanePopover::closed, this, [this] { windows_appsListDidClose(); });
    m_listController->viewWillAppear();
    m_listPopover->showRelativeTo(m_recordFromPopup);
}

void XRRecordingViewController::windows_appsListDidClose()
{
    if (!m_listController)
        return;
    const Writes writes(this);
    const QStringList list = m_listController->recordApplicationsList();
    if (!list.isEmpty()) {
        write(kRecordApplicationsList, list);
    } else {
        write(kRecordApplicationsMode, 0);
        remove(kRecordApplicationsList);
    }
    if (m_listPopover)
        m_listPopover->deleteLater();
    m_listController->deleteLater();
    m_listController = nullptr;
    reloadWindows();
}

// ---- desktop cover

void XRRecordingViewController::desktopHidingWithDesktop()
{
    const Writes writes(this);
    write(kHideDesktop, true);
    write(kHideDesktopWith, 2);
    hideDesktopPopupMenuWillOpen();
}

void XRRecordingViewController::chooseDesktopHidingImage()
{
    const QString current = defaults().stringForKey(kDesktopHidingImage);
    const QString folder = !current.isEmpty() && QFileInfo::exists(current) ? QFileInfo(current).absolutePath()
                                                                            : QStringLiteral("/usr/share/backgrounds");
    const QString path = QFileDialog::getOpenFileName(
        window(), QStringLiteral("Choose a Picture"), folder,
        QStringLiteral("Pictures (*.png *.tif *.tiff *.jpeg *.jpg *.gif *.giff *.bmp *.jp2)"));
    const Writes writes(this);
    if (!path.isEmpty()) {
        write(kHideDesktop, true);
        write(kHideDesktopWith, 0);
        write(kDesktopHidingImage, path);
    }
    hideDesktopPopupMenuWillOpen();
}

void XRRecordingViewController::chooseDesktopHidingColor()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(window());
        m_colorPanel->setObjectName(QStringLiteral("desktopHidingColorPanel"));
        m_colorPanel->setOption(QColorDialog::ShowAlphaChannel, false);
        m_colorPanel->setOption(QColorDialog::NoButtons, true);
        connect(m_colorPanel, &QColorDialog::currentColorChanged, this,
                [this](const QColor& color) { desktopHidingColorChangedFromPanel(color); });
    }
    const auto stored = XRDesktopHidingColor::fromData(defaults().valueForKey(kDesktopHidingColor).toByteArray());
    {
        const QSignalBlocker block(m_colorPanel);
        m_colorPanel->setCurrentColor(stored ? stored->color() : QColor(Qt::black));
    }
    m_colorPanel->show();
    m_colorPanel->raise();
    m_colorPanel->activateWindow();
    hideDesktopPopupMenuWillOpen();
}

void XRRecordingViewController::desktopHidingColorChanged(int tag)
{
    if (tag < 100 || tag > 200)
        return;
    const double grey = (tag - 100) / 100.0;
    const Writes writes(this);
    write(kHideDesktop, true);
    write(kHideDesktopWith, 1);
    write(kDesktopHidingColor, XRDesktopHidingColor(grey, grey, grey).archivedData());
    hideDesktopPopupMenuWillOpen();
}

void XRRecordingViewController::desktopHidingColorChangedFromPanel(const QColor& color)
{
    const Writes writes(this);
    write(kHideDesktop, true);
    write(kHideDesktopWith, 1);
    write(kDesktopHidingColor, XRDesktopHidingColor::fromColor(color.toRgb()).archivedData());
    hideDesktopPopupMenuWillOpen();
}

void XRRecordingViewController::hideDesktopPopupMenuWillOpen()
{
    if (!m_view)
        return;
    const int tag = XRRecordingPaneRules::desktopCoverTag(defaults().integerForKey(kHideDesktopWith),
                                                          defaults().valueForKey(kDesktopHidingColor).toByteArray());
    const QSignalBlocker block(m_hideDesktopPopup);
    m_hideDesktopPopup->setCurrentIndex(tag < 0 ? -1 : indexOfTag(m_hideDesktopPopup, tag));
    m_hideDesktopCheckbox->setChecked(defaults().boolForKey(kHideDesktop));
}

// ---- the rest

void XRRecordingViewController::applySidebarTranslucency()
{
    if (!m_view)
        return;
    const bool translucent = defaults().boolForKey(kAllowTranslucentAppearance);
    const bool active = m_view->window() && m_view->window()->isActiveWindow();
    QPalette palette = m_sidebarFXView->palette();
    const QColor base = m_view->palette().color(QPalette::Window);
    const bool dark = appkit::mv_isDark(m_view->palette());
    QColor tint = dark ? base.lighter(118) : base.darker(106);
    if (translucent && active) {
        // The desktop does not blur behind windows: an active sidebar takes a little of the accent instead.
        const QColor accent = m_view->palette().color(QPalette::Highlight);
        tint = QColor::fromRgbF(tint.redF() * 0.93f + accent.redF() * 0.07f, tint.greenF() * 0.93f + accent.greenF() * 0.07f,
                                tint.blueF() * 0.93f + accent.blueF() * 0.07f);
    }
    palette.setColor(QPalette::Window, tint);
    m_sidebarFXView->setPalette(palette);
    m_sidebarFXView->setProperty("tintActive", translucent && active);
}

void XRRecordingViewController::switchToExportView()
{
    if (m_switch->selectedSegment() != 1)
        return;
    appkit::ActionRouter::sendAction("displayMovies", nullptr, m_switch, window());
    m_switch->setSelectedSegment(0);
}

void XRRecordingViewController::startRecording()
{
    appkit::ActionRouter::sendAction("recordMovie", nullptr, m_startRecordingButton, window());
}
