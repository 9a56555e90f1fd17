#pragma once

// Another program run to its end in a test session's environment.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// Its exit status; -1 when it crashed or did not end within `timeoutMs` (then it is killed). `output`, when given,
// takes what it wrote to its standard output.
inline int runToEnd(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments,
                    QByteArray* output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace testsupport
