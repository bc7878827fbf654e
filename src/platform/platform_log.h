#pragma once
// The toolkit libraries' own records (GLib's structured log) go into ka::log.

namespace ka {

// Installs the GLib log writer: records keep their level, their domain is the target.
void route_glib_logs();

}  // namespace ka
