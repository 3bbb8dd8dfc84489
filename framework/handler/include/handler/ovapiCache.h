// The device controller's property cache: property requests (name and parameters) to
// responses. Names whose values change on their own are never cached, nor are error answers.
#pragma once

#include "handler/timedCache.h"

#include <dhinterface/Property.h>

#include <map>
#include <string>

namespace orvane {
namespace handler_impl {

// The order of CProperty's less-than (name, then the parameters in turn), with one three-way
// comparison per text where the interface's compares each twice: a hit in a full table
// compares about ten keys.
struct SPropertyLess {
    bool operator()(const device_handler::v1_0::CProperty& a, const device_handler::v1_0::CProperty& b) const;
};

class COvapiCache : public CTimedCache<device_handler::v1_0::CProperty, device_handler::v1_0::CPropertyResponse, int,
                                       SPropertyLess> {
public:
    typedef CTimedCache<device_handler::v1_0::CProperty, device_handler::v1_0::CPropertyResponse, int, SPropertyLess>
        Base;

    explicit COvapiCache(const FetchFunction& fetch);
    ~COvapiCache() override;

    device_handler::v1_0::CPropertyResponse operator[](const device_handler::v1_0::CProperty& property) override;
    void SetValue(const device_handler::v1_0::CProperty& property,
                  const device_handler::v1_0::CPropertyResponse& response) override;

    void InitOvapiNoCache();

private:
    std::map<std::string, bool> m_noCache;
};

} // namespace handler_impl
} // namespace orvane
