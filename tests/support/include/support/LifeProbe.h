// A flag that an object's destructor raises, still readable after the object is gone, so a
// test can see who deleted what (the handler its context, the controller its device context).
//   LifeProbe life = context->lifeProbe();
//   delete handler;
//   EXPECT_TRUE(life.destroyed());
#pragma once

#include <atomic>
#include <memory>

namespace orvane {
namespace fakehost {

class LifeProbe {
public:
    LifeProbe() : m_count(std::make_shared<std::atomic<int>>(0)) {}

    // Called by the watched object's destructor; copies share the flag.
    void markDestroyed() const { ++*m_count; }

    bool destroyed() const { return *m_count > 0; }
    bool alive() const { return *m_count == 0; }
    int destructions() const { return *m_count; }

private:
    std::shared_ptr<std::atomic<int>> m_count;
};

} // namespace fakehost
} // namespace orvane
