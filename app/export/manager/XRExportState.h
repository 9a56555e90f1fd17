#pragma once

#include <QString>

#include <cstdint>

// One progress snapshot of an export, made by a runner and handed to observers through the record's state.
// Immutable, so any thread may read it.
class XRExportState
{
public:
    // Progress -1.0 marks a change of the status text without a fraction.
    static constexpr double kIndeterminateProgress = -1.0;

    XRExportState(QString capturedMovieIdentifier, QString exportIdentifier, double progress, QString statusMessage,
                  std::uint64_t estimatedFileSize, double estimatedTimeRemaining)
        : m_capturedMovieIdentifier(std::move(capturedMovieIdentifier)),
          m_exportIdentifier(std::move(exportIdentifier)),
          m_progress(progress),
          m_statusMessage(std::move(statusMessage)),
          m_estimatedFileSize(estimatedFileSize),
          m_estimatedTimeRemaining(estimatedTimeRemaining)
    {
    }

    const QString& capturedMovieIdentifier() const { return m_capturedMovieIdentifier; }
    const QString& exportIdentifier() const { return m_exportIdentifier; }
    double progress() const { return m_progress; }
    const QString& statusMessage() const { return m_statusMessage; }
    std::uint64_t estimatedFileSize() const { return m_estimatedFileSize; }
    double estimatedTimeRemaining() const { return m_estimatedTimeRemaining; }

private:
    const QString m_capturedMovieIdentifier;
    const QString m_exportIdentifier;
    const double m_progress;
    const QString m_statusMessage;
    const std::uint64_t m_estimatedFileSize;
    const double m_estimatedTimeRemaining;
};
