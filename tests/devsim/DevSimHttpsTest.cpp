// The simulated device over HTTPS: certificates from a test CA made at test time, verified by
// libcurl, refused for the wrong host name and for an unknown CA.
#include "CurlClient.h"

#include <support/DevSim.h>

#include <gtest/gtest.h>

using orvane::fakehost::DevSim;
using namespace devsimtest;

namespace {

TEST(DevSimHttps, VerifiedWithTheTestCaAndRefusedOtherwise) {
    DevSim::Options opt;
    opt.https = true;
    DevSim dev(R"(
user admin secret
route /cgi-bin/info.cgi
  auth digest
  body model=VX-100
end
stream /events
  mode chunked
  part tick
  interval 10
  close-after 2
end
)",
               opt);
    // Another device's CA: a trust store that lacks the CA that signed this device's certificates.
    DevSim other("", opt);
    struct Row {
        const char* what;
        std::string url;
        std::string ca;
        CURLcode code;
    };
    const Row rows[] = {
        {"good certificate, test CA", dev.httpsUrl("/cgi-bin/info.cgi"), dev.caFile(), CURLE_OK},
        {"certificate for another host name", dev.wrongHostUrl("/cgi-bin/info.cgi"), dev.caFile(),
         CURLE_PEER_FAILED_VERIFICATION},
        {"good certificate, CA not trusted", dev.httpsUrl("/cgi-bin/info.cgi"), other.caFile(),
         CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Request req(row.url, CURLAUTH_DIGEST, "admin", "secret");
        req.caFile = row.ca;
        Reply r = get(req);
        EXPECT_EQ(r.code, row.code) << curl_easy_strerror(r.code);
        if (row.code == CURLE_OK) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "model=VX-100");
        }
    }
    auto reqs = dev.requests("/cgi-bin/info.cgi");
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().listener, "https");
    EXPECT_EQ(reqs.back().auth, "digest");
    EXPECT_TRUE(reqs.back().authorized);

    // A streaming answer ends cleanly over TLS.
    Request events(dev.httpsUrl("/events"));
    events.caFile = dev.caFile();
    Reply r = get(events);
    EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_EQ(r.body, "ticktick");

    // Plain HTTP on the TLS port is no answer.
    std::string plain = "http://127.0.0.1:" + std::to_string(dev.port("https")) + "/cgi-bin/info.cgi";
    EXPECT_NE(get(Request(plain, CURLAUTH_NONE, "", "", 2000)).code, CURLE_OK);
}

} // namespace
