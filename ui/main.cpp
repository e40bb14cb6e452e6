/*
 * Starts the program: hands the command line to RunProgram, whose result becomes the exit code.
 */
#include "ui/uProgram.h"

int main(int argc, char* argv[]) { return vortel::RunProgram(argc, argv); }
