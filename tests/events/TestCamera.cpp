#include "TestCamera.h"

#include <optional>
#include <sstream>
#include <stdexcept>

namespace eventtest {

namespace {

// The words of the last line "WORD INDEX ..." for that index (after WORD and INDEX); empty
// when there is none. A line "throw" throws.
std::optional<std::istringstream> lastReport(const std::string& body, const char* word, int index) {
    std::optional<std::string> found;
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream in(line);
        std::string w;
        int i;
        in >> w;
        if (w == "throw")
            throw std::runtime_error("test camera told to throw");
        if (w == word && (in >> i) && i == index)
            found = line.substr(static_cast<size_t>(in.tellg()));
    }
    if (!found)
        return std::nullopt;
    return std::istringstream(*found);
}

template <class State>
bool stateAndBox(const std::string& body, const char* word, int index, State& state, boost::optional<tu::Box>& box) {
    auto in = lastReport(body, word, index);
    int value;
    if (!in || !(*in >> value))
        return false;
    state = State(value);
    float x, y, w, h;
    if (*in >> x >> y >> w >> h)
        box = tu::Box(x, y, w, h);
    return true;
}

bool grid(const std::string& body, int index, gst::ref_gptr<GstCaps>& caps,
          boost::shared_ptr<tu::CMatrix<unsigned char>>& matrix) {
    auto in = lastReport(body, "grid", index);
    int w, h;
    std::string bytes;
    if (!in || !(*in >> w >> h >> bytes))
        return false;
    if (!caps)
        caps = gst::ref_gptr<GstCaps>::take(gst_caps_from_string("video/x-raw,format=GRAY8"));
    matrix.reset(new tu::CMatrix<unsigned char>());
    matrix->width = w;
    matrix->height = h;
    matrix->data.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

bool CTestCamera::ParseEventDc(tu::CTavixEventHandlerDc* handler, const std::string& body, tu::DCState& state) {
    auto in = lastReport(body, "dc", handler->m_index);
    int value;
    if (!in || !(*in >> value))
        return false;
    state = tu::DCState(value);
    return true;
}

bool CTestCamera::ParseEventBlur(tu::CTavixEventHandlerBlur* handler, const std::string& body,
                                 orvane::device_handler::BlurDetectState& state) {
    boost::optional<tu::Box> unused;
    return stateAndBox(body, "blur", handler->m_index, state, unused);
}

bool CTestCamera::ParseEventFace(tu::CTavixEventHandlerFace* handler, const std::string& body,
                                 orvane::device_handler::FaceDetectState& state, boost::optional<tu::Box>& box) {
    return stateAndBox(body, "face", handler->m_index, state, box);
}

bool CTestCamera::ParseEventMotion(tu::CTavixEventHandlerMotion* handler, const std::string& body,
                                   orvane::device_handler::MotionDetectState& state, boost::optional<tu::Box>& box) {
    return stateAndBox(body, "motion", handler->m_index, state, box);
}

bool CTestCamera::ParseMetaMotion(tu::CTavixMetaHandlerMotion* handler, const std::string& body,
                                  gst::ref_gptr<GstCaps>& caps, boost::shared_ptr<tu::CMatrix<unsigned char>>& matrix) {
    return grid(body, handler->m_index, caps, matrix);
}

bool CTestCamera::ParseMetaFace(tu::CTavixMetaHandlerFace* handler, const std::string& body,
                                gst::ref_gptr<GstCaps>& caps, boost::shared_ptr<tu::CMatrix<unsigned char>>& matrix) {
    return grid(body, handler->m_index, caps, matrix);
}

} // namespace eventtest
