#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace tf::app {

// Parses the command line and runs the chosen subcommand; returns the process exit code: 2 for bad
// arguments (after the message and the usage on standard error), 128 + the signal for a run stopped by
// one.
int RunCommandLine(int argc, char** argv);
// The same over the arguments after the program's name: help, version and the run's summary on `out`,
// refusals on `err`. The run's timeline goes to standard output, its warnings to standard error.
int RunCommandLine(std::vector<std::string> args, std::ostream& out, std::ostream& err);

// What is wrong with a --seed value (empty when it is a whole number from 0 to 2^64 - 1), for every
// command that takes one.
std::string CheckSeed(const std::string& text);

}  // namespace tf::app
