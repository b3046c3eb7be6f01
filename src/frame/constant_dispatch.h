// One run-time integer turned into a compile-time one: each operation whose
// loops are instantiated for fixed counts (a kernel's half width, the rows a
// wave advances together) names its range once and writes its body once,
// instead of a switch with a case per instance.
#pragma once

#include <type_traits>
#include <utility>

namespace zk {

template <int N>
using IntConstant = std::integral_constant<int, N>;

// Returns body(IntConstant<value>{}) when value lies in [First, Last], and
// body(IntConstant<Fallback>{}) otherwise. Every instance of the body must
// return the same type.
template <int First, int Last, int Fallback, typename Body>
inline decltype(auto) WithConstant(int value, Body &&body) {
  static_assert(First <= Last, "an empty range");
  if (value == First) return body(IntConstant<First>{});
  if constexpr (First == Last) {
    return body(IntConstant<Fallback>{});
  } else {
    return WithConstant<First + 1, Last, Fallback>(value, std::forward<Body>(body));
  }
}

}  // namespace zk
