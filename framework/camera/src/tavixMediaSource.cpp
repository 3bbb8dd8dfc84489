/*
 * Prepares the source elements of a camera stream and bounds how large a multipart part may grow
 * before the demultiplexer stores it. Credentials leave the URL in SplitMediaUrl and reach the
 * source through Assemble and ConfigureSource, which also sets the TLS checks. GuardParts installs
 * a probe that owns one scanner per demultiplexer; buffers pass through ScanBuffer into
 * CPartScanner, whose state carries over from one buffer to the next. A verdict past the limit
 * posts an error on the bus, and later data is refused until a new stream starts.
 */
#include "tavixMediaSource.h"

#include "camera/tavixCamera.h"
#include "profiles/httpExecutor.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

namespace {

// A malformed escape such as "%zz" also gives null, so text with a bare percent sign comes back
// unchanged.
std::string Unescape(const std::string& text) {
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    if (!plain)
        return text; // an escape that decodes to NUL: keep the text as given
    std::string result(plain);
    g_free(plain);
    return result;
}

// Guards g_object_set, which warns about a property the element's class does not have.
bool HasProperty(GstElement* element, const char* property) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), property) != nullptr;
}

// Atomic, so that it can be set on one thread while another builds a pipeline. A guard copies the
// value, so a later change leaves running pipelines as they were.
std::atomic<std::size_t> g_partLimit{kDefaultPartLimit};

// Follows a multipart stream the way the demultiplexer reads it, and counts the bytes of the
// part in hand: leading white space, the boundary line (the first one names the boundary), header
// lines up to an empty one, then the body up to its declared length, or without one up to the
// next "--" and boundary, which starts the next part. Only the start of each line is kept.
class CPartScanner {
public:
    enum Verdict { Within, TooLarge, DeclaredTooLarge };

    explicit CPartScanner(std::size_t limit) : m_limit(limit) {}

    // Feeds the bytes to the stage in hand: headers one at a time, a counted body in one step, a
    // searched body from dash to dash. It stops at the first verdict other than Within, leaving
    // the rest of the buffer unread.
    Verdict scan(const guint8* data, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            if (m_stage == Head) {
                const Verdict verdict = head(data[i++]);
                if (verdict != Within)
                    return verdict;
            } else if (m_stage == Counted) {
                const std::size_t take = std::min<unsigned long long>(m_remaining, size - i);
                i += take;
                m_held += take;
                m_remaining -= take;
                // Starting a part resets m_held, so an oversized part must not get there. With a
                // limit of 100, 60 bytes of headers and a declared 50 pass the header check but
                // end at 110; the test below then still sees 110.
                if (m_remaining == 0 && m_held <= m_limit)
                    startPart(false);
            } else {
                i = search(data, i, size);
            }
            if (m_held > m_limit)
                return TooLarge;
        }
        return Within;
    }

    // The demultiplexer let go of what it held and reads on from the new data.
    void discontinuity() {
        // The known boundary stays, since the stream is the same. A counted body expects its full
        // declared length again, and a half-read header block starts over.
        m_held = 0;
        if (m_stage == Counted)
            m_remaining = static_cast<unsigned long long>(m_declared);
        else if (m_stage == Search)
            m_matched = 0;
        else
            startPart(false);
    }

    // A new stream, which names its boundary again.
    void restart() {
        m_pattern.clear();
        m_next.clear();
        m_matched = 0;
        m_remaining = 0;
        startPart(false);
    }

    unsigned long long refused() const { return m_refused; }
    std::size_t limit() const { return m_limit; }

