#pragma once
// JSON and value conventions shared by both services.
//
// Records are plain aggregates whose members are described once with
// BOOST_DESCRIBE_STRUCT; the reader, the writer and the text form all work
// from that one description (members of described bases come first).
// Equality is the defaulted member-wise one, absent equal to absent:
//
//   struct BankingProduct {
//       std::optional<std::string> productNumber;
//       std::optional<framework::Decimal> balance;
//       bool operator==(const BankingProduct&) const = default;
//   };
//   BOOST_DESCRIBE_STRUCT(BankingProduct, (), (productNumber, balance))
//
//   auto p = framework::json::read<BankingProduct>(body);   // SyntaxError / ReadError
//   std::string text = framework::json::write(p);            // {"productNumber":...,"balance":0.84}
//   std::string shown = framework::to_text(p);               // BankingProduct(productNumber=..., balance=0.84)
//
// Optional per-record knobs, as static members of the record (all optional):
//   static constexpr bool json_omit_null = true;            // leave absent members out when writing
//   static constexpr std::string_view json_name(std::string_view member);  // rename on the wire
//   static constexpr framework::TextStyle text_style = framework::TextStyle::Brackets;  // Name[a=1]
//   static constexpr std::string_view text_name = "Name";   // when the C++ name is not the shown one
//   std::string to_text() const;                            // a hand-made text form; framework::record_text
//                                                           // gives the generated one to build it from
//
// Member types: std::optional (absent), std::string, framework::Secret (a text
// shown only masked), bool, integers, double,
// framework::Decimal (exact amounts), framework::json::Value (any JSON),
// std::vector (lists), framework::LinkedMap / std::map with text keys (maps;
// LinkedMap keeps reading order), std::chrono::system_clock::time_point
// (epoch milliseconds, or ISO-8601 text with WriteOptions{.time_format =
// TimeFormat::Iso8601}), and other described records.
//
// Failures: SyntaxError (not well-formed JSON), ReadError (well-formed but
// not fitting the type; names the member path), WriteError; all derive from
// framework::json::JsonError and framework::Error.
#include "framework/json/codec.hpp"
#include "framework/json/decimal.hpp"
#include "framework/json/errors.hpp"
#include "framework/json/linked_map.hpp"
#include "framework/json/secret.hpp"
#include "framework/json/text.hpp"
#include "framework/json/value.hpp"
