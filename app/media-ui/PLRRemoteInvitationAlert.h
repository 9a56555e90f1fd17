#pragma once

#include "app/media/remote/XRRemoteInvitationPrompt.h"

#include <QPointer>

class QMessageBox;
class XRRemoteController;

// The question an unknown phone raises: a modal alert with the phone's name, the code both screens show, and
// the buttons Ignore (the default), Deny, Allow Always and Allow Once. Main thread.
//
// The alert runs a nested event loop, so the link's timers and sockets go on while it is shown; when the link
// closes the question (the invitation expired or was replaced) the alert goes away and counts as Ignore.
class PLRRemoteInvitationAlert final : public XRRemoteInvitationPrompt
{
public:
    void ask(const XRRemoteInvitationQuestion& question,
             std::function<void(XRRemoteInvitationAnswer)> answered) override;
    void close() override;

    // Makes the alert the link's question (the application's link when null); the shell calls it at start-up.
    static void install(XRRemoteController* link = nullptr);

    // The alert on screen, if any.
    QMessageBox* alert() const { return m_alert; }

private:
    QPointer<QMessageBox> m_alert;
    bool m_closedByLink = false;
};
