/*
 * Captures what code writes to syslog, stderr and the GStreamer debug log, so that tests can
 * inspect it. Syslog and GStreamer captures register themselves in a process-wide registry for
 * their lifetime, and one dispatch function for each source copies matching messages into them.
 * The registry mutex is held during that copying and also taken by the destructors, so a capture
 * can't vanish while a line is being added. Stderr is caught differently, by pointing descriptor 2
 * at a file until stop().
 */
#include "support/LogCapture.h"
#include "support/GstTestEnv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <mutex>
#include <sstream>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace fakehost {

namespace {

// Never destroyed: libraries may log while the program exits.
struct SyslogRegistry {
    std::mutex mutex;
    std::vector<SyslogCapture*> captures;
};
SyslogRegistry& Syslogs() {
    static SyslogRegistry* registry = new SyslogRegistry;
    return *registry;
}

// syslog's own "%m": the text of errno at the call.
std::string ExpandErrno(const char* format, int err) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        // An escaped percent is copied as a pair, so "100%%m" still prints "100%m" and isn't taken
        // for the error text.
        if (p[0] == '%' && p[1] == '%') {
            out += "%%";
            ++p;
        } else if (p[0] == '%' && p[1] == 'm') {
            for (const char* s = std::strerror(err); *s; ++s)
                out += *s == '%' ? std::string("%%") : std::string(1, *s);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

struct GstRegistry {
    std::mutex mutex;
    std::vector<GstLogCapture*> captures;
    std::vector<std::pair<GstLogCapture*, std::pair<std::string, GstDebugLevel>>> filters;
    // Levels asked per category pattern; the highest one holds.
    std::map<std::string, std::multiset<int>> thresholds;
};
GstRegistry& GstLogs() {
    static GstRegistry* registry = new GstRegistry;
    return *registry;
}

// Stores the message in each capture whose pattern and level match, then decides whether it is
// printed as well. A higher level number means more detail, so a capture at level 4 takes 1 to 4
// and skips 5.
void DispatchGstLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                    gint line, GObject* object, GstDebugMessage* message, gpointer) {
    bool capturing = false;
    {
        GstRegistry& r = GstLogs();
        std::lock_guard<std::mutex> lock(r.mutex);
        capturing = !r.captures.empty();
        const char* name = gst_debug_category_get_name(category);
        LogLine l;
        bool built = false;
        for (auto& f : r.filters) {
            if (level > f.second.second || !g_pattern_match_simple(f.second.first.c_str(), name))
                continue;
            // The line is built at the first match and reused, so messages that nobody captures
            // cost no formatting here.
            if (!built) {
                const gchar* text = gst_debug_message_get(message);
                l.level = level;
                l.text = text ? text : "";
                l.category = name;
                l.function = function ? function : "";
                if (object && GST_IS_OBJECT(object) && GST_OBJECT_NAME(object))
                    l.object = GST_OBJECT_NAME(object);
                else if (object)
                    l.object = G_OBJECT_TYPE_NAME(object);
                built = true;
            }
            f.first->lines().add(l);
        }
    }
    // Captures raise category thresholds, which lets through messages that would normally stay
    // silent. Printing is therefore held to the default threshold: with a default of 2 and a
    // capture at 5, a level 5 message is stored but not printed, while a level 1 message is both.
    if (!capturing || level <= gst_debug_get_default_threshold())
        gst_debug_log_default(category, level, file, function, line, object, message, nullptr);
}

// With the registry locked: applies the highest level asked for the pattern, or drops it.
void ApplyThreshold(GstRegistry& r, const std::string& pattern) {
    auto it = r.thresholds.find(pattern);
    if (it == r.thresholds.end() || it->second.empty()) {
        r.thresholds.erase(pattern);
        gst_debug_unset_threshold_for_name(pattern.c_str());
    } else {
        // The multiset is sorted, so rbegin() is the highest level. With captures at 4 and 6 on
        // one pattern, 6 applies; when that one ends, 4 does.
        gst_debug_set_threshold_for_name(pattern.c_str(), static_cast<GstDebugLevel>(*it->second.rbegin()));
    }
}

std::atomic<int> g_stderrFiles{0};

std::string StderrFileName() {
    namespace fs = std::filesystem;
    fs::path dir = TEST_BUILD_DIR;
    if (access(dir.c_str(), W_OK) != 0)
        dir = fs::temp_directory_path();
    std::ostringstream name;
    // The process id keeps parallel test processes apart, the counter keeps captures within one
    // process apart.
    name << "stderr-capture-" << getpid() << '-' << g_stderrFiles++ << ".txt";
    return (dir / name.str()).string();
}

} // namespace

