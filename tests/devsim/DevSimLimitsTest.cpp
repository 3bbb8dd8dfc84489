// What a client that sends without end, or never reads, may make the simulated device hold; and
// its answer to a request it cannot parse.
#include <support/DevSim.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using orvane::fakehost::DevSim;
using namespace std::chrono_literals;

namespace {

// A plain TCP connection to the device; a small receive buffer makes a client that never reads
// stall the device's writes early.
class RawClient {
public:
    explicit RawClient(unsigned short port, int receiveBuffer = 0) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& data) {
        for (size_t sent = 0; sent < data.size();) {
            const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Everything until the device closes the connection (or two seconds pass).
    std::string readAll() {
        timeval limit{2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, 0)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// Resident memory of a process, in bytes.
long residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return -1;
}

const long kMiB = 1 << 20;

} // namespace

// Parts for a client that does not read are kept up to a byte budget, then dropped.
TEST(DevSimLimits, StalledReadersHoldBoundedMemory) {
    DevSim dev("stream /fat\n  mode chunked\n  interval 1\n  part " +
               std::string(60 * 1024, 'F') + "\nend\n");
    const unsigned short port = dev.port("http");
    const long start = residentBytes(dev.pid());
    ASSERT_GT(start, 0);

    // Clients that open a stream of 60 KB parts every millisecond and never read it.
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(std::make_unique<RawClient>(port, 4096));
        ASSERT_TRUE(readers.back()->connected());
        ASSERT_TRUE(readers.back()->send("GET /fat HTTP/1.1\r\nHost: d\r\n\r\n"));
    }
    ASSERT_TRUE(dev.waitForStreams("/fat", 2));
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(residentBytes(dev.pid()) - start, 24 * kMiB) << "2 streams never read";
}

TEST(DevSimLimits, MalformedRequestsAreAnswered400) {
    DevSim dev("route /ok\n  body fine\nend\n");
    const char* const requests[] = {
        "NOT A REQUEST\r\n\r\n",
        "GET /ok HTTP/1.1\r\nHost d\r\n\r\n",                                         // header without colon
        "POST /ok HTTP/1.1\r\nHost: d\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", // bad chunk size
    };
    for (const char* request : requests) {
        RawClient client(dev.port("http"));
        ASSERT_TRUE(client.send(request));
        const std::string answer = client.readAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << request << "\n" << answer;
    }
    RawClient client(dev.port("http"));
    ASSERT_TRUE(client.send("GET /ok HTTP/1.1\r\nHost: d\r\nConnection: close\r\n\r\n"));
    EXPECT_NE(client.readAll().find("fine"), std::string::npos) << "the device goes on";
}
