// plaudiobuddy PID: started by the application at launch with its process id (not used); ends a second after
// the application has gone, having put the sound output back if the application left it switched.

#include "helpers/plaudiobuddy/PLAudioBuddy.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    PLAudioBuddy buddy;
    buddy.applicationDidFinishLaunching();
    return application.exec();
}
