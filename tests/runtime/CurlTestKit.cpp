/*
 * Binds a loopback socket that never listens, so connecting to its port is refused, and gives each
 * test a service whose reported errors collect under a mutex and must be absent at TearDown.
 */
#include "CurlTestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace curltest {

RefusingPort::RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address asks for port 0, so the kernel chooses one.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() { close(m_fd); }

void ServiceTest::SetUp() {
    service = orvane::handler_impl::CreateAsioService(2, [this](const char* text) {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sinkTexts.push_back(text);
    });
}

void ServiceTest::TearDown() {
    std::lock_guard<std::mutex> lock(sinkMutex);
    EXPECT_TRUE(sinkTexts.empty()) << sinkTexts.front();
}

} // namespace curltest