private:
    enum Stage { Head, Counted, Search };
    // Bounds the memory a line without an end can take. Bytes past it are not stored but still
    // count towards the part.
    static const std::size_t kLineKept = 256;

    // The boundary just found (the pattern), or a declared length read to its end.
    void startPart(bool afterPattern) {
        // After a search the boundary itself is already consumed, so it is put back as the start
        // of the line and counted; head() then reads only what follows it. Otherwise white space
        // may come first.
        m_stage = Head;
        m_declared = -1;
        m_firstLine = true;
        m_lineStarted = afterPattern;
        m_line = afterPattern ? m_pattern : std::string();
        m_held = afterPattern ? m_pattern.size() : 0;
    }

    Verdict head(guint8 c) {
        ++m_held;
        // Skips line ends left over from the previous body, which would otherwise be taken for the
        // boundary line. They count towards the new part all the same.
        if (!m_lineStarted) {
            if (g_ascii_isspace(c))
                return Within;
            m_lineStarted = true;
        }
        if (c != '\n') {
            if (m_line.size() < kLineKept)
                m_line.push_back(static_cast<char>(c));
            return Within;
        }
        std::string line;
        // The swap leaves m_line empty for the next line.
        line.swap(m_line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (m_firstLine) {
            m_firstLine = false;
            // A boundary longer than kept stays unknown: parts then never end here and the
            // stream is held to one part's limit.
            if (m_pattern.empty() && line.size() > 2 && line.size() < kLineKept && line.compare(0, 2, "--") == 0)
                learn(line);
        } else if (line.empty()) {
            // Zero is a declared length and -1 means none. A declared zero has no body, so the
            // next part starts at once instead of searching for a boundary.
            if (m_declared >= 0) {
                m_stage = Counted;
                m_remaining = static_cast<unsigned long long>(m_declared);
                if (m_remaining == 0)
                    startPart(false);
            } else {
                m_stage = Search;
                m_matched = 0;
            }
        } else if (line.size() >= 15 && g_ascii_strncasecmp(line.c_str(), "content-length:", 15) == 0) {
            const char* number = line.c_str() + 15;
            while (g_ascii_isspace(*number))
                ++number;
            // A negative length counts as none, as the demultiplexer reads it.
            if (*number == '-') {
                m_declared = -1;
                return Within;
            }
            // A number too large for the type comes back as the type's maximum, so it is refused
            // as well unless the limit is that large. The limit covers boundary, headers and body
            // together: a declared length equal to it passes here, but the part is stopped while
            // its body is counted.
            const unsigned long long length = std::strtoull(number, nullptr, 10);
            if (length > m_limit) {
                m_refused = length;
                return DeclaredTooLarge;
            }
            m_declared = static_cast<long long>(length);
        }
        return Within;
    }

    // Builds the fallback table of a Knuth-Morris-Pratt search: m_next[n] is the length of the
    // longest proper prefix of the pattern that also ends its first n characters. For "--a--b" it
    // holds 0, 0, 1, 0, 1, 2, 0, so a mismatch after "--a--" resumes with two characters matched.
    void learn(const std::string& pattern) {
        m_pattern = pattern;
        m_next.assign(pattern.size() + 1, 0);
        for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
            while (k > 0 && pattern[i] != pattern[k])
                k = m_next[k];
            if (pattern[i] == pattern[k])
                ++k;
            m_next[i + 1] = k;
        }
    }

    // Matches the pattern across buffers; answers where the scan stopped.
    std::size_t search(const guint8* data, std::size_t i, std::size_t size) {
        // Without a boundary nothing can end the body, so the whole rest of the buffer counts as
        // part of it.
        if (m_pattern.empty()) {
            m_held += size - i;
            return size;
        }
        const std::size_t start = i;
        while (i < size) {
            // The pattern starts with "--", so with nothing matched yet the scan can jump to the
            // next dash.
            if (m_matched == 0) {
                const void* dash = std::memchr(data + i, '-', size - i);
                if (!dash) {
                    i = size;
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const guint8*>(dash) - data);
            }
            const char c = static_cast<char>(data[i++]);
            // Falls back without rereading input. For "---frame" against "--frame", the third dash
            // fails on 'f', drops the match from 2 to 1 and matches again as the second dash, so
            // the boundary is still found.
            while (m_matched > 0 && c != m_pattern[m_matched])
                m_matched = m_next[m_matched];
            if (c == m_pattern[m_matched])
                ++m_matched;
            if (m_matched == m_pattern.size()) {
                // The part ends where its successor's boundary begins (counted with both).
                m_held += i - start;
                // As in scan(), an oversized part keeps its count so that the caller sees it.
                if (m_held <= m_limit)
                    startPart(true);
                return i;
            }
        }
        // The buffer ended inside the body; m_matched keeps a partly read boundary for the next
        // one.
        m_held += i - start;
        return i;
    }

    const std::size_t m_limit;
    Stage m_stage = Head;
    // Bytes of the current part so far, with its boundary line, headers and the white space before
    // them.
    std::size_t m_held = 0;
    std::string m_pattern; // "--" and the boundary; empty while unknown
    std::vector<std::size_t> m_next;
    std::size_t m_matched = 0;
    bool m_firstLine = true;
    bool m_lineStarted = false;
    std::string m_line;
    long long m_declared = -1;
    unsigned long long m_remaining = 0;
    unsigned long long m_refused = 0; // the length declared past the limit
};

