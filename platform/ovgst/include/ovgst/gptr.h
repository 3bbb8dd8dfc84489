// Strong and weak references to GLib and GStreamer objects.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <utility>

namespace orvane {
namespace gst {

// How a type is referenced. Every GObject type (elements, pads, buses, ...) takes the default;
// GStreamer's mini objects are listed below.
template <class T>
struct gptr_traits {
    static constexpr bool is_gobject = true;
    static void ref(T* p) { g_object_ref(p); }
    static void unref(T* p) { g_object_unref(p); }
    static bool is_floating(T* p) { return g_object_is_floating(p); }
    static void sink(T* p) { g_object_ref_sink(p); }
};

template <class T>
struct gptr_mini_object_traits {
    static constexpr bool is_gobject = false;
    static void ref(T* p) { gst_mini_object_ref(GST_MINI_OBJECT_CAST(p)); }
    static void unref(T* p) { gst_mini_object_unref(GST_MINI_OBJECT_CAST(p)); }
    static bool is_floating(T*) { return false; }
    static void sink(T*) {}
};

template <> struct gptr_traits<GstMiniObject> : gptr_mini_object_traits<GstMiniObject> {};
template <> struct gptr_traits<GstCaps> : gptr_mini_object_traits<GstCaps> {};
template <> struct gptr_traits<GstBuffer> : gptr_mini_object_traits<GstBuffer> {};
template <> struct gptr_traits<GstBufferList> : gptr_mini_object_traits<GstBufferList> {};
template <> struct gptr_traits<GstEvent> : gptr_mini_object_traits<GstEvent> {};
template <> struct gptr_traits<GstMessage> : gptr_mini_object_traits<GstMessage> {};
template <> struct gptr_traits<GstQuery> : gptr_mini_object_traits<GstQuery> {};
template <> struct gptr_traits<GstSample> : gptr_mini_object_traits<GstSample> {};
template <> struct gptr_traits<GstTagList> : gptr_mini_object_traits<GstTagList> {};
template <> struct gptr_traits<GstContext> : gptr_mini_object_traits<GstContext> {};

template <class T>
class weak_gptr;

// Holds one reference; copies add one, destruction drops it.
template <class T>
class ref_gptr {
    using traits = gptr_traits<T>;

public:
    ref_gptr() noexcept = default;
    ref_gptr(std::nullptr_t) noexcept {}

    // Adopts the caller's reference; a floating one is sunk into it (so the result of
    // gst_element_factory_make and of gst_bin_get_by_name are both taken as they come).
    static ref_gptr take(T* p) {
        if (p && traits::is_floating(p))
            traits::sink(p);
        return ref_gptr(p, Adopt());
    }
    // Adds a reference of its own; the caller keeps his.
    static ref_gptr ref(T* p) {
        if (p)
            traits::ref(p);
        return ref_gptr(p, Adopt());
    }

    ref_gptr(const ref_gptr& other) : m_p(other.m_p) {
        if (m_p)
            traits::ref(m_p);
    }
    ref_gptr(ref_gptr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ref_gptr& operator=(ref_gptr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ref_gptr() { reset(); }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Hands the reference to the caller.
    T* release() noexcept {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset() noexcept {
        if (T* p = release())
            traits::unref(p);
    }

    friend bool operator==(const ref_gptr& a, const ref_gptr& b) { return a.m_p == b.m_p; }
    friend bool operator!=(const ref_gptr& a, const ref_gptr& b) { return a.m_p != b.m_p; }

private:
    friend class weak_gptr<T>;
    struct Adopt {};
    ref_gptr(T* p, Adopt) noexcept : m_p(p) {}

    T* m_p = nullptr;
};

// A reference that does not keep its object alive and reads as empty once the object is gone.
// lock() gives a strong reference or none, atomically with respect to a concurrent last unref.
template <class T>
class weak_gptr {
    static_assert(gptr_traits<T>::is_gobject, "weak references exist for GObject types only");

public:
    weak_gptr() noexcept { g_weak_ref_init(&m_ref, nullptr); }
    explicit weak_gptr(T* p) { g_weak_ref_init(&m_ref, p); }
    weak_gptr(const ref_gptr<T>& p) { g_weak_ref_init(&m_ref, p.get()); }
    // A GWeakRef is registered by its address, so copies and moves make a new one.
    weak_gptr(const weak_gptr& other) { g_weak_ref_init(&m_ref, other.lock().get()); }
    weak_gptr& operator=(const weak_gptr& other) {
        if (this != &other)
            g_weak_ref_set(&m_ref, other.lock().get());
        return *this;
    }
    ~weak_gptr() { g_weak_ref_clear(&m_ref); }

    ref_gptr<T> lock() const {
        // g_weak_ref_get returns a full reference and never sinks a floating one.
        return ref_gptr<T>(static_cast<T*>(g_weak_ref_get(&m_ref)), typename ref_gptr<T>::Adopt());
    }
    bool expired() const { return !lock(); }
    void reset() { g_weak_ref_set(&m_ref, nullptr); }

private:
    mutable GWeakRef m_ref;
};

} // namespace gst
} // namespace orvane
