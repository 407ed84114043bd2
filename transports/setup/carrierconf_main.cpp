// The carrierconf executable: runs the CARRIERCONF program module's WinMain on this process's main task
// with the arguments as its command line.
#include <platform/program_main.h>

int main(int argc, char** argv) { return platform::run_program_module("CARRIERCONF", argc, argv); }
