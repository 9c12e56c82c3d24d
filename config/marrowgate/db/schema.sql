-- Configurations of the channel applications that call marrowgate.
-- Idempotent: safe to run on every deployment.

CREATE TABLE IF NOT EXISTS application_config (
    id_appconfig    bigserial PRIMARY KEY,
    app_name        text    NOT NULL UNIQUE,
    api_name        text,
    type            text,
    event           text,
    encryption_data boolean NOT NULL DEFAULT false,
    -- json, not jsonb: the settings keep the order in which they were written.
    configuration   json
);

-- The one read marrowgate makes: the configuration of one application by name.
CREATE OR REPLACE FUNCTION get_application_config(p_app_name text)
RETURNS TABLE (
    id_appconfig    bigint,
    app_name        text,
    api_name        text,
    type            text,
    event           text,
    encryption_data boolean,
    configuration   text
)
LANGUAGE sql
STABLE
AS $$
    SELECT c.id_appconfig, c.app_name, c.api_name, c.type, c.event, c.encryption_data, c.configuration::text
    FROM application_config c
    WHERE c.app_name = p_app_name
    ORDER BY c.id_appconfig
$$;
