#pragma once

namespace pagelark {

// Seconds since 1970-01-01 UTC with the fraction kept.
double nowSeconds();
// Milliseconds since 1970-01-01 UTC with the fraction kept.
inline double nowMilliseconds() { return nowSeconds() * 1000.0; }

}  // namespace pagelark
