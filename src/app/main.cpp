/*
 * Passes the arguments to RunCommandLine and returns its result as the exit status.
 */
#include "app/cli.h"

int main(int argc, char** argv) { return tf::app::RunCommandLine(argc, argv); }
