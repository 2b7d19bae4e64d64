// The Windows program's run-time error report: a message box titled "Error".
#pragma once

// Shows the report's TEXT and waits for the box to be closed; the program sets it as
// the run-time unit's report hook at start-up.
void WIN_ERROR_BOX(const char* text);
