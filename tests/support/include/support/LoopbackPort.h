// Loopback ports of the tests' own: one that nothing listens on, for connections that must be
// refused at once, and listeners of the tests' small servers.
//   dev.setCredentials("admin", "secret", std::to_string(ClosedPort()).c_str(), "0");
#pragma once

namespace orvane {
namespace fakehost {

// Bound once to an ephemeral port and released: the next connection to it is refused (unless
// another program of the machine takes the port in between, which the tests accept).
unsigned short ClosedPort();

// A listening socket on an ephemeral loopback port (socket type flags such as SOCK_NONBLOCK
// added); throws std::runtime_error naming `who` when it cannot be had.
int ListenLoopback(int typeFlags, int backlog, unsigned short& port, const char* who);

} // namespace fakehost
} // namespace orvane
