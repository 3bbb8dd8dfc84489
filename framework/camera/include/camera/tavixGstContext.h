// Makes sure GStreamer is initialised in the process before any pipeline of the camera is built.
#pragma once

#include <boost/noncopyable.hpp>

#include <memory>
#include <mutex>

namespace orvane {
namespace tavix_gstcontext {
namespace v1_0 {

class CGstContext : private boost::noncopyable {
public:
    // Initialises GStreamer with no command-line options (a no-op when the host already has).
    CGstContext();
    // GStreamer stays initialised: the host, and elements it still holds, may go on using it
    // after this library is unloaded, and GStreamer cannot be initialised a second time.
    ~CGstContext();

    // The process-wide instance, made when the library was loaded or on first need.
    static CGstContext& Get();

    // Whether this library, rather than the host, brought GStreamer up.
    bool initialisedHere() const { return m_initialisedHere; }

    static std::unique_ptr<CGstContext> mp_Global;
    static std::mutex GstContextMutex;

private:
    bool m_initialisedHere;
};

} // namespace v1_0
} // namespace tavix_gstcontext
} // namespace orvane
