#pragma once

// The export process's start, as a function so that the test build of the process can run it too. Returns the
// exit status (see plexporter::ExitStatus).
int plexporterMain(int argc, char** argv);
