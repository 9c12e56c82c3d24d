-- Demo configuration of the application named by the packaged app.appId
-- (MARROWGATE): every validation step on, masked account numbers, and
-- cacheable account-query items. Idempotent; brings the schema along, so it
-- may run before schema.sql.
\ir schema.sql

INSERT INTO application_config (app_name, api_name, type, event, encryption_data, configuration)
VALUES (
    'MARROWGATE', 'marrowgate', 'external', 'CPROD', true,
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
)
ON CONFLICT (app_name) DO UPDATE SET
    api_name        = EXCLUDED.api_name,
    type            = EXCLUDED.type,
    event           = EXCLUDED.event,
    encryption_data = EXCLUDED.encryption_data,
    configuration   = EXCLUDED.configuration;
