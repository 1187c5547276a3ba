#pragma once
// <regex> for the tests. GCC 12 warns -Wmaybe-uninitialized inside
// libstdc++'s regex compiler when it builds with -fsanitize=address, for any
// regex at all (GCC bug 105616, a false positive in the library's own code):
// that one warning is silenced for what <regex> holds, and nowhere else. Tests
// include this instead of <regex>.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
