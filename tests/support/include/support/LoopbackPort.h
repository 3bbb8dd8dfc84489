// A loopback port that nothing listens on, for connections that must be refused at once.
//   dev.setCredentials("admin", "secret", std::to_string(ClosedPort()).c_str(), "0");
#pragma once

namespace orvane {
namespace fakehost {

// Bound once to an ephemeral port and released: the next connection to it is refused (unless
// another program of the machine takes the port in between, which the tests accept).
unsigned short ClosedPort();

} // namespace fakehost
} // namespace orvane
