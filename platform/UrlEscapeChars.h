#pragma once
// The characters that URL encoding always escapes, in this order.
#include <string_view>

inline constexpr std::string_view g_strUrlEscapeChars = "\"<>%\\^[]`+$,@:;/!#?=&";
static_assert(g_strUrlEscapeChars.size() == 21);
