/*
 * Reads stored application settings from JSON and checks the object, its JSON output and its text
 * form. The two outputs differ on purpose: appId appears in the text form but is neither read from
 * JSON nor written to it. The maps keep the order of the source, and members with no value are
 * written as null. The last test separates JSON that cannot be parsed from JSON that parses but
 * has the wrong shape.
 */
#include "marrowgate/domain/model/app_configuration.hpp"

#include "framework/json/json.hpp"

#include <gtest/gtest.h>

namespace {

using namespace marrowgate::domain::model;
using framework::json::read;
using framework::json::write;

// The stored settings of the shipped example application.
constexpr const char* kExample =
    R"({"appName":"BANCA_MOVIL","apiName":"marrowgate","type":"external","event":"CPROD","encryptionData":true,)"
    R"("configuration":{"validationRules":{"serviceStatus":false,"getUserLogin":false,"encodeValue":false,)"
    R"("validateOtp":false,"validateProfile":false},"aliases":{"V":"V","E":"V","J":"J","G":"J","C":"J"},)"
    R"("configuration":{"all":{"cacheable":true,"bankCode":"01","currencyCode":"BS","status":"A"},)"
    R"("BANCA_MOVIL_V":{"cacheable":true,"status":"ACTBSUSD","productCv":"CVFL","holder":"TIT"}}}})";

TEST(AppConfiguration, ReadsTheExampleAndWritesItBackInOrder) {
    auto app = read<AppConfiguration>(kExample);
    EXPECT_FALSE(app.appId.has_value());
    EXPECT_TRUE(app.encryptionData);
    ASSERT_TRUE(app.configuration && app.configuration->aliases && app.configuration->configuration);
    std::vector<std::string> aliasKeys;
    for (const auto& [key, value] : *app.configuration->aliases) aliasKeys.push_back(key);
    // The keys come back in the order of the source; a sorted map would give C, E, G, J, V.
    EXPECT_EQ(aliasKeys, (std::vector<std::string>{"V", "E", "J", "G", "C"}));
    const auto& items = *app.configuration->configuration;
    std::vector<std::string> itemKeys;
    for (const auto& [key, value] : items) itemKeys.push_back(key);
    // Byte order would put BANCA_MOVIL_V before all, since capitals sort first, so this too shows
    // source order.
    EXPECT_EQ(itemKeys, (std::vector<std::string>{"all", "BANCA_MOVIL_V"}));

    app.appId = 7;  // in the text form only
    const std::string json = write(app);
    EXPECT_EQ(json.find("appId"), std::string::npos);
    EXPECT_EQ(json.rfind(R"({"appName":"BANCA_MOVIL","apiName":"marrowgate","type":"external","event":"CPROD",)"
                         R"("encryptionData":true,"configuration":{"validationRules":{"serviceStatus":false,)",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find(R"("all":{"cacheable":true,"bankCode":"01","currencyCode":"BS","status":"A","statusMe":null,)"),
              std::string::npos)
        << json;
    // The output is compared with a second pass and not with kExample, because writing adds
    // members the example leaves out, such as statusMe as null. From then on the text must no
    // longer change.
    EXPECT_EQ(write(read<AppConfiguration>(json)), json);
}

TEST(AppConfiguration, TextFormShowsEveryMemberInMapOrder) {
    // The rules are given as b before a, and the text form must keep that order. An empty map
    // shows as {} where an absent one would show as null, and the entry nul keeps its key although
    // its value is null.
    AppConfiguration app = read<AppConfiguration>(
        R"({"appName":"A","encryptionData":false,"configuration":{"validationRules":{"b":true,"a":null},)"
        R"("aliases":{},"configuration":{"k":{"cacheable":true,"operator":"op"},"nul":null}}})");
    app.appId = 42;
    EXPECT_EQ(app.to_text(),
              "AppConfiguration(appId=42, appName=A, apiName=null, type=null, event=null, encryptionData=false, "
              "configuration=Configuration(validationRules={b=true, a=null}, aliases={}, configuration={k=ConfigItem("
              "cacheable=true, bankCode=null, currencyCode=null, status=null, statusMe=null, productCv=null, "
              "product=null, channel=null, service=null, operator=op, phone=null, affiliationStatus=null, "
              "counterpartyAccount=null, holder=null, codProduct=null, statusOperation=null, statusRestriction=null, "
              "statusOperationRestriction=null), nul=null}))");
    EXPECT_EQ(AppConfiguration{}.to_text(),
              "AppConfiguration(appId=null, appName=null, apiName=null, type=null, event=null, encryptionData=false, "
              "configuration=null)");
}

TEST(AppConfiguration, MissingNullAndUnknownMembers) {
    const auto empty = read<Configuration>("{}");
    // The three maps are optional, so an empty object leaves them absent and not empty.
    EXPECT_FALSE(empty.validationRules || empty.aliases || empty.configuration);

    // Null in validationRules is kept (it means the step runs); a null flag reads false.
    const auto config =
        read<Configuration>(R"({"validationRules":{"validateOtp":null,"serviceStatus":true},"unknown":{"deep":[1]},)"
                            R"("configuration":{"all":{"cacheable":null,"x":1},"b":{"bankCode":"01"}}})");
    ASSERT_TRUE(config.validationRules);
    ASSERT_EQ(config.validationRules->size(), 2u);
    EXPECT_EQ(config.validationRules->find("validateOtp")->second, std::nullopt);
    EXPECT_EQ(config.validationRules->find("serviceStatus")->second, true);
    // The map value is itself nullable, hence the second arrow. For the flag inside, null and
    // absent both end as false, unlike the null kept in validationRules.
    EXPECT_FALSE(config.configuration->find("all")->second->cacheable);
    EXPECT_FALSE(config.configuration->find("b")->second->cacheable);
    // Unknown members are dropped on reading, at the top level and inside an item, so they cannot
    // return when the settings are written.
    EXPECT_EQ(write(config).find("unknown"), std::string::npos);
    EXPECT_EQ(write(config).find("\"x\""), std::string::npos);
    EXPECT_NE(write(config).find(R"({"validationRules":{"validateOtp":null,"serviceStatus":true},"aliases":null,)"),
              std::string::npos);

    const auto app = read<AppConfiguration>(R"({"appId":9,"appName":"A","configuration":null})");
    // The 9 in the source is ignored; appId has to be set in code, as the tests above do.
    EXPECT_FALSE(app.appId.has_value());
    EXPECT_EQ(write(app),
              R"({"appName":"A","apiName":null,"type":null,"event":null,"encryptionData":false,"configuration":null})");
}

TEST(AppConfiguration, MalformedSettingsAreReadFailures) {
    EXPECT_THROW(read<Configuration>(R"({"validationRules":{"a":"maybe"}})"), framework::json::ReadError);
    EXPECT_THROW(read<Configuration>(R"({"aliases":"V"})"), framework::json::ReadError);
    EXPECT_THROW(read<Configuration>(R"({"configuration":{"all":[]}})"), framework::json::ReadError);
    EXPECT_THROW(read<Configuration>(R"({"configuration":{"all":{"cacheable":"yes"}}})"), framework::json::ReadError);
    // Cut-off text fails in the parser with SyntaxError, while the other cases are well-formed
    // JSON that does not fit the type and give ReadError. A bare null belongs to the second group.
    EXPECT_THROW(read<Configuration>(R"({"validationRules":)"), framework::json::SyntaxError);
    EXPECT_THROW(read<Configuration>("null"), framework::json::ReadError);
}

}  // namespace
