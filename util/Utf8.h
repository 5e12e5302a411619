#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the system hands it over (file names, command lines), where any byte string can occur.

// The length of the well-formed UTF-8 sequence that begins at Bytes[At] (1 to 4), or 0 when the
// byte there begins none: a stray continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF or a sequence cut short.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);

// Bytes made safe to show in a message: valid UTF-8 with no control characters. Every byte that
// is not part of a well-formed sequence, and every byte of a control character (below 32, 127,
// and the C1 controls U+0080 to U+009F, whose two bytes are C2 80 to C2 9F), is written as \xHH;
// a backslash is written as \\, so the original bytes can be told apart.
std::string QuotedForMessage(std::string_view bytes);
