// The reachability probe and the online flag.
#include "CameraProfileKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace cameratest;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;

namespace {

// A listening loopback socket on an ephemeral (or the given) port.
struct Listener {
    explicit Listener(unsigned short wanted = 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(wanted);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 4) == 0;
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd); }
    int fd;
    bool bound;
    unsigned short port;
};

struct ProbeResult {
    CError error;
    std::string state;
    std::chrono::milliseconds took;
};

ProbeResult Probe(CameraProfileKit& kit, const std::string& address, unsigned short port) {
    kit.credentials(port);
    auto camera = kit.camera(address);
    CString state = "unset";
    const auto start = std::chrono::steady_clock::now();
    const CError error = camera->GetInterfaceConnection(0, state);
    return {error, state.str(),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

} // namespace

TEST(CameraProbe, AnswersWhetherTheHttpPortTakesConnections) {
    Listener open;
    ASSERT_TRUE(open.bound);
    struct Row {
        const char* what;
        std::string address;
        unsigned short port;
        bool online;
    } rows[] = {
        {"listening port", "127.0.0.1", open.port, true},
        {"closed loopback port", "127.0.0.1", ClosedPort(), false},
        {"unresolvable name", "no-such-device.invalid", open.port, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CameraProfileKit kit({});
        const ProbeResult result = Probe(kit, row.address, row.port);
        EXPECT_EQ(result.state, row.online ? "ONLINE" : "OFFLINE");
        if (row.online) {
            EXPECT_FALSE(result.error);
        } else {
            EXPECT_EQ(result.error, CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "The device is inaccessible."));
        }
        EXPECT_LT(result.took, std::chrono::milliseconds(1200));
    }
}

// In a network namespace without interfaces a connect fails at once (unreachable) and the socket
// then reads writable with no pending error: that must not count as reachable.
TEST(CameraProbe, AnUnreachableNetworkIsOffline) {
    CameraProfileKit kit({});
    ProbeResult result;
    int unshareError = 0;
    // A namespace is a property of the calling thread only, so the test's other threads keep
    // the host's network.
    std::thread isolated([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            unshareError = errno;
            return;
        }
        result = Probe(kit, "10.1.2.3", 80);
    });
    isolated.join();
    if (unshareError != 0)
        GTEST_SKIP() << "no new network namespace here: " << std::strerror(unshareError);
    EXPECT_EQ(result.state, "OFFLINE");
    EXPECT_EQ(result.error.getCode(), RTN_NOT_ACCESSIBLE);
    EXPECT_LT(result.took, std::chrono::milliseconds(500)) << "an unreachable network fails at once";
}

// Online until a probe says otherwise; offline, the device is probed again only after 5 s.
TEST(CameraProbe, AnOfflineDeviceIsProbedAtMostOnceInFiveSeconds) {
    CameraProfileKit kit({});
    const unsigned short port = ClosedPort();
    kit.credentials(port);
    auto camera = kit.camera();
    EXPECT_TRUE(camera->IsDeviceOnline(0)) << "no probe before the first check";

    CString state;
    EXPECT_TRUE(camera->CheckTcpConnection(0, state));
    EXPECT_FALSE(camera->IsDeviceOnline(0));

    Listener back(port);
    ASSERT_TRUE(back.bound);
    EXPECT_FALSE(camera->IsDeviceOnline(0)) << "not probed again within 5 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(6100));
    EXPECT_TRUE(camera->IsDeviceOnline(0));
}
