// plaudiobuddy PID: started by the application at launch with its process id; ends a second after the
// application has gone, having put the sound output back if the application left it switched.

#include "helpers/plaudiobuddy/PLAudioBuddy.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    PLAudioBuddy buddy(arguments.size() > 1 ? arguments.at(1).toLongLong() : 0);
    buddy.applicationDidFinishLaunching();
    return application.exec();
}
