// The model catalogue most framework tests configure, and the device that answers its queries.
//   ConfigDir dir{{{"tavix_model_list.xml", FamilyCatalogue()}, {"vx100.xml", profile}}};
//   DevSim dev(IdentityScenario("digest"));
#pragma once

#include <string>

namespace orvane {
namespace fakehost {

// One family "Fam" (model query "model=" on /cgi-bin/model.cgi, serial query "serial=" on
// /cgi-bin/serial.cgi) with the models "VX-100" (camera) and "EN-4" (encoder), both on
// vx100.xml; with withGeneric also "--Generic" (camera, generic.xml).
std::string FamilyCatalogue(bool withGeneric = false);

// Scenario of a device with user admin/secret that answers the catalogue's model and serial
// queries under the given authentication scheme.
std::string IdentityScenario(const std::string& auth, const std::string& model = "VX-100",
                             const std::string& serial = "S-42");

} // namespace fakehost
} // namespace orvane