// State of one guarded pad. Once tripped is set, data is refused until the next stream-start event
// clears it.
struct SPartGuard {
    explicit SPartGuard(std::size_t limit) : scanner(limit) {}
    CPartScanner scanner;
    bool tripped = false;
};

// Applies the discontinuity before the bytes, because the flag marks a gap in front of this
// buffer. Mapping each memory by itself avoids the merge into one copy that mapping a whole buffer
// of several memories can cause.
CPartScanner::Verdict ScanBuffer(CPartScanner& scanner, GstBuffer* buffer) {
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT))
        scanner.discontinuity();
    CPartScanner::Verdict verdict = CPartScanner::Within;
    for (guint i = 0, n = gst_buffer_n_memory(buffer); i < n && verdict == CPartScanner::Within; ++i) {
        GstMapInfo map;
        if (!gst_memory_map(gst_buffer_peek_memory(buffer, i), &map, GST_MAP_READ))
            continue;
        verdict = scanner.scan(map.data, map.size);
        gst_memory_unmap(gst_buffer_peek_memory(buffer, i), &map);
    }
    return verdict;
}

void PostPartError(GstElement* demux, const CPartScanner& scanner, CPartScanner::Verdict verdict) {
    GError* error =
        verdict == CPartScanner::DeclaredTooLarge
            ? g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX,
                          "multipart part declares %llu bytes, more than the %zu a part may hold",
                          scanner.refused(), scanner.limit())
            : g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "multipart part larger than %zu bytes",
                          scanner.limit());
    // The message takes its own copy of the error, so ours is freed afterwards. Posting from the
    // demultiplexer names it as the origin on the bus.
    gst_element_post_message(demux, gst_message_new_error(GST_OBJECT(demux), error, nullptr));
    g_error_free(error);
}

