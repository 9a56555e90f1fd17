#include "automator/TsroStopRecording.h"

int main(int argc, char** argv)
{
    using namespace automator;
    return runProgram(argc, argv, TsroStopRecording::parameterDefinitions(), QString::fromUtf8(TsroStopRecording::kUsage), TsroStopRecording::request);
}
