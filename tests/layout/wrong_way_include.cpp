// Compiled as if it were part of the base: the engine's headers must be out of its sight, so
// this include fails and Layout.WrongWayIncludeFails passes.
#include "commands/engine/manifest.h"

int main() { return 0; }
