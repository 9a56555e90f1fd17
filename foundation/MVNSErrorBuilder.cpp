#include "foundation/MVNSErrorBuilder.h"

#include "platform/Bundle.h"

#include <cstring>

namespace {

struct StatusName {
    qint32 status;
    const char* name;
    const char* comment;  // empty: none
};

// Linux has no table of the platform's status names, so we keep our own for the codes that the suite's
// back ends hand on (their stand-ins report the same numbers).
constexpr StatusName kStatusNames[] = {
    {0, "noErr", ""},
    {-36, "ioErr", "I/O error"},
    {-43, "fnfErr", "File not found"},
    {-50, "paramErr", "Error in user parameter list"},
    {-108, "memFullErr", "Not enough room in heap zone"},
    {-6660, "kCVReturnError", "Unspecified Core Video error"},
    {-6661, "kCVReturnInvalidArgument", "Invalid argument"},
    {-6662, "kCVReturnAllocationFailed", "Allocation failed"},
    {-6663, "kCVReturnUnsupported", "Unsupported operation"},
    {-6680, "kCVReturnInvalidPixelFormat", "Invalid pixel format"},
    {-6681, "kCVReturnInvalidSize", "Invalid size"},
    {-6682, "kCVReturnInvalidPixelBufferAttributes", "Invalid pixel buffer attributes"},
    {-6689, "kCVReturnWouldExceedAllocationThreshold", "Pool allocation threshold reached"},
    {-6690, "kCVReturnPoolAllocationFailed", "Pool allocation failed"},
    {-6691, "kCVReturnInvalidPoolAttributes", "Invalid pool attributes"},
    {-12763, "kCMBufferQueueError_EnqueueAfterEndOfData", "Buffer added after end of data"},
    {-12764, "kCMBufferQueueError_QueueIsFull", "The queue is full"},
    {-12900, "kVTPropertyNotSupportedErr", "Property not supported"},
    {-12901, "kVTPropertyReadOnlyErr", "Property is read-only"},
    {-12902, "kVTParameterErr", "Invalid parameter"},
    {-12903, "kVTInvalidSessionErr", "Invalid session"},
    {-12904, "kVTAllocationFailedErr", "Allocation failed"},
    {-12905, "kVTPixelTransferNotSupportedErr", "Pixel transfer not supported"},
    {-12906, "kVTCouldNotFindVideoDecoderErr", "No video decoder found"},
    {-12907, "kVTCouldNotCreateInstanceErr", "Could not create the codec instance"},
    {-12908, "kVTCouldNotFindVideoEncoderErr", "No video encoder found"},
    {-12909, "kVTVideoDecoderBadDataErr", "Bad data for the video decoder"},
    {-12910, "kVTVideoDecoderUnsupportedDataFormatErr", "Data format not supported by the video decoder"},
    {-12911, "kVTVideoDecoderMalfunctionErr", "Video decoder malfunction"},
    {-12912, "kVTVideoEncoderMalfunctionErr", "Video encoder malfunction"},
    {-12913, "kVTVideoDecoderNotAvailableNowErr", "Video decoder not available now"},
    {-12915, "kVTVideoEncoderNotAvailableNowErr", "Video encoder not available now"},
    {-12916, "kVTFormatDescriptionChangeNotSupportedErr", "Format description change not supported"},
    {-12216, "kVTFrameSiloInvalidTimeRangeErr", "Invalid time range"},
    {-60006, "errAuthorizationCanceled", "The user cancelled the authorization"},
};

const StatusName* lookUp(qint32 status)
{
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status)
            return &entry;
    }
    return nullptr;
}

// The status's four bytes, most significant first, up to the first zero byte; only when all four are ASCII.
QString fourCharacterForm(qint32 status)
{
    const quint32 value = quint32(status);
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        const char byte = char((value >> (24 - 8 * i)) & 0xFF);
        if (byte == 0 || (static_cast<unsigned char>(byte) & 0x80))
            return {};
        bytes[i] = byte;
    }
    return QString::fromLatin1(bytes, 4);
}

}  // namespace

MVNSErrorBuilder::MVNSErrorBuilder()
    : m_domain(platform::NSCocoaErrorDomain), m_localizedDescription(QStringLiteral("Unknown error."))
{
}

platform::Error MVNSErrorBuilder::buildError(const std::function<void(MVNSErrorBuilder&)>& fill)
{
    return MVMakeError(fill);
}

