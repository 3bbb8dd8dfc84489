/*
 * Builds text fixtures as strings: an XML model list, and a scenario with one admin user and two
 * CGI routes that answer with the given model and serial.
 */
#include "support/ModelCatalogue.h"

namespace orvane {
namespace fakehost {

std::string FamilyCatalogue(bool withGeneric) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <Family name="Fam">
    <QueryFamily><BaseURL>cgi-bin/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <QuerySerialNum><BaseURL>cgi-bin/serial.cgi</BaseURL><Search>serial=</Search></QuerySerialNum>
    <OEM short_name="OV" full_name="Oem V">
      <Model name="VX-100" type="camera" profile="vx100.xml"/>
      <Model name="EN-4" type="encoder" profile="vx100.xml"/>
)") + (withGeneric ? "      <Model name=\"--Generic\" type=\"camera\" profile=\"generic.xml\"/>\n" : "") +
           R"(    </OEM>
  </Family>
</ModelList>
)";
}

std::string IdentityScenario(const std::string& auth, const std::string& model, const std::string& serial) {
    // The doubled backslashes put the characters \r\n into the scenario as written, not as a line
    // break: model VX-100 gives the line "body model=VX-100\r\n".
    return "user admin secret\nauth " + auth + "\nroute /cgi-bin/model.cgi\n  body model=" + model +
           "\\r\\n\nend\nroute /cgi-bin/serial.cgi\n  body serial=" + serial + "\\r\\n\nend\n";
}

} // namespace fakehost
} // namespace orvane
