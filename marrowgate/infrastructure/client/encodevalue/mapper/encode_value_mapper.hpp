#pragma once
// Between the value-encoding port's values and its bodies.
#include "marrowgate/domain/command/commands.hpp"
#include "marrowgate/xmlns/tarnwick/prueba.hpp"

#include <optional>
#include <string>

namespace marrowgate::infrastructure::client::encodevalue::mapper {

namespace EncodeValueMapper {
xmlns::tarnwick::Prueba toRequestDto(const domain::command::EncodeValueCommand& command);
std::optional<std::string> toResponseDto(const xmlns::tarnwick::PruebaResponse& response);
}  // namespace EncodeValueMapper

}  // namespace marrowgate::infrastructure::client::encodevalue::mapper
