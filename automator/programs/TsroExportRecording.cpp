#include "automator/TsroExportRecording.h"

int main(int argc, char** argv)
{
    using namespace automator;
    return runProgram(argc, argv, TsroExportRecording::parameterDefinitions(), QString::fromUtf8(TsroExportRecording::kUsage), TsroExportRecording::request);
}
