#pragma once

#include <QString>

// A crash, feedback or plain report and what it gathers. So far: the user's identity that every report carries,
// kept in the standard user defaults.
class MVFeedbackReport
{
public:
    // The text under "MVFeedbackUserEmailAddress".
    static QString defaultUserEmail();
    // The text under "MVFeedbackAnonymousUserUUID"; when missing, a new UUID in its standard text form (upper-case
    // hexadecimal groups 8-4-4-4-12) is stored there first. Thread-safe: concurrent first calls agree on one.
    static QString userUUID();
};
