#include "PanesTestSupport.h"
#include "ShellTestSupport.h"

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
    // The program's one application, shared with the other suites of this program.
    static QApplication* instance = [] {
        QApplication* app = &shellTestApplication();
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
