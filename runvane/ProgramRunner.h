// Starting an outside program with an argument vector, without a shell.
#ifndef RUNVANE_PROGRAMRUNNER_H
#define RUNVANE_PROGRAMRUNNER_H

#include <string>
#include <vector>

// Starts program with args (args[0] is the program's own argv[0]) and waits for it.
// A program name without '/' is looked up on the search path. True only when the program
// ran and exited normally with status 0.
bool RunProgram(const std::string& program, const std::vector<std::string>& args);

#endif
