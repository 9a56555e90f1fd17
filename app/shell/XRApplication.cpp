#include "app/shell/XRApplication.h"

#include "app/capture/input/XRInputMonitor.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/shell/window/XRWindowController.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <exception>

XRApplication::HotKeyServices::HotKeyServices()
    : state([] {
          XRRecordingController& controller = XRRecordingController::sharedInstance();
          XRRecorderState state;
          state.awaitingDelayedStart = controller.isAwaitingDelayedRecordingStart();
          state.preparing = controller.isPreparingToRecord();
          state.recording = controller.isRecording();
          state.paused = controller.isPaused();
          return state;
      }),
      perform([](XRHotKeyAction action) {
          XRRecordingController& controller = XRRecordingController::sharedInstance();
          switch (action) {
          case XRHotKeyAction::StopRecording: controller.stopRecording(); break;
          case XRHotKeyAction::ShowMainWindow: XRWindowController::sharedInstance().showWindow(); break;
          case XRHotKeyAction::ActivateApplication: {
              QWidget* window = XRWindowController::sharedInstance().window();
              if (window->isVisible()) {
                  window->raise();
                  window->activateWindow();
              }
              break;
          }
          case XRHotKeyAction::PauseRecording: controller.pauseRecording(); break;
          case XRHotKeyAction::ResumeRecording: controller.resumeRecording(); break;
          case XRHotKeyAction::ChangeCameraMode: controller.changeCameraMode(); break;
          case XRHotKeyAction::PostEnterScreenMarkup:
              platform::DistributedNotificationCenter::defaultCenter().post(platform::kApplicationBundleIdentifier
                                                                            + QStringLiteral(".enterScreenMarkup"));
              break;
          case XRHotKeyAction::PostExitScreenMarkup:
              platform::DistributedNotificationCenter::defaultCenter().post(platform::kApplicationBundleIdentifier
                                                                            + QStringLiteral(".exitScreenMarkup"));
              break;
          }
      })
{
}

XRApplication::XRApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    XRHotKeys::shared().setPressHandler([this](XRHotKeyID id) { hotKeyPressed(id); });
    XRHotKeys::shared().setFailureHandler([this](XRHotKeyID id, const platform::Error& error) {
        // Once per run: a notice at every change of a shortcut would nag.
        if (m_toldAboutHeldHotKey)
            return;
        m_toldAboutHeldHotKey = true;
        QDBusMessage notify = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        notify << QStringLiteral("Tessaro") << 0u << QStringLiteral("org.tessaro.Tessaro")
               << QStringLiteral("A Tessaro shortcut is not available")
               << QStringLiteral("Another program holds the shortcut of %1 (%2). Choose another one in the preferences.")
                      .arg(hotKeyDefaultsKey(id), error.localizedDescription())
               << QStringList() << QVariantMap() << -1;
        QDBusConnection::sessionBus().asyncCall(notify);
    });
}

XRApplication::~XRApplication() = default;

XRApplication* XRApplication::instance()
{
    return qobject_cast<XRApplication*>(QCoreApplication::instance());
}

bool XRApplication::hasPermissionToMonitorEvents()
{
    return XRInputMonitor::hasPermissionToMonitorEvents();
}

void XRApplication::setupHotKeys()
{
    XRHotKeys::shared().setupHotKeys();
}

void XRApplication::hotKeyPressed(XRHotKeyID id)
{
    if (!m_hotKeys.state || !m_hotKeys.perform)
        return;
    for (const XRHotKeyAction action : hotKeyActions(id, m_hotKeys.state()))
        m_hotKeys.perform(action);
}

void XRApplication::activationHotKey() { hotKeyPressed(XRHotKeyID::Activation); }
void XRApplication::pauseResumeHotKey() { hotKeyPressed(XRHotKeyID::PauseResume); }
void XRApplication::changeCameraModeHotKey() { hotKeyPressed(XRHotKeyID::ChangeCameraMode); }
void XRApplication::enterScreenMarkupHotKey() { hotKeyPressed(XRHotKeyID::EnterScreenMarkup); }
void XRApplication::exitScreenMarkupHotKey() { hotKeyPressed(XRHotKeyID::ExitScreenMarkup); }

bool XRApplication::notify(QObject* receiver, QEvent* event)
{
    // A focused shortcut picker records the key itself, before a menu shortcut could take it.
    if (event->type() == QEvent::ShortcutOverride && receiver && receiver->property(XRShortcutPickerProperty).toBool()) {
        event->accept();
        return true;
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        MVLog(kMVLogLevelError, "UNCAUGHT EXCEPTION: %s\n%s\n%s", exception.what(),
              receiver ? receiver->metaObject()->className() : "(none)", "");
    } catch (...) {
        MVLog(kMVLogLevelError, "UNCAUGHT EXCEPTION: unknown\n%s\n%s",
              receiver ? receiver->metaObject()->className() : "(none)", "");
    }
    MVLogFlush();
    std::abort();
}
