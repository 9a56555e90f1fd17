#include "RecordingUITestSupport.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QStyleFactory>

namespace recordingui::test {
namespace {

class FailingStore final : public platform::UserDefaultsStore
{
public:
    FailingStore(const QString& directory, QString failingKey)
        : platform::UserDefaultsStore(QStringLiteral("org.tessaro.Tessaro"), directory), m_failingKey(std::move(failingKey))
    {
    }
    bool setValue(const QString& key, const QVariant& value, platform::Error* error) override
    {
        if (!m_failingKey.isEmpty() && key == m_failingKey) {
            if (error)
                *error = platform::Error(QStringLiteral("NSPOSIXErrorDomain"), 28,
                                        {{QStringLiteral("NSLocalizedDescription"), QStringLiteral("No space left on device")}});
            return false;
        }
        return platform::UserDefaultsStore::setValue(key, value, error);
    }

private:
    QString m_failingKey;
};

}  // namespace

QApplication& application()
{
    static QApplication* instance = [] {
        static QTemporaryDir folder;
        const QString config = folder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
            {"name": "FIRST", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "SECOND", "x": 1440, "y": 100, "width": 2560, "height": 1440, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
        static int argc = 1;
        static char name[] = "tests_recording-ui";
        static char* argv[] = {name, nullptr};
        auto* app = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QApplication::setFont(font);
        return app;
    }();
    return *instance;
}

ScopedDefaults::ScopedDefaults(const QString& failingKey)
    : m_store(std::make_unique<FailingStore>(m_folder.path(), failingKey))
{
    platform::UserDefaultsStore::setStandard(*m_store);
}

ScopedDefaults::~ScopedDefaults()
{
    static platform::UserDefaultsStore* spare = new platform::UserDefaultsStore(
        QStringLiteral("org.tessaro.Tessaro.spare"), QDir::tempPath() + QStringLiteral("/tessaro-recording-ui-spare"));
    platform::UserDefaultsStore::setStandard(*spare);
}

}  // namespace recordingui::test
