#include "PanesTestSupport.h"

#include "app/shell/defaults/RegisterDefaults.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QTemporaryDir>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QStyleFactory>
#include <QThread>

#include <functional>

namespace shelltest {

QApplication& application()
{
    static QApplication* instance = [] {
        // Another suite of this program may have made it already.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tests_shell";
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

platform::UserDefaultsStore& freshStandardDefaults()
{
    auto* folder = new QTemporaryDir;
    auto* store = new platform::UserDefaultsStore(QStringLiteral("org.tessaro.Tessaro"), folder->path());
    platform::UserDefaultsStore::setStandard(*store);
    RegisterDefaults(RegisterDefaultsForm::Application, *store);
    return *store;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace shelltest
