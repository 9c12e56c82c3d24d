/*
 * Writes the configuration as one line of text, naming each member by hand so that appId appears
 * although the described members omit it.
 */
#include "marrowgate/domain/model/app_configuration.hpp"

namespace marrowgate::domain::model {

std::string AppConfiguration::to_text() const {
    std::string text = "AppConfiguration(appId=";
    text += appId ? std::to_string(*appId) : std::string("null");
    text += ", appName=" + appName.value_or("null");
    text += ", apiName=" + apiName.value_or("null");
    text += ", type=" + type.value_or("null");
    text += ", event=" + event.value_or("null");
    text += ", encryptionData=";
    // Appending the bool itself would add a single character with code 0 or 1.
    text += encryptionData ? "true" : "false";
    text += ", configuration=" + (configuration ? framework::to_text(*configuration) : std::string("null"));
    text += ")";
    return text;
}

}  // namespace marrowgate::domain::model
