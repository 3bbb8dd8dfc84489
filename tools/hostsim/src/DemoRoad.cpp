/*
 * Takes a device-handler plug-in through a fixed series of steps and records each one's result,
 * time and findings. The handler made by an early step gives the controller, and the controller
 * gives the properties, streams and PTZ control; a Session carries these objects from step to
 * step. Each body runs in a wrapper that turns exceptions into a failed result, so the remaining
 * steps still get their turn. Calls that answer later report through a callback probe, which the
 * step awaits with a timeout. The closing step deletes the plug-in's objects before the library is
 * released.
 */
#include "DemoRoad.h"

#include <support/CallbackProbe.h>
#include <support/FakeHandlerContext.h>
#include <support/GstTestEnv.h>
#include <support/JobExecutor.h>
#include <support/PadProbe.h>
#include <support/PluginLoader.h>
#include <support/StreamDriver.h>

#include <dhinterface/GstBridge.h>
#include <dhinterface/Interfaces.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvane {
namespace hostsim {

using namespace device_handler;
using namespace device_handler::v1_0;
using fakehost::CallbackProbe;
using fakehost::PadProbe;
using fakehost::StreamDriver;

namespace {

typedef std::chrono::steady_clock Clock;

// Ends a step early. It is a std::exception, so the wrapper in run catches it and its text becomes
// the step's detail.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Describe(const CError& error) {
    std::ostringstream text;
    text << "code " << static_cast<int>(error.getCode()) << ", origin " << static_cast<int>(error.getOrigin())
         << ": " << error.getDetails();
    return text.str();
}

// A host-side sink behind a stream's output pad, as a recorder links its own elements there.
void LinkSink(IStreamController& stream, const char* name) {
    GstElement* sink = gst_element_factory_make("fakesink", name);
    if (!sink)
        throw StepFailure("no fakesink element");
    // Without sync the sink takes buffers as they come and does not wait for the clock; without
    // async it does not hold back the pipeline's state change until a first buffer arrives.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    // The bin takes over the new element's floating reference, so the pipeline frees the sink and
    // nothing here may unref it, even when the link fails.
    gst_bin_add(GST_BIN(stream.getPipeline()), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    const GstPadLinkReturn linked = gst_pad_link(stream.getPad(), sinkPad);
    // gst_element_get_static_pad returned a reference of our own. It is released before the result
    // is checked, so the throwing path gives it back too.
    gst_object_unref(sinkPad);
    if (GST_PAD_LINK_FAILED(linked))
        throw StepFailure("the stream's pad does not link to a sink");
}

std::string EventText(const boost::shared_ptr<CEventBase>& event) {
    if (auto dc = boost::dynamic_pointer_cast<CDCStateEvent>(event))
        return dc->getState() == DC_STATE_ACTIVE ? "dry-contact active" : "dry-contact inactive";
    if (boost::dynamic_pointer_cast<CPingEvent>(event))
        return "ping";
    return "other event";
}

// Pings and other events are left out, so a stream that only sends pings does not satisfy
// minEvents.
size_t DryContactEvents(const PadProbe& probe) {
    size_t n = 0;
    for (const auto& event : probe.events())
        n += boost::dynamic_pointer_cast<CDCStateEvent>(event) ? 1 : 0;
    return n;
}

} // namespace

// What the steps hand to each other during one run. Members are destroyed in reverse order, so
// plugin, declared first, goes last: the library stays loaded while the executor is released, even
// when the closing step failed halfway.
struct DemoRoad::Session {
    std::unique_ptr<fakehost::PluginLoader> plugin;
    std::shared_ptr<fakehost::JobExecutor> executor;
    // These raw pointers are null until their step succeeds. The session has no destructor for
    // them; the closing step deletes them.
    IDeviceHandler* handler = nullptr;
    IDeviceController* controller = nullptr;
    IPtzController* ptz = nullptr;
    // Out-parameters live here, not on a step's stack: a job that answers after its step gave
    // up still writes them.
    COptional<CDeviceId> id;
    CVector<CPropertyResponse> responses;
    IStreamController* video = nullptr;
    IStreamController* events = nullptr;
    int preset = -1;
    // Every callback handed out stays listed with its step's name, also after a timeout, so that
    // the closing step can count its answers.
    std::vector<std::pair<std::string, std::shared_ptr<CallbackProbe>>> probes;
    std::chrono::milliseconds timeout;

