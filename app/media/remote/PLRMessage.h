#pragma once

// The messages the computer and the phone application exchange over the remote-control link. Each travels as
// the keyed archive of one message object, so the class names and keys below are the wire format the phone
// reads: never rename them.
//
// Values; any thread.

#include "platform/Coding.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class XRRemoteRecordingControl;

// Seconds between the Unix epoch and the reference date (1 January 2001, UTC) that message times count from.
inline constexpr double kPLRReferenceDateUnixSeconds = 978'307'200.0;
// Now, in seconds since the reference date, on the wall clock.
double PLRTimeIntervalSinceReferenceDate();

class PLRMessage : public platform::Coding
{
public:
    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // The keyed archive of this message; empty when archiving fails (logged).
    QByteArray asData() const;

    double messageTimestamp() const { return m_messageTimestamp; }
    void setMessageTimestamp(double seconds) { m_messageTimestamp = seconds; }

protected:
    // The base's part of decoding: a missing key reads as 0.
    void decodeBase(platform::KeyedUnarchiver& coder);

private:
    double m_messageTimestamp = 0.0;
};

// The recording's state, computer to phone.
class PLRMessageHostState : public PLRMessage
{
public:
    enum RecordingState : std::uint64_t {
        IdleOrCountingDown = 0,
        AwaitingStart = 1,  // a delayed or scheduled start waits; the phone may release it
        Recording = 2,
        Paused = 3,
    };

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<PLRMessageHostState> decode(platform::KeyedUnarchiver& coder);

    // The state of the recording `c` runs now. A countdown counts as idle: the recording has not begun. `now`
    // gives seconds since the reference date (the wall clock when empty); it is read twice, for the message's
    // time and for the moment the recording time was 0.
    static std::shared_ptr<PLRMessageHostState> currentState(const XRRemoteRecordingControl& c,
                                                             const std::function<double()>& now = {});

    std::uint64_t recordingState() const { return m_recordingState; }
    void setRecordingState(std::uint64_t state) { m_recordingState = state; }
    double recordingTimestamp() const { return m_recordingTimestamp; }
    void setRecordingTimestamp(double seconds) { m_recordingTimestamp = seconds; }
    double recordingTimestampRelativeTo() const { return m_recordingTimestampRelativeTo; }
    void setRecordingTimestampRelativeTo(double seconds) { m_recordingTimestampRelativeTo = seconds; }
    std::uint64_t recordingByteSize() const { return m_recordingByteSize; }
    void setRecordingByteSize(std::uint64_t bytes) { m_recordingByteSize = bytes; }

private:
    std::uint64_t m_recordingState = 0;
    double m_recordingTimestamp = 0.0;
    double m_recordingTimestampRelativeTo = 0.0;
    std::uint64_t m_recordingByteSize = 0;
};

// A JPEG picture of the screen being recorded, computer to phone.
class PLRMessageThumbnail : public PLRMessage
{
public:
    static std::shared_ptr<PLRMessageThumbnail> thumbnailMessageWithData(const QByteArray& jpeg);

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<PLRMessageThumbnail> decode(platform::KeyedUnarchiver& coder);

    const QByteArray& imageData() const { return m_imageData; }
    void setImageData(const QByteArray& jpeg) { m_imageData = jpeg; }

private:
    QByteArray m_imageData;
};

// A command, phone to computer. Ids outside 1 to 4 decode and are then ignored by the link.
class PLRMessageCommand : public PLRMessage
{
public:
    enum CommandID : std::uint64_t {
        Start = 1,  // release a start that waits
        Stop = 2,
        Pause = 3,
        Resume = 4,
    };

    static std::shared_ptr<PLRMessageCommand> messageWithCommandID(std::uint64_t commandID);

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<PLRMessageCommand> decode(platform::KeyedUnarchiver& coder);

    // The command in `data`, decoded with this class as the only one allowed: null for anything else (another
    // message, an unreadable archive, another root class).
    static std::shared_ptr<PLRMessageCommand> fromData(const QByteArray& data);

    std::uint64_t commandID() const { return m_commandID; }
    void setCommandID(std::uint64_t commandID) { m_commandID = commandID; }

private:
    std::uint64_t m_commandID = 0;
};
