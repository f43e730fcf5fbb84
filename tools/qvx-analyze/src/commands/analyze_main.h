#pragma once

namespace qvx {

// The whole command line of qvx-analyze; answers the exit code.
int analyze_main(int argc, char** argv);

}  // namespace qvx
