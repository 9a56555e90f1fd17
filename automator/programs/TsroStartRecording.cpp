#include "automator/TsroStartRecording.h"

int main(int argc, char** argv)
{
    using namespace automator;
    return runProgram(argc, argv, TsroStartRecording::parameterDefinitions(), QString::fromUtf8(TsroStartRecording::kUsage), TsroStartRecording::request);
}