// On the demultiplexer's sink pad, on the source's streaming thread.
GstPadProbeReturn on_part_bytes(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    SPartGuard& guard = *static_cast<SPartGuard*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) {
            guard.scanner.restart();
            guard.tripped = false;
        }
        return GST_PAD_PROBE_OK;
    }
    // Buffers and lists reach the same probe, and the info must later be refilled with the kind it
    // came with.
    const bool list = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0;
    // Returning HANDLED makes the probe responsible for the data, hence the unref and the cleared
    // pointer. The flow error becomes the result of the upstream push.
    if (guard.tripped) {
        // The source stops on the error.
        gst_mini_object_unref(GST_MINI_OBJECT(GST_PAD_PROBE_INFO_DATA(info)));
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
        return GST_PAD_PROBE_HANDLED;
    }
    CPartScanner::Verdict verdict = CPartScanner::Within;
    if (list) {
        GstBufferList* buffers = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0, n = gst_buffer_list_length(buffers); i < n && verdict == CPartScanner::Within; ++i)
            verdict = ScanBuffer(guard.scanner, gst_buffer_list_get(buffers, i));
    } else {
        verdict = ScanBuffer(guard.scanner, GST_PAD_PROBE_INFO_BUFFER(info));
    }
    if (verdict == CPartScanner::Within)
        return GST_PAD_PROBE_OK;

    // Set before the error is posted. This push still returns OK with the empty replacement; the
    // refusal begins with the next one.
    guard.tripped = true;
    PostPartError(GST_ELEMENT(GST_PAD_PARENT(pad)), guard.scanner, verdict);
    // In place of these bytes, an empty buffer marked as a discontinuity: the demultiplexer lets
    // go of the part it holds.
    GstBuffer* empty = gst_buffer_new();
    GST_BUFFER_FLAG_SET(empty, GST_BUFFER_FLAG_DISCONT);
    // The probe info owned the original data, so its reference is released before the replacement
    // takes its place.
    gst_mini_object_unref(GST_MINI_OBJECT(GST_PAD_PROBE_INFO_DATA(info)));
    if (list) {
        GstBufferList* replacement = gst_buffer_list_new();
        gst_buffer_list_add(replacement, empty);
        GST_PAD_PROBE_INFO_DATA(info) = replacement;
    } else {
        GST_PAD_PROBE_INFO_DATA(info) = empty;
    }
    return GST_PAD_PROBE_OK;
}

// A dropped buffer counts as a successful push, whereas pushing on an unlinked pad would return a
// not-linked error.
GstPadProbeReturn on_dropped_part(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }

} // namespace

// User information "u:a%40b" gives user "u" and password "a@b". Without a scheme or an '@' in the
// authority, the URL and the given credentials are returned unchanged.
SMediaLocation SplitMediaUrl(const std::string& url, const std::string& user, const std::string& password) {
    SMediaLocation where{url, user, password};
    const std::string::size_type schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return where;
    const std::string::size_type authority = schemeEnd + 3;
    const std::string::size_type authorityEnd = url.find_first_of("/?#", authority);
    // Looks for the last '@' before the path, query or fragment, so a raw '@' in a password stays
    // part of it and one in the path is ignored.
    const std::string::size_type at =
        url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    if (at == std::string::npos || at < authority)
        return where;
    const std::string userInfo = url.substr(authority, at - authority);
    // Only the first colon separates, so a password may contain more. Without a colon the password
    // becomes empty, even if one was passed in.
    const std::string::size_type colon = userInfo.find(':');
    where.user = Unescape(userInfo.substr(0, colon));
    where.password = colon == std::string::npos ? std::string() : Unescape(userInfo.substr(colon + 1));
    where.location = url.substr(0, authority) + url.substr(at + 1);
    return where;
}

