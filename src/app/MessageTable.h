#pragma once
// The message table lives in the core library (the firmware flow shows its texts too).
#include "text/MessageTable.h"
