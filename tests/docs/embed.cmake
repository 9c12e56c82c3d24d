# Packaged files of the documents' tests: an API description, static files,
# the API page's assets and a file outside the static folder that no request
# may reach.
set(DOCS_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/docs/fixtures)
embed_resources(TARGET test_docs NAME docs_fixtures FILES
  openapi/openapi.yaml=${DOCS_FIXTURES}/openapi.yaml
  META-INF/resources/index.html=${DOCS_FIXTURES}/static/index.html
  META-INF/resources/img/logo.png=${DOCS_FIXTURES}/static/img/logo.png
  META-INF/resources/openapi-examples/request/sample.json=${DOCS_FIXTURES}/static/openapi-examples/request/sample.json
  application.yml=${DOCS_FIXTURES}/secret.txt)
embed_swagger_ui(TARGET test_docs)
