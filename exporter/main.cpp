#include "exporter/PLExporterMain.h"

int main(int argc, char** argv)
{
    return plexporterMain(argc, argv);
}
