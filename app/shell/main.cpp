#include "app/shell/XRApplicationMain.h"

int main(int argc, char** argv)
{
    return tessaroMain(argc, argv);
}
