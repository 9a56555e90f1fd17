#pragma once

// The application's entry point: chooses the display platform, makes the application object and its
// delegate, and runs the event loop.
int tessaroMain(int argc, char** argv);
