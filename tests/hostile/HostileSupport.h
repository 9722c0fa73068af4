#pragma once
// What the hostile-input and fault tests share: the run as the dialog drives it, the command
// line as a script runs it, an earlier run's files to lose, and the process's peak memory.

#include "tests/support/Process.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
