-- Demo configurations. MARROWGATE, the application named by the packaged
-- app.appId: every validation step on, masked account numbers, and cacheable
-- account-query items; its evaluations must carry a one-time password.
-- MARROWGATE_NO_OTP: the same without the one-time-password step, for callers
-- that send none. Idempotent; brings the schema along, so it may run before
-- schema.sql.
\ir schema.sql

WITH demo(settings) AS (VALUES (
    '{
      "validationRules": {
        "serviceStatus": true,
        "getUserLogin": true,
        "encodeValue": true,
        "validateOtp": true,
        "validateProfile": true
      },
      "aliases": {"V": "V", "E": "V", "J": "J", "G": "J", "C": "J"},
      "configuration": {
        "all": {
          "cacheable": true, "bankCode": "01", "currencyCode": "BS", "status": "A",
          "statusMe": "", "productCv": "", "product": "", "channel": "", "service": "", "operator": "",
          "phone": "", "affiliationStatus": "", "counterpartyAccount": "", "holder": "",
          "codProduct": "", "statusOperation": "", "statusRestriction": "", "statusOperationRestriction": ""
        },
        "MARROWGATE_V": {
          "cacheable": true, "bankCode": "", "currencyCode": "", "status": "ACTBSUSD",
          "statusMe": "", "productCv": "CVFL", "product": "", "channel": "", "service": "", "operator": "",
          "phone": "", "affiliationStatus": "", "counterpartyAccount": "", "holder": "TIT",
          "codProduct": "", "statusOperation": "", "statusRestriction": "", "statusOperationRestriction": ""
        },
        "MARROWGATE_J": {
          "cacheable": true, "bankCode": "", "currencyCode": "", "status": "ACTBSUSD",
          "statusMe": "", "productCv": "CVFL", "product": "", "channel": "APP", "service": "P2P", "operator": "",
          "phone": "", "affiliationStatus": "A", "counterpartyAccount": "PAG", "holder": "TIT",
          "codProduct": "", "statusOperation": "", "statusRestriction": "", "statusOperationRestriction": ""
        }
      }
    }'
))
INSERT INTO application_config (app_name, api_name, type, event, encryption_data, configuration)
SELECT 'MARROWGATE', 'marrowgate', 'external', 'CPROD', true, settings::json FROM demo
UNION ALL
-- The same but that one step, with the items under its own name.
SELECT 'MARROWGATE_NO_OTP', 'marrowgate', 'external', 'CPROD', true,
       replace(replace(replace(settings,
           '"validateOtp": true', '"validateOtp": false'),
           '"MARROWGATE_V"', '"MARROWGATE_NO_OTP_V"'),
           '"MARROWGATE_J"', '"MARROWGATE_NO_OTP_J"')::json
FROM demo
ON CONFLICT (app_name) DO UPDATE SET
    api_name        = EXCLUDED.api_name,
    type            = EXCLUDED.type,
    event           = EXCLUDED.event,
    encryption_data = EXCLUDED.encryption_data,
    configuration   = EXCLUDED.configuration;
