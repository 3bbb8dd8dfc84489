// The equivalent-model map ("eq_model_map.xml"): folds a model the catalogue lacks onto a
// listed model whose capability profile fits it.
#pragma once

#include <map>
#include <string>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

class CTavixEqModelMap {
public:
    explicit CTavixEqModelMap(std::string directory);
    virtual ~CTavixEqModelMap() {}

    // Adds the file's entries; entries already held stay (the first entry of a model wins).
    bool initEqModelMap();
    // Reads the file again, then answers the equivalent model or empty text.
    std::string searchEqModelMap(std::string model);

private:
    std::string m_path;
    std::map<std::string, std::string> m_map;
};

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
