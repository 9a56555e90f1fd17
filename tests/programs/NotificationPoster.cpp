// Posts one notification on the application's channel, as the controls and the painter do, and stays on the bus a
// while so that the receiver can still learn which process sent it. Arguments: the name's suffix
// (".changeSystemAudioMonitorVolume"), a user-info key, its value (a number when it reads as one, else text), and how long to stay (ms).

#include "platform/Bundle.h"
#include "platform/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s SUFFIX KEY VALUE STAY_MS\n", argv[0]);
        return 2;
    }
    bool isNumber = false;
    const double number = arguments.at(3).toDouble(&isNumber);
    const QVariant value = isNumber ? QVariant(number) : QVariant(arguments.at(3));
    const bool posted = platform::DistributedNotificationCenter::defaultCenter().post(
        platform::kApplicationBundleIdentifier + arguments.at(1), {{arguments.at(2), value}});
    if (!posted)
        return 1;
    QTimer::singleShot(arguments.at(4).toInt(), &application, &QCoreApplication::quit);
    return application.exec();
}
