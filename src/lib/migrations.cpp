/*
 * Fills the migration list on the first call; later calls return the same one.
 */
#include "lib/migrations.hpp"

namespace pennova {

const std::vector<shell::Migration>& notes_database_migrations() {
  static const std::vector<shell::Migration> list{
#include "pennova/migrations_data.inc"
  };
  return list;
}

}  // namespace pennova
