#pragma once

// The tessaro: URL commands as text: parsing, the values of their items, the checks of an export's destination
// and the reply's form. Pure; any thread.

#include <QHash>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

inline const QString XRStartRecordingCommand = QStringLiteral("startRecording");
inline const QString XRStopRecordingCommand = QStringLiteral("stopRecording");
inline const QString XRExportRecordingCommand = QStringLiteral("exportRecording");

struct XRURLRequest
{
    QString command;                // the host, exactly as written
    QHash<QString, QString> items;  // lower-cased names; the first occurrence; no empty values

    QString item(const QString& name) const { return items.value(name.toLower()); }
    bool has(const QString& name) const { return items.contains(name.toLower()); }
};

// Whether the desktop hands the string on: it begins with "tessaro://", letter case included.
bool isTessaroURLString(const QString& text);
// The command and its items; none when the text does not parse or the scheme is not tessaro (any case). The
// command is one of the three only when it matches exactly; callers ignore any other.
std::optional<XRURLRequest> parseTessaroURL(const QString& text);
bool isKnownCommand(const QString& command);

// "true" in any letter case; absent gives `absent`, every other value false.
bool boolItem(const XRURLRequest& request, const QString& name, bool absent);
// The first of "fixed" (0), "relaxed" (2), "centered" (1), "lazy" (3) the value contains, in that order; else 0.
int cameraModeFromItem(const QString& value);
// 100 → 1.0, 1–99 → value/100, 720 and 1080 kept, anything else (absent too) → 1.0.
double captureScaleFromValue(const QString& value);
double captureScaleFromNumber(qint64 value);
// 1, 2, 5, 10, 15, 20, 30 or 60 stay; anything else 30.
int captureRateFromValue(const QString& value);
int captureRateFromNumber(qint64 value);

// Why a destination cannot be written, as the reply's error text; empty when it can. The name may not be empty,
// ".", "..", or hold "/"; the folder must be absolute and exist; the destination may not be a folder.
QString destinationProblem(const QString& folder, const QString& fileName);

// The reply as the pasteboard carries it: an XML property list in UTF-8.
QString replyText(const QVariantMap& reply);