    // A callback for the step; the road checks at its end that each was answered exactly once.
    CCallback callback(const std::string& step, std::shared_ptr<CallbackProbe>& probe) {
        probe = std::make_shared<CallbackProbe>();
        probes.emplace_back(step, probe);
        return probe->make();
    }

    // Waits for the first answer only; a second one is found by the count at the end. A timeout
    // throws but does not cancel the call, which may still answer while later steps run.
    void await(CallbackProbe& probe) const {
        if (!probe.waitFor(1, timeout))
            throw StepFailure("no answer within the step's time");
        // Read only after waitFor has seen an answer. An error that tests true is a failure
        // reported by the plug-in.
        const CError error = probe.errors().front();
        if (error)
            throw StepFailure(Describe(error));
    }
};

DemoRoad::DemoRoad(RoadOptions options, std::function<void(const StepResult&)> onStep)
    : m_options(std::move(options)), m_onStep(std::move(onStep)), m_device(std::make_shared<fakehost::FakeDevice>()) {
    // Uses m_options because the options parameter has already been moved from.
    m_device->setCredentials(m_options.user.c_str(), m_options.password.c_str(), m_options.port.c_str(), "0");
}

DemoRoad::~DemoRoad() {}

// Use one DemoRoad for one run: steps and outcome are appended to and not cleared here.
bool DemoRoad::run() {
    fakehost::GstTestEnv::Init();
    Session s;
    s.timeout = m_options.stepTimeout;
    const CAuthentication auth = m_device->authentication();
    bool all = true;

    // Runs one step and returns whether it succeeded, which callers pass as ready to the steps
    // that depend on it. A step that is not ready never runs its body and counts as failed. No
    // exception gets past the wrapper, since one that did would skip the closing step and leave
    // the plug-in's objects undeleted.
    auto step = [&](const char* name, bool ready, const std::function<std::string()>& body) {
        StepResult result;
        result.name = name;
        const Clock::time_point start = Clock::now();
        if (!ready) {
            result.detail = "skipped: an earlier step failed";
        } else {
            try {
                result.detail = body();
                // Reached only when the body returned, so a body signals failure by throwing and
                // success by returning its text.
                result.ok = true;
            } catch (const std::exception& e) {
                result.detail = e.what();
            } catch (const CError& e) {
                result.detail = Describe(e);
            } catch (...) {
                result.detail = "unknown exception";
            }
        }
        result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        all = all && result.ok;
        m_steps.push_back(result);
        if (m_onStep)
            m_onStep(result);
        return result.ok;
    };

    const bool loaded = step("load plug-in", true, [&] {
        // Stored before the check, because the loader also holds the error text of a failed load.
        s.plugin.reset(new fakehost::PluginLoader(m_options.pluginPath));
        if (!s.plugin->loaded())
            throw StepFailure(s.plugin->error());
        const char* version = s.plugin->text("Library_Version");
        // A missing version or build text is shown as "?" and does not fail the step.
        const char* build = s.plugin->text("Handler_Build_Id");
        return m_options.pluginPath + " (library " + (version ? version : "?") + ", build " + (build ? build : "?") +
               ")";
    });

    const bool handled = step("create handler (interface 1.0)", loaded, [&] {
        auto create = s.plugin->createDeviceHandler();
        if (!create)
            throw StepFailure(s.plugin->error());
        // Kept in the session so that the closing step can wait for jobs still running before the
        // library is released.
        s.executor = fakehost::JobExecutor::Create(2);
        s.handler = create(new fakehost::FakeHandlerContext(m_options.configDir, s.executor), 1, 0);
        if (!s.handler)
            throw StepFailure("CreateDeviceHandler answered no handler");
        std::string models;
        for (const CString& model : s.handler->getSupportedModelNums())
            models += (models.empty() ? "" : ", ") + model.str();
        // A handler without models fails here, and with it the steps that need one are skipped.
        if (models.empty())
            throw StepFailure("the catalogue in " + m_options.configDir + " lists no model");
        return "models: " + models;
    });

    // The result is not used as a condition: the following steps need only the handler, so they
    // are still tried when the device is not identified.
    step("identify device", handled, [&] {
        std::shared_ptr<CallbackProbe> probe;
        s.handler->queryDevice(m_options.address.c_str(), auth, s.id, s.callback("identify device", probe));
        s.await(*probe);
        // An answer without an error can still carry no id; that case gets its own message.
        if (!s.id.hasValue())
            throw StepFailure("no family identified the device at " + m_options.address);
        m_outcome.family = s.id.get().getFamily().str();
        m_outcome.serial = s.id.get().getSerial().str();
        // The recorder keeps the family it learned; the device's controller is made with it.
        m_device->setFamily(m_outcome.family);
        return "family " + m_outcome.family + ", serial " + m_outcome.serial;
    });

    step("test credentials", handled, [&] {
        std::shared_ptr<CallbackProbe> probe;
        s.handler->testAuthentication(m_options.address.c_str(), auth, s.callback("test credentials", probe));
        s.await(*probe);
        return "user " + m_options.user + " accepted";
    });

    const bool controlled = step("create controller", handled, [&] {
        COptional<CError> error;
        // Answers at once, without a callback: a null controller means failure, and error may or
        // may not say why.
        s.controller = s.handler->createDeviceController(m_device->newContext(), m_options.address.c_str(), error);
        if (!s.controller)
            throw StepFailure(error.hasValue() ? Describe(error.get()) : "no controller");
        return "controller for " + m_options.address;
    });

    step("read properties", controlled, [&] {
        struct SAsk {
            const char* name;
            const char* parameter;
        };
        static const SAsk kAsks[] = {{"UnitOemName", nullptr},        {"UnitModelName", nullptr},
                                     {"UnitSerial", nullptr},         {"UnitFirmwareVersion", nullptr},
                                     {"CameraCount", nullptr},        {"InterfaceConnection", "interface"},
                                     {"DryContactInputCount", nullptr}};
        CVector<CProperty> asked;
        // A property with a parameter is asked for value "0" of it; the others are asked without
        // one.
        for (const SAsk& ask : kAsks) {
            CProperty property{CString(ask.name)};
            if (ask.parameter)
                property.addParameter(CParameter(CString(ask.parameter), CString("0")));
            asked.push_back(property);
        }
        // Refers to the session's vector, which the call fills later, so it may be read only after
        // await returns.
        const CVector<CPropertyResponse>& responses = s.responses;
        std::shared_ptr<CallbackProbe> probe;
        s.controller->getProperties(PROPREQ_VALUE, asked, s.responses, s.callback("read properties", probe));
        s.await(*probe);
        std::string text;
        size_t failed = 0;
        for (const CPropertyResponse& response : responses) {
            std::string value;
            if (response.getError()) {
                value = "error: " + Describe(response.getError());
                ++failed;
            } else {
                for (const CString& v : response.getProperty().getValues())
                    value += (value.empty() ? "" : ",") + v.str();
            }
            // Failed properties are recorded too, with the error text as their value, so the
            // outcome shows the whole list when the step fails.
            m_outcome.properties.emplace_back(response.getProperty().getName().str(), value);
            text += "\n      " + response.getProperty().getName().str() + " = " + value;
        }
        // Too few or too many answers fail the step even if none carries an error. With seven
        // asked and one error the detail starts "1 of 7 failed:", followed by each name and value.
        if (responses.size() != asked.size() || failed)
            throw StepFailure(std::to_string(failed) + " of " + std::to_string(asked.size()) + " failed:" + text);
        return std::to_string(responses.size()) + " properties:" + text;
    });

    step("video stream and first frame", controlled, [&] {
        std::shared_ptr<CallbackProbe> probe;
        s.controller->createVideoStream(s.video, CString(m_options.videoStream), s.callback("video stream", probe));
        s.await(*probe);
        if (!s.video)
            throw StepFailure("no stream controller");
        // Ownership moves from the session to this step. Clearing s.video keeps the closing step
        // from deleting the stream again, and from here on a throw deletes it.
        std::unique_ptr<IStreamController> owned(s.video);
        s.video = nullptr;
        // Linked before the stream plays, since a source that pushes into an unlinked pad stops
        // with a not-linked error.
        LinkSink(*owned, "host-video-sink");
        // Problems are collected as text, not thrown, so that the stream is taken back to the Null
        // state before the step fails.
        std::string failure;
        {
            // The probe is on the pad before the stream is driven, so the first buffer it keeps is
            // the stream's first. The block ends probe and driver before the stream they refer to
            // is deleted.
            PadProbe frames(owned->getPad());
            StreamDriver driver(*owned);
            if (!driver.drive(StreamState_Playing, m_options.stepTimeout))
                failure = "the stream did not reach PLAYING: " + driver.bus().errorText();
            else if (!frames.waitForBuffers(m_options.videoBuffers, m_options.stepTimeout))
                failure = "only " + std::to_string(frames.bufferCount()) + " buffers arrived";
            // Recorded on failure as well. The stream is still playing, so the count can exceed
            // videoBuffers.
            m_outcome.videoBuffers = frames.bufferCount();
            const std::vector<std::string> buffers = frames.buffers();
            if (failure.empty() && !buffers.empty()) {
                const std::string& first = buffers.front();
                m_outcome.frameBytes = first.size();
                // Written before its content is judged, so a frame refused below is still on disk.
                // A JPEG picture starts with the bytes FF D8, and anything under four bytes is
                // refused.
                std::ofstream out(m_options.framePath, std::ios::binary | std::ios::trunc);
                out.write(first.data(), static_cast<std::streamsize>(first.size()));
                if (!out)
                    failure = "cannot write " + m_options.framePath;
                else if (first.size() < 4 || static_cast<unsigned char>(first[0]) != 0xFF ||
                         static_cast<unsigned char>(first[1]) != 0xD8)
                    failure = "the first frame is no JPEG picture";
            }
            // GStreamer elements must be in the Null state before they are freed, and the stream
            // is deleted when the step returns.
            driver.drive(StreamState_Null, m_options.stepTimeout);
        }
        if (!failure.empty())
            throw StepFailure(failure);
        return std::to_string(m_outcome.videoBuffers) + " buffers of " + m_options.videoStream + "; first frame (" +
               std::to_string(m_outcome.frameBytes) + " bytes) in " + m_options.framePath;
    });

    step("dry-contact event stream", controlled, [&] {
        std::shared_ptr<CallbackProbe> probe;
        s.controller->createEventStream(s.events, m_options.dryContactInput, s.callback("event stream", probe));
        s.await(*probe);
        if (!s.events)
            throw StepFailure("no stream controller");
        // Same handover as in the video step: this step now owns the stream, and the session must
        // not delete it too.
        std::unique_ptr<IStreamController> owned(s.events);
        s.events = nullptr;
        LinkSink(*owned, "host-event-sink");
        std::string failure;
        {
            PadProbe received(owned->getPad());
            StreamDriver driver(*owned);
            if (!driver.drive(StreamState_Playing, m_options.stepTimeout)) {
                failure = "the stream did not reach PLAYING: " + driver.bus().errorText();
            } else {
                // The whole wait, and longer while fewer events than needed came (a slow start).
                const Clock::time_point start = Clock::now();
                // With a wait of 5 s, a limit of 20 s and one event needed, an event at 1 s still
                // leaves the loop running to 5 s; a first event at 7 s ends it within about 50 ms;
                // with no event it ends at 20 s.
                while (Clock::now() < start + m_options.eventWait ||
                       (DryContactEvents(received) < m_options.minEvents &&
                        Clock::now() < start + m_options.stepTimeout))
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            for (const auto& event : received.events())
                if (boost::dynamic_pointer_cast<CDCStateEvent>(event))
                    m_outcome.events.push_back(EventText(event));
            driver.drive(StreamState_Null, m_options.stepTimeout);
        }
        // Checked only when nothing failed earlier, so a stream that never played keeps its own
        // message and is not reported as having too few events.
        if (failure.empty() && m_outcome.events.size() < m_options.minEvents)
            failure = "only " + std::to_string(m_outcome.events.size()) + " dry-contact events in " +
                      std::to_string(m_options.eventWait.count()) + " ms";
        if (!failure.empty())
            throw StepFailure(failure);
        std::string text = std::to_string(m_outcome.events.size()) + " dry-contact events of input " +
                           std::to_string(m_options.dryContactInput);
        for (const std::string& e : m_outcome.events)
            text += "\n      " + e;
        return text;
    });

    step("PTZ move and preset", controlled, [&] {
        COptional<CError> error;
        s.ptz = s.controller->createPtzController(0, error);
        if (!s.ptz)
            throw StepFailure(error.hasValue() ? Describe(error.get()) : "no PTZ controller");
        std::shared_ptr<CallbackProbe> moved, stored;
        s.ptz->moveTo(m_options.ptzPan, m_options.ptzTilt, m_options.ptzZoom, s.callback("PTZ move", moved));
        s.await(*moved);
        // Asked for only after the move was answered, so the two requests do not overlap.
        s.ptz->addPreset(s.preset, s.callback("PTZ preset", stored));
        s.await(*stored);
        // Copied after the answer; until then the outcome keeps -1.
        m_outcome.preset = s.preset;
        return "moved to pan " + std::to_string(m_options.ptzPan) + ", tilt " + std::to_string(m_options.ptzTilt) +
               ", zoom " + std::to_string(m_options.ptzZoom) + "; stored preset " + std::to_string(s.preset);
    });

    // Depends only on the loaded library, so it also cleans up after failed steps. Deleting a null
    // pointer does nothing, which covers objects that were never made.
    step("close and unload", loaded, [&] {
        // Deleted in the reverse order of creation: the PTZ control came from the controller, and
        // the controller from the handler.
        delete s.ptz;
        s.ptz = nullptr;
        delete s.controller;
        s.controller = nullptr;
        // Streams whose step gave up before the late answer came.
        delete s.video;
        delete s.events;
        s.video = s.events = nullptr;
        delete s.handler;
        s.handler = nullptr;
        // Jobs may still run the plug-in's code, so the library must not go before they are done.
        if (s.executor && !s.executor->waitIdle(m_options.stepTimeout))
            throw StepFailure("host jobs still running");
        // A late second answer would show up here.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // No answer is a fault just as two are; a move answered twice gives "PTZ move: 2 answers".
        for (const auto& named : s.probes)
            if (named.second->count() != 1)
                m_outcome.callbackFaults.push_back(named.first + ": " + std::to_string(named.second->count()) +
                                                   " answers");
        // The executor goes before the plug-in, so that whatever it still holds is released while
        // the library's code is loaded.
        s.executor.reset();
        s.plugin.reset();
        if (!m_outcome.callbackFaults.empty())
            throw StepFailure("callbacks not answered exactly once: " + m_outcome.callbackFaults.front());
        return std::to_string(s.probes.size()) + " callbacks, each answered once";
    });
    return all;
}

} // namespace hostsim
} // namespace orvane
