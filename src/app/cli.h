#pragma once
#include <string>
#include <vector>

namespace tf::app {

// Parses the command line and runs the chosen subcommand; returns the process exit code
// (2 for bad arguments, after printing the usage).
int RunCommandLine(int argc, char** argv);

}  // namespace tf::app
