// A bound on the incoming connections of each peer address, so that no one
// peer can take the descriptors (and the threads) of all the others.
#ifndef RTM_PEERCONNECTIONLIMIT_H
#define RTM_PEERCONNECTIONLIMIT_H

namespace RTC {
// At most `limit` open incoming connections per peer address; 0 or less
// lifts the bound.
void limitConnectionsPerPeer(long limit);

// Whether the connection just accepted on `fd` is within its peer's bound;
// when it is, it is counted until it is found closed.
bool admitConnection(int fd);
} // namespace RTC

#endif
