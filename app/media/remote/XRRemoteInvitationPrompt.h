#pragma once

#include <QString>

#include <functional>

// What the user is asked when an unknown phone wants to connect.
struct XRRemoteInvitationQuestion {
    QString peerName;     // the phone's display name
    QString message;      // "Tessaro Remote on <name> would like to connect to Tessaro on your computer."
    QString pairingCode;  // six digits the phone shows too
};

// The buttons of the question, in the order they are shown; Ignore is the default.
enum class XRRemoteInvitationAnswer { Ignore, Deny, AllowAlways, AllowOnce };

// Asks the question (the invitation alert of the user interface; tests answer it themselves). One question at
// a time: the link waits for an answer before it asks again. Main thread.
class XRRemoteInvitationPrompt
{
public:
    virtual ~XRRemoteInvitationPrompt() = default;
    // Shows the question and calls `answered` exactly once: with the user's choice, or with Ignore when close()
    // ended the question. May run a nested event loop before it returns.
    virtual void ask(const XRRemoteInvitationQuestion& question,
                     std::function<void(XRRemoteInvitationAnswer)> answered) = 0;
    // Ends the question being asked (its invitation expired or was replaced); nothing when none is asked.
    virtual void close() = 0;
};
