// The run-time error report of the Windows program: a message box titled "Error".
#pragma once
#include <string>

// Shows TEXT and waits for the box to be closed (the run-time library calls it
// before it writes the report to standard output and ends the program).
void RT_SHOW_ERROR_BOX(const std::string& text);
