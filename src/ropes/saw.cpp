#include "ropes/saw.h"

// The marker has no behaviour; this file keeps the header's family in the library's sources.
