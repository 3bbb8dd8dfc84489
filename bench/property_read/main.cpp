// property_read: read latency through CTavixController::getProperties answered by the host's
// callback, on a camera whose profile is loaded from a file (no device traffic).
//
//   property_read [--n 100000]
//
// Prints median and p99 in microseconds for an empty request (the job queue's floor), a cached
// read and an uncached read, then the cache's own hit cost in nanoseconds.
#include <camera/tavixCamera.h>
#include <handler/objectFactory.h>
#include <handler/ovapiCache.h>
#include <handler/tavixController.h>
#include <handler/tavixHandler.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using Clock = std::chrono::steady_clock;

// ---- the framework's factory, as a plug-in supplies it ---------------------------------------

namespace orvane {
namespace tavix_obj_factory {
namespace v1_0 {

IDeviceHandler* CObjectFactory::createHandlerObject(IHandlerContext* context) {
    return new tavix_handler::v1_0::CTavixHandler(context);
}
IDeviceController* CObjectFactory::createControllerObject(IDeviceContext* context, const char* address,
                                                          const char* directory,
                                                          boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& models) {
    return new tavix_controller::v1_0::CTavixController(context, address, directory, models);
}
tavix_camera_base::v1_0::CTavixCamera* CObjectFactory::createCameraObject(
    boost::shared_ptr<IDeviceContext>& context, const char* address,
    boost::shared_ptr<tavix_utility::v1_0::CTavixModelList>& models, const char* directory) {
    return new tavix_camera_base::v1_0::CTavixCamera(context, address, models, directory);
}
IPtzController* CObjectFactory::createPtzControllerObject(boost::shared_ptr<IDeviceContext>&, int, const char*,
                                                          boost::shared_ptr<tavix_camera_base::v1_0::CTavixCamera>&,
                                                          unsigned int) {
    // No such controller is needed for property reads, so there is none to give.
    return nullptr;
}

} // namespace v1_0
} // namespace tavix_obj_factory
} // namespace orvane

namespace {

// ---- a minimal host ------------------------------------------------------------------------

class Db : public IConfigDbProxy {
public:
    // A view on a map that DeviceContext owns. It keeps only the pointer, so the context must
    // outlive it.
    explicit Db(std::map<std::string, std::string>* values) : m_values(values) {}
    // An unknown key leaves `value` as the caller set it and still reports success; hasKey is what
    // tells the two cases apart.
    CError getString(const char* key, CString& value) override {
        auto it = m_values->find(key);
        if (it != m_values->end())
            value = CString(it->second);
        return CError::Success();
    }
    CError setString(const char* key, const CString& value) override {
        (*m_values)[key] = value.str();
        return CError::Success();
    }
    // Raw access is a stub: it reports success and touches neither the buffer nor the map.
    CError getRaw(const char*, void*, size_t) override { return CError::Success(); }
    CError setRaw(const char*, const void*, size_t) override { return CError::Success(); }
    bool hasKey(const char* key) override { return m_values->count(key) > 0; }
    bool isWritable(const char*) override { return true; }

private:
    std::map<std::string, std::string>* m_values;
};

class DeviceContext : public IDeviceContext {
public:
    // The stored model must equal a Model name in kCatalogue, because that entry leads to the
    // profile file main writes.
    explicit DeviceContext(unsigned short port) : m_port(std::to_string(port)) { m_device["dhDevice_model"] = "VX-100"; }
    CAuthentication getAuthentication() const override {
        return CAuthentication("admin", "bench", m_port.c_str(), "0");
    }
    CIdString<CFamily> getFamily() const override { return CIdString<CFamily>(std::string("Fam")); }
    void log(int, const char*, ...) override {}
    // Each call makes a new Db for the caller, but the values live in this context, so what one Db
    // writes the next one reads.
    IConfigDbProxy* getDeviceDb() override { return new Db(&m_device); }
    // Indexing creates an empty map for an input seen for the first time. std::map never moves its
    // elements, so pointers held by earlier Dbs stay valid.
    IConfigDbProxy* getInputDb(InputClass, int input) override { return new Db(&m_inputs[input]); }

private:
    std::string m_port;
    std::map<std::string, std::string> m_device;
    std::map<int, std::map<std::string, std::string>> m_inputs;
};

class HandlerContext : public IHandlerContext {
public:
    explicit HandlerContext(std::string dir) : m_dir(std::move(dir)) {}
    CString getConfigDirectory() const override { return CString(m_dir); }
    // Runs the job at once on the calling thread; it is finished when postJob returns.
    void postJob(const CFunction& job) override { job(); }

private:
    std::string m_dir;
};

// Three names have to match elsewhere: the family with getFamily, the model with the device
// database, and the profile with the file name main writes.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ModelList version="1.1.000">
  <Family name="Fam">
    <QueryFamily><BaseURL>cgi-bin/model.cgi</BaseURL><Search>model=</Search></QueryFamily>
    <OEM short_name="OV" full_name="Oem V"><Model name="VX-100" type="camera" profile="vx100.xml"/></OEM>
  </Family>
</ModelList>
)";

