#pragma once

// The export protocol between the application and its export process, plexporter, over the named connection.
// Both programs link this, so the names, argument orders and exit statuses are written once.
//
// The application serves PLExporterApp; plexporter serves PLExporterTool. The first argument of every
// PLExporterApp message is the export identifier (the tool object is the connection's other end). Errors
// travel as platform::Error values; a nil error as nil.

#include <QString>

namespace plexporter {

// PLExporterApp, served by the application.
// (identifier) → bool: the application knows the identifier and has begun the export, or not.
inline const QString kReadyToBeginExporting = QStringLiteral("exporter:readyToBeginExporting:");
// (identifier) → nil. Never sent by plexporter; the application ignores it.
inline const QString kExportDidBegin = QStringLiteral("exporter:exportDidBegin:");
// (identifier, progress, status text, estimated file size in bytes, estimated seconds remaining) → nil.
inline const QString kExportDidProgress =
    QStringLiteral("exporter:export:didProgress:status:estimatedFileSize:estimatedTimeRemaining:");
// (identifier, image data) → nil. Never sent by plexporter; the application ignores it.
inline const QString kFrameImageDataAvailable = QStringLiteral("exporter:export:frameImageDataAvailable:");
// (identifier, error or nil) → nil.
inline const QString kExportDidFinish = QStringLiteral("exporter:exportDidFinish:error:");

// PLExporterTool, served by plexporter.
// (package folder URL, destination URL, options archive data) → {"result": bool, "error": error or absent}.
inline const QString kBeginExportingMovie = QStringLiteral("beginExportingMovieAtURL:toURL:options:error:");
inline const QString kBeginResultKey = QStringLiteral("result");
inline const QString kBeginErrorKey = QStringLiteral("error");
// () → nil.
inline const QString kCancelExporting = QStringLiteral("cancelExporting");
// () → string, unsigned 64-bit, double.
inline const QString kStatusMessage = QStringLiteral("statusMessage");
inline const QString kEstimatedFileSize = QStringLiteral("estimatedFileSize");
inline const QString kEstimatedTimeRemaining = QStringLiteral("estimatedTimeRemaining");

// The connection name: the export process's bundle identifier, a point and the application's process id.
inline const QString kExporterBundleIdentifierSuffix = QStringLiteral(".plexporter");

// Exit statuses of plexporter.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitSendFailed = 1,         // a message to the application could not be delivered
    kExitArgumentCount = 101,
    kExitApplicationLoad = 102,  // the Qt application could not start
    kExitNoConnection = 103,     // nothing (or not our application) listens under the name
    kExitConnectionFailed = 104,
    kExitIdentifierUnknown = 105,
};

// Time-outs. A getter answers from memory; a begin opens the recording and prepares its exporter; anything
// plexporter sends is answered at once unless the application is stuck.
inline constexpr int kGetterTimeoutMs = 5000;
inline constexpr int kBeginTimeoutMs = 60000;
inline constexpr int kSendTimeoutMs = 120000;
inline constexpr int kConnectTimeoutMs = 10000;

}  // namespace plexporter
