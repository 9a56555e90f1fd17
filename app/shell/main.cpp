#include "app/movies-ui/XRMoviesViewController.h"
#include "app/shell/XRApplicationMain.h"
#include "app/shell/window/XRWindowController.h"

int main(int argc, char** argv)
{
    XRWindowController::setMoviesViewControllerFactory([] { return new XRMoviesViewController; });
    return tessaroMain(argc, argv);
}
