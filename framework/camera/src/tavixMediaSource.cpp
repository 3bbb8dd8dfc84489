#include "tavixMediaSource.h"

#include "profiles/httpExecutor.h"

#include <gio/gio.h>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

namespace {

std::string Unescape(const std::string& text) {
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    if (!plain)
        return text; // an escape that decodes to NUL: keep the text as given
    std::string result(plain);
    g_free(plain);
    return result;
}

bool HasProperty(GstElement* element, const char* property) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), property) != nullptr;
}

} // namespace

SMediaLocation SplitMediaUrl(const std::string& url, const std::string& user, const std::string& password) {
    SMediaLocation where{url, user, password};
    const std::string::size_type schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return where;
    const std::string::size_type authority = schemeEnd + 3;
    const std::string::size_type authorityEnd = url.find_first_of("/?#", authority);
    const std::string::size_type at =
        url.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    if (at == std::string::npos || at < authority)
        return where;
    const std::string userInfo = url.substr(authority, at - authority);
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
    g_object_set(source, "tls-database", database, nullptr);
    g_object_unref(database);
}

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

void SetCapsAndLink(GstPad* pad, GstCaps* caps, GstPad* sink) {
    if (caps) {
        gst_pad_set_caps(pad, caps);
        gst_caps_unref(caps);
    }
    if (!sink || GST_PAD_LINK_FAILED(gst_pad_link(pad, sink)))
        GST_CAT_ERROR_OBJECT(GST_CAT_DEFAULT, pad, "tavix handler: link pad failed!");
}

void ConnectWithRef(GstElement* emitter, const char* signal, GCallback handler, gpointer object) {
    g_signal_connect_data(emitter, signal, handler, gst_object_ref(object),
                          reinterpret_cast<GClosureNotify>(reinterpret_cast<void (*)(void)>(gst_object_unref)),
                          GConnectFlags(0));
}

void SetIfPresent(GstElement* element, const char* property, gboolean value) {
    if (HasProperty(element, property))
        g_object_set(element, property, value, nullptr);
}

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
