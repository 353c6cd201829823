// Ctrl-C and SIGTERM end long-running work cleanly (the tool's loops, the web
// server): the handler only notes the request, and the work finishes its loop,
// disconnecting what it connected.
#pragma once

namespace atlasmind::client {

void catchStopSignals();
bool stopRequested();
// Notes a stop as a signal would, e.g. when the work ended for another reason
// and a thread waiting in pauseFor should end too.
void requestStop();
// Sleeps for `seconds`, waking early when a stop was asked for.
void pauseFor(double seconds);

} // namespace atlasmind::client
