// Result and asynchrony types of the host interface.
#pragma once

#include "dhinterface/Enums.h"

#include <boost/function.hpp>
#include <ostream>
#include <string>
#include <type_traits>

namespace orvane {
namespace device_handler {
namespace v1_0 {

// A return code, an origin and a text. Its truth test looks at the code only, so a success
// may carry a text.
class CError {
public:
    CError() = default;
    CError(RtnCode code, Origin origin, const char* details)
        : m_code(code), m_origin(origin), m_details(details ? details : "") {}
    CError(RtnCode code, Origin origin, const std::string& details)
        : m_code(code), m_origin(origin), m_details(details) {}

    static CError Success() { return CError(); }
    // errno value to error; 0 is success.
    static CError Errno(int err);

    RtnCode getCode() const { return m_code; }
    Origin getOrigin() const { return m_origin; }
    const std::string& getDetails() const { return m_details; }

    explicit operator bool() const { return m_code != RTN_SUCCESS; }

    bool operator==(const CError& o) const {
        return m_code == o.m_code && m_origin == o.m_origin && m_details == o.m_details;
    }
    bool operator!=(const CError& o) const { return !(*this == o); }

private:
    RtnCode m_code = RTN_SUCCESS;
    Origin m_origin = ORIGIN_UNSPECIFIED;
    std::string m_details;
};

std::ostream& operator<<(std::ostream& os, const CError& e);

// The host's completion function.
class CCallback {
public:
    typedef boost::function<void(const CError&)> Function;

    CCallback() = default;
    CCallback(const Function& f) : m_f(f) {}
    template <class F,
              class = std::enable_if_t<!std::is_same<std::decay_t<F>, CCallback>::value &&
                                       !std::is_same<std::decay_t<F>, Function>::value &&
                                       std::is_invocable<F&, const CError&>::value>>
    CCallback(F f) : m_f(Function(std::move(f))) {}

    void operator()(const CError& e) const {
        if (m_f)
            m_f(e);
    }
    bool empty() const { return m_f.empty(); }

private:
    Function m_f;
};

// Handle on an operation; the host cancels queued work through it.
class CAsyncOp {
public:
    typedef boost::function<void()> CancelFunction;

    CAsyncOp() = default;
    explicit CAsyncOp(const CancelFunction& cancel) : m_cancel(cancel) {}

    static CAsyncOp Noncancelable() { return CAsyncOp(); }

    bool isCancelable() const { return !m_cancel.empty(); }
    void cancel() const {
        if (m_cancel)
            m_cancel();
    }

private:
    CancelFunction m_cancel;
};

// A job for the host's executor.
class CFunction {
public:
    typedef boost::function<void()> Function;

    CFunction() = default;
    CFunction(const Function& f) : m_f(f) {}
    template <class F,
              class = std::enable_if_t<!std::is_same<std::decay_t<F>, CFunction>::value &&
                                       !std::is_same<std::decay_t<F>, Function>::value &&
                                       std::is_invocable<F&>::value>>
    CFunction(F f) : m_f(Function(std::move(f))) {}

    void operator()() const {
        if (m_f)
            m_f();
    }
    bool empty() const { return m_f.empty(); }

private:
    Function m_f;
};

} // namespace v1_0

// Answers the callback once with the error.
inline void Call(const v1_0::CCallback& callback, const v1_0::CError& error) { callback(error); }

} // namespace device_handler
} // namespace orvane
