#pragma once

// The welcome's permission pages: screen, camera and microphone on one page, key presses on another (with a
// looping demo movie). Each row shows a status light and, while the permission is missing, a button that
// explains how to give it. A page re-checks when its window becomes active, so a change made elsewhere shows on
// return. Main thread.

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class XRAVMovieFrameSource;
class XRWelcomeButton;
class QElapsedTimer;

namespace welcome {

// The answers the pages read; empty members take the system's. States are 0 not determined, 1 restricted,
// 2 denied, 3 authorised.
struct PermissionSources {
    std::function<qint64()> screen;
    std::function<qint64()> camera;
    std::function<qint64()> microphone;
    std::function<bool()> keyboard;
    // A one-button alert as a sheet on `window`.
    std::function<void(QWidget* window, const QString& message, const QString& informative)> alert;
};
void setPermissionSources(PermissionSources sources);
const PermissionSources& permissionSources();

// A round status light: green while granted, red while missing.
class StatusLight : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLight(QWidget* parent = nullptr);
    bool isAvailable() const { return m_available; }
    void setAvailable(bool available);
private:
    bool m_available = false;
};

}  // namespace welcome

class XRWelcomePermissionsViewController : public QWidget
{
    Q_OBJECT

public:
    explicit XRWelcomePermissionsViewController(QWidget* parent = nullptr);

    // Updates the lights and buttons; true when the screen, camera and microphone are all granted.
    bool checkForPermissions();
    bool isVisibleInWelcome() const { return m_isVisible; }
    void setVisibleInWelcome(bool visible) { m_isVisible = visible; }

    void giveScreenPermission();
    void giveCameraPermission();
    void giveAudioPermission();

    XRWelcomeButton* screenPermissionButton() const { return m_screenButton; }
    XRWelcomeButton* videoPermissionButton() const { return m_videoButton; }
    XRWelcomeButton* audioPermissionButton() const { return m_audioButton; }
    welcome::StatusLight* screenPermissionView() const { return m_screenLight; }
    welcome::StatusLight* cameraPermissionView() const { return m_cameraLight; }
    welcome::StatusLight* audioPermissionView() const { return m_audioLight; }
    XRWelcomeButton* continueButton() const { return m_continueButton; }

signals:
    void continueRequested();

private:
    void giveDevicePermission(bool video);

    XRWelcomeButton* m_screenButton;
    XRWelcomeButton* m_videoButton;
    XRWelcomeButton* m_audioButton;
    welcome::StatusLight* m_screenLight;
    welcome::StatusLight* m_cameraLight;
    welcome::StatusLight* m_audioLight;
    XRWelcomeButton* m_continueButton;
    bool m_isVisible = false;
};

class XRWelcomeKeyboardPermissionsViewController : public QWidget
{
    Q_OBJECT

public:
    explicit XRWelcomeKeyboardPermissionsViewController(QWidget* parent = nullptr);
    ~XRWelcomeKeyboardPermissionsViewController() override;

    bool checkForPermissions();
    bool isVisibleInWelcome() const { return m_isVisible; }
    // Shown: the demo plays in a loop; hidden: it stops.
    void setVisibleInWelcome(bool visible);
    void giveKeyboardPermission();

    XRWelcomeButton* keyboardPermissionButton() const { return m_keyboardButton; }
    welcome::StatusLight* keyboardPermissionView() const { return m_keyboardLight; }
    XRWelcomeButton* continueButton() const { return m_continueButton; }
    QLabel* playerView() const { return m_playerView; }
    bool isPlaying() const { return m_playTimer.isActive(); }
    // How many times the demo started from its beginning.
    int demoStarts() const { return m_demoStarts; }

signals:
    void continueRequested();

private:
    void startDemo();
    void showNextFrame();

    XRWelcomeButton* m_keyboardButton;
    welcome::StatusLight* m_keyboardLight;
    XRWelcomeButton* m_continueButton;
    QLabel* m_playerView;
    QTimer m_playTimer;
    std::unique_ptr<XRAVMovieFrameSource> m_demo;
    std::unique_ptr<QElapsedTimer> m_demoClock;
    QString m_demoPath;
    int m_demoStarts = 0;
    bool m_isVisible = false;
};

class XRWelcomeFinishedViewController : public QWidget
{
    Q_OBJECT

public:
    explicit XRWelcomeFinishedViewController(QWidget* parent = nullptr);
    XRWelcomeButton* takeTourButton() const { return m_takeTour; }
    XRWelcomeButton* doneButton() const { return m_done; }

signals:
    void takeTourRequested();
    void doneRequested();

private:
    XRWelcomeButton* m_takeTour;
    XRWelcomeButton* m_done;
};
