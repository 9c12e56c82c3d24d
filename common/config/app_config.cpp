/*
 * Turns the configured JSON text into two views of the error table: the rows in array order and a
 * map from backend code to row. Both getters pass through the same once flag, so whichever is
 * called first fills both views and later calls only read them. Parse failures are caught and
 * logged inside that single run, which leaves both views empty and is not retried.
 */
#include "common/config/app_config.hpp"

#include "common/helpers/text_helper.hpp"
#include "framework/json/json.hpp"
#include "framework/log/log.hpp"

#include <exception>

namespace common::config {

AppConfig::AppConfig(AppConfigSettings settings) : settings_(std::move(settings)) {}

const AppConfig::ErrorCodeMap& AppConfig::getErrorCodeMap() const {
    std::call_once(once_, [this] { init(); });
    return table_;
}

const std::vector<error::ErrorCode>& AppConfig::rows() const {
    std::call_once(once_, [this] { init(); });
    return rows_;
}

void AppConfig::init() const {
    const auto log = framework::log::get(settings_.logCategory);
    log->info("{}", "Inicializando configuracion de la aplicacion...");
    const auto& json = settings_.responseJson;
    if (!json || common::helpers::TextHelper::isBlank(*json)) {
        log->warn("{}", "La propiedad 'app.response-json' no esta definida o esta vacia.");
    } else {
        try {
            std::vector<error::ErrorCode> rows;
            // Elements are read as optionals so that a JSON null can be refused with its position.
            // Each earlier row has been pushed by then, so the size of rows is the index: a null
            // in third place reports "[2]".
            for (auto& row : framework::json::read<std::vector<std::optional<error::ErrorCode>>>(*json)) {
                if (!row)
                    throw framework::json::ReadError("an error-table row is null",
                                                     "[" + std::to_string(rows.size()) + "]");
                rows.push_back(std::move(*row));
            }
            ErrorCodeMap table;
            // A row without a backend code is kept in the rows and counted as one
            // (absent) key, which no lookup can name.
            bool absentKey = false;
            for (const auto& row : rows) {
                // try_emplace leaves an existing entry alone, which makes the first row of a
                // repeated code win.
                if (row.backendCode)
                    table.try_emplace(*row.backendCode, row);
                else
                    absentKey = true;
            }
            // Moved only after the loop above has copied the rows into the table.
            rows_ = std::move(rows);
            table_ = std::move(table);
            // Five rows with the codes A, A, B and two without a code give a table of 2 and log 3,
            // while rows_ holds all 5.
            log->info("Se cargaron {} codigos de error en el mapa.", table_.size() + (absentKey ? 1 : 0));
        } catch (const std::exception& e) {
            rows_.clear();
            table_.clear();
            framework::log::error(log, "Error fatal al parsear la propiedad 'app.response-json'.", e);
        }
    }
    log->info("{}", "--- Validando propiedades de configuracion ---");
    // Also reached with an empty JSON array or after a failed parse, not just when the property is
    // absent.
    if (rows_.empty())
        log->warn("{}",
                  "JSON de respuesta no configurado o vacio. El resolvedor de codigos podria no operar correctamente.");
    else
        log->info("{}", "Configuracion de 'app.response-json' validada.");
    log->info("app.print-response configurado: {}", settings_.printResponse ? "true" : "false");
    log->info("{}", "Configuracion completada.");
}

}  // namespace common::config
