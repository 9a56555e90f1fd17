#include "app/shell/errors/XRFeedbackServices.h"

#include "app/shell/XRController.h"
#include "app/shell/defaults/XRConsents.h"
#include "app/shell/errors/XRErrorPresenter.h"
#include "app/shell/errors/XRErrorRules.h"
#include "feedback/MVErrorReporter.h"
#include "feedback/MVFeedbackReportSubmitter.h"
#include "feedback/ui/MVFeedbackReporter.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString kExporterName = QStringLiteral("plexporter");
// The previous run's log goes with a crash report; its end tells most.
constexpr qint64 kMaximumPreviousLogBytes = 256 << 10;

QPointer<MVFeedbackReporter> g_current;

// Names the export process and explains what the crash log tells of it.
class CrashReportDelegate : public MVFeedbackReporterDelegate
{
public:
    void willDisplayFeedbackReport(MVFeedbackReport& report, MVFeedbackReporter&) override
    {
        if (report.applicationName() == kExporterName)
            report.setApplicationDisplayName(QStringLiteral("Tessaro Exporter"));
    }
};

QString previousLogText()
{
    QFile file(XRController::previousApplicationLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() > kMaximumPreviousLogBytes)
        file.seek(file.size() - kMaximumPreviousLogBytes);
    return QString::fromUtf8(file.read(kMaximumPreviousLogBytes));
}

void readApplicationSettings()
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Info.plist"));
    if (QFile::exists(path)) {
        platform::Error error;
        const QVariantMap settings = platform::readPropertyListFile(path, nullptr, &error).toMap();
        for (const char* key : {"MVFeedbackURL", "MVFeedbackCompanyName", "MVSupportEmailAddress"}) {
            const QString value = settings.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                platform::setMainBundleInfoValue(QLatin1String(key), value);
        }
    }
    if (platform::mainBundleInfoValue(QStringLiteral("MVSupportEmailAddress")).toString().isEmpty())
        platform::setMainBundleInfoValue(QStringLiteral("MVSupportEmailAddress"), supportEmailAddress());
}

void checkForExporterCrash()
{
    if (!MVFeedbackReport::latestCrashCheckDateForApplicationNamed(kExporterName).isValid()) {
        // Crashes from before the first check are never offered.
        MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(kExporterName);
        return;
    }
    const std::shared_ptr<MVFeedbackReport> report = MVFeedbackReport::latestCrashReportForApplicationNamed(
        kExporterName, platform::mainBundleIdentifier() + QStringLiteral(".plexporter"));
    if (!report)
        return;
    const QVariantMap info = platform::mainBundleInfo();
    report->setApplicationBundleVersion(info.value(QStringLiteral("CFBundleVersion")).toString());
    report->setApplicationLongVersion(info.value(QStringLiteral("CFBundleLongVersionString")).toString());
    report->setApplicationShortVersion(info.value(QStringLiteral("CFBundleShortVersionString")).toString());
    report->gatherInfo();
    static const QRegularExpression version(QStringLiteral("^Version:\\s+(\\w+)$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = version.match(report->crashLog());
    if (match.hasMatch() && match.captured(1) != report->applicationBundleVersion())
        return;  // the crash of another version
    runModalFeedbackReporter(report);
}

}  // namespace

MVFeedbackReporter* currentFeedbackReporter()
{
    return g_current;
}

void runModalFeedbackReporter(const std::shared_ptr<MVFeedbackReport>& report)
{
    CrashReportDelegate delegate;
    MVFeedbackReporter reporter;
    g_current = &reporter;
    reporter.setDelegate(&delegate);
    reporter.setAllowsDontSend(false);
    reporter.setDisplayLogPermission(true);
    if (report->type() == MVFeedbackReport::Crash && report->applicationName() != kExporterName)
        report->setAdditionalCrashInfo(previousLogText());
    reporter.beginModalForWindow(nullptr, report);
    g_current = nullptr;
    const MVFeedbackReporter::Ending ending = reporter.ending();
    if (ending == MVFeedbackReporter::Ending::Sent || ending == MVFeedbackReporter::Ending::NotSent)
        QFile::remove(XRController::previousApplicationLogPath());
}

void offerCrashReports()
{
    if (g_current)
        return;
    if (const std::shared_ptr<MVFeedbackReport> report = MVFeedbackReport::latestCrashReport())
        runModalFeedbackReporter(report);
    checkForExporterCrash();
}

void installFeedbackServices()
{
    readApplicationSettings();
    MVErrorReporter::setHooks({
        .consent = [] { return consents::errorReportConsent() == XRErrorReportConsent::Allowed; },
        .send = [](const MVErrorReporter::Fields& fields) { MVFeedbackReportSubmitter::post(fields); },
    });
    if (MVFeedbackReportSubmitter::feedbackURL().isEmpty()) {
        // With nowhere to send them, asking whether to send error reports would promise what cannot happen.
        MVLog(kMVLogLevelInfo, "No feedback address is set: reports stay on this computer");
        XRErrorPresenter::setErrorReporter({});
        XRErrorPresenter::setErrorReportText({});
    } else {
        XRErrorPresenter::setErrorReporter([](const platform::Error& error) { MVErrorReporter::reportError(error); });
        XRErrorPresenter::setErrorReportText(
            [](const platform::Error& error) { return MVErrorReporter::textOfReport(error); });
    }
    XRController::hooks().offerCrashReports = [] { offerCrashReports(); };
}
