// kestrune-manager: the desktop application.
#include "lib/app/run.h"

int main(int argc, char** argv) { return ka::run(argc, argv); }
