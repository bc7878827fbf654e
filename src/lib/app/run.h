#pragma once
// The manager's entry: starts the window shell and its services, then runs the event loop.

namespace ka {

// Does not return while the application runs; the process ends with the loop's status.
int run(int argc, char** argv);

}  // namespace ka
