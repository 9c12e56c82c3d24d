/*
 * Builds the complete trace record in one expression from two sources, the fixed settings and the
 * command of the call. Nothing is validated or converted to another format here.
 */
#include "marrowgate/infrastructure/client/registersecurity/mapper/register_security_mapper.hpp"

namespace marrowgate::infrastructure::client::registersecurity::mapper {

// Reads the settings and changes no state, so calls do not affect each other. With event code
// "E1", both codEve and codEve2 become "E1".
dto::request::RegisterSecurityRequest RegisterSecurityMapper::toRequestDto(
    const domain::command::RegisterSecurityCommand& c) const {
    // C++ requires these initializers in the order the record declares its members. One that is
    // forgotten is no error: the member stays absent and goes out as null.
    return {.codBan = settings.bankCod,
            .codMon = settings.curCod,
            .codEve = settings.eventCod,
            .codEve2 = settings.eventCod,
            .login = c.login,
            .fecHor = c.fecHor,
            .nacCli = c.nacCli,
            .cedRifCli = c.cedRifCli,
            .tipoProductoCli = c.tipoProductoCli,
            .tipoProductoBen = c.tipoProductoBen,
            .productoCli = c.productoCli,
            .codEmpresa = c.codEmpresa,
            .nacBen = c.nacBen,
            .cedBen = c.cedBen,
            .nombreBen = c.nombreBen,
            .productoBen = c.productoBen,
            .monto = c.monto,
            .referencia = c.referencia,
            .nroDePago = c.nroDePago,
            .desPago = c.desPago,
            .objeto = c.objeto,
            .tipoRespuesta = c.tipoRespuesta,
            .msgRespuesta = c.msgRespuesta,
            .tiempoRespuesta = c.tiempoRespuesta,
            .codFintech = c.codFintech,
            .cedRifFintech = c.cedRifFintech,
            .tipoDispositivo = c.tipoDispositivo,
            .desDispositivo = c.desDispositivo,
            .ipCli = c.ipCli,
            .sp = settings.sp};
}

}  // namespace marrowgate::infrastructure::client::registersecurity::mapper
