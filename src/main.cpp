// kestrune-manager: the desktop application.
#include "run.h"

int main(int argc, char** argv) { return ka::run(argc, argv); }
