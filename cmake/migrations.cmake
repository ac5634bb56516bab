# Embeds migrations/NNNN_description.sql into the program as the migration
# list: each file becomes {version, "description", R"(script)"} in
# generated/pennova/migrations_data.inc, which src/lib/migrations.cpp includes.
# Adding or changing a file re-runs this step.
file(GLOB PENNOVA_MIGRATION_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT PENNOVA_MIGRATION_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PENNOVA_MIGRATION_FILES})

set(_pennova_migrations_inc "// Generated from migrations/*.sql; do not edit.\n")
set(_pennova_seen_versions)
foreach(_file IN LISTS PENNOVA_MIGRATION_FILES)
  get_filename_component(_name ${_file} NAME)
  if(NOT _name MATCHES "^([0-9]+)_([a-z0-9_]+)\\.sql$")
    message(FATAL_ERROR "Migration file name must be <version>_<snake_case_description>.sql: ${_name}")
  endif()
  math(EXPR _version "${CMAKE_MATCH_1}")
  set(_description "${CMAKE_MATCH_2}")
  if(_version IN_LIST _pennova_seen_versions)
    message(FATAL_ERROR "Migration version ${_version} appears twice")
  endif()
  list(APPEND _pennova_seen_versions ${_version})
  file(READ ${_file} _sql)
  if(_sql MATCHES "\\)pennova_sql\"")
    message(FATAL_ERROR "${_name} holds the raw string delimiter")
  endif()
  string(APPEND _pennova_migrations_inc
    "{${_version}, \"${_description}\", R\"pennova_sql(${_sql})pennova_sql\"},\n")
endforeach()

set(_pennova_migrations_out ${CMAKE_BINARY_DIR}/generated/pennova/migrations_data.inc)
# Written through a copy so that an unchanged list leaves the file untouched.
file(WRITE ${_pennova_migrations_out}.new "${_pennova_migrations_inc}")
configure_file(${_pennova_migrations_out}.new ${_pennova_migrations_out} COPYONLY)
