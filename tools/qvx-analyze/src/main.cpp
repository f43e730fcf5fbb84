#include "commands/analyze_main.h"

int main(int argc, char** argv) { return qvx::analyze_main(argc, argv); }
