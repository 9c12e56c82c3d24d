/*
 * Pins down which exception types derive from which, because handlers choose by type. A
 * communication failure is also a gateway failure, whereas an invalid token is a separate kind
 * that a gateway handler must not catch. The tests also check that message and cause survive being
 * thrown and caught. Most relations are static assertions, so breaking one stops the build.
 */
#include "marrowgate/application/exception/exceptions.hpp"

#include "framework/failures.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace {

using namespace marrowgate::application::exception;

TEST(ApplicationExceptions, HierarchyLetsHandlersTellThemApart) {
    static_assert(std::is_base_of_v<framework::Error, GatewayServiceException>);
    static_assert(std::is_base_of_v<GatewayServiceException, ServiceCommunicationException>);
    static_assert(std::is_base_of_v<framework::Error, InvalidTokenException>);
    static_assert(!std::is_base_of_v<GatewayServiceException, InvalidTokenException>);

    // A use case catching the gateway failure also catches the communication failure, unchanged.
    try {
        throw ServiceCommunicationException("No se pudo comunicar con el servicio externo de user login",
                                            std::make_exception_ptr(std::runtime_error("refused")));
    } catch (const GatewayServiceException& e) {
        // Catching by reference keeps the thrown object whole, and typeid then reports its real
        // type. Catching by value would slice it down to the base.
        EXPECT_EQ(typeid(e), typeid(ServiceCommunicationException));
        EXPECT_STREQ(e.what(), "No se pudo comunicar con el servicio externo de user login");
        ASSERT_TRUE(e.cause());
        try {
            // The cause is an exception_ptr, so it has to be thrown again to look at its type and
            // text.
            std::rethrow_exception(e.cause());
        } catch (const std::runtime_error& cause) {
            EXPECT_STREQ(cause.what(), "refused");
        }
    }
    const GatewayServiceException plain("Error en el servicio de otp: x");
    EXPECT_EQ(typeid(plain), typeid(GatewayServiceException));
    // The cause is optional and empty unless one is passed.
    EXPECT_FALSE(plain.cause());
    const InvalidTokenException token("Token inválido");
    EXPECT_STREQ(token.what(), "Token inválido");
}

TEST(GeneralFailures, EachKindIsItsOwnType) {
    const framework::GeneralError general("Error al llamar a get_application_config",
                                          std::make_exception_ptr(std::logic_error("db")));
    EXPECT_TRUE(general.cause());
    EXPECT_FALSE(framework::GeneralError("x").cause());
    // A handler for the first type of each pair must not pick up the second.
    static_assert(!std::is_base_of_v<framework::MissingValueError, framework::GeneralError>);
    static_assert(!std::is_base_of_v<framework::InvalidArgumentError, framework::IndexRangeError>);
    static_assert(!std::is_base_of_v<framework::GeneralError, GatewayServiceException>);
}

}  // namespace
