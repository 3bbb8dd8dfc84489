// The Velmora device protocol as the camera speaks it: CGI requests under "/cgi-bin/vel/", the
// line grammar of the event feed, and the answers' checks. Pure functions, no I/O.
//
// Event feed: each part holds lines "KIND:INDEX=STATE" ("\n" or "\r\n" between them), KIND
// "input" (dry contact, STATE "open" or "closed") or "motion" (STATE "start" or "stop"). Other
// lines are skipped; the last line about the asked index is the report.
#pragma once

#include <dhinterface/Enums.h>
#include <dhinterface/Error.h>
#include <events/tavixEventTypes.h>
#include <profiles/tavixUrl.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace velmora_camera {
namespace protocol {

typedef std::vector<std::pair<std::string, std::string>> Params;

// GET /cgi-bin/vel/ptz.cgi with the parameters, in order.
tavix_camera_base::v1_0::STavixUrl PtzRequest(const Params& params);
// GET /cgi-bin/vel/resource.cgi?key=KEY (the key escaped); the answer's first line is the value.
tavix_camera_base::v1_0::STavixUrl ResourceRequest(const std::string& key);
// GET /cgi-bin/vel/ptz.cgi?action=position; the answer holds "pan=", "tilt=", "zoom=" lines.
tavix_camera_base::v1_0::STavixUrl PositionRequest();

// A command answer: the device says "OK" (first line, any letter case) or refuses.
device_handler::v1_0::CError CheckCommandAnswer(const std::string& body);
// The first line of a resource answer, without its line end; at most 256 characters are kept.
std::string ResourceValue(const std::string& body);

bool ParseDryContact(const std::string& body, int input, tavix_utility::v1_0::DCState& state);
bool ParseMotion(const std::string& body, int index, device_handler::MotionDetectState& state);

// The URL with ":PORT" after its host when it names no port of its own (the profile's stream
// URLs leave the port to the device's HTTP port). Other URLs are returned unchanged.
std::string WithDefaultPort(const std::string& url, unsigned short port);

} // namespace protocol
} // namespace velmora_camera
} // namespace orvane
