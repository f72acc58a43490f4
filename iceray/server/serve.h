// `iceray serve`: the halo workbench. Reads its own options, starts the API and the page on one
// address, prints it, and serves until SIGINT or SIGTERM, then stops every run and ends with 0.
#pragma once

namespace iceray::server {

// argv[0] is "serve". Returns the exit status.
int serveMain(int argc, const char* const* argv);

}  // namespace iceray::server
