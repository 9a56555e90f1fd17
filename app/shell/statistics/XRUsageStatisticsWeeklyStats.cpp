#include "app/shell/statistics/XRUsageStatisticsWeeklyStats.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kNumberOfRecordingsKey = QStringLiteral("numberOfRecordings");
const QString kNumberOfRecordedSecondsKey = QStringLiteral("numberOfRecordedSeconds");
}  // namespace

QStringList XRUsageStatisticsWeeklyStats::codingClassHierarchy()
{
    return {QStringLiteral("XRUsageStatisticsWeeklyStats"), platform::kNSObjectClass};
}

void XRUsageStatisticsWeeklyStats::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInteger(static_cast<qint64>(m_numberOfRecordings), kNumberOfRecordingsKey);
    coder.encodeInteger(static_cast<qint64>(m_numberOfRecordedSeconds), kNumberOfRecordedSecondsKey);
}

std::shared_ptr<XRUsageStatisticsWeeklyStats> XRUsageStatisticsWeeklyStats::decode(platform::KeyedUnarchiver& coder)
{
    auto stats = std::make_shared<XRUsageStatisticsWeeklyStats>();
    const qint64 recordings = coder.decodeInteger(kNumberOfRecordingsKey);
    const qint64 seconds = coder.decodeInteger(kNumberOfRecordedSecondsKey);
    // Counts only grow from zero; a negative one is not ours.
    if (recordings < 0 || seconds < 0)
        return nullptr;
    stats->setNumberOfRecordings(static_cast<quint64>(recordings));
    stats->setNumberOfRecordedSeconds(static_cast<quint64>(seconds));
    return stats;
}
