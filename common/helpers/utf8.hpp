#pragma once
// Walking UTF-8 text one character at a time: the framework's walker.
#include "framework/json/utf8.hpp"

namespace common::helpers::utf8 {

using framework::utf8::Character;
using framework::utf8::next;

}  // namespace common::helpers::utf8
