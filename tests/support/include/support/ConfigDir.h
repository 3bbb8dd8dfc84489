// A temporary configuration directory filled from strings, removed with the object.
//   ConfigDir dir({{"tavix_model_list.xml", kModels}, {"profiles/cap.xml", kCaps}});
//   dir.write("eq_model_map.xml", kMap);
//   dir.path()  -> "/tmp/fakehost-XXXXXX"
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace orvane {
namespace fakehost {

class ConfigDir {
public:
    ConfigDir();
    explicit ConfigDir(std::initializer_list<std::pair<std::string, std::string>> files);
    ~ConfigDir();
    ConfigDir(const ConfigDir&) = delete;
    ConfigDir& operator=(const ConfigDir&) = delete;

    const std::string& path() const { return m_path; }
    // Path of a file inside; relative names may hold folders.
    std::string file(const std::string& name) const;
    // Writes the file (and its folders), replacing what was there.
    void write(const std::string& name, const std::string& content);
    void remove(const std::string& name);

private:
    std::string m_path;
};

} // namespace fakehost
} // namespace orvane