void ConfigureSource(GstElement* source, const SMediaLocation& where) {
    g_object_set(source, "location", where.location.c_str(), nullptr);
    if (!where.user.empty() && HasProperty(source, "user-id") && HasProperty(source, "user-pw"))
        g_object_set(source, "user-id", where.user.c_str(), "user-pw", where.password.c_str(), nullptr);

    // Both sources verify by default; say so, so that no default elsewhere can turn it off.
    if (HasProperty(source, "tls-validation-flags"))
        g_object_set(source, "tls-validation-flags", G_TLS_CERTIFICATE_VALIDATE_ALL, nullptr);
    if (HasProperty(source, "ssl-strict"))
        g_object_set(source, "ssl-strict", TRUE, nullptr);
    const std::string caBundle = tavix_http_utility::v1_0::CHttpExecutor::GetCaBundle();
    if (caBundle.empty() || !HasProperty(source, "tls-database"))
        return;
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(caBundle.c_str(), &error);
    if (!database) {
        // The source keeps the system store: still verified, against other anchors.
        TAVIX_MEDIA_LOG("unable to read the trust store %s: %s", caBundle.c_str(), error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    // The source takes its own reference to the database, so the one from its creation is released
    // next.
    g_object_set(source, "tls-database", database, nullptr);
    g_object_unref(database);
}

// A pad has current caps only once they have been set; before that the query describes what it
// could produce.
std::string CapsText(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    if (!caps)
        return std::string();
    gchar* text = gst_caps_to_string(caps);
    gst_caps_unref(caps);
    const std::string result = text ? text : "";
    g_free(text);
    return result;
}

void LinkToSinkOf(GstPad* pad, GstElement* element) {
    if (GstPad* sink = gst_element_get_static_pad(element, "sink")) {
        gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }
}

// Consumes the caller's reference to caps, as gst_pad_set_caps takes none. A null sink is handled
// like a failed link, so a pad that cannot be linked still does not hold up the stream.
void SetCapsAndLink(GstPad* pad, GstCaps* caps, GstPad* sink) {
    if (caps) {
        gst_pad_set_caps(pad, caps);
        gst_caps_unref(caps);
    }
    if (!sink || GST_PAD_LINK_FAILED(gst_pad_link(pad, sink))) {
        GST_CAT_ERROR_OBJECT(GST_CAT_DEFAULT, pad, "tavix handler: link pad failed!");
        DropParts(pad);
    }
}

void DropParts(GstPad* pad) {
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      on_dropped_part, nullptr, nullptr);
}

void SetPartLimit(std::size_t bytes) { g_partLimit = bytes; }

std::size_t GetPartLimit() { return g_partLimit; }

// The pad owns the guard and deletes it with the probe. Stream events are watched too, because
// stream-start is what resets the scanner.
void GuardParts(GstElement* demux, std::size_t limit) {
    gst::ref_gptr<GstPad> sink = gst::ref_gptr<GstPad>::take(gst_element_get_static_pad(demux, "sink"));
    if (!sink)
        return;
    gst_pad_add_probe(sink.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      on_part_bytes, new SPartGuard(limit), [](gpointer guard) { delete static_cast<SPartGuard*>(guard); });
}

// The value passes through variadic arguments, so it is cast to the unsigned type the property is
// read as.
void LimitHttpSource(GstElement* source) {
    if (HasProperty(source, "timeout"))
        g_object_set(source, "timeout", static_cast<guint>(CTavixCamera::kRequestTimeoutSeconds), nullptr);
    if (HasProperty(source, "retries"))
        g_object_set(source, "retries", 0, nullptr);
}

// The reference is dropped when the handler is disconnected, at the latest with the emitter. The
// object must not itself hold a reference to the emitter, or neither would ever be freed.
void ConnectWithRef(GstElement* emitter, const char* signal, GCallback handler, gpointer object) {
    g_signal_connect_data(emitter, signal, handler, gst_object_ref(object),
                          reinterpret_cast<GClosureNotify>(reinterpret_cast<void (*)(void)>(gst_object_unref)),
                          GConnectFlags(0));
}

void SetIfPresent(GstElement* element, const char* property, gboolean value) {
    if (HasProperty(element, property))
        g_object_set(element, property, value, nullptr);
}

// The ghost pointer in the result is not counted; it stays valid while the pipeline keeps the bin
// and the bin keeps the pad.
SBuiltPipeline Assemble(const gst::ref_gptr<GstElement>& pipeline, const gst::ref_gptr<GstElement>& bin,
                        const gst::ref_gptr<GstElement>& source, const gst::ref_gptr<GstPad>& ghost,
                        const SMediaLocation& where) {
    ConfigureSource(source.get(), where);
    gst_bin_add(GST_BIN(pipeline.get()), bin.get());
    gst_element_add_pad(bin.get(), ghost.get());
    SBuiltPipeline built;
    built.pipeline = pipeline;
    built.source = source;
    built.ghost = ghost.get();
    return built;
}

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