// Holds the one property the bench reads, VpaBrightness, which Brightness() asks for by the same
// name.
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Camera version="2.0">
  <VpaProperties>
    <VpaBrightness><DefaultValue>50</DefaultValue><ValidValues type="range">0,100</ValidValues></VpaBrightness>
  </VpaProperties>
</Camera>
)";

// The discard port, where nothing listens on loopback: the camera's model query is refused at
// once and the camera takes the model stored in the device database.
const unsigned short kNoDevicePort = 9;

// Turns an answer by callback into a blocking wait. One object serves many requests in turn, but
// only one at a time, and it must outlive the callback, which keeps its address.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    CCallback make() {
        return CCallback([this](const CError&) {
            // Notifying under the lock means the waiting thread cannot return, and perhaps destroy
            // the condition variable, while notify_one is still using it.
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_one();
        });
    }
    void wait() {
        std::unique_lock<std::mutex> l(m);
        // The flag covers an answer that arrives before the wait begins, as well as wake-ups
        // without cause.
        cv.wait(l, [this] { return done; });
        // Cleared under the lock for the next request; otherwise its wait would return at once.
        done = false;
    }
};

struct Stats {
    double median, p99;
};

// Sorts the caller's samples in place and needs at least one. With 100000 samples the median is
// element 50000 and p99 element 99000.
Stats Summarise(std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// One request at a time: the call, the job on the worker, the answer back on this thread. The
// cases take turns in blocks of 1000, so that the load of a shared machine falls on all alike.
struct Case {
    // Given the running number of the read, so that a case can vary its parameters.
    std::function<CVector<CProperty>(int)> request;
    std::vector<double> us;
};

void Measure(IDeviceController* c, int n, std::vector<Case*> cases) {
    Waiter waiter;
    const int block = 1000;
    for (int done = 0; done < n; done += block) {
        for (Case* one : cases) {
            // With n = 2500 the blocks are 0-999, 1000-1999 and 2000-2499, and min cuts the last
            // one short. Every case runs a block before any case starts the next.
            for (int i = done; i < std::min(n, done + block); ++i) {
                // Request and answer vectors are made before the clock starts, so building them is
                // not part of the latency.
                CVector<CProperty> properties = one->request(i);
                CVector<CPropertyResponse> responses;
                auto start = Clock::now();
                c->getProperties(PROPREQ_ALL, properties, responses, waiter.make());
                waiter.wait();
                // The time is taken before push_back runs, so growth of the vector is not measured
                // either.
                one->us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
        }
    }
}

// The camera number is what makes two requests differ, and with it their place in the cache.
CProperty Brightness(int camera) {
    return CProperty("VpaBrightness", CVector<CParameter>{CParameter("camera", std::to_string(camera))});
}

} // namespace

extern "C" IDeviceHandler* CreateDeviceHandler(IHandlerContext* context, int major, int minor);

int main(int argc, char** argv) {
    int n = 100000;
    // Stops one short of the end so that argv[i + 1] exists. Other words are ignored, and the last
    // --n wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--n") == 0)
            n = std::atoi(argv[i + 1]);

    char dirTemplate[] = "/tmp/property_read-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    // Both files are closed at the end of their statements, so they are complete before the
    // handler is created.
    std::ofstream(dir + "/tavix_model_list.xml") << kCatalogue;
    std::ofstream(dir + "/vx100.xml") << kProfile;

    std::unique_ptr<IDeviceHandler> handler(CreateDeviceHandler(new HandlerContext(dir), 1, 0));
    COptional<CError> error;
    std::unique_ptr<IDeviceController> controller(
        handler->createDeviceController(new DeviceContext(kNoDevicePort), "127.0.0.1", error));

    Waiter waiter;
    // The answer comes by callback, so the program waits for it before the first read.
    controller->initializeDevice(waiter.make());
    waiter.wait();

    // A thousand reads whose times are thrown away, so that first-use costs do not fall into the
    // measured cases.
    Case warm{[](int) { return CVector<CProperty>{Brightness(0)}; }, {}};
    Measure(controller.get(), 1000, {&warm});

    Case empty{[](int) { return CVector<CProperty>{}; }, {}};
    // Should the uncached block before it have pushed this entry out, only the first read of a
    // block misses: 1 in 1000, too few to move the p99.
    Case cached{[](int) { return CVector<CProperty>{Brightness(0)}; }, {}};
    // 1024 parameter sets cycled through a 512-entry cache: every read misses.
    Case uncached{[](int i) { return CVector<CProperty>{Brightness(1 + i % 1024)}; }, {}};
    // The read number runs on across blocks, so the uncached case continues its cycle: read 1023
    // asks for camera 1024 and read 1024 for camera 1. It never asks for camera 0, which belongs
    // to the cached case.
    Measure(controller.get(), n, {&empty, &cached, &uncached});
    Stats emptyStats = Summarise(empty.us), cachedStats = Summarise(cached.us), uncachedStats = Summarise(uncached.us);

    // A cache on its own, without job queue or controller; its function makes the answer from the
    // property alone.
    handler_impl::COvapiCache cache([](const CProperty& p) { return CPropertyResponse(CValueProperty(p)); });
    // A full table, as a controller's cache is after a while: the hit pays the deeper search.
    for (int i = 0; i < 512; ++i)
        cache[Brightness(i)];
    const CProperty key = Brightness(0);
    // Looks the key up once before the clock starts, so the timed loop sees hits. The key is also
    // built beforehand and its cost left out.
    cache[key];
    auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        cache[key];
    // An average over n, unlike the medians above, because a single hit is too short to time by
    // itself.
    double lookupNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;

    std::printf("reads: %d each, one request at a time\n", n);
    std::printf("%-10s %10s %10s\n", "case", "p50_us", "p99_us");
    std::printf("%-10s %10.1f %10.1f\n", "empty", emptyStats.median, emptyStats.p99);
    std::printf("%-10s %10.1f %10.1f\n", "cached", cachedStats.median, cachedStats.p99);
    std::printf("%-10s %10.1f %10.1f\n", "uncached", uncachedStats.median, uncachedStats.p99);
    std::printf("cached/empty p50 %.2f (target <= 1.2)\n", cachedStats.median / emptyStats.median);
    std::printf("cache hit alone, 512 entries: %.0f ns (target < 1000)\n", lookupNs);

    // The controller goes before the handler that created it, and both before the files they were
    // set up from are deleted.
    controller.reset();
    handler.reset();
    std::remove((dir + "/tavix_model_list.xml").c_str());
    std::remove((dir + "/vx100.xml").c_str());
    rmdir(dir.c_str());
    return 0;
}