void MVNSErrorBuilder::setUnderlyingError(const std::optional<platform::Error>& error)
{
    // A null error value is "no error" to every caller; storing it would give a chain link that is not an error.
    if (error && error->isNull())
        m_underlyingError.reset();
    else
        m_underlyingError = error;
}

void MVNSErrorBuilder::appendUserInfo(const QVariantMap& entries)
{
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_userInfo.insert(it.key(), it.value());
}

platform::Error MVNSErrorBuilder::error() const
{
    QVariantMap info = m_userInfo;
    if (!m_localizedDescription.isNull())
        info.insert(platform::NSLocalizedDescriptionKey, m_localizedDescription);
    if (!m_localizedFailureReason.isNull())
        info.insert(platform::NSLocalizedFailureReasonErrorKey, m_localizedFailureReason);
    if (!m_localizedRecoverySuggestion.isNull())
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, m_localizedRecoverySuggestion);
    if (m_localizedRecoveryOptions)
        info.insert(platform::NSLocalizedRecoveryOptionsErrorKey, *m_localizedRecoveryOptions);
    if (m_recoveryAttempter)
        info.insert(platform::NSRecoveryAttempterErrorKey, QVariant::fromValue(m_recoveryAttempter));
    if (m_underlyingError)
        info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(*m_underlyingError));
    if (!m_helpAnchor.isNull())
        info.insert(platform::NSHelpAnchorErrorKey, m_helpAnchor);
    if (!m_url.isEmpty())
        info.insert(platform::NSURLErrorKey, m_url);
    if (!m_filePath.isNull())
        info.insert(platform::NSFilePathErrorKey, m_filePath);
    return platform::Error(m_domain, m_code, info);
}

platform::Error MVMakeError(const std::function<void(MVNSErrorBuilder&)>& fill)
{
    MVNSErrorBuilder builder;
    if (fill)
        fill(builder);
    return builder.error();
}

platform::Error MVMakeErrorWithPOSIXError(int errnoValue)
{
    char buffer[256];
    const char* text = strerror_r(errnoValue, buffer, sizeof buffer);  // GNU form: returns the text
    return platform::Error(
        platform::NSPOSIXErrorDomain, errnoValue,
        {{platform::NSLocalizedDescriptionKey, QStringLiteral("An error occurred.")},
         {platform::NSLocalizedFailureReasonErrorKey,
          QStringLiteral("Error (%1) %2").arg(QString::number(errnoValue), QString::fromLocal8Bit(text))}});
}

QString MVMakeStandardMacErrorString(const QString& operation, qint32 status)
{
    const StatusName* known = lookUp(status);
    QString namePart;
    if (known) {
        namePart = QStringLiteral(" (%1)").arg(QLatin1String(known->name));
    } else if (const QString form = fourCharacterForm(status); !form.isEmpty()) {
        namePart = QStringLiteral(" ('%1')").arg(form);
    }
    QString commentPart;
    if (known && known->comment[0] != '\0') {
        commentPart = QStringLiteral(" %1").arg(QLatin1String(known->comment));
        if (!commentPart.endsWith(QLatin1Char('.')))
            commentPart += QLatin1Char('.');
    }
    const qint64 code = status;  // sign-extended, as the platform prints it
    if (!operation.isNull())
        return QStringLiteral("%1 failed with error code %2%3.%4")
            .arg(operation, QString::number(code), namePart, commentPart);
    return QStringLiteral("Error code %1%2.%3").arg(QString::number(code), namePart, commentPart);
}

platform::Error MVWrapErrorWithDescription(const std::optional<platform::Error>& error, const QString& description)
{
    if (!error || error->isNull())
        return platform::Error(platform::mainBundleIdentifier(), 0, {{platform::NSLocalizedDescriptionKey, description}});
    QString reason = error->localizedDescription();
    if (const QString oldReason = error->localizedFailureReason(); !oldReason.isEmpty())
        reason += QLatin1Char(' ') + oldReason;
    QVariantMap info{{platform::NSLocalizedDescriptionKey, description},
                     {platform::NSLocalizedFailureReasonErrorKey, reason},
                     {platform::NSUnderlyingErrorKey, QVariant::fromValue(*error)}};
    if (const QString suggestion = error->localizedRecoverySuggestion(); !suggestion.isEmpty())
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, suggestion);
    return platform::Error(error->domain(), error->code(), info);
}
