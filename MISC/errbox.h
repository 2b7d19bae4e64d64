// The run-time error report's hook in the Windows program: a message box titled
// "Error". The run-time library calls it; the Windows program defines it
// (windows/errbox.cpp), and test programs that link the library without the window
// give their own.
#pragma once
#include <string>

// Shows TEXT and waits for the box to be closed (the run-time library calls it
// before it writes the report to standard output and ends the program).
void RT_SHOW_ERROR_BOX(const std::string& text);
