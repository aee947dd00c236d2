#pragma once
// Everything of the engine contract in one include.
#include "platform/core/engine.h"
#include "platform/core/singleton.h"
