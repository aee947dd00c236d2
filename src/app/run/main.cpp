#include "app/batch/batch.h"
#include "app/run/cli.h"

int main(int argc, char** argv) {
    // The program is the process: how it keeps memory is its to say, for every command.
    tf::app::KeepFreedMemoryForBatches();
    return tf::app::RunCommandLine(argc, argv);
}
