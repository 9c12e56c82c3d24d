#pragma once
// JSON and value conventions shared by both services.
//
// Records are plain aggregates whose members are described once with
// BOOST_DESCRIBE_STRUCT; the reader, the writer, the text form and the
// generic value below all work from that one description.
//
//   struct BankingProduct {
//       std::optional<std::string> productNumber;
//       std::optional<framework::Decimal> balance;
//       bool operator==(const BankingProduct&) const = default;
//   };
//   BOOST_DESCRIBE_STRUCT(BankingProduct, (), (productNumber, balance))
//
// Optional per-record knobs, as static members of the record (all optional):
//   static constexpr bool json_omit_null = true;            // leave absent members out
//   static constexpr std::string_view json_name(std::string_view member);  // rename on the wire
//   static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;
//   static constexpr bool text_masked(std::string_view member);  // '*' per character in text form
//   static constexpr std::string_view text_name = "Name";   // when the C++ name is not the shown one
//
// Absent values are std::optional; lists are std::vector; maps that keep
// their reading order are framework::LinkedMap.
#include "framework/json/decimal.hpp"
#include "framework/json/value.hpp"
#include "framework/json/linked_map.hpp"
#include "framework/json/errors.hpp"
#include "framework/json/codec.hpp"
#include "framework/json/text.hpp"