namespace detail {

void RecordSyslog(int priority, const char* format, va_list args) {
    // Saved first, because the lock and the calls below may change errno.
    const int err = errno;
    if (!format)
        return;
    SyslogRegistry& r = Syslogs();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.captures.empty())
        return;
    // Formatted once for all captures, since the argument list can be walked just once.
    const std::string text = FormatLine(ExpandErrno(format, err).c_str(), args);
    // LOG_PRI strips the facility: LOG_USER | LOG_ERR is 11 and is stored as 3.
    for (SyslogCapture* c : r.captures)
        c->lines().add(LOG_PRI(priority), text);
}

} // namespace detail

SyslogCapture::SyslogCapture() {
    SyslogRegistry& r = Syslogs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.captures.push_back(this);
}

SyslogCapture::~SyslogCapture() {
    SyslogRegistry& r = Syslogs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), this), r.captures.end());
}

StderrCapture::StderrCapture() : m_file(StderrFileName()) {
    // Text buffered before the capture must still reach the old stderr. Nested captures have to
    // stop in reverse order, as each one restores the descriptor it found.
    std::fflush(stderr);
    std::cerr.flush();
    const int fd = open(m_file.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("StderrCapture: cannot open " + m_file);
    m_saved = dup(2);
    dup2(fd, 2);
    close(fd);
}

StderrCapture::~StderrCapture() { stop(); }

std::string StderrCapture::stop() {
    // m_saved is -1 once stderr is restored, so a further call, such as the destructor's, returns
    // the text already read.
    if (m_saved < 0)
        return m_text;
    // Flushed before the switch back, so that buffered output ends up in the file.
    std::fflush(stderr);
    std::cerr.flush();
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
    std::ifstream in(m_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    m_text = text.str();
    unlink(m_file.c_str());
    return m_text;
}

// If the call throws, the destructor of the capture restores stderr and the text is lost.
std::string CaptureStderr(const std::function<void()>& call) {
    StderrCapture capture;
    call();
    return capture.stop();
}

GstLogCapture::GstLogCapture(GstDebugLevel level, const std::string& categories) : m_categories(categories) {
    GstTestEnv::Init();
    static std::once_flag installed;
    std::call_once(installed, [] {
        // The default function is removed because DispatchGstLog calls it when a message should be
        // printed; keeping both would print such messages twice. The replacement stays for the
        // rest of the process.
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(DispatchGstLog, nullptr, nullptr);
    });
    GstRegistry& r = GstLogs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.captures.push_back(this);
    r.filters.push_back(std::make_pair(this, std::make_pair(categories, level)));
    r.thresholds[categories].insert(level);
    ApplyThreshold(r, categories);
}

GstLogCapture::~GstLogCapture() {
    GstRegistry& r = GstLogs();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), this), r.captures.end());
    for (auto it = r.filters.begin(); it != r.filters.end(); ++it) {
        if (it->first != this)
            continue;
        std::multiset<int>& levels = r.thresholds[m_categories];
        auto level = levels.find(it->second.second);
        // Erasing by iterator removes one entry; erasing by value would also drop the same level
        // asked for by other captures.
        if (level != levels.end())
            levels.erase(level);
        r.filters.erase(it);
        break;
    }
    ApplyThreshold(r, m_categories);
}

} // namespace fakehost
} // namespace orvane
