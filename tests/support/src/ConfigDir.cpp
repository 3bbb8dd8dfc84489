/*
 * Gives a test its own temporary directory to fill with files, creating it in the constructor and
 * deleting it with all its contents in the destructor.
 */
#include "support/ConfigDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace fakehost {

namespace fs = std::filesystem;

ConfigDir::ConfigDir() {
    std::string pattern = (fs::temp_directory_path() / "fakehost-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("ConfigDir: mkdtemp failed for " + pattern);
    m_path = buffer.data();
}

// Once the delegated constructor returns, the object counts as constructed, so a write() that
// throws here still runs the destructor and removes the directory.
ConfigDir::ConfigDir(std::initializer_list<std::pair<std::string, std::string>> files) : ConfigDir() {
    for (const auto& f : files)
        write(f.first, f.second);
}

ConfigDir::~ConfigDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string ConfigDir::file(const std::string& name) const { return (fs::path(m_path) / name).string(); }

void ConfigDir::write(const std::string& name, const std::string& content) {
    const fs::path p = fs::path(m_path) / name;
    // Lets a name carry subdirectories, as in "a/b.xml".
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("ConfigDir: cannot write " + p.string());
}

void ConfigDir::remove(const std::string& name) {
    std::error_code ignored;
    fs::remove_all(fs::path(m_path) / name, ignored);
}

} // namespace fakehost
} // namespace orvane
