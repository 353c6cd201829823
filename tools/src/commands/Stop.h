// Ctrl-C and SIGTERM end the long-running commands cleanly: they note the
// request and finish their loop (disconnecting what they connected).
#pragma once

namespace atlasmind::tools {

void catchStopSignals();
bool stopRequested();
// Sleeps for `seconds`, waking early when a stop was asked for.
void pauseFor(double seconds);

} // namespace atlasmind::tools
