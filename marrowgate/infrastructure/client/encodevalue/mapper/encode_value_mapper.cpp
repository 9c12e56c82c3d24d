/*
 * Moves a single value each way between the port and the service bodies, unchecked and unaltered;
 * an absent pruebaResult therefore comes back as nullopt.
 */
#include "marrowgate/infrastructure/client/encodevalue/mapper/encode_value_mapper.hpp"

namespace marrowgate::infrastructure::client::encodevalue::mapper {

xmlns::tarnwick::Prueba EncodeValueMapper::toRequestDto(const domain::command::EncodeValueCommand& command) {
    xmlns::tarnwick::Prueba body;
    body.sApp = command.sApp;
    return body;
}

std::optional<std::string> EncodeValueMapper::toResponseDto(const xmlns::tarnwick::PruebaResponse& response) {
    return response.pruebaResult;
}

}  // namespace marrowgate::infrastructure::client::encodevalue::mapper
