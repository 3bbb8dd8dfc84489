// The scenario a simulated device plays: identity, credentials, routes and media (see README.md).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

enum class AuthMode { Inherit, None, Basic, Digest, Both };

using Params = std::vector<std::pair<std::string, std::string>>;

struct Answer {
    int status = 200;
    std::string type = "text/plain";
    std::string body;
    Params headers;
    int delayMs = 0;
};

enum class RouteKind { Plain, Stream, Mjpeg, Audio };

struct Route {
    RouteKind kind = RouteKind::Plain;
    int line = 0;
    std::string method; // empty: any
    std::string path;
    Params query; // every pair must be in the request's query
    AuthMode auth = AuthMode::Inherit;

    // Plain routes: answers served one per request; the last repeats unless cycle is set.
    std::vector<Answer> answers;
    bool cycle = false;
    bool blackhole = false;

    // Stream routes (events) and media routes.
    bool chunked = false; // else multipart/x-mixed-replace
    std::string boundary = "devsimboundary";
    std::string partType = "text/plain";
    int intervalMs = 0;
    std::vector<std::string> parts;
    long scheduled = -1;  // scheduled parts to send before going silent; -1 unlimited
    long closeAfter = -1; // parts in all before the server ends the response; -1 never

    // Media routes.
    int width = 320;
    int height = 240;
    int fps = 10;
    int partBytes = 800; // audio bytes per part
};

struct RtspMount {
    std::string path;   // "/h264"
    std::string codec;  // h264 | mjpeg | mpeg4 | pcma | pcmu | g726 | aac
    int line = 0;
};

struct Scenario {
    std::string realm = "devsim";
    std::vector<std::pair<std::string, std::string>> users;
    AuthMode auth = AuthMode::None;
    std::map<std::string, std::string> vars;
    std::vector<Route> routes;

    AuthMode rtspAuth = AuthMode::None;
    std::vector<RtspMount> rtspMounts;
};

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Scenario parseScenario(const std::string& text);
Scenario loadScenario(const std::string& file);

// "a=1&b=2" into pairs, in order; no percent-decoding (devices compare raw text).
Params splitQuery(const std::string& query);

const char* authModeName(AuthMode mode);

} // namespace devsim
