/*
 * Subclasses an installed GStreamer element at run time, without its headers, by asking GLib for
 * the sizes of its structures. MakeDerivedElement registers the subclass once per description and
 * then creates instances of it. Added property values sit in an array of gint behind the stock
 * instance, and the type's qdata tells the callbacks where that array starts. For a description
 * with sdpMedia set, each instance also answers "select-stream" by emitting "sdp-media".
 * Descriptions are kept by address, so they must live as long as the process.
 */
#include "DerivedElement.h"

#include <map>
#include <mutex>

namespace orvane {
namespace gst {

namespace {

GST_DEBUG_CATEGORY_STATIC(ovgst_debug);
#define GST_CAT_DEFAULT ovgst_debug

// What a registered subclass needs at run time; kept as the type's qdata.
struct DerivedType {
    const DerivedElementDesc* desc;
    gsize offset; // of the added values inside an instance
    // Stays 0 unless the description asks for "sdp-media"; classInit fills it in.
    guint sdpMediaSignal;
};

GQuark derivedTypeQuark() {
    static const GQuark quark = g_quark_from_static_string("orvane-gst-derived-type");
    return quark;
}

// Walks up from type to the subclass made here (further subclasses of it share its values).
const DerivedType* findDerived(GType type) {
    // g_type_parent returns 0 above a root type, which ends the walk.
    for (; type; type = g_type_parent(type)) {
        if (auto* derived = static_cast<const DerivedType*>(g_type_get_qdata(type, derivedTypeQuark())))
            return derived;
    }
    return nullptr;
}

gint* valuesOf(gpointer instance, const DerivedType& derived) {
    return reinterpret_cast<gint*>(static_cast<char*>(instance) + derived.offset);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    // Looks up the class that installed the property, not the object's own type, so the id is
    // matched with the right description even for a further subclass.
    const DerivedType* derived = findDerived(pspec->owner_type);
    // Ids are the array index plus one: with two properties, 1 and 2 are valid and map to indexes
    // 0 and 1.
    if (!derived || id == 0 || id > derived->desc->propertyCount) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    // gboolean is itself a gint, so both kinds of property fit the same array.
    const gint v = derived->desc->properties[id - 1].type == G_TYPE_BOOLEAN ? g_value_get_boolean(value)
                                                                             : g_value_get_int(value);
    GST_OBJECT_LOCK(object);
    valuesOf(object, *derived)[id - 1] = v;
    GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    const DerivedType* derived = findDerived(pspec->owner_type);
    if (!derived || id == 0 || id > derived->desc->propertyCount) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    GST_OBJECT_LOCK(object);
    // Only the copy is made under the lock; filling value needs no protection.
    const gint v = valuesOf(object, *derived)[id - 1];
    GST_OBJECT_UNLOCK(object);
    if (derived->desc->properties[id - 1].type == G_TYPE_BOOLEAN)
        g_value_set_boolean(value, v);
    else
        g_value_set_int(value, v);
}

// Every handler must accept a stream, as with "select-stream"; the first refusal ends it.
gboolean allAccept(GSignalInvocationHint*, GValue* accumulated, const GValue* answer, gpointer) {
    const gboolean accept = g_value_get_boolean(answer);
    g_value_set_boolean(accumulated, accept);
    // Returning FALSE stops the emission, so later handlers are not asked.
    return accept;
}

gboolean onSelectStream(GstElement* source, guint num, GstCaps* caps, gpointer) {
    const DerivedType* derived = findDerived(G_OBJECT_TYPE(source));
    // An emission without handlers would leave accept at FALSE and skip the stream, so that case
    // is answered here. Blocked handlers do not count as present.
    if (!derived || !g_signal_has_handler_pending(source, derived->sdpMediaSignal, 0, FALSE))
        return TRUE;
    const gchar* media = nullptr;
    // Only the first structure is looked at. The string belongs to caps, and is null when the
    // field is missing or not a string.
    if (caps && gst_caps_get_size(caps) > 0)
        media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    gboolean accept = FALSE;
    g_signal_emit(source, derived->sdpMediaSignal, 0, media ? media : "", &accept);
    GST_DEBUG_OBJECT(source, "stream %u, media \"%s\": %s", num, media ? media : "", accept ? "set up" : "skipped");
    return accept;
}

void classInit(gpointer klass, gpointer data) {
    // Comes through class_data rather than findDerived; the record is writable here because the
    // signal id is still to be stored.
    auto* derived = static_cast<DerivedType*>(data);
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    // GObject hands each property to the class that installed it, so these two only ever
    // see the added properties; the stock ones still reach the stock element.
    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    const DerivedElementDesc& desc = *derived->desc;
    for (guint i = 0; i < desc.propertyCount; ++i) {
        const AddedProperty& p = desc.properties[i];
        const GParamFlags flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
        GParamSpec* pspec = p.type == G_TYPE_BOOLEAN
                                ? g_param_spec_boolean(p.name, p.nick, p.blurb, p.def != 0, flags)
                                : g_param_spec_int(p.name, p.nick, p.blurb, p.min, p.max, p.def, flags);
        g_object_class_install_property(objectClass, i + 1, pspec);
    }
    if (desc.sdpMedia) {
        // There is no default class handler (offset 0), so allAccept combines nothing but the
        // answers of connected handlers.
        derived->sdpMediaSignal = g_signal_new("sdp-media", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                               allAccept, nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
    }
}

void instanceInit(GTypeInstance* instance, gpointer klass) {
    const DerivedType* derived = findDerived(G_TYPE_FROM_CLASS(klass));
    if (!derived)
        return;
    // GObject applies a property's default by itself only for construct properties, which these
    // are not, so the defaults are written here.
    gint* values = valuesOf(instance, *derived);
    for (guint i = 0; i < derived->desc->propertyCount; ++i)
        values[i] = derived->desc->properties[i].def;
    if (derived->desc->sdpMedia)
        g_signal_connect(instance, "select-stream", G_CALLBACK(onSelectStream), nullptr);
}

// The element type is known only once its plug-in is loaded. Loading returns a separate reference,
// possibly to another feature object, so both are released.
GType stockType(const char* factoryName) {
    GstElementFactory* factory = gst_element_factory_find(factoryName);
    if (!factory)
        return G_TYPE_INVALID;
    GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
    gst_object_unref(factory);
    if (!loaded)
        return G_TYPE_INVALID;
    const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
    gst_object_unref(loaded);
    return type;
}

GType registerDerived(const DerivedElementDesc& desc) {
    static std::mutex mutex;
    static std::map<const DerivedElementDesc*, GType> types;
    // Held through the whole registration, since GLib accepts a type name only once. Failures are
    // not remembered, so a later call tries again, for instance after a plug-in directory was
    // added.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = types.find(&desc);
    if (it != types.end())
        return it->second;

    GST_DEBUG_CATEGORY_INIT(ovgst_debug, "ovgst", 0, "GStreamer support library");
    const GType parent = stockType(desc.factory);
    if (!parent) {
        GST_WARNING("element %s is not installed", desc.factory);
        return G_TYPE_INVALID;
    }
    GTypeQuery query;
    g_type_query(parent, &query);
    const gsize align = alignof(gint) > sizeof(gpointer) ? alignof(gint) : sizeof(gpointer);
    // Rounds up so the array starts aligned: with an 8-byte alignment, an instance of 1234 bytes
    // gives offset 1240, and two properties make the size 1248.
    const gsize offset = (query.instance_size + align - 1) / align * align;

    const gsize size = offset + desc.propertyCount * sizeof(gint);
    // GTypeInfo stores both sizes in 16 bits; this check must precede the casts below, which would
    // otherwise cut them off.
    if (query.class_size > G_MAXUINT16 || size > G_MAXUINT16) {
        GST_WARNING("element %s is too large to extend", desc.factory);
        return G_TYPE_INVALID;
    }
    // Lives as long as the type, that is as long as the process.
    auto* derived = new DerivedType{&desc, offset, 0};
    GTypeInfo info = {};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = classInit;
    info.class_data = derived;
    info.instance_size = static_cast<guint16>(size);
    info.instance_init = instanceInit;
    const GType type = g_type_register_static(parent, desc.typeName, &info, GTypeFlags(0));
    if (!type) {
        delete derived;
        return G_TYPE_INVALID;
    }
    // Set before the type is handed out, because instanceInit and the property callbacks find
    // their record through it.
    g_type_set_qdata(type, derivedTypeQuark(), derived);
    types[&desc] = type;
    return type;
}

} // namespace

GstElement* MakeDerivedElement(const DerivedElementDesc& desc, const char* name) {
    const GType type = registerDerived(desc);
    if (!type)
        return nullptr;
    // The name goes in at construction; without one, GStreamer generates it.
    gpointer element = name ? g_object_new(type, "name", name, nullptr) : g_object_new(type, nullptr);
    return GST_ELEMENT(element);
}

} // namespace gst
} // namespace orvane
