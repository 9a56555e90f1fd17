#include "app/media/remote/PLRMessage.h"

#include "app/media/remote/XRRemoteRecordingControl.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"

#include <QDateTime>

namespace {
const QString kMessageTimestampKey = QStringLiteral("messageTimestamp");
const QString kRecordingStateKey = QStringLiteral("recordingState");
const QString kRecordingTimestampKey = QStringLiteral("recordingTimestamp");
const QString kRecordingTimestampRelativeToKey = QStringLiteral("recordingTimestampRelativeTo");
const QString kRecordingByteSizeKey = QStringLiteral("recordingByteSize");
const QString kImageDataKey = QStringLiteral("imageData");
const QString kCommandIDKey = QStringLiteral("commandID");

// Unsigned fields travel as the archive's signed integers; a negative number read back is garbage, not a huge
// value.
std::uint64_t unsignedValue(qint64 value)
{
    return value < 0 ? 0 : std::uint64_t(value);
}
}  // namespace

double PLRTimeIntervalSinceReferenceDate()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kPLRReferenceDateUnixSeconds;
}

QStringList PLRMessage::codingClassHierarchy()
{
    return {QStringLiteral("PLRMessage"), platform::kNSObjectClass};
}

void PLRMessage::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeDouble(m_messageTimestamp, kMessageTimestampKey);
}

void PLRMessage::decodeBase(platform::KeyedUnarchiver& coder)
{
    m_messageTimestamp = coder.decodeDouble(kMessageTimestampKey);
}

QByteArray PLRMessage::asData() const
{
    // The archiver keeps a shared pointer to what it encodes; this object outlives the call, so a non-owning one.
    const platform::CodingPtr self(std::shared_ptr<platform::Coding>(), const_cast<PLRMessage*>(this));
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(self, &error);
    if (data.isEmpty())
        MVLogString(kMVLogLevelError, QStringLiteral("PLRMessage asData: %1").arg(error.description()));
    return data;
}

QStringList PLRMessageHostState::codingClassHierarchy()
{
    return {QStringLiteral("PLRMessageHostState"), QStringLiteral("PLRMessage"), platform::kNSObjectClass};
}

void PLRMessageHostState::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    PLRMessage::encodeWithCoder(coder);
    coder.encodeInteger(qint64(m_recordingState), kRecordingStateKey);
    coder.encodeDouble(m_recordingTimestamp, kRecordingTimestampKey);
    coder.encodeDouble(m_recordingTimestampRelativeTo, kRecordingTimestampRelativeToKey);
    coder.encodeInt64(qint64(m_recordingByteSize), kRecordingByteSizeKey);
}

std::shared_ptr<PLRMessageHostState> PLRMessageHostState::decode(platform::KeyedUnarchiver& coder)
{
    auto message = std::make_shared<PLRMessageHostState>();
    message->decodeBase(coder);
    message->m_recordingState = unsignedValue(coder.decodeInteger(kRecordingStateKey));
    message->m_recordingTimestamp = coder.decodeDouble(kRecordingTimestampKey);
    message->m_recordingTimestampRelativeTo = coder.decodeDouble(kRecordingTimestampRelativeToKey);
    message->m_recordingByteSize = unsignedValue(coder.decodeInt64(kRecordingByteSizeKey));
    return message;
}

std::shared_ptr<PLRMessageHostState> PLRMessageHostState::currentState(const XRRemoteRecordingControl& c,
                                                                       const std::function<double()>& now)
{
    const auto clock = [&now] { return now ? now() : PLRTimeIntervalSinceReferenceDate(); };
    auto message = std::make_shared<PLRMessageHostState>();
    message->setMessageTimestamp(clock());
    if (c.isRecording())
        message->m_recordingState = c.isPaused() ? Paused : c.isCountingDown() ? IdleOrCountingDown : Recording;
    else
        message->m_recordingState = c.isAwaitingDelayedRecordingStart() ? AwaitingStart : IdleOrCountingDown;
    message->m_recordingTimestamp = c.recordingTime();
    message->m_recordingTimestampRelativeTo = clock() - message->m_recordingTimestamp;
    message->m_recordingByteSize = c.recordingFileSize();
    MVLog(kMVLogLevelInfo, "Sending current state: %d, %f", int(message->m_recordingState),
          message->messageTimestamp());
    return message;
}

std::shared_ptr<PLRMessageThumbnail> PLRMessageThumbnail::thumbnailMessageWithData(const QByteArray& jpeg)
{
    auto message = std::make_shared<PLRMessageThumbnail>();
    message->setMessageTimestamp(PLRTimeIntervalSinceReferenceDate());
    message->m_imageData = jpeg;
    return message;
}

QStringList PLRMessageThumbnail::codingClassHierarchy()
{
    return {QStringLiteral("PLRMessageThumbnail"), QStringLiteral("PLRMessage"), platform::kNSObjectClass};
}

void PLRMessageThumbnail::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    PLRMessage::encodeWithCoder(coder);
    coder.encodeData(m_imageData, kImageDataKey);
}

std::shared_ptr<PLRMessageThumbnail> PLRMessageThumbnail::decode(platform::KeyedUnarchiver& coder)
{
    auto message = std::make_shared<PLRMessageThumbnail>();
    message->decodeBase(coder);
    message->m_imageData = coder.decodeData(kImageDataKey);
    return message;
}

std::shared_ptr<PLRMessageCommand> PLRMessageCommand::messageWithCommandID(std::uint64_t commandID)
{
    auto message = std::make_shared<PLRMessageCommand>();
    message->setMessageTimestamp(PLRTimeIntervalSinceReferenceDate());
    message->m_commandID = commandID;
    return message;
}

QStringList PLRMessageCommand::codingClassHierarchy()
{
    return {QStringLiteral("PLRMessageCommand"), QStringLiteral("PLRMessage"), platform::kNSObjectClass};
}

void PLRMessageCommand::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    PLRMessage::encodeWithCoder(coder);
    coder.encodeInteger(qint64(m_commandID), kCommandIDKey);
}

std::shared_ptr<PLRMessageCommand> PLRMessageCommand::decode(platform::KeyedUnarchiver& coder)
{
    auto message = std::make_shared<PLRMessageCommand>();
    message->decodeBase(coder);
    message->m_commandID = unsignedValue(coder.decodeInteger(kCommandIDKey));
    return message;
}

std::shared_ptr<PLRMessageCommand> PLRMessageCommand::fromData(const QByteArray& data)
{
    platform::Error error;
    return platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageCommand>(data, &error);
}
