#pragma once

#include <functional>

namespace pagelark {

// Hands a task to run later on some other thread (a worker pool, or the
// workers a test runs by hand). It never runs the task before it returns,
// may be called from any thread, and drops the task when whatever runs
// tasks is gone. Layers below the event loop get one through their
// constructors, so that all blocking work shares one bounded pool.
using Executor = std::function<void(std::function<void()>)>;

}  // namespace pagelark
