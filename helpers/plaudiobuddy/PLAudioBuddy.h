#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Puts the user's sound output back when the application ends while it has the output switched to its loopback
// device (a crash, a forced quit). Asks each second whether the application's process still lives and still owns
// its bus name; when it does not, reads the hand-over file the application keeps while the output is switched, restores the previous
// default output if the loopback device is still the default, deletes the file and quits. Main thread.
class PLAudioBuddy : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxHandOverFileBytes = 64 * 1024;

    // `applicationPid`: the application's process, 0 when not known.
    explicit PLAudioBuddy(qint64 applicationPid = 0, QObject* parent = nullptr);
    void applicationDidFinishLaunching();

    // Acts on the hand-over file at `path`, which is read only when it is a regular file (a link is not
    // followed) owned by this user, mode 0600, at most kMaxHandOverFileBytes, holding a dictionary of the two
    // device strings; anything else is logged and left where it is. A file that was read is deleted, whether
    // or not the output was changed.
    static void resetAudioDevice(const QString& path);

private:
    void checkApplication();

    QTimer m_timer;
    qint64 m_applicationPid = 0;
};
