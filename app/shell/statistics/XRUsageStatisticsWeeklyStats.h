#pragma once

// One calendar week of usage: how many recordings finished and how many whole seconds they lasted. Archived in
// the "weeklyStats" default. Plain value; any thread.

#include "platform/Coding.h"

#include <QStringList>

#include <memory>

class XRUsageStatisticsWeeklyStats : public platform::Coding
{
public:
    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRUsageStatisticsWeeklyStats> decode(platform::KeyedUnarchiver& coder);

    quint64 numberOfRecordings() const { return m_numberOfRecordings; }
    void setNumberOfRecordings(quint64 count) { m_numberOfRecordings = count; }
    quint64 numberOfRecordedSeconds() const { return m_numberOfRecordedSeconds; }
    void setNumberOfRecordedSeconds(quint64 seconds) { m_numberOfRecordedSeconds = seconds; }

private:
    quint64 m_numberOfRecordings = 0;
    quint64 m_numberOfRecordedSeconds = 0;
};
